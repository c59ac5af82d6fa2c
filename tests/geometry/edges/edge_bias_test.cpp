// Edge values on vertices, their clean-up runs and the bias that moves every edge by its value.
#include "geometry/edges/edge_bias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::Xy;

namespace {

// A ring whose points are (x, y, value, marked).
struct V {
    int32_t x, y, value;
    // In these rings the marked points are the polygon's corners, and the unmarked ones split an
    // edge into pieces that each carry their own value.
    bool marked;
};

// Pairs each V with the node reached by as many ringNext steps from the first node. The value set
// on a node is the value of the edge from it to its ringNext, so V i's value belongs to the edge
// ending at V i+1.
PointNode *MakeValuedRing(PointList &list, const std::vector<V> &pts) {
    Pts xy;
    for (const V &v : pts) xy.emplace_back(v.x, v.y);
    PointNode *first = MakeRing(list, xy);
    PointNode *n = first;
    for (const V &v : pts) {
        if (v.marked) n->flags |= PointNode::Marked;
        // Called after Marked is set, so it must keep the non-value bits, as StoreReadAndCopy
        // checks.
        SetEdgeValue(n, v.value);
        n = n->ringNext;
    }
    return first;
}

// The ring from the node at (x, y): points with their values.
std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>> Read(const PointList &list, int32_t x,
                                                                  int32_t y) {
    std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>> out;
    // If several nodes share (x, y), the last one in list order is taken; an absent point gives an
    // empty result.
    const PointNode *start = nullptr;
    for (const PointNode *n = list.head; n; n = n->listNext)
        if (n->x == x && n->y == y) start = n;
    if (!start) return out;
    const PointNode *n = start;
    // The walk stops only on coming back to start, so it needs a closed ring.
    do {
        out.push_back({Xy(n), EdgeValue(n)});
        n = n->ringNext;
    } while (n != start);
    return out;
}

TEST(EdgeValueBits, StoreReadAndCopy) {
    PointList list;
    PointNode *n = list.AddPoint(0, 0);
    PointNode *m = list.AddPoint(1, 1);
    // The non-value bits are preset so that the test can check SetEdgeValue leaves them alone.
    n->flags = 0x8003;
    SetEdgeValue(n, -5);
    // The value sits in the bits between: a sign bit 0x4 and the magnitude shifted left by 3, so
    // -5 gives 5 << 3 = 0x28 plus 0x4, which is 0x2C.
    EXPECT_EQ(n->flags & 0x7FFC, 0x2C);
    EXPECT_EQ(n->flags & 0x8003, 0x8003);
    m->flags = PointNode::Marked;
    // The first argument receives the value and keeps its own Marked bit.
    CopyEdgeValue(m, n);
    EXPECT_EQ(m->flags, PointNode::Marked | 0x2C);
    // Both ends of the range, ±4095, round-trip, and 4095 is the widest magnitude that shifted by
    // 3 still fits below the top bit.
    for (int32_t v : {0, 1, -1, 17, -300, 4095, -4095}) {
        n->flags = PointNode::Deleted | PointNode::Visited;
        SetEdgeValue(n, v);
        EXPECT_EQ(EdgeValue(n), v) << v;
        EXPECT_EQ(n->flags & 0x8003, PointNode::Deleted | PointNode::Visited) << v;
    }
    // Too large for the flag bits: refused, and nothing spills into Deleted.
    for (int32_t v : {4096, -4096, 70000, INT32_MIN}) {
        n->flags = PointNode::Marked;
        SetEdgeValue(n, 12);
        try {
            SetEdgeValue(n, v);
            ADD_FAILURE() << v << " accepted";
        } catch (const Error &e) {
            EXPECT_STREQ(e.DomainText(), "DRC");
            EXPECT_NE(std::string(e.Message()).find("outside -4095..4095"), std::string::npos);
        }
        // A refused value leaves the earlier 12 in place rather than clearing it.
        EXPECT_EQ(n->flags, PointNode::Marked | (12 << 3)) << v;
    }
    list.Clear();
}

// The bottom edge has pieces 0..100 and 100..200 valued 10 and 200..400 valued 12. Their spread of
// 2 is within the tolerance, so all three join. Mode 2 gives the length-weighted mean (100 * 10 +
// 100 * 10 + 200 * 12) / 400 = 11, mode 0 gives 10, and modes 1 and -1 give 12.
TEST(EdgeValueRuns, CloseValuesJoinByMode) {
    struct Case {
        int mode;
        int32_t expected;
    } cases[] = {{0, 10}, {1, 12}, {-1, 12}, {2, 11}, {5, 11}};
    for (const Case &c : cases) {
        PointList list;
        MakeValuedRing(list, {{0, 0, 10, true},
                              {100, 0, 10, false},
                              {200, 0, 12, false},
                              {400, 0, 0, true},
                              {400, 400, 0, true},
                              {0, 400, 0, true}});
        MergeEdgeValueRuns(list, EdgeValueJoinOfMode(c.mode), 0, 2);
        EXPECT_EQ(Read(list, 0, 0),
                  (std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>>{
                      {{0, 0}, c.expected}, {{400, 0}, 0}, {{400, 400}, 0}, {{0, 400}, 0}}))
            << "mode " << c.mode;
        // Both split nodes are removed, and the point count follows the node count down from 6 to
        // 4.
        EXPECT_EQ(list.points, 4);
        EXPECT_EQ(list.CountNodes(), 4);
        list.Clear();
    }
    // Beyond the tolerance nothing joins.
    PointList apart;
    MakeValuedRing(apart,
                   {{0, 0, 10, true}, {100, 0, 13, false}, {400, 0, 0, true}, {400, 400, 0, true}});
    // A spread of 3 exceeds 2, so the returned count is 0 and no node is removed.
    EXPECT_EQ(MergeEdgeValueRuns(apart, EdgeValueJoin::Mean, 0, 2), 0);
    EXPECT_EQ(apart.points, 4);
    apart.Clear();
}

// The end pieces, 20 long each, are within the guard length of 20 and keep their values 5 and 7
// while the inner two join.
TEST(EdgeValueRuns, GuardPiecesStayOutAndThenTakeTheirNeighboursValues) {
    PointList list;
    MakeValuedRing(list, {{0, 0, 5, true},
                          {20, 0, 10, false},
                          {200, 0, 11, false},
                          {380, 0, 7, false},
                          {400, 0, 0, true},
                          {400, 400, 0, true},
                          {0, 400, 0, true}});
    MergeEdgeValueRuns(list, EdgeValueJoin::Mean, 20, 2);
    using R = std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>>;
    EXPECT_EQ(Read(list, 0, 0), (R{{{0, 0}, 5},
                                   {{20, 0}, 11},  // (180 * 10 + 180 * 11) / 360 = 10.5
                                   {{380, 0}, 7},
                                   {{400, 0}, 0},
                                   {{400, 400}, 0},
                                   {{0, 400}, 0}}));
    // Propagation then hands the guard pieces their neighbour's value 11, and the whole edge
    // becomes one piece.
    PropagateEdgeValues(list, EdgeValueJoin::Mean);
    EXPECT_EQ(Read(list, 0, 0), (R{{{0, 0}, 11}, {{400, 0}, 0}, {{400, 400}, 0}, {{0, 400}, 0}}));
    EXPECT_EQ(list.points, 4);
    list.Clear();
}

TEST(EdgeValueRuns, SmoothingFormsWindowsOfTheMinimumLength) {
    using R = std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>>;
    // An edge 1500 long, shorter than two windows of 1000: one piece.
    PointList shortEdge;
    MakeValuedRing(shortEdge, {{0, 0, 30, true},
                               {500, 0, 10, false},
                               {900, 0, 20, false},
                               {1500, 0, 0, true},
                               {1500, 100, 0, true},
                               {0, 100, 0, true}});
    // Min over 30, 10 and 20 gives 10.
    SmoothEdgeValues(shortEdge, 1000, 0, EdgeValueJoin::Min);
    EXPECT_EQ(Read(shortEdge, 0, 0),
              (R{{{0, 0}, 10}, {{1500, 0}, 0}, {{1500, 100}, 0}, {{0, 100}, 0}}));
    shortEdge.Clear();

    // 5000 long with pieces every 300, piece i valued i: windows end at the first split
    // point at least 1000 from their start; the short rest joins the last window.
    std::vector<V> pts = {{0, 0, 0, true}};
    for (int i = 1; i * 300 < 5000; ++i) pts.push_back({i * 300, 0, i, false});
    pts.push_back({5000, 0, 0, true});
    pts.push_back({5000, 100, 0, true});
    pts.push_back({0, 100, 0, true});
    PointList list;
    MakeValuedRing(list, pts);
    SmoothEdgeValues(list, 1000, 0, EdgeValueJoin::Min);
    // Traced: 0..1200 holds pieces 0 to 3 (min 0), 1200..2400 holds pieces 4 to 7, and 2400..3600
    // holds pieces 8 to 11. The rest, 4800..5000, is only 200 long and folds into 3600..5000,
    // whose min is 12.
    EXPECT_EQ(Read(list, 0, 0), (R{{{0, 0}, 0},
                                   {{1200, 0}, 4},
                                   {{2400, 0}, 8},
                                   {{3600, 0}, 12},
                                   {{5000, 0}, 0},
                                   {{5000, 100}, 0},
                                   {{0, 100}, 0}}));
    list.Clear();
}

TEST(EdgeValueRuns, CleanUpsNoOperationCallsYet) {
    using R = std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>>;
    // The bottom edge's pieces are 100, 200, 100 and 100 long, valued 4, 10, 20 and 6.
    const std::vector<V> edge = {{0, 0, 4, true},    {100, 0, 10, false}, {300, 0, 20, false},
                                 {400, 0, 6, false}, {500, 0, 0, true},   {500, 100, 0, true},
                                 {0, 100, 0, true}};
    struct Case {
        const char *name;
        // A plain function pointer, which the captureless lambdas below convert to.
        int (*run)(PointList &);
        R expected;
    } cases[] = {
        {"average, guard", [](PointList &l) { return AverageEdgeValueRuns(l, 1); },
         // (200 * 10 + 100 * 20) / 300 = 13.3
         R{{{0, 0}, 4},
           {{100, 0}, 13},
           {{400, 0}, 6},
           {{500, 0}, 0},
           {{500, 100}, 0},
           {{0, 100}, 0}}},
        {"average, no guard", [](PointList &l) { return AverageEdgeValueRuns(l, 0); },
         // (100 * 4 + 200 * 10 + 100 * 20 + 100 * 6) / 500 = 10
         R{{{0, 0}, 10}, {{500, 0}, 0}, {{500, 100}, 0}, {{0, 100}, 0}}},
        {"drop tiny, none tiny", [](PointList &l) { return DropTinyEdges(l, 50); },
         R{{{0, 0}, 4},
           {{100, 0}, 10},
           {{300, 0}, 20},
           {{400, 0}, 6},
           {{500, 0}, 0},
           {{500, 100}, 0},
           {{0, 100}, 0}}},
        {"drop tiny, 100 units",
         // In list order: (400,0)->(500,0) is no shorter than the piece before it, so it
         // stays; (300,0)->(400,0) runs in line both ways and its piece before is longer, so
         // it takes the next value (6); (0,0)->(100,0) runs in line only after, and takes 10.
         [](PointList &l) { return DropTinyEdges(l, 101); },
         R{{{0, 0}, 10}, {{300, 0}, 6}, {{500, 0}, 0}, {{500, 100}, 0}, {{0, 100}, 0}}},
        {"absorb short pieces",
         // (400,0)->(500,0) joins the piece before it, (20 + 6) / 2 = 13; the corner piece
         // (0,0)->(100,0) takes a window 150 long, (100 * 4 + 50 * 10) / 150 = 6.
         [](PointList &l) { return AbsorbShortEdges(l, 150, 0); },
         R{{{0, 0}, 6},
           {{150, 0}, 10},
           {{300, 0}, 13},
           {{500, 0}, 0},
           {{500, 100}, 0},
           {{0, 100}, 0}}},
    };
    for (const Case &c : cases) {
        PointList list;
        MakeValuedRing(list, edge);
        c.run(list);
        EXPECT_EQ(Read(list, 0, 0), c.expected) << c.name;
        // Every clean-up must keep the points field equal to the nodes actually left in the list.
        EXPECT_EQ(list.CountNodes(), list.points) << c.name;
        list.Clear();
    }
}

// Holds the output's rings and counts, copied before Bias clears both lists.
struct Biased {
    std::vector<Pts> rings;
    int32_t points, ringCount;
};

// Puts every ring in one input list, so the rings are biased in a single call. Every input node
// must come back without Visited, and the output's points field must match its node count.
Biased Bias(const std::vector<std::vector<V>> &rings) {
    PointList in, out;
    for (const auto &r : rings) MakeValuedRing(in, r);
    ApplyEdgeBias(in, out);
    for (const PointNode *n = in.head; n; n = n->listNext)
        EXPECT_EQ(n->flags & PointNode::Visited, 0);
    Biased b{AllRings(out), out.points, out.rings};
    EXPECT_EQ(out.CountNodes(), out.points);
    in.Clear();
    out.Clear();
    return b;
}

// A counter-clockwise 100 by 100 square whose four corners are all marked and whose edges all
// carry the same value.
std::vector<V> Square(int32_t value) {
    return {
        {0, 0, value, true}, {100, 0, value, true}, {100, 100, value, true}, {0, 100, value, true}};
}

TEST(EdgeBias, EdgesMoveByTheirValues) {
    struct Case {
        const char *name;
        std::vector<std::vector<V>> in;
        std::vector<Pts> out;
    } cases[] = {
        {"grow", {Square(10)}, {{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}}},
        {"shrink", {Square(-10)}, {{{10, 10}, {90, 10}, {90, 90}, {10, 90}}}},
        {"unmoved", {Square(0)}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}},
        {"unmoved, collinear point simplified",
         {{{0, 0, 0, true},
           {50, 0, 0, false},
           {100, 0, 0, true},
           {100, 100, 0, true},
           {0, 100, 0, true}}},
         {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}},
        {"jog at a split",
         {{{0, 0, 10, true},
           {50, 0, 20, false},
           {100, 0, 0, true},
           {100, 100, 0, true},
           {0, 100, 0, true}}},
         {{{0, -10}, {50, -10}, {50, -20}, {100, -20}, {100, 100}, {0, 100}}}},
        {"one edge out",
         {{{0, 0, 0, true}, {100, 0, 0, true}, {100, 100, 5, true}, {0, 100, 0, true}}},
         {{{0, 0}, {100, 0}, {100, 105}, {0, 105}}}},
        {"collapse", {Square(-50)}, {}},
        {"two rings, one collapses",
         {Square(-50),
          {{200, 0, 1, true}, {300, 0, 1, true}, {300, 100, 1, true}, {200, 100, 1, true}}},
         {{{199, -1}, {301, -1}, {301, 101}, {199, 101}}}},
    };
    for (const Case &c : cases) {
        Biased b = Bias(c.in);
        EXPECT_EQ(b.rings, c.out) << c.name;
        EXPECT_EQ(b.ringCount, static_cast<int32_t>(c.out.size())) << c.name;
    }
}

TEST(EdgeBias, DegenerateRingsNeverDivideByZero) {
    // Two nodes: the neighbours of each node are one node. One node: its own neighbour.
    Biased two = Bias({{{0, 0, 5, true}, {100, 0, 3, true}}});
    // The edge to (100, 0) moves 5 to its right, to y = -5, and the edge back moves 3 to its own
    // right, to y = 3, giving a 100 by 8 rectangle.
    EXPECT_EQ(two.rings, (std::vector<Pts>{{{0, -5}, {100, -5}, {100, 3}, {0, 3}}}));
    Biased slanted = Bias({{{0, 0, 5, true}, {100, 60, 5, true}}});
    EXPECT_EQ(slanted.ringCount, 0);
    Biased one = Bias({{{7, 7, 9, true}}});
    EXPECT_EQ(one.ringCount, 0);
    EXPECT_EQ(one.points, 0);
    // A repeated point: the moved neighbour lines are parallel there.
    Biased repeated = Bias({{{0, 0, 10, true},
                             {100, 0, 10, true},
                             {100, 0, 10, true},
                             {100, 100, 10, true},
                             {0, 100, 10, true}}});
    EXPECT_EQ(repeated.rings, (std::vector<Pts>{{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}}));
}

TEST(EdgeBias, ValuedEdgesAsChains) {
    PointList in, out;
    MakeValuedRing(in,
                   {{0, 0, 7, true}, {100, 0, 0, true}, {100, 100, 0, true}, {0, 100, 0, true}});
    // Only the edge valued 7 is emitted, as an open two-node chain, so the ring count stays 0. The
    // tail is its start, linked forward to (100, 0) with no ringPrev.
    EmitValuedEdges(in, out);
    EXPECT_EQ(out.points, 2);
    EXPECT_EQ(out.rings, 0);
    ASSERT_NE(out.tail, nullptr);
    EXPECT_EQ(Xy(out.tail), std::make_pair(0, 0));
    ASSERT_NE(out.tail->ringNext, nullptr);
    EXPECT_EQ(Xy(out.tail->ringNext), std::make_pair(100, 0));
    EXPECT_EQ(out.tail->ringNext->ringNext, nullptr);
    EXPECT_EQ(out.tail->ringPrev, nullptr);
    in.Clear();
    out.Clear();
}

}  // namespace

namespace {

// Uniform bias of random convex rings against the lines of the input edges: every vertex of
// the result lies at the bias distance outside (or inside) the nearest-constraining edge
// line and no farther beyond any other, as the mitred offset of a convex polygon does.
TEST(EdgeBiasOracle, UniformBiasOfConvexRingsMitresEveryCorner) {
    // A fixed seed, so a failing round number can be reproduced.
    std::mt19937 rng(515);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    std::uniform_int_distribution<int> count(3, 9), value(-12, 40), radius(200, 2000);
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        int n = count(rng), r = radius(rng), v = value(rng);
        // Zero is skipped so that every edge moves.
        if (v == 0) v = 1;
        std::vector<double> a(static_cast<size_t>(n));
        for (double &t : a) t = angle(rng);
        // Sorted angles on a circle give a convex ring in counter-clockwise order.
        std::sort(a.begin(), a.end());
        std::vector<V> pts;
        for (double t : a) {
            int32_t x = static_cast<int32_t>(std::lround(r * std::cos(t)));
            int32_t y = static_cast<int32_t>(std::lround(r * std::sin(t)));
            // Rounding can land two angles on one point; the repeat is dropped.
            if (!pts.empty() && pts.back().x == x && pts.back().y == y) continue;
            pts.push_back({x, y, v, true});
        }
        if (pts.size() < 3) continue;
        // Corners of less than 30 degrees mitre far out; keep the rings the oracle reads.
        bool sharp = false;
        for (size_t i = 0; i < pts.size(); ++i) {
            const V &p = pts[(i + pts.size() - 1) % pts.size()], &q = pts[i],
                    &s = pts[(i + 1) % pts.size()];
            double ux = p.x - q.x, uy = p.y - q.y, wx = s.x - q.x, wy = s.y - q.y;
            double c = (ux * wx + uy * wy) / std::hypot(ux, uy) / std::hypot(wx, wy);
            // c is the cosine of the corner, so c > cos 30° means a corner sharper than 30
            // degrees. An edge shorter than 4|v| is also refused, since it could vanish under the
            // bias.
            sharp = sharp || c > std::cos(M_PI / 6) || std::hypot(wx, wy) < 4 * std::abs(v);
        }
        if (sharp) continue;
        PointList in, out;
        MakeValuedRing(in, pts);
        ApplyEdgeBias(in, out);
        ASSERT_EQ(out.rings, 1) << "round " << round;
        ++checked;
        for (const PointNode *o = out.head; o; o = o->listNext) {
            // The mitred offset of a convex ring is where every edge line's signed distance is at
            // most v. Each vertex reaches v on its own two lines and stays within v of the others,
            // so the maximum over all lines is v, for shrinking as well as growing.
            double worst = -1e18;
            for (size_t i = 0; i < pts.size(); ++i) {
                const V &p = pts[i], &q = pts[(i + 1) % pts.size()];
                double ex = q.x - p.x, ey = q.y - p.y;
                // Signed distance to the right of the edge: outside a counter-clockwise ring.
                double d = ((o->x - p.x) * ey - (o->y - p.y) * ex) / std::hypot(ex, ey);
                worst = std::max(worst, d);
            }
            // The slack of 1.5 covers rounding the output vertices to integer coordinates.
            EXPECT_NEAR(worst, v, 1.5) << "round " << round << " vertex " << o->x << "," << o->y;
        }
        in.Clear();
        out.Clear();
    }
    // At least 50 of the 200 rounds must get past the filters for the oracle to mean anything.
    EXPECT_GT(checked, 50);
}

}  // namespace
