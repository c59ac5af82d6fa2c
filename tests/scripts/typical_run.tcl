# A whole run, once with a plain and once with a gzip library: GDSII loaded into a new library,
# layer 1 of the top cell sized, the result saved into a temp DB and copied back into the top
# cell as layer 100, the library updated and written out; the written GDSII then loaded into
# a fresh library. The input is the test library written as GDSII by our own writer.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]

file copy [lindex $argv 0] source.lib
API source
source OpenLibrary source.lib 0
source OutputGds input.gds 0
source CloseLibrary
source -delete

set run {
    API e
    e OpenLog run.log
    file delete -force run.lib
    file mkdir run.lib
    e OpenLibrary run.lib GZ
    e LoadGds input.gds 0 ""
    e SetArea top 0 0 0 0
    set grown [e SIZING 1 0 10]
    e SetTempDB run.tdb
    e OpenTempDB
    e SaveDB $grown 0 100 0
    e CloseTempDB
    e CopyTempDB top
    e UpdateLibrary
    e OutputGds out.gds 0
    e CloseLibrary
    e CloseLog
}

# The merged polygons of a layer in the top cell of the library read from out.gds.
proc layer_polygons {engine layer} {
    $engine ResetOpLayers
    $engine AddOpLayer $layer 0
    file delete layer.txt
    $engine OutputPoly layer.txt
    if {![file exists layer.txt]} {
        return ""
    }
    return [regsub -all {\s+} [string trim [read_file layer.txt]] " "]
}

foreach gz {0 1} {
    puts "==== the run, gzip library $gz"
    lassign [run_torvex run$gz [string map [list GZ $gz] $run]] output status
    puts -nonewline $output
    check "exit status" $status 0
    check "the log holds what standard output got" [read_file run.log] $output

    puts "==== out.gds in a fresh library"
    file delete -force check.lib
    file mkdir check.lib
    API c
    c OpenLibrary check.lib 0
    c LoadGds out.gds 0 ""
    c SetArea top 0 0 0 0
    foreach {layer polygons} {
        1 "4 0 100 0 0 100 0 100 100 4 50 150 50 50 150 50 150 150"
        3 "4 0 500 0 0 2000 0 2000 500"
        100 "8 -10 110 -10 -10 110 -10 110 40 160 40 160 160 40 160 40 110"
    } {
        check "layer $layer of top" [layer_polygons c $layer] $polygons
    }
    c CloseLibrary
    c -delete
}

report
