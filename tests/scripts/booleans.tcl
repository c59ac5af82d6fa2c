# The booleans and sizing of two overlapping rectangles, their results kept as layers of the
# top cell through the temp DB and read back as polygon files: layer 1 (0,0)-(1000,600) and
# layer 2 (600,200)-(1600,1000), 1 DB unit per nm.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open two.gds TWO 1e-9]
gds::structure $f TOP
gds::rect $f 1 0 0 0 1000 600
gds::rect $f 2 0 600 200 1600 1000
gds::endstructure $f
gds::close $f

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds two.gds 0 ""
e SetArea TOP 0 0 0 0
set tech [e cget -tech]

puts "-- quiet unless reportDegree is set"
set results {}
lappend results [e OR 1 0 2 0] "OR {1 0} {2 0}"
$tech configure -reportDegree 1
lappend results [e AND 1 0 2 0] "AND {1 0} {2 0}"
lappend results [e SIZING 1 0 100] "SIZING {1 0} 100"
$tech configure -reportDegree 0
lappend results [e XOR 1 0 2 0] "XOR {1 0} {2 0}"
lappend results [e DIFF 1 0 2 0] "DIFF {1 0} {2 0}"
lappend results [e DIFF 2 0 1 0] "DIFF {2 0} {1 0}"
lappend results [e SIZING 1 0 -100] "SIZING {1 0} -100"
lappend results [e SIZING 1 0 -300] "SIZING {1 0} -300"
# In hierarchical mode the sized layer is cut to the op layers, grown by the same amount.
e configure -hierarchical 1
e AddOpLayer 1 0
lappend results [e SIZING 2 0 100] "SIZING {2 0} 100 on op layer {1 0}"
# With no op layers every layer of the cell counts: nothing is cut away.
e ResetOpLayers
lappend results [e SIZING 2 0 100] "SIZING {2 0} 100 on every layer"
e configure -hierarchical 0

puts "-- edges instead of rings"
$tech configure -reportDegree 1
e configure -_edge 1
set edges [e AND 1 0 2 0]
e configure -_edge 0
$tech configure -reportDegree 0
e ResetTempLayer $edges

puts "-- the forms of OR and AND by their number of words"
foreach {command words} {OR {1 0 2}  AND {1 0 2 0 3}} {
    check_error "$command with [llength $words] layer words" {e $command {*}$words} \
        "No matching function for overloaded 'API_$command'"
}

puts "-- kept as layers 100 and up of TOP"
e SetTempDB results.tdb
e OpenTempDB
set layer 100
foreach {temp what} $results {
    e SaveDB $temp 0 $layer 0
    incr layer
}
e CloseTempDB
e CopyTempDB TOP

puts "-- read back, from an area wide enough for the grown results"
e SetArea TOP -1000 -1000 3000 3000
set layer 100
foreach {temp what} $results {
    e ResetOpLayers
    e AddOpLayer $layer 0
    e OutputPoly result.txt
    puts "$what as layer $layer:"
    if {[file exists result.txt]} {
        puts -nonewline [read_file result.txt]
        file delete result.txt
    }
    incr layer
}
e ResetOpLayers
e CloseLibrary
e -delete
report
