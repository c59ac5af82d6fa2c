source [file join [file dirname [info script]] assert.tcl]

# Handles are "_", the address in memory order as lowercase hex, and the type name: 16
# digits on x86-64, 8 on i386.
set digits [dict get {4 8 8 16} $tcl_platform(pointerSize)]
set hex "\[0-9a-f\]{$digits}"
set a [new_API]
set t [new_Tech]
foreach {what handle type} [list \
        new_API $a API \
        new_Tech $t Tech \
        API_tech_get [API_tech_get $a] Tech \
        "class command API" [API] API \
        "class command Tech" [Tech] Tech \
        Tech_biasRules_get [Tech_biasRules_get $t] SList \
        Tech_endcapRules_get [Tech_endcapRules_get $t] SList] {
    check_match "$what gives a handle of two digits per address byte" "^_${hex}_p_$type\$" $handle
}
check "API_tech_get names the settings by the engine's own digits" \
    [API_tech_get $a] [string range $a 0 $digits]_p_Tech
check "new_API makes a command named by its handle" [info commands $a] $a
check "API_tech_get makes a command named by its handle" \
    [info commands [API_tech_get $a]] [API_tech_get $a]
check "rule-list handles get no command" [info commands [Tech_biasRules_get $t]] {}

# Words that do not name a live API are refused where one is expected.
proc notAHandle {args} {
    return something
}
# An engine whose address has a letter among its digits, to write in capitals.
set lettered $a
while {![regexp {[a-f]} [string range $lettered 1 $digits]]} {
    set lettered [new_API]
}
set upper _[string toupper [string range $lettered 1 $digits]]_p_API
set zeros [string repeat 0 [expr {$digits - 2}]]
foreach {what word} [list \
        "uppercase digits" $upper \
        "a Tech handle" $t \
        "one digit short" _[string range $a 2 end] \
        "a digit that is not hex" _g[string range $a 2 end] \
        "a longer type name" ${a}x \
        "an address of no object" _${zeros}10_p_API \
        "a word that is no command" noSuchObject \
        "a procedure answering no handle" notAHandle \
        "the empty word" {} \
        "a script" {set ::injected 1}] {
    check_error "$what in place of an API" [list API_dpId_get $word] \
        "TypeError in method 'API_dpId_get', argument 1 of type 'API *'" {SWIG TypeError}
}
check "a word is called as a command name, never evaluated as a script" \
    [info exists ::injected] 0

# A null object is refused wherever an object is used.
set nullDigits _[string repeat 0 $digits]
foreach {what script word type} [list \
        "API getter" {API_dpId_get NULL} 1 {API *} \
        "API getter, zero digits" [list API_dpId_get ${nullDigits}_p_API] 1 {API *} \
        "text setter" {API__dpFile_set NULL x} 1 {API *} \
        "text getter" {API_ipaddr_get NULL} 1 {API *} \
        "settings getter" {API_tech_get NULL} 1 {API *} \
        "settings copy, engine" [list API_tech_set NULL $t] 1 {API *} \
        "settings copy, source" [list API_tech_set $a NULL] 2 {Tech *} \
        "Tech getter" {Tech_maxVertice_get NULL} 1 {Tech *} \
        "rule-list getter" {Tech_biasRules_get NULL} 1 {Tech *} \
        "rule-list setter, list" [list Tech_endcapRules_set $t NULL] 2 SList \
        "number setter" {Tech_maxVertice_set NULL 5} 1 {Tech *} \
        "boolean setter" {Tech_ignoreText_set NULL yes} 1 {Tech *} \
        "real setter" {Tech_backTrans_set NULL 0.5} 1 {Tech *} \
        "API number setter" {API_dpId_set NULL 5} 1 {API *} \
        "API destructor" {delete_API NULL} 1 {API *} \
        "Tech destructor" {delete_Tech NULL} 1 {Tech *}] {
    set command [lindex $script 0]
    check_error "NULL to the $what" $script \
        "ValueError invalid null reference in method '$command', argument $word of type '$type'" \
        {SWIG ValueError}
}

# Object command names stand for handles.
API e
Tech tc
check "an object command name as self" [API_areaReportIter_get e] 1
Tech_maxVertice_set tc 77
API_tech_set e tc
check "object command names as both objects" [Tech_maxVertice_get [API_tech_get e]] 77

# Handles of destroyed objects are refused, also through their object commands.
set gone [new_Tech]
delete_Tech $gone
check_error "a destroyed Tech" [list Tech_maxVertice_get $gone] \
    "TypeError in method 'Tech_maxVertice_get', argument 1 of type 'Tech *'" {SWIG TypeError}
check_error "a destroyed Tech's object command" [list $gone cget -maxVertice] \
    "TypeError in method 'Tech_maxVertice_get', argument 1 of type 'Tech *'" {SWIG TypeError}
check_error "deleting a destroyed Tech again" [list delete_Tech $gone] \
    "TypeError in method 'delete_Tech', argument 1 of type 'Tech *'" {SWIG TypeError}

# The settings inside an engine are never destroyed as a Tech.
set settings [API_tech_get $a]
check_error "delete_Tech of an engine's settings" [list delete_Tech $settings] \
    "ValueError the settings of an API cannot be deleted in method 'delete_Tech',\
argument 1 of type 'Tech *'" {SWIG ValueError}
$settings -acquire
$settings -delete
check "the engine lives on after its settings' owning command is deleted" \
    [Tech_maxVertice_get [API_tech_get $a]] 4096
check "and still answers as an API" [API_areaReportIter_get $a] 1

report
