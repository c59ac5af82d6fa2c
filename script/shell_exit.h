// How the shell ends a run, whichever way the script ends it (its end, an uncaught error, its
// own `exit`): a run that printed a failure line and would end with status 0 ends with 2, so
// that a batch system sees that not everything worked; an uncaught error that ends the run is
// written to the log as well as to standard error, so the log tells why the run ended. Ends
// the engine sets itself (a fatal condition) keep their status.
#pragma once

#include <tcl.h>

// The status a run ends with when the script asks for `requested`.
int RunExitStatus(int requested);

// Makes every later Tcl_Exit of the process end as above; the interpreter is the one the
// script runs in, read for the error that ended the run.
void InstallShellExit(Tcl_Interp *interp);
