# Relational operations through the shell, on the test library: in top, b's layer 2 box
# (1000,0)-(1200,50) lies inside top's layer 3 box (0,0)-(2000,500) on its lower border.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] temp_layer_text.tcl]
set library [lindex $argv 0]

API e
e OpenLibrary $library 0
e SetArea top 0 0 0 0
set tech [e cget -tech]

puts "-- one sweep, many queries"
$tech configure -reportDegree 1
set db [e Relate 2 0 3 0]
check "RAND" [polygons e [e RAND $db 0]] "4 1000 50 1000 0 1200 0 1200 50"
$tech configure -reportDegree 0
check "ROR" [polygons e [e ROR $db 0]] "4 0 0 2000 0 2000 500 0 500"
check "RDIFF" [polygons e [e RDIFF $db 0]] ""
check "RDIFF2" [polygons e [e RDIFF2 $db 0]] \
    "8 1000 50 1200 50 1200 0 2000 0 2000 500 0 500 0 0 1000 0"
foreach {query kept} {
    SIN ""
    TIN "4 1000 50 1000 0 1200 0 1200 50"
    INSIDE "4 1000 50 1000 0 1200 0 1200 50"
    OVER "4 1000 50 1000 0 1200 0 1200 50"
    OUTSIDE ""
    SIN2 ""
    OVER2 "4 0 0 2000 0 2000 500 0 500"
} {
    check "$query keeps" [polygons e [e $query $db 0]] $kept
}
check "the Relational DB answers again" [polygons e [e RAND $db 0]] \
    "4 1000 50 1000 0 1200 0 1200 50"

puts "-- NOT and EDGE"
$tech configure -reportDegree 1
e configure -_not 1
check "NOT TIN keeps nothing of layer 2" [polygons e [e TIN $db 0]] ""
e configure -_not 0 -_edge 1
set edges [e SIN $db 0]
check "edges are no polygons to save" [e SavePoly $edges 0 edges.txt] 0
e configure -_edge 0

puts "-- an empty Relational DB"
check "an empty result" [polygons e [e OUTSIDE2 [e GetTempLayer] 0]] ""
$tech configure -reportDegree 0

puts "-- temp layers as input, and joining them"
e ResetTempLayers
set area [e BBox]
set db [e Relate $area 1 2 0]
check "the copied area layer keeps its polygon" [polygons e [e ROR1 $db 0]] \
    "4 0 0 2000 0 2000 500 0 500"
set first [e BBox]
set second [e BBox]
check "appending onto itself changes nothing" [e Append $first 0 $first 0] $first
check "appending the newest gives layer 1" [e Append $first 0 $second 0] $first
check "the newest number is free again" [e GetTempLayer] $second
check "both polygons in one layer" [polygons e $first] \
    "4 0 500 0 0 2000 0 2000 500 4 0 500 0 0 2000 0 2000 500"
e CloseLibrary

puts "-- stops"
foreach {name script} {
    query_on_a_library_layer {API e; e OpenLibrary [lindex $argv 0] 0; e SetArea top 0 0 0 0; e SIN 3 0}
    query_without_area {API e; e OpenLibrary [lindex $argv 0] 0; e ROR 16384 0}
    append_with_a_library_layer {API e; e Append 16384 0 5 0}
    relate_without_library {API e; e Relate 1 0 2 0}
} {
    lassign [run_torvex $name [string map [list {[lindex $argv 0]} $library] $script]] output status
    puts "$name: [string trim $output] (status $status)"
}

puts "-- words"
check_error "ROR with too many words" {API_ROR [e cget -this] 16384 0 1} \
    "Wrong # args.:API_ROR self layer1 datatype1  argument 4"
check_error "Relate with a datatype that is no number" {e Relate 1 0 2 x} \
    "TypeError in method 'API_Relate', argument 5 of type 'int'"

report
