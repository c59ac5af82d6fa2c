# Runs every code block of the user's guide, so that the guide cannot drift from the programs.
#   torvex guide_examples.tcl GUIDE WORKDIR PROGRAMS EXAMPLES
# Each "## " section of GUIDE runs in a fresh folder WORKDIR/<section number> that holds copies
# of EXAMPLES/quickstart.gds, EXAMPLES/gds_stream.tcl and EXAMPLES/gf180_metal1_cut.gds, with
# the folder PROGRAMS first on the PATH. Its blocks, in order:
#   ```tcl whose first line is "# <name>.tcl ...": written to that file; a later sh block of the
#                  section must run it
#   ```tcl otherwise: run by the torvex shell, which must end with status 0
#   ```sh          run by bash -e, which must end with status 0
#   ```text        the output of the block run just before, standard output and standard
#                  error together: its lines, blank ones aside, are these; a block with a
#                  line "..." is an excerpt, whose other lines the output holds in this order
# Prints one line per block; ends with status 1 when a block failed.
lassign $argv guide workdir programs examples
set ::env(PATH) "$programs:$::env(PATH)"
set torvex [file join $programs torvex]
set failed 0

proc fail {where message} {
    puts "FAIL: $where: $message"
    incr ::failed
}

# {kind text line} of every fenced block, with {section title line} for each section heading.
proc guide_items {path} {
    set f [open $path r]
    set lines [split [read $f] \n]
    close $f
    set items {}
    set fence ""
    set number 0
    foreach line $lines {
        incr number
        if {$fence ne ""} {
            if {$line eq "```"} {
                lappend items [list $fence [join $body \n] $start]
                set fence ""
            } else {
                lappend body $line
            }
        } elseif {[regexp {^```(\S*)$} $line -> kind]} {
            set fence [expr {$kind eq "" ? "none" : $kind}]
            set body {}
            set start $number
        } elseif {[regexp {^## (.*)$} $line -> title]} {
            lappend items [list section $title $number]
        }
    }
    if {$fence ne ""} {
        fail "$path line $start" "the block never ends"
    }
    return $items
}

# Output and exit status of a program run, standard error joined to standard output.
proc run {args} {
    set status 0
    if {[catch {exec -keepnewline {*}$args 2>@1} output options]} {
        set code [dict get $options -errorcode]
        if {[lindex $code 0] ne "CHILDSTATUS"} {
            return [list $output -1]
        }
        set status [lindex $code 2]
        regsub {child process exited abnormally$} $output {} output
    }
    return [list $output $status]
}

# The lines of a text, blank ones aside, without trailing blanks.
proc text_lines {text} {
    set lines {}
    foreach line [split $text \n] {
        set line [string trimright $line]
        if {$line ne ""} {
            lappend lines $line
        }
    }
    return $lines
}

# An excerpt's lines must be lines of the output, in order; others may stand between them.
proc holds_in_order {output shown} {
    set have [lmap line [split $output \n] {string trimright $line}]
    set at 0
    foreach line [text_lines $shown] {
        if {$line eq "..."} {
            continue
        }
        set found [lsearch -exact -start $at $have $line]
        if {$found < 0} {
            return $line
        }
        set at [expr {$found + 1}]
    }
    return ""
}

set section 0
set folder ""
set lastRun ""
set named {}
set runText ""
proc end_section {} {
    foreach {name where} $::named {
        if {[string first $name $::runText] < 0} {
            fail $where "$name is never run"
        }
    }
    set ::named {}
    set ::runText ""
}

foreach item [guide_items $guide] {
    lassign $item kind text line
    set where "guide line $line"
    switch -- $kind {
        section {
            end_section
            incr section
            set folder [file join $workdir $section]
            file delete -force $folder
            file mkdir $folder
            foreach name {quickstart.gds gds_stream.tcl gf180_metal1_cut.gds} {
                file copy [file join $examples $name] $folder
            }
            cd $folder
            set lastRun ""
        }
        tcl {
            if {[regexp {^# (\S+\.tcl)\M} $text -> name]} {
                set f [open $name w]
                puts $f $text
                close $f
                lappend named $name $where
                puts "written: $where $name"
                set lastRun ""
                continue
            }
            set f [open block-$line.tcl w]
            puts $f $text
            close $f
            lassign [run $torvex block-$line.tcl] output status
            set lastRun $output
            if {$status != 0} {
                fail $where "status $status:\n$output"
            } else {
                puts "ran: $where"
            }
        }
        sh {
            set f [open block-$line.sh w]
            puts $f $text
            close $f
            append runText $text
            lassign [run timeout 120 bash -e block-$line.sh] output status
            set lastRun $output
            if {$status != 0} {
                fail $where "status $status:\n$output"
            } else {
                puts "ran: $where"
            }
        }
        text {
            if {$lastRun eq ""} {
                fail $where "no block ran just before this output"
                continue
            }
            if {[lsearch -exact [text_lines $text] ...] >= 0} {
                set missing [holds_in_order $lastRun $text]
                if {$missing ne ""} {
                    fail $where "the output lacks, or has out of order, the line\n  $missing\noutput:\n$lastRun"
                } else {
                    puts "excerpt: $where"
                }
            } elseif {[text_lines $lastRun] ne [text_lines $text]} {
                # Shown without "...", the output is shown whole.
                fail $where "the output is not the shown one (an excerpt has a line \"...\"); output:\n$lastRun"
            } else {
                puts "output: $where"
            }
            set lastRun ""
        }
        default {
            fail $where "a block of kind \"$kind\": each block is tcl, sh or text"
        }
    }
}
end_section
if {$section == 0} {
    fail $guide "no section"
}
puts "$failed failed"
if {$failed} {
    exit 1
}
