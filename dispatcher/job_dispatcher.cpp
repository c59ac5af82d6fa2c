#include "dispatcher/job_dispatcher.h"

#include <unistd.h>

#include <csignal>

#include "core/job_dispatch.h"
#include "core/message.h"

int RunJobDispatcher(int argc, char **argv) {
    if (argc < 2) {
        PrintMessage("Usage: <DPFile>\n");
        return 1;
    }
    // An engine that hangs up mid-job must fail that write, not end the dispatcher.
    std::signal(SIGPIPE, SIG_IGN);
    DPManager manager;
    try {
        manager.Serve(argv[1]);
    } catch (...) {
        close(manager.listenSocket);
        throw;
    }
    close(manager.listenSocket);
    return 1;
}
