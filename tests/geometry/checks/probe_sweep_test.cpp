// The probe sweep's sort of a slab by bottoms against std::sort, on ties, on bottoms at the
// ends of the coordinate range, spread thin and crowded into a few buckets, and with the work
// lists carried from one call to the next as the sweep carries them.
#include "geometry/checks/probe_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace {

struct Item {
    int32_t bottom;
    uint32_t id;
};

TEST(ProbeSweep, SortByBottomMatchesAWholeSort) {
    const std::vector<uint32_t> seeds = {1u, 20261215u, std::random_device{}()};
    for (const uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        std::vector<uint32_t> start;
        std::vector<Item> spare;
        for (int round = 0; round < 60; ++round) {
            const size_t n = rng() % 2500;
            const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
            std::vector<Item> items(n);
            for (size_t i = 0; i < n; ++i) {
                int32_t bottom = static_cast<int32_t>(rng() % 40) - 20;  // most tie
                if (round % 5 == 1) bottom = ends[rng() % 7];
                if (round % 5 == 2) bottom = static_cast<int32_t>(rng());  // one an item's bucket
                // Most in one bucket, a few far off, so that one bucket holds nearly all.
                if (round % 5 == 3)
                    bottom = rng() % 16 ? 5 + static_cast<int32_t>(rng() % 8) : 1 << 30;
                if (round % 5 == 4) bottom = 77;
                items[i] = {bottom, static_cast<uint32_t>(rng() % 7)};
            }
            // Ties by id, and by nothing where the ids tie too: compared as whole items.
            auto less = [](const Item &a, const Item &b) {
                return a.bottom != b.bottom ? a.bottom < b.bottom : a.id < b.id;
            };
            std::vector<Item> expected = items;
            std::sort(expected.begin(), expected.end(), less);
            probe_sweep::SortByBottom(
                items, [](const Item &item) { return item.bottom; }, less, start, spare);
            ASSERT_EQ(items.size(), n) << "seed " << seed;
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(items[i].bottom, expected[i].bottom) << "seed " << seed << " at " << i;
                ASSERT_EQ(items[i].id, expected[i].id) << "seed " << seed << " at " << i;
            }
        }
    }
}

}  // namespace
