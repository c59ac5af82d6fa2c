#include "core/process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

namespace {

constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// Sizes in pages of /proc/self/statm: whole program, resident, data (with stack).
struct Footprint {
    uint64_t virtualBytes = 0;
    uint64_t residentBytes = 0;
    uint64_t dataBytes = 0;
};

Footprint ReadFootprint() {
    Footprint f;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return f;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    const int read = std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared,
                                 &text, &lib, &data);
    std::fclose(statm);
    if (read != 6) return f;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    f.virtualBytes = size * page;
    f.residentBytes = resident * page;
    f.dataBytes = data * page;
    return f;
}

uint64_t Above(uint64_t limit, uint64_t used) {
    return limit > used ? limit - used : 0;
}

uint64_t SoftLimit(int resource) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnbounded;
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

uint64_t MemoryLeftToProcess() {
    const Footprint used = ReadFootprint();
    uint64_t left = kUnbounded;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) {
        const uint64_t physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
        left = Above(physical, used.residentBytes);
    }
    uint64_t addressSpace = SoftLimit(RLIMIT_AS);
    if (sizeof(void *) < 8 && addressSpace > (uint64_t{1} << 32)) addressSpace = uint64_t{1} << 32;
    if (addressSpace != kUnbounded) {
        const uint64_t l = Above(addressSpace, used.virtualBytes);
        if (l < left) left = l;
    }
    const uint64_t data = SoftLimit(RLIMIT_DATA);
    if (data != kUnbounded) {
        const uint64_t l = Above(data, used.dataBytes);
        if (l < left) left = l;
    }
    return left;
}
