# One sizing as a whole process, for timing against another tool: a new library, the GDSII
# loaded, layer {1 0} of the top cell sized by the amount in nm, the result written as a
# polygon file. Run by the torvex shell in an empty folder:
#   torvex sizing_job.tcl input.gds amount output.poly
lassign $argv input amount output
API engine
file delete -force size.lib
file mkdir size.lib
engine OpenLibrary size.lib 0
engine LoadGds $input 0 ""
engine SetArea "" 0 0 0 0
set sized [engine SIZING 1 0 $amount]
engine SavePoly $sized 0 $output
engine CloseLibrary
