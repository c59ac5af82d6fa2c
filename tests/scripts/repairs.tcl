# The library repairs and the vertical fracture on a small two-level library, 1 DB unit per nm:
#   SUB   layer 1  (0,0)-(100,100)
#   TOP   SUB placed at (1000,0)
#         layer 1  (0,0)-(100,100)
#         layer 5  a figure-eight of two squares touching at (100,100)
#         layer 6  an L: (0,300)-(200,300)-(200,400)-(100,400)-(100,500)-(0,500)
#         layer 8  a thin triangle with an acute tip at (0,600)
# Results are read back from the library through polygon files.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open rep.gds REP 1e-9]
gds::structure $f SUB
gds::rect $f 1 0 0 0 100 100
gds::endstructure $f
gds::structure $f TOP
gds::sref $f SUB 1000 0
gds::rect $f 1 0 0 0 100 100
gds::boundary $f 5 0 {0 0 100 0 100 100 200 100 200 200 100 200 100 100 0 100}
gds::boundary $f 6 0 {0 300 200 300 200 400 100 400 100 500 0 500}
gds::boundary $f 8 0 {0 600 400 600 400 620}
gds::endstructure $f
gds::close $f

# Polygons of a library layer of TOP, flat, as the polygon file writes them.
proc layer_text {layer} {
    e SetArea TOP -1000 -1000 3000 3000
    e ResetOpLayers
    e AddOpLayer $layer 0
    file delete out.txt
    e OutputPoly out.txt
    e ResetOpLayers
    if {![file exists out.txt]} { return "" }
    return [read_file out.txt]
}

# Every file of the library directory with its content.
proc library_files {} {
    set all {}
    foreach path [lsort [glob -directory lib *]] {
        lappend all [file tail $path] [read_file $path]
    }
    return $all
}

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds rep.gds 0 ""
e UpdateLibrary

puts "-- a negative size-up changes nothing"
set before [library_files]
lassign [run_torvex negative {
    API e
    e OpenLibrary lib 0
    e SizeUp 1 0 2 0 -1
    puts "not reached"
}] output status
puts -nonewline [regsub -all {\w{3} \w{3} [ \d]\d [\d:]{8} \d{4}} $output <time>]
check "status 1" $status 1
check "files untouched" [library_files] $before

puts "-- self-crossing polygons"
e FindSelfCross 7 0 50
check "the square around the touching point" [layer_text 7] "4\n50\t150\n50\t50\n150\t50\n150\t150\n"
e FixSelfCross
check "the figure-eight parted in two" [layer_text 5] \
    "4\n0\t100\n0\t0\n100\t0\n100\t100\n4\n100\t200\n100\t100\n200\t100\n200\t200\n"
e FixSelfCross
puts "-- nothing left to find"
e FindSelfCross 9 0 50
check "layer 9 is a library layer now" [e LayerExist 9 0] 1
check "with nothing on it" [layer_text 9] ""

puts "-- size-up, the parents grow"
e SizeUp 1 0 2 0 10
puts [layer_text 2]
e SetArea TOP 0 0 0 0
e SizeUp 1 0 3 0 0
puts [layer_text 3]
puts "-- into its own layer: twice the shapes, no loop"
e SizeUp 3 0 3 0 0
puts [layer_text 3]

puts "-- acute angles"
e FixSmallAcute 8 0 10 0
puts [layer_text 10]

puts "-- vertical fracture"
e SetArea TOP -1000 -1000 3000 3000
set tech [e cget -tech]
$tech configure -reportDegree 1
set cut [e FractureV 6 0]
$tech configure -reportDegree 0
e SetTempDB cut.tdb
e OpenTempDB
e SaveDB $cut 0 11 0
e CloseTempDB
e CopyTempDB TOP
puts [layer_text 11]

puts "-- unsaved edits go out with a repair that finds nothing"
e configure -hierarchical 1
e SaveDB [e BBox] 0 12 0
e configure -hierarchical 0
e FixSelfCross

puts "-- read again from disk"
e CloseLibrary
e OpenLibrary lib 0
e SetArea TOP 0 0 0 0
foreach layer {2 3 5 7 10 11 12} { puts "layer $layer:\n[layer_text $layer]" }

puts "-- what ends the run"
foreach {name script} {
    "without a library" {API e; e FixSelfCross}
    "SizeUp without a library" {API e; e SizeUp 1 0 2 0 5}
} {
    lassign [run_torvex stop $script] output status
    check "$name: status 1" $status 1
    check "$name: message" [lindex [split [string trimright $output "\n"] "\n"] end] \
        "ERROR: Library not assigned"
}

e CloseLibrary
e -delete
report
