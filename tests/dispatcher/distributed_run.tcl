# The engine side of the distributed run tests, one step per call: the first word names it.
#   setup DIR COLUMNS ROWS [DOTS]
#                            a library DIR/lib whose cell TOP is tiled by areas of 1000 nm,
#                            each with its own shapes (and DOTS overlapping small squares) and
#                            a bar across every row of areas, and DIR/jobs, one job per area
#   work LIB ADDRESS TDB [flow]
#                            fetches areas until none remain, saves each area's layer 1
#                            sized by 30 nm as layer 100 into the temp DB TDB; with flow,
#                            also layers 1 and 2 joined (101), and layer 1's space markers at
#                            150 nm (102) and width markers at 100 nm (103), a check deck's
#                            share of work for an area
#   markers LIB ADDRESS OUT MARGIN
#                            fetches areas until none remain, appends each area's markers of
#                            a space check at 250 nm on layer 1, merged, to the polygon file
#                            OUT, with areaMargin MARGIN
#   join TDB PART...         appends the parts to TDB
#   layer LIB TDB            copies TDB into TOP of LIB; prints layer 100 merged, as numbers
#   probe LIB ADDRESS N      N requests; each result with the working cell and area after it
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set step [lindex $argv 0]
set words [lrange $argv 1 end]
API e
set tech [e cget -tech]

switch $step {
    setup {
        lassign $words dir columns rows dots
        if {$dots eq ""} {
            set dots 0
        }
        set f [gds::open [file join $dir tiles.gds] TILES 1e-9]
        gds::structure $f TOP
        for {set r 0} {$r < $rows} {incr r} {
            set y [expr {$r * 1000}]
            gds::rect $f 1 0 0 [expr {$y + 480}] [expr {$columns * 1000}] [expr {$y + 520}]
            for {set c 0} {$c < $columns} {incr c} {
                set x [expr {$c * 1000}]
                gds::rect $f 1 0 [expr {$x + 100 + $r}] [expr {$y + 100}] [expr {$x + 300 + $c}] \
                    [expr {$y + 900}]
                gds::boundary $f 1 0 [list [expr {$x + 500}] [expr {$y + 100}] \
                    [expr {$x + 900}] [expr {$y + 100}] [expr {$x + 700}] [expr {$y + 300 + $c}] \
                    [expr {$x + 500}] [expr {$y + 100}]]
                for {set k 0} {$k < $dots} {incr k} {
                    set dx [expr {$x + 50 + ($k % 30) * 30}]
                    set dy [expr {$y + 50 + ($k / 30 % 30) * 30}]
                    gds::rect $f 1 0 $dx $dy [expr {$dx + 37}] [expr {$dy + 37}]
                }
            }
        }
        gds::endstructure $f
        gds::close $f
        file mkdir [file join $dir lib]
        e OpenLibrary [file join $dir lib] 0
        e LoadGds [file join $dir tiles.gds] 0 ""
        set top [e GetCellId TOP]
        set jobs [open [file join $dir jobs] w]
        for {set r 0} {$r < $rows} {incr r} {
            for {set c 0} {$c < $columns} {incr c} {
                puts $jobs "$top [expr {$c * 1000}] [expr {$r * 1000}] [expr {$c * 1000 + 1000}] [expr {$r * 1000 + 1000}]"
            }
        }
        close $jobs
        e CloseLibrary
    }
    work {
        lassign $words lib address tdb flow
        e OpenLibrary $lib 0
        e SetTempDB $tdb
        e OpenTempDB
        set areas 0
        while {[e GetDPArea $address]} {
            e SaveDB [e SIZING 1 0 30] 0 100 0
            if {$flow eq "flow"} {
                e SaveDB [e OR 1 0 2 0] 0 101 0
                e SaveDB [e SPACE 1 0 150 0] 0 102 0
                e SaveDB [e WIDTH 1 0 100 0] 0 103 0
            }
            e ResetTempLayers
            incr areas
        }
        e CloseTempDB
        e CloseLibrary
        puts "areas $areas"
    }
    markers {
        lassign $words lib address out margin
        e OpenLibrary $lib 0
        $tech configure -areaMargin $margin
        set areas 0
        while {[e GetDPArea $address]} {
            # A check's markers may overlap; merged, each area's part is one region.
            e SavePoly [e OR [e SPACE 1 0 250 0] 0] 0 $out
            e ResetTempLayers
            incr areas
        }
        e CloseLibrary
        puts "areas $areas"
    }
    join {
        set tdb [lindex $words 0]
        foreach part [lrange $words 1 end] {
            e AppendBinaries $tdb $part
        }
    }
    layer {
        lassign $words lib tdb
        e OpenLibrary $lib 0
        e SetArea TOP 0 0 0 0
        e SetTempDB $tdb
        e CopyTempDB TOP
        e UpdateLibrary
        e SetArea TOP 0 0 0 0
        set merged [e ROR1 [e Relate 100 0 -1 0] 0]
        e SavePoly $merged 0 [file join [file dirname $tdb] layer.txt]
        set f [open [file join [file dirname $tdb] layer.txt]]
        puts "layer 100: [regsub -all {\s+} [string trim [read $f]] " "]"
        close $f
        e CloseLibrary
    }
    probe {
        lassign $words lib address count
        e OpenLibrary $lib 0
        e SetArea TOP 0 0 0 0
        for {set i 0} {$i < $count} {incr i} {
            set got [e GetDPArea $address]
            puts "$got: [e GetWorkingCell] [e GetPureAreaX1] [e GetPureAreaY1] [e GetPureAreaX2] [e GetPureAreaY2]"
        }
        e CloseLibrary
    }
}
