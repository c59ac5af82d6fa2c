// Rings passing twice through a vertex come apart into their simple loops, each keeping its
// own turning sense, so that holes touching an outline or one another are found as holes.
#include "geometry/points/touching_rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "geometry/points/point_system.h"
#include "tests/geometry/ring_fixtures.h"

namespace {

using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::RingPoints;

// Every ring of the list as its points from its lowest-left vertex, with its signed area
// doubled, sorted.
std::vector<std::pair<long long, Pts>> Rings(const PointList &list) {
    std::vector<std::pair<long long, Pts>> rings;
    std::set<const PointNode *> seen;
    // Each ring is walked once, from the first of its nodes met along the list; its other nodes
    // are then skipped.
    for (const PointNode *n = list.head; n; n = n->listNext) {
        if (seen.count(n)) continue;
        Pts pts = RingPoints(n);
        const PointNode *p = n;
        // Marks every node of this ring by following ringNext until the walk is back at n.
        do {
            seen.insert(p);
            p = p->ringNext;
        } while (p != n);
        // Shoelace sum of cross products, giving twice the signed area in 64 bits:
        // counterclockwise rings come out positive, holes negative. For the hole
        // (0,50),(30,70),(30,30) the terms are -1500, -1200 and 1500, so -1200.
        long long area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto &a = pts[i], &b = pts[(i + 1) % pts.size()];
            area += static_cast<long long>(a.first) * b.second -
                    static_cast<long long>(b.first) * a.second;
        }
        // Starts the points at the smallest (x, then y) vertex, so the result does not depend on
        // which node the list reaches first.
        std::rotate(pts.begin(), std::min_element(pts.begin(), pts.end()), pts.end());
        rings.emplace_back(area, pts);
    }
    // Sorting makes the comparison independent of ring order in the list; holes, with negative
    // areas, come first.
    std::sort(rings.begin(), rings.end());
    return rings;
}

TEST(TouchingRings, LoopsThroughATwiceVisitedVertexBecomeRingsOfTheirOwn) {
    const struct {
        const char *what;
        Pts ring;
        // How many loops the split is expected to cut off, which is also its return value.
        int loops;
        std::vector<std::pair<long long, Pts>> expected;
    } cases[] = {
        {"a simple square stays",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         0,
         {{200, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}}}},
        {"a hole touching the outline at one vertex",
         {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {30, 70}, {30, 30}, {0, 50}},
         1,
         {{-1200, {{0, 50}, {30, 70}, {30, 30}}},
          {20000, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}}}},
        {"the twice visited vertex where the walk starts",
         {{0, 50}, {30, 70}, {30, 30}, {0, 50}, {0, 0}, {100, 0}, {100, 100}, {0, 100}},
         1,
         {{-1200, {{0, 50}, {30, 70}, {30, 30}}},
          {20000, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}}}},
        {"two holes touching each other and the outline",
         {{0, 0},
          {100, 0},
          {100, 100},
          {0, 100},
          {0, 50},
          {20, 60},
          {40, 50},
          {60, 60},
          {60, 40},
          {40, 50},
          {20, 40},
          {0, 50}},
         2,
         {{-800, {{0, 50}, {20, 60}, {40, 50}, {20, 40}}},
          {-400, {{40, 50}, {60, 60}, {60, 40}}},
          {20000, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PointList list;
        MakeRing(list, c.ring);
        // Each loop cut off must add exactly one ring to the list's count.
        const int rings = list.rings;
        EXPECT_EQ(SplitTouchingRings(list), c.loops);
        EXPECT_EQ(list.rings, rings + c.loops);
        // Checks that each loop kept its own turning sense and that the outline keeps the
        // twice-visited vertex once.
        EXPECT_EQ(Rings(list), c.expected);
        list.Clear();
    }
}

}  // namespace
