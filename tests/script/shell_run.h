// Runs the shell on a script in a folder of its own, as a separate process, within the time and
// memory budget of a row of the hostile-input tables: what it printed, how it ended, the
// processor time it took and its peak resident size.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/core/processor_time.h"

namespace shelltest {

// Per row, in processor time, which a loaded machine leaves as it is. The sanitizer build runs
// several times slower and holds shadow memory beside the heap, so both budgets leave it room
// while still catching a run that is left to grow. A build for another machine may run under a
// user-mode emulator, where the arithmetic of the counting passes costs tens of times its
// native time: its time budget is scaled, not its memory.
#ifdef TORVEX_EMULATED
constexpr double kSecondsPerRow = 600;
#else
constexpr double kSecondsPerRow = 60;
#endif
// A run that waits instead of working spends no processor time: it is stopped by the wall
// clock, at a bound that a machine loaded ten times over its cores still keeps to.
constexpr double kWaitingSecondsPerRow = 10 * kSecondsPerRow;
constexpr long kMaxResidentMBytes = 1536;

// What the memory budgets of the shell see as left by the machine (see core/process_memory.h),
// so that what a row refuses does not follow what else the machine runs.
constexpr const char *kMachineMemoryMB = "1024";

struct Outcome {
    std::string output;
    int status = -1;
    int signal = 0;
    double seconds = 0;  // processor time
    long residentMBytes = 0;
    bool timedOut = false;
};

// Runs the shell on the script in the folder, killing it once it is over the time budget.
inline Outcome RunShell(const std::string &folder, const std::string &script) {
    const std::string scriptPath = folder + "/run.tcl", outPath = folder + "/out.txt";
    std::ofstream(scriptPath) << script;
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(125);
        if (!freopen(outPath.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(125);
        if (setenv("TORVEX_TEST_MEMORY_LEFT_MB", kMachineMemoryMB, 1) != 0) _exit(125);
        execl(TORVEX_SHELL, TORVEX_SHELL, scriptPath.c_str(), static_cast<char *>(nullptr));
        _exit(126);
    }
    int status = 0;
    struct rusage usage {};
    for (;;) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!o.timedOut && (testtime::RunningProcessorSeconds(pid) > kSecondsPerRow ||
                            waited > kWaitingSecondsPerRow)) {
            o.timedOut = true;
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    o.seconds = testtime::ProcessorSeconds(usage);
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.residentMBytes = usage.ru_maxrss / 1024;
    std::ifstream in(outPath, std::ios::binary);
    o.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return o;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace shelltest
