/*
 * Reads the dispatcher's command line and hands the named job file to a DPManager, which serves
 * it. RunJobDispatcher answers a missing argument and --help first, then ReadCommandLine checks
 * every setting before the manager is built, so a bad setting fails before the port is bound.
 * SIGPIPE is ignored before serving starts, and the listening socket is closed on the normal path
 * and on the exception path alike. The exit status is the one Serve returns, or 1 for any
 * command-line failure.
 */
#include "dispatcher/job_dispatcher.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <string>

#include "core/message.h"
#include "dispatcher/job_server.h"

namespace {
// What a person starting the program needs: the job file's line format with an example, how
// engines meet it, the settings and what the exit status says.
const char kUsage[] =
    "Usage: <DPFile>\n"
    "Hands the jobs of the job file DPFile to torvex engines, one job per connection on TCP\n"
    "port %d, in file order, and ends once every job was read by an engine and the grace has\n"
    "passed. Engines ask with API_GetDPArea, which returns 0 once the jobs are used up.\n"
    "Each line of the job file holds whole jobs of five decimal integers, a blank line none:\n"
    "  cell x1 y1 x2 y2\n"
    "cell is the index of the cell in the engines' library (API_GetCellId), x1 y1 x2 y2 the\n"
    "area box in database units. For example, two areas of cell 3:\n"
    "  3 0 0 1000 1000\n"
    "  3 1000 0 2000 1000\n"
    "Settings, each before or after DPFile:\n"
    "  --grace S  seconds the port stays open after the last job was read (default 10): an\n"
    "             engine that asks then is told that no job is left and ends with status 0,\n"
    "             where it would otherwise find no dispatcher and fail; 0 ends at once\n"
    "  --hold S   seconds a connection may stay open after its job was written (default 30);\n"
    "             then it is reset and the job goes to the next engine. Engines read their\n"
    "             job and close at once; a peer that reads and keeps its connection open\n"
    "             longer may see its job done again\n"
    "  --peers N  connections kept at once (default 1000, at most %d: the descriptor limit\n"
    "             less 16); beyond it the oldest connection that has held its job 3 s without\n"
    "             closing is reset for the new one, and its job handed out again\n"
    "Exit status: 0 when every job was handed out, 1 on any failure.\n";

// Upper bound, in seconds, of --grace and --hold.
constexpr int kMostSeconds = 86400;

// The value of a setting when it is a whole decimal number from least to most.
bool WholeNumber(const char *text, int least, int most, int &value) {
    // Empty text is refused here, as is a setting given last with no value. The ten-character cap
    // keeps the number below 10^10, far inside long long, so stoll cannot throw; "00000000005" has
    // eleven characters and is refused although its value is 5.
    if (*text == '\0' || std::strlen(text) > 10) return false;
    for (const char *c = text; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    // Only digits reach this point, so stoll neither fails nor sees a sign.
    long long number = std::stoll(text);
    if (number < least || number > most) return false;
    value = static_cast<int>(number);
    return true;
}

// Reads the settings and the job file's name from the command line; false having said what
// is wrong. Nothing else is touched before, so a bad setting costs neither the port nor the
// job file.
bool ReadCommandLine(int argc, char **argv, DPServeSettings &settings, const char *&jobFile) {
    // DPPeerCeiling may raise the soft descriptor limit as it goes. Lowering the default here lets
    // a run without --peers fit the ceiling.
    const int ceiling = DPPeerCeiling();
    settings.peers = std::min(settings.peers, ceiling);
    jobFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        // Any word that does not start with "--" is the job file, wherever it stands; a second
        // such word is an error.
        if (std::strncmp(word, "--", 2) != 0) {
            if (jobFile) {
                PrintMessage("Error: one job file only, not both %s and %s\n", jobFile, word);
                return false;
            }
            jobFile = word;
            continue;
        }
        // The next word is always taken as the value, even when it starts with "--". For example,
        // "--grace --hold" reports "--hold" as the bad value, and a setting given last gets "",
        // which WholeNumber refuses.
        const char *value = i + 1 < argc ? argv[++i] : "";
        if (std::strcmp(word, "--grace") == 0) {
            if (!WholeNumber(value, 0, kMostSeconds, settings.graceSeconds)) {
                PrintMessage("Error: --grace takes whole seconds from 0 to %d, not \"%s\"\n",
                             kMostSeconds, value);
                return false;
            }
        } else if (std::strcmp(word, "--hold") == 0) {
            if (!WholeNumber(value, 1, kMostSeconds, settings.holdSeconds)) {
                PrintMessage("Error: --hold takes whole seconds from 1 to %d, not \"%s\"\n",
                             kMostSeconds, value);
                return false;
            }
        } else if (std::strcmp(word, "--peers") == 0) {
            if (!WholeNumber(value, 1, ceiling, settings.peers)) {
                PrintMessage(
                    "Error: --peers takes a whole number from 1 to %d (the descriptor limit "
                    "less 16), not \"%s\"\n",
                    ceiling, value);
                return false;
            }
        } else {
            PrintMessage("Error: %s is no setting; the settings are --grace, --hold, --peers\n",
                         word);
            return false;
        }
    }
    // Only settings were given and no job file.
    if (!jobFile) {
        PrintMessage("Usage: <DPFile>\n");
        return false;
    }
    return true;
}
}  // namespace

int RunJobDispatcher(int argc, char **argv) {
    // Checked before --help, so a run with no words at all ends with status 1.
    if (argc < 2) {
        PrintMessage("Usage: <DPFile>\n");
        return 1;
    }
    // --help and -h count only as the first word. Elsewhere "--help" is reported as no setting,
    // and "-h" is taken as the job file.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintMessage(kUsage, kDispatchPort, DPPeerCeiling());
        return 0;
    }
    DPServeSettings settings;
    const char *jobFile;
    if (!ReadCommandLine(argc, argv, settings, jobFile)) return 1;
    // An engine that hangs up mid-job must fail that write, not end the dispatcher.
    std::signal(SIGPIPE, SIG_IGN);
    // The constructor binds the port; on a bind failure it reports the cause and exits with status
    // 1.
    DPManager manager;
    int status;
    try {
        status = manager.Serve(jobFile, settings);
    } catch (...) {
        // Closing before the rethrow releases the port on the exception path too.
        close(manager.listenSocket);
        throw;
    }
    close(manager.listenSocket);
    return status;
}
