#include "geometry/sizing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "geometry/merge_engine.h"

#include "ring_fixtures.h"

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

// Sized rings are raw: every caller merges them before use, and so do these cases.
TEST_F(Sizing, MergedResultsOfTheWorkedCases) {
    const Pts square30 = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
    const Pts hole = {{10, 10}, {10, 14}, {14, 14}, {14, 10}};  // clockwise, 4 wide
    struct {
        const char *name;
        std::vector<Pts> rings;
        int32_t amount;
        std::vector<Pts> merged;
    } cases[] = {
        {"square grown by 10", {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, 10,
         {{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}}},
        {"square shrunk past its centre", {kSquare10}, -8, {}},
        {"stem shrunk by 2",
         {{{0, 0}, {20, 0}, {20, 10}, {11, 10}, {11, 30}, {9, 30}, {9, 10}, {0, 10}}}, -2,
         {{{2, 2}, {18, 2}, {18, 8}, {2, 8}}}},
        {"hole closed by growing", {square30, hole}, 3, {{{-3, -3}, {33, -3}, {33, 33}, {-3, 33}}}},
        {"hole widened by shrinking", {square30, hole}, -3,
         {{{3, 3}, {27, 3}, {27, 27}, {3, 27}}, {{7, 7}, {7, 17}, {17, 17}, {17, 7}}}},
    };
    for (const auto &c : cases) {
        PointList sized, merged;
        for (const Pts &r : c.rings) MakeRing(in, r);
        Offset(in, sized, c.amount, true);
        MergeEngine::Run(&sized, &merged, MergeOp::OR1, MergeOutput::Rings);
        EXPECT_EQ(AllRings(merged), c.merged) << c.name;
        sized.Clear();
        merged.Clear();
        in.Clear();
    }
}

TEST_F(Sizing, GrowingARectangleMovesEveryEdgeWithSquareCorners) {
    MakeRing(in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    Offset(in, out, 10, true);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}}));
    EXPECT_EQ(out.points, 4);
    EXPECT_EQ(out.rings, 0);  // callers merge, which counts afresh
    EXPECT_GT(PointList::SignedArea2(out.head), 0);
    EXPECT_FALSE(HasFlag(out, PointNode::Marked));
    // The input stays, its nodes left Visited for the caller to clear.
    EXPECT_EQ(in.points, 4);
    for (const PointNode *n = in.head; n; n = n->listNext) EXPECT_EQ(n->flags, PointNode::Visited);
}

TEST_F(Sizing, ShrinkingPastTheCentreReversesTheRing) {
    MakeRing(in, kSquare10);
    Offset(in, out, -8, true);
    // All four edges flip: the inverted square comes out clockwise.
    EXPECT_EQ(out.points, 4);
    EXPECT_LT(PointList::SignedArea2(out.head), 0);
    EXPECT_FALSE(HasFlag(out, PointNode::Marked));
}

TEST_F(Sizing, StemShrinkKeepsItsLoneFlippedEdge) {
    MakeRing(in, {{0, 0}, {20, 0}, {20, 10}, {11, 10}, {11, 30}, {9, 30}, {9, 10}, {0, 10}});
    Offset(in, out, -2, true);
    EXPECT_EQ(Canonical(out.head),
              (Pts{{2, 2}, {18, 2}, {18, 8}, {9, 8}, {9, 28}, {11, 28}, {11, 8}, {2, 8}}));
    EXPECT_FALSE(HasFlag(out, PointNode::Marked));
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
    // down to the far meeting point of the moved notch edges, some 38 units below.
    Pts atBottom;
    for (const auto &p : RingPoints(out.head)) {
        EXPECT_GE(p.second, 1);
        if (p.second == 1) atBottom.push_back(p);
    }
    std::sort(atBottom.begin(), atBottom.end());
    EXPECT_EQ(atBottom, (Pts{{1, 1}, {9, 1}, {11, 1}, {19, 1}}));
}

struct FlipCase {
    const char *name;
    Pts ring;      // r, p, s, s2 in ring order; p is marked
    bool markR;    // a flipped neighbour keeps p in place
    int32_t amount;
    Pts result;    // canonical ring afterwards
};

TEST_F(Sizing, LoneFlippedEdgeIsRemovedOnlyWhenItsNeighboursAllowIt) {
    const Pts kink = {{0, 0}, {10, 10}, {8, 10}, {18, 0}};
    const FlipCase cases[] = {
        {"growing, both tests hold", kink, false, 5, {{0, 0}, {9, 9}, {18, 0}}},
        {"shrinking, wrong side", kink, false, -5, kink},
        {"neighbour also flipped", kink, true, 5, kink},
        {"zero amount", kink, false, 0, kink},
    };
    for (const FlipCase &c : cases) {
        PointList local;
        PointNode *r = MakeRing(local, c.ring);
        r->ringNext->flags |= PointNode::Marked;
        if (c.markR) r->flags |= PointNode::Marked;
        RemoveFlippedEdges(local, c.amount);
        EXPECT_EQ(Canonical(local.head), c.result) << c.name;
        EXPECT_EQ(local.points, static_cast<int32_t>(c.result.size())) << c.name;
        EXPECT_EQ(local.CountNodes(), local.points) << c.name;
        EXPECT_FALSE(HasFlag(local, PointNode::Marked)) << c.name;
        local.Clear();
    }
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
        {"amount beyond 46340", big, 50001, 1,
         {{30000, 0}, {30000, 40000}, {1000000, 500000}, {1000000, 0}}},
        {"amount just below the leg", big, 49999, 0,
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

TEST_F(Sizing, PlainRingSizing) {
    MakeRing(in, kSquare10);
    OffsetRing(in.head, out, 3);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{-3, -3}, {13, -3}, {13, 13}, {-3, 13}}}));
    out.Clear();
    OffsetRing(in.head, out, -8);
    EXPECT_LT(PointList::SignedArea2(out.head), 0);
}

}  // namespace
