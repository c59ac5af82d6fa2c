// The elapsed-time text, and the one way the engine ends a run early: with its
// line printed and the log flushed.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/clock.h"

// "Elapsed total [h hour ][m min ]s seconds\n" for a run of that many whole seconds.
std::string ElapsedText(int64_t seconds);

// Prints the line through the message printer and ends the process with the status; the log
// and standard output are flushed first, so the log holds all that standard output got.
[[noreturn]] void StopRun(int status, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
