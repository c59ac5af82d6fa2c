# Bias and hammer rules and the edge commands, on shapes written as GDSII (1 DB unit per nm)
# into the cell TOP:
#   layer 1: a line (0,0)-(100,1000)
#   layer 2: a square (0,0)-(1000,1000)
#   layer 3: lines of three widths, far apart: (0,0)-(100,1000), (2000,0)-(2300,2000) and
#            (5000,0)-(6000,1000)
#   layer 4: the line of layer 1 and a neighbour (160,200)-(260,700) across a gap of 60
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] .. .. examples gds_stream.tcl]

set f [gds::open edges.gds EDGES 1e-9]
gds::structure $f TOP
gds::rect $f 1 0 0 0 100 1000
gds::rect $f 2 0 0 0 1000 1000
gds::rect $f 3 0 0 0 100 1000
gds::rect $f 3 0 2000 0 2300 2000
gds::rect $f 3 0 5000 0 6000 1000
gds::rect $f 4 0 0 0 100 1000
gds::rect $f 4 0 160 200 260 700
gds::endstructure $f
gds::close $f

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

# The same rings in an order of their own: each from its lowest-left vertex, sorted.
proc canonical {text} {
    set rings {}
    while {[llength $text]} {
        set n [lindex $text 0]
        set points {}
        foreach {x y} [lrange $text 1 [expr {2 * $n}]] {
            lappend points [list $x $y]
        }
        set text [lrange $text [expr {2 * $n + 1}] end]
        set low [lindex [lsort -command {apply {{a b} {
            expr {[lindex $a 0] != [lindex $b 0] ? [lindex $a 0] - [lindex $b 0]
                                                 : [lindex $a 1] - [lindex $b 1]}}}} $points] 0]
        set first [lsearch -exact $points $low]
        lappend rings [concat [lrange $points $first end] [lrange $points 0 [expr {$first - 1}]]]
    }
    return [lsort $rings]
}

# Writes rules into the Tech: each rule a list of its slot ranges and its values; a range is
# {slot condition value ...} with the range-condition attributes to set, for instance
# {0 greatereq 100 less 200}.
proc rules {tech kind rulelist} {
    $tech Reset${kind}Rules
    foreach rule $rulelist {
        lassign $rule ranges values
        $tech Create${kind}Rule
        foreach range $ranges {
            foreach a {less lesseq greater greatereq eq neq} {
                $tech configure -$a -1
            }
            foreach {a v} [lrange $range 1 end] {
                $tech configure -$a $v
            }
            $tech Set${kind}Range [lindex $range 0]
        }
        if {$kind eq "Bias"} {
            $tech SetBias $values
        } else {
            set i 0
            foreach v $values {
                $tech SetHammer $i $v
                incr i
            }
        }
    }
}

API e
file mkdir lib
e OpenLibrary lib 0
e LoadGds edges.gds 0 ""
e SetArea TOP -5000 -5000 10000 10000
set tech [e cget -tech]

puts "-- rule lists written into a stand-alone Tech reach the engine by copy"
Tech t
rules t Bias {{{{0 lesseq 150}} 10}}
check "one rule in the list" [llength [t cget -biasRules]] 1
e configure -tech t
e CreateBiasRuleDB
check "the line biased by the copied rule" [polygons e [e EdgeBias 1 0]] \
    "4 110 0 110 1000 -10 1000 -10 0"
t -delete

puts "-- edge bias, case by case"
# rules, settings, layer, result
foreach {what rulelist settings layer expected} {
    "outward by 10"
        {{{{0 lesseq 150}} 10}} {} 1 "4 110 0 110 1000 -10 1000 -10 0"
    "inward by 10"
        {{{{0 lesseq 150}} -10}} {} 1 "4 90 0 90 1000 10 1000 10 0"
    "short edges not measured"
        {{{{0 lesseq 150}} 10}} {biasShortMode 0} 1 "4 110 0 110 1000 -10 1000 -10 0"
    "no corner guard"
        {{{{0 lesseq 150}} 10}} {biasCornerGuard 0} 1 "4 110 0 110 1000 -10 1000 -10 0"
    "a rule too narrow for the line"
        {{{{0 lesseq 50}} 10}} {} 1 "4 100 0 100 1000 0 1000 0 0"
    "a uniform rule on a square"
        {{{} 25} } {} 2 "4 1025 -25 1025 1025 -25 1025 -25 -25"
    "widths select their rules"
        {{{{0 lesseq 150}} 10} {{{0 greater 150 lesseq 400}} -20}} {} 3
        "4 110 0 110 1000 -10 1000 -10 0 4 2280 0 2280 2000 2020 2000 2020 0 4 6000 0 6000 1000 5000 1000 5000 0"
    "a space rule"
        {{{{1 lesseq 80}} -5}} {biasMinLength 0} 4
        "8 95 200 95 700 100 700 100 1000 0 1000 0 0 100 0 100 200 4 260 200 260 700 165 700 165 200"
} {
    rules $tech Bias $rulelist
    e CreateBiasRuleDB
    foreach {a v} $settings {
        $tech configure -$a $v
    }
    check $what [polygons e [e EdgeBias $layer 0]] $expected
    $tech configure -biasShortMode 1 -biasCornerGuard 100 -biasMinLength 1000
}

puts "-- a uniform rule biases as sizing does"
foreach bias {1 25 -25 -400} {
    rules $tech Bias [list [list {} $bias]]
    e CreateBiasRuleDB
    check "square by $bias" [canonical [polygons e [e EdgeBias 2 0]]] \
        [canonical [polygons e [e SIZING 2 0 $bias]]]
}

puts "-- an empty rule list biases nothing"
rules $tech Bias {}
e CreateBiasRuleDB
check "the square unchanged" [polygons e [e EdgeBias 2 0]] "4 1000 0 1000 1000 0 1000 0 0"

puts "-- the log of a verbose bias"
rules $tech Bias {{{{0 lesseq 150}} 10}}
e CreateBiasRuleDB
$tech configure -reportDegree 1
e EdgeBias 1 0
e ExtractEdges 1 0
e ExtractEdges 1 0 -1 0 4 0
$tech configure -reportDegree 0
e ResetTempLayers

puts "-- rule methods without a rule end the run"
foreach {what command message} {
    "a range" {SetBiasRange 0} "ERROR: No bias rule to set: create one first"
    "a bias" {SetBias 5} "ERROR: No bias rule to set: create one first"
    "a hammer value" {SetHammer 0 5} "ERROR: No hammer rule to set: create one first"
} {
    lassign [run_torvex norule "Tech t\nt $command\nputs unreachable\n"] output status
    check "$what without a rule" [list $output $status] [list "$message\n" 1]
}
foreach {what command message} {
    "slot 4" {CreateBiasRule; t SetBiasRange 4} "ERROR: Rule slot 4 is not 0 to 3"
    "slot -1" {CreateHammerRule; t SetHammerRange -1} "ERROR: Rule slot -1 is not 0 to 3"
    "hammer value 3" {CreateHammerRule; t SetHammer 3 1} "ERROR: Hammer value 3 is not 0 to 2"
} {
    lassign [run_torvex badslot "Tech t\nt $command\nputs unreachable\n"] output status
    check $what [list $output $status] [list "$message\n" 1]
}

e CloseLibrary
e -delete
report
