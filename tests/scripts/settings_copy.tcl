source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] attribute_table.tcl]

proc values {tech} {
    global techAttributes
    set out {}
    foreach {name default other} $techAttributes {
        lappend out [Tech_${name}_get $tech]
    }
    return $out
}

# API_tech_set copies every setting of a stand-alone Tech into the engine.
set a [new_API]
set t [new_Tech]
foreach {name default other} $techAttributes {
    Tech_${name}_set $t $other
}
API_tech_set $a $t
set engine [API_tech_get $a]
check "API_tech_set copies every setting" [values $engine] [values $t]

# A later change of the stand-alone Tech does not reach the engine; one made through the
# engine's own settings does, at once.
Tech_reportDegree_set $t 0
check "a stand-alone change stays outside the engine" [Tech_reportDegree_get $engine] 1
Tech_reportDegree_set $engine 5
check "a change through API_tech_get is the engine's" \
    [Tech_reportDegree_get [API_tech_get $a]] 5
check "and does not reach the stand-alone Tech" [Tech_reportDegree_get $t] 0

# configure -tech copies as API_tech_set does; copying the engine's own settings into it
# changes nothing.
set u [new_Tech]
$a configure -tech $u
check "configure -tech copies" [values $engine] [values $u]
Tech_maxVertice_set $engine 123
API_tech_set $a $engine
check "copying the engine's settings onto themselves" [Tech_maxVertice_get $engine] 123

# Rule lists: get and set copy list headers; deleting any of the objects in any order leaves
# the others usable.
set r [Tech_biasRules_get $t]
set e [Tech_endcapRules_get $t]
set v [new_Tech]
Tech_biasRules_set $v $r
Tech_endcapRules_set $v $e
API_tech_set $a $v
delete_Tech $t
check_ok "a rule-list handle outlives its Tech" [list Tech_biasRules_set $v $r]
delete_Tech $v
Tech_biasRules_set $engine $r
check_ok "the engine's settings after both Techs are gone" [list Tech_biasRules_get $engine]
delete_API $a
delete_Tech $u
check_error "the engine is gone" [list API_dpId_get $a] \
    "TypeError in method 'API_dpId_get', argument 1 of type 'API *'"

report
