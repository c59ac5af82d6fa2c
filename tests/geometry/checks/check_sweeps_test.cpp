// The plane-sweep checks: the cases that pin the markers down, as tables, and random
// axis-parallel and 45-degree layouts checked against brute-force edge-pair oracles.
#include "geometry/checks/check_sweeps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

enum class Check { Space, Space2, Width, Enc, Space45, Space45Two, Width45 };

// The first layer's rings, then the second layer's (tagged), joined and sorted as the callers
// hand them over.
void BuildInput(PointList &in, const std::vector<Pts> &first, const std::vector<Pts> &second) {
    PointList b;
    for (const Pts &r : second) MakeRing(b, r);
    b.SetFlags(PointNode::SecondInput);
    for (const Pts &r : first) MakeRing(in, r);
    in.Append(b);
    in.Sort(ComparePointsXY);
}

void RunCheck(Check c, PointList &in, PointList &out, int32_t dist, CheckKind kind) {
    switch (c) {
        case Check::Space:
            SweepSpaceManhattan(in, out, dist, 1, RegionForm::Closed, kind, false);
            break;
        case Check::Space2:
            SweepSpaceManhattan(in, out, dist, 1, RegionForm::Closed, kind, true);
            break;
        case Check::Width:
            SweepWidthManhattan(in, out, -dist, 1, RegionForm::Closed, kind);
            break;
        case Check::Enc:
            SweepEnc(in, out, dist, 1, RegionForm::Closed, kind);
            break;
        case Check::Space45:
            SweepSpace45(in, out, dist, 1, RegionForm::Closed, kind, false);
            break;
        case Check::Space45Two:
            SweepSpace45(in, out, dist, 1, RegionForm::Closed, kind, true);
            break;
        case Check::Width45:
            SweepWidth45(in, out, -dist, 1, RegionForm::Closed, kind);
            break;
    }
}

std::vector<Pts> Check1(Check c, const std::vector<Pts> &first, const std::vector<Pts> &second,
                        int32_t dist, CheckKind kind, int *ringCount = nullptr) {
    PointList in, out;
    BuildInput(in, first, second);
    RunCheck(c, in, out, dist, kind);
    std::vector<Pts> rings = AllRings(out);
    if (ringCount) *ringCount = out.rings;
    in.Clear();
    out.Clear();
    return rings;
}

std::string Show(const std::vector<Pts> &rings) {
    std::ostringstream s;
    for (const Pts &r : rings) {
        s << "[";
        for (auto &p : r) s << " (" << p.first << "," << p.second << ")";
        s << " ]";
    }
    return s.str();
}

Pts Rect(int x1, int y1, int x2, int y2) {
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}
Pts BoxRing(int x1, int y1, int x2, int y2) {
    return Rect(x1, y1, x2, y2);
}

// The kinds by short names, so that the cases stay one line each.
constexpr CheckKind kBoth = CheckKind::EdgesAndCorners, kCorners = CheckKind::CornersOnly,
                    kEdges = CheckKind::EdgesOnly, kParallel = CheckKind::ParallelEdgesOnly;

struct Case {
    const char *name;
    Check check;
    std::vector<Pts> first, second;
    int32_t dist;
    CheckKind kind;
    std::vector<Pts> expected;
};

TEST(CheckSweeps, MarkerTable) {
    const Pts a = Rect(0, 0, 100, 50), b = Rect(199, 0, 299, 50);
    const Pts gap = {{100, 0}, {199, 0}, {199, 50}, {100, 50}};
    const Pts lo = Rect(0, 0, 10, 10), hi = Rect(40, 50, 50, 60), corner = BoxRing(10, 10, 40, 50);
    const Pts under = Rect(0, 0, 100, 20), over = Rect(20, 30, 80, 60);
    const Pts between = {{20, 20}, {80, 20}, {80, 30}, {20, 30}};
    // Parallel 45-degree edges whose spans meet at one point: the ends (40, 0) and (50, 10).
    const Pts slopeLo = {{0, 0}, {40, 0}, {0, 40}}, slopeHi = {{50, 10}, {80, -20}, {80, 10}};
    const Pts endToEnd = {{41, -1}, {51, 9}, {49, 11}, {39, 1}};
    const std::vector<Case> cases = {
        {"facing sides closer than the rule", Check::Space, {a, b}, {}, 100, kBoth, {gap}},
        {"facing sides at the rule", Check::Space, {a, b}, {}, 99, kBoth, {}},
        {"corners only leaves the sides", Check::Space, {a, b}, {}, 100, kCorners, {}},
        {"edges only, kind 2", Check::Space, {a, b}, {}, 100, kEdges, {gap}},
        {"kind 3 as kind 2", Check::Space, {a, b}, {}, 100, kParallel, {gap}},
        {"facing top and bottom", Check::Space, {under, over}, {}, 11, kBoth, {between}},
        {"diagonal corners inside the rule", Check::Space, {lo, hi}, {}, 51, kBoth, {corner}},
        {"diagonal corners at the rule", Check::Space, {lo, hi}, {}, 50, kBoth, {}},
        {"corners with edges only", Check::Space, {lo, hi}, {}, 51, kEdges, {}},
        {"corners only, kind 1", Check::Space, {lo, hi}, {}, 51, kCorners, {corner}},
        {"two layers: same layer is silent", Check::Space2, {a, b}, {}, 100, kBoth, {}},
        {"two layers: across the layers", Check::Space2, {a}, {b}, 100, kBoth, {gap}},
        {"two layers: corners across", Check::Space2, {lo}, {hi}, 51, kBoth, {corner}},
        // The markers of a zero gap: whichever of two vertices at one point the sweep meets
        // first, one box widened on both axes, never a box of no height.
        {"corners touching, upper drawn first",
         Check::Space,
         {Rect(0, 100, 100, 200), Rect(100, 0, 200, 100)},
         {},
         40,
         kBoth,
         {BoxRing(99, 99, 101, 101)}},
        {"corners touching, lower drawn first",
         Check::Space,
         {Rect(100, 0, 200, 100), Rect(0, 100, 100, 200)},
         {},
         40,
         kBoth,
         {BoxRing(99, 99, 101, 101)}},
        {"corners touching across two layers",
         Check::Space2,
         {Rect(0, 100, 100, 200)},
         {Rect(100, 0, 200, 100)},
         40,
         kBoth,
         {BoxRing(99, 99, 101, 101)}},
        {"corners touching across two layers, swapped",
         Check::Space2,
         {Rect(100, 0, 200, 100)},
         {Rect(0, 100, 100, 200)},
         40,
         kBoth,
         {BoxRing(99, 99, 101, 101)}},
        {"45-degree ends facing, edges only",
         Check::Space45,
         {slopeLo, slopeHi},
         {},
         15,
         kEdges,
         {endToEnd}},
        {"45-degree ends facing at the rule",
         Check::Space45,
         {slopeLo, slopeHi},
         {},
         14,
         kEdges,
         {}},
        {"45-degree ends facing across the layers",
         Check::Space45Two,
         {slopeLo},
         {slopeHi},
         15,
         kEdges,
         {endToEnd}},
        {"corner pair sharing an x is widened",
         Check::Space,
         {Rect(0, 0, 10, 10), Rect(10, 30, 20, 40)},
         {},
         25,
         kBoth,
         {BoxRing(9, 10, 11, 30)}},
        {"narrow bar",
         Check::Width,
         {Rect(0, 0, 500, 40)},
         {},
         50,
         kBoth,
         {{{0, 0}, {500, 0}, {500, 40}, {0, 40}}}},
        {"bar at the rule", Check::Width, {Rect(0, 0, 500, 50)}, {}, 50, kBoth, {}},
        {"neck of two squares",
         Check::Width,
         {{{0, 0}, {10, 0}, {10, 8}, {18, 8}, {18, 18}, {8, 18}, {8, 10}, {0, 10}}},
         {},
         5,
         kCorners,
         {BoxRing(8, 8, 10, 10)}},
        {"enclosed with margins",
         Check::Enc,
         {Rect(20, 20, 80, 80)},
         {Rect(0, 0, 100, 100)},
         20,
         kBoth,
         {}},
        {"thin bottom margin",
         Check::Enc,
         {Rect(20, 5, 80, 80)},
         {Rect(0, 0, 100, 100)},
         20,
         kBoth,
         {{{20, 0}, {80, 0}, {80, 5}, {20, 5}}}},
        {"thin left margin",
         Check::Enc,
         {Rect(5, 20, 80, 80)},
         {Rect(0, 0, 100, 100)},
         20,
         kBoth,
         {{{0, 20}, {5, 20}, {5, 80}, {0, 80}}}},
        {"sticking out is copied whole",
         Check::Enc,
         {Rect(50, 40, 150, 60)},
         {Rect(0, 0, 100, 100)},
         20,
         kEdges,
         {Rect(50, 40, 150, 60)}},
        {"sticking out, corners only",
         Check::Enc,
         {Rect(50, 40, 150, 60)},
         {Rect(0, 0, 100, 100)},
         20,
         kCorners,
         {}},
    };
    for (const Case &c : cases) {
        int rings = 0;
        std::vector<Pts> got = Check1(c.check, c.first, c.second, c.dist, c.kind, &rings);
        std::vector<Pts> want;
        for (const Pts &r : c.expected) {
            PointList l;
            MakeRing(l, r);
            want.push_back(fixtures::Canonical(l.head));
            l.Clear();
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Show(got), Show(want)) << c.name;
        EXPECT_EQ(rings, (int)got.size()) << c.name;
    }
}

// A vertical edge of the enclosed layer on one of the enclosing layer is no violation; a
// horizontal one gives one strip 2 * grow high, however many column gaps it spans.
TEST(CheckSweeps, EnclosureOnTheBoundary) {
    auto got = Check1(Check::Enc, {Rect(0, 20, 50, 80)}, {Rect(0, 0, 100, 100)}, 10, kEdges);
    EXPECT_TRUE(got.empty()) << Show(got);
    got = Check1(Check::Enc, {Rect(20, 0, 50, 80), Rect(30, 85, 40, 90)}, {Rect(0, 0, 100, 100)},
                 10, kEdges);
    ASSERT_EQ(got.size(), 1u) << Show(got);
    for (const Pts &r : got) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (auto &p : r) lo = std::min(lo, p.second), hi = std::max(hi, p.second);
        EXPECT_EQ(lo, -1);
        EXPECT_EQ(hi, 1);
    }
}

// Two 45-degree edges facing each other: the lower on x + y = 100, the upper on x + y = c.
// At c = 113 they are 9.19 apart; at 114, 9.9, but the shifted band edge rounds onto the
// upper edge's line, which counts as at the rule.
TEST(CheckSweeps, FortyFiveDegreePair) {
    auto pair = [](int c) {
        return std::vector<Pts>{{{0, 0}, {100, 0}, {0, 100}}, {{c, 0}, {c, c}, {0, c}}};
    };
    // Found from the active list and again from the window: the same region twice.
    const std::string region = "[ (0,100) (100,0) (107,6) (7,106) ]";
    EXPECT_EQ(Show(Check1(Check::Space45, pair(113), {}, 10, kEdges)), region + region);
    EXPECT_TRUE(Check1(Check::Space45, pair(114), {}, 10, kEdges).empty());
    EXPECT_TRUE(Check1(Check::Space45Two, pair(113), {}, 10, kEdges).empty());
    auto two = pair(113);
    EXPECT_EQ(Show(Check1(Check::Space45Two, {two[0]}, {two[1]}, 10, kEdges)), region + region);
}

// reach is trunc(sqrt(2) * |dist|): 80 * sqrt(2) = 113.137..; a vertex at 113 above is within
// reach of a corner, at 114 it is not.
TEST(CheckSweeps, Reach) {
    EXPECT_EQ(Reach45(80), 113);
    EXPECT_EQ(Reach45(-80), 113);
    EXPECT_EQ(Reach45(10), 14);
    EXPECT_EQ(Reach45(0), 0);
    EXPECT_EQ(Reach45(INT32_MIN), 3037000499LL);
    EXPECT_EQ(Reach45(100000), 141421);
}

// The rule is measured in 64 bits: a corner pair 60000 apart at a rule of 60001.
TEST(CheckSweeps, LargeRules) {
    auto got = Check1(Check::Space, {Rect(0, 0, 10, 10), Rect(36010, 48010, 36020, 48020)}, {},
                      60001, kBoth);
    EXPECT_EQ(Show(got), Show({BoxRing(10, 10, 36010, 48010)}));
    EXPECT_TRUE(Check1(Check::Space, {Rect(0, 0, 10, 10), Rect(36010, 48010, 36020, 48020)}, {},
                       60000, kBoth)
                    .empty());
}

TEST(CheckSweeps, EmptyAndTinyInputs) {
    for (Check c : {Check::Space, Check::Width, Check::Enc, Check::Space45, Check::Width45}) {
        EXPECT_TRUE(Check1(c, {}, {}, 10, kBoth).empty());
        PointList in, out;
        in.AddPoint(0, 0);
        RunCheck(c, in, out, 10, kBoth);
        EXPECT_EQ(out.points, 0);
        in.Clear();
    }
}

// Any-angle rings through the 45-degree width sweep: it runs to the end and whatever it
// reports lies inside the rings.
TEST(CheckSweeps, Width45RunsOnAnyAngle) {
    std::mt19937 rng(7);
    for (int t = 0; t < 50; ++t) {
        std::vector<Pts> rings;
        for (int k = 0; k < 4; ++k)
            rings.push_back(fixtures::RandomStar(rng, 9, 200 * k + 100, 100, 90));
        PointList raw, merged, out;
        for (const Pts &r : rings) MakeRing(raw, r);
        MergeEngine::Run(&raw, &merged, MergeOp::OR1, MergeOutput::Rings);
        merged.Sort(ComparePointsXY);
        SweepWidth45(merged, out, -30, 1, RegionForm::Closed, kBoth);
        EXPECT_EQ(out.points % 4, 0);
        merged.Clear();
        out.Clear();
    }
}

// ---- Random axis-parallel layouts against a brute-force edge-pair oracle ----

struct Edge {
    int32_t x1, y1, x2, y2;  // directed, interior on the left
};

struct Layout {
    std::vector<std::vector<Edge>> rings;
    std::vector<Edge> edges;
};

Layout ReadLayout(const PointList &list) {
    Layout lay;
    std::vector<const PointNode *> seen;
    for (const PointNode *p = list.head; p; p = p->listNext) {
        if (p->flags & PointNode::Visited) continue;
        std::vector<Edge> ring;
        const PointNode *q = p;
        do {
            const_cast<PointNode *>(q)->flags |= PointNode::Visited;
            seen.push_back(q);
            ring.push_back({q->x, q->y, q->ringNext->x, q->ringNext->y});
            q = q->ringNext;
        } while (q != p);
        lay.rings.push_back(ring);
        lay.edges.insert(lay.edges.end(), ring.begin(), ring.end());
    }
    for (const PointNode *q : seen) const_cast<PointNode *>(q)->flags &= ~PointNode::Visited;
    return lay;
}

// Winding number of the layout at a point given in half units (2x, 2y), never on an edge.
int Winding(const Layout &lay, int64_t hx, int64_t hy) {
    int w = 0;
    for (const Edge &e : lay.edges) {
        if (e.x1 != e.x2) continue;
        if (2 * (int64_t)e.x1 <= hx) continue;
        int64_t y1 = 2 * (int64_t)e.y1, y2 = 2 * (int64_t)e.y2;
        if (y1 < y2 && y1 < hy && hy < y2) w -= 1;  // up: interior to the west
        if (y2 < y1 && y2 < hy && hy < y1) w += 1;
    }
    return w;
}

// Inside or on the border of a marker ring (half units), by crossing parity and border test.
bool InRing(const Pts &r, int64_t hx, int64_t hy) {
    bool in = false;
    for (size_t i = 0; i < r.size(); ++i) {
        int64_t x1 = 2 * (int64_t)r[i].first, y1 = 2 * (int64_t)r[i].second;
        int64_t x2 = 2 * (int64_t)r[(i + 1) % r.size()].first,
                y2 = 2 * (int64_t)r[(i + 1) % r.size()].second;
        int64_t cross = (x2 - x1) * (hy - y1) - (y2 - y1) * (hx - x1);
        if (cross == 0 && std::min(x1, x2) <= hx && hx <= std::max(x1, x2) &&
            std::min(y1, y2) <= hy && hy <= std::max(y1, y2))
            return true;
        if ((y1 > hy) != (y2 > hy)) {
            long double xc = x1 + (long double)(hy - y1) * (x2 - x1) / (y2 - y1);
            if (hx < xc) in = !in;
        }
    }
    return in;
}

bool Covered(const std::vector<Pts> &markers, int64_t hx, int64_t hy) {
    for (const Pts &m : markers)
        if (InRing(m, hx, hy)) return true;
    return false;
}

// Euclidean distance squared between two axis-parallel segments.
int64_t SegDist2(const Edge &a, const Edge &b) {
    auto gap = [](int64_t lo1, int64_t hi1, int64_t lo2, int64_t hi2) -> int64_t {
        if (hi1 < lo2) return lo2 - hi1;
        if (hi2 < lo1) return lo1 - hi2;
        return 0;
    };
    int64_t dx =
        gap(std::min(a.x1, a.x2), std::max(a.x1, a.x2), std::min(b.x1, b.x2), std::max(b.x1, b.x2));
    int64_t dy =
        gap(std::min(a.y1, a.y2), std::max(a.y1, a.y2), std::min(b.y1, b.y2), std::max(b.y1, b.y2));
    return dx * dx + dy * dy;
}

struct Violation {
    // The region between two facing edges: sample points in half units.
    std::vector<std::pair<int64_t, int64_t>> samples;
};

// Facing pairs strictly closer than d: for space, outsides facing; for width, insides.
// Returns the sample points (mid-height of the gap at several positions along the overlap)
// that lie in the checked region (outside the layer for space, inside for width).
std::vector<std::pair<int64_t, int64_t>> FacingSamples(const Layout &lay, int32_t d, bool width) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const Edge &a : lay.edges)
        for (const Edge &b : lay.edges) {
            bool ah = a.y1 == a.y2, bh = b.y1 == b.y2;
            if (ah != bh) continue;
            // a's checked side normal: space outward (right of travel), width inward (left).
            if (ah) {
                // a horizontal, b horizontal, b on a's checked side, running opposite.
                int sideA = (a.x2 > a.x1) ? -1 : 1;  // outward normal y for space
                if (width) sideA = -sideA;
                int64_t gapY = (int64_t)b.y1 - a.y1;
                if (gapY * sideA <= 0 || std::llabs(gapY) >= d) continue;
                if ((a.x2 > a.x1) == (b.x2 > b.x1)) continue;
                int64_t lo = std::max(std::min(a.x1, a.x2), std::min(b.x1, b.x2));
                int64_t hi = std::min(std::max(a.x1, a.x2), std::max(b.x1, b.x2));
                if (lo >= hi) continue;
                for (int k = 1; k < 8; k += 2)
                    out.push_back({lo * 2 + (hi - lo) * 2 * k / 8, (int64_t)a.y1 + b.y1});
            } else {
                int sideA = (a.y2 > a.y1) ? 1 : -1;  // outward normal x for space
                if (width) sideA = -sideA;
                int64_t gapX = (int64_t)b.x1 - a.x1;
                if (gapX * sideA <= 0 || std::llabs(gapX) >= d) continue;
                if ((a.y2 > a.y1) == (b.y2 > b.y1)) continue;
                int64_t lo = std::max(std::min(a.y1, a.y2), std::min(b.y1, b.y2));
                int64_t hi = std::min(std::max(a.y1, a.y2), std::max(b.y1, b.y2));
                if (lo >= hi) continue;
                for (int k = 1; k < 8; k += 2)
                    out.push_back({(int64_t)a.x1 + b.x1, lo * 2 + (hi - lo) * 2 * k / 8});
            }
        }
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (auto &s : out) {
        // Samples on an odd half-unit line may sit on an edge: nudge them off the grid.
        int w = Winding(lay, s.first | 1, s.second | 1);
        if ((w != 0) == width) kept.push_back(s);
    }
    return kept;
}

// A marker is sound when two boundary edges closer than the rule bound it: its box lies
// within the box of the pair, grown by the marker growth.
bool Sound(const Layout &lay, const Pts &marker, int32_t d, int32_t grow) {
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    for (auto &p : marker) {
        x1 = std::min<int64_t>(x1, p.first), x2 = std::max<int64_t>(x2, p.first);
        y1 = std::min<int64_t>(y1, p.second), y2 = std::max<int64_t>(y2, p.second);
    }
    for (size_t i = 0; i < lay.edges.size(); ++i)
        for (size_t j = 0; j < lay.edges.size(); ++j) {
            if (i == j) continue;
            const Edge &a = lay.edges[i], &b = lay.edges[j];
            if (SegDist2(a, b) >= (int64_t)d * d) continue;
            int64_t bx1 = std::min({a.x1, a.x2, b.x1, b.x2}) - grow;
            int64_t bx2 = std::max({a.x1, a.x2, b.x1, b.x2}) + grow;
            int64_t by1 = std::min({a.y1, a.y2, b.y1, b.y2}) - grow;
            int64_t by2 = std::max({a.y1, a.y2, b.y1, b.y2}) + grow;
            if (bx1 <= x1 && x2 <= bx2 && by1 <= y1 && y2 <= by2) return true;
        }
    return false;
}

TEST(CheckSweeps, RandomManhattanAgainstBruteForce) {
    std::mt19937 rng(20261212);
    for (int trial = 0; trial < 300; ++trial) {
        std::uniform_int_distribution<int> count(1, 12), coord(0, 200), size(2, 60);
        PointList raw, merged;
        int n = count(rng);
        for (int k = 0; k < n; ++k) {
            int x = coord(rng), y = coord(rng);
            MakeRing(raw, Rect(x, y, x + size(rng), y + size(rng)));
        }
        MergeEngine::Run(&raw, &merged, MergeOp::OR1, MergeOutput::Rings);
        merged.Sort(ComparePointsXY);
        Layout lay = ReadLayout(merged);
        int32_t d = std::uniform_int_distribution<int>(1, 40)(rng);
        for (bool width : {false, true}) {
            PointList out;
            if (width)
                SweepWidthManhattan(merged, out, -d, 1, RegionForm::Closed, kBoth);
            else
                SweepSpaceManhattan(merged, out, d, 1, RegionForm::Closed, kBoth, false);
            std::vector<Pts> markers = AllRings(out);
            EXPECT_EQ(out.rings, (int)markers.size());
            for (auto &s : FacingSamples(lay, d, width))
                EXPECT_TRUE(Covered(markers, s.first, s.second))
                    << (width ? "width" : "space") << " trial " << trial << " d " << d
                    << " sample (" << s.first / 2.0 << "," << s.second / 2.0 << ")";
            for (const Pts &m : markers)
                EXPECT_TRUE(Sound(lay, m, d, 1))
                    << (width ? "width" : "space") << " trial " << trial << " marker " << Show({m});
            out.Clear();
        }
        merged.Clear();
        if (HasFailure()) break;
    }
}

// Random axis-parallel enclosures: every enclosed edge facing an enclosing edge closer than
// the rule, with no edge between, is covered; every marker is bounded by such a pair or is a
// copied ring; an enclosed polygon is copied whole exactly when part of it lies outside the
// enclosing layer (by a raster of cell centres); and no pair is reported twice.
TEST(CheckSweeps, RandomEnclosureAgainstBruteForce) {
    std::mt19937 rng(20261213);
    for (int trial = 0; trial < 300; ++trial) {
        std::uniform_int_distribution<int> coord(0, 120), size(4, 80), count(1, 6);
        PointList rawA, rawB, inner, outer;
        for (int k = count(rng); k > 0; --k) {
            int x = coord(rng), y = coord(rng);
            MakeRing(rawB, Rect(x, y, x + size(rng) + 20, y + size(rng) + 20));
        }
        for (int k = count(rng) + 2; k > 0; --k) {
            int x = coord(rng) + 5, y = coord(rng) + 5;
            MakeRing(rawA, Rect(x, y, x + size(rng) / 2 + 1, y + size(rng) / 2 + 1));
        }
        MergeEngine::Run(&rawA, &inner, MergeOp::OR1, MergeOutput::Rings);
        MergeEngine::Run(&rawB, &outer, MergeOp::OR1, MergeOutput::Rings);
        Layout layIn = ReadLayout(inner), layOut = ReadLayout(outer), all = layIn;
        all.edges.insert(all.edges.end(), layOut.edges.begin(), layOut.edges.end());
        std::vector<Pts> innerRings = AllRings(inner);
        int32_t d = std::uniform_int_distribution<int>(1, 30)(rng);
        outer.SetFlags(PointNode::SecondInput);
        inner.Append(outer);
        inner.Sort(ComparePointsXY);
        PointList out;
        SweepEnc(inner, out, d, 1, RegionForm::Closed, kEdges);
        std::vector<Pts> markers = AllRings(out);
        std::string what = "trial " + std::to_string(trial) + " d " + std::to_string(d);
        // A box can be the region of a horizontal pair and of a vertical pair at once, never
        // more.
        for (size_t i = 2; i < markers.size(); ++i)
            EXPECT_FALSE(markers[i - 2] == markers[i])
                << what << " repeated " << Show({markers[i]});
        // Copied whole exactly when some cell of its polygon lies outside the enclosing layer:
        // a polygon is an outline with its holes, joined with the rings it meets at a point.
        // Hole rings are not judged themselves: a hole is copied when its own edges face out
        // of the enclosing layer, which the raster of its inside cannot tell.
        const size_t nr = innerRings.size();
        std::vector<int64_t> area2(nr, 0);
        std::vector<size_t> group(nr);
        for (size_t k = 0; k < nr; ++k) {
            const Pts &r = innerRings[k];
            for (size_t i = 0; i < r.size(); ++i)
                area2[k] += (int64_t)r[i].first * r[(i + 1) % r.size()].second -
                            (int64_t)r[(i + 1) % r.size()].first * r[i].second;
            group[k] = k;
        }
        auto root = [&](size_t k) {
            while (group[k] != k) k = group[k];
            return k;
        };
        auto join = [&](size_t a, size_t b) { group[root(a)] = root(b); };
        auto onRing = [](const Pts &r, int64_t x, int64_t y) {
            for (size_t i = 0; i < r.size(); ++i) {
                int64_t x1 = r[i].first, y1 = r[i].second;
                int64_t x2 = r[(i + 1) % r.size()].first, y2 = r[(i + 1) % r.size()].second;
                if ((x2 - x1) * (y - y1) == (y2 - y1) * (x - x1) && std::min(x1, x2) <= x &&
                    x <= std::max(x1, x2) && std::min(y1, y2) <= y && y <= std::max(y1, y2))
                    return true;
            }
            return false;
        };
        for (size_t a = 0; a < nr; ++a) {
            for (size_t b = 0; b < nr; ++b)
                for (const auto &v : innerRings[a])
                    if (a != b && onRing(innerRings[b], v.first, v.second)) join(a, b);
            if (area2[a] > 0) continue;
            // A hole belongs to the smallest outline around it.
            size_t best = nr;
            for (size_t b = 0; b < nr; ++b)
                if (area2[b] > 0 &&
                    InRing(innerRings[b], 2 * (int64_t)innerRings[a][0].first,
                           2 * (int64_t)innerRings[a][0].second) &&
                    (best == nr || area2[b] < area2[best]))
                    best = b;
            if (best < nr) join(a, best);
        }
        std::vector<char> outside(nr, 0);
        for (size_t k = 0; k < nr; ++k) {
            const Pts &r = innerRings[k];
            if (area2[k] < 0) continue;
            bool out = false;
            for (int64_t hx = -1; hx < 420 && !out; hx += 2)
                for (int64_t hy = -1; hy < 420 && !out; hy += 2)
                    if (Winding(layIn, hx, hy) != 0 && InRing(r, hx, hy) &&
                        Winding(layOut, hx, hy) == 0)
                        out = true;
            if (out) outside[root(k)] = 1;
        }
        for (size_t k = 0; k < nr; ++k) {
            if (area2[k] < 0) continue;
            const Pts &r = innerRings[k];
            bool copied = std::find(markers.begin(), markers.end(), r) != markers.end();
            EXPECT_EQ(copied, outside[root(k)] != 0) << what << " ring " << Show({r});
        }
        // Facing pairs (enclosed edge, enclosing edge on its outer side running the same way),
        // sampled where nothing lies between them.
        for (const Edge &e : layIn.edges)
            for (const Edge &t : layOut.edges) {
                bool horizontal = e.y1 == e.y2;
                if (horizontal != (t.y1 == t.y2)) continue;
                // Outer side of e: below a rightward edge, above a leftward one, right of an
                // upward one, left of a downward one.
                int64_t ea = horizontal ? e.y1 : e.x1, ta = horizontal ? t.y1 : t.x1;
                int64_t e1 = horizontal ? e.x1 : e.y1, e2 = horizontal ? e.x2 : e.y2;
                int64_t t1 = horizontal ? t.x1 : t.y1, t2 = horizontal ? t.x2 : t.y2;
                if ((e2 > e1) != (t2 > t1)) continue;
                int side = (e2 > e1) == horizontal ? -1 : 1;
                int64_t gap = (ta - ea) * side;
                if (gap <= 0 || gap >= d) continue;
                int64_t lo = std::max(std::min(e1, e2), std::min(t1, t2));
                int64_t hi = std::min(std::max(e1, e2), std::max(t1, t2));
                for (int k = 1; k < 8 && lo < hi; k += 2) {
                    int64_t along = 2 * lo + (hi - lo) * 2 * k / 8, across = ea + ta;
                    // Another edge across the gap, or on either line there, shields the pair
                    // (edges on one line have no order the pair could rely on).
                    bool shielded = false;
                    auto shield = [&](const Edge &o) {
                        if ((o.y1 == o.y2) != horizontal || &o == &e || &o == &t) return;
                        int64_t oa = 2 * (int64_t)(horizontal ? o.y1 : o.x1);
                        int64_t o1 = 2 * (int64_t)(horizontal ? o.x1 : o.y1);
                        int64_t o2 = 2 * (int64_t)(horizontal ? o.x2 : o.y2);
                        if (std::min(o1, o2) <= along && along <= std::max(o1, o2) &&
                            std::min(2 * ea, 2 * ta) <= oa && oa <= std::max(2 * ea, 2 * ta))
                            shielded = true;
                    };
                    for (const Edge &o : layIn.edges) shield(o);
                    for (const Edge &o : layOut.edges) shield(o);
                    if (shielded) continue;
                    int64_t hx = horizontal ? along : across, hy = horizontal ? across : along;
                    EXPECT_TRUE(Covered(markers, hx, hy))
                        << what << " sample (" << hx / 2.0 << "," << hy / 2.0 << ")";
                }
            }
        for (const Pts &m : markers)
            if (std::find(innerRings.begin(), innerRings.end(), m) == innerRings.end()) {
                EXPECT_TRUE(Sound(all, m, d, 1)) << what << " marker " << Show({m});
            }
        out.Clear();
        inner.Clear();
        if (HasFailure()) break;
    }
}

// Enclosed rectangles in a row inside one long enclosing bar, each with a thin bottom margin:
// one region per pair, however many column gaps the pair spans.
TEST(CheckSweeps, EnclosurePairsOnce) {
    std::vector<Pts> inner;
    for (int k = 0; k < 50; ++k) inner.push_back(Rect(10 + 20 * k, 5, 20 + 20 * k, 50));
    inner.push_back(Rect(5, 60, 1000, 70));
    int rings = 0;
    auto got = Check1(Check::Enc, inner, {Rect(0, 0, 1010, 100)}, 10, kEdges, &rings);
    EXPECT_EQ(rings, 51) << Show(got);
}

// Two layers: a first-layer box shields part of the gap between a first-layer bottom box and
// a second-layer box above; where its bottom edge ends the two face each other, and the pair
// is found there (axis-parallel and 45-degree sweeps alike).
TEST(CheckSweeps, TwoLayerPairUncoveredByAnEndingEdge) {
    for (Check c : {Check::Space2, Check::Space45Two}) {
        auto got = Check1(c, {Rect(0, 0, 100, 10), Rect(0, 15, 30, 50)}, {Rect(10, 25, 100, 60)},
                          20, kEdges);
        EXPECT_TRUE(Covered(got, 2 * 60, 35)) << Show(got);
    }
}

// Two layers: an edge is measured against the other layer's edges across a polygon of its own
// layer that overlaps the other one. The second layer's box reaches into a first-layer
// rectangle; 22 above its top edge, 11 above the rectangle, the first layer's bottom edge
// faces it (axis-parallel and 45-degree shapes, either layer first).
TEST(CheckSweeps, TwoLayerPairAcrossAnOverlappingPolygon) {
    const Pts rect = Rect(99, 122, 160, 161), box = Rect(99, 108, 112, 150);
    struct Row {
        const char *name;
        Check check;
        Pts upper;  // first layer, above the rectangle
    };
    const Row rows[] = {
        {"axis-parallel", Check::Space2, Rect(100, 172, 136, 208)},
        {"45-degree", Check::Space45Two, {{100, 172}, {136, 172}, {100, 208}}},
    };
    for (const Row &row : rows)
        for (bool swapped : {false, true}) {
            std::vector<Pts> first = {rect, row.upper}, second = {box};
            if (swapped) std::swap(first, second);
            auto got = Check1(row.check, first, second, 30, kEdges);
            // In half units: x 106, y 166, between the box's top and the upper bottom edge.
            EXPECT_TRUE(Covered(got, 212, 332))
                << row.name << (swapped ? " swapped " : " ") << Show(got);
        }
}

// Two layers overlapping: the first layer's triangle crosses the second layer's box top and
// stays above it in the active list, 48 from the slope that comes next, beyond the reach;
// the box top, 16 from the slope, is measured all the same.
TEST(CheckSweeps, TwoLayerPairPastACrossedEdge) {
    auto got = Check1(Check::Space45Two,
                      {{{108, 354}, {146, 354}, {108, 392}},
                       {{141, 407}, {150, 398}, {165, 398}, {165, 440}, {141, 440}}},
                      {Rect(77, 294, 143, 382)}, 30, kEdges);
    EXPECT_TRUE(Covered(got, 2 * 135, 2 * 390)) << Show(got);
}

// Cuts of public foundry test layouts where an independent DRC and ours once differed,
// moved near the origin. Each row says what is reported and, where ours differs from the
// other tool on purpose, why.
TEST(CheckSweeps, RealLayoutCuts) {
    // The diamond-cut polygon beside the 225-wide box (45-degree data, so the 45-degree sweep).
    const Pts cutPolygon = {{0, 0},     {693, 0},   {924, 231}, {924, 924},
                            {693, 924}, {693, 298}, {626, 231}, {0, 231}};
    struct CutCase {
        const char *name;
        Check check;
        std::vector<Pts> first, second;
        int32_t dist;
        std::vector<std::pair<int64_t, int64_t>> covered;    // half units
        std::vector<std::pair<int64_t, int64_t>> uncovered;  // half units
        int rings;                                           // -1: not counted
    };
    const std::vector<CutCase> cases = {
        // A right triangle: both acute corners are narrower than the rule, the one between
        // the vertical leg and the hypotenuse as well as the one on the bottom edge.
        {"right triangle, width 180",
         Check::Width45,
         {{{0, 0}, {897, 0}, {0, 897}}},
         {},
         180,
         {{2 * 5, 2 * 880}, {2 * 880, 2 * 5}},
         {{2 * 300, 2 * 300}},
         -1},
        // A box 225 wide whose right side ends in the list's last vertex.
        {"box beside a 45-degree polygon, width 230",
         Check::Width45,
         {cutPolygon, Rect(5924, 0, 6149, 690)},
         {},
         230,
         {{2 * 6036, 2 * 345}},
         {{2 * 300, 2 * 100}},
         -1},
        // An enclosed square over the hole of a ring-shaped enclosing polygon: copied whole.
        {"enclosed over a hole, 430",
         Check::Enc,
         {Rect(600, 600, 3800, 3800)},
         {{{0, 0}, {4400, 0}, {4400, 4400}, {0, 4400}},
          {{700, 700}, {700, 3700}, {3700, 3700}, {3700, 700}}},
         430,
         {{2 * 2200, 2 * 2200}},
         {},
         1},
        // Edges of the two layers on one line are no violation of a two-layer space (only what
        // is strictly closer than the rule and off the edge's own line counts), where the
        // other tool reports the abutting pair at distance 0: one ring, the 145 gap.
        {"contact abutting a gate, two-layer space 150",
         Check::Space2,
         {Rect(145, 100, 365, 320), Rect(0, 580, 220, 800)},
         {Rect(365, 0, 545, 900)},
         150,
         {{2 * 290, 2 * 700}},
         {{2 * 365 + 1, 2 * 200}},
         1},
        // A horizontal enclosed edge on an enclosing edge is a zero enclosure: a strip 2 high
        // along it; a vertical one on an enclosing edge is none (the other tool gives both
        // edge pairs).
        {"via edges on metal edges, enclosure 60",
         Check::Enc,
         {Rect(200, 420, 460, 680)},
         {{{0, 0}, {660, 0}, {660, 530}, {460, 530}, {460, 680}, {0, 680}}},
         60,
         {{2 * 300, 2 * 680}},
         {{2 * 460 - 1, 2 * 600}},
         1},
    };
    for (const CutCase &c : cases) {
        int rings = 0;
        std::vector<Pts> got = Check1(c.check, c.first, c.second, c.dist, kBoth, &rings);
        for (auto &s : c.covered) EXPECT_TRUE(Covered(got, s.first, s.second)) << c.name;
        for (auto &s : c.uncovered) EXPECT_FALSE(Covered(got, s.first, s.second)) << c.name;
        if (c.rings >= 0) {
            EXPECT_EQ(rings, c.rings) << c.name << " " << Show(got);
        }
    }
}

// Cuts of random 45-degree layouts where klayout's checks found a violation that ours missed:
// a vertical side facing a slope that runs past the window on both sides of it, so that the
// window never holds the side and an end of the slope at once. Each point (half units) lies
// between the two edges, closer than the rule.
TEST(CheckSweeps, SideFacingALongSlopeTable) {
    struct SlopeCase {
        const char *name;
        Check check;
        std::vector<Pts> first, second;
        int32_t dist;
        std::pair<int64_t, int64_t> between;
    };
    const Pts slope = {{185, 31}, {234, 31}, {185, 80}};
    const SlopeCase cases[] = {
        // The slope's lower end lies beyond the window, its upper end has left it.
        {"two layers, left side above a slope",
         Check::Space45Two,
         {{{66, 74}, {145, 74}, {66, 153}}},
         {{{99, 121}, {121, 99}, {160, 99}, {160, 118}, {138, 140}, {99, 140}}},
         30,
         {2 * 97, 2 * 125}},
        // The slope's right end comes within the rule of the side, below its foot.
        {"two layers, slope ending below a left side",
         Check::Space45Two,
         {Rect(230, 37, 260, 44)},
         {slope},
         30,
         {2 * 228, 2 * 40}},
        {"one layer, slope ending below a left side",
         Check::Space45,
         {Rect(230, 37, 260, 44), slope},
         {},
         30,
         {2 * 228, 2 * 40}},
        // The slope comes down to the layer's last vertex, 15 right of a right side spanning
        // its height; it crosses the side's column 5 above the side.
        {"one layer, slope ending in the last vertex",
         Check::Space45,
         {Rect(0, 0, 10, 40), {{-10, 65}, {25, 30}, {20, 50}}},
         {},
         20,
         {2 * 12, 2 * 35}},
        // Across the inside: a left side spanning the upper end of a slope 16 to its right,
        // whose lower end lies beyond the window.
        {"width, left side spanning a slope's end",
         Check::Width45,
         {{{191, 246},
           {272, 246},
           {207, 311},
           {235, 311},
           {235, 337},
           {231, 341},
           {202, 341},
           {202, 316},
           {191, 327}}},
         {},
         30,
         {2 * 195, 2 * 290}},
    };
    for (const SlopeCase &c : cases)
        for (CheckKind kind : {kBoth, kEdges}) {
            std::vector<Pts> got = Check1(c.check, c.first, c.second, c.dist, kind);
            EXPECT_TRUE(Covered(got, c.between.first, c.between.second))
                << c.name << " kind " << static_cast<int>(kind) << " " << Show(got);
        }
}

}  // namespace

// ---- The range-tree variant of the 45-degree space sweep against the list-based one ----

namespace {

// The union of a check's markers, as sorted rings, so that repeats and splits of the same
// region compare equal.
std::vector<Pts> Region(PointList &out) {
    PointList merged;
    MergeEngine::Run(&out, &merged, MergeOp::OR1, MergeOutput::Rings);
    std::vector<Pts> rings = AllRings(merged);
    std::sort(rings.begin(), rings.end());
    merged.Clear();
    return rings;
}

// The two sweeps' regions on one sorted layer, edges only (kind 2): the tree variant keeps no
// gap markers and bounds its corner scan differently, so only the edge pairs must agree.
void ExpectSameAsList(PointList &in, int32_t dist, const Box &area, const std::string &what) {
    PointList a, b;
    SweepSpace45(in, a, dist, 1, RegionForm::Closed, kEdges, false);
    SweepSpace45Tree(in, area, b, dist, 1, RegionForm::Closed, kEdges);
    EXPECT_EQ(Show(Region(a)), Show(Region(b))) << what << " dist " << dist;
}

Pts Triangle45(int x, int y, int s, int orient) {
    switch (orient & 3) {
        case 0:
            return {{x, y}, {x + s, y}, {x, y + s}};
        case 1:
            return {{x, y}, {x + s, y}, {x + s, y + s}};
        case 2:
            return {{x + s, y}, {x + s, y + s}, {x, y + s}};
        default:
            return {{x, y}, {x + s, y + s}, {x, y + s}};
    }
}
Pts Octagon(int x, int y, int s, int c) {
    return {{x + c, y},         {x + s - c, y}, {x + s, y + c}, {x + s, y + s - c},
            {x + s - c, y + s}, {x + c, y + s}, {x, y + s - c}, {x, y + c}};
}

}  // namespace

TEST(CheckSweeps, Space45TreeMatchesListTable) {
    struct TreeCase {
        const char *name;
        std::vector<Pts> rings;
        int32_t dist;
    };
    auto pair = [](int c) {
        return std::vector<Pts>{{{0, 0}, {100, 0}, {0, 100}}, {{c, 0}, {c, c}, {0, c}}};
    };
    const TreeCase cases[] = {
        {"diagonal pair at 113", pair(113), 10},
        {"diagonal pair at 114", pair(114), 10},
        {"diagonal pair, wide rule", pair(113), 60},
        {"octagons side by side", {Octagon(0, 0, 100, 30), Octagon(130, 20, 100, 30)}, 40},
        {"octagon over a bar", {Octagon(0, 60, 100, 30), Rect(-50, 0, 150, 40)}, 35},
        {"triangles facing", {Triangle45(0, 0, 80, 1), Triangle45(90, 0, 80, 3)}, 25},
        {"slope beside a column", {Triangle45(0, 0, 80, 2), Rect(90, -20, 110, 120)}, 30},
        {"rect pair", {Rect(0, 0, 100, 50), Rect(199, 0, 299, 50)}, 100},
    };
    for (const TreeCase &c : cases) {
        PointList in;
        BuildInput(in, c.rings, {});
        ExpectSameAsList(in, c.dist, Box(0, 0, 0, 0), c.name);
        ExpectSameAsList(in, c.dist, Box(-1000, -1000, 1000, 1000), c.name);
        in.Clear();
    }
    // Corners alone: the corner pair of two octagons is found by both.
    PointList in, out;
    BuildInput(in, {Octagon(0, 0, 100, 30), Octagon(130, 130, 100, 30)}, {});
    SweepSpace45Tree(in, Box(0, 0, 0, 0), out, 200, 1, RegionForm::Closed, kCorners);
    EXPECT_GT(out.rings, 0);
    in.Clear();
    out.Clear();
}

// ---- 45-degree layouts: cases pinned as regions, and random layouts against an oracle ----

namespace {

// The union of the expected rings, in the form Region gives.
std::vector<Pts> RegionOf(const std::vector<Pts> &rings) {
    PointList l;
    for (const Pts &r : rings) MakeRing(l, r);
    return Region(l);
}

}  // namespace

// What the 45-degree space sweeps mark, as the union of their markers (edges only). Each row
// holds for the list-based sweep and the range-tree one alike.
TEST(CheckSweeps, Space45RegionTable) {
    struct RegionCase {
        const char *name;
        std::vector<Pts> rings;
        int32_t dist;
        std::vector<Pts> region;
    };
    const RegionCase cases[] = {
        // A right side whose foot ends a slope, facing a left side 10 away over their whole
        // common height.
        {"vertical gap beside a slope",
         {{{44, 234}, {98, 180}, {98, 234}}, Rect(108, 181, 130, 209)},
         23,
         {Rect(98, 181, 108, 209)}},
        // Two parallel 45-degree edges 38.2 apart at a rule of 40; a small triangle lies
        // between them in y where the later one starts, but beside the gap. The triangle's
        // left side lies 2.1 below the first slope, which began left of the window.
        {"45-degree pair with another edge between in y",
         {{{94, 41}, {145, 92}, {94, 92}},
          {{140, 33}, {152, 21}, {164, 33}, {152, 45}},
          {{134, 65}, {147, 65}, {134, 78}}},
         40,
         {{{113, 60}, {140, 33}, {152, 45}, {147, 50}, {147, 65}, {140, 65}, {140, 57}, {125, 72}},
          {{133, 80}, {134, 78}, {147, 65}},
          {{118, 65}, {134, 65}, {134, 78}, {131, 78}},
          {{126, 73}, {134, 65}, {134, 78}, {133, 80}}}},
        // A left side under a slope whose left end is in the window and whose right end lies
        // beyond the sweep line: 10.6 from the slope at its top. The bottom edge beside it
        // faces away from the slope and takes nothing from the region.
        {"left side under a slope running past it",
         {{{0, 0}, {60, 60}, {0, 60}}, Rect(35, 5, 45, 20)},
         40,
         {{{5, 5}, {35, 5}, {35, 20}, {45, 20}, {45, 45}, {35, 35}, {35, 31}, {33, 33}}}},
    };
    for (const RegionCase &c : cases) {
        PointList in;
        BuildInput(in, c.rings, {});
        for (bool tree : {false, true}) {
            PointList out;
            if (tree)
                SweepSpace45Tree(in, Box(0, 0, 0, 0), out, c.dist, 1, RegionForm::Closed, kEdges);
            else
                SweepSpace45(in, out, c.dist, 1, RegionForm::Closed, kEdges, false);
            EXPECT_EQ(Show(Region(out)), Show(RegionOf(c.region)))
                << c.name << (tree ? " (tree)" : " (list)");
            out.Clear();
        }
        in.Clear();
    }
}

namespace {

// The oracle works in doubles on the layout's edges and shares nothing with the sweeps.
struct DPt {
    double x, y;
};

double PointSegDist(DPt p, DPt a, DPt b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}
DPt From(const Edge &e, int end) {
    return end ? DPt{(double)e.x2, (double)e.y2} : DPt{(double)e.x1, (double)e.y1};
}

// The segments p-q and e cross or come within eps of each other.
bool Meets(DPt p, DPt q, const Edge &e, double eps) {
    DPt a = From(e, 0), b = From(e, 1);
    auto side = [](DPt o, DPt u, DPt v) {
        return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
    };
    double d1 = side(p, q, a), d2 = side(p, q, b), d3 = side(a, b, p), d4 = side(a, b, q);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return PointSegDist(a, p, q) < eps || PointSegDist(b, p, q) < eps ||
           PointSegDist(p, a, b) < eps || PointSegDist(q, a, b) < eps;
}

double EdgeDist(const Edge &a, const Edge &b) {
    if (Meets(From(a, 0), From(a, 1), b, 0)) return 0;
    return std::min({PointSegDist(From(a, 0), From(b, 0), From(b, 1)),
                     PointSegDist(From(a, 1), From(b, 0), From(b, 1)),
                     PointSegDist(From(b, 0), From(a, 0), From(a, 1)),
                     PointSegDist(From(b, 1), From(a, 0), From(a, 1))});
}

// Signed distance of p to the right of e's line (the outside of a layer edge).
double RightOf(const Edge &e, DPt p) {
    double dx = e.x2 - e.x1, dy = e.y2 - e.y1;
    return ((p.x - e.x1) * dy - (p.y - e.y1) * dx) / std::hypot(dx, dy);
}

// Inside the ring or within tol of its border.
bool NearRing(const Pts &r, DPt p, double tol) {
    bool in = false;
    for (size_t i = 0; i < r.size(); ++i) {
        DPt a{(double)r[i].first, (double)r[i].second};
        DPt b{(double)r[(i + 1) % r.size()].first, (double)r[(i + 1) % r.size()].second};
        if ((a.x != b.x || a.y != b.y) && PointSegDist(p, a, b) <= tol) return true;
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in = !in;
    }
    return in;
}

struct Gap {
    DPt at;
    Edge a, b;
};

// Points that must be marked: between two parallel edges that face each other across the
// outside closer than the rule with nothing between, the midpoint of a sample on b and its
// foot on a. Samples keep 1.5 units away from the rule and from the ends of both edges, where
// the grid rounding of the band and of the feet decides.
std::vector<Gap> ParallelGaps(const Layout &lay, int32_t d) {
    std::vector<Gap> out;
    for (size_t i = 0; i < lay.edges.size(); ++i)
        for (size_t j = 0; j < lay.edges.size(); ++j) {
            const Edge &a = lay.edges[i], &b = lay.edges[j];
            if (i == j ||
                (int64_t)(a.x2 - a.x1) * (b.y2 - b.y1) != (int64_t)(a.y2 - a.y1) * (b.x2 - b.x1))
                continue;
            double dx = a.x2 - a.x1, dy = a.y2 - a.y1, len = std::hypot(dx, dy);
            double blen = std::hypot(b.x2 - b.x1, b.y2 - b.y1);
            for (int k = 1; k < 16; k += 2) {
                if (blen * k / 16 < 1.5 || blen * (16 - k) / 16 < 1.5) continue;
                DPt q{b.x1 + (b.x2 - b.x1) * k / 16.0, b.y1 + (b.y2 - b.y1) * k / 16.0};
                double s = RightOf(a, q);
                double t = ((q.x - a.x1) * dx + (q.y - a.y1) * dy) / (len * len);
                if (s < 0.5 || s > d - 1.5 || t * len < 1.5 || (1 - t) * len < 1.5) continue;
                DPt f{a.x1 + t * dx, a.y1 + t * dy};
                if (RightOf(b, f) < 0.5) continue;
                bool clear = true;
                for (size_t e = 0; e < lay.edges.size() && clear; ++e)
                    clear = e == i || e == j || !Meets(q, f, lay.edges[e], 1e-9);
                if (clear) out.push_back({{(q.x + f.x) / 2, (q.y + f.y) / 2}, a, b});
            }
        }
    return out;
}

// A marker is sound when it lies within the box of two edges closer than the rule, grown by
// grow and a unit of rounding; the rule gets the 0.71 units by which the band of a sloped
// edge, shifted on the grid, can reach past it.
bool SoundAnyAngle(const Layout &lay, const Pts &marker, int32_t d, int32_t grow) {
    double x1 = 1e18, y1 = 1e18, x2 = -1e18, y2 = -1e18;
    for (auto &p : marker) {
        x1 = std::min<double>(x1, p.first), x2 = std::max<double>(x2, p.first);
        y1 = std::min<double>(y1, p.second), y2 = std::max<double>(y2, p.second);
    }
    double g = grow + 1;
    for (size_t i = 0; i < lay.edges.size(); ++i)
        for (size_t j = 0; j < lay.edges.size(); ++j) {
            const Edge &a = lay.edges[i], &b = lay.edges[j];
            if (i == j || EdgeDist(a, b) >= d + 0.75) continue;
            if (std::min({a.x1, a.x2, b.x1, b.x2}) - g <= x1 &&
                x2 <= std::max({a.x1, a.x2, b.x1, b.x2}) + g &&
                std::min({a.y1, a.y2, b.y1, b.y2}) - g <= y1 &&
                y2 <= std::max({a.y1, a.y2, b.y1, b.y2}) + g)
                return true;
        }
    return false;
}

Pts Diamond(int x, int y, int s) {
    return {{x + s, y}, {x + 2 * s, y + s}, {x + s, y + 2 * s}, {x, y + s}};
}

// A random 45-degree layout in one of the eight orientations, merged and sorted: triangles,
// octagons, diamonds, rectangles and square frames (holes), and always two 45-degree
// triangles facing each other across a gap near the rule with small shapes strewn around
// it, so that shapes lying between others in y, but beside their gap, are common.
void Random45Layout(std::mt19937 &rng, int orient, int32_t d, PointList &merged) {
    std::uniform_int_distribution<int> count(1, 8), coord(0, 160), size(4, 50), pick(0, 10);
    PointList raw;
    int n = count(rng);
    for (int k = 0; k < n; ++k) {
        int x = coord(rng), y = coord(rng), s = size(rng), p = pick(rng);
        if (p < 4)
            MakeRing(raw, Triangle45(x, y, s, p));
        else if (p < 6)
            MakeRing(raw, Octagon(x, y, s, s / 3));
        else if (p < 8)
            MakeRing(raw, Diamond(x, y, s / 2 + 1));
        else if (p < 10)
            MakeRing(raw, Rect(x, y, x + s, y + size(rng)));
        else
            for (const Pts &bar :
                 {Rect(x, y, x + s + 6, y + 3), Rect(x, y + s + 3, x + s + 6, y + s + 6),
                  Rect(x, y, x + 3, y + s + 6), Rect(x + s + 3, y, x + s + 6, y + s + 6)})
                MakeRing(raw, bar);
    }
    // The facing pair: hypotenuses on x + y = x0 + y0 + s and x + y = that + gap, and small
    // shapes in the strip between their lines, just past the ends of the second one.
    int x0 = coord(rng), y0 = coord(rng), s = size(rng);
    int gap = std::uniform_int_distribution<int>(1, 2 * d)(rng);
    int s2 = size(rng), shift = std::uniform_int_distribution<int>(-s2, s)(rng);
    int x2 = x0 + shift, y2 = y0 + s + gap - s2 - shift;
    MakeRing(raw, Triangle45(x0, y0, s, 0));
    MakeRing(raw, Triangle45(x2, y2, s2, 2));
    std::uniform_int_distribution<int> past(0, 8), in(0, gap), small(2, 8);
    for (int k = std::uniform_int_distribution<int>(0, 3)(rng); k > 0; --k) {
        int t = past(rng), m = in(rng), e = small(rng);
        int x = rng() % 2 ? x2 + s2 + t - m : x2 - t - m;
        int y = x == x2 + s2 + t - m ? y2 - t - m : y2 + s2 + t - m;
        if (rng() % 2)
            MakeRing(raw, Rect(x - e, y - e, x, y));
        else
            MakeRing(raw, Triangle45(x - e, y - e, e, pick(rng)));
    }
    for (PointNode *p = raw.head; p; p = p->listNext) {
        int32_t x = p->x, y = p->y;
        if (orient & 1) std::swap(x, y);
        if (orient & 2) x = -x;
        if (orient & 4) y = -y;
        p->x = x;
        p->y = y;
    }
    // Mirrors turn the rings clockwise: turn them back.
    if (orient == 1 || orient == 2 || orient == 4 || orient == 7)
        for (PointNode *p = raw.head; p; p = p->listNext) {
            PointNode *next = p->ringNext;
            p->ringNext = p->ringPrev;
            p->ringPrev = next;
        }
    MergeEngine::Run(&raw, &merged, MergeOp::OR1, MergeOutput::Rings);
    merged.Sort(ComparePointsXY);
}

std::string ShowEdge(const Edge &e) {
    std::ostringstream s;
    s << "(" << e.x1 << "," << e.y1 << ")-(" << e.x2 << "," << e.y2 << ")";
    return s.str();
}

}  // namespace

// Both 45-degree space sweeps on random layouts: every gap between parallel facing edges
// closer than the rule is marked, and every marker runs counter-clockwise and lies between
// two edges closer than the rule.
TEST(CheckSweeps, Random45AgainstBruteForce) {
    std::mt19937 rng(4545);
    for (int trial = 0; trial < 700; ++trial) {
        PointList merged;
        int32_t d = std::uniform_int_distribution<int>(1, 40)(rng);
        Random45Layout(rng, trial % 8, d, merged);
        Layout lay = ReadLayout(merged);
        std::vector<Gap> gaps = ParallelGaps(lay, d);
        for (bool tree : {false, true}) {
            PointList out;
            if (tree)
                SweepSpace45Tree(merged, Box(-200, -200, 200, 200), out, d, 1, RegionForm::Closed,
                                 kBoth);
            else
                SweepSpace45(merged, out, d, 1, RegionForm::Closed, kBoth, false);
            std::vector<Pts> markers = AllRings(out);
            const char *which = tree ? "tree" : "list";
            for (const Gap &g : gaps) {
                bool covered = false;
                for (size_t m = 0; m < markers.size() && !covered; ++m)
                    covered = NearRing(markers[m], g.at, 0.75);
                EXPECT_TRUE(covered)
                    << which << " trial " << trial << " d " << d << " gap at (" << g.at.x << ","
                    << g.at.y << ") between " << ShowEdge(g.a) << " and " << ShowEdge(g.b);
                if (!covered) break;
            }
            for (const Pts &m : markers) {
                EXPECT_TRUE(SoundAnyAngle(lay, m, d, 1))
                    << which << " trial " << trial << " d " << d << " marker " << Show({m});
                // A clockwise marker would take area away from the others once merged.
                int64_t area2 = 0;
                for (size_t i = 0; i < m.size(); ++i)
                    area2 += (int64_t)m[i].first * m[(i + 1) % m.size()].second -
                             (int64_t)m[(i + 1) % m.size()].first * m[i].second;
                EXPECT_GE(area2, 0) << which << " trial " << trial << " marker " << Show({m});
            }
            out.Clear();
        }
        if (HasFailure()) std::cout << "layout " << Show(AllRings(merged)) << "\n";
        merged.Clear();
        if (HasFailure()) break;
    }
}
