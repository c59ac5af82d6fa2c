# GDSII in and out of libraries: loading through the op layers and the layer map, a file that
# is not there, a library written and read back, and one cell name in several libraries.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

# TOP: a square of layer 1, a square of layer 2 over its corner, SUB placed at (2000, 0) and a
# text; SUB: a small square of layer 1. OTHER.gds holds a cell OTHER only.
set f [gds::open two.gds TWO 1e-9]
gds::structure $f SUB
gds::rect $f 1 0 0 0 200 200
gds::endstructure $f
gds::structure $f TOP
gds::rect $f 1 0 0 0 1000 1000
gds::rect $f 2 0 500 500 1500 1500
gds::sref $f SUB 2000 0
gds::text $f 10 0 100 100 label
gds::endstructure $f
gds::close $f
set f [gds::open other.gds OTHER 1e-9]
gds::structure $f OTHER
gds::rect $f 1 0 0 0 10 10
gds::endstructure $f
gds::close $f

API e
proc new_library {slot name} {
    file delete -force $name
    file mkdir $name
    e SetLibrary $slot
    if {[e ExistLibrary $slot]} {
        e CloseLibrary
    }
    e OpenLibrary $name 0
}

puts "-- loading"
new_library 0 a.lib
check "LoadGds two.gds" [e LoadGds two.gds 0 ""] 1
check "the loaded library's cells" [list [e TotalCell] [e GetCellName 0] [e GetCellName 1]] \
    {2 SUB TOP}
puts "-- a file that is not there"
check "LoadGds missing.gds gives 0" [e LoadGds missing.gds 0 ""] 0
check "the library keeps its cells" [e TotalCell] 2
check "and its data file numbering" [lsort [glob -tails -directory a.lib db*]] db1

puts "-- a file that ends early"
set f [open two.gds rb]
set bytes [read $f]
close $f
set f [open short.gds wb]
puts -nonewline $f [string range $bytes 0 199]
close $f
check "LoadGds short.gds gives 0" [e LoadGds short.gds 0 ""] 0
check "the library keeps its cells" [e TotalCell] 2

puts "-- a second load adds to the library in a data file of its own"
check "LoadGds other.gds" [e LoadGds other.gds 0 ""] 1
check "the library's cells" [list [e TotalCell] [e GetCellName 2]] {3 OTHER}
check "the data files" [lsort [glob -tails -directory a.lib db*]] {db1 db2}
puts "-- a load into a stored library that was not read yet extends it"
e CloseLibrary
e OpenLibrary a.lib 0
check "LoadGds two.gds again" [e LoadGds two.gds 0 X_] 1
check "the library's cells" [e TotalCell] 5
check "the data files" [lsort [glob -tails -directory a.lib db*]] {db1 db2 db3}

puts "-- a library whose directory is not there"
e SetLibrary 3
e OpenLibrary no/such/dir 0
check "LoadGds gives 0" [e LoadGds two.gds 0 ""] 0
e CloseLibrary

puts "-- texts left out"
new_library 3 notext.lib
[e cget -tech] configure -ignoreText 1
e LoadGds two.gds 0 ""
check "no text layer" [e LayerExist 10 0] 0
[e cget -tech] configure -ignoreText 0
e CloseLibrary

puts "-- loading through the op layers and the layer map"
new_library 1 mapped.lib
e AddLayerMap 1 0 5 0
e AddLayerMap 1 0 6 0
e AddOpLayer 1 0
e AddOpLayer 10 0
check "LoadGds with a map and op layers" [e LoadGds two.gds 0 P_] 1
foreach {layer datatype exists} {5 0 1  6 0 0  1 0 0  2 0 0  10 0 1} {
    check "mapped library: layer $layer $datatype exists" [e LayerExist $layer $datatype] $exists
}
check "cell names are prefixed" [e GetCellId P_TOP] 1
e ResetLayerMap
e ResetOpLayers
e CloseLibrary

puts "-- written, then read back into a new library"
e SetLibrary 0
e SetArea TOP 0 0 0 0
e OutputPoly all.txt
check "OutputGds of the whole library" [e OutputGds out.gds 0] 1
new_library 2 back.lib
check "LoadGds of the output" [e LoadGds out.gds 0 ""] 1
# Slot 1 is free: the libraries of slot 0 and of the current slot are visited.
e SetArea TOP 0 0 0 0
e OutputPoly back.txt
check "the library read back holds the same geometry" [read_file back.txt] [read_file all.txt]

puts "-- gzip-compressed GDSII"
e SetLibrary 0
check "OutputGds gzip" [e OutputGds out.gds.gz 1] 1
new_library 3 gzip.lib
check "LoadGds gzip" [e LoadGds out.gds.gz 1 ""] 1
e SetArea TOP 0 0 0 0
e OutputPoly gzip.txt
check "the same geometry" [read_file gzip.txt] [read_file all.txt]
e CloseLibrary

puts "-- one cell name in several libraries"
new_library 1 other.lib
e LoadGds other.gds 0 ""
e SetLibrary 0
check "SetArea TOP with OTHER in slot 1" [e SetArea TOP 0 0 0 0] 0
e SetLibrary 1
check "SetArea OTHER, a cell of both libraries" [e SetArea OTHER 0 0 0 0] 1
e SetLibrary 0
check "is the working cell of slot 0 too" [e GetWorkingCell] OTHER

e CloseLibraries
e -delete
report
