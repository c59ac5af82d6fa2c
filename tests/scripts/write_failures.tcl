# A library update that cannot write (the disk is full where its data goes) ends the run with
# status 1, never as a success, and the library stays as it was; an output file whose writing
# fails leaves no part of itself behind.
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

# A compressed library writes an update into a data file of its own, the next one; that file
# is the full device here.
API e
file mkdir lib
e OpenLibrary lib 1
check "LoadGds" [e LoadGds one.gds 0 ""] 1
e CloseLibraries
file link -symbolic lib/db2.gz /dev/full

foreach {what commands} {
    "API_UpdateLibrary" {e UpdateLibrary}
    "API_OutputGds, which updates first" {e OutputGds out.gds 0}
} {
    puts "-- $what on a full disk"
    lassign [run_torvex update [string map [list @COMMANDS@ $commands] {API e
e OpenLibrary lib 1
e LoadPoly square.txt TOP 9 0
@COMMANDS@
puts "not reached"
}]] output status
    puts -nonewline $output
    check "$what ends with status 1" $status 1
    check_match "$what says why" {ERROR: LIBOUT: Cannot close file lib/db2.gz: No space left on device} $output
    check "no output file" [file exists out.gds] 0
    check "no temporary output file" [glob -nocomplain *.tmp] ""
}

puts "-- the library is as it was"
e OpenLibrary lib 1
e LoadLibraryInfo
check "layer 9 is not there" [e LayerExist 9 0] 0
check "the cells" [list [e TotalCell] [e GetCellName 0]] {1 TOP}
check "no temporary file" [glob -nocomplain lib/*.tmp] ""
e CloseLibraries

# Each output file is written to a temporary file beside it, here the full device; a failure
# leaves the file that was there before as it was and no temporary file. A density report
# that cannot be written ends the run.
puts "-- output files written onto a full disk"
file mkdir plain
API p
p OpenLibrary plain 0
check "LoadGds into a plain library" [p LoadGds one.gds 0 ""] 1
p CloseLibraries
foreach {file command result exitStatus} {
    out.gds   {e OutputGds out.gds 0}        0 0
    out.oas   {e OutputOasis out.oas}        0 0
    out.txt   {e OutputPoly out.txt}         0 0
    flat.gds  {e ExtractFlat flat.gds 0}     0 0
    merge.gds {e ExtractMerge 1 0 merge.gds 0} 0 0
    hier.gds  {e ExtractHier hier.gds 0}     0 0
    out.msk   {e ExtractMsk 1 out.msk}       0 0
    dens.txt  {e Density 1 0 dens.txt}       -  1
} {
    set f [open $file w]
    puts $f "older $file"
    close $f
    lassign [run_torvex output [string map [list @FILE@ $file @COMMAND@ $command] {API e
e OpenLibrary plain 0
e SetArea TOP 0 0 100 100
e configure -areaIter 1
file link -symbolic @FILE@.[pid].tmp /dev/full
puts "result [@COMMAND@]"
}]] output status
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
