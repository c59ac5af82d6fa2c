/*
 * Hands out fixed-size records from blocks reached through a directory of block pointers, which
 * doubles as it fills, and takes records back by moving the last one into the freed one's place.
 * Alloc serves the rest of the current block inline and falls through to AllocInNewBlock at a
 * block's end, or once ReleaseLast, Rewind or FreeAll has nulled next_ and blockEnd_. Release
 * functions registered here run at process exit in reverse order of registration.
 */
#include "core/record_pool.h"

#include <cstdlib>
#include <cstring>

#include "core/message.h"

void RecordPool::Init(int recordSize, int recordsPerBlock) {
    FreeAll();
    recordSize_ = recordSize;
    recordsPerBlock_ = recordsPerBlock;
}

void *RecordPool::AllocInNewBlock() {
    if (!blocks_) {
        blocks_ = static_cast<char **>(std::calloc(512, sizeof(char *)));
        if (!blocks_) OutOfMemory();
        directorySize_ = 512;
    } else if (lastIndex_ + 1 == static_cast<int64_t>(directorySize_) * recordsPerBlock_) {
        char **grown = static_cast<char **>(
            std::calloc(2 * static_cast<size_t>(directorySize_), sizeof(char *)));
        if (!grown) OutOfMemory();
        std::memcpy(grown, blocks_, directorySize_ * sizeof(char *));
        std::free(blocks_);
        blocks_ = grown;
        directorySize_ *= 2;
    }
    ++lastIndex_;
    int64_t block = lastIndex_ / recordsPerBlock_;
    char *b = blocks_[block];
    // A block kept by Rewind, or by the late freeing in ReleaseLast, is reused as it stands.
    if (!b) {
        b = static_cast<char *>(
            std::malloc(static_cast<size_t>(recordsPerBlock_) * static_cast<size_t>(recordSize_)));
        if (!b) OutOfMemory();
        blocks_[block] = b;
        ++blocksAllocated_;
    }
    char *record = b + (lastIndex_ % recordsPerBlock_) * recordSize_;
    next_ = record + recordSize_;
    blockEnd_ = b + static_cast<int64_t>(recordsPerBlock_) * recordSize_;
    return record;
}

void *RecordPool::ReleaseLast(void *record) {
    // Any release moves the last index away from next_, so the next Alloc must go back through
    // AllocInNewBlock.
    next_ = blockEnd_ = nullptr;
    if (lastIndex_ < 0) return nullptr;
    if (lastIndex_ == 0) {
        lastIndex_ = -1;
        return nullptr;
    }
    int64_t k = lastIndex_ / recordsPerBlock_;
    int64_t offset = lastIndex_ % recordsPerBlock_;
    char *last = blocks_[k] + offset * recordSize_;
    // Emptied blocks go one step late, so a free/alloc pair at a block edge does not thrash.
    if (offset == 0 && k + 1 < directorySize_ && blocks_[k + 1]) {
        std::free(blocks_[k + 1]);
        blocks_[k + 1] = nullptr;
        --blocksAllocated_;
    }
    --lastIndex_;
    if (record == last) return nullptr;
    std::memcpy(record, last, recordSize_);
    return last;
}

void RecordPool::FreeAll() {
    if (blocks_) {
        for (int i = 0; i < directorySize_ && blocks_[i]; ++i) std::free(blocks_[i]);
        std::free(blocks_);
    }
    blocks_ = nullptr;
    next_ = blockEnd_ = nullptr;
    directorySize_ = 0;
    blocksAllocated_ = 0;
    lastIndex_ = -1;
}

int64_t RecordPool::BytesInUse() const {
    if (lastIndex_ < 0) return 0;
    // Counts whole blocks up to the last record's: 1000 records of 16 bytes per block and a last
    // index of 1500 give 2 blocks, or 32000 bytes.
    return static_cast<int64_t>(recordsPerBlock_) * (lastIndex_ / recordsPerBlock_ + 1) *
           recordSize_;
}

namespace {
constexpr int kMaxExitReleases = 64;
void (*g_exitReleases[kMaxExitReleases])();
int g_exitReleaseCount = 0;

void RunExitReleases() {
    while (g_exitReleaseCount > 0) g_exitReleases[--g_exitReleaseCount]();
}

// Registered before any ordinary static object is built, so it runs after all their
// destructors.
__attribute__((constructor(101))) void RegisterExitReleases() {
    std::atexit(RunExitReleases);
}
}  // namespace

void AtExitRelease(void (*release)()) {
    // Past 64 entries, a release goes to atexit directly and runs outside this table's order.
    if (g_exitReleaseCount < kMaxExitReleases)
        g_exitReleases[g_exitReleaseCount++] = release;
    else
        std::atexit(release);
}
