// The package "torvex": its registration into an interpreter (every command in table order
// and the read-only package variables) and the shell's application initialisation.
#pragma once

#include <tcl.h>

// TCL_ERROR without an interpreter, TCL_OK otherwise.
int PackageInit(Tcl_Interp *interp);

// Registers the package and sets how the run ends (script/shell_exit.h), nothing else: the
// Tcl library script is not run, so the shell needs no Tcl library directory.
int AppInit(Tcl_Interp *interp);
