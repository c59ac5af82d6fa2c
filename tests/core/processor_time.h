// Processor time, which the time budgets of tests are kept in: on a loaded machine the wall
// clock of a process stretches with however many others share its cores, the time it spends
// running hardly at all.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>

namespace testtime {

inline double Seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and system time of what `usage` describes: a child as wait4 returns it, or this
// process as getrusage does.
inline double ProcessorSeconds(const rusage &usage) {
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Of this process so far, all its threads.
inline double OwnProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return ProcessorSeconds(usage);
}

// Of a child that still runs; 0 when its clock cannot be read.
inline double RunningProcessorSeconds(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace testtime
