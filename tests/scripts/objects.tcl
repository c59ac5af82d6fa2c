source [file join [file dirname [info script]] assert.tcl]

proc alive {object} {
    expr {![catch {API_dpId_get $object}]}
}
proc owned {command} {
    $command cget -thisown
}

# The class command's forms: which command they make, whether it owns its object, and the
# result.
set h [new_API]
check "new_API's own command does not own" [owned $h] 0
set result [API]
check "API alone: command named by the handle" [info commands $result] $result
check "API alone: owns" [owned $result] 1
set result [API -args]
check "API -args: command named by the handle" [info commands $result] $result
check "API -args: owns" [owned $result] 1
set result [API e1]
check "API e1: result is the handle" [API_dpId_get $result] 0
check "API e1: command e1 owns" [owned e1] 1
check "API e1: command e1 names the same object" [e1 cget -this] $result
check "API -this h: empty result" [API -this $h] {}
check "API -this h: command named h, not owning" [owned $h] 0
check "API e2 -this h: empty result" [API e2 -this $h] {}
check "API e2 -this h: names h's object" [e2 cget -this] $h
check "API e2 -this h: not owning" [owned e2] 0
set tr [Tech t1]
check "Tech t1: owns" [owned t1] 1
check "Tech t1: names a Tech" [Tech_maxVertice_get t1] 4096
check "Tech t2 -this: empty result" [Tech t2 -this $tr] {}
check "Tech t2 -this: same object" [t2 cget -this] $tr

foreach {what script message} {
    "API -args with a word" {API -args x} "Wrong # args.:new_API  argument 1"
    "API e3 with a word" {API e3 x} "Wrong # args.:new_API  argument 1"
    "Tech t3 with two words" {Tech t3 x y} "Wrong # args.:new_Tech  argument 1"
    "API -this without a handle" {API -this} "wrong # args."
    "API e4 -this without a handle" {API e4 -this} "wrong # args."
} {
    check_error "class command: $what" $script $message
}
check "a failed class command makes no command" [info commands e3] {}
check_error "class command: a bad handle after -this" {API e5 -this bogus} \
    "TypeError in method 'API', argument 3 of type 'API *'" {SWIG TypeError}
check_error "class command: a Tech handle for API -this" [list API -this $tr] \
    "TypeError in method 'API', argument 2 of type 'API *'" {SWIG TypeError}

# Ownership moves with -disown and -acquire; deleting a command destroys its object only
# while it owns it.
API e
set eh [e cget -this]
check "thisown of an owning command" [e cget -thisown] 1
e -disown
check "thisown after -disown" [e cget -thisown] 0
e -delete
check "-delete of a disowned command removes it" [info commands e] {}
check "-delete of a disowned command leaves the object" [alive $eh] 1
API f -this $eh
f -acquire
check "thisown after -acquire" [f cget -thisown] 1
check "thisown reads the table, not the command" [$eh cget -thisown] 1
f -delete
check "-delete of an owning command destroys the object" [alive $eh] 0

API g
set gh [g cget -this]
rename g {}
check "renaming an owning command away destroys the object" [alive $gh] 0

API k
set kh [k cget -this]
k -delete
check "-delete of a class command's object" [alive $kh] 0
check "its handle-named command stays, refusing the handle" \
    [catch {$kh cget -dpId}] 1

# delete_API takes the object out of the ownership table, so its owning command does not
# destroy it again, nor another object that reuses the address.
API m
delete_API m
check "delete_API through an owning command's name" [info commands m] m
API n
m -delete
check "a later object survives the deletion of a stale owning command" [alive n] 1

# cget and configure.
API c
foreach {what words result} {
    "an attribute" {cget -dpId} 0
    "extra words are ignored" {cget -areaReportIter extra} 1
    "-thisown" {cget -thisown} 1
} {
    check "cget: $what" [c {*}$words] $result
}
check "cget -this gives the handle" [API_dpId_get [c cget -this]] 0
check "configure of two attributes" [c configure -dpId 5 -areaIter 2] {}
check "configure stored both" [list [c cget -dpId] [c cget -areaIter]] {5 2}
foreach {what words message} {
    "no word" {} "wrong # args."
    "cget without an attribute" {cget} "wrong # args."
    "cget of an unknown attribute" {cget -bogus} "Invalid attribute name."
    "cget of a name without its dash" {cget dpId} "Invalid attribute name."
    "configure without a pair" {configure} "wrong # args."
    "configure with a name alone" {configure -dpId} "wrong # args."
    "configure with an odd word" {configure -dpId 9 -areaIter} "wrong # args."
    "configure with an unknown name" {configure -dpId 6 -bogus 1 -areaIter 7}
        "Invalid attribute name."
    "configure with a bad value" {configure -hierarchical 1 -dpId x -areaIter 8}
        "TypeError in method 'API_dpId_set', argument 2 of type 'int'"
} {
    check_error "object command: $what" [list c {*}$words] $message
}
# A word that is no method lists the object command's own words, then the methods: every
# registered API_ command that is no attribute command, once. Their order is the command
# table's, checked against the table in the command table test, so that a new command is one
# row of the table and nothing here.
set ownWords "Invalid method. Must be one of: configure cget -acquire -disown -delete"
set apiMethods {}
foreach name [info commands API_*] {
    if {![string match *_set $name] && ![string match *_get $name]} {
        lappend apiMethods [string range $name 4 end]
    }
}
foreach {what word} {
    "an unknown method" Bogus
    "a method name in other letters" totalLeaf
} {
    set rc [catch {c $word} listing]
    set listed [lrange $listing [llength $ownWords] end]
    check "object command: $what" [list $rc $listing [lsort $listed]] \
        [list 1 "$ownWords [join $listed]" [lsort $apiMethods]]
}
check "the odd configure set nothing, the unknown name did not stop the pairs,\
the bad value stopped them" \
    [list [c cget -dpId] [c cget -areaIter] [c cget -hierarchical]] {6 7 1}
Tech ct
check_error "Tech object command: an unknown method" {ct Bogus} \
    "Invalid method. Must be one of: configure cget -acquire -disown -delete ResetBiasRules\
 CreateBiasRule SetBiasRange SetBias ResetHammerRules CreateHammerRule SetHammerRange SetHammer"

# The object command of an engine's settings reaches the engine's own settings.
set settings [c cget -tech]
check "cget -tech names the engine's settings" $settings [API_tech_get c]
$settings configure -maxVertice 8
check "configure through the settings' command changes the engine" \
    [Tech_maxVertice_get [API_tech_get c]] 8

report
