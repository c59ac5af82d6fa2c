// How much more memory this process may take before the machine or a limit set on it stops
// it, so that work whose size follows the data can refuse up front instead of leaving the
// process for the kernel's out-of-memory killer.
#pragma once

#include <cstdint>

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
