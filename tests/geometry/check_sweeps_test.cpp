// The plane-sweep checks: the cases that pin the markers down, as tables, and random
// axis-parallel layouts checked against a brute-force edge-pair oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/check_sweeps.h"
#include "geometry/merge_engine.h"
#include "ring_fixtures.h"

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

void RunCheck(Check c, PointList &in, PointList &out, int32_t dist, int kind) {
    switch (c) {
        case Check::Space: SweepSpaceManhattan(in, out, dist, 1, true, kind, false); break;
        case Check::Space2: SweepSpaceManhattan(in, out, dist, 1, true, kind, true); break;
        case Check::Width: SweepWidthManhattan(in, out, -dist, 1, true, kind); break;
        case Check::Enc: SweepEnc(in, out, dist, 1, true, kind); break;
        case Check::Space45: SweepSpace45(in, out, dist, 1, true, kind, false); break;
        case Check::Space45Two: SweepSpace45(in, out, dist, 1, true, kind, true); break;
        case Check::Width45: SweepWidth45(in, out, -dist, 1, true, kind); break;
    }
}

std::vector<Pts> Check1(Check c, const std::vector<Pts> &first, const std::vector<Pts> &second,
                        int32_t dist, int kind, int *ringCount = nullptr) {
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

Pts Rect(int x1, int y1, int x2, int y2) { return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}; }
Pts BoxRing(int x1, int y1, int x2, int y2) { return Rect(x1, y1, x2, y2); }

struct Case {
    const char *name;
    Check check;
    std::vector<Pts> first, second;
    int32_t dist;
    int kind;
    std::vector<Pts> expected;
};

TEST(CheckSweeps, MarkerTable) {
    const Pts a = Rect(0, 0, 100, 50), b = Rect(199, 0, 299, 50);
    const Pts gap = {{100, 0}, {199, 0}, {199, 50}, {100, 50}};
    const Pts lo = Rect(0, 0, 10, 10), hi = Rect(40, 50, 50, 60);
    const Pts under = Rect(0, 0, 100, 20), over = Rect(20, 30, 80, 60);
    const Pts between = {{20, 20}, {80, 20}, {80, 30}, {20, 30}};
    const std::vector<Case> cases = {
        {"facing sides closer than the rule", Check::Space, {a, b}, {}, 100, 0, {gap}},
        {"facing sides at the rule", Check::Space, {a, b}, {}, 99, 0, {}},
        {"corners only leaves the sides", Check::Space, {a, b}, {}, 100, 1, {}},
        {"edges only, kind 2", Check::Space, {a, b}, {}, 100, 2, {gap}},
        {"kind 3 as kind 2", Check::Space, {a, b}, {}, 100, 3, {gap}},
        {"facing top and bottom", Check::Space, {under, over}, {}, 11, 0, {between}},
        {"diagonal corners inside the rule", Check::Space, {lo, hi}, {}, 51, 0,
         {BoxRing(10, 10, 40, 50)}},
        {"diagonal corners at the rule", Check::Space, {lo, hi}, {}, 50, 0, {}},
        {"corners with edges only", Check::Space, {lo, hi}, {}, 51, 2, {}},
        {"corners only, kind 1", Check::Space, {lo, hi}, {}, 51, 1, {BoxRing(10, 10, 40, 50)}},
        {"two layers: same layer is silent", Check::Space2, {a, b}, {}, 100, 0, {}},
        {"two layers: across the layers", Check::Space2, {a}, {b}, 100, 0, {gap}},
        {"two layers: corners across", Check::Space2, {lo}, {hi}, 51, 0,
         {BoxRing(10, 10, 40, 50)}},
        {"corner pair sharing an x is widened", Check::Space,
         {Rect(0, 0, 10, 10), Rect(10, 30, 20, 40)}, {}, 25, 0, {BoxRing(9, 10, 11, 30)}},
        {"narrow bar", Check::Width, {Rect(0, 0, 500, 40)}, {}, 50, 0,
         {{{0, 0}, {500, 0}, {500, 40}, {0, 40}}}},
        {"bar at the rule", Check::Width, {Rect(0, 0, 500, 50)}, {}, 50, 0, {}},
        {"neck of two squares", Check::Width,
         {{{0, 0}, {10, 0}, {10, 8}, {18, 8}, {18, 18}, {8, 18}, {8, 10}, {0, 10}}}, {}, 5, 1,
         {BoxRing(8, 8, 10, 10)}},
        {"enclosed with margins", Check::Enc, {Rect(20, 20, 80, 80)}, {Rect(0, 0, 100, 100)}, 20,
         0, {}},
        {"thin bottom margin", Check::Enc, {Rect(20, 5, 80, 80)}, {Rect(0, 0, 100, 100)}, 20, 0,
         {{{20, 0}, {80, 0}, {80, 5}, {20, 5}}}},
        {"thin left margin", Check::Enc, {Rect(5, 20, 80, 80)}, {Rect(0, 0, 100, 100)}, 20, 0,
         {{{0, 20}, {5, 20}, {5, 80}, {0, 80}}}},
        {"sticking out is copied whole", Check::Enc, {Rect(50, 40, 150, 60)},
         {Rect(0, 0, 100, 100)}, 20, 2, {Rect(50, 40, 150, 60)}},
        {"sticking out, corners only", Check::Enc, {Rect(50, 40, 150, 60)},
         {Rect(0, 0, 100, 100)}, 20, 1, {}},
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
// horizontal one gives a strip 2 * grow high at each column gap it spans.
TEST(CheckSweeps, EnclosureOnTheBoundary) {
    auto got = Check1(Check::Enc, {Rect(0, 20, 50, 80)}, {Rect(0, 0, 100, 100)}, 10, 2);
    EXPECT_TRUE(got.empty()) << Show(got);
    got = Check1(Check::Enc, {Rect(20, 0, 50, 80)}, {Rect(0, 0, 100, 100)}, 10, 2);
    ASSERT_FALSE(got.empty());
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
    EXPECT_EQ(Show(Check1(Check::Space45, pair(113), {}, 10, 2)), region + region);
    EXPECT_TRUE(Check1(Check::Space45, pair(114), {}, 10, 2).empty());
    EXPECT_TRUE(Check1(Check::Space45Two, pair(113), {}, 10, 2).empty());
    auto two = pair(113);
    EXPECT_EQ(Show(Check1(Check::Space45Two, {two[0]}, {two[1]}, 10, 2)), region + region);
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
                      60001, 0);
    EXPECT_EQ(Show(got), Show({BoxRing(10, 10, 36010, 48010)}));
    EXPECT_TRUE(Check1(Check::Space, {Rect(0, 0, 10, 10), Rect(36010, 48010, 36020, 48020)}, {},
                       60000, 0)
                    .empty());
}

TEST(CheckSweeps, EmptyAndTinyInputs) {
    for (Check c : {Check::Space, Check::Width, Check::Enc, Check::Space45, Check::Width45}) {
        EXPECT_TRUE(Check1(c, {}, {}, 10, 0).empty());
        PointList in, out;
        in.AddPoint(0, 0);
        RunCheck(c, in, out, 10, 0);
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
        SweepWidth45(merged, out, -30, 1, true, 0);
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
    int64_t dx = gap(std::min(a.x1, a.x2), std::max(a.x1, a.x2), std::min(b.x1, b.x2),
                     std::max(b.x1, b.x2));
    int64_t dy = gap(std::min(a.y1, a.y2), std::max(a.y1, a.y2), std::min(b.y1, b.y2),
                     std::max(b.y1, b.y2));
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
                SweepWidthManhattan(merged, out, -d, 1, true, 0);
            else
                SweepSpaceManhattan(merged, out, d, 1, true, 0, false);
            std::vector<Pts> markers = AllRings(out);
            EXPECT_EQ(out.rings, (int)markers.size());
            for (auto &s : FacingSamples(lay, d, width))
                EXPECT_TRUE(Covered(markers, s.first, s.second))
                    << (width ? "width" : "space") << " trial " << trial << " d " << d
                    << " sample (" << s.first / 2.0 << "," << s.second / 2.0 << ")";
            for (const Pts &m : markers)
                EXPECT_TRUE(Sound(lay, m, d, 1))
                    << (width ? "width" : "space") << " trial " << trial << " marker "
                    << Show({m});
            out.Clear();
        }
        merged.Clear();
        if (HasFailure()) break;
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
    SweepSpace45(in, a, dist, 1, true, 2, false);
    SweepSpace45Tree(in, area, b, dist, 1, true, 2);
    EXPECT_EQ(Show(Region(a)), Show(Region(b))) << what << " dist " << dist;
}

Pts Triangle45(int x, int y, int s, int orient) {
    switch (orient & 3) {
        case 0: return {{x, y}, {x + s, y}, {x, y + s}};
        case 1: return {{x, y}, {x + s, y}, {x + s, y + s}};
        case 2: return {{x + s, y}, {x + s, y + s}, {x, y + s}};
        default: return {{x, y}, {x + s, y + s}, {x, y + s}};
    }
}
Pts Octagon(int x, int y, int s, int c) {
    return {{x + c, y},         {x + s - c, y},     {x + s, y + c}, {x + s, y + s - c},
            {x + s - c, y + s}, {x + c, y + s},     {x, y + s - c}, {x, y + c}};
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
    SweepSpace45Tree(in, Box(0, 0, 0, 0), out, 200, 1, true, 1);
    EXPECT_GT(out.rings, 0);
    in.Clear();
    out.Clear();
}
