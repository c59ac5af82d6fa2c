# The hierarchy commands on small libraries written as GDSII here, 1 DB unit per nm.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

# The cells of the current library, by slot.
proc cell_names {e} {
    set names {}
    for {set i 0} {$i < [$e TotalCell]} {incr i} { lappend names [$e GetCellName $i] }
    return $names
}

proc root_names {e} {
    set names {}
    for {set i 0} {$i < [$e TotalRoot]} {incr i} { lappend names [$e GetRootName $i] }
    return $names
}

# The rectangles of layer 1 of the cell, flat, as sorted "x1,y1-x2,y2".
proc flat_boxes {e cell} {
    $e SetArea $cell 0 0 0 0
    $e ResetOpLayers
    $e AddOpLayer 1 0
    file delete flat.txt
    $e OutputPoly flat.txt
    $e ResetOpLayers
    if {![file exists flat.txt]} { return {} }
    set f [open flat.txt r]
    set lines [split [string trim [read $f]] \n]
    close $f
    set boxes {}
    for {set k 0} {$k < [llength $lines]} {} {
        set n [lindex $lines $k]
        set xs {}
        set ys {}
        foreach line [lrange $lines [expr {$k + 1}] [expr {$k + $n}]] {
            lappend xs [lindex $line 0]
            lappend ys [lindex $line 1]
        }
        set xs [lsort -integer $xs]
        set ys [lsort -integer $ys]
        lappend boxes "[lindex $xs 0],[lindex $ys 0]-[lindex $xs end],[lindex $ys end]"
        incr k [expr {$n + 1}]
    }
    return [lsort $boxes]
}

# ---- cell sets and flattening ----
#   L      layer 1 (0,0)-(10,10)
#   A      L at (0,0) and (20,0)
#   TOP    A at (0,0); A as 2 x 3 array at (100,0) stepped 50 and 20; L at (0,100)
#   SIDE   L at (500,0), a second root
set f [gds::open sets.gds SETS 1e-9]
gds::structure $f L
gds::rect $f 1 0 0 0 10 10
gds::endstructure $f
gds::structure $f A
gds::sref $f L 0 0
gds::sref $f L 20 0
gds::endstructure $f
gds::structure $f TOP
gds::sref $f A 0 0
gds::aref $f A 100 0 2 3 50 20
gds::sref $f L 0 100
gds::endstructure $f
gds::structure $f SIDE
gds::sref $f L 500 0
gds::endstructure $f
gds::close $f

file mkdir setslib
API e
e OpenLibrary setslib 0
e LoadGds sets.gds 0 ""
e UpdateLibrary
e CloseLibrary

# Each case runs on a fresh copy; what it prints comes first, then the library as it reads
# back after an update: flattening leaves every root's geometry as it was.
foreach {name commands} {
    "flatten A: each array element, then A goes" {e FlattenCell A; e FlattenCells}
    "flatten A and the top cell: a cell nothing places stays" {e FlattenCell A; e FlattenCell TOP; e FlattenCells}
    "flatten A and L: both go, every root flat" {e FlattenCell L; e FlattenCell A; e FlattenCells}
    "a second run finds A gone and counts nothing" {e FlattenCell A; e FlattenCells; e FlattenCells}
    "an emptied flatten set prints nothing" {e FlattenCell A; e ResetFlattenCells; e FlattenCells}
    "names twice, resets and the other sets change no cell" {e ExcludeCell A; e ExcludeCell A; e ExplodeCell A; e ResetExcludeCells; e ResetExplodeCells}
    "unknown names warn" {e ExcludeCell NONE; e ExplodeCell NONE; e FlattenCell NONE}
    "a deleted cell is no cell" {e RemoveCell A ""; e FlattenCell A; e ExplodeCell A; e FlattenCells}
} {
    puts "-- $name"
    file delete -force work
    file copy setslib work
    API e
    e OpenLibrary work 0
    eval $commands
    e UpdateLibrary
    e CloseLibrary
    e OpenLibrary work 0
    puts "cells: [cell_names e]"
    puts "roots: [root_names e]"
    foreach cell [root_names e] { puts "$cell: [flat_boxes e $cell]" }
    e CloseLibrary
}

puts "-- cell sets: what ends the run"
set lib [file normalize setslib]
foreach {name commands} {
    "ExcludeCell without a library" {e ExcludeCell A}
    "ResetExcludeCells without a library" {e ResetExcludeCells}
    "ExplodeCell without a library" {e ExplodeCell A}
    "ResetExplodeCells without a library" {e ResetExplodeCells}
    "FlattenCell without a library" {e FlattenCell A}
    "ResetFlattenCells without a library" {e ResetFlattenCells}
    "FlattenCells without a library" {e FlattenCells}
    "a directory without its files" {e OpenLibrary [file normalize nowhere] 0; e FlattenCell A}
    "FlattenCells when a cell cannot be read" {e OpenLibrary $::lib2 0; e FlattenCell A; e FlattenCells}
} {
    file delete -force broken
    file copy setslib broken
    foreach data [glob broken/db*] { close [open $data w] }
    set ::lib2 [file normalize broken]
    file mkdir nowhere
    set script "API e\nset ::lib2 $::lib2\n$commands\nputs {not reached}\n"
    lassign [run_torvex sets $script] output status
    puts "$name: status $status"
    puts -nonewline $output
}

# ---- cell editing ----
#   B     layer 1 (0,0)-(10,20)
#   A     layer 1 (0,0)-(5,5); B at (100,0)
#   C     layer 1 (0,0)-(30,30)
#   TOP   A at (0,0) and (0,1000); A as 2 x 1 array at (2000,0) stepped 300; B at (500,500)
#   SIDE  A at (5000,0), a second root
set f [gds::open edit.gds EDIT 1e-9]
gds::structure $f B
gds::rect $f 1 0 0 0 10 20
gds::endstructure $f
gds::structure $f A
gds::rect $f 1 0 0 0 5 5
gds::sref $f B 100 0
gds::endstructure $f
gds::structure $f C
gds::rect $f 1 0 0 0 30 30
gds::endstructure $f
gds::structure $f TOP
gds::sref $f A 0 0
gds::sref $f A 0 1000
gds::aref $f A 2000 0 2 1 300 0
gds::sref $f B 500 500
gds::endstructure $f
gds::structure $f SIDE
gds::sref $f A 5000 0
gds::endstructure $f
gds::close $f

file mkdir editlib
API e
e OpenLibrary editlib 0
e LoadGds edit.gds 0 ""
e UpdateLibrary
e CloseLibrary

# Each edit runs on a fresh copy of the library; what it prints comes first, then the library
# as it reads back from disk after an update.
foreach {name edit} {
    "remove A below TOP; SIDE keeps it" {e RemoveCell A TOP}
    "remove A from every cell; the cell goes" {e RemoveCell A ""}
    "remove B below TOP: the grandchild in A too" {e RemoveCell B TOP}
    "replace A by C below TOP; the array stays an array" {e ReplaceCell A C TOP}
    "replace with nothing below to replace" {e ReplaceCell A C B}
    "a new cell placing B turned by 90 degrees" {puts [e CreateCell NEW]; puts [e AddInstance B NEW 100 100 1]}
    "orientation 259 places like 3" {e CreateCell NEW; e AddInstance B NEW 100 100 259}
    "a new cell placed in SIDE, which grows" {e CreateCell NEW; e AddInstance C NEW 0 0 0; e AddInstance NEW SIDE -100 -100 0}
    "an empty cell places nothing" {e CreateCell HOLLOW; puts [e AddInstance HOLLOW TOP 0 0 0]}
    "rename A" {puts [e RenameCell A AA]}
    "a removed cell's name is free again" {e RemoveCell C ""; e RenameCell B C}
} {
    puts "-- $name"
    file delete -force work
    file copy editlib work
    API e
    e OpenLibrary work 0
    eval $edit
    e UpdateLibrary
    e CloseLibrary
    e OpenLibrary work 0
    puts "cells: [cell_names e]"
    puts "roots: [root_names e]"
    foreach cell [root_names e] { puts "$cell: [flat_boxes e $cell]" }
    e CloseLibrary
}

puts "-- what ends the run"
set lib [file normalize editlib]
foreach {name edit} {
    "no library" {e CreateCell X}
    "rename of an unknown cell" {e RenameCell NONE X}
    "rename to a name in use" {e RenameCell A B}
    "create under a name in use" {e CreateCell A}
    "unknown child" {e AddInstance NONE TOP 0 0 0}
    "unknown parent" {e AddInstance A NONE 0 0 0}
    "a removed child" {e RemoveCell C ""; e AddInstance C TOP 0 0 0}
    "a placement making a cycle" {e AddInstance TOP B 0 0 0}
    "a placement off the coordinates" {e AddInstance A TOP 2147483600 0 0}
    "replace: unknown old cell" {e ReplaceCell NONE C TOP}
    "replace: unknown new cell" {e ReplaceCell A NONE TOP}
    "replace: unknown parent" {e ReplaceCell A C NONE}
    "replace: a removed new cell" {e RemoveCell C ""; e ReplaceCell A C TOP}
    "replace making a cycle" {e ReplaceCell B TOP TOP}
    "remove: unknown cell" {e RemoveCell NONE TOP}
    "remove: unknown parent" {e RemoveCell A NONE}
} {
    set open [expr {$name eq "no library" ? "" : "e OpenLibrary $lib 0"}]
    lassign [run_torvex edit "API e\n$open\n$edit\nputs {not reached}\n"] output status
    puts "$name: status $status"
    puts -nonewline $output
}
# An Error while the parent's data is read ends the placement's run with its message.
file copy editlib damaged
set f [open damaged/db1 r]
fconfigure $f -translation binary
set bytes [read $f]
close $f
set f [open damaged/db1 w]
fconfigure $f -translation binary
puts -nonewline $f [string range $bytes 0 40]
close $f
lassign [run_torvex edit "API e\ne OpenLibrary [file normalize damaged] 0\ne AddInstance C TOP 0 0 0\nputs {not reached}\n"] output status
puts "damaged cell data: status $status"
puts -nonewline $output

e OpenLibrary editlib 0
check "the runs that ended left the library as it was" [cell_names e] {B A C TOP SIDE}
e CloseLibrary

# ---- hierarchy handler ----
# Each case runs in a fresh torvex on a library of its own, so that runs that end the process
# can be watched.

# Writes <name>.gds from a list of cells {name {rect ...} {sref ...}}: each element is
# "rect layer x1 y1 x2 y2" or "sref cell x y".
proc write_gds {name cells} {
    set f [gds::open $name.gds [string toupper $name] 1e-9]
    foreach {cell items} $cells {
        gds::structure $f $cell
        foreach item $items {
            switch [lindex $item 0] {
                rect { gds::rect $f [lindex $item 1] 0 {*}[lrange $item 2 5] }
                sref { gds::sref $f {*}[lrange $item 1 3] }
            }
        }
        gds::endstructure $f
    }
    gds::close $f
}

# Every file of a library directory with its content.
proc library_files {dir} {
    set all {}
    foreach path [lsort [glob -directory $dir *]] {
        lappend all [file tail $path] [read_file $path]
    }
    return $all
}

# Loads <name>.gds, when there is one, into a new library <name>, then runs the body in a fresh torvex with the
# engine `e` on it (op layers {1 0} for both sets); prints the output, times masked, and gives
# the exit status.
proc run_case {name body} {
    if {[file exists $name.gds]} {
        file mkdir $name
        lassign [run_torvex load_$name "
            API e
            e OpenLibrary $name 0
            e LoadGds $name.gds 0 {}
            e UpdateLibrary
        "] output status
        check "$name loads" $status 0
    }
    lassign [run_torvex $name "
        API e
        set tech \[e cget -tech\]
        e OpenLibrary $name 0
        e AddOpLayer 1 0
        e AddOpLayer2 1 0
        $body
    "] output status
    puts -nonewline [regsub -all {\w{3} \w{3} [ \d]\d [\d:]{8} \d{4}} $output <time>]
    puts "(status $status)"
    return $status
}

# Cell names of a library, in slot order.
proc library_cell_names {dir} {
    lassign [run_torvex names_$dir "
        API e
        e OpenLibrary $dir 0
        e LoadLibraryInfo
        for {set i 0} {\$i < \[e TotalCell\]} {incr i} { puts \[e GetCellName \$i\] }
    "] output status
    return [string trim [regsub -all {\n} [regsub {^.*Reading Library Info[^\n]*\n} $output {}] { }]]
}

puts "-- two top cells: the single-root rule, nothing written"
write_gds tworoots {A {{rect 1 0 0 100 100}} T1 {{sref A 0 0}} T2 {{sref A 500 0}}}
file mkdir tworoots
run_torvex load_tworoots {API e; e OpenLibrary tworoots 0; e LoadGds tworoots.gds 0 {}; e UpdateLibrary}
set before [library_files tworoots]
lassign [run_torvex tworoots_run {
    API e
    e OpenLibrary tworoots 0
    e HierarchyHandling
    puts "not reached"
}] output status
puts -nonewline [regsub -all {\w{3} \w{3} [ \d]\d [\d:]{8} \d{4}} $output <time>]
check "status 1" $status 1
check "library files untouched" [library_files tworoots] $before

puts "-- areaMargin -2: statistics of the hierarchy as it is, nothing written"
write_gds stats {A {{rect 1 0 0 100 100}} TOP {{sref A 0 0} {sref A 200 0} {sref A 400 0}}}
file mkdir stats
run_torvex load_stats {API e; e OpenLibrary stats 0; e LoadGds stats.gds 0 {}; e UpdateLibrary}
set before [library_files stats]
lassign [run_torvex stats_run {
    API e
    [e cget -tech] configure -areaMargin -2
    e OpenLibrary stats 0
    e HierarchyHandling
}] output status
puts -nonewline [regsub -all {\w{3} \w{3} [ \d]\d [\d:]{8} \d{4}} $output <time>]
check "status 0" $status 0
check "library files untouched" [library_files stats] $before

puts "-- areaMargin -1: the passes run, a leaf cell is made, only the parents file is written"
write_gds leaves {A {{rect 1 0 0 100 100}} TOP {{rect 1 0 300 100 400} {sref A 0 0} {sref A 200 0}}}
file mkdir leaves
run_torvex load_leaves {API e; e OpenLibrary leaves 0; e LoadGds leaves.gds 0 {}; e UpdateLibrary}
file delete leaves/parents
set before [library_files leaves]
lassign [run_torvex leaves_run {
    API e
    [e cget -tech] configure -areaMargin -1
    e OpenLibrary leaves 0
    e HierarchyHandling
}] output status
puts -nonewline [regsub -all {\w{3} \w{3} [ \d]\d [\d:]{8} \d{4}} $output <time>]
check "status 0" $status 0
set after [library_files leaves]
check "the parents file is written" [dict exists $after parents] 1
check "and nothing else" [dict remove $after parents] $before

puts "-- three instances of A, each with its own surroundings: A_torvex2 and A_torvex3"
write_gds distinct {
    A {{rect 1 0 0 100 100}}
    B {{rect 1 0 0 50 50}}
    TOP {{sref A 0 0} {sref A 1000 0} {sref A 2000 0} {sref B 150 0} {sref B 2180 0}}
}
run_case distinct {
    $tech configure -areaMargin 100
    e HierarchyHandling
}
puts [library_cell_names distinct]

puts "-- three instances with the same surroundings share A"
write_gds alike {
    A {{rect 1 0 0 100 100}}
    B {{rect 1 0 0 50 50}}
    TOP {{sref A 0 0} {sref A 1000 0} {sref A 2000 0} {sref B 150 0} {sref B 1150 0} {sref B 2150 0}}
}
run_case alike {
    $tech configure -areaMargin 100
    e HierarchyHandling
}
puts [library_cell_names alike]

# The inverse polygons of TOP on {9 0}, flat, as the polygon file writes them.
set inverseOutput {
    e SetArea TOP 0 0 0 0
    e ResetOpLayers
    e AddOpLayer 9 0
    e OutputPoly inv.txt
    set f [open inv.txt]
    puts -nonewline [read $f]
    close $f
}

puts "-- the inverse of a cell with references is cut into tiles of splitSize on the 100 nm grid"
foreach {width} {120000 130000} {
    write_gds tiles$width [list A {{rect 1 0 0 1000 1000}} \
        TOP [list {sref A 0 0} {sref A 3000 2000} [list sref A [expr {$width - 1000}] 4000]]]
    run_case tiles$width "
        \$tech configure -splitSize 50000
        e SetArea TOP 0 0 0 0
        e HInverse 9 0 1
        $inverseOutput
    "
}

puts "-- reportDegree 0: no headline; a negative mode is refused with the library untouched"
write_gds inverse {A {{rect 1 0 0 100 100}} TOP {{sref A 0 0} {sref A 300 0}}}
run_case inverse {
    $tech configure -reportDegree 0
    e HInverse 9 0 0
}
set before [library_files inverse]
run_case inverse_negative {
    e CloseLibrary
    e OpenLibrary inverse 0
    e HInverse 9 0 -1
    puts "not reached"
}
check "library files untouched" [library_files inverse] $before

puts "-- an empty area box leaves the working cell's box alone"
write_gds emptyarea {A {{rect 1 0 0 100 100}} TOP {{sref A 0 0} {sref A 300 0}}}
run_case emptyarea {
    e SetArea TOP 0 0 0 0
    e SetArea TOP 10 10 10 10
    e HInverse 9 0 0
    puts "cells: [e TotalCell] root: [e GetRootName 0]"
}

puts "-- environment layers removed from every leaf, on disk too"
write_gds env {
    A {{rect 1 0 0 100 100}}
    B {{rect 1 0 0 50 50}}
    TOP {{sref A 0 0} {sref A 1000 0} {sref B 150 0}}
}
run_case env {
    $tech configure -areaMargin 100
    e HierarchyHandling
    puts "environment layer {257 0}: [e LayerExist 257 0]"
}
# A layer record of layer 257 in the GDSII output of the library.
proc env_layer_in_output {dir} {
    lassign [run_torvex out_$dir "
        API e
        e OpenLibrary $dir 0
        e OutputGds $dir-out.gds 0
    "] output status
    return [expr {[string first "\x00\x06\x0d\x02\x01\x01" [read_file $dir-out.gds]] >= 0}]
}
check "the leaves carry their environment" [env_layer_in_output env] 1
run_case env_removed {
    e CloseLibrary
    e OpenLibrary env 0
    e LoadLibraryInfo
    e RemoveEnvLayers
    puts "hierarchical 0 changes nothing: [e LayerExist 257 0]"
    e configure -hierarchical 1
    e RemoveEnvLayers
    puts "environment layer {257 0}: [e LayerExist 257 0]"
    e UpdateLibrary
}
check "nor do the cells on disk" [env_layer_in_output env] 0

report
