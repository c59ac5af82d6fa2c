# The shipped example layout is what its generator writes, byte for byte.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
set examples [file join [file dirname [info script]] .. .. examples]

set argv [list generated.gds]
source [file join $examples make-quickstart-gds.tcl]
check "examples/quickstart.gds is the generator's output" \
    [read_file generated.gds] [read_file [file join $examples quickstart.gds]]
report
