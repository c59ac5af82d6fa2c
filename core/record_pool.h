// Fixed-size records handed out in sequence from large blocks and released all at once.
// A record can be given back only by swap-remove, so records may move when another is freed.
#pragma once

#include <cstdint>

class RecordPool {
  public:
    RecordPool() = default;
    RecordPool(int recordSize, int recordsPerBlock) { Init(recordSize, recordsPerBlock); }
    RecordPool(const RecordPool &) = delete;
    RecordPool &operator=(const RecordPool &) = delete;
    ~RecordPool() { FreeAll(); }

    void Init(int recordSize, int recordsPerBlock);
    // A fresh, uninitialised record; exits with "Error: Out of memory" when none can be had.
    // Inline while the current block lasts: vertices come from here by the million.
    void *Alloc() {
        if (next_ == blockEnd_) return AllocInNewBlock();
        void *record = next_;
        next_ += recordSize_;
        ++lastIndex_;
        return record;
    }
    // Frees `record` by moving the last record into its place. Returns the address the moved
    // record had, or null when nothing moved; callers redirect references to it.
    void *ReleaseLast(void *record);
    void FreeAll();
    // Hands out records from the first one again, keeping the blocks: for an owner that
    // knows no record is in use any more.
    void Rewind() {
        lastIndex_ = -1;
        next_ = blockEnd_ = nullptr;
    }

    int64_t BytesAllocated() const {
        return static_cast<int64_t>(blocksAllocated_) * recordsPerBlock_ * recordSize_;
    }
    int64_t BytesInUse() const;
    void *At(int64_t index) const {
        return blocks_[index / recordsPerBlock_] + (index % recordsPerBlock_) * recordSize_;
    }
    int64_t LastIndex() const { return lastIndex_; }
    int64_t Count() const { return lastIndex_ + 1; }
    int RecordSize() const { return recordSize_; }
    int RecordsPerBlock() const { return recordsPerBlock_; }
    int BlocksAllocated() const { return blocksAllocated_; }
    int DirectorySize() const { return directorySize_; }

  private:
    // Alloc when the block of the last record has no record after it in hand: finds or makes
    // the block of the next one.
    void *AllocInNewBlock();

    // The records Alloc hands out without a look at the directory: from next_ up to
    // blockEnd_, the rest of the last record's block; both null after anything else moved
    // the last index.
    char *next_ = nullptr;
    char *blockEnd_ = nullptr;
    char **blocks_ = nullptr;
    int directorySize_ = 0;
    int blocksAllocated_ = 0;
    int64_t lastIndex_ = -1;
    int recordsPerBlock_ = 1;
    int recordSize_ = 1;
};

// Runs `release` at process exit after every static object has been destroyed, so that no
// destructor can reach a record of a pool that is already gone. A module calls it once, when
// it sets up its process-wide pool; the releases run in the reverse order of registration.
void AtExitRelease(void (*release)());

// The process-wide pool of one record kind (`Kind`), made on first use and never destroyed, so
// static initialisers and destructors may use it in any order. `release` empties the kind's
// free list and frees the pool's blocks; it is registered with AtExitRelease.
template <class Kind>
RecordPool &ProcessPool(int recordsPerBlock, void (*release)()) {
    static RecordPool *pool = [recordsPerBlock, release] {
        RecordPool *p = new RecordPool(static_cast<int>(sizeof(Kind)), recordsPerBlock);
        AtExitRelease(release);
        return p;
    }();
    return *pool;
}
