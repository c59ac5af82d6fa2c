# Writes a flat-heavy GDSII of about the given size in MB for the whole-job benchmark: rows
# of horizontal bars on layer 1 crossed by vertical bars on layer 2, each row a cell of its
# own placed once in the top cell TOP (DB unit 1 nm).
#   tclsh make-bench-gds.tcl output.gds [megabytes]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

lassign $argv out megabytes
if {$megabytes eq ""} {
    set megabytes 100
}
# A bar of either layer takes 64 bytes; a row holds 2000 of each.
set perRow 2000
set rows [expr {int($megabytes * 1000000 / (64 * 2 * $perRow))}]
if {$rows < 1} {
    set rows 1
}

# Every bar of a row differs from the others only in x, so its records are formatted at once.
proc bars {layer xs y1 y2 dx} {
    set record ""
    foreach x $xs {
        append record [binary format SccSccSSccSSccI10Scc \
            4 8 0 6 13 2 $layer 6 14 2 0 \
            44 16 3 [list $x $y1 [expr {$x + $dx}] $y1 [expr {$x + $dx}] $y2 $x $y2 $x $y1] \
            4 17 0]
    }
    return $record
}

set f [gds::open $out BENCH 1e-9]
set xs {}
for {set i 0} {$i < $perRow} {incr i} {
    lappend xs [expr {$i * 1000}]
}
for {set r 0} {$r < $rows} {incr r} {
    gds::structure $f ROW$r
    # Layer 1: 600 nm wide bars at a 1000 nm pitch; layer 2: 300 nm bars half a pitch over.
    puts -nonewline $f [bars 1 $xs 0 800 600]
    puts -nonewline $f [bars 2 [lmap x $xs {expr {$x + 500}}] 200 1000 300]
    gds::endstructure $f
}
gds::structure $f TOP
for {set r 0} {$r < $rows} {incr r} {
    gds::sref $f ROW$r 0 [expr {$r * 1200}]
}
gds::endstructure $f
gds::close $f
puts "$out: $rows rows of [expr {2 * $perRow}] bars, [file size $out] bytes"
