#include "core/huge_pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

void AdviseHugePages(void *p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (!p || bytes < 2 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr const char *kHugePageHeap = "glibc.malloc.hugetlb=1";
}  // namespace

void *AllocateHugePageScratch(size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeHugePageScratch(void *p, size_t bytes) noexcept {
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

void RestartWithHugePageHeap(char **argv) {
#if defined(__linux__)
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
    std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
    std::stringstream text;
    text << policy.rdbuf();
    if (!policy || text.str().find("[never]") != std::string::npos) return;
    // The program's own path rather than /proc/self/exe: under a tool that runs the program
    // inside itself (valgrind, say) that link names the tool, which cannot be started so.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || n >= (ssize_t)sizeof self - 1) return;
    self[n] = '\0';
    std::string value = tunables && *tunables ? std::string(tunables) + ":" + kHugePageHeap
                                              : std::string(kHugePageHeap);
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    execv(self, argv);
#else
    (void)argv;
#endif
}

void KeepLargeBlocksMapped() {
#if defined(__linux__) && defined(M_MMAP_THRESHOLD)
    // One huge page: the vertex pool's blocks, a little smaller, stay on the heap, which huge
    // pages back (mapped on their own they would fault page by page, two to three times as
    // often over a boolean); the sweeps' scratch arrays of tens of megabytes lie above.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugePage));
#endif
}

void ReturnFreeHeap() {
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}
