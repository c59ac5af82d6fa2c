// The plane-sweep checks: the cases that pin the markers down, as tables. The random layouts
// against brute-force oracles are in check_sweeps_oracle_test.cpp (axis-parallel) and
// check_sweeps_45_test.cpp (45-degree).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/geometry/checks/check_sweeps_fixtures.h"

using namespace check_sweeps_fixtures;

namespace {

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
    // 14 / sqrt(2) = 9.90 is under the rule, on the band's far side (moved 7 on each axis);
    // 15 / sqrt(2) = 10.6 is not.
    const std::string farSide = "[ (0,100) (100,0) (107,7) (7,107) ]";
    EXPECT_EQ(Show(Check1(Check::Space45, pair(114), {}, 10, kEdges)), farSide + farSide);
    EXPECT_TRUE(Check1(Check::Space45, pair(115), {}, 10, kEdges).empty());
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
