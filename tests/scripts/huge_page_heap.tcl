source [file join [file dirname [info script]] assert.tcl]

# The shell restarts itself once for a heap of huge pages: the script must still get its own
# words, and the tunable must be there exactly once (a second restart would loop) next to
# whatever the caller had set, unless the kernel makes no huge pages.
set policy ""
catch {
    set f [open /sys/kernel/mm/transparent_hugepage/enabled]
    set policy [read $f]
    close $f
}
set offered [expr {$policy ne "" && ![string match {*\[never\]*} $policy]}]
set tunables [expr {[info exists env(GLIBC_TUNABLES)] ? $env(GLIBC_TUNABLES) : ""}]
set caller [lindex $argv 0]

check "the script's words survive the restart" [lrange $argv 1 end] {one {two three}}
check "the huge-page tunable is set once where the kernel offers huge pages" \
    [regexp -all {glibc\.malloc\.hugetlb=} $tunables] $offered
check "the caller's tunables are kept" \
    [expr {$caller eq "-" || [string first $caller $tunables] >= 0}] 1
report
