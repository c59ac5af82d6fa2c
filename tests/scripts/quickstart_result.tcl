# The example job's result: its output GDSII, read into a new library, holds the union of the
# pads (layer 1) and the bar (layer 2) grown by 100 nm as layer 100 of TOP; its log holds what
# it printed.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
set examples [file join [file dirname [info script]] .. .. examples]

set printed [exec [info nameofexecutable] [file join $examples quickstart.tcl]]
check "the log holds what the job printed" [string trimright [read_file quickstart.log]] $printed

API e
file mkdir check.lib
e OpenLibrary check.lib 0
e LoadGds quickstart-out.gds 0 ""
e SetArea TOP -1000 -1000 9000 3000
e AddOpLayer 100 0
e OutputPoly result.txt
puts -nonewline [read_file result.txt]
e CloseLibrary
e -delete
report
