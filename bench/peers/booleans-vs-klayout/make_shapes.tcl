# Writes a flat GDSII for the boolean benchmark: n random shapes of one kind on layer 1 and n
# more (another seed) on layer 2 of cell TOP (DB unit 1 nm), in a square field dense enough
# that about a quarter of them overlap another. Kinds: rects (axis-parallel rectangles of
# 50-150 nm sides), triangles (corners within 100 nm of a centre: any angle, often long
# slivers) and octagons (45-degree octagons of 50-150 nm radius).
#   tclsh make_shapes.tcl output.gds kind n
source [file join [file dirname [info script]] .. .. .. examples gds_stream.tcl]

lassign $argv out kind n
set field [expr {int(sqrt(13.9 * $n) * 100)}]

# A boundary's records with its closing vertex, packed by one format call.
proc shape {layer points} {
    lappend points [lindex $points 0] [lindex $points 1]
    set count [llength $points]
    return [binary format SccSccSSccSScc[list I$count]Scc \
        4 8 0 6 13 2 $layer 6 14 2 0 [expr {4 + 4 * $count}] 16 3 $points 4 17 0]
}

proc rnd {lo hi} {
    return [expr {$lo + int(rand() * ($hi - $lo + 1))}]
}

proc points {kind field} {
    set x [rnd 0 $field]
    set y [rnd 0 $field]
    switch -- $kind {
        triangles {
            set p {}
            for {set k 0} {$k < 3} {incr k} {
                lappend p [expr {$x + [rnd -100 100]}] [expr {$y + [rnd -100 100]}]
            }
            return $p
        }
        octagons {
            set r [rnd 50 150]
            set a [expr {int(round($r * 0.414))}]
            return [list [expr {$x + $r}] [expr {$y - $a}] [expr {$x + $r}] [expr {$y + $a}] \
                [expr {$x + $a}] [expr {$y + $r}] [expr {$x - $a}] [expr {$y + $r}] \
                [expr {$x - $r}] [expr {$y + $a}] [expr {$x - $r}] [expr {$y - $a}] \
                [expr {$x - $a}] [expr {$y - $r}] [expr {$x + $a}] [expr {$y - $r}]]
        }
        default {
            error "unknown kind $kind: rects, triangles or octagons"
        }
    }
}

proc rect {field} {
    set x [rnd 0 $field]
    set y [rnd 0 $field]
    set x2 [expr {$x + [rnd 50 150]}]
    set y2 [expr {$y + [rnd 50 150]}]
    return [list $x $y $x2 $y $x2 $y2 $x $y2]
}

set f [gds::open $out BOOLEANS 1e-9]
gds::structure $f TOP
foreach layer {1 2} seed {1 2} {
    expr {srand($seed)}
    for {set i 0} {$i < $n} {incr i} {
        if {$kind eq "rects"} {
            puts -nonewline $f [shape $layer [rect $field]]
        } else {
            puts -nonewline $f [shape $layer [points $kind $field]]
        }
    }
}
gds::endstructure $f
gds::close $f
