# Bias and hammer rules and the edge commands, on shapes written as GDSII (1 DB unit per nm)
# into the cell TOP:
#   layer 1: a line (0,0)-(100,1000)
#   layer 2: a square (0,0)-(1000,1000)
#   layer 3: lines of three widths, far apart: (0,0)-(100,1000), (2000,0)-(2300,2000) and
#            (5000,0)-(6000,1000)
#   layer 4: the line of layer 1 and a neighbour (160,200)-(260,700) across a gap of 60
#   layer 5: the line of layer 1 and a neighbour (-150,-20)-(-50,20) 50 beside its lower left
#            corner
#   layer 6: the line of layer 1 and a wide shape (-500,-1150)-(600,-50) 50 in front of its
#            lower end
#   layer 7: the square of layer 2 and a neighbour (1060,-100)-(1200,1100) facing its whole
#            right side across a gap of 60
source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]
source [file join [file dirname [info script]] temp_layer_text.tcl]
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
gds::rect $f 5 0 0 0 100 1000
gds::rect $f 5 0 -150 -20 -50 20
gds::rect $f 6 0 0 0 100 1000
gds::rect $f 6 0 -500 -1150 600 -50
gds::rect $f 7 0 0 0 1000 1000
gds::rect $f 7 0 1060 -100 1200 1100
gds::endstructure $f
gds::close $f

# The chains of an edge layer, each "x1 y1 x2 y2" from its start to its end, sorted: swept
# by 0 each chain a->b becomes the ring a, b, b, a, which the polygon file gives from its
# last point. The temp layer is given up.
proc edges {engine layer} {
    set chains {}
    set text [polygons $engine [$engine Expand $layer 0 0]]
    foreach {n x1 y1 - - x2 y2 - -} $text {
        lappend chains "$x1 $y1 $x2 $y2"
    }
    return [lsort $chains]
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

puts "-- edge extraction"
# rules, layer (or three layers), chains
foreach {what rulelist layers expected} {
    "a width rule takes the long sides whole" {{{{0 lesseq 150}} 1}} {1 0}
        {{0 1000 0 0} {100 0 100 1000}}
    "a narrower rule takes nothing" {{{{0 lesseq 50}} 1}} {1 0} {}
    "a space rule takes what faces the gap" {{{{1 lesseq 80}} 1}} {4 0}
        {{100 200 100 700} {160 700 160 200}}
    "the outside against a third layer" {{{{1 lesseq 80}} 1}} {1 0 -1 0 4 0}
        {{100 200 100 700}}
    "the inside against a second layer only" {{{{1 lesseq 80}} 1}} {1 0 4 0 -1 0} {}
    "an empty rule list" {} {1 0} {}
} {
    rules $tech Bias $rulelist
    e CreateBiasRuleDB
    check $what [edges e [e ExtractEdges {*}$layers]] $expected
}
check_error "ExtractEdges with five words" {e ExtractEdges 1 0 2 0} \
    "No matching function for overloaded 'API_ExtractEdges'"

puts "-- line ends and hammerheads"
set sideRules {{{{0 lesseq 120} {2 greater 80}} {60 20 10}}
               {{{0 lesseq 120} {2 lesseq 80}} {60 20 5}}}
# rules, settings, layer, line ends, hammerheads
foreach {what rulelist settings layer ends heads} {
    "a lone line" {{{{0 lesseq 120}} {60 20 10}}} {} 1
        {{0 0 100 0} {100 1000 0 1000}}
        "4 110 40 -10 40 -10 -20 110 -20 4 -10 960 110 960 110 1020 -10 1020"
    "sides shorter than endcapMinLength" {{{{0 lesseq 120}} {60 20 10}}}
        {endcapMinLength 1200} 1 {} ""
    "the front space selects the rule"
        {{{{0 lesseq 120} {1 lesseq 60}} {60 20 10}} {{{0 lesseq 120} {1 greater 60}} {80 30 15}}}
        {} 6 {{0 0 100 0} {100 1000 0 1000}}
        "4 110 40 -10 40 -10 -20 110 -20 4 -15 950 115 950 115 1030 -15 1030"
    "a side rule deepens its side" SIDE {} 5 {{100 1000 0 1000}}
        "4 110 40 -5 40 -5 -20 110 -20 4 -5 40 0 40 0 100 -5 100 4 -10 960 110 960 110 1020 -10 1020"
    "without hammerSideAdjust" SIDE {hammerSideAdjust 0} 5 {{100 1000 0 1000}}
        "4 110 40 -5 40 -5 -20 110 -20 4 -10 960 110 960 110 1020 -10 1020"
    "a side rule without overhang"
        {{{{0 lesseq 120} {2 greater 80}} {60 20 10}} {{{0 lesseq 120} {2 lesseq 80}} {60 20 0}}}
        {} 5 {{100 1000 0 1000}}
        "4 110 40 0 40 0 -20 110 -20 4 -10 960 110 960 110 1020 -10 1020"
    "a side space no rule covers" {{{{0 lesseq 120} {2 greater 80}} {60 20 10}}} {} 5
        {{100 1000 0 1000}} "4 -10 960 110 960 110 1020 -10 1020"
    "an empty rule list" {} {} 1 {} ""
} {
    if {$rulelist eq "SIDE"} {
        set rulelist $sideRules
    }
    rules $tech Hammer $rulelist
    e CreateHammerRuleDB
    foreach {a v} $settings {
        $tech configure -$a $v
    }
    check "$what: line ends" [edges e [e ExtractLineEnds $layer 0]] $ends
    check "$what: hammerheads" [canonical [polygons e [e HammerHead $layer 0]]] \
        [canonical $heads]
    $tech configure -endcapMinLength 0 -hammerSideAdjust 1
}

puts "-- edge layers"
# The four sides of the square of layer 2 as chains.
proc square {} {
    e configure -_edge 1
    set sides [e OR 2 0]
    e configure -_edge 0
    return $sides
}
set sides {{0 0 1000 0} {0 1000 0 0} {1000 0 1000 1000} {1000 1000 0 1000}}
check "the sides of the square" [edges e [square]] $sides
foreach {what command expected} {
    "EInverse" {EInverse} {{0 0 0 1000} {0 1000 1000 1000} {1000 0 0 0} {1000 1000 1000 0}}
    "EShift out" {EShift 10}
        {{-10 1000 -10 0} {0 -10 1000 -10} {1000 1010 0 1010} {1010 0 1010 1000}}
    "EShift in" {EShift -10}
        {{0 10 1000 10} {10 1000 10 0} {1000 990 0 990} {990 0 990 1000}}
    "Extend" {Extend 10}
        {{-10 0 1010 0} {0 1010 0 -10} {1000 -10 1000 1010} {1010 1000 -10 1000}}
    "Extend each end" {Extend 10 -20}
        {{-10 0 980 0} {0 1010 0 20} {1000 -10 1000 980} {1010 1000 20 1000}}
} {
    check $what [edges e [e {*}[linsert $command 1 [square] 0]]] $expected
}
foreach {what dist expected} {
    "Expand out" 20 "4 -20 1000 -20 0 0 0 0 1000 4 1000 1020 0 1020 0 1000 1000 1000 4 1020 0 1020 1000 1000 1000 1000 0 4 0 -20 1000 -20 1000 0 0 0"
    "Expand in" -20 "4 0 0 1000 0 1000 20 0 20 4 0 0 20 0 20 1000 0 1000 4 0 980 1000 980 1000 1000 0 1000 4 980 0 1000 0 1000 1000 980 1000"
} {
    check $what [canonical [polygons e [e Expand [square] 0 $dist]]] [canonical $expected]
}
check "EConnect rings the square" [polygons e [e EConnect [square] 0]] "4 0 0 1000 0 1000 1000 0 1000"
set halves [e Extend [square] 0 0 -500]
e Append $halves 0 [e Extend [square] 0 -500 0] 0
check "EConnectPartial joins collinear halves, here into a ring" \
    [polygons e [e EConnectPartial $halves 0]] "4 0 0 1000 0 1000 1000 0 1000"
check "EConnectPartial leaves what does not meet" \
    [edges e [e EConnectPartial [e Extend [square] 0 0 -1] 0]] \
    {{0 0 999 0} {0 1000 0 1} {1000 0 1000 999} {1000 1000 1 1000}}
check "a polygon layer is taken edge by edge" [edges e [e EShift 2 0 10]] \
    {{-10 1000 -10 0} {0 -10 1000 -10} {1000 1010 0 1010} {1010 0 1010 1000}}

puts "-- expanding inward in hierarchical mode"
# The rectangles are cut to the op layer grown by |dist|: those inside the square stay whole.
foreach {what dist} {"outward" 20 "inward" -20} {
    set sides [square]
    set flat [polygons e [e OR [e Expand [square] 0 $dist] 0]]
    e configure -hierarchical 1
    e AddOpLayer 2 0
    set cut [polygons e [e Expand $sides 0 $dist]]
    e ResetOpLayers
    e configure -hierarchical 0
    check "$what: nothing is cut" [canonical $cut] [canonical $flat]
}

puts "-- the logs"
$tech configure -reportDegree 1
rules $tech Hammer {{{{0 lesseq 120}} {60 20 10}}}
e CreateHammerRuleDB
e ExtractLineEnds 1 0
e HammerHead 1 0
set s [square]
foreach command {{EInverse $s 1} {EShift $s 1 10} {Extend $s 1 10} {Extend $s 1 10 20}
                 {Expand $s 1 10} {EConnectPartial $s 1} {EConnect $s 1}} {
    e {*}[subst $command]
}
$tech configure -reportDegree 0
e ResetTempLayers

puts "-- three sides of a square cannot be ringed"
# The sides that face nothing within 80: all but the square's right side and its neighbour's
# left side.
set script {
    API e
    e OpenLibrary lib 0
    e SetArea TOP -5000 -5000 10000 10000
    set tech [e cget -tech]
    $tech CreateBiasRule
    $tech configure -greater 80
    $tech SetBiasRange 1
    e CreateBiasRuleDB
    e EConnect [e ExtractEdges 7 0] 0
    puts unreachable
}
lassign [run_torvex econnect $script] output status
check "EConnect fails" [list [lindex [split [string trim $output] \n] end] $status] \
    [list "ERROR: DRC: Polygon connection failed" 1]
check_match "at a point it could not pair" {Program Error: (lost connection|wrong connection condition) at \(-?[0-9]+, -?[0-9]+\)} $output

e CloseLibrary
e -delete
report
