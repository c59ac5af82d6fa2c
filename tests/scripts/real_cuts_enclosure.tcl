# Enclosure on cuts of real layouts (tests/scripts/data/real-cuts, see its README), one cut
# per row: the commands run in order on the cut's top cell, a word @NAME standing for the temp
# layer an earlier row's command NAME made (read as a copy), and the markers of the last one
# are compared with the expected rings, each as its points in the order the marker file holds
# them. 1 DB unit per nm in both cuts.
source [file join [file dirname [info script]] assert.tcl]
set cuts [file join [file dirname [info script]] data real-cuts]

# H1: an active shape (pcomp, the active inside the p-implant) lying over a hole of the well,
# enclosure 430: the shape is not inside the well at all and is reported whole.
# T2: a via whose top and right sides lie on the metal's sides, enclosure 60. The top side
# has zero enclosure all along and gets a strip two units high (one nanometre each way) along
# it; klayout gives the same place as a pair of coincident edges, which has no area. The
# right side lying on the metal's vertical side gives nothing: the enclosure sweep pairs a
# vertical side only with a vertical enclosing side some distance beyond it, where klayout
# pairs the coincident sides too.
set rows {
    h1_pcomp_over_nwell_hole.gds
    {{pcomp AND 22 0 31 0} {enc Enc @pcomp 21 0 430 0}}
    {{-369532 1767302 -369532 1764102 -366332 1764102 -366332 1767302}}

    t2_via1_edge_on_metal1.gds
    {{enc Enc 35 0 34 0 60 0}}
    {{224725 33616 224725 33614 224985 33614 224985 33616}}
}

API e
set n 0
foreach {gds commands expected} $rows {
    incr n
    file mkdir lib$n
    e OpenLibrary lib$n 0
    e LoadGds [file join $cuts $gds] 0 ""
    e SetArea TOP 0 0 0 0
    foreach command $commands {
        set words {}
        foreach w [lrange $command 1 end] {
            if {[string index $w 0] eq "@"} {
                lappend words $made([string range $w 1 end]) 1
            } else {
                lappend words $w
            }
        }
        set made([lindex $command 0]) [e {*}$words]
    }
    e SavePoly $made([lindex $commands end 0]) 0 markers.txt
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
    check "$gds: [lindex $commands end]" $rings $expected
    e CloseLibrary
}
e -delete
report
