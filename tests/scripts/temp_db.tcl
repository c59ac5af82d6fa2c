# The temp DB through the shell, on the test library (top (0,0)-(2000,500) on layer 3, placing
# a with layer 1 at (0,0) and b with layer 2 at (1000,0); the leaf lone; 1 DB unit per nm):
# saving temp layers into it and into polygon files, copying it into cells, joining files.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
# A copy, as the copies into cells write to the library.
file copy [lindex $argv 0] lib
set library lib

# The numbers of a polygon file, one blank apart.
proc words {file} {
    return [regsub -all {\s+} [string trim [read_file $file]] " "]
}

# The merged polygons of each given layer of a cell (its whole box as the area), read through
# a Relational DB of the layer alone and written as a polygon file: "layer: x y x y ..." lines.
proc cell_layers {engine cell layers} {
    $engine SetArea $cell 0 0 0 0
    set lines {}
    foreach {layer datatype} $layers {
        set merged [$engine ROR1 [$engine Relate $layer $datatype -1 0] 0]
        file delete layer.txt
        $engine SavePoly $merged 0 layer.txt
        set text ""
        if {[file exists layer.txt]} {
            set text [words layer.txt]
        }
        lappend lines "$layer: $text"
    }
    $engine ResetTempLayers
    return [join $lines "\n"]
}

API e
e OpenLibrary $library 0
e SetArea top 0 0 0 0
set tech [e cget -tech]

puts "-- polygon files: appended to until the run summary"
set f [open second.txt w]
puts $f "0 1 1 2 2"
close $f
check "the first file" [e SavePoly [e BBox] 0 first.txt] 1
check "the second file" [e SavePoly [e BBox] 0 second.txt] 1
check "the second was appended to" [words second.txt] "0 1 1 2 2 4 0 500 0 0 2000 0 2000 500"
e UpdateLibrary
check "after the summary" [e SavePoly [e BBox] 0 second.txt] 1
check "it is written anew" [words second.txt] "4 0 500 0 0 2000 0 2000 500"
check "an empty temp layer writes nothing" [e SavePoly [e GetTempLayer] 0 third.txt] 1
check "no file" [file exists third.txt] 0

puts "-- saving with the counts shown"
e SetTempDB first.tdb
e OpenTempDB
$tech configure -reportDegree 1 -reportCount 1
set box [e BBox]
check "SaveDB gives 1" [e SaveDB $box 0 100 0] 1
check "the temp layer is given up" [e SaveDB $box 0 100 0] 1
$tech configure -reportDegree 0
check "a polygon on a layer beyond the cell's" [e SaveDB [e BBox] 0 16384 0] 0
e CloseTempDB
check "saving with the temp DB closed" [e SaveDB [e BBox] 0 100 0] 0
$tech configure -reportCount 0

puts "-- copying into the leaf lone"
check "nothing printed" [e CopyTempDB lone] {}
check "the layer is the library's" [e LayerExist 100 0] 1
e UpdateLibrary
check "lone holds its own polygon and the saved one" [cell_layers e lone {1 0 100 0}] \
    "1: 4 0 10 0 0 10 0 10 10\n100: 4 0 500 0 0 2000 0 2000 500"
check "the same temp DB again into an unknown cell" [e CopyTempDB nosuch] {}
puts ""

puts "-- two temp DBs joined"
e SetArea top 0 0 0 0
foreach {file layer} {part1.tdb 101 part2.tdb 102} {
    e SetTempDB $file
    e OpenTempDB
    e SaveDB [e BBox] 0 $layer 0
    e CloseTempDB
}
set one [read_file part1.tdb]
check "part2 onto part1" [e AppendBinaries part1.tdb part2.tdb] {}
check "part1 onto itself is refused" [e AppendBinaries part1.tdb part1.tdb] {}
set f [open cut.tdb w]
fconfigure $f -translation binary
puts -nonewline $f [string range [read_file part2.tdb] 0 end-1]
close $f
check "a cut-off part is refused" [e AppendBinaries part1.tdb cut.tdb] {}
check "part1 holds both" [string length [read_file part1.tdb]] \
    [expr {[string length $one] + [file size part2.tdb]}]
e SetTempDB part1.tdb
e CopyTempDB b
set bLayers "2: 4 0 50 0 0 200 0 200 50\n101: 4 0 500 0 0 2000 0 2000 500\n102: 4 0 500 0 0 2000 0 2000 500"
check "b carries both files' layers" [cell_layers e b {2 0 101 0 102 0}] $bLayers
puts "copying the cut-off part:"
e SetTempDB cut.tdb
e CopyTempDB b
check "b is as it was" [cell_layers e b {2 0 101 0 102 0}] $bLayers

e CloseLibrary

puts "-- stops"
foreach {name script} {
    save_without_library {API e; e SaveDB 16384 0 1 0}
    copy_without_library {API e; e CopyTempDB top}
    save_without_area {API e; e OpenLibrary [lindex $argv 0] 0; e SaveDB 16384 0 1 0}
} {
    lassign [run_torvex $name [string map [list {[lindex $argv 0]} $library] $script]] output status
    puts "$name: [string trim $output] (status $status)"
}

puts "-- words"
check_error "SaveDB with too few words" {e SaveDB 16384 0 1} \
    "Wrong number of arguments :API_SaveDB self layer1 datatype1 layer2 datatype2  argument 5"
check_error "SavePoly with a layer that is no number" {API_SavePoly [e cget -this] x 0 f} \
    "TypeError in method 'API_SavePoly', argument 2 of type 'int'"
check_error "AppendBinaries with one file" {e AppendBinaries a} \
    "Wrong number of arguments :API_AppendBinaries self fname1 fname2  argument 3"

report
