#include "geometry/outline/hole_slits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::Canonical;
using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

// The rings of `list` with their holes cut in: one ring.
void CutHoles(PointList &list) {
    MergeEngine::Run(&list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    ASSERT_EQ(AllRings(list).size(), 1u);
}

// A 60 x 60 grid of square tiles from the origin.
ChopGrid Grid(int32_t tile) {
    const int64_t count = (60 + tile - 1) / tile;
    return ChopGrid{0, 0, tile, tile, count, count};
}

TEST(HoleSlits, CutsThatNothingMeetsAreLeftOut) {
    // Each ring holds one cut, x = 10 up from the hole; the grid's rows cross it. The cut stays
    // in when it lies on a column line, when the ring touches it, or when an edge at any angle
    // passes the unit pixel of a row crossing, which snap rounding would bend it through.
    const Pts chamfered{{0, 0}, {55, 0}, {60, 5}, {60, 60}, {0, 60}};
    const Pts box{{0, 0}, {60, 0}, {60, 60}, {0, 60}};
    struct Case {
        const char *name;
        std::vector<Pts> rings;  // cut in by the hole cut when there are two
        int32_t tile;
        size_t leftOut;
    };
    const Case cases[] = {
        {"45-degree ring, cut between column lines",
         {chamfered, {{10, 20}, {10, 30}, {40, 30}, {40, 20}}},
         15,
         1},
        {"cut on a column line", {chamfered, {{10, 20}, {10, 30}, {40, 30}, {40, 20}}}, 10, 0},
        {"45-degree edge from the cut's foot",
         {box, {{10, 20}, {20, 30}, {40, 30}, {40, 10}, {20, 10}}},
         15,
         1},
        {"edge at any angle through the pixel of a row crossing",
         {box, {{10, 20}, {11, 41}, {40, 41}, {40, 15}, {12, 15}}},
         15,
         0},
        {"edge at any angle clear of the row crossings",
         {box, {{10, 20}, {17, 41}, {40, 41}, {40, 15}, {12, 15}}},
         15,
         1},
        {"the ring touching the cut between its ends",
         {{{0, 0},
           {55, 0},
           {60, 5},
           {60, 60},
           {10, 60},
           {10, 30},
           {40, 30},
           {40, 20},
           {10, 20},
           {10, 30},
           {10, 60},
           {0, 60},
           {0, 50},
           {10, 45},
           {0, 40}}},
         15,
         0},
    };
    for (const Case &c : cases) {
        PointList list;
        for (const Pts &r : c.rings) MakeRing(list, r);
        if (c.rings.size() > 1) CutHoles(list);
        EXPECT_EQ(SlitsToLeaveOut(list.head, Grid(c.tile)).size(), c.leftOut) << c.name;
        list.Clear();
    }
}

TEST(HoleSlits, TakingOutACutGivesBackTheRingAndItsHole) {
    PointList list;
    MakeRing(list, {{0, 0}, {55, 0}, {60, 5}, {60, 60}, {0, 60}});
    MakeRing(list, {{10, 20}, {10, 30}, {40, 30}, {40, 20}});
    CutHoles(list);
    const int before = list.points;
    const std::vector<HoleSlit> slits = SlitsToLeaveOut(list.head, Grid(15));
    ASSERT_EQ(slits.size(), 1u);
    EXPECT_EQ(slits[0].x, 10);
    EXPECT_EQ(slits[0].lo, 30);
    EXPECT_EQ(slits[0].hi, 60);
    const std::vector<HoleSlit> taken = TakeOutSlits(list, slits);
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(list.points, before - 1);  // the hole's left edge ran on into the cut
    EXPECT_EQ(list.CountNodes(), list.points);
    PointList expected;
    const std::vector<Pts> rings = AllRings(list),
                           want = {Canonical(MakeRing(
                                       expected,
                                       {{0, 0}, {55, 0}, {60, 5}, {60, 60}, {10, 60}, {0, 60}})),
                                   Canonical(MakeRing(expected,
                                                      {{10, 20}, {10, 30}, {40, 30}, {40, 20}}))};
    ASSERT_EQ(rings.size(), 2u);
    for (const Pts &w : want) EXPECT_TRUE(rings[0] == w || rings[1] == w);
    list.Clear();
    expected.Clear();
}

TEST(HoleSlits, EdgeOrderHeldWhereTwoEdgesRunRightFromOnePoint) {
    // Kept edges leaving (0, 0) to the right, a horizontal one to (10, 0) and a slanted one to
    // (10, 5), and arriving from the left and from below: a cut left out that crosses the
    // horizontal one would hand it over earlier; one through the point, or in its column with
    // two vertical edges there, may change their order at the point.
    struct Case {
        const char *name;
        HoleSlit slit;
        bool upward;  // a vertical edge leaves the point upwards too
        bool held;
    };
    const Case cases[] = {
        {"cut crossing the horizontal edge", {5, -5, 5}, false, false},
        {"cut beside the edges' right ends", {12, -5, 5}, false, true},
        {"cut above both edges", {5, 6, 9}, false, true},
        {"cut in the column of the right ends, below them", {10, -5, -1}, false, true},
        {"cut through the point", {0, -5, 5}, false, false},
        {"cut above the point, one vertical edge there", {0, 10, 20}, false, true},
        {"cut above the point, two vertical edges there", {0, 10, 20}, true, false},
    };
    for (const Case &c : cases) {
        PointList chains;
        MakeChain(chains, {{0, 0}, {10, 0}});
        MakeChain(chains, {{0, 0}, {10, 5}});
        MakeChain(chains, {{-10, 3}, {0, 0}});
        MakeChain(chains, {{0, -7}, {0, 0}});
        if (c.upward) MakeChain(chains, {{0, 0}, {0, 9}});
        EXPECT_EQ(SlitsKeepEdgeOrder(chains, {c.slit}), c.held) << c.name;
        chains.Clear();
    }
}

}  // namespace
