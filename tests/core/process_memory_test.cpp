// What the process may still take is never more than the kernel says it could still give, and
// never more than an address-space limit set on the process leaves.
#include "core/process_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

uint64_t MemAvailable() {
    FILE *f = std::fopen("/proc/meminfo", "r");
    if (!f) return UINT64_MAX;
    char line[256];
    unsigned long long kb = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
    std::fclose(f);
    return found ? static_cast<uint64_t>(kb) * 1024 : UINT64_MAX;
}

// Other processes of a shared machine may free memory between two reads.
constexpr uint64_t kFreedMeanwhile = uint64_t{512} << 20;

TEST(ProcessMemory, NoMoreThanTheKernelCouldGive) {
    const uint64_t available = MemAvailable();
    if (available == UINT64_MAX) GTEST_SKIP() << "no MemAvailable";
    EXPECT_LE(MemoryLeftToProcess(), available + kFreedMeanwhile);
}

// The address sanitizer's shadow maps terabytes and its allocator maps more under a limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(ProcessMemory, NoMoreThanAnAddressSpaceLimitLeaves) {
    if (kSanitized) GTEST_SKIP() << "address space limits do not apply to sanitized builds";
    const pid_t child = fork();
    if (child == 0) {
        // The limit sits 64 MB above what the process maps now.
        FILE *statm = std::fopen("/proc/self/statm", "r");
        unsigned long long pages = 0;
        if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(2);
        std::fclose(statm);
        const uint64_t mapped = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped + (uint64_t{64} << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        _exit(MemoryLeftToProcess() <= (uint64_t{64} << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
