// The probe sweep's sort by left side against std::stable_sort, on many ties and on the ends
// of the coordinate range; the places it returns name each item's place before.
#include "geometry/checks/probe_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "geometry/points/point_system.h"

namespace {

struct Item {
    int32_t left;
    uint32_t id;
};

TEST(ProbeOrder, SortByLeftIsStableAndNamesFormerPlaces) {
    std::vector<uint32_t> seeds = {1u, 20261215u, std::random_device{}()};
    for (const uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 50; ++round) {
            const size_t n = rng() % 3000;
            // Few distinct sides, so that most items tie, and the range's ends; sides spanning
            // one radix digit, or two from an offset, so that the sort stops after as many
            // passes as the range needs; all alike, needing none.
            const int32_t sides[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 2047, 2048, INT32_MAX};
            std::vector<Item> items(n);
            for (size_t i = 0; i < n; ++i) {
                int32_t left = static_cast<int32_t>(rng() % 64) - 32;
                if (round % 4 == 1) left = sides[rng() % 8];
                if (round % 4 == 2) left = 1000003 + static_cast<int32_t>(rng() % (1u << 22));
                if (round % 4 == 3) left = -7;
                items[i] = {left, static_cast<uint32_t>(i)};
            }
            std::vector<Item> expected = items;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Item &a, const Item &b) { return a.left < b.left; });
            const std::vector<uint32_t> places =
                SortByLeft(items, [](const Item &item) { return item.left; });
            ASSERT_EQ(places.size(), n) << "seed " << seed;
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(items[i].left, expected[i].left) << "seed " << seed << " at " << i;
                ASSERT_EQ(items[i].id, expected[i].id) << "seed " << seed << " at " << i;
                ASSERT_EQ(places[i], expected[i].id) << "seed " << seed << " at " << i;
            }
        }
    }
}

}  // namespace
