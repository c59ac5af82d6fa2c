# The working area written to files: flat and merged GDSII, the used cells as GDSII, and the
# text mask (msk) file. TOP places A twice; 1 DB unit per nm.
#   TOP  layer 1 (0,0)-(300,40), layer 2/200 (20,20)-(60,60), A at (0,100) and (400,100)
#   A    layer 1 (0,0)-(50,50) and (30,30)-(80,80)
# The GDSII files are read back into libraries of their own and listed as polygon files.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open in.gds IN 1e-9]
gds::structure $f A
gds::rect $f 1 0 0 0 50 50
gds::rect $f 1 0 30 30 80 80
gds::endstructure $f
gds::structure $f TOP
gds::rect $f 1 0 0 0 300 40
gds::rect $f 2 200 20 20 60 60
gds::sref $f A 0 100
gds::sref $f A 400 100
gds::endstructure $f
gds::close $f

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds in.gds 0 ""
set tech [e cget -tech]

# The cells of a written GDSII file and, per cell, its layers' polygons as numbers.
proc gds_listing {file} {
    API r
    file delete -force rlib
    file mkdir rlib
    r OpenLibrary rlib 0
    r LoadGds $file 0 ""
    set lines {}
    for {set i 0} {$i < [r TotalCell]} {incr i} {
        set cell [r GetCellName $i]
        r SetArea $cell 0 0 0 0
        foreach key {{1 0} {2 200} {7 3}} {
            lassign $key layer datatype
            r ResetOpLayers
            r AddOpLayer $layer $datatype
            file delete -force poly.txt
            r OutputPoly poly.txt
            if {[file exists poly.txt]} {
                lappend lines "$cell $layer/$datatype: [regsub -all {\s+} [string trim [read_file poly.txt]] " "]"
            }
        }
    }
    r CloseLibrary
    rename r ""
    return [join $lines "\n"]
}

puts "-- flat: each layer as it is, through every level"
e SetArea TOP 0 0 0 0
check "ExtractFlat" [e ExtractFlat flat.gds 0] 1
puts [gds_listing flat.gds]
e SetArea TOP 0 0 100 100
check "a part of the area" [e ExtractFlat part.gds 0] 1
e SetArea TOP 1000 1000 1100 1100
check "an empty area gives one empty structure" [e ExtractFlat empty.gds 0] 1
check "read back" [gds_listing empty.gds] ""

puts "-- merged: the union of the layers on one output layer, chopped by maxSize"
e SetArea TOP 0 0 0 0
check "ExtractMerge" [e ExtractMerge 7 3 merged.gds 0] 1
puts [gds_listing merged.gds]
$tech configure -maxSize 100
check "chopped by 100 nm" [e ExtractMerge 7 3 chopped.gds 0] 1
puts [gds_listing chopped.gds]
$tech configure -maxSize 10000
e SetArea TOP 1000 1000 1100 1100
file delete -force none.gds
check "an empty area" [e ExtractMerge 7 3 none.gds 0] 1
check "writes no file" [file exists none.gds] 0
e SetArea TOP 0 0 0 0
check "a file that cannot be made" [e ExtractMerge 7 3 nodir/x.gds 0] 0

puts "-- hierarchical: the used cells cut to their windows"
e SetArea TOP 0 0 200 300
check "ExtractHier" [e ExtractHier hier.gds 0] 1
puts [gds_listing hier.gds]

puts "-- msk"
e SetArea TOP 0 0 100 50
check "ExtractMsk" [e ExtractMsk 5 out.msk] 1
puts -nonewline [read_file out.msk]
$tech configure -transmittance 0.25 -phase 180 -backTrans 0.5 -backPhase 90 -maxSize 30
check "chopped, with the Tech's values" [e ExtractMsk 2 chopped.msk] 1
puts -nonewline [read_file chopped.msk]
$tech configure -transmittance 0.0 -phase 0 -backTrans 1.0 -backPhase 0 -maxSize 10000
foreach {what box result size} {
    "100 by 100 nm" {0 0 100 100} 1 nonzero
    "101 by 100 nm" {0 0 101 100} 0 0
    "100 by 101 nm" {0 0 100 101} 0 0
    "an empty area" {1000 1000 1100 1100} 1 0
} {
    e SetArea TOP {*}$box
    set rc [e ExtractMsk 1 case.msk]
    set bytes [file size case.msk]
    check "$what: result and file size" [list $rc [expr {$bytes > 0 ? "nonzero" : 0}]] \
        [list $result $size]
}
check "a file that cannot be opened" [e ExtractMsk 1 nodir/x.msk] 0

puts "-- stops"
foreach {name script} {
    msk_without_library {API e; e ExtractMsk 1 a.msk}
    flat_without_library {API e; e ExtractFlat a.gds 0}
} {
    lassign [run_torvex $name $script] output status
    puts "$name: [string trim $output] (status $status)"
}
e CloseLibrary
report
