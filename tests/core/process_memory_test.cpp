// What the process may still take is never more than the kernel says it could still give, and
// never more than an address-space limit set on the process leaves; a test can pin the figure
// the machine gives, and the process's own limits still lower the pinned one.
#include "core/process_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

constexpr uint64_t kMB = uint64_t{1} << 20;
constexpr const char *kPin = "TORVEX_TEST_MEMORY_LEFT_MB";

TEST(ProcessMemory, NoMoreThanTheKernelCouldGive) {
    const uint64_t available = MemAvailable();
    if (available == UINT64_MAX) GTEST_SKIP() << "no MemAvailable";
    EXPECT_LE(MemoryLeftToProcess(), available + kFreedMeanwhile);
}

// The pin as a table: exactly the pinned figure where the process has room for it, lowered
// only by what a 32-bit process can address (never to nothing through an emulator's own
// size), and ignored when it is no whole number.
TEST(ProcessMemory, ATestPinsTheMachinesFigure) {
    enum class Expect { Pinned, Addressable, Machine };
    const Expect beyond32Bits = sizeof(void *) >= 8 ? Expect::Pinned : Expect::Addressable;
    const struct Row {
        const char *what;
        const char *pin;
        Expect expect;
    } rows[] = {
        {"the shell tests' figure, under 4 GB", "1024", Expect::Pinned},
        {"nothing left", "0", Expect::Pinned},
        {"a little", "16", Expect::Pinned},
        {"more than 32 bits address", "8192", beyond32Bits},
        {"empty", "", Expect::Machine},
        {"a number and more", "12x", Expect::Machine},
        {"negative", "-5", Expect::Machine},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.what) + ": \"" + row.pin + "\"");
        ASSERT_EQ(unsetenv(kPin), 0);
        const uint64_t machine = MemoryLeftToProcess();
        ASSERT_EQ(setenv(kPin, row.pin, 1), 0);
        const uint64_t left = MemoryLeftToProcess();
        ASSERT_EQ(unsetenv(kPin), 0);
        switch (row.expect) {
            case Expect::Pinned:
                EXPECT_EQ(left, std::strtoull(row.pin, nullptr, 10) * kMB);
                break;
            case Expect::Addressable:
                // All of 4 GB that is not yet mapped, which is most of it.
                EXPECT_LT(left, 4096 * kMB);
                EXPECT_GT(left, 2048 * kMB);
                break;
            case Expect::Machine: {
                const uint64_t apart = left > machine ? left - machine : machine - left;
                EXPECT_LE(apart, kFreedMeanwhile) << left << " beside " << machine;
                break;
            }
        }
    }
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

// Status 4 of the child: the limit was accepted but not kept, as a user-mode emulator does,
// which would otherwise have to apply it to its own memory.
constexpr int kLimitNotKept = 4;

TEST(ProcessMemory, NoMoreThanAnAddressSpaceLimitLeaves) {
    if (kSanitized) GTEST_SKIP() << "address space limits do not apply to sanitized builds";
    // A pin stands for the machine, not for the process's own limits.
    for (const char *pin : {static_cast<const char *>(nullptr), "8192"}) {
        SCOPED_TRACE(pin ? pin : "not pinned");
        const pid_t child = fork();
        if (child == 0) {
            if (pin) setenv(kPin, pin, 1);
            // The limit sits 64 MB above what the process maps now.
            FILE *statm = std::fopen("/proc/self/statm", "r");
            unsigned long long pages = 0;
            if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(2);
            std::fclose(statm);
            const uint64_t mapped = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped + 64 * kMB);
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            struct rlimit kept;
            if (getrlimit(RLIMIT_AS, &kept) != 0 || kept.rlim_cur != limit.rlim_cur)
                _exit(kLimitNotKept);
            _exit(MemoryLeftToProcess() <= 64 * kMB ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kLimitNotKept) GTEST_SKIP() << "the limit is not kept here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
