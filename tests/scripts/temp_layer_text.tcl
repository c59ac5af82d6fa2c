# What a temp layer holds, as a script test reads it back through a polygon file.
source [file join [file dirname [info script]] subprocess.tcl]

# The polygons of a temp layer as written to a polygon file, numbers one blank apart; the
# temp layer is given up.
proc polygons {engine layer} {
    file delete polygons.txt
    $engine SavePoly $layer 0 polygons.txt
    if {![file exists polygons.txt]} {
        return ""
    }
    return [regsub -all {\s+} [string trim [read_file polygons.txt]] " "]
}
