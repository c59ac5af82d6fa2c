# Assertions for the script tests, sourced by path. Every check prints one line; `report`
# prints the totals and ends the script with status 1 when a check failed.
namespace eval ::assert {
    variable passed 0
    variable failed 0
}

proc ::assert::record {name ok detail} {
    variable passed
    variable failed
    if {$ok} {
        incr passed
        puts "ok: $name"
    } else {
        incr failed
        puts "FAIL: $name: $detail"
    }
}

# The two values are the same text.
proc check {name actual expected} {
    ::assert::record $name [expr {$actual eq $expected}] "expected {$expected}, got {$actual}"
}

# The value matches the regular expression.
proc check_match {name pattern actual} {
    ::assert::record $name [regexp -- $pattern $actual] "{$actual} does not match {$pattern}"
}

# The script, run in the caller's scope, fails with exactly this message and, when one is
# given, this errorCode.
proc check_error {name script message {code ""}} {
    set rc [catch {uplevel 1 $script} result options]
    if {$rc != 1} {
        ::assert::record $name 0 "expected an error, got {$result}"
        return
    }
    set errorCode [dict get $options -errorcode]
    if {$result ne $message} {
        ::assert::record $name 0 "expected error {$message}, got {$result}"
    } elseif {$code ne "" && $errorCode ne $code} {
        ::assert::record $name 0 "expected errorCode {$code}, got {$errorCode}"
    } else {
        ::assert::record $name 1 ""
    }
}

# The script, run in the caller's scope, succeeds; gives its result.
proc check_ok {name script} {
    set rc [catch {uplevel 1 $script} result]
    ::assert::record $name [expr {$rc == 0}] "failed with {$result}"
    return $result
}

proc report {} {
    puts "$::assert::passed passed, $::assert::failed failed"
    if {$::assert::failed} {
        exit 1
    }
}
