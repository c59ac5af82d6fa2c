# Enclosure reports a polygon of the inner layer that is not inside the enclosing layer whole,
# at any angle: with its holes, and with the parts meeting it at a point. One case per layer
# pair, amount 0: only what is not inside. Each row: inner layer, enclosing layer, what, the
# number of marker rings, the vertices they hold between them (the polygon as drawn, with no
# point where the enclosing layer crosses an edge) and the points the marker file adds on an
# edge where it cuts a hole in along a line.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open whole.gds WHOLE 1e-9]
gds::structure $f TOP
# 1 over 2: a slanted outline with a hole (drawn cut in along a line) sticking out of its enclosing shape, which covers
# the hole and its rim: the hole comes along with the outline.
gds::boundary $f 1 0 {0 0 200 10 190 200 -10 190 0 0 50 50 60 140 150 150 140 60 50 50 0 0}
gds::boundary $f 2 0 {20 20 180 25 170 180 15 170 20 20}
# 3 over 4: a triangle leaving its enclosing shape, and a triangle inside it whose vertex lies
# on the first one's slanted side (at 1152,1308 on 1148,1267-1164,1431): one polygon.
gds::boundary $f 3 0 {1148 1267 1283 1353 1164 1431 1148 1267}
gds::boundary $f 3 0 {1152 1308 1087 1436 1066 1338 1102 1281 1152 1308}
gds::boundary $f 4 0 {1000 1200 1400 1200 1400 1300 1000 1500 1000 1200}
# 5 over 6: a triangle drawn on a triangle of the enclosing layer, which another enclosing
# shape crosses at points off the grid: inside.
gds::boundary $f 5 0 {1994 1120 1831 1374 2017 1365 1994 1120}
gds::boundary $f 6 0 {1994 1120 1831 1374 2017 1365 1994 1120}
gds::boundary $f 6 0 {1776 1019 1730 1076 1971 1282 2054 1292 2074 1242 1776 1019}
gds::boundary $f 6 0 {1881 1065 1844 1080 1862 1323 1885 1333 2017 1234 2018 1232 1881 1065}
gds::boundary $f 6 0 {1755 1323 1743 1354 1977 1458 1992 1433 1937 1390 1755 1323}
# 7 in 8: a quadrangle inside, whose top and left edges the second enclosing shape crosses at
# points off the grid; the first shape's top edge lies 29.88 to 30.09 above the quadrangle's,
# its left edge 29.93 from the top left corner.
gds::boundary $f 7 0 {207 101 291 97 296 182 215 184 207 101}
gds::boundary $f 8 0 {319 66 176 72 174 74 188 215 327 211 328 210 319 66}
gds::boundary $f 8 0 {259 171 208 182 195 201 265 202 259 171}
gds::endstructure $f
gds::close $f

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds whole.gds 0 ""
e SetArea TOP -100 -100 2200 1600

proc rings {temp} {
    e SavePoly $temp 0 markers.txt
    set rings {}
    if {[file exists markers.txt]} {
        set f [open markers.txt]
        set numbers [read $f]
        close $f
        file delete markers.txt
        while {[llength $numbers]} {
            set count [lindex $numbers 0]
            lappend rings [lrange $numbers 1 [expr {2 * $count}]]
            set numbers [lrange $numbers [expr {2 * $count + 1}] end]
        }
    }
    return $rings
}

foreach {inner outer what count vertices cut} {
    1 2 "an outline with its hole" 1
    {0 0 200 10 190 200 -10 190 50 50 60 140 150 150 140 60} {50 193}
    3 4 "two triangles meeting at a point" 2
    {1148 1267 1283 1353 1164 1431 1152 1308 1087 1436 1066 1338 1102 1281} {}
    5 6 "drawn on an enclosing shape: inside" 0 {} {}
} {
    set got [rings [e Enc $inner 0 $outer 0 0 0]]
    set points {}
    foreach ring $got {
        foreach {x y} $ring { lappend points "$x $y" }
    }
    set missing {}
    set drawn {}
    foreach {x y} $vertices {
        lappend drawn "$x $y"
        if {[lsearch -exact $points "$x $y"] < 0} { lappend missing $x $y }
    }
    foreach {x y} $cut { lappend drawn "$x $y" }
    set extra {}
    foreach p $points {
        if {[lsearch -exact $drawn $p] < 0} { lappend extra $p }
    }
    check "$what: rings" [llength $got] $count
    check "$what: vertices missing" $missing {}
    check "$what: vertices not drawn" [lsort -unique $extra] {}
}
# Margins at 30, edges only, are measured on the inner polygons as merged: where the relation
# split an edge at a rounded crossing, the edge moved by up to half a unit, marking the top
# edge where it lies 30.02 to 30.09 below and missing the corner at 29.93.
check "margins on the merged polygon" [rings [e Enc 7 0 8 0 30 2]] [list \
    {215 184 185 187 183 163 213 160} {255 99 254 69 290 67 291 97} \
    {291 97 321 95 323 128 293 130} {296 182 297 212 267 213 266 183}]
e CloseLibrary
e -delete
report
