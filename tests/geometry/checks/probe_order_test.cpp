// The probe sweep's sort by left side against std::stable_sort, on many ties and on the ends
// of the coordinate range; the places it returns name each item's place before. The markers'
// placing in input order against a brute-force oracle: blocks sorted by place, a set of the
// corner boxes seen.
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

// Blocks of box markers pushed probe by probe in a shuffled order of places, some ending in a
// corner box drawn from a small pool so that many repeat: the markers come out block by block
// from the last place to the first, each block's nodes as pushed, less every corner box equal
// to one at an earlier place. Corners at the ends of the coordinate range as well.
TEST(ProbeOrder, PlaceInInputOrderDropsRepeatedCornerBoxes) {
    std::vector<uint32_t> seeds = {3u, 20261215u, std::random_device{}()};
    for (const uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 40; ++round) {
            const int32_t far = round % 2 ? INT32_MAX - 8 : 40;
            auto coord = [&rng, far] {
                return static_cast<int32_t>(static_cast<int64_t>(rng() % 17) - 8 +
                                            (rng() % 2 ? far : -far));
            };
            std::vector<Box> pool(1 + rng() % 12);
            for (Box &b : pool) {
                const int32_t x = coord(), y = coord();
                b = Box(std::min(x, x ^ 1), std::min(y, y ^ 2), std::max(x, x ^ 1),
                        std::max(y, y ^ 2));
            }
            const size_t probes = rng() % 400;
            std::vector<uint32_t> places(probes);
            for (size_t i = 0; i < probes; ++i) places[i] = static_cast<uint32_t>(i * 3 + 1);
            std::shuffle(places.begin(), places.end(), rng);
            PointList made, out;
            std::vector<ProbeBlock> blocks;
            // Per place: the block's nodes in list order, and its corner box if any.
            struct Made {
                uint32_t place;
                std::vector<PointNode *> nodes;
                bool corner;
                Box box;
            };
            std::vector<Made> expected;
            for (const uint32_t place : places) {
                PointNode *before = made.head;
                const int markers = static_cast<int>(rng() % 3);
                for (int m = 0; m < markers; ++m) made.AddBox(pool[rng() % pool.size()], 0);
                const bool corner = rng() % 2 == 0;
                const Box box = pool[rng() % pool.size()];
                if (corner) made.AddBox(box, 0);
                if (made.head == before) continue;
                blocks.push_back(ProbeBlock{made.head, place, corner});
                Made m{place, {}, corner, box};
                for (PointNode *n = made.head; n != before; n = n->listNext) m.nodes.push_back(n);
                expected.push_back(m);
            }
            std::sort(expected.begin(), expected.end(),
                      [](const Made &a, const Made &b) { return a.place < b.place; });
            std::set<std::array<int32_t, 4>> seen;
            int32_t points = 0, rings = 0;
            for (Made &m : expected) {
                if (m.corner && !seen.insert({m.box.x1, m.box.y1, m.box.x2, m.box.y2}).second)
                    m.nodes.erase(m.nodes.begin(), m.nodes.begin() + 4);
                points += static_cast<int32_t>(m.nodes.size());
                rings += static_cast<int32_t>(m.nodes.size() / 4);
            }
            std::vector<PointNode *> order;
            for (auto m = expected.rbegin(); m != expected.rend(); ++m)
                order.insert(order.end(), m->nodes.begin(), m->nodes.end());
            PlaceInInputOrder(blocks, made, out);
            std::vector<PointNode *> got;
            for (PointNode *n = out.head; n; n = n->listNext) got.push_back(n);
            ASSERT_EQ(got, order) << "seed " << seed << " round " << round;
            EXPECT_EQ(out.points, points) << "seed " << seed;
            EXPECT_EQ(out.rings, rings) << "seed " << seed;
            EXPECT_EQ(made.head, nullptr);
            out.Clear();
        }
    }
}

}  // namespace
