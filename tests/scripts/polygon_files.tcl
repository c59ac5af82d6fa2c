# Polygon files into cells and out of the working area of a copy of the test library (top:
# layer 3 (0,0)-(2000,500), a placed at (0,0) with two overlapping squares of layer 1, b at
# (1000,0) with a bar of layer 2; lone, a second root), and GDSII output skipped for op layers
# that the library lacks.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]

proc write_file {path text} {
    set f [open $path w]
    puts -nonewline $f $text
    close $f
}

file copy [lindex $argv 0] lib
API e
e OpenLibrary lib 0

puts "-- polygon files into cells"
write_file bar.txt "0 0 0 3000 100\n3 0 0 100 0 0 100\n"
write_file empty.txt ""
check "LoadPoly into top" [e LoadPoly bar.txt top 7 0] 1
check "layer 7 0 is known now" [e LayerExist 7 0] 1
check "LoadPoly with no cell name" [e LoadPoly bar.txt "" 7 1] 1
check "LoadPoly into no cell" [e LoadPoly bar.txt nope 7 0] 0
puts ""
check "LoadPoly of an empty file" [e LoadPoly empty.txt top 7 0] 0
check "LoadPoly of a file that is not there" [e LoadPoly none.txt top 7 0] 0

puts "-- the working area as a polygon file"
e SetArea top 0 0 0 0
check "OutputPoly of every layer" [e OutputPoly all.txt] 1
puts -nonewline [read_file all.txt]
e AddOpLayer 1 0
e AddOpLayer 7 1
e SetArea top 0 0 120 60
check "OutputPoly of two layers clipped to the area" [e OutputPoly clipped.txt] 1
puts -nonewline [read_file clipped.txt]
check "OutputPoly into a folder that is not there" [e OutputPoly no/such/file.txt] 0
write_file none.txt "kept\n"
e SetArea top 5000 5000 6000 6000
check "OutputPoly of an area without geometry" [e OutputPoly none.txt] 1
check "writes no file" [read_file none.txt] "kept\n"
e ResetOpLayers

puts "-- the polygons loaded are saved with the library"
e AddOpLayer 7 0
e SetArea top 0 0 0 0
e OutputPoly before.txt
e ResetOpLayers
e AddOpLayer 9 0
check "OutputGds with op layers the library lacks" [e OutputGds skipped.gds 0] 1
check "leaves the file empty" [file size skipped.gds] 0
e ResetOpLayers
e CloseLibrary
e OpenLibrary lib 0
e AddOpLayer 7 0
e SetArea top 0 0 0 0
e OutputPoly after.txt
check "layer 7 0 read back" [read_file after.txt] [read_file before.txt]
e CloseLibrary
e -delete
report
