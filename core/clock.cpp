/*
 * Keeps a replaceable clock pointer, falling back to the system time on null, and formats its
 * reading with ctime.
 */
#include "core/clock.h"

namespace {

time_t SystemClock() {
    return time(nullptr);
}

EngineClock g_clock = &SystemClock;

}  // namespace

void SetEngineClock(EngineClock clock) {
    g_clock = clock ? clock : &SystemClock;
}

time_t EngineNow() {
    return g_clock();
}

const char *TimeStamp() {
    time_t now = EngineNow();
    const char *text = ctime(&now);
    return text ? text : "?\n";
}
