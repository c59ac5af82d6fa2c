# The shape filters on shapes written as GDSII (1 DB unit per nm) into the cell TOP:
#   layer 1: a 10 x 10 square, a 5 x 20 and a 10 x 11 rectangle
#   layer 2: four rectangles forming a closed frame (1000,0)-(1400,400) around (1100,100)-(1300,300)
#   layer 3: a 100 x 20 line (0,500)-(100,520)
#   layer 4: rectangles 40 x 300 and 40 x 100
#   layer 5: a right triangle (0,0) (100,0) (0,100)
#   layer 6: a diamond and a skew edge (0,0) (10,3) ... ring
#   layer 7: vertices (10,12) and (-5,15) on a grid of 5: a quadrilateral
#   layer 8: a square (0,2000)-(100,2100) with a notch 20 wide and 5 deep in its top
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] temp_layer_text.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open filters.gds FILTERS 1e-9]
gds::structure $f TOP
gds::rect $f 1 0 0 0 10 10
gds::rect $f 1 0 100 0 105 20
gds::rect $f 1 0 200 0 210 11
gds::rect $f 2 0 1000 0 1400 100
gds::rect $f 2 0 1000 300 1400 400
gds::rect $f 2 0 1000 100 1100 300
gds::rect $f 2 0 1300 100 1400 300
gds::rect $f 3 0 0 500 100 520
gds::rect $f 4 0 0 1000 40 1300
gds::rect $f 4 0 100 1000 140 1100
gds::boundary $f 5 0 {0 0 100 0 0 100}
gds::boundary $f 6 0 {2000 0 2100 100 2000 200 1900 100}
gds::boundary $f 6 0 {2000 1000 2010 1003 2010 1100 2000 1100}
gds::boundary $f 7 0 {10 12 100 0 100 100 -5 15}
gds::boundary $f 8 0 {0 2000 100 2000 100 2100 60 2100 60 2095 40 2095 40 2100 0 2100}
gds::endstructure $f
gds::close $f

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds filters.gds 0 ""
e SetArea TOP -100 -100 3000 3000
set tech [e cget -tech]

# The same rings in an order of their own: each flat from its lowest-left vertex (so its
# direction shows), sorted.
proc rings {engine layer} {
    set text [polygons $engine $layer]
    set rings {}
    while {[llength $text]} {
        set n [lindex $text 0]
        set points {}
        foreach {x y} [lrange $text 1 [expr {2 * $n}]] {
            lappend points [list $x $y]
        }
        set text [lrange $text [expr {2 * $n + 1}] end]
        set low [lindex [lsort -command {apply {{a b} {
            expr {[lindex $a 0] != [lindex $b 0] ? [lindex $a 0] - [lindex $b 0]
                                                 : [lindex $a 1] - [lindex $b 1]}}}} $points] 0]
        set first [lsearch -exact $points $low]
        lappend rings [concat {*}[lrange $points $first end] {*}[lrange $points 0 [expr {$first - 1}]]]
    }
    return [lsort $rings]
}

# The 2-point chains of an edge layer, each as the box "x1 y1 x2 y2" of its ends (read off
# Length's markers grown by one unit), sorted; the layer is given up.
proc chains {engine layer} {
    set tech [$engine cget -tech]
    set saved {}
    foreach a {less lesseq greater greatereq eq neq} {
        lappend saved $a [$tech cget -$a]
        $tech configure -$a -1
    }
    $tech configure -greatereq 0
    set text [polygons $engine [$engine Length $layer 0 1]]
    $tech configure {*}[concat {*}[lmap {a v} $saved {list -$a $v}]]
    set boxes {}
    while {[llength $text]} {
        set xs [lsort -integer [list {*}[lmap i {1 3 5 7} {lindex $text $i}]]]
        set ys [lsort -integer [list {*}[lmap i {2 4 6 8} {lindex $text $i}]]]
        lappend boxes [list [expr {[lindex $xs 0] + 1}] [expr {[lindex $ys 0] + 1}] \
                           [expr {[lindex $xs end] - 1}] [expr {[lindex $ys end] - 1}]]
        set text [lrange $text 9 end]
    }
    return [lsort $boxes]
}

proc condition {tech args} {
    foreach a {less lesseq greater greatereq eq neq less2 lesseq2 greater2 greatereq2 eq2 neq2} {
        $tech configure -$a -1
    }
    foreach {a v} $args {
        $tech configure -$a $v
    }
}

puts "-- AREA"
set square {0 0 10 0 10 10 0 10}
set tall {100 0 105 0 105 20 100 20}
set wide {200 0 210 0 210 11 200 11}
foreach {conditions expected} [list \
    {eq 100}               [list $square $tall] \
    {greater 100}          [list $wide] \
    {eq 0}                 {} \
    {less 101 lesseq 50}   [list $square $tall] \
    {eq 100 neq 100}       [list $square $tall] \
    {neq 100}              [list $wide] \
    {less -2}              [list $square $tall $wide] \
] {
    condition $tech {*}$conditions
    check "AREA {1 0} $conditions" [rings e [e AREA 1 0]] $expected
}
# The frame merged: the outer ring passes greater 0, the clockwise hole less 0.
set merged [e OR 2 0]
condition $tech greater 0
check "AREA greater 0 on a merged frame: the outer ring" \
    [rings e [e AREA [e OR 2 0] 0]] {{1000 0 1400 0 1400 400 1000 400}}
condition $tech less 0
check "AREA less 0 on a merged frame: the hole, clockwise" \
    [rings e [e AREA $merged 0]] {{1100 100 1100 300 1300 300 1300 100}}
check "AREA on an edge layer: chains skipped" [rings e [e AREA [e Turn90 3 0] 0]] {}
e ResetRange
check "ResetRange unsets the first condition" [$tech cget -less] -1

puts "-- Length"
foreach {conditions size expected} {
    {eq 100}     0  {{0 500 100 500} {0 520 100 520}}
    {lesseq 20}  0  {{0 500 0 520} {100 500 100 520}}
    {greater 20} 0  {{0 500 100 500} {0 520 100 520}}
    {eq 100 less 10} 0 {{0 500 100 500} {0 520 100 520}}
    {less 20}    0  {}
} {
    condition $tech {*}$conditions
    check "Length {3 0} $conditions size $size" [chains e [e Length 3 0 $size]] $expected
}
condition $tech eq 100
check "Length eq 100 size 10: the edges' boxes grown by 10" [rings e [e Length 3 0 10]] \
    {{-10 490 110 490 110 510 -10 510} {-10 510 110 510 110 530 -10 530}}
e SetArea TOP 100 0 3000 3000
condition $tech eq 20
check "Length: an edge on the area's left border is measured" \
    [chains e [e Length 1 0 0]] {{100 0 100 20} {105 0 105 20}}
condition $tech eq 10
check "Length: edges left of the area are skipped" \
    [chains e [e Length 1 0 0]] {{200 0 210 0} {200 11 210 11}}
e SetArea TOP -100 -100 3000 3000

puts "-- LineEnd and LineEndSide"
condition $tech lesseq 20
check "LineEnd lesseq 20 on a 100 x 20 line" [chains e [e LineEnd 3 0]] \
    {{0 500 0 520} {100 500 100 520}}
$tech configure -endcapMinLength 150
check "LineEnd with endcapMinLength 150: sides too short" [chains e [e LineEnd 3 0]] {}
$tech configure -endcapMinLength 0
condition $tech greater 10
check "LineEnd greater 10: M 10, the long sides too" [llength [chains e [e LineEnd 3 0]]] 4
condition $tech greater 10 lesseq 99
check "LineEnd greater 10 lesseq 99: M 99, the ends only" [chains e [e LineEnd 3 0]] \
    {{0 500 0 520} {100 500 100 520}}
condition $tech lesseq 20
check "LineEnd on a clockwise ring: none" \
    [chains e [e LineEnd [e NPoints 3 0] 0]] {}
check "LineEndSide 5 10" [chains e [e LineEndSide 3 0 5 10]] \
    {{-10 500 5 500} {-10 520 5 520} {95 500 110 500} {95 520 110 520}}
check "LineEndSide inner beyond M stops at M" [chains e [e LineEndSide 3 0 50 0]] \
    {{0 500 20 500} {0 520 20 520} {80 500 100 500} {80 520 100 520}}

puts "-- NPoints"
condition $tech eq 4
check "NPoints eq 4 on the merged frame: the outer ring, clockwise; not the hole" \
    [rings e [e NPoints [e OR 2 0] 0]] {{1000 0 1000 400 1400 400 1400 0}}
condition $tech eq 3
check "NPoints eq 3: the triangle, clockwise" [rings e [e NPoints 5 0]] {{0 0 0 100 100 0}}
condition $tech greatereq 4 less 5
check "NPoints from 4 to below 5 on layer 6: the skew quadrilaterals" \
    [llength [rings e [e NPoints 6 0]]] 2

puts "-- Rectangle"
set r300 {0 1000 40 1000 40 1300 0 1300}
set r100 {100 1000 140 1000 140 1100 100 1100}
foreach {conditions expected} [list \
    {}                     [list $r300 $r100] \
    {less 50 greater2 200} [list $r300] \
    {less 50}              [list $r300 $r100] \
    {eq 40 eq2 100}        [list $r100] \
    {neq 40}               [list $r300 $r100] \
    {greater 100}          [list $r300] \
    {less 0}               [list $r300 $r100] \
] {
    condition $tech {*}$conditions
    check "Rectangle {4 0} $conditions" [rings e [e Rectangle 4 0]] $expected
}
condition $tech less 50 greater2 200
e ResetRange2
check "ResetRange2: the second condition unset" [rings e [e Rectangle 4 0]] [list $r300 $r100]
check "Rectangle of a triangle and skew rings: none" [rings e [e Rectangle 6 0]] {}
check "Rectangle of an empty layer: an empty temp layer" [rings e [e Rectangle 99 0]] {}

puts "-- the log"
$tech configure -reportDegree 1
condition $tech less 100 lesseq 50 greatereq 3
set l [e AREA 1 0]
e Length 3 0 7
condition $tech eq 20
e LineEndSide 3 0 5 10
e NPoints 5 0
condition $tech neq 20 greater2 5
e Rectangle 4 0
condition $tech
e Rectangle 4 0
$tech configure -reportDegree 0
e Rectangle 4 0
e ResetTempLayers

puts "-- holes, fill, inverse"
set inner {1100 100 1300 100 1300 300 1100 300}
check "Holes of the frame: the inner rectangle counter-clockwise" [rings e [e Holes 2 0]] \
    [list $inner]
check "Holes of separate shapes: none" [rings e [e Holes 1 0]] {}
check "Holes of a temp layer: not merged again" [rings e [e Holes [e OR 2 0] 0]] [list $inner]
check "Holes of the frame's parts as a temp layer: none" [rings e [e Holes [e Shift 2 0 0 0] 0]] {}
check "FillHoles of the frame: the outer ring clockwise" [rings e [e FillHoles 2 0]] \
    {{1000 0 1000 400 1400 400 1400 0}}
e SetArea TOP 0 0 100 100
check "Inverse of nothing: the area" [rings e [e Inverse 99 0]] {{0 0 100 0 100 100 0 100}}
check "Inverse of the triangle" [rings e [e Inverse 5 0]] {{0 100 100 0 100 100}}
check "Inverse of a cover: nothing" [rings e [e Inverse [e BBox] 0]] {}
e SetArea TOP 900 -100 1500 500
# The area less the frame comes as one ring joined to its hole along x = 1000.
check "Inverse of a polygon with a hole: the hole belongs to it" \
    [rings e [e Inverse [e OR 2 0] 0]] [list $inner \
        {900 -100 1500 -100 1500 500 1000 500 1000 400 1400 400 1400 0 1000 0 1000 500 900 500}]

puts "-- vertex and edge checks"
e SetArea TOP -100 -100 3000 3000
set corners {{-5 95 5 95 5 105 -5 105} {95 -5 105 -5 105 5 95 5}}
check "Acute on a right triangle: the two 45-degree corners" [rings e [e Acute 5 0 10]] $corners
check "Acute size 11: still 10 x 10" [rings e [e Acute 5 0 11]] $corners
check "Acute on a rectangle: none" [rings e [e Acute 3 0 10]] {}
check "Acute on open chains: skipped" [rings e [e Acute [e Turn90 5 0] 0 10]] {}
check "Offgrid grid 5: (10, 12) marked, (-5, 15) not" [rings e [e Offgrid 7 0 5 4]] \
    {{8 10 12 10 12 14 8 14}}
check "Offgrid grid 1: nothing" [rings e [e Offgrid 7 0 1 4]] {}
check "Turn90 on a triangle: the edge after the right angle" [chains e [e Turn90 5 0]] \
    {{0 0 100 0}}
check "Turn90 on a rectangle: all four" [llength [chains e [e Turn90 3 0]]] 4
check "Non90 on a diamond and a skew ring: five" [llength [chains e [e Non90 6 0]]] 5
e configure -_not 1
check "Non90 with _not: the axis-parallel ones" [chains e [e Non90 6 0]] \
    {{2000 1000 2000 1100} {2000 1100 2010 1100} {2010 1003 2010 1100}}
e configure -_not 0
check "Non45 on rectangle and diamond: nothing" [rings e [e Non45 3 0 2]] {}
check "Non45: a marker at the start of the skew edge" [rings e [e Non45 6 0 2]] \
    {{1999 999 2001 999 2001 1001 1999 1001}}
check "Non45 on open chains: skipped" [rings e [e Non45 [e Non90 6 0] 0 2]] {}
check "Shift by (10, -5)" [rings e [e Shift 3 0 10 -5]] {{10 495 110 495 110 515 10 515}}
check "JogFill 10 fills the shallow notch" [rings e [e JogFill 8 0 10]] \
    {{40 2095 60 2095 60 2100 40 2100}}
check "JogFill on a rectangle: nothing" [rings e [e JogFill 3 0 40]] {}
$tech configure -reportDegree 1
e Acute 5 0 0
e Offgrid 7 0 5 0
e Turn90 5 0
e Non90 6 0
e Non45 6 0 2
e Shift 3 0 10 -5
e JogFill 8 0 40
$tech configure -reportDegree 0
e ReportCount

puts "-- the stops"
foreach {what command status} {
    "AREA without a condition" "AREA 1 0" 0
    "Length without a condition" "Length 1 0 0" 0
    "LineEnd without a condition" "LineEnd 1 0" 0
    "LineEndSide without a condition" "LineEndSide 1 0 1 1" 0
    "NPoints without a condition" "NPoints 1 0" 0
    "Offgrid with a grid of 0" "Offgrid 1 0 0 1" 1
} {
    set library [expr {$status ? "file mkdir sub\ne OpenLibrary sub 0\ne LoadGds filters.gds 0 \"\"\ne SetArea TOP 0 0 0 0\n" : ""}]
    lassign [run_torvex stop "API e\n$library[list e {*}$command]\nputs unreachable\n"] output status2
    puts "$what: exit status $status2"
    puts -nonewline $output
}
lassign [run_torvex verbose "API e\n\[e cget -tech\] configure -reportDegree 1\ne AREA 1 0\n"] output status2
puts "AREA without a condition, verbose: exit status $status2"
puts -nonewline [regsub {\w{3} \w{3} +\d+ [\d:]+ \d{4}\n} $output "<time>\n"]

report
