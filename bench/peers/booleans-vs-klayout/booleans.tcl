# One operation as a whole process, for timing against klayout_booleans.py: a new library, the
# GDSII loaded, one operation on layers {1 0} and {2 0} of the top cell, and the operation's
# own wall and processor time printed as "operation <seconds> s, cpu <seconds> s" with the
# result's layer.
# Operations: OR, AND, XOR, SIZE (layer 1 grown by the amount in nm). Run in an empty folder:
#   torvex booleans.tcl input.gds op [amount]
lassign $argv input op amount
if {$amount eq ""} {
    set amount 50
}
# The process's user and system time in seconds, from /proc (clock ticks of 1/100 s).
proc cpu_seconds {} {
    set f [open /proc/self/stat]
    set stat [read $f]
    close $f
    # Fields after the command name, which is in parentheses and may hold spaces.
    set fields [string range $stat [expr {[string last ")" $stat] + 2}] end]
    return [expr {([lindex $fields 11] + [lindex $fields 12]) / 100.0}]
}

API engine
file delete -force bench.lib
file mkdir bench.lib
engine OpenLibrary bench.lib 0
engine LoadGds $input 0 ""
engine SetArea "" 0 0 0 0
set start [clock microseconds]
set cpu [cpu_seconds]
switch -- $op {
    OR {set result [engine OR 1 0 2 0]}
    AND {set result [engine AND 1 0 2 0]}
    XOR {set result [engine XOR 1 0 2 0]}
    SIZE {set result [engine SIZING 1 0 $amount]}
    default {error "unknown operation $op"}
}
set seconds [expr {([clock microseconds] - $start) / 1e6}]
puts [format "operation %.3f s, cpu %.2f s, %s" $seconds [expr {[cpu_seconds] - $cpu}] $result]
engine CloseLibrary
