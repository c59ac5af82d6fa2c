# Writers of one library, plain and compressed: two in one script, and two to four processes
# in loops. A writer that would write over a change it did not read is refused with a message;
# every update that was not refused is in the library, and the library always reads.
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
set source [lindex $argv 0]

# The test library as GDSII, to load into compressed copies.
set conv [new_API]
API_OpenLibrary $conv $source 0
API_OutputGds $conv lib.gds 0
API_CloseLibrary $conv

# A fresh copy of the test library in `dir`, compressed when gz is 1.
proc fresh {dir gz} {
    file delete -force $dir
    if {!$gz} {
        file copy $::source $dir
        return
    }
    file mkdir $dir
    set e [new_API]
    API_OpenLibrary $e $dir 1
    API_LoadGds $e lib.gds 0 ""
    API_CloseLibrary $e
}

# The merged polygons of each given layer of a cell, through the hierarchy, as "layer
# datatype: x y ..." lines; "-" for a layer with none.
proc cell_layers {dir gz cell layers} {
    set e [new_API]
    API_OpenLibrary $e $dir $gz
    API_SetArea $e $cell 0 0 0 0
    set lines {}
    foreach {layer datatype} $layers {
        set merged [API_ROR1 $e [API_Relate $e $layer $datatype -1 0] 0]
        file delete layer.txt
        API_SavePoly $e $merged 0 layer.txt
        set text -
        if {[file exists layer.txt]} {
            set text [regsub -all {\s+} [string trim [read_file layer.txt]] " "]
        }
        lappend lines "$layer $datatype: $text"
        API_ResetTempLayers $e
    }
    API_CloseLibrary $e
    return [join $lines "\n"]
}

# The commands of writer w: it saves the area of top on layer `layer` into its temp DB; opening
# the area is where it reads the library.
proc prepare {w dir gz layer} {
    return "API_OpenLibrary $w $dir $gz
API_SetTempDB $w $w.tdb
API_OpenTempDB $w
API_SetArea $w top 0 0 0 0
API_SaveDB $w \[API_BBox $w\] 0 $layer 0
API_CloseTempDB $w
"
}

puts "== two writers in one script: A copies a temp DB into top, B does the same, A updates,\
    B updates"
set box "4 0 500 0 0 2000 0 2000 500"
foreach {gz early} {0 1 0 0 1 1 1 0} {
    set dir lib$gz$early
    set name "[expr {$gz ? "compressed" : "plain"}] library,\
        B reads it [expr {$early ? "before" : "after"}] A's copy"
    fresh $dir $gz
    set script "set a \[new_API\]\nset b \[new_API\]\n"
    append script [prepare {$a} $dir $gz 101]
    if {$early} {append script [prepare {$b} $dir $gz 102]}
    append script "API_CopyTempDB \$a top\n"
    if {!$early} {append script [prepare {$b} $dir $gz 102]}
    append script "API_CopyTempDB \$b top\nAPI_UpdateLibrary \$a\nAPI_UpdateLibrary \$b\n"
    lassign [run_torvex two $script] output status
    check "$name: B is refused" $status 1
    check_match "$name: and says why" "ERROR: LIBOUT: Library $dir was changed by another\
        writer after it was read; nothing written\n$" $output
    check "$name: top keeps A's layer, its own and its instances, without B's" \
        [cell_layers $dir $gz top {101 0 102 0 3 0 1 0 2 0}] \
        "101 0: $box\n102 0: -\n3 0: $box\n1 0: 8 100 0 100 50 150 50 150 150 50 150 50 100 0 100 0 0\n2 0: 4 1000 50 1000 0 1200 0 1200 50"
    set e [new_API]
    API_OpenLibrary $e $dir $gz
    check "$name: the library reads" [API_OutputGds $e out.gds 0] 1
    API_CloseLibrary $e
}

# One update by writer `id` in a process of its own: a box on layer 100 + id with datatype i
# saved, copied into top and updated.
set f [open update.tcl w]
puts $f {
    lassign $argv dir gz id i
    set w [new_API]
    API_OpenLibrary $w $dir $gz
    API_SetTempDB $w t$id.tdb
    API_OpenTempDB $w
    API_SetArea $w top 0 0 0 0
    API_SaveDB $w [API_BBox $w] 0 [expr {100 + $id}] $i
    API_CloseTempDB $w
    API_CopyTempDB $w top
    # Room for another writer between the copy and the commit.
    after 30
    API_UpdateLibrary $w
}
close $f
# Writer `id`: updates until the deadline; each update that ended well and printed no error is
# listed in r<id>.txt.
set f [open writer.tcl w]
puts $f {
    lassign $argv dir gz id deadline
    set results [open r$id.txt w]
    for {set i 0} {$i < 200 && [clock milliseconds] < $deadline} {incr i} {
        if {![catch {exec [info nameofexecutable] update.tcl $dir $gz $id $i 2>@1} output] &&
            ![string match *ERROR* $output]} {
            puts $results "[expr {100 + $id}] $i"
        }
    }
    close $results
}
close $f

puts "== two to four writer processes in loops"
foreach {gz writers} {1 2 0 3 1 4} {
    set dir loop$gz$writers
    fresh $dir $gz
    set deadline [expr {[clock milliseconds] + 2000}]
    set running {}
    for {set id 1} {$id <= $writers} {incr id} {
        lappend running [open "|[list [info nameofexecutable] writer.tcl $dir $gz $id $deadline]" r]
    }
    foreach p $running {close $p}
    set committed {}
    for {set id 1} {$id <= $writers} {incr id} {
        append committed [read_file r$id.txt]
    }
    set name "[expr {$gz ? "compressed" : "plain"}] library, $writers writers"
    check "$name: some updates went in" [expr {[llength $committed] > 0}] 1
    set missing {}
    set e [new_API]
    API_OpenLibrary $e $dir $gz
    foreach {layer datatype} $committed {
        if {![API_LayerExist $e $layer $datatype]} {lappend missing "$layer $datatype"}
    }
    check "$name: the library reads" [API_OutputGds $e out.gds 0] 1
    API_CloseLibrary $e
    check "$name: every update that ended well is in the library" $missing {}
    set lost {}
    foreach line [split [cell_layers $dir $gz top $committed] "\n"] {
        if {[string match "*: -" $line]} {lappend lost $line}
    }
    check "$name: and in top" $lost {}
}
report
