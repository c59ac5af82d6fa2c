# Runs one script test: the shell TORVEX runs SCRIPT (with ARGS, standard input from STDIN
# when given) in a fresh WORKDIR for at most TIMEOUT seconds; what it prints, with the parts
# that change from run to run masked (times, memory figures, handle digits), plus its standard
# error and exit status, must equal the GOLDEN file.
# With the environment variable TORVEX_UPDATE_GOLDEN=1 the golden file is rewritten instead.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
separate_arguments(_args UNIX_COMMAND "${ARGS}")
set(_input)
if(STDIN)
  set(_input INPUT_FILE ${STDIN})
endif()
execute_process(COMMAND ${TORVEX} ${SCRIPT} ${_args}
  WORKING_DIRECTORY ${WORKDIR} ${_input}
  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT ${TIMEOUT})

# A run that printed a failure line ("ERROR..." or "Error:...") and went on to its end ends
# with status 2 (script/shell_exit.h). These scripts print such lines on purpose, through the
# engine or from the runs they start, so status 2 after one reads as the 0 the script ended
# with by itself; every other status stands as it is.
if(_rc EQUAL 2 AND "\n${_out}" MATCHES "\n(ERROR|Error:)")
  set(_rc 0)
endif()

set(_text "${_out}")
if(NOT _err STREQUAL "")
  string(APPEND _text "--- standard error ---\n${_err}")
endif()
string(APPEND _text "--- exit status ${_rc} ---\n")

# ctime stamps, memory figures and elapsed times
set(_day "(Mon|Tue|Wed|Thu|Fri|Sat|Sun)")
set(_month "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)")
string(REGEX REPLACE "${_day} ${_month} [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]+"
  "<time>" _text "${_text}")
string(REGEX REPLACE "[0-9]+ kbytes allocated for" "<n> kbytes allocated for" _text "${_text}")
string(REGEX REPLACE "Total Memory = [0-9]+ MBytes" "Total Memory = <n> MBytes" _text "${_text}")
string(REGEX REPLACE "Elapsed total [^\n]*" "Elapsed total <elapsed>" _text "${_text}")
# object handles, whose digits are addresses
string(REGEX REPLACE "_[0-9a-f]+_p_(API|Tech|SList)" "<handle>_p_\\1" _text "${_text}")
# the test's own working folder, which lies where the build folder is
string(REPLACE "${WORKDIR}/" "<workdir>/" _text "${_text}")
# the script's own location, which differs between checkouts
string(REPLACE "${SCRIPT_DIR}/" "<scripts>/" _text "${_text}")
# and of the sources, which examples name their inputs by
string(REPLACE "${SOURCE_DIR}/" "<source>/" _text "${_text}")

if("$ENV{TORVEX_UPDATE_GOLDEN}" STREQUAL "1")
  file(WRITE ${GOLDEN} "${_text}")
  return()
endif()
file(WRITE ${WORKDIR}/actual.out "${_text}")
if(NOT EXISTS ${GOLDEN})
  message(FATAL_ERROR "no golden file ${GOLDEN}; actual output in ${WORKDIR}/actual.out")
endif()
file(READ ${GOLDEN} _expected)
if(NOT _text STREQUAL _expected)
  execute_process(COMMAND diff -u ${GOLDEN} ${WORKDIR}/actual.out)
  message(FATAL_ERROR "output differs from ${GOLDEN}")
endif()
