# How a run ends, seen as a batch system sees it: each case runs in a fresh torvex, whose
# exit status and lines are checked. A command that fails prints its line and gives its own
# result while the script goes on; the run then ends with status 2, also when the script asks
# to end with 0. Errors that end the run keep status 1, and an uncaught script error is in the
# log as well as on standard error.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open one.gds ONE 1e-9]
gds::structure $f TOP
gds::rect $f 1 0 0 0 1000 1000
gds::endstructure $f
gds::close $f

# Every case starts from a library holding one.gds, its top cell as the working area.
set prelude {API e
file delete -force lib
file mkdir lib
e OpenLibrary lib 0
e LoadGds one.gds 0 ""
e SetArea TOP 0 0 0 0
}

# case, commands after the prelude, the line the run must print (a regular expression), its
# exit status
foreach {what commands line status} {
    "a run without failures"
        {puts "result [e OutputGds out.gds 0]"}
        {result 1\n} 0
    "LoadGds of a missing file"
        {puts "result [e LoadGds nosuch.gds 0 ""]"}
        {ERROR: GDSIN: Cannot open file nosuch.gds!\nresult 0\n} 2
    "OutputGds into a missing folder"
        {puts "result [e OutputGds nodir/out.gds 0]"}
        {ERROR: GDSOUT: Cannot open file nodir/out.gds!\n  System: [^\n]*/nodir/out.gds\nresult 0\n} 2
    "SaveDB before OpenTempDB"
        {puts "result [e SaveDB [e OR 1 0 1 0] 0 100 0]"}
        {ERROR: LIBOUT: Temp DB is not open\nresult 0\n} 2
    "CopyTempDB of an unknown cell"
        {e SetTempDB t.tdb; e OpenTempDB; e SaveDB [e OR 1 0 1 0] 0 100 0; e CloseTempDB
         puts "result {[e CopyTempDB NOSUCH]}"}
        {ERROR: Cell NOSUCH is not defined\nresult {}\n} 2
    "CopyTempDB of an unknown cell, nothing saved"
        {e SetTempDB t.tdb; puts "result {[e CopyTempDB NOSUCH]}"}
        {ERROR: Cell NOSUCH is not defined\nresult {}\n} 2
    "a failure, then the script's own exit"
        {e LoadGds nosuch.gds 0 ""; exit}
        {ERROR: GDSIN} 2
    "a failure, then the script's own exit 3"
        {e LoadGds nosuch.gds 0 ""; exit 3}
        {ERROR: GDSIN} 3
    "a failure line the script prints itself"
        {e Print "ERROR: the result is empty\n"}
        {ERROR: the result is empty\n} 2
    "an error that ends the run"
        {e CloseLibrary; e TotalCell; puts "not reached"}
        {ERROR: Library not assigned\n$} 1
    "an uncaught script error"
        {expr {1 / 0}}
        {divide by zero\n    while executing} 1
    "a caught script error"
        {catch {expr {1 / 0}}}
        {Root TOP} 0
} {
    lassign [run_torvex case "$prelude$commands\n"] output exitStatus
    check "$what: status $status" $exitStatus $status
    check_match "$what: says so" $line $output
    if {[regexp -- $line $output matched]} {
        puts "  [lindex [split $matched \n] 0]"
    }
}

# The library folder is named once, at the first command that needs it; the others give their
# failure results without a word.
lassign [run_torvex nolib {API e
e OpenLibrary nolib 0
puts "load [e LoadGds one.gds 0 ""]"
puts "cells [e TotalCell]"
puts "area [e SetArea "" 0 0 0 0]"
}] output exitStatus
check "a missing library folder: status 2" $exitStatus 2
check "a missing library folder: named once" [regexp -all -line {^ERROR.*} $output lines] 1
check_match "a missing library folder: the line" \
    {\nERROR: LIBOUT: Library folder nolib does not exist\nload 0\ncells 0\n} $output
check "a missing library folder: results" [regexp -all -line -inline {^(?:load|cells|area) .*} \
    $output] {{load 0} {cells 0} {area 0}}

# The log tells why a run ended: the error trace that standard error got is its last text.
lassign [run_torvex uncaught {API e
e OpenLog run.log
e Print "working\n"
proc step {} {error "the input is wrong"}
step
}] output exitStatus
check "uncaught error: status" $exitStatus 1
set log [read_file run.log]
check_match "uncaught error: in the log" \
    "^working\nthe input is wrong\n    while executing\n\"error \"the input is wrong\"\"\n.*\\(file \"\[^\"\]*uncaught.tcl\" line 5\\)\n\$" \
    $log
check "uncaught error: the log ends as standard error does" \
    [string range $log [string first "the input" $log] end] \
    [string range $output [string first "the input" $output] end]
report
