source [file join [file dirname [info script]] assert.tcl]
source [file join [file dirname [info script]] subprocess.tcl]

set a [new_API]

# A log that cannot be opened: the message, result 0, and the run goes on.
check "a log in a missing folder" [API_OpenLog $a no-such-folder/run.log] 0

# The script's text is printed as text: only a doubled percent sign becomes one.
API_Print $a "plain text, no newline | "
API_Print $a "100%% done, %d %s %x stay\n"
API_Print $a "\n"

# With every counter 0 the run summary prints nothing.
API_ReportCount $a

# From the moment the log opens it receives exactly what standard output receives, up to the
# elapsed time that closing it prints; after that only standard output gets messages.
lassign [run_torvex logged {
    set a [new_API]
    API_OpenLog $a run.log
    API_Print $a "first line\n"
    API_GetTempLayer $a
    API_Print $a "50%% of %s\n"
    API_ReportCount $a
    API_CloseLog $a
    API_Print $a "after the log\n"
    delete_API $a
}] output status
check "the logged run ends well" $status 0
set log [read_file run.log]
check "the log is what standard output got until the close" "${log}after the log\n" $output
check_match "the log ends with the elapsed time" {\nElapsed total [^\n]*seconds\n$} $log
check_match "the close prints a blank line, then the time" \
    {^first line\n50% of %s\n\n(.*\n)?[A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] } $log

# Closing the log ends the run's pools. What held pooled records let go of them first: the
# loaded cells of the libraries, the temp layers, the rule lists of every engine and Tech and
# of the rule-list handles. The library reloads its cells afterwards; then it is closed and
# the engine deleted, in the order a run ends.
API_OpenLibrary $a [lindex $argv 0] 0
API_LoadLibraryAll $a 1
API_SetArea $a top 0 0 2000 500
set first [API_BBox $a]
set rules [Tech_biasRules_get [API_tech_get $a]]
set t [new_Tech]
API_OpenLog $a closing.log
API_CloseLog $a
check "temp layers keep their numbers after the close" [API_GetTempLayer $a] 16383
check "the library still answers" [API_GetCellName $a 4] lone
check "and reloads its cells" [API_LoadLibraryAll $a 0] 1
API_CloseLibrary $a
delete_API $a
delete_Tech $t

report
