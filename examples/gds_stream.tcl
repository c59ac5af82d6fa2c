# A small GDSII stream writer in plain Tcl, to make example and test layouts without any
# layout tool: open a file, write structures of boundaries, references and texts, close.
# Coordinates are integers in database units; every record is big-endian as the format wants.
#
#   set f [gds::open out.gds LIB 1e-9]
#   gds::structure $f PAD
#   gds::rect $f 1 0 0 0 2000 2000
#   gds::endstructure $f
#   gds::close $f

namespace eval gds {
    # Every file written gets the same dates, so that its bytes depend on its content only.
    variable date {2007 10 2 12 0 0}
}

# The 8-byte real: excess-64 exponent of 16, 56-bit mantissa; only values above 0 are needed.
proc gds::real8 {value} {
    set exponent 64
    while {$value >= 1.0} {
        set value [expr {$value / 16.0}]
        incr exponent
    }
    while {$value < 0.0625} {
        set value [expr {$value * 16.0}]
        incr exponent -1
    }
    set mantissa [expr {wide(round($value * (2 ** 56)))}]
    if {$mantissa >= 2 ** 56} {
        set mantissa [expr {$mantissa >> 4}]
        incr exponent
    }
    return [binary format W [expr {($exponent << 56) | $mantissa}]]
}

# One record: type and data type, then the body bytes.
proc gds::record {f type datatype {body ""}} {
    puts -nonewline $f [binary format Sc2 [expr {[string length $body] + 4}] \
        [list $type $datatype]]
    puts -nonewline $f $body
}

proc gds::ascii {f type text} {
    if {[string length $text] % 2} {
        append text \0
    }
    record $f $type 6 $text
}

proc gds::dates {} {
    variable date
    return [binary format S12 [concat $date $date]]
}

proc gds::open {path libname dbunit} {
    set f [::open $path wb]
    record $f 0x00 2 [binary format S 600]
    record $f 0x01 2 [dates]
    ascii $f 0x02 $libname
    # The user unit is the micron.
    record $f 0x03 5 [real8 [expr {$dbunit / 1e-6}]][real8 $dbunit]
    return $f
}

proc gds::close {f} {
    record $f 0x04 0
    ::close $f
}

proc gds::structure {f name} {
    record $f 0x05 2 [dates]
    ascii $f 0x06 $name
}

proc gds::endstructure {f} {
    record $f 0x07 0
}

# A polygon from its vertices {x y x y ...}; the closing vertex is added here.
proc gds::boundary {f layer datatype points} {
    record $f 0x08 0
    record $f 0x0D 2 [binary format S $layer]
    record $f 0x0E 2 [binary format S $datatype]
    lappend points [lindex $points 0] [lindex $points 1]
    record $f 0x10 3 [binary format I* $points]
    record $f 0x11 0
}

proc gds::rect {f layer datatype x1 y1 x2 y2} {
    boundary $f $layer $datatype [list $x1 $y1 $x2 $y1 $x2 $y2 $x1 $y2]
}

proc gds::sref {f name x y} {
    record $f 0x0A 0
    ascii $f 0x12 $name
    record $f 0x10 3 [binary format I2 [list $x $y]]
    record $f 0x11 0
}

# An array of columns x rows placements stepped by dx along x and dy along y.
proc gds::aref {f name x y columns rows dx dy} {
    record $f 0x0B 0
    ascii $f 0x12 $name
    record $f 0x13 2 [binary format S2 [list $columns $rows]]
    record $f 0x10 3 [binary format I6 [list $x $y [expr {$x + $columns * $dx}] $y \
        $x [expr {$y + $rows * $dy}]]]
    record $f 0x11 0
}

proc gds::text {f layer texttype x y text} {
    record $f 0x0C 0
    record $f 0x0D 2 [binary format S $layer]
    record $f 0x16 2 [binary format S $texttype]
    record $f 0x10 3 [binary format I2 [list $x $y]]
    ascii $f 0x19 $text
    record $f 0x11 0
}
