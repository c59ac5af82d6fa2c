#include "script/shell_exit.h"

#include <cstdint>

#include "core/message.h"

namespace {

Tcl_Interp *g_interp = nullptr;

// The shell's main loop ends the run with status 1 after the script file raised an error
// nothing caught; it does so once the file is no longer being run, which tells that end
// apart from the script's own `exit 1`.
bool EndedByUncaughtError(int status) {
    if (status != 1 || !g_interp || Tcl_InterpDeleted(g_interp)) return false;
    if (Tcl_EvalEx(g_interp, "info script", -1, TCL_EVAL_GLOBAL) != TCL_OK) return false;
    return *Tcl_GetStringResult(g_interp) == '\0';
}

TCL_NORETURN void ShellExit(ClientData data) {
    const int requested = static_cast<int>(reinterpret_cast<intptr_t>(data));
    if (EndedByUncaughtError(requested)) {
        const char *trace = Tcl_GetVar(g_interp, "errorInfo", TCL_GLOBAL_ONLY);
        if (trace) PrintTo(GetLogStream(), false, "%s\n", trace);
    }
    // Tcl's own exit flushes the script's output channels on the way out.
    Tcl_SetExitProc(nullptr);
    Tcl_Exit(RunExitStatus(requested));
}

}  // namespace

int RunExitStatus(int requested) {
    return requested == 0 && FailureLinePrinted() ? 2 : requested;
}

void InstallShellExit(Tcl_Interp *interp) {
    g_interp = interp;
    Tcl_SetExitProc(ShellExit);
}
