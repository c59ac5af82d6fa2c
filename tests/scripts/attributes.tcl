source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] attribute_table.tcl]

# Every attribute's default, by its get command and by cget.
set t [new_Tech]
set a [new_API]
set engine [API_tech_get $a]
foreach {name default other} $techAttributes {
    check "Tech $name default" [Tech_${name}_get $t] $default
    check "Tech $name default by cget" [$t cget -$name] $default
    check "engine's $name default" [Tech_${name}_get $engine] $default
}
foreach {name default other} $apiAttributes {
    check "API $name default" [API_${name}_get $a] $default
    check "API $name default by cget" [$a cget -$name] $default
}

# Each attribute stores its own value: set one, the others keep theirs.
proc setsAlone {class self table} {
    foreach {name default other} $table {
        ${class}_${name}_set $self $other
        set changed {}
        foreach {n d o} $table {
            if {[${class}_${n}_get $self] ne [expr {$n eq $name ? $other : $d}]} {
                lappend changed $n
            }
        }
        check "$class $name set alone" $changed {}
        ${class}_${name}_set $self $default
    }
}
setsAlone Tech $t $techAttributes
setsAlone API $a $apiAttributes

# configure with every pair at once, then cget.
set pairs {}
set expected {}
foreach {name default other} $techAttributes {
    lappend pairs -$name $other
    lappend expected $other
}
$t configure {*}$pairs
set got {}
foreach {name default other} $techAttributes {
    lappend got [$t cget -$name]
}
check "configure of all Tech attributes" $got $expected

report
