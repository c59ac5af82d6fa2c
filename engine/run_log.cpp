/*
 * Handles the run log, shutdown and final reports. StopRun prints a formatted line, flushes the
 * log and stdout, and exits. OpenLog opens the log without waiting on a FIFO, makes it the message
 * sink and restarts the clock. CloseLog releases pooled memory in dependency order, prints the
 * elapsed time and closes the log. The remaining functions print the run counters and error lines;
 * StopIfWriteFailed ends the run on output errors.
 */
#include "engine/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/avl_tree.h"
#include "core/db_search.h"
#include "core/error.h"
#include "core/leftist_heap.h"
#include "core/message.h"
#include "core/pooled_list.h"
#include "core/splay_tree.h"
#include "engine/api.h"
#include "geometry/points/point_system.h"
#include "layoutdb/library_database.h"
#include "layoutdb/shape_list.h"

std::string ElapsedText(int64_t seconds) {
    int64_t s = seconds;
    int64_t h = s / 3600;
    // Seconds always print, while hours and minutes print only when nonzero. For example, 3725
    // gives h=1 and s=125, then m=2 and s=5: "Elapsed total 1 hour 2 min 5 seconds".
    if (h != 0) s %= 3600;
    int64_t m = s / 60;
    if (m != 0) s %= 60;
    std::string text = "Elapsed total ";
    if (h != 0) text += std::to_string(h) + " hour ";
    if (m != 0) text += std::to_string(m) + " min ";
    return text + std::to_string(s) + " seconds\n";
}

void StopRun(int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The length is measured on a copy, because a va_list cannot be reused after vsnprintf
    // consumes it. A negative length, from an encoding error, leaves the text empty.
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    PrintMessage("%s", text.data());
    if (FILE *log = GetLogStream()) fflush(log);
    fflush(stdout);
    exit(status);
}

namespace {

// The log file opened for writing, truncated; null after a message when it cannot be opened
// or takes no writes (a full device). A FIFO without a reader is not waited for.
FILE *OpenLogFile(const char *path) {
    int fd;
    do {
        // An open interrupted by a signal is retried. O_NONBLOCK makes a FIFO with no reader fail
        // at once instead of blocking.
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        PrintMessage("Error: Log file %s could not be opened !\n", path);
        ReportSystemCause(err, path);
        return nullptr;
    }
    // An empty write still reports a device that refuses every write.
    const int flags = ::fcntl(fd, F_GETFL);
    FILE *file = nullptr;
    // The checks are short-circuited in order, and blocking mode is restored before the stream is
    // made, so later writes block rather than fail.
    if (::write(fd, "", 0) == 0 && flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = fdopen(fd, "w");
    if (!file) {
        const int err = errno;
        ::close(fd);
        PrintMessage("Error: Log file %s could not be written !\n", path);
        ReportSystemCause(err, path);
    }
    return file;
}

}  // namespace

int32_t API::OpenLog(const char *log) {
    // A stream held before is dropped open: it may still be the sink of another message.
    FILE *opened = OpenLogFile(log);
    if (!opened) return 0;
    logStream = opened;
    SetLogStream(logStream);
    // Elapsed time is counted from the latest successful open.
    startTime = EngineNow();
    return 1;
}

void API::CloseLog() {
    PrintMessage("\n");
    // Every holder of pooled records, in every engine, lets go before the memory goes.
    ForEachEngine([](API &engine) { engine.ReleasePooledData(); });
    RuleList::ClearAll();

    PointSystem::Report(false);
    PointSystem::ReleaseAll();
    DBSearch::ReleasePool();
    SList::Report(false);
    SList::ReleasePool();
    DList::ReleasePool();
    LocList::ReleasePool();
    CPgonList::ReleasePool();
    LeftistHeap::Report(false);
    LeftistHeap::ReleasePool();
    Splay::Report(false);
    Splay::ReleasePool();
    AVL::Report(false);
    AVL::ReleasePool();

    time_t now = EngineNow();
    PrintMessage("%s", TimeStamp());
    PrintMessage("%s", ElapsedText(static_cast<int64_t>(difftime(now, startTime))).c_str());
    if (logStream) {
        // The sink is detached only if it is still this stream, so a sink set elsewhere is left
        // alone.
        if (GetLogStream() == logStream) SetLogStream(nullptr);
        fclose(logStream);
        logStream = nullptr;
    }
}

void API::Print(const char *msg) const {
    std::string text;
    for (const char *p = msg; *p; p++) {
        text += *p;
        // A "%%" becomes a single "%", so text written for printf prints the same here. A lone %
        // is kept.
        if (p[0] == '%' && p[1] == '%') p++;
    }
    PrintMessage("%s", text.c_str());
}

void API::ReportCount() const {
    struct Line {
        RunCounter counter;
        const char *format;
    };
    static const Line kLines[] = {
        {kSavedInDB, "  Total saved polygons in DB = %d\n"},
        {kSavedInText, "  Total saved polygons in text = %d\n"},
        {kEncViolations, "  Total ENC violation vertices = %d\n"},
        {kSpaceViolations, "  Total SPACE violation vertices = %d\n"},
        {kWidthViolations, "  Total WIDTH violation vertices = %d\n"},
        {kSEncViolations, "  Total SENC violation vertices = %d\n"},
        {kSSpaceViolations, "  Total SSPACE violation vertices = %d\n"},
        {kSWidthViolations, "  Total SWIDTH violation vertices = %d\n"},
        {kAcuteViolations, "  Total Acute violation vertices = %d\n"},
        {kOffgridViolations, "  Total Offgrid violation vertices = %d\n"},
        {kNon45Violations, "  Total Non45 violation segments = %d\n"},
        {kLengthViolations, "  Total Length violation vertices = %d\n"},
    };
    // Zero counters print no line.
    for (const Line &line : kLines)
        if (runCounters[line.counter] != 0) PrintMessage(line.format, runCounters[line.counter]);
}

void ReportError(const Error &e) {
    // Errors of this code print once per distinct message for the rest of the process; all other
    // errors print every time.
    if (e.Code() == kLibraryFolderMissing) {
        static std::set<std::string> said;
        if (!said.insert(e.Message()).second) return;
    }
    PrintMessage("ERROR: %s: %s\n", e.DomainText(), e.Message());
}

void StopIfWriteFailed(const Error &e) {
    // Only library or binary output errors end the run; any other error returns to the caller.
    if (e.In(ErrorDomain::LibOut) || e.In(ErrorDomain::BinaryOut))
        StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
}
