# The width, space and enclosure checks and their quick forms on small cases, one layer per
# case, 1 DB unit per nm. Each check prints its log (violation vertices) and its markers.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open checks.gds CHECKS 1e-9]
gds::structure $f TOP
# 1: two rectangles 99 apart side by side
gds::rect $f 1 0 0 0 100 50
gds::rect $f 1 0 199 0 299 50
# 2: two squares on a diagonal, corners 50 apart
gds::rect $f 2 0 0 0 10 10
gds::rect $f 2 0 40 50 50 60
# 3: a bar 40 wide; 4: a bar 50 wide
gds::rect $f 3 0 0 0 500 40
gds::rect $f 4 0 0 0 500 50
# 5 inside 6: bottom margin 5; 7 sticks out of 6
gds::rect $f 5 0 20 5 80 80
gds::rect $f 6 0 0 0 100 100
gds::rect $f 7 0 50 40 150 60
# 8: two triangles with facing 45-degree edges 9.19 apart; 9: an any-angle neck
gds::boundary $f 8 0 {0 0 100 0 0 100 0 0}
gds::boundary $f 8 0 {113 0 113 113 0 113 113 0}
gds::boundary $f 9 0 {0 0 300 0 300 25 0 31 0 0}
# 10: the other layer of a two-layer space check
gds::rect $f 10 0 140 0 180 50
# 12: a bar 60 wide; 13: one narrow bar at three places
gds::rect $f 12 0 0 0 500 60
gds::rect $f 13 0 0 200 100 230
gds::rect $f 13 0 200 200 300 230
gds::rect $f 13 0 400 200 500 230
gds::endstructure $f
gds::close $f

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds checks.gds 0 ""
e SetArea TOP -100 -100 600 300
set tech [e cget -tech]
$tech configure -reportDegree 1

proc show {temp what} {
    e SavePoly $temp 0 markers.txt
    puts "== $what:"
    if {[file exists markers.txt]} {
        puts -nonewline [read_file markers.txt]
        file delete markers.txt
    }
}

foreach {command what} {
    {SPACE 1 0 100 0}       "space at 100: the 99 gap"
    {SPACE 1 0 99 0}        "space at 99: nothing"
    {SPACE 2 0 51 0}        "corner pair at 51"
    {SPACE 2 0 50 0}        "corner pair at 50: nothing"
    {SPACE 2 0 51 2}        "corner pair, edges only: nothing"
    {SPACE 1 0 10 0 100 0}  "two layers: only across"
    {SPACE 8 0 10 0}        "45-degree pair at 10"
    {SPACE 9 0 10 0}        "any angle through the edge index"
    {WIDTH 3 0 50 0}        "width 50 of a 40 bar"
    {WIDTH 4 0 50 0}        "width 50 of a 50 bar: nothing"
    {WIDTH 3 0 50 2}        "width, edges only, through the edge index"
    {WIDTH 9 0 30 0}        "width 30 of an any-angle wedge"
    {Enc 5 0 6 0 20 0}      "enclosure margin 5 at 20"
    {Enc 7 0 6 0 20 2}      "sticking out: the whole polygon"
    {Enc 7 0 6 0 0 0}       "enclosure 0: only what is not inside"
    {CSPACE 1 0 100}        "facing edges at 100"
    {CWIDTH 3 0 50}         "facing inside at 50"
    {CEnc 5 0 6 0 20}       "facing outer edge at 20"
    {SSpace 1 0 200}        "quick space at 200 (grown by 100)"
    {SSpace 1 0 98}         "quick space at 98: the copies stay apart"
    {SWidth 12 0 100}       "quick width at 100 of a 60 bar: where the shrunk ring turned over"
    {SWidth 12 0 101}       "quick width at 101 of a 60 bar: as at 100"
    {SWidth 12 0 60}        "quick width at 60 of a 60 bar: nothing"
    {SWidth 12 0 40}        "quick width at 40 of a 60 bar: nothing"
    {SWidth 3 0 100}        "quick width at 100 of a 40 bar: turned over past both sides"
    {SWidth 4 0 100}        "quick width at 100 of a 50 bar: turned over side to side"
    {WIDTH 13 0 50 2}       "edges-only width of one bar at three places: its markers at each"
    {SEnc 7 0 6 0 10}       "quick enclosure"
    {SPACE 11 0 10 0}       "an empty layer"
    {WIDTH 3 0 50 -1}       "width, a negative kind acts as 0: one marker by the sweep"
    {WIDTH 3 0 50 7}        "width, a kind above 3 acts as 2: a marker from each side"
} {
    show [e {*}$command] $what
}

puts "-- the forms of SPACE by their number of words"
check_error "SPACE with 5 words" {e SPACE 1 0 2 100 0} \
    "No matching function for overloaded 'API_SPACE'"

puts "-- run summary"
e ReportCount
e CloseLibrary
e -delete
report
