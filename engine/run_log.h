// The engine's clock and time stamps, and the one way the engine ends a run early: with its
// line printed and the log flushed.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The wall clock behind the time stamps and the elapsed time; null restores the system's.
using EngineClock = time_t (*)();
void SetEngineClock(EngineClock clock);
time_t EngineNow();

// The local time in the 24-character ctime form with its newline, read anew on every call.
// The text lives until the next call.
const char *TimeStamp();

// "Elapsed total [h hour ][m min ]s seconds\n" for a run of that many whole seconds.
std::string ElapsedText(int64_t seconds);

// Prints the line through the message printer and ends the process with the status; the log
// and standard output are flushed first, so the log holds all that standard output got.
[[noreturn]] void StopRun(int status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
