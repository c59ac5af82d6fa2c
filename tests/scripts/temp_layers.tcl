source [file join [file dirname [info script]] assert.tcl]

# Temp layers are numbered down from 16384; only the last one's number is given out again.
set a [new_API]
foreach {what script expected} {
    "the first temp layer" {API_GetTempLayer $a} 16384
    "the second" {API_GetTempLayer $a} 16383
    "resetting the last frees its number" {API_ResetTempLayer $a 16383; API_GetTempLayer $a} 16383
    "resetting one in the middle keeps its number" {API_ResetTempLayer $a 16384; API_GetTempLayer $a} 16382
    "resetting an unknown layer changes nothing" {API_ResetTempLayer $a 100; API_ResetTempLayer $a 9000; API_GetTempLayer $a} 16381
    "resetting all starts again" {API_ResetTempLayers $a; API_GetTempLayer $a} 16384
} {
    check $what [eval $script] $expected
}
delete_API $a

report
