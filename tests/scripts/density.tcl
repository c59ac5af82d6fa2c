# Layer merge and the density report on a small two-level layout, 1 DB unit per nm:
#   TOP   layer 1  (0,0)-(100,100)
#         layer 2  (50,0)-(150,100) and (0,200)-(100,300)
#         layer 4  (0,0)-(100,100) twice over, as two overlapping rectangles
#         SUB placed at (0,0)
#   SUB   layer 3 datatype 200  (300,0)-(400,100)
# The merged results are measured by the density report itself.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open dens.gds DENS 1e-9]
gds::structure $f SUB
gds::rect $f 3 200 300 0 400 100
gds::endstructure $f
gds::structure $f TOP
gds::rect $f 1 0 0 0 100 100
gds::rect $f 2 0 50 0 150 100
gds::rect $f 2 0 0 200 100 300
gds::rect $f 4 0 0 0 100 60
gds::rect $f 4 0 0 40 100 100
gds::sref $f SUB 0 0
gds::endstructure $f
gds::close $f

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds dens.gds 0 ""
e SetArea TOP 0 0 400 300
set tech [e cget -tech]

# The density of a temp or library layer over the current area, as its report line.
proc density_line {layer datatype} {
    e configure -areaIter 1
    e Density $layer $datatype one.txt
    e configure -areaIter 0
    return [string trimright [read_file one.txt] "\n"]
}

puts "-- merged layers (area 400 x 300 = 120000)"
$tech configure -reportDegree 1
e AddOpLayer 2 0
e AddOpLayer 1 0
set both [e MergeLayers]
$tech configure -reportDegree 0
e ResetOpLayers
set all [e MergeLayers]
e AddOpLayer 9 0
$tech configure -reportDegree 1
set none [e MergeLayers]
$tech configure -reportDegree 0
e ResetOpLayers
foreach {name layer expected} [list \
        "layers 1 and 2 merged: 25000" $both "0 0 400 300 0.208333" \
        "every layer, SUB's too: 35000 (layer 4 inside layer 1)" $all "0 0 400 300 0.291667" \
        "a layer that is not there" $none ""] {
    check $name [density_line $layer 0] $expected
}

puts "-- density of library layers, not merged"
foreach {name layer datatype expected} {
    "layer 1: 10000"                                   1 0   "0 0 400 300 0.0833333"
    "layer 4 overlap counts twice: 12000"              4 0   "0 0 400 300 0.1"
    "layer 3 datatype 200 from SUB"                    3 200 "0 0 400 300 0.0833333"
} {
    check $name [density_line $layer $datatype] $expected
}
e SetArea TOP 0 0 100 100
check "layer 4 in its own square: above 1" [density_line 4 0] "0 0 100 100 1.2"

puts "-- the report by areaIter"
file delete walk.txt
set lines {}
foreach {iter x1 x2} {1 0 100  2 100 200  3 50 150} {
    e configure -areaIter $iter
    e SetArea TOP $x1 0 $x2 100
    e Density 2 0 walk.txt
}
check "three areas, three lines" [read_file walk.txt] \
    "0 0 100 100 0.5\n100 0 200 100 0.5\n50 0 150 100 1\n"
e configure -areaIter 1
e Density 1 0 walk.txt
check "areaIter 1 starts afresh" [read_file walk.txt] "50 0 150 100 0.5\n"
e configure -areaIter 0
e SetArea TOP 0 0 100 100
e Density 1 0 walk.txt
check "areaIter 0 appends" [read_file walk.txt] "50 0 150 100 0.5\n0 0 100 100 1\n"
file delete empty.txt
e Density 9 0 empty.txt
check "an empty input creates the report without a line" \
    [list [file exists empty.txt] [file size empty.txt]] {1 0}
$tech configure -reportDegree 1
e Density 1 0 walk.txt
$tech configure -reportDegree 0
e Density 1 0 [file join nowhere report.txt]
check "a report that cannot be opened writes nothing" [file exists nowhere] 0

puts "-- what ends the run"
foreach {name script expected} {
    "Density without a library"
        {API e; e Density 1 0 r.txt}
        "ERROR: Library not assigned"
    "Density without an area"
        {API e; file mkdir lib2; e OpenLibrary lib2 0; e LoadGds dens.gds 0 ""; e Density 1 0 r.txt}
        "ERROR: Areas not assigned"
    "MergeLayers without a library"
        {API e; e MergeLayers}
        "ERROR: Library not assigned"
    "MergeLayers without an area"
        {API e; file mkdir lib2; e OpenLibrary lib2 0; e LoadGds dens.gds 0 ""; e MergeLayers}
        "ERROR: Areas not assigned"
} {
    file delete -force lib2
    lassign [run_torvex stop $script] output status
    check "$name: status 1" $status 1
    check "$name: message last" [lindex [split [string trimright $output "\n"] "\n"] end] $expected
    check "$name: no report" [file exists r.txt] 0
}

e CloseLibrary
e -delete
report
