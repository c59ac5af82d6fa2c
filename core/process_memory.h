// How much more memory this process may take before the machine or a limit set on it stops
// it, so that work whose size follows the data can refuse up front instead of leaving the
// process for the kernel's out-of-memory killer.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

// The smallest of what is left of: physical memory beside the process's resident size; what
// the kernel could still give without swapping (MemAvailable); the memory control group's limit
// above its use; the
// address-space limit (RLIMIT_AS, and the 4 GB a 32-bit process can address) above its
// virtual size; the data-segment limit (RLIMIT_DATA) above its data size. Every figure is
// read afresh; one that cannot be read takes no part. Bytes; never negative.
//
// The 4 GB of a 32-bit process are measured against the mappings the process sees in
// /proc/self/maps: a user-mode emulator that runs it reports its own, far larger, size in
// /proc/self/statm.
//
// For tests only, and unset in normal use: the environment variable
// TORVEX_TEST_MEMORY_LEFT_MB, a whole number of megabytes, stands for the three figures the
// machine shares with every other process (physical memory, MemAvailable, the control group),
// so that what a test refuses does not follow what else the machine runs. The process's own
// limits still lower it: a 64-bit process without such limits gets exactly that figure.
// A value that is not a whole number takes no part.
uint64_t MemoryLeftToProcess();

// Work whose need stays below this many bytes is not weighed: the memory left is not even read.
constexpr double kAlwaysAffordableBytes = 64.0 * 1024 * 1024;

// Whether a refused work's own text names where it runs (its cell, its layers), or leaves that
// to whoever catches the refusal: work that sees no cell or layer, as geometry does not.
enum class WorkPlace : uint8_t { Named, LeftToCatcher };

// The refusal CheckMemoryLeft throws for work of WorkPlace::LeftToCatcher, with the work and
// the rest of the message kept apart so that the catcher can name the place in the work.
class MemoryLeftRefusal : public Error {
  public:
    MemoryLeftRefusal(const std::string &work, const std::string &rest);
    // The message with `place` after the work ("Snap rounding" + " in cell TOP").
    std::string PlacedAt(const std::string &place) const;

  private:
    std::string work_, rest_;
};

// Throws Error in domain "DB", "<work> would <makes>, needing <n> MB: more than the <m> MB of
// memory left to the process", when `bytes` exceed the memory left to the process; a
// MemoryLeftRefusal for work of WorkPlace::LeftToCatcher. `work` names the work and, where it
// knows it, its cell ("Expanding the arrays of cell TOP"), `makes` what it would make ("make
// 1073676289 references").
void CheckMemoryLeft(const std::string &work, const std::string &makes, double bytes,
                     WorkPlace place = WorkPlace::Named);

// A count for the messages of the budgets: the whole number, without exponent.
std::string CountText(double count);
