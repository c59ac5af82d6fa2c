source [file join [file dirname [info script]] assert.tcl]

# Temp layers are numbered down from 16384, whichever command makes them; only the last
# one's number is given out again.
set a [new_API]
API_OpenLibrary $a [lindex $argv 0] 0
API_SetArea $a top 0 0 2000 500
foreach {what script expected} {
    "the first temp layer" {API_GetTempLayer $a} 16384
    "the second, from the area box" {API_BBox $a} 16383
    "resetting the last frees its number" {API_ResetTempLayer $a 16383; API_BBox $a} 16383
    "resetting one in the middle keeps its number"
        {API_ResetTempLayer $a 16384; API_GetTempLayer $a} 16382
    "resetting an unknown layer changes nothing"
        {API_ResetTempLayer $a 100; API_ResetTempLayer $a 9000; API_GetTempLayer $a} 16381
    "resetting all starts again" {API_ResetTempLayers $a; API_BBox $a} 16384
} {
    check $what [eval $script] $expected
}
API_CloseLibrary $a
delete_API $a

report
