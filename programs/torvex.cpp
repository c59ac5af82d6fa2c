// The torvex shell: a Tcl shell with the engine's package registered; it runs the script
// named by the first argument, or reads commands from standard input.
#include <tcl.h>

#include "script/package.h"

int main(int argc, char **argv) {
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
