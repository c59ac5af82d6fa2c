# Thin shapes through the whole shell: a sliver triangle whose third vertex lies 0.06 units
# from its opposite edge crosses nothing, so an OR of its layer with itself keeps it as it is,
# and growing it gives a band around it rather than nothing. 1 DB unit per nm.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set sliver {0 0 125 336 118 317}
set moved {13711 11125 13836 11461 13829 11442}
set f [gds::open slivers.gds SLIVERS 1e-9]
gds::structure $f TOP
gds::boundary $f 1 0 $sliver
gds::boundary $f 2 0 $moved
gds::endstructure $f
gds::close $f

# Area of the rings of a polygon file (count line, then one "x<tab>y" line per vertex).
proc file_area {path} {
    set area 0
    set lines [split [string trim [read_file $path]] "\n"]
    set i 0
    while {$i < [llength $lines]} {
        set n [lindex $lines $i]
        set pts [lrange $lines [expr {$i + 1}] [expr {$i + $n}]]
        for {set k 0} {$k < $n} {incr k} {
            lassign [lindex $pts $k] x1 y1
            lassign [lindex $pts [expr {($k + 1) % $n}]] x2 y2
            set area [expr {$area + $x1 * $y2 - $x2 * $y1}]
        }
        incr i [expr {$n + 1}]
    }
    return [expr {abs($area) / 2.0}]
}

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds slivers.gds 0 ""
e SetArea TOP -1000 -1000 15000 13000

set results {}
lappend results [e OR 1 0 1 0] "OR {1 0} {1 0}"
foreach d {30 100 220} {
    lappend results [e SIZING 2 0 $d] "SIZING {2 0} $d"
}
e SetTempDB results.tdb
e OpenTempDB
set layer 100
foreach {temp what} $results {
    e SaveDB $temp 0 $layer 0
    incr layer
}
e CloseTempDB
e CopyTempDB TOP

set layer 100
set areas {}
foreach {temp what} $results {
    e ResetOpLayers
    e AddOpLayer $layer 0
    e OutputPoly result.txt
    puts "$what as layer $layer:"
    set area 0
    if {[file exists result.txt]} {
        puts -nonewline [read_file result.txt]
        set area [file_area result.txt]
        file delete result.txt
    }
    lappend areas $area
    incr layer
}
e ResetOpLayers
e CloseLibrary
e -delete

# The triangle: area 11.5, sides of 358.5, 338.5 and 20.2 units.
check "OR with itself keeps the sliver" [lindex $areas 0] 11.5
# Growing by d covers at least the triangle and a band of width d along each side, and no
# more than the band with each corner closed by a square of side 2d.
set perimeter [expr {hypot(125, 336) + hypot(118, 317) + hypot(7, 19)}]
foreach d {30 100 220} area [lrange $areas 1 end] {
    set low [expr {11.5 + $perimeter * $d}]
    set high [expr {$low + 3 * 4 * $d * $d}]
    check_match "growing by $d gives the band" 1 [expr {$area >= $low && $area <= $high}]
}
report
