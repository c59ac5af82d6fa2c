# The shipped example layout is what its generator writes, byte for byte.
source [file join [file dirname [info script]] assert.tcl]
set examples [file join [file dirname [info script]] .. .. examples]

proc read_bytes {path} {
    set f [open $path rb]
    set bytes [read $f]
    close $f
    return $bytes
}

set argv [list generated.gds]
source [file join $examples make-quickstart-gds.tcl]
check "examples/quickstart.gds is the generator's output" \
    [read_bytes generated.gds] [read_bytes [file join $examples quickstart.gds]]
report
