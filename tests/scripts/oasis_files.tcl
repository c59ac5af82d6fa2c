# OASIS into libraries and out: a small file with a prefix, through the op layers, a file that
# is not there, one that ends early, one that places a cell inside itself, and a library
# written and read back.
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
