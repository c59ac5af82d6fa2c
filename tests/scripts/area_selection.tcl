# The working cell and area of the test library (cells top, a, b, lone; 1 DB unit per nm;
# top's box (0,0)-(2000,500)): when the area line is printed, the cell's box as the area,
# nm rounding in a library of 10 nm units, and the area queries.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
set library [lindex $argv 0]

API fresh
check "a new engine's area is the empty box" \
    [list [fresh GetPureAreaX1] [fresh GetPureAreaY1] [fresh GetPureAreaX2] [fresh GetPureAreaY2]] \
    {2147483647 2147483647 -2147483648 -2147483648}
check "layers exist in no library" [fresh LayerExist 1 0] 0
fresh -delete

API e
e OpenLibrary $library 0
set tech [e cget -tech]

puts "-- the area line, by area number and report interval"
foreach {iter every} {0 1  1 5  7 5  10 5  3 0} {
    e configure -areaIter $iter -areaReportIter $every
    puts "areaIter $iter, areaReportIter $every:"
    e SetArea top 10 20 30 40
}

puts "-- an area that is no proper box takes the cell's box"
e configure -areaIter 0 -areaReportIter 1
check "SetArea top 0 0 0 0" [e SetArea top 0 0 0 0] 1
check "the area is top's box" \
    [list [e GetPureAreaX1] [e GetPureAreaY1] [e GetPureAreaX2] [e GetPureAreaY2]] \
    {0 0 2000 500}
e configure -areaIter 3
puts "areaIter 3, quiet: no adjusted line"
e SetArea top 5 5 5 100
puts "areaIter 3, verbose:"
$tech configure -reportDegree 1
e SetArea top 100 5 50 100
$tech configure -reportDegree 0
e configure -areaIter 0

puts "-- no name: the first root"
check "SetArea with no name" [e SetArea "" 0 0 0 0] 1
check "the working cell is the first root" [e GetWorkingCell] top
puts "-- an unknown cell"
check "SetArea nope" [e SetArea nope 0 0 10 10] 0
check "the area stays" [e GetPureAreaX2] 2000

puts "-- a library of 10 nm units"
e ChangeDBUnit 10
foreach {x1 y1 x2 y2 pure nm} {
    -15 -12 15 15   {-2 -1 2 2}   {-20 -10 20 20}
    15 12 16 14     {1 1 2 1}     {10 10 20 10}
    0 0 15 15       {0 0 2 2}     {0 0 20 20}
    -4 -5 4 5       {0 -1 0 1}    {0 -10 0 10}
} {
    e SetArea top $x1 $y1 $x2 $y2
    check "area $x1 $y1 $x2 $y2 nm in DB units" \
        [list [e GetPureAreaX1] [e GetPureAreaY1] [e GetPureAreaX2] [e GetPureAreaY2]] $pure
    check "area $x1 $y1 $x2 $y2 read back in nm" \
        [list [e GetAreaX1] [e GetAreaY1] [e GetAreaX2] [e GetAreaY2]] $nm
}
puts "top's box in 10 nm units:"
e SetArea top 0 0 0 0

puts "-- nm values beyond the database's reach are held at its limits"
e ChangeDBUnit 0.001
e SetArea top -3000000 -5 3000000 5
check "in 0.001 nm units" \
    [list [e GetPureAreaX1] [e GetPureAreaY1] [e GetPureAreaX2] [e GetPureAreaY2]] \
    {-2147483648 -5000 2147483647 5000}
e ChangeDBUnit 1

puts "-- layers"
foreach {layer datatype exists} {1 0 1  3 0 1  2 0 1  7 0 0  1 1 0  2147483647 255 0  -1 256 0} {
    check "LayerExist $layer $datatype" [e LayerExist $layer $datatype] $exists
}

e -delete

puts "-- without a library the run ends"
lassign [run_torvex no_library {API e
e SetArea top 0 0 10 10
puts "not reached"
}] output status
puts -nonewline $output
check "SetArea without a library ends with status 1" $status 1
report
