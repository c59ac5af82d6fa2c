/*
 * Checks RecordPool, which hands out fixed-size records by consecutive index from blocks listed in
 * a directory, and gives back only by moving the last record into the freed slot. Records are
 * checked by address and by an int64 index stored in them. ReportPool's kilobyte line and
 * AtExitRelease's ordering at exit are checked as well.
 */
#include "core/record_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"

namespace {

// Fills `count` records of a pool of int64 records with their own index.
std::vector<void *> FillNumbered(RecordPool &pool, int count) {
    std::vector<void *> records;
    for (int i = 0; i < count; ++i) {
        void *r = pool.Alloc();
        int64_t v = i;
        // memcpy, since records are packed at their size and need not be aligned for an int64.
        std::memcpy(r, &v, sizeof v);
        records.push_back(r);
    }
    return records;
}

int64_t ValueAt(const void *record) {
    int64_t v;
    std::memcpy(&v, record, sizeof v);
    return v;
}

TEST(RecordPool, FirstAllocationMakesDirectoryAndOneBlock) {
    RecordPool pool(8, 100000);
    EXPECT_EQ(pool.BytesAllocated(), 0);
    EXPECT_EQ(pool.BytesInUse(), 0);
    pool.Alloc();
    // The first Alloc makes a directory of 512 block entries and one block of 8 x 100000 = 800000
    // bytes.
    EXPECT_EQ(pool.DirectorySize(), 512);
    EXPECT_EQ(pool.BlocksAllocated(), 1);
    EXPECT_EQ(pool.BytesAllocated(), 800000);
    EXPECT_EQ(pool.BytesInUse(), 800000);
    EXPECT_EQ(pool.LastIndex(), 0);
}

TEST(RecordPool, RecordsFollowEachOtherAtTheRecordSize) {
    RecordPool pool(5, 4);  // odd size: records are packed, not aligned
    std::vector<void *> r;
    for (int i = 0; i < 6; ++i) r.push_back(pool.Alloc());
    // Packed records: record 3 starts 3 x 5 = 15 bytes after record 0.
    EXPECT_EQ(static_cast<char *>(r[3]) - static_cast<char *>(r[0]), 15);
    EXPECT_EQ(pool.BlocksAllocated(), 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pool.At(i), r[i]);
    // Six records at four per block take two whole blocks: 2 x 4 x 5 = 40 bytes.
    EXPECT_EQ(pool.BytesInUse(), 2 * 4 * 5);
}

TEST(RecordPool, FullDirectoryDoublesAndRecordsStayPut) {
    RecordPool pool(8, 2);
    // 512 blocks of 2 records fill the directory exactly.
    std::vector<void *> before = FillNumbered(pool, 512 * 2);
    EXPECT_EQ(pool.DirectorySize(), 512);
    void *extra = pool.Alloc();
    // Record 1025 needs a 513th block, so the directory doubles to 1024.
    EXPECT_EQ(pool.DirectorySize(), 1024);
    EXPECT_EQ(pool.BlocksAllocated(), 513);
    EXPECT_EQ(pool.At(1024), extra);
    // The earlier records keep their addresses and values, so only the directory was copied and no
    // block moved.
    for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(pool.At(static_cast<int64_t>(i)), before[i]);
        ASSERT_EQ(ValueAt(before[i]), static_cast<int64_t>(i));
    }
}

TEST(RecordPool, ReleaseLastMovesTheLastRecordIntoTheGap) {
    struct Case {
        int count;
        int freed;
        int movedFrom;  // -1: nothing moves
    };
    // {10, 3, 9}: record 9's value is copied into slot 3 and its old address returned; freeing the
    // last record, or the only one, moves nothing and returns null.
    const Case cases[] = {{10, 3, 9}, {10, 9, -1}, {1, 0, -1}};
    for (const Case &c : cases) {
        RecordPool pool(8, 4);
        std::vector<void *> r = FillNumbered(pool, c.count);
        void *moved = pool.ReleaseLast(r[c.freed]);
        EXPECT_EQ(pool.LastIndex(), c.count - 2) << c.freed;
        if (c.movedFrom < 0) {
            EXPECT_EQ(moved, nullptr) << c.freed;
        } else {
            EXPECT_EQ(moved, r[c.movedFrom]);
            EXPECT_EQ(ValueAt(r[c.freed]), c.movedFrom);
        }
    }
}

TEST(RecordPool, EmptiedBlocksAreFreedOneStepLate) {
    RecordPool pool(8, 4);
    // At four per block, indices 0-3 sit in block 0, 4-7 in block 1 and 8 in block 2.
    std::vector<void *> r = FillNumbered(pool, 9);  // blocks 0, 1, 2; last index 8
    EXPECT_EQ(pool.BlocksAllocated(), 3);
    // Down to index 4, the first record of block 1: block 2 is empty but stays.
    for (int last = 8; last > 4; --last) pool.ReleaseLast(r[last]);
    EXPECT_EQ(pool.LastIndex(), 4);
    EXPECT_EQ(pool.BlocksAllocated(), 3);
    // Freeing index 4 releases block 2 and nothing else; block 1 stays although empty.
    pool.ReleaseLast(r[4]);
    EXPECT_EQ(pool.LastIndex(), 3);
    EXPECT_EQ(pool.BlocksAllocated(), 2);
    // Only block 0 counts as in use, although block 1 is still allocated.
    EXPECT_EQ(pool.BytesInUse(), 4 * 8);
    // Growing again reuses block 1 in place.
    EXPECT_EQ(pool.Alloc(), r[4]);
    EXPECT_EQ(pool.BlocksAllocated(), 2);
}

TEST(RecordPool, FreeAllStartsOver) {
    // 16-byte records, three per block.
    RecordPool pool(16, 3);
    FillNumbered(pool, 10);
    pool.FreeAll();
    EXPECT_EQ(pool.BlocksAllocated(), 0);
    EXPECT_EQ(pool.DirectorySize(), 0);
    EXPECT_EQ(pool.LastIndex(), -1);
    // FreeAll drops the blocks and directory but keeps the record size and records per block.
    EXPECT_EQ(pool.RecordSize(), 16);
    EXPECT_EQ(pool.RecordsPerBlock(), 3);
    pool.Alloc();
    EXPECT_EQ(pool.LastIndex(), 0);
    EXPECT_EQ(pool.BlocksAllocated(), 1);
}

// Allocations mixed with releases at and around block edges, rewinds and a fresh start:
// every record handed out is the one at the next index, whatever happened just before.
TEST(RecordPool, EachRecordIsTheOneAtTheNextIndex) {
    // One record per block puts every record at a block edge; 3 and 4 put the edges at other
    // indices.
    for (int perBlock : {1, 3, 4}) {
        SCOPED_TRACE(perBlock);
        RecordPool pool(6, perBlock);
        std::vector<void *> live;
        uint32_t state = 12345;
        for (int step = 0; step < 3000; ++step) {
            // A fixed linear congruential sequence, so each run takes the same steps.
            state = state * 1103515245u + 12345u;
            // 0-8 allocate (9 in 16), 9-14 release the last, 15 rewinds on odd steps and frees all
            // on even ones.
            const uint32_t what = (state >> 16) % 16;
            if (what < 9 || live.empty()) {
                void *r = pool.Alloc();
                live.push_back(r);
                ASSERT_EQ(pool.LastIndex(), static_cast<int64_t>(live.size()) - 1);
                ASSERT_EQ(r, pool.At(pool.LastIndex())) << "step " << step;
            } else if (what < 15) {
                // Only the last record is released, so nothing moves and `live` stays in index
                // order.
                pool.ReleaseLast(live.back());
                live.pop_back();
            } else if (what == 15 && step % 2) {
                pool.Rewind();
                live.clear();
            } else {
                pool.FreeAll();
                live.clear();
            }
        }
    }
}

TEST(RecordPool, ReportLineOnlyFromOneKilobyte) {
    struct Case {
        int recordSize;
        int expectedKb;
    };
    // One record per block, so a block is its record size: 1023 bytes gives 0 kB and no line, 2047
    // rounds down to 1 kB.
    const Case cases[] = {{1023, 0}, {1024, 1}, {2047, 1}, {4096, 4}};
    for (const Case &c : cases) {
        RecordPool pool(c.recordSize, 1);
        pool.Alloc();
        testing::internal::CaptureStdout();
        // The call with true prints nothing, so the expected output is the single line of the call
        // with false.
        EXPECT_EQ(ReportPool(pool, "SList", true), c.expectedKb);
        EXPECT_EQ(ReportPool(pool, "SList", false), c.expectedKb);
        std::string expected =
            c.expectedKb ? std::to_string(c.expectedKb) + " kbytes allocated for SList\n" : "";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << c.recordSize;
    }
}

// A static object's destructor must still find the pools intact.
struct Witness {
    // Writes to stderr, which EXPECT_EXIT matches against.
    ~Witness() { std::fputs("destructor ", stderr); }
};

TEST(AtExitRelease, RunsAfterStaticDestructorsInReverseOrder) {
    // Runs in a child process: the static destructor prints first, then the releases in reverse
    // order of registration.
    EXPECT_EXIT(
        {
            static Witness witness;
            AtExitRelease([] { std::fputs("first\n", stderr); });
            AtExitRelease([] { std::fputs("second ", stderr); });
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^destructor second first\n$");
}

}  // namespace
