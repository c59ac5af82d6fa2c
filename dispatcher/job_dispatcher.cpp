#include "dispatcher/job_dispatcher.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "core/job_dispatch.h"
#include "core/message.h"

namespace {
// What a person starting the program needs: the job file's line format with an example, how
// engines meet it and what the exit status says.
const char kUsage[] =
    "Usage: <DPFile>\n"
    "Hands the jobs of the job file DPFile to torvex engines, one job per connection on TCP\n"
    "port %d, in file order, and ends once every job was read by an engine. Engines ask with\n"
    "API_GetDPArea, which returns 0 once the jobs are used up.\n"
    "Each line of the job file holds whole jobs of five decimal integers, a blank line none:\n"
    "  cell x1 y1 x2 y2\n"
    "cell is the index of the cell in the engines' library (API_GetCellId), x1 y1 x2 y2 the\n"
    "area box in database units. For example, two areas of cell 3:\n"
    "  3 0 0 1000 1000\n"
    "  3 1000 0 2000 1000\n"
    "Exit status: 0 when every job was handed out, 1 on any failure.\n";
}  // namespace

int RunJobDispatcher(int argc, char **argv) {
    if (argc < 2) {
        PrintMessage("Usage: <DPFile>\n");
        return 1;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintMessage(kUsage, kDispatchPort);
        return 0;
    }
    // An engine that hangs up mid-job must fail that write, not end the dispatcher.
    std::signal(SIGPIPE, SIG_IGN);
    DPManager manager;
    int status;
    try {
        status = manager.Serve(argv[1]);
    } catch (...) {
        close(manager.listenSocket);
        throw;
    }
    close(manager.listenSocket);
    return status;
}
