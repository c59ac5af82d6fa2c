# What a failure says, and only that: each case runs a script in a fresh torvex and compares
# the lines it printed that report something (failure lines, notes, system causes) and the
# script's own "result" lines with the table, and its exit status. @DIR@ in a line stands for
# the working folder, where a system cause names its file by its full path.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open one.gds ONE 1e-9]
gds::structure $f TOP
gds::rect $f 1 0 0 0 1000 1000
gds::endstructure $f
gds::close $f
# The same bytes gzipped, under a name that does not say so.
exec gzip -c one.gds > zipped.gds
# A file that is no GDSII, and the same gzipped.
set f [open junk.gds w]
puts $f "not a layout at all"
close $f
exec gzip -c junk.gds > junk.gds.gz
# Outputs that cannot be opened: a file where a folder should be.
set f [open plainfile w]
close $f

file mkdir plain
API p
p OpenLibrary plain 0
check "LoadGds into the library the outputs are written from" [p LoadGds one.gds 0 ""] 1
p CloseLibraries

# The reporting lines of a run's output.
proc reported {output} {
    set lines {}
    foreach line [split $output \n] {
        if {[regexp {^(ERROR|Error|Warning|Note:|  System:|result )} $line]} {
            lappend lines $line
        }
    }
    return $lines
}

# {name, commands after "API e", expected lines, expected status}. Loads go into a new library;
# outputs are written from the loaded one, with a small area set.
set loads {
    {"a failed load, then commands on the library"
        {e LoadGds nosuch.gds 0 ""} {puts "result [e TotalCell]"} {e SetArea TOP 0 0 0 0}}
    {"ERROR: GDSIN: Cannot open file nosuch.gds!" "result 0" "ERROR: Cell TOP is not defined"} 2

    {"a gzip file read without the gzip flag" {e LoadGds zipped.gds 0 ""}}
    {"ERROR: GDSIN: Record size 8075 is invalid"
        "Note: zipped.gds is a gzip file, though the gzip flag is 0"} 2

    {"a plain file that fails with the gzip flag" {e LoadGds junk.gds 1 ""}}
    {"ERROR: GDSIN: Record size 28271 is invalid"
        "Note: junk.gds is not a gzip file, though the gzip flag is 1"} 2

    {"a plain file that fails without the flag" {e LoadGds junk.gds 0 ""}}
    {"ERROR: GDSIN: Record size 28271 is invalid"} 2

    {"a gzip file that fails with the flag" {e LoadGds junk.gds.gz 1 ""}}
    {"ERROR: GDSIN: Record size 28271 is invalid"} 2

    {"a gzip file with the flag" {e LoadGds zipped.gds 1 ""} {puts "result [e TotalCell]"}}
    {"result 1"} 0

    {"a plain file with the gzip flag" {e LoadGds one.gds 1 ""} {puts "result [e TotalCell]"}}
    {"result 1"} 0

    {"a missing input file keeps its one line" {e LoadOasis nosuch.oas ""}}
    {"ERROR: OASISIN: Cannot open file nosuch.oas!"} 2
}
set outputs {
    {"OutputGds into a missing folder" {e OutputGds nodir/out.gds 0}}
    {"ERROR: GDSOUT: Cannot open file nodir/out.gds!"
        "  System: No such file or directory: @DIR@/nodir/out.gds"} 2

    {"OutputGds under a file" {e OutputGds plainfile/out.gds 1}}
    {"ERROR: GDSOUT: Cannot open file plainfile/out.gds!"
        "  System: Not a directory: @DIR@/plainfile/out.gds"} 2

    {"OutputGds onto a full disk" {e OutputGds full.gds 0}}
    {"ERROR: BinaryOut: Cannot write file full.gds.<pid>.tmp: File too large"
        "  System: File too large: @DIR@/full.gds"} 2

    {"OutputGds onto a folder is refused, no system cause" {e OutputGds plain 0}}
    {"ERROR: GDSOUT: Cannot write file plain: it is a directory"} 2

    {"OutputOasis into a missing folder" {e OutputOasis nodir/out.oas}}
    {"ERROR: OASISOUT: Cannot open file nodir/out.oas!"
        "  System: No such file or directory: @DIR@/nodir/out.oas"} 2

    {"ExtractFlat under a file" {e ExtractFlat plainfile/flat.gds 0}}
    {"ERROR: GDSOUT: Cannot open file plainfile/flat.gds!"
        "  System: Not a directory: @DIR@/plainfile/flat.gds"} 2

    {"ExtractMsk into a missing folder" {e ExtractMsk 1 nodir/out.msk}}
    {"Error: Output file could not be opened !"
        "  System: No such file or directory: @DIR@/nodir/out.msk"} 2

    {"OutputPoly into a missing folder" {e OutputPoly nodir/out.txt}}
    {"Error: Output file nodir/out.txt could not be opened !"
        "  System: No such file or directory: @DIR@/nodir/out.txt"} 2

    {"SavePoly onto a full disk" {puts "result [e SavePoly [e OR 1 0 1 0] 0 full.txt]"}}
    {"Error: Output file full.txt could not be written !"
        "  System: File too large: @DIR@/full.txt"
        "ERROR: DB: Cannot write file full.txt" "result 0"} 2

    {"Density report into a missing folder" {e Density 1 0 nodir/dens.txt}}
    {"Error: Output file nodir/dens.txt could not be opened !"
        "  System: No such file or directory: @DIR@/nodir/dens.txt"} 2

    {"OpenLog into a missing folder" {e OpenLog nodir/run.log}}
    {"Error: Log file nodir/run.log could not be opened !"
        "  System: No such file or directory: @DIR@/nodir/run.log"} 2

    {"a temp DB into a missing folder" {e SetTempDB nodir/t.tdb} {e OpenTempDB}}
    {"ERROR: LIBOUT: Cannot write file nodir/t.tdb: No such file or directory"
        "  System: No such file or directory: @DIR@/nodir/t.tdb"} 2
}

set number 0
foreach {setup table} [list {file mkdir new.lib
e OpenLibrary new.lib 0} $loads {e OpenLibrary plain 0
e SetArea TOP 0 0 100 100} $outputs] {
    foreach {commands lines status} $table {
        set name [lindex $commands 0]
        set script "API e\n$setup\n[join [lrange $commands 1 end] \n]\n"
        file delete -force new.lib
        # A full disk is a file size limit of nothing: every write fails, as "File too large".
        set full [string match "*full disk*" $name]
        lassign [run_torvex case[incr number] $script $full] output exitStatus
        set output [string map [list [pid] <pid>] $output]
        regsub -all {\.[0-9]+\.tmp} $output {.<pid>.tmp} output
        set expected [string map [list @DIR@ [pwd]] $lines]
        check "$name: lines" [join [reported $output] \n] [join $expected \n]
        check "$name: status" $exitStatus $status
    }
}
report
