# OASIS into libraries and out: a small file with a prefix, through the op layers, a file that
# is not there, one that ends early, one that places a cell inside itself, a library written
# and read back, texts and arrays (negative steps too) through a write and a read back to the
# same bytes, the output scale left out, a cell name OASIS does not allow, and an output that
# cannot be opened.
source [file join [file dirname [info script]] assert.tcl]

# Unsigned integers and strings of the format.
proc u {v} {
    set out ""
    while {$v >= 0x80} {
        append out [binary format c [expr {($v & 0x7f) | 0x80}]]
        set v [expr {$v >> 7}]
    }
    append out [binary format c $v]
}
proc str {s} { return "[u [string length $s]]$s" }
proc start {} { return "%SEMI-OASIS\r\n[u 1][str 1.0][u 0][u 1000][u 1]" }
proc end {} {
    set out [u 2]
    for {set i 0} {$i < 12} {incr i} { append out [u 0] }
    return "$out[str [string repeat { } 240]][u 0]"
}
# RECTANGLE with layer, datatype, width, height, x and y (x, y not negative).
proc rect {l d w h x y} { return "[u 20][u 0x7b][u $l][u $d][u $w][u $h][u [expr {2 * $x}]][u [expr {2 * $y}]]" }
proc put {name bytes} {
    set f [open $name wb]
    puts -nonewline $f $bytes
    close $f
}

# LEAF: a square of layer 1; TOP: a rectangle of layer 2 and LEAF placed at (2000, 0).
set two "[start][u 14][str LEAF][rect 1 0 200 200 0 0][u 14][str TOP][rect 2 0 1000 500 0 0]"
append two "[u 17][binary format c 0xb0][str LEAF][u 4000][u 0][end]"
put two.oas $two
put short.oas [string range $two 0 40]
put cycle.oas "[start][u 14][str A][u 17][binary format c 0x80][str A][end]"

API e
file delete -force a.lib
file mkdir a.lib
e SetLibrary 0
e OpenLibrary a.lib 0

puts "-- loading"
check "LoadOasis two.oas" [e LoadOasis two.oas P_] 1
check "the loaded library's cells" [list [e TotalCell] [e GetCellName 0] [e GetCellName 1]] \
    {2 P_LEAF P_TOP}
check "its layers" [list [e LayerExist 1 0] [e LayerExist 2 0]] {1 1}
puts "-- a file that is not there"
check "LoadOasis missing.oas gives 0" [e LoadOasis missing.oas ""] 0
check "the library keeps its cells" [e TotalCell] 2
puts "-- a file that ends early"
check "LoadOasis short.oas gives 0" [e LoadOasis short.oas ""] 0
check "the library keeps its cells" [e TotalCell] 2
puts "-- a cell placing itself"
check "LoadOasis cycle.oas gives 0" [e LoadOasis cycle.oas ""] 0
check "the library keeps its cells" [e TotalCell] 2
puts "-- through the op layers"
e AddOpLayer 2 0
check "LoadOasis two.oas" [e LoadOasis two.oas Q_] 1
check "the library's cells" [e TotalCell] 4
e ResetOpLayers

puts "-- written out and read back"
check "OutputOasis out.oas" [e OutputOasis out.oas] 1
file delete -force b.lib
file mkdir b.lib
e SetLibrary 1
e OpenLibrary b.lib 0
check "LoadOasis out.oas" [e LoadOasis out.oas ""] 1
check "the cells read back, the empty one left out" [e TotalCell] 3
e CloseLibrary
e SetLibrary 0
puts "-- op layers the library lacks write no file"
e AddOpLayer 7 0
check "OutputOasis none.oas" [e OutputOasis none.oas] 1
check "no file" [file exists none.oas] 0
e CloseLibrary

# LEAF: a square of layer 1 and a text; TOP: LEAF as a 3 x 2 array with steps (300, 400),
# as a 2 x 2 array spanned by (-300, 0) and (0, 400) (the g-deltas west 300 and north 400),
# and once alone.
proc text {s l x y} { return "[u 19][binary format c 0x5b][str $s][u $l][u 0][u [expr {2 * $x}]][u [expr {2 * $y}]]" }
set three "[start][u 14][str LEAF][rect 1 0 200 200 0 0][text HELLO 5 10 20]"
append three "[u 14][str TOP][rect 2 0 1000 500 0 0]"
append three "[u 17][binary format c 0xb8][str LEAF][u 4000][u 0][u 1][u 1][u 0][u 300][u 400]"
append three "[u 17][binary format c 0xb8][str LEAF][u 6000][u 0][u 8][u 0][u 0][u [expr {(300 << 4) | 4}]][u [expr {(400 << 4) | 2}]]"
append three "[u 17][binary format c 0xb0][str LEAF][u 8000][u 0][end]"
put three.oas $three
# A cell name OASIS does not allow (a blank in it).
put badname.oas "[start][u 14][str {BAD NAME}][rect 1 0 200 200 0 0][end]"
proc slurp {name} {
    set f [open $name rb]
    set bytes [read $f]
    close $f
    return $bytes
}
proc fresh {slot dir} {
    file delete -force $dir
    file mkdir $dir
    e SetLibrary $slot
    e OpenLibrary $dir 0
}

puts "-- texts and arrays, negative steps too, written and read back to the same file"
e ResetOpLayers
fresh 2 c.lib
check "LoadOasis three.oas" [e LoadOasis three.oas ""] 1
check "OutputOasis c.oas" [e OutputOasis c.oas] 1
fresh 3 d.lib
check "LoadOasis c.oas" [e LoadOasis c.oas ""] 1
check "OutputOasis d.oas" [e OutputOasis d.oas] 1
check "the file read back writes the same file" [expr {[slurp c.oas] eq [slurp d.oas]}] 1
puts "-- the output scale does not apply"
e ScaleOut 2
check "OutputOasis scaled.oas" [e OutputOasis scaled.oas] 1
check "the same file as unscaled" [expr {[slurp scaled.oas] eq [slurp d.oas]}] 1
e CloseLibrary
puts "-- a name OASIS does not allow fails the write, naming the cell"
fresh 4 bad.lib
check "LoadOasis badname.oas" [e LoadOasis badname.oas ""] 1
check "OutputOasis bad.oas gives 0" [e OutputOasis bad.oas] 0
check "no file" [file exists bad.oas] 0
puts "-- an output that cannot be opened"
check "OutputOasis nodir/x.oas gives 0" [e OutputOasis nodir/x.oas] 0
e CloseLibrary
