# Writes gf180_metal1_cut.gds, the real layout of the guide's chapter "Real layouts": four
# metal1 shapes (layer 34, DB unit 1 nm) of a public foundry DRC test layout, moved by
# (92400, -641300) nm to lie near the origin, in the top cell TOP.
#   tclsh make-gf180-metal1-cut.tcl [output]
# Source: GF180MCU DRC unit-test layout klayout/drc/testing/testcases/unit/metal1.gds of the
# repository fossi-foundation/globalfoundries-pdk-libs-gf180mcu_fd_pv, under the Apache
# License 2.0 (https://www.apache.org/licenses/LICENSE-2.0); four of its metal1 boxes, as
# listed below, and nothing else of it.
source [file join [file dirname [info script]] gds_stream.tcl]

set out [lindex $argv 0]
if {$out eq ""} {
    set out [file join [file dirname [info script]] gf180_metal1_cut.gds]
}
set f [gds::open $out GF180_METAL1_CUT 1e-9]
gds::structure $f TOP
# x1 y1 x2 y2 of each box in the source layout, nm
foreach {x1 y1 x2 y2} {
    -92275 641377 -92215 641677
    -91990 641562 -91950 641762
    -90992 641377 -90932 641577
    -90707 641462 -90667 641662
} {
    gds::rect $f 34 0 [expr {$x1 + 92400}] [expr {$y1 - 641300}] [expr {$x2 + 92400}] \
        [expr {$y2 - 641300}]
}
gds::endstructure $f
gds::close $f
