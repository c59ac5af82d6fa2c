// The torvex shell: a Tcl shell with the engine's package registered; it runs the script
// named by the first argument, or reads commands from standard input.
#include <tcl.h>

#include <csignal>

#include "core/huge_pages.h"
#include "script/package.h"

int main(int argc, char **argv) {
    RestartWithHugePageHeap(argv);
    KeepLargeBlocksMapped();
    // An output whose reader went away (a FIFO, a pipe) fails with a message instead of
    // ending the run; Tcl gives the programs it starts the default again.
    std::signal(SIGPIPE, SIG_IGN);
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
