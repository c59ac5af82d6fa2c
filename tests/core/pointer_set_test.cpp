// The pointer set against std::set: the same members after random insertions with repeats,
// across the growths of the table and emptyings of it, and no false member among addresses
// that collide in it.
#include "core/pointer_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

TEST(PointerSet, HoldsWhatWasInsertedAndNothingElse) {
    PointerSet empty;
    EXPECT_TRUE(empty.Empty());
    int probe = 0;
    EXPECT_FALSE(empty.Contains(&probe));

    // Addresses of one array with strides of 1 and of 64 entries: neighbouring and widely
    // spaced keys, several thousand so the table doubles many times; every third a repeat.
    std::vector<int64_t> storage(1 << 16);
    for (size_t stride : {size_t{1}, size_t{64}}) {
        std::mt19937 random(static_cast<uint32_t>(stride));
        PointerSet set;
        std::set<const void *> model;
        for (int k = 0; k < 6000; ++k) {
            const size_t index = (random() % 4000) * stride % storage.size();
            const void *p = &storage[index];
            ASSERT_EQ(set.Insert(p), model.insert(p).second);
            ASSERT_EQ(set.Size(), model.size());
        }
        for (size_t i = 0; i < storage.size(); ++i)
            ASSERT_EQ(set.Contains(&storage[i]), model.count(&storage[i]) == 1) << i;
    }
}

// Emptied slot by slot from its members in any order, the set keeps nothing of them, even
// where their probe runs overlapped, and takes members anew into the same table: a slot left
// behind would answer for an old member, or make a new one look in already.
TEST(PointerSet, EmptiedOfItsMembersStartsAfresh) {
    std::vector<int64_t> storage(1 << 14);
    std::mt19937 random(77);
    PointerSet set;
    std::set<const void *> model;
    for (int round = 0; round < 8; ++round) {
        const int count = 200 + static_cast<int>(random() % 3000);
        for (int k = 0; k < count; ++k) {
            const void *p = &storage[random() % storage.size()];
            ASSERT_EQ(set.Insert(p), model.insert(p).second);
        }
        for (size_t i = 0; i < storage.size(); ++i)
            ASSERT_EQ(set.Contains(&storage[i]), model.count(&storage[i]) == 1) << i;
        // Each member given once, in an order of its own.
        std::vector<const void *> members(model.begin(), model.end());
        std::shuffle(members.begin(), members.end(), random);
        set.ClearOf(members);
        model.clear();
        ASSERT_TRUE(set.Empty());
        for (size_t i = 0; i < storage.size(); ++i) ASSERT_FALSE(set.Contains(&storage[i])) << i;
    }
}
