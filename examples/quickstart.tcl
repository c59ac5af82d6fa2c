# A whole job: a log, a new library, the GDSII quickstart.gds loaded into it, the top cell as
# the working area, layers 1 and 2 joined and grown by 100 nm, the result kept as layer 100 of
# the top cell, and the library written out as GDSII. Run it from the folder that is to take
# the output (examples/run-example does): it writes quickstart.log, the library folder
# quickstart.lib and quickstart-out.gds there.
#   torvex quickstart.tcl [input.gds]
set input [lindex $argv 0]
if {$input eq ""} {
    set input [file join [file dirname [info script]] quickstart.gds]
}

API engine
# Layer operations report what they do only when asked to.
[engine cget -tech] configure -reportDegree 1
engine OpenLog quickstart.log

# The library directory must exist before the library is opened.
file delete -force quickstart.lib
file mkdir quickstart.lib
engine OpenLibrary quickstart.lib 0
engine LoadGds $input 0 ""

# An empty cell name takes the first root cell; a box that is not proper takes the cell's box.
engine SetArea "" 0 0 0 0

set joined [engine OR 1 0 2 0]
set grown [engine SIZING $joined 0 100]

# Keep the result: saved into a temp DB, which is then copied into the top cell as layer 100.
engine SetTempDB quickstart.tdb
engine OpenTempDB
engine SaveDB $grown 0 100 0
engine CloseTempDB
engine CopyTempDB [engine GetWorkingCell]

engine OutputGds quickstart-out.gds 0
engine CloseLibrary
engine CloseLog
