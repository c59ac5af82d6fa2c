# Writes quickstart.gds, the input of quickstart.tcl: two pads of layer 1 placed from a cell
# PAD and a bar of layer 2 joining them, in the top cell TOP (DB unit 1 nm).
#   tclsh make-quickstart-gds.tcl [output]
source [file join [file dirname [info script]] gds_stream.tcl]

set out [lindex $argv 0]
if {$out eq ""} {
    set out [file join [file dirname [info script]] quickstart.gds]
}
set f [gds::open $out QUICKSTART 1e-9]

gds::structure $f PAD
gds::rect $f 1 0 0 0 2000 2000
gds::endstructure $f

gds::structure $f TOP
gds::sref $f PAD 0 0
gds::sref $f PAD 6000 0
gds::rect $f 2 0 1000 500 7000 1500
gds::text $f 10 0 4000 1000 TOP
gds::endstructure $f

gds::close $f
