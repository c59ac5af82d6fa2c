# The script named on the command line runs with the words after it in argv; an error that
# nothing catches ends the shell with status 1 and the error trace on standard error.
puts "argc $argc argv {$argv} script [file tail $argv0] interactive $tcl_interactive"
set a [new_API]
API_dpId_set $a notANumber
puts "not reached"
