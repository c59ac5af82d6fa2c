source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] attribute_table.tcl]

# The read-only package variables read their value whatever was written.
foreach {var value} {Version 1.5.4 BuildDate {Oct 2, 2007}} {
    check "$var reads" [set $var] $value
    check_error "$var refuses a write" [list set $var other] \
        "can't set \"$var\": Variable is read-only"
    check "$var reads the same after a refused write" [set $var] $value
}
foreach var {Product CopyRight} {
    check_match "$var is one line naming torvex" {^[^\n]*torvex[^\n]*$} [set $var]
    check_error "$var refuses a write" [list set $var other] \
        "can't set \"$var\": Variable is read-only"
}
proc readVersion {} {
    global Version
    return $Version
}
check "Version through global in a procedure" [readVersion] 1.5.4
check "Version by its qualified name" $::Version 1.5.4
check_error "append to BuildDate" {append BuildDate x} \
    "can't set \"BuildDate\": Variable is read-only"

# Unsetting removes the variable with its traces.
unset Version
check_error "Version after unset" {set Version} {can't read "Version": no such variable}
set Version 2.0
check "Version is an ordinary variable after unset" $Version 2.0

check "present version of the package" [package present torvex] 0.0
check "requiring the package loads nothing" [package require torvex] 0.0

# Every attribute command, constructor, destructor and class command exists before the
# first script command.
set missing {}
foreach {name default other} $techAttributes {
    lappend names Tech_${name}_set Tech_${name}_get
}
foreach name $techRuleLists {
    lappend names Tech_${name}_set Tech_${name}_get
}
foreach name {tech _dpFile hostName ipaddr _not _edge hierarchical areaIter areaReportIter dpId} {
    lappend names API_${name}_set API_${name}_get
}
lappend names new_Tech delete_Tech Tech new_API delete_API API
foreach name $names {
    if {[info commands $name] ne $name} {
        lappend missing $name
    }
}
check "all [llength $names] attribute, constructor, destructor and class commands exist" \
    $missing {}
check_error "an unknown command" {API_NoSuchCommand} {invalid command name "API_NoSuchCommand"}

report
