# The enclosure check of layer 3 inside layer 1 at 200 nm through the whole command; with a
# second argument its markers are written there (one polygon a line: the vertex count, then
# x y pairs) for counting.
#   torvex enclosure.tcl enc.gds ?markers.txt?
lassign $argv gds markers
API e
file delete -force lib
file mkdir lib
e OpenLibrary lib 0
e LoadGds $gds 0 ""
e SetArea TOP 0 0 0 0
set enc [e Enc 3 0 1 0 200 0]
if {$markers ne ""} { e SavePoly $enc 0 $markers }
e CloseLibrary
