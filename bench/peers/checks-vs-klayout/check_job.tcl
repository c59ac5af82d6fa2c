# One check as a whole process, for timing against klayout_check_job.py: a new library, the
# GDSII loaded, one check on the top cell, its own wall and processor time printed as
# "operation <seconds> s, cpu <seconds> s", then (untimed) its markers written to
# markers.txt for count_markers.py. Checks, all kind 0 (edges and corners) at 40 nm:
# width and space of layer 1, space between layers 1 and 2, enclosure of layer 3 in layer 1.
# Run in an empty folder:
#   torvex check_job.tcl input.gds width|space|space2|enclosure
lassign $argv input check
# The process's user and system time in seconds, from /proc (clock ticks of 1/100 s).
proc cpu_seconds {} {
    set f [open /proc/self/stat]
    set stat [read $f]
    close $f
    set fields [string range $stat [expr {[string last ")" $stat] + 2}] end]
    return [expr {([lindex $fields 11] + [lindex $fields 12]) / 100.0}]
}

API engine
file delete -force bench.lib
file mkdir bench.lib
engine OpenLibrary bench.lib 0
engine LoadGds $input 0 ""
engine SetArea TOP 0 0 0 0
set start [clock microseconds]
set cpu [cpu_seconds]
switch -- $check {
    width {set result [engine WIDTH 1 0 40 0]}
    space {set result [engine SPACE 1 0 40 0]}
    space2 {set result [engine SPACE 1 0 2 0 40 0]}
    enclosure {set result [engine Enc 3 0 1 0 40 0]}
    default {error "unknown check $check: width, space, space2 or enclosure"}
}
set seconds [expr {([clock microseconds] - $start) / 1e6}]
puts [format "operation %.3f s, cpu %.2f s" $seconds [expr {[cpu_seconds] - $cpu}]]
engine SavePoly $result 0 markers.txt
engine CloseLibrary
