# Runs a script in a fresh torvex, for the commands that end the process. Sourced by path.

# Writes the script to <name>.tcl in the working folder, runs it and gives {output status}:
# what it wrote to standard output and standard error, byte for byte, and its exit status.
# With `full`, the run finds every regular file full: its file size limit is 0 and the signal
# of a write past it is ignored, so that each such write fails ("File too large").
proc run_torvex {name script {full 0}} {
    set file [file join [pwd] $name.tcl]
    set f [open $file w]
    puts -nonewline $f $script
    close $f
    set status 0
    set command [list [info nameofexecutable] $file]
    if {$full} {
        set command [list sh -c {trap '' XFSZ; ulimit -f 0; exec "$0" "$1"} {*}$command]
    }
    if {[catch {exec -keepnewline {*}$command 2>@1} output options]} {
        set code [dict get $options -errorcode]
        if {[lindex $code 0] ne "CHILDSTATUS"} {
            error "running $name: $output"
        }
        set status [lindex $code 2]
        # exec adds its own line after what the child wrote
        regsub {child process exited abnormally$} $output {} output
    }
    return [list $output $status]
}

# The whole text of a file.
proc read_file {path} {
    set f [open $path r]
    fconfigure $f -translation binary
    set text [read $f]
    close $f
    return $text
}
