// The pointer set against std::set: the same members after random insertions with repeats,
// across the growths of the table, and no false member among addresses that collide in it.
#include "core/pointer_set.h"

#include <gtest/gtest.h>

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
            set.Insert(p);
            model.insert(p);
            ASSERT_EQ(set.Size(), model.size());
        }
        for (size_t i = 0; i < storage.size(); ++i)
            ASSERT_EQ(set.Contains(&storage[i]), model.count(&storage[i]) == 1) << i;
    }
}
