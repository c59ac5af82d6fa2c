# An output file whose writing fails (the disk is full where it goes) leaves no part of itself
# behind and the file that was there as it was. (A library update that cannot write its data
# is tested with injected write failures: a writer never writes into a data file it finds.)
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open one.gds ONE 1e-9]
gds::structure $f TOP
gds::rect $f 1 0 0 0 1000 1000
gds::endstructure $f
gds::close $f
set f [open square.txt w]
puts $f "4\n0 0\n500 0\n500 500\n0 500"
close $f

# Each output file is written to a temporary file beside it, here in a run that finds every
# file full; a failure leaves the file that was there before as it was and no temporary file;
# the run goes on and ends with status 2. A density report that cannot be written ends the run.
puts "-- output files written onto a full disk"
file mkdir plain
API p
p OpenLibrary plain 0
check "LoadGds into a plain library" [p LoadGds one.gds 0 ""] 1
p CloseLibraries
foreach {file command result exitStatus} {
    out.gds   {e OutputGds out.gds 0}        0 2
    out.oas   {e OutputOasis out.oas}        0 2
    out.txt   {e OutputPoly out.txt}         0 2
    flat.gds  {e ExtractFlat flat.gds 0}     0 2
    merge.gds {e ExtractMerge 1 0 merge.gds 0} 0 2
    hier.gds  {e ExtractHier hier.gds 0}     0 2
    out.msk   {e ExtractMsk 1 out.msk}       0 2
    dens.txt  {e Density 1 0 dens.txt}       -  1
} {
    set f [open $file w]
    puts $f "older $file"
    close $f
    lassign [run_torvex output [string map [list @COMMAND@ $command] {API e
e OpenLibrary plain 0
e SetArea TOP 0 0 100 100
e configure -areaIter 1
puts "result [@COMMAND@]"
}] 1] output status
    check "[lindex $command 1] ends with status $exitStatus" $status $exitStatus
    if {$result ne "-"} {
        check_match "[lindex $command 1] gives $result" "result $result\n$" $output
    }
    check "[lindex $command 1] leaves $file as it was" [read_file $file] "older $file\n"
    check "[lindex $command 1] leaves no temporary file" [glob -nocomplain *.tmp] ""
    if {![regexp {(ERROR|Error)[^\n]*} $output message]} {set message "no message"}
    puts "  [regsub {\.[0-9]+\.tmp} $message {.<pid>.tmp}]"
}
report
