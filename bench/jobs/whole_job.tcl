# The whole-job benchmark, run by the torvex shell in an empty folder: a new library, the
# GDSII given loaded, layers 1 and 2 joined, the union grown by 50 nm and kept as layer 100 of
# the top cell, and the library written as GDSII. Each step's wall time and peak memory
# (resident, measured from the step's start) are printed at the end.
#   torvex whole_job.tcl input.gds
set input [lindex $argv 0]

proc peak_kbytes {} {
    set f [open /proc/self/status]
    set status [read $f]
    close $f
    if {![regexp {VmHWM:\s*(\d+)} $status -> kbytes]} {
        return 0
    }
    return $kbytes
}

# Writing 5 to clear_refs starts the peak anew; where the kernel refuses, peaks run from the
# process start.
proc reset_peak {} {
    catch {
        set f [open /proc/self/clear_refs w]
        puts -nonewline $f 5
        close $f
    }
}

set report {}
proc step {name script} {
    reset_peak
    set start [clock microseconds]
    set result [uplevel 1 $script]
    set seconds [expr {([clock microseconds] - $start) / 1e6}]
    lappend ::report [format "  %-30s %9.2f s %8d MB" $name $seconds \
        [expr {[peak_kbytes] / 1024}]]
    return $result
}

API engine
file delete -force bench.lib
file mkdir bench.lib
step "open library" {engine OpenLibrary bench.lib 0}
step "load GDSII ([expr {[file size $input] / 1000000}] MB)" {engine LoadGds $input 0 ""}
step "select top cell" {engine SetArea "" 0 0 0 0}
set joined [step "OR {1 0} {2 0}" {engine OR 1 0 2 0}]
set grown [step "SIZING 50 nm" {engine SIZING $joined 0 50}]
step "save result as layer 100" {
    engine SetTempDB bench.tdb
    engine OpenTempDB
    engine SaveDB $grown 0 100 0
    engine CloseTempDB
    engine CopyTempDB [engine GetWorkingCell]
}
step "write GDSII" {engine OutputGds bench-out.gds 0}
step "close library" {engine CloseLibrary}

puts "\nstep                               wall time  peak memory"
puts [join $::report \n]
