#include "geometry/outline/self_crossing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

// Twice the area enclosed with a non-zero winding number, by counting unit cells whose centre
// has such a winding (every ring here lies on a coarse grid of whole units).
long double NonZeroArea2(const Pts &ring) {
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (const auto &p : ring) {
        x1 = std::min(x1, p.first), x2 = std::max(x2, p.first);
        y1 = std::min(y1, p.second), y2 = std::max(y2, p.second);
    }
    long double cells = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            int w = 0;
            for (size_t i = 0; i < ring.size(); ++i) {
                const auto &a = ring[i], &b = ring[(i + 1) % ring.size()];
                const double side = double(b.first - a.first) * (py - a.second) -
                                    (px - a.first) * double(b.second - a.second);
                if (a.second <= py && b.second > py && side > 0) ++w;
                if (a.second > py && b.second <= py && side < 0) --w;
            }
            if (w != 0) ++cells;
        }
    return 2 * cells;
}

// Each ring on a line of points: `per` points on every edge.
Pts Subdivided(const Pts &ring, int per) {
    Pts out;
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto &a = ring[i], &b = ring[(i + 1) % ring.size()];
        for (int k = 0; k < per; ++k)
            out.push_back({a.first + (b.first - a.first) * k / per,
                           a.second + (b.second - a.second) * k / per});
    }
    return out;
}

TEST(OrientFileRings, CrossingRingsKeepEveryNonZeroArea) {
    const Pts bowTie = {{0, 0}, {20, 20}, {20, 0}, {0, 20}};
    struct {
        const char *name;
        Pts ring;
        int replaced;
        int rings;  // afterwards; -1: not asked
    } cases[] = {
        {"counter-clockwise square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, 1},
        {"clockwise square turned round", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 0, 1},
        {"bow tie: lobes of opposite winding", bowTie, 1, 2},
        {"bow tie run the other way", {{0, 20}, {20, 0}, {20, 20}, {0, 0}}, 1, 2},
        {"bow tie of 400 points", Subdivided(bowTie, 100), 1, 2},
        {"figure eight touching at a vertex, both lobes one way",
         {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}},
         0,
         1},
        {"five-pointed star: winding 2 inside, nothing negative",
         {{0, 0}, {10, 30}, {20, 0}, {-5, 20}, {25, 20}},
         0,
         1},
        {"a lobe of winding -1 around one of +1",
         {{0, 0},
          {30, 0},
          {30, 30},
          {0, 30},
          {0, 10},
          {-10, 10},
          {-10, 20},
          {10, 20},
          {10, 10},
          {0, 10}},
         1,
         -1},
    };
    for (const auto &c : cases) {
        PointList list;
        MakeRing(list, c.ring);
        EXPECT_EQ(OrientFileRings(list), c.replaced) << c.name;
        if (c.rings >= 0) {
            EXPECT_EQ(list.rings, c.rings) << c.name;
        }
        // Every ring counter-clockwise; together they cover the non-zero area once.
        long double sum = 0;
        for (const PointNode *p = list.head; p; p = p->listNext) {
            if (p->flags & PointNode::Visited) continue;
            const PointNode *q = p;
            do {
                const_cast<PointNode *>(q)->flags |= PointNode::Visited;
                q = q->ringNext;
            } while (q != p);
            EXPECT_GT(PointList::SignedArea2(p), 0) << c.name;
            sum += PointList::SignedArea2(p);
        }
        list.MaskFlags(0);
        PointList merged;
        MergeEngine::Run(&list, &merged, MergeOp::OR1, MergeOutput::Rings);
        // (Counting cells is exact only where no edge runs between cell centres at a slant.)
        if (c.rings != 1 || c.replaced) {
            EXPECT_EQ(2 * merged.Area(), NonZeroArea2(c.ring)) << c.name;
        }
        if (c.replaced) {
            EXPECT_EQ(sum, NonZeroArea2(c.ring)) << c.name;
        }
        merged.Clear();
        list.Clear();
    }
}

TEST(OrientFileRings, ChainsAndOtherRingsStay) {
    PointList list;
    MakeChain(list, {{50, 50}, {60, 50}, {60, 60}});
    MakeRing(list, {{0, 0}, {20, 20}, {20, 0}, {0, 20}});
    MakeRing(list, {{100, 0}, {100, 10}, {110, 10}, {110, 0}});
    EXPECT_EQ(OrientFileRings(list), 1);
    EXPECT_EQ(list.rings, 3);
    EXPECT_TRUE(list.HasOpenChains());
    EXPECT_EQ(list.points, 3 + 6 + 4);
    EXPECT_EQ(list.CountNodes(), list.points);
    list.Clear();
}

}  // namespace
