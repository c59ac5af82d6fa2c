# The space and width checks of layer 1 at 40 nm through the whole commands.
#   torvex checks.tcl rects.gds
lassign $argv gds
API e
file delete -force lib
file mkdir lib
e OpenLibrary lib 0
e LoadGds $gds 0 ""
e SetArea TOP 0 0 0 0
set space [e SPACE 1 0 40 0]
set width [e WIDTH 1 0 40 0]
e CloseLibrary
