#include "core/process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The first number of the file, or kUnbounded when it cannot be read ("max" included).
uint64_t ReadNumber(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f) return kUnbounded;
    unsigned long long v = 0;
    const bool read = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    return read ? static_cast<uint64_t>(v) : kUnbounded;
}

// What the kernel could still hand out without swapping (MemAvailable), in bytes.
uint64_t AvailableMemory() {
    FILE *f = std::fopen("/proc/meminfo", "r");
    if (!f) return kUnbounded;
    char line[256];
    uint64_t available = kUnbounded;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            available = static_cast<uint64_t>(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return available;
}

// What the process's memory control group lets its members still take (version 2, then 1).
uint64_t GroupMemoryLeft() {
    const char *const files[][2] = {
        {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes",
         "/sys/fs/cgroup/memory/memory.usage_in_bytes"},
    };
    for (const auto &pair : files) {
        const uint64_t limit = ReadNumber(pair[0]);
        if (limit == kUnbounded) continue;
        const uint64_t used = ReadNumber(pair[1]);
        // An unlimited group reports a limit near the top of the 64-bit range.
        if (used == kUnbounded || limit >= (uint64_t{1} << 60)) continue;
        return Above(limit, used);
    }
    return kUnbounded;
}

// The megabytes a test pinned the machine's figures to, or kUnbounded.
uint64_t PinnedMachineMemory() {
    const char *text = std::getenv("TORVEX_TEST_MEMORY_LEFT_MB");
    if (!text || *text < '0' || *text > '9') return kUnbounded;
    char *end = nullptr;
    const unsigned long long mb = std::strtoull(text, &end, 10);
    if (*end != '\0' || mb >= (uint64_t{1} << 44)) return kUnbounded;
    return static_cast<uint64_t>(mb) << 20;
}

// The bytes of every mapping the process sees: its virtual size as it addresses it.
uint64_t MappedBytes() {
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return kUnbounded;
    char line[512];
    uint64_t mapped = 0;
    bool lineStart = true;
    while (std::fgets(line, sizeof line, maps)) {
        // A path longer than the buffer continues the line; only a line's start holds a range.
        const bool start = lineStart;
        lineStart = std::strchr(line, '\n') != nullptr;
        unsigned long long from = 0, to = 0;
        if (start && std::sscanf(line, "%llx-%llx", &from, &to) == 2 && to > from)
            mapped += to - from;
    }
    std::fclose(maps);
    return mapped;
}

uint64_t SoftLimit(int resource) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnbounded;
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

uint64_t MemoryLeftToProcess() {
    const Footprint used = ReadFootprint();
    uint64_t left = PinnedMachineMemory();
    if (left == kUnbounded) {
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0) {
            const uint64_t physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
            left = Above(physical, used.residentBytes);
        }
        // Free memory is shared with every other process of the machine and its group: only
        // what the kernel could still give counts.
        const uint64_t available = AvailableMemory();
        if (available < left) left = available;
        const uint64_t group = GroupMemoryLeft();
        if (group < left) left = group;
    }
    const uint64_t addressSpace = SoftLimit(RLIMIT_AS);
    if (addressSpace != kUnbounded) {
        const uint64_t l = Above(addressSpace, used.virtualBytes);
        if (l < left) left = l;
    }
    if (sizeof(void *) < 8) {
        const uint64_t mapped = MappedBytes();
        const uint64_t l =
            Above(uint64_t{1} << 32, mapped == kUnbounded ? used.virtualBytes : mapped);
        if (l < left) left = l;
    }
    const uint64_t data = SoftLimit(RLIMIT_DATA);
    if (data != kUnbounded) {
        const uint64_t l = Above(data, used.dataBytes);
        if (l < left) left = l;
    }
    return left;
}

namespace {

double Megabytes(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

}  // namespace

MemoryLeftRefusal::MemoryLeftRefusal(const std::string &work, const std::string &rest)
    : Error((work + rest).c_str(), ErrorDomain::Db), work_(work), rest_(rest) {}

std::string MemoryLeftRefusal::PlacedAt(const std::string &place) const {
    return work_ + place + rest_;
}

void CheckMemoryLeft(const std::string &work, const std::string &makes, double bytes,
                     WorkPlace place) {
    if (bytes <= kAlwaysAffordableBytes) return;
    const double left = static_cast<double>(MemoryLeftToProcess());
    if (bytes <= left) return;
    char needs[160];
    std::snprintf(needs, sizeof needs,
                  ", needing %.0f MB: more than the %.0f MB of memory left to the process",
                  Megabytes(bytes), Megabytes(left));
    const std::string rest = " would " + makes + needs;
    if (place == WorkPlace::LeftToCatcher) throw MemoryLeftRefusal(work, rest);
    throw Error((work + rest).c_str(), ErrorDomain::Db);
}

std::string CountText(double count) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", count);
    return text;
}
