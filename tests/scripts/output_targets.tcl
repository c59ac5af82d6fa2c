# The eight output commands and what sits at their target: a symbolic link to a file (the file
# it leads to is replaced, the link stays), a folder (refused), a FIFO with a reader (written
# into it) and without one (refused within seconds, never hanging), and, in a private mount
# namespace, a character device (written into, left a device) and a block device (refused).
# Judged by its own checks: `report` ends it with status 1 when one failed.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
lassign $argv library part
if {$part eq ""} {
    # A fresh folder of its own.
    file delete -force output_targets
    file mkdir output_targets
    cd output_targets
    file copy $library lib
}

# Each command writes the file @T@ in an engine of its own, on the area of top.
set commands {
    OutputGds      {e OutputGds @T@ 0}
    OutputOasis    {e OutputOasis @T@}
    OutputPoly     {e OutputPoly @T@}
    SavePoly       {e SavePoly [e BBox] 0 @T@}
    ExtractMsk     {e SetArea top 0 0 100 100; e ExtractMsk 3 @T@}
    Density        {e Density 3 0 @T@}
    AppendBinaries {e AppendBinaries @T@ part.tdb}
    SaveDB         {e SetTempDB @T@; e OpenTempDB; e SaveDB [e BBox] 0 100 0; e CloseTempDB}
}
proc run {command target} {
    set command [string map [list @T@ $target] $command]
    return [run_torvex output [string map [list @C@ $command] {API e
e OpenLibrary lib 0
e SetArea top 0 0 0 0
@C@
}]]
}
proc first_error {output} {
    if {[regexp {ERROR[^\n]*} $output line]} {return $line}
    return ""
}

if {$part eq ""} {
    # A temp DB to append.
    run {e SetTempDB part.tdb; e OpenTempDB; e SaveDB [e BBox] 0 101 0; e CloseTempDB} x

    puts "-- a symbolic link to a file: the file is replaced, the link stays"
    foreach {name command} $commands {
        file delete -force real.out link.out
        set f [open real.out w]
        puts $f "older"
        close $f
        file link -symbolic link.out real.out
        lassign [run $command link.out] output status
        check "$name: no error" [first_error $output] ""
        check "$name: the link stays" [file type link.out] link
        check "$name: the file it leads to was written" \
            [expr {[file size real.out] > 0 && [read_file real.out] ne "older\n"}] 1
        check "$name: no temporary file" [glob -nocomplain *.tmp] ""
    }

    puts "-- a folder: refused"
    file mkdir folder.out
    foreach {name command} $commands {
        lassign [run $command folder.out] output status
        check_match "$name: refused" {folder.out: it is a directory} [first_error $output]
        check "$name: the folder stays" [file type folder.out] directory
    }

    puts "-- a FIFO with a reader: written into it"
    exec mkfifo fifo.out
    foreach {name command} $commands {
        set reader [open "|cat fifo.out" r]
        fconfigure $reader -translation binary
        lassign [run $command fifo.out] output status
        # A reader still waiting for a writer is let go.
        if {![catch {open fifo.out {WRONLY NONBLOCK}} w]} {close $w}
        set data [read $reader]
        close $reader
        check "$name: no error" [first_error $output] ""
        check "$name: the reader got the output" [expr {[string length $data] > 0}] 1
        check "$name: the FIFO stays" [file type fifo.out] fifo
    }

    puts "-- a FIFO without a reader: refused within seconds"
    foreach {name command} $commands {
        if {$name ni {Density AppendBinaries SaveDB}} continue
        set start [clock seconds]
        lassign [run $command fifo.out] output status
        check_match "$name: refused" {fifo.out: no process reads the FIFO} [first_error $output]
        check "$name: within seconds" [expr {[clock seconds] - $start < 10}] 1
    }

    puts "-- devices, in a private mount namespace"
    set script [info script]
    if {[catch {exec unshare -m --propagation private sh -c {
            mkdir -p dev && mount -t tmpfs tmpfs dev && mknod dev/null c 1 3 &&
            chmod 666 dev/null && mknod dev/blk b 7 250 && exec "$0" "$1" "$2" devices
        } [info nameofexecutable] $script $library} output]} {
        if {[string match "*ok: *" $output]} {
            puts $output
            ::assert::record "devices" 0 "a check failed"
        } else {
            puts "skipped: no private mount namespace with devices here: [lindex [split $output \n] 0]"
        }
    } else {
        puts $output
    }
    report
} else {
    foreach {name command} $commands {
        lassign [run $command dev/null] output status
        check "$name into a character device: no error" [first_error $output] ""
        check "$name: it stays a device" [file type dev/null] characterSpecial
        check "$name: no temporary file" [glob -nocomplain dev/*.tmp] ""
        lassign [run $command dev/blk] output status
        check_match "$name into a block device: refused" {dev/blk: it is a block device} \
            [first_error $output]
        check "$name: it stays a device" [file type dev/blk] blockSpecial
    }
    report
}
