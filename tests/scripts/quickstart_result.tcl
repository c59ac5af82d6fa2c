# The example job's result: its output GDSII, read into a new library, holds the union of the
# pads (layer 1, flattened into TOP) and the bar (layer 2) grown by 100 nm as layer 100 of TOP
# and the width check's marker over the bar as layer 200; its OASIS output holds the same; its
# log holds what it printed.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
set examples [file join [file dirname [info script]] .. .. examples]

set printed [exec [info nameofexecutable] [file join $examples quickstart.tcl]]
check "the log holds what the job printed" [string trimright [read_file quickstart.log]] $printed

# The polygons of layers 100 and 200 of TOP in a library loaded from one output file.
proc result_layers {name load} {
    API e
    file mkdir $name.lib
    e OpenLibrary $name.lib 0
    {*}[string map [list %e e] $load]
    e SetArea TOP -1000 -1000 9000 3000
    e AddOpLayer 100 0
    e AddOpLayer 200 0
    e OutputPoly $name.txt
    e CloseLibrary
    e -delete
    return [read_file $name.txt]
}

set fromGds [result_layers gds {%e LoadGds quickstart-out.gds 0 ""}]
puts -nonewline $fromGds
check "the OASIS output holds what the GDSII output holds" \
    [result_layers oasis {%e LoadOasis quickstart-out.oas ""}] $fromGds
report
