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
uint64_t MemoryLeftToProcess();
