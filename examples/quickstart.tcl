# A whole job: a log, a new library, the GDSII quickstart.gds loaded into it, the pad cell
# flattened into the top cell, the top cell as the working area, layers 1 and 2 joined and
# grown by 100 nm, a width check of layer 2, both results kept as layers 100 and 200 of the top
# cell, and the library written out as GDSII and as OASIS. Run it from the folder that is to
# take the output (examples/run-example does): it writes quickstart.log, the library folder
# quickstart.lib, quickstart-out.gds and quickstart-out.oas there.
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

# A hierarchy step: the pads placed from cell PAD become shapes of the top cell.
engine FlattenCell PAD
engine FlattenCells

# An empty cell name takes the first root cell; a box that is not proper takes the cell's box.
engine SetArea "" 0 0 0 0

set joined [engine OR 1 0 2 0]
set grown [engine SIZING $joined 0 100]
# A check: where layer 2 is narrower than 1200 nm (the bar is 1000 nm wide), markers.
set narrow [engine WIDTH 2 0 1200 0]

# Keep the results: saved into a temp DB, which is then copied into the top cell as layers 100
# and 200.
engine SetTempDB quickstart.tdb
engine OpenTempDB
engine SaveDB $grown 0 100 0
engine SaveDB $narrow 0 200 0
engine CloseTempDB
engine CopyTempDB [engine GetWorkingCell]

engine OutputGds quickstart-out.gds 0
engine OutputOasis quickstart-out.oas
engine CloseLibrary
engine CloseLog
