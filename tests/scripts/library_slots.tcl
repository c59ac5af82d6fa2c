source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]

# The test library's directory comes first on the command line.
set lib [lindex $argv 0]
set a [new_API]

# Opening reads nothing; the queries read the directory files on first need.
check "an empty slot" [list [API_ExistLibrary $a 0] [API_GetLibraryPath $a 0]] {0 {}}
check "opening gives 1" [API_OpenLibrary $a $lib 0] 1
check "the slot holds it" [list [API_ExistLibrary $a 0] [API_GetLibraryPath $a 0]] [list 1 $lib]
check "reading the library info" [API_LoadLibraryInfo $a] 1
check "cells, empty slot included" [API_TotalCell $a] 5
check "roots" [API_TotalRoot $a] 2
set names {}
for {set i 0} {$i < 6} {incr i} {
    lappend names [API_GetCellName $a $i]
}
check "cell names; the empty slot and a slot past the end are empty" $names {top a b {} lone {}}
check "root names" [list [API_GetRootName $a 0] [API_GetRootName $a 1] [API_GetRootName $a 2]] \
    {top lone {}}
check "cell ids" [list [API_GetCellId $a b] [API_GetCellId $a lone] [API_GetCellId $a B] \
    [API_GetCellId $a nosuch]] {2 4 -1 -1}
check "no working cell" [API_GetWorkingCell $a] {}
check "reading all cells" [API_LoadLibraryAll $a 1] 1
API_ClearMemory $a
check "scaling the output" [API_ScaleOut $a 2.5] {}

# Ten slots: each keeps its own library; closing one leaves the others.
for {set lid 0} {$lid < 10} {incr lid} {
    API_SetLibrary $a $lid
    API_OpenLibrary $a $lib/../testlib 0
}
set open {}
for {set lid 0} {$lid < 10} {incr lid} {
    lappend open [API_ExistLibrary $a $lid]
}
check "ten slots open" $open {1 1 1 1 1 1 1 1 1 1}
check "beyond the slots" [list [API_ExistLibrary $a 10] [API_ExistLibrary $a -1] \
    [API_GetLibraryPath $a 10]] {0 0 {}}
API_SetLibrary $a 3
check "slot 3's library answers" [API_TotalCell $a] 5
API_CloseLibrary $a
API_SetLibrary $a 7
check "slot 7 still answers" [API_GetCellName $a 4] lone
set open {}
for {set lid 0} {$lid < 10} {incr lid} {
    lappend open [API_ExistLibrary $a $lid]
}
check "slot 3 closed, the others open" $open {1 1 1 0 1 1 1 1 1 1}
API_LoadLibraryInfos $a
API_CloseLibraries $a
set open {}
for {set lid 0} {$lid < 10} {incr lid} {
    lappend open [API_ExistLibrary $a $lid]
}
check "all closed" $open {0 0 0 0 0 0 0 0 0 0}

# A folder that does not exist opens; the first command that reads it says so, once, and
# gives 0, as every later one does, and the script goes on.
API_OpenLibrary $a [file join [pwd] nolib] 0
check "reading a missing library" [API_LoadLibraryInfo $a] 0
check "queries on it" [list [API_TotalCell $a] [API_GetCellName $a 0] [API_GetCellId $a top]] \
    {0 {} -1}
API_CloseLibrary $a

# The commands that stop the run: their line, then exit status 1; the log gets the line too.
foreach {what script} {
    "no library" {API_TotalCell $a}
    "after closing every slot" {API_OpenLibrary $a LIB 0; API_CloseLibraries $a; API_TotalRoot $a}
    "after closing the library" {API_OpenLibrary $a LIB 0; API_CloseLibrary $a; API_BBox $a}
    "no area" {API_OpenLibrary $a LIB 0; API_BBox $a}
    "a slot that does not exist" {API_SetLibrary $a 10}
    "changing the unit without a library" {API_ChangeDBUnit $a 0.1}
} {
    set script [string map [list LIB $lib] $script]
    set child "set a \[new_API\]\nAPI_OpenLog \$a stop.log\n$script\nputs {not reached}\n"
    lassign [run_torvex stop $child] output status
    puts "$what: [string map {\n |} $output]"
    check "$what: status 1" $status 1
    check "$what: the log got it all" [read_file stop.log] $output
}

delete_API $a
report
