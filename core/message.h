// The one output path of the system: every user-visible line goes through PrintMessage to
// standard output and, when set, the log stream; plus the memory and small text utilities.
#pragma once

#include <cstdio>
#include <string>

class RecordPool;

// The log stream is not owned here; the engine's log command opens it and hands it over.
void SetLogStream(FILE *stream);
FILE *GetLogStream();

// printf-style; writes the text unchanged to the log (when set) and then standard output,
// flushing both. Text from outside must be passed as an argument, never as the format.
void PrintMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Whether a line printed through PrintMessage so far began with "ERROR" or "Error:", the two
// forms of the system's failure lines: a run that printed one did not fully work, even when
// the script went on to its end.
bool FailureLinePrinted();

// Writes to the given stream (nothing at all when it is null), echoing to standard output
// when asked.
void PrintTo(FILE *stream, bool echo, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Prints "Total Memory = %d MBytes" from the process's virtual size; silent when unknown.
void ReportTotalMemory();

// Current virtual size of the process in KB, or -1 when it cannot be read.
long ProcessVirtualKBytes();

// Treats text[start..] as a decimal counter and adds one, growing the text when it carries
// out ("cell_99" from 5 becomes "cell_100").
void IncrementNumber(std::string &text, int start);

// Creates the directory and its parents; failures are ignored, as callers check the result
// by opening files in it.
void MakeDirectory(const char *path);

// Prints "Error: Out of memory" to the log, standard output and standard error, then exits 1.
[[noreturn]] void OutOfMemory();

// The memory report of every pool: returns the pool's size in KB and, unless quiet and when
// at least 1 KB, prints "%d kbytes allocated for <name>".
int ReportPool(const RecordPool &pool, const char *name, bool quiet);
