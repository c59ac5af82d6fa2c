#include "geometry/outline/sizing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::Canonical;
using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::RingPoints;

namespace {

class Sizing : public ::testing::Test {
  protected:
    void TearDown() override {
        in.Clear();
        out.Clear();
    }
    bool HasFlag(const PointList &l, uint16_t flag) {
        for (const PointNode *n = l.head; n; n = n->listNext)
            if (n->flags & flag) return true;
        return false;
    }
    PointList in, out;
};

const Pts kSquare10 = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// The sizing merges its own result: these are the finished layers.
TEST_F(Sizing, ResultsOfTheWorkedCases) {
    const Pts square30 = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    const Pts hole = {{10, 10}, {10, 14}, {14, 14}, {14, 10}};  // clockwise, 4 wide
    // A box with an L-shaped hole whose arms are narrower than twice the amount.
    const Pts box = {{17000, 20000}, {19000, 20000}, {19000, 22000}, {17000, 22000}};
    const Pts lHole = {{18147, 20895}, {18147, 20966}, {18156, 20966},
                       {18156, 20945}, {18258, 20945}, {18258, 20895}};
    // A comb whose gaps (4 wide) close at +2 but not at +1.
    const Pts comb = {{0, 0},   {30, 0}, {30, 20}, {26, 20}, {26, 5}, {22, 5},
                      {22, 20}, {8, 20}, {8, 5},   {4, 5},   {4, 20}, {0, 20}};
    struct {
        const char *name;
        std::vector<Pts> rings;
        int32_t amount;
        std::vector<Pts> result;
    } cases[] = {
        {"square grown by 10",
         {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
         10,
         {{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}}},
        {"square shrunk past its centre", {kSquare10}, -8, {}},
        {"stem shrunk by 2",
         {{{0, 0}, {20, 0}, {20, 10}, {11, 10}, {11, 30}, {9, 30}, {9, 10}, {0, 10}}},
         -2,
         {{{2, 2}, {18, 2}, {18, 8}, {2, 8}}}},
        {"hole closed by growing", {square30, hole}, 3, {{{-3, -3}, {33, -3}, {33, 33}, {-3, 33}}}},
        {"hole widened by shrinking",
         {square30, hole},
         -3,
         {{{3, 3}, {27, 3}, {27, 27}, {3, 27}}, {{7, 7}, {7, 17}, {17, 17}, {17, 7}}}},
        {"L-shaped hole closed by +100",
         {box, lHole},
         100,
         {{{16900, 19900}, {19100, 19900}, {19100, 22100}, {16900, 22100}}}},
        {"L-shaped hole kept at +4",
         {box, lHole},
         4,
         {{{16996, 19996}, {19004, 19996}, {19004, 22004}, {16996, 22004}},
          {{18151, 20899},
           {18151, 20962},
           {18152, 20962},
           {18152, 20941},
           {18254, 20941},
           {18254, 20899}}}},
        {"comb gaps closed at +2", {comb}, 2, {{{-2, -2}, {32, -2}, {32, 22}, {-2, 22}}}},
        {"comb gaps open at +1",
         {comb},
         1,
         {{{-1, -1},
           {31, -1},
           {31, 21},
           {25, 21},
           {25, 6},
           {23, 6},
           {23, 21},
           {7, 21},
           {7, 6},
           {5, 6},
           {5, 21},
           {-1, 21}}}},
        {"comb: base and thin fingers gone at -3",
         {comb},
         -3,
         {{{11, 3}, {19, 3}, {19, 17}, {11, 17}}}},
        {"comb shrunk by 2",
         {comb},
         -2,
         {{{2, 2}, {28, 2}, {28, 3}, {20, 3}, {20, 18}, {10, 18}, {10, 3}, {2, 3}}}},
    };
    for (const auto &c : cases) {
        PointList sized;
        for (const Pts &r : c.rings) MakeRing(in, r);
        Offset(in, sized, c.amount, true);
        EXPECT_EQ(AllRings(sized), c.result) << c.name;
        sized.Clear();
        in.Clear();
    }
}

TEST_F(Sizing, GrowingARectangleMovesEveryEdgeWithSquareCorners) {
    MakeRing(in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    Offset(in, out, 10, true);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}}));
    EXPECT_EQ(out.points, 4);
    EXPECT_GT(PointList::SignedArea2(out.head), 0);
    EXPECT_FALSE(HasFlag(out, PointNode::Marked));
    // The input stays, its nodes left Visited for the caller to clear.
    EXPECT_EQ(in.points, 4);
    for (const PointNode *n = in.head; n; n = n->listNext) EXPECT_EQ(n->flags, PointNode::Visited);
}

TEST_F(Sizing, OpenChainsArePassedOver) {
    // An edge layer handed in by mistake: its chains are neither sized nor followed.
    fixtures::MakeChain(in, {{50, 50}, {60, 50}, {60, 60}});
    MakeRing(in, kSquare10);
    fixtures::MakeChain(in, {{70, 70}, {80, 70}});
    Offset(in, out, 2, true);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{-2, -2}, {12, -2}, {12, 12}, {-2, 12}}}));
    out.Clear();
    in.MaskFlags(0);
    SizeCheckRing(in, out, 2, true);
    EXPECT_EQ(out.points, 8);
    EXPECT_EQ(AllRings(out).size(), 1u);
}

TEST_F(Sizing, EmptyInputLeavesTheOutputAlone) {
    MakeRing(out, kSquare10);
    Offset(in, out, 5, true);
    SizeCheckRing(in, out, 5, true);
    EXPECT_EQ(out.points, 4);
}

TEST_F(Sizing, GrownAcuteCornerIsCutByTheCornerSquare) {
    // The convex corner (0, 0) between (-10, -6) and (-10, -2), grown by 100: its tip lies
    // above the square and both neighbours lie left of it.
    MakeRing(in, {{-10, -6}, {0, 0}, {-10, -2}});
    Offset(in, out, 100, true);
    Pts ring = RingPoints(out.head);
    auto at = std::find(ring.begin(), ring.end(), std::make_pair(100, -57));
    ASSERT_NE(at, ring.end());
    std::rotate(ring.begin(), at, ring.end());
    EXPECT_EQ(Pts(ring.begin(), ring.begin() + 3), (Pts{{100, -57}, {100, 100}, {-10, 100}}));
}

// Acute tips at (0, 0) pointing along the axes and into each quadrant at several slopes,
// grown by two amounts: the tip's miter lies beyond one side of the corner square or beyond
// one of its corners, with either, both or neither moved edge reaching past the second side
// it crosses. The rings were taken from clipping the corner piece by all four sides in turn.
TEST_F(Sizing, AcuteTipsAreCutByTheCornerSquareAtEverySide) {
    struct {
        Pts legs;  // the tip's two other vertices
        int amount;
        Pts ring;
    } cases[] = {
        {{{-200, -30}, {-200, 30}},
         10,
         {{-210, -40}, {-199, -40}, {1, -10}, {10, -9}, {10, 9}, {1, 10}, {-199, 40}, {-210, 40}}},
        {{{-200, -30}, {-200, 30}},
         37,
         {{-237, -67},
          {-195, -67},
          {5, -37},
          {37, -32},
          {37, 32},
          {5, 37},
          {-195, 67},
          {-237, 67}}},
        {{{200, 30}, {200, -30}},
         10,
         {{-10, -9}, {-1, -10}, {199, -40}, {210, -40}, {210, 40}, {199, 40}, {-1, 10}, {-10, 9}}},
        {{{200, 30}, {200, -30}},
         37,
         {{-37, -32},
          {-5, -37},
          {195, -67},
          {237, -67},
          {237, 67},
          {195, 67},
          {-5, 37},
          {-37, 32}}},
        {{{-30, -200}, {30, -200}},
         10,
         {{-40, -210}, {40, -210}, {40, -199}, {10, 1}, {9, 10}, {-9, 10}, {-10, 1}, {-40, -199}}},
        {{{-30, -200}, {30, -200}},
         37,
         {{-67, -237},
          {67, -237},
          {67, -195},
          {37, 5},
          {32, 37},
          {-32, 37},
          {-37, 5},
          {-67, -195}}},
        {{{30, 200}, {-30, 200}},
         10,
         {{-40, 199}, {-10, -1}, {-9, -10}, {9, -10}, {10, -1}, {40, 199}, {40, 210}, {-40, 210}}},
        {{{30, 200}, {-30, 200}},
         37,
         {{-67, 195},
          {-37, -5},
          {-32, -37},
          {32, -37},
          {37, -5},
          {67, 195},
          {67, 237},
          {-67, 237}}},
        {{{-200, -150}, {-150, -200}},
         10,
         {{-210, -154},
          {-154, -210},
          {-145, -210},
          {8, -6},
          {10, -3},
          {10, 10},
          {-3, 10},
          {-6, 8},
          {-210, -145}}},
        {{{-200, -150}, {-150, -200}},
         37,
         {{-237, -165},
          {-165, -237},
          {-131, -237},
          {-120, -222},
          {30, -22},
          {37, -13},
          {37, 37},
          {-13, 37},
          {-22, 30},
          {-222, -120},
          {-237, -131}}},
        {{{-200, -90}, {-170, -140}},
         10,
         {{-210, -93},
          {-209, -95},
          {-176, -150},
          {-166, -150},
          {-164, -148},
          {6, -8},
          {10, -5},
          {10, 10},
          {-2, 10},
          {-4, 9},
          {-204, -81},
          {-210, -84}}},
        {{{-200, -90}, {-170, -140}},
         37,
         {{-237, -101},
          {-232, -109},
          {-202, -159},
          {-191, -177},
          {-156, -177},
          {-146, -169},
          {24, -29},
          {37, -18},
          {37, 37},
          {-8, 37},
          {-15, 34},
          {-215, -56},
          {-237, -66}}},
        {{{-90, -200}, {-140, -170}},
         10,
         {{-150, -176},
          {-95, -209},
          {-93, -210},
          {-84, -210},
          {-81, -204},
          {9, -4},
          {10, -2},
          {10, 10},
          {-5, 10},
          {-8, 6},
          {-148, -164},
          {-150, -166}}},
        {{{-90, -200}, {-140, -170}},
         37,
         {{-177, -191},
          {-159, -202},
          {-109, -232},
          {-101, -237},
          {-66, -237},
          {-56, -215},
          {34, -15},
          {37, -8},
          {37, 37},
          {-18, 37},
          {-29, 24},
          {-169, -146},
          {-177, -156}}},
        {{{200, 150}, {150, 200}},
         10,
         {{-10, -10},
          {3, -10},
          {6, -8},
          {210, 145},
          {210, 154},
          {154, 210},
          {145, 210},
          {-8, 6},
          {-10, 3}}},
        {{{200, 150}, {150, 200}},
         37,
         {{-37, -37},
          {13, -37},
          {22, -30},
          {222, 120},
          {237, 131},
          {237, 165},
          {165, 237},
          {131, 237},
          {120, 222},
          {-30, 22},
          {-37, 13}}},
        {{{200, -150}, {150, -200}},
         10,
         {{-10, -3},
          {-8, -6},
          {145, -210},
          {154, -210},
          {210, -154},
          {210, -145},
          {6, 8},
          {3, 10},
          {-10, 10}}},
        {{{200, -150}, {150, -200}},
         37,
         {{-37, -13},
          {-30, -22},
          {120, -222},
          {131, -237},
          {165, -237},
          {237, -165},
          {237, -131},
          {222, -120},
          {22, 30},
          {13, 37},
          {-37, 37}}},
        {{{-200, 150}, {-150, 200}},
         10,
         {{-210, 145},
          {-6, -8},
          {-3, -10},
          {10, -10},
          {10, 3},
          {8, 6},
          {-145, 210},
          {-154, 210},
          {-210, 154}}},
        {{{-200, 150}, {-150, 200}},
         37,
         {{-237, 131},
          {-222, 120},
          {-22, -30},
          {-13, -37},
          {37, -37},
          {37, 13},
          {30, 22},
          {-120, 222},
          {-131, 237},
          {-165, 237},
          {-237, 165}}},
        {{{-200, -10}, {-190, -60}},
         10,
         {{-210, -12},
          {-200, -62},
          {-198, -70},
          {-187, -70},
          {3, -10},
          {10, -8},
          {10, 10},
          {0, 10},
          {-200, 0},
          {-210, 0}}},
        {{{-200, -10}, {-190, -60}},
         37,
         {{-237, -12},
          {-220, -97},
          {-185, -97},
          {-179, -95},
          {11, -35},
          {37, -27},
          {37, 37},
          {-2, 37},
          {-202, 27},
          {-237, 25}}},
        {{{197, -3}, {181, 77}},
         10,
         {{-10, -10},
          {0, -10},
          {197, -13},
          {207, -13},
          {207, -1},
          {191, 79},
          {189, 87},
          {179, 87},
          {177, 86},
          {-4, 9},
          {-10, 6}}},
        {{{197, -3}, {181, 77}},
         37,
         {{-37, -36},
          {-1, -37},
          {196, -40},
          {234, -40},
          {234, -1},
          {211, 114},
          {174, 114},
          {167, 111},
          {-14, 34},
          {-37, 24}}},
        {{{-13, 211}, {61, 187}},
         10,
         {{-23, 210},
          {-10, -1},
          {-9, -10},
          {8, -10},
          {10, -3},
          {71, 184},
          {71, 195},
          {64, 197},
          {-10, 221},
          {-23, 221}}},
        {{{-13, 211}, {61, 187}},
         37,
         {{-50, 209},
          {-37, -2},
          {-35, -37},
          {27, -37},
          {35, -11},
          {96, 176},
          {98, 182},
          {98, 214},
          {72, 222},
          {-2, 246},
          {-8, 248},
          {-50, 248}}},
    };
    for (const auto &c : cases) {
        Pts tri = {{0, 0}, c.legs[0], c.legs[1]};
        const int64_t area =
            int64_t{tri[1].first} * tri[2].second - int64_t{tri[2].first} * tri[1].second;
        if (area < 0) std::swap(tri[1], tri[2]);
        MakeRing(in, tri);
        Offset(in, out, c.amount, true);
        const std::vector<Pts> rings = AllRings(out);
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(rings[0], c.ring) << "legs " << c.legs[0].first << "," << c.legs[0].second << " "
                                    << c.legs[1].first << "," << c.legs[1].second << " amount "
                                    << c.amount << " " << fixtures::Describe(rings, {c.ring});
        in.Clear();
        out.Clear();
    }
}

TEST_F(Sizing, SpikeTipLandsOnTheSquareTop) {
    // A spike pointing straight up, about 30 degrees wide, grown by 5.
    MakeRing(in, {{-27, 0}, {27, 0}, {0, 100}});
    Offset(in, out, 5, true);
    // The tip (0, 100) is replaced by vertices on y = 105 within the square's sides.
    int onTop = 0;
    for (const auto &p : RingPoints(out.head)) {
        EXPECT_LE(p.second, 105);
        if (p.second == 105) {
            ++onTop;
            EXPECT_LE(std::abs(p.first), 5);
        }
    }
    EXPECT_EQ(onTop, 2);
}

TEST_F(Sizing, NotchIsCutByTheShrinkVariant) {
    // A narrow notch from the top: its tip (10, 2) is reflex with an acute outside angle.
    MakeRing(in, {{0, 0}, {20, 0}, {20, 40}, {11, 40}, {10, 2}, {9, 40}, {0, 40}});
    Offset(in, out, -1, true);
    // The tip is cut at (11, 1) and (9, 1) on the square's bottom side instead of running
    // down to the far meeting point of the moved notch edges, some 38 units below. That side
    // meets the shrunk bottom edge: the two halves touch along (9, 1)-(11, 1) only.
    Pts atBottom;
    for (const PointNode *p = out.head; p; p = p->listNext) {
        EXPECT_GE(p->y, 1);
        if (p->y == 1) atBottom.push_back(fixtures::Xy(p));
    }
    std::sort(atBottom.begin(), atBottom.end());
    atBottom.erase(std::unique(atBottom.begin(), atBottom.end()), atBottom.end());
    EXPECT_EQ(atBottom, (Pts{{1, 1}, {9, 1}, {11, 1}, {19, 1}}));
}

struct AcuteCase {
    const char *name;
    Pts ring;
    int32_t amount;
    int moved;
    Pts result;  // canonical
};

TEST_F(Sizing, FixAcuteRingStandsTheShortLegUpright) {
    const Pts convex = {{3, 4}, {0, 0}, {100, 0}, {100, 50}};
    const Pts reflex = {{100, 50}, {100, 0}, {0, 0}, {3, 4}};
    // The same shapes 10000 times larger: amount^2 no longer fits 32 bits.
    const Pts big = {{1000000, 500000}, {1000000, 0}, {0, 0}, {30000, 40000}};
    const AcuteCase cases[] = {
        {"shrinking a convex vertex", convex, -10, 1, {{3, 0}, {100, 0}, {100, 50}, {3, 4}}},
        {"growing it is left alone", convex, 10, 0, {{0, 0}, {100, 0}, {100, 50}, {3, 4}}},
        {"legs longer than the amount", convex, -5, 0, {{0, 0}, {100, 0}, {100, 50}, {3, 4}}},
        {"growing a reflex vertex", reflex, 10, 1, {{3, 0}, {3, 4}, {100, 50}, {100, 0}}},
        {"amount beyond 46340",
         big,
         50001,
         1,
         {{30000, 0}, {30000, 40000}, {1000000, 500000}, {1000000, 0}}},
        {"amount just below the leg",
         big,
         49999,
         0,
         {{0, 0}, {30000, 40000}, {1000000, 500000}, {1000000, 0}}},
    };
    for (const AcuteCase &c : cases) {
        PointList list;
        MakeRing(list, c.ring);
        EXPECT_EQ(FixAcuteRing(list, c.amount), c.moved) << c.name;
        EXPECT_EQ(Canonical(list.head), c.result) << c.name;
        list.Clear();
    }
}

TEST_F(Sizing, FixAcuteFootOnASlantedLeg) {
    // The short incoming leg (0, 0)->(1, 3) of the convex vertex (0, 0) stands upright on the
    // slanted outgoing edge towards (100, 50) once it has moved to the foot.
    MakeRing(in, {{1, 3}, {0, 0}, {100, 50}, {60, 60}});
    EXPECT_EQ(FixAcuteOneRing(in, in.tail, -20), 1);
    // Foot of (1, 3) on the line through (0, 0) along (100, 50): t = 250 / 12500.
    EXPECT_EQ(Canonical(in.head), (Pts{{1, 3}, {2, 1}, {100, 50}, {60, 60}}));
}

TEST_F(Sizing, CheckSizingChamfersRightCorners) {
    MakeRing(in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    SizeCheckRing(in, out, 10, true);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{-10, -5},
                                                {-5, -10},
                                                {105, -10},
                                                {110, -5},
                                                {110, 105},
                                                {105, 110},
                                                {-5, 110},
                                                {-10, 105}}}));
    for (const PointNode *n = in.head; n; n = n->listNext) EXPECT_EQ(n->flags, PointNode::Visited);
}

TEST_F(Sizing, CheckShrinkChamfersReflexCornersOnly) {
    // An L: only its reflex corner (10, 10) is chamfered when shrinking; the chamfer moves
    // one unit less far than the edges.
    MakeRing(in, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    PointList local;
    CutRightCorners(in.tail, local, true);
    EXPECT_EQ(Canonical(local.head),
              (Pts{{0, 0}, {20, 0}, {20, 10}, {11, 10}, {10, 11}, {10, 20}, {0, 20}}));
    int marked = 0;
    for (const PointNode *n = local.head; n; n = n->listNext)
        if (n->flags & PointNode::Marked) {
            ++marked;
            EXPECT_EQ(n->x, 11);
            EXPECT_EQ(n->y, 10);
        }
    EXPECT_EQ(marked, 1);
    local.Clear();
}

// A vertex on the line of its neighbours, which the offset ring runs straight through, leaves
// the result as the ring without it gives it where edges move exactly (along the axes and
// diagonals): in a small layout and in one spanning more than half the coordinate range,
// whose steps leave int32.
TEST_F(Sizing, AVertexOnItsNeighboursLineChangesNothing) {
    constexpr int32_t kFar = 1500000000;
    struct Case {
        const char *name;
        Pts plain, withStraight;
    } cases[] = {
        {"a small octagon",
         {{0, 10}, {10, 0}, {30, 0}, {40, 10}, {40, 30}, {30, 40}, {10, 40}, {0, 30}},
         {{0, 10},
          {10, 0},
          {20, 0},
          {30, 0},
          {40, 10},
          {40, 30},
          {35, 35},
          {30, 40},
          {10, 40},
          {0, 30}}},
        {"an octagon across the range",
         {{-kFar, -1000},
          {-1000, -kFar},
          {1000, -kFar},
          {kFar, -1000},
          {kFar, 1000},
          {1000, kFar},
          {-1000, kFar},
          {-kFar, 1000}},
         {{-kFar, -1000},
          {-1000, -kFar},
          {0, -kFar},
          {1000, -kFar},
          {kFar, -1000},
          {kFar, 0},
          {kFar, 1000},
          {1000, kFar},
          {-1000, kFar},
          {-kFar, 1000}}},
        {"a right triangle across the range",
         {{-kFar, -kFar}, {kFar, -kFar}, {-kFar, kFar}},
         {{-kFar, -kFar}, {0, -kFar}, {kFar, -kFar}, {0, 0}, {-kFar, kFar}, {-kFar, 0}}},
    };
    for (const Case &c : cases)
        for (int32_t amount : {7, -7, 3000}) {
            PointList a, b, sizedA, sizedB;
            MakeRing(a, c.plain);
            MakeRing(b, c.withStraight);
            Offset(a, sizedA, amount, true, SizingInput::Merged);
            Offset(b, sizedB, amount, true, SizingInput::Merged);
            EXPECT_EQ(AllRings(sizedA), AllRings(sizedB)) << c.name << ", amount " << amount;
            EXPECT_FALSE(AllRings(sizedA).empty()) << c.name << ", amount " << amount;
            for (PointList *l : {&a, &b, &sizedA, &sizedB}) l->Clear();
        }
}

// Steps across the whole coordinate range, whose turn products leave 64 bits: a right
// triangle with a 45-degree side, grown, has its acute corners cut by the corner squares and
// its sides moved out, the axis-parallel ones by the amount, the diagonal one by its rounded
// step (71 for 100) along each axis; shrunk, it is the triangle of its moved sides.
TEST_F(Sizing, ATriangleAcrossTheWholeRangeSizesByItsMovedSides) {
    constexpr int32_t kL = INT32_MAX - 1000;  // moved edges stay in range
    const Pts triangle = {{-kL, -kL}, {kL, -kL}, {-kL, kL}};
    const Pts grown = {{-kL - 100, -kL - 100},
                       {kL + 100, -kL - 100},
                       {kL + 100, -kL + 42},
                       {-kL + 42, kL + 100},
                       {-kL - 100, kL + 100}};
    const Pts shrunk = {{-kL + 100, -kL + 100}, {kL - 242, -kL + 100}, {-kL + 100, kL - 242}};
    for (const auto &[amount, want] : {std::pair{100, grown}, std::pair{-100, shrunk}}) {
        PointList ring, sized;
        MakeRing(ring, triangle);
        Offset(ring, sized, amount, true, SizingInput::Merged);
        EXPECT_EQ(AllRings(sized), (std::vector<Pts>{want})) << "amount " << amount;
        ring.Clear();
        sized.Clear();
    }
}

TEST_F(Sizing, PlainRingSizing) {
    MakeRing(in, kSquare10);
    OffsetRing(in.head, out, 3);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{-3, -3}, {13, -3}, {13, 13}, {-3, 13}}}));
    out.Clear();
    OffsetRing(in.head, out, -8);
    EXPECT_LT(PointList::SignedArea2(out.head), 0);
}

}  // namespace
