# Width and space on cuts of public foundry DRC test layouts (data/real-cuts, whose README
# names the source), at the foundry's rule values. Each row names what the other tool
# (klayout's width, space and separation checks, Euclidean) reports on the same cut; the
# markers printed, merged, show the same places.
source [file join [file dirname [info script]] subprocess.tcl]
set data [file join [file dirname [info script]] data real-cuts]

# Loads `gds` into a fresh library and runs its rows: each is a list of preparing steps (name
# command pairs; @name in a later command stands for that step's temp layer), a check and
# what it shows. Prints each check's markers, merged.
proc run_cut {gds rows} {
    global data
    file delete -force lib
    file mkdir lib
    e OpenLibrary lib 0
    e LoadGds [file join $data $gds] 0 ""
    e SetArea TOP 0 0 0 0
    foreach {prepare command what} $rows {
        set names {}
        foreach {name step} $prepare {
            lappend names @$name [e {*}[string map $names $step]]
        }
        set markers [e OR [e {*}[string map $names $command]] 1]
        e SavePoly $markers 0 markers.txt
        puts "== $what:"
        if {[file exists markers.txt]} {
            puts -nonewline [read_file markers.txt]
            file delete markers.txt
        }
    }
    e CloseLibrary
}

API e
foreach {gds rows} {
    f1_poly2_triangle.gds {
        {} {WIDTH 30 0 180 0} "F1 width 180 of a right triangle: both acute corners (klayout: both)"
        {} {WIDTH 30 0 180 2} "F1 the same, edges only"
    }
    f2_metal1_rightmost.gds {
        {} {WIDTH 34 0 230 0}
        "F2 width 230: the 225 box; the 45-degree side against the facing horizontal, 45-degree and vertical edges (klayout: those four pairs)"
        {} {WIDTH 34 0 230 2} "F2 the same, edges only, the pieces cut where they reach 230 exactly (klayout's ends; a unit off the sweep's at three vertices)"
    }
    t1_contact_gate_abut.gds {
        {co {AND 33 0 22 0} gate {AND 30 0 22 0}} {SPACE @co 1 @gate 1 150 0}
        "T1 two-layer space 150, contacts against the gate: the contact 145 away (klayout also pairs the contact abutting the gate, at distance 0, which is no space)"
    }
    n1_geom_rotated_rect.gds {
        {} {WIDTH 34 0 230 0}
        "N1 width 230 of a rectangle rotated by 1 degree: its two corners below 90 degrees (klayout: those two)"
        {} {WIDTH 34 0 230 2} "N1 the same, edges only"
    }
    n2_poly2_merged_diamonds.gds {
        {} {WIDTH 22 0 220 0}
        "N2 width 220 of two merged diamonds: the corner below 90 degrees at the neck (klayout: that one)"
        {} {SPACE 22 0 280 0} "N2 space 280: the notch below 90 degrees (klayout: that one)"
    }
} {
    run_cut $gds $rows
}
e -delete
