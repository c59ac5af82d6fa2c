#include "geometry/outline/self_crossing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

// A random axis-parallel ring of 2k vertices on a small grid, so that its edges touch and
// overlap one another often: x and y change in turn, each to a new value.
Pts RandomStaircaseRing(std::mt19937 &rng, int k, int grid) {
    std::uniform_int_distribution<int> coord(0, grid);
    std::vector<int> xs(static_cast<size_t>(k)), ys(static_cast<size_t>(k));
    for (;;) {
        for (int i = 0; i < k; ++i) xs[i] = coord(rng), ys[i] = coord(rng);
        bool steps = true;
        for (int i = 0; i < k; ++i)
            steps = steps && xs[i] != xs[(i + 1) % k] && ys[i] != ys[(i + 1) % k];
        if (steps) break;
    }
    Pts ring;
    for (int i = 0; i < k; ++i) {
        ring.push_back({xs[i], ys[i]});
        ring.push_back({xs[(i + 1) % k], ys[i]});
    }
    return ring;
}

// The winding number of every unit cell of [0, grid)^2 about an axis-parallel ring of whole
// coordinates, by the vertical edges right of the cell's centre: exact, as no edge runs
// through a centre.
std::vector<int> CellWindings(const Pts &ring, int grid) {
    std::vector<int> w(static_cast<size_t>(grid * grid), 0);
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x)
            for (size_t i = 0; i < ring.size(); ++i) {
                const auto &a = ring[i], &b = ring[(i + 1) % ring.size()];
                if (a.first != b.first || a.first <= x) continue;
                if (a.second <= y && b.second > y) ++w[y * grid + x];
                if (b.second <= y && a.second > y) --w[y * grid + x];
            }
    return w;
}

// Long rings are searched for contact in x order rather than pair by pair: a pair the search
// missed would leave a ring of negative area unrepaired, and the merge would drop that area.
TEST(OrientFileRings, RandomAxisParallelRingsAgainstCellWindings) {
    constexpr int kGrid = 12;
    std::vector<uint32_t> seeds = {1, 2};
    seeds.push_back(std::random_device{}());
    for (uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 120; ++round) {
            // Both sides of the length where the search changes, up to the longest tested.
            const int k = round % 3 == 0 ? 2 + round % 7 : 9 + round % 56;
            const Pts ring = RandomStaircaseRing(rng, k, kGrid);
            int64_t area2 = 0;
            for (size_t i = 0; i < ring.size(); ++i) {
                const auto &a = ring[i], &b = ring[(i + 1) % ring.size()];
                area2 += int64_t{a.first} * b.second - int64_t{b.first} * a.second;
            }
            const int sign = area2 < 0 ? -1 : 1;
            bool negative = false;
            int64_t nonZero = 0;
            for (int w : CellWindings(ring, kGrid)) {
                negative = negative || w * sign < 0;
                nonZero += w != 0;
            }
            PointList list;
            MakeRing(list, ring);
            const int replaced = OrientFileRings(list);
            PointList merged;
            MergeEngine::Run(&list, &merged, MergeOp::OR1, MergeOutput::Rings);
            EXPECT_EQ(replaced, negative ? 1 : 0) << "seed " << seed << ", round " << round;
            EXPECT_EQ(merged.Area(), static_cast<long double>(nonZero))
                << "seed " << seed << ", round " << round;
            merged.Clear();
            list.Clear();
        }
    }
}

// Contact of two closed segments by brute force, in exact integers of its own.
int Turn(const std::pair<int32_t, int32_t> &a, const std::pair<int32_t, int32_t> &b,
         const std::pair<int32_t, int32_t> &c) {
    const int64_t cross = (int64_t{b.first} - a.first) * (int64_t{c.second} - a.second) -
                          (int64_t{b.second} - a.second) * (int64_t{c.first} - a.first);
    return (cross > 0) - (cross < 0);
}

bool OnSegment(const std::pair<int32_t, int32_t> &p, const std::pair<int32_t, int32_t> &a,
               const std::pair<int32_t, int32_t> &b) {
    return Turn(a, b, p) == 0 && std::min(a.first, b.first) <= p.first &&
           p.first <= std::max(a.first, b.first) && std::min(a.second, b.second) <= p.second &&
           p.second <= std::max(a.second, b.second);
}

bool SegmentsMeet(const std::pair<int32_t, int32_t> &a, const std::pair<int32_t, int32_t> &b,
                  const std::pair<int32_t, int32_t> &c, const std::pair<int32_t, int32_t> &d) {
    const int t1 = Turn(a, b, c), t2 = Turn(a, b, d), t3 = Turn(c, d, a), t4 = Turn(c, d, b);
    if (t1 * t2 < 0 && t3 * t4 < 0) return true;
    return OnSegment(c, a, b) || OnSegment(d, a, b) || OnSegment(a, c, d) || OnSegment(b, c, d);
}

// Every pair of edges that are not neighbours, and every neighbour folding back.
bool TouchesItselfByAllPairs(const Pts &r) {
    const size_t n = r.size();
    for (size_t i = 0; i < n; ++i) {
        const auto &a = r[i], &b = r[(i + 1) % n], &c = r[(i + 2) % n];
        const int64_t dot = (int64_t{c.first} - b.first) * (int64_t{a.first} - b.first) +
                            (int64_t{c.second} - b.second) * (int64_t{a.second} - b.second);
        if (Turn(a, b, c) == 0 && dot > 0) return true;
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (SegmentsMeet(a, b, r[j], r[(j + 1) % n])) return true;
        }
    }
    return false;
}

// The nodes of the ring through `first`, in ring order.
std::vector<const PointNode *> RingNodes(const PointNode *first) {
    std::vector<const PointNode *> nodes;
    const PointNode *p = first;
    do {
        nodes.push_back(p);
        p = p->ringNext;
    } while (p != first);
    return nodes;
}

// Star-shaped rings around a centre, their vertices snapped to a coarse grid: most are
// simple, and the snapping leaves some with a single touch or crossing near the centre, which
// a search that skipped a pair would miss. Lengths on both sides of where the search changes
// from all pairs to pairs in x order, up to the longest searched.
TEST(RingMayTouchItself, AgainstAllPairs) {
    std::vector<uint32_t> seeds = {1, 2};
    seeds.push_back(std::random_device{}());
    for (uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        int touching = 0, clean = 0;
        for (int round = 0; round < 3000; ++round) {
            const int n = 4 + round % 125;
            const int grid = 4 + round % 40;
            std::uniform_real_distribution<double> turn(0, 2 * M_PI), radius(0.2, 1);
            std::vector<double> angles(static_cast<size_t>(n));
            for (double &a : angles) a = turn(rng);
            std::sort(angles.begin(), angles.end());
            Pts ring;
            for (double a : angles) {
                const double r = radius(rng) * grid;
                const std::pair<int32_t, int32_t> p{
                    static_cast<int32_t>(std::lround(r * std::cos(a))),
                    static_cast<int32_t>(std::lround(r * std::sin(a)))};
                if (ring.empty() || ring.back() != p) ring.push_back(p);
            }
            while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
            if (ring.size() < 4) continue;
            PointList list;
            const std::vector<const PointNode *> nodes = RingNodes(MakeRing(list, ring));
            const bool want = TouchesItselfByAllPairs(ring);
            ASSERT_EQ(RingMayTouchItself(nodes), want)
                << "seed " << seed << ", round " << round << ", " << ring.size() << " vertices";
            ++(want ? touching : clean);
            list.Clear();
        }
        // Both answers must be asked for the comparison to mean anything.
        EXPECT_GT(touching, 300) << "seed " << seed;
        EXPECT_GT(clean, 300) << "seed " << seed;
    }
}

// A file may put vertices anywhere in the 32-bit plane: a turn measured across the whole
// plane must still be told exactly (the products of two full-range differences pass 2^63).
TEST(RingMayTouchItself, RingsSpanningTheWholePlane) {
    constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
    const struct {
        const char *name;
        Pts ring;
        bool touches;
    } cases[] = {
        {"folded flat", {{lo, 0}, {hi, 0}, {lo + 1, 0}}, true},
        {"folds back along x", {{lo, 0}, {hi, 0}, {lo + 1, 0}, {0, 5}}, true},
        {"folds back along y", {{0, lo}, {0, hi}, {0, lo + 1}, {5, 0}}, true},
        {"folds back along a diagonal", {{lo, lo}, {hi, hi}, {lo + 1, lo + 1}, {0, 7}}, true},
        {"square of the whole plane", {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}, false},
        {"straight on through a vertex", {{lo, 0}, {0, 0}, {hi, 0}, {0, hi}}, false},
        {"bow tie", {{lo, lo}, {hi, hi}, {hi, lo}, {lo, hi}}, true},
    };
    for (const auto &c : cases) {
        PointList list;
        const std::vector<const PointNode *> nodes = RingNodes(MakeRing(list, c.ring));
        EXPECT_EQ(RingMayTouchItself(nodes), c.touches) << c.name;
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
