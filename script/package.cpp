/*
 * Registers the package into an interpreter: its commands, then four global variables fixed to
 * their table values by a read trace and a write trace each. AppInit adds the shell's exit
 * handling after that.
 */
#include "script/package.h"

#include "script/command_list.h"
#include "script/shell_exit.h"

namespace {

struct PackageVariable {
    const char *name;
    const char *value;
};

const PackageVariable kVariables[] = {
    {"Product", "torvex - batch processor for IC mask layout data, by the torvex developers"},
    {"CopyRight", "Copyright (c) 2007 the torvex developers. All rights reserved."},
    {"Version", "1.5.4"},
    {"BuildDate", "Oct 2, 2007"},
};

// Before every read: whatever was written, the variable reads as its table value.
char *ReadVariable(ClientData data, Tcl_Interp *interp, const char *name1, const char *name2,
                   int flags) {
    const PackageVariable *var = static_cast<const PackageVariable *>(data);
    // Only the scope bits go on to Tcl_SetVar2. Rewriting on every read undoes any write that
    // changed the value before being refused.
    Tcl_SetVar2(interp, name1, name2, var->value, flags & (TCL_GLOBAL_ONLY | TCL_NAMESPACE_ONLY));
    return nullptr;
}

char *RefuseVariableWrite(ClientData, Tcl_Interp *, const char *, const char *, int) {
    // A non-null return makes Tcl report the write as failed, with this message.
    return const_cast<char *>("Variable is read-only");
}

}  // namespace

int PackageInit(Tcl_Interp *interp) {
    if (!interp) return TCL_ERROR;
    Tcl_PkgProvide(interp, "torvex", "0.0");
    RegisterCommands(interp, CommandList());
    for (const PackageVariable &var : kVariables) {
        // ClientData takes a non-const pointer; ReadVariable reads the entry back as const.
        ClientData data = const_cast<PackageVariable *>(&var);
        // Created empty; the read trace supplies the value.
        Tcl_SetVar(interp, var.name, "", TCL_GLOBAL_ONLY);
        Tcl_TraceVar(interp, var.name, TCL_TRACE_READS | TCL_GLOBAL_ONLY, ReadVariable, data);
        Tcl_TraceVar(interp, var.name, TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, RefuseVariableWrite,
                     nullptr);
    }
    return TCL_OK;
}

int AppInit(Tcl_Interp *interp) {
    const int result = PackageInit(interp);
    // Skipped without an interpreter, whose absence PackageInit has already reported.
    if (interp) InstallShellExit(interp);
    return result;
}
