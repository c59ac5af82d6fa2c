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

class Error;

// "ERROR: <domain>: <message>" for an error a command reports before it returns; a missing
// library folder is said once, at the first command that needs it, and not at every later one.
void ReportError(const Error &e);

// A failed write of a library (domains "LIBOUT" and "BinaryOut") ends the run with status 1
// after "ERROR: <domain>: <message>", like the other fatal library errors: a script never
// sees success for work that was not saved. Any other error returns.
void StopIfWriteFailed(const Error &e);
