// The wall clock behind every time stamp of the system's messages. Tests replace it to make
// logs repeatable; every layer that prints a headline reads it here.
#pragma once

#include <ctime>

// The clock; null restores the system's.
using EngineClock = time_t (*)();
void SetEngineClock(EngineClock clock);
time_t EngineNow();

// The local time in the 24-character ctime form with its newline, read anew on every call.
// The text lives until the next call.
const char *TimeStamp();
