// The edge-pair region every check marks: which pieces of a facing edge make one, in which
// order its vertices run, and its open form. Rings are worked out by hand.
#include "geometry/checks/edge_pair_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/geometry/ring_fixtures.h"

using fixtures::Area2;
using fixtures::Pts;
using fixtures::RingPoints;

namespace {

// Edge a runs along the x axis to the right: its right side (positive dist, space and
// enclosure) lies below, its left side (negative dist, width) above.
TEST(EdgePairRegion, WhichPiecesMakeARegionAndHowItRuns) {
    const Segment a(0, 0, 100, 0);
    struct Case {
        const char *name;
        Segment b;
        int32_t dist;
        Pts ring;  // from the first vertex added; empty: nothing added
    } cases[] = {
        {"space: facing below, within the rule",
         Segment(80, -5, 20, -5),
         10,
         {{20, -5}, {80, -5}, {80, 0}, {20, 0}}},
        {"width: facing above, within the rule",
         Segment(80, 5, 20, 5),
         -10,
         {{80, 5}, {20, 5}, {20, 0}, {80, 0}}},
        {"longer than a: cut to a's span",
         Segment(150, -5, -50, -5),
         10,
         {{0, -5}, {100, -5}, {100, 0}, {0, 0}}},
        {"sloped: cut where it leaves the band",
         Segment(100, -15, 0, -5),
         10,
         {{0, -5}, {50, -10}, {50, 0}, {0, 0}}},
        {"running the same way: its inside lies between", Segment(20, -5, 80, -5), 10, {}},
        {"width: running the same way", Segment(20, 5, 80, 5), -10, {}},
        {"on the checked side of the other sign", Segment(80, -5, 20, -5), -10, {}},
        {"beyond the band", Segment(80, -15, 20, -15), 10, {}},
    };
    for (const Case &c : cases) {
        PointList out;
        const bool added = EmitEdgePairViolation(a, c.b, c.dist, out, RegionForm::Closed, false);
        EXPECT_EQ(added, !c.ring.empty()) << c.name;
        EXPECT_EQ(out.points, static_cast<int32_t>(c.ring.size())) << c.name;
        EXPECT_EQ(out.rings, c.ring.empty() ? 0 : 1) << c.name;
        if (out.tail) {
            const Pts got = RingPoints(out.tail);
            EXPECT_EQ(got, c.ring) << c.name;
            EXPECT_GT(Area2(got), 0) << c.name << ": not counter-clockwise";
        }
        out.Clear();
    }
}

// Rounding can put a region's four points on one line. Such a ring has no area: nothing is
// added for a piece square to the edge, and a parallel edge less than a unit away is marked
// by a strip one grid step wide beside its piece (rings from the closed form, by hand).
TEST(EdgePairRegion, NoRingWithoutArea) {
    struct Case {
        const char *name;
        Segment a, b;
        int32_t dist;
        Pts ring;  // empty: nothing added
    } cases[] = {
        {"space: square to the edge", Segment(0, 0, 100, 0), Segment(50, -20, 50, -2), 10, {}},
        {"space: square to the edge, the other way",
         Segment(0, 0, 100, 0),
         Segment(50, -2, 50, -20),
         10,
         {}},
        {"width: square to the edge", Segment(0, 0, 100, 0), Segment(50, 2, 50, 20), -10, {}},
        // The piece is cut onto a's own line: the strip goes to the checked side.
        {"space: parallel, 0.27 away, cut onto the edge's line",
         Segment(0, 0, 21, -6),
         Segment(24, -7, -4, 1),
         16,
         {{21, -6}, {0, 0}, {0, -1}, {21, -7}}},
        // The piece's cut end lies beyond a's line: the strip goes back towards a.
        {"width: parallel, 0.28 away, its piece beyond the edge's line",
         Segment(0, 0, -20, -30),
         Segment(-21, -32, -1, -2),
         -5,
         {{-20, -30}, {-1, -2}, {-2, -2}, {-21, -30}}},
    };
    for (const Case &c : cases) {
        PointList out;
        EmitEdgePairViolation(c.a, c.b, c.dist, out, RegionForm::Closed, false);
        if (c.ring.empty() && out.tail) {
            ADD_FAILURE() << c.name << ": " << ::testing::PrintToString(RingPoints(out.tail));
        } else if (!c.ring.empty()) {
            ASSERT_TRUE(out.tail) << c.name;
            EXPECT_EQ(RingPoints(out.tail), c.ring) << c.name;
        }
        if (out.tail) {
            EXPECT_GT(Area2(RingPoints(out.tail)), 0) << c.name;
        }
        out.Clear();
    }
}

// A 45-degree edge's band ends at its copy moved by the rule rounded on each axis: 30 moves
// it 21 and 21, 29.70 away, so what lies on the copy's line is a violation; 29 moves it 21 too,
// 29.70 away again, beyond the rule. Edge a, on x + y = 0, faces up and right; the copy lies
// on x + y = 42 from (121, -79) to (-79, 121).
TEST(EdgePairRegion, FortyFiveDegreeBandsFarSide) {
    const Segment a(100, -100, -100, 100);
    struct Case {
        const char *name;
        Segment b;
        int32_t dist;
        Pts ring;  // empty: nothing added
    } cases[] = {
        {"parallel on the copy's line, cut to the copy's span",
         Segment(-100, 142, 142, -100),
         30,
         {{121, -79}, {-79, 121}, {-100, 100}, {100, -100}}},
        {"parallel on the copy's line, within the copy's span",
         Segment(-50, 92, 50, -8),
         30,
         {{50, -8}, {-50, 92}, {-71, 71}, {29, -29}}},
        {"parallel on the copy's line, at the rule of 29", Segment(-50, 92, 50, -8), 29, {}},
        {"parallel on the copy's line, running with a", Segment(50, -8, -50, 92), 30, {}},
        {"parallel, its span meeting the copy's in an end", Segment(121, -79, 200, -158), 30, {}},
        {"a vertex on the copy's line, its edge leaving to the right: the box to its foot",
         Segment(21, 21, 121, 21),
         30,
         {{0, 0}, {21, 0}, {21, 21}, {0, 21}}},
        {"a vertex on the copy's line, its edge arriving from above",
         Segment(21, 121, 21, 21),
         30,
         {{0, 0}, {21, 0}, {21, 21}, {0, 21}}},
        {"a vertex on the copy's line, its edge turning its inside to a",
         Segment(21, 21, 21, 121),
         30,
         {}},
        {"a vertex on the copy's line, its edge square to a", Segment(21, 21, 121, 121), 30, {}},
        {"a vertex on the copy's line beyond a's span", Segment(142, -100, 242, -100), 30, {}},
        {"a vertex on the copy's line, at the rule of 29", Segment(21, 21, 121, 21), 29, {}},
        {"a vertex a line further", Segment(22, 21, 122, 21), 30, {}},
    };
    for (const Case &c : cases) {
        PointList out;
        const bool added = EmitEdgePairViolation(a, c.b, c.dist, out, RegionForm::Closed, true);
        EXPECT_EQ(added, !c.ring.empty()) << c.name;
        EXPECT_EQ(out.rings, c.ring.empty() ? 0 : 1) << c.name;
        if (out.tail) {
            const Pts got = RingPoints(out.tail);
            if (!c.ring.empty()) {
                EXPECT_EQ(got, c.ring) << c.name;
            }
            EXPECT_GT(Area2(got), 0) << c.name;
        }
        out.Clear();
    }
}

TEST(EdgePairRegion, SymmetricTriesNonParallelPairsBothWays) {
    const Segment a(0, 0, 100, 0);
    struct Case {
        const char *name;
        Segment b;
        bool symmetric;
        int32_t rings;
    } cases[] = {
        {"sloped, one way", Segment(100, -15, 0, -5), false, 1},
        {"sloped, both ways", Segment(100, -15, 0, -5), true, 2},
        {"parallel, both ways: once", Segment(80, -5, 20, -5), true, 1},
    };
    for (const Case &c : cases) {
        PointList out;
        EmitEdgePairViolation(a, c.b, 10, out, RegionForm::Closed, c.symmetric);
        EXPECT_EQ(out.rings, c.rings) << c.name;
        EXPECT_EQ(out.points, 4 * c.rings) << c.name;
        out.Clear();
    }
}

TEST(EdgePairRegion, StartsAndForms) {
    const Segment piece(80, -5, 20, -5);
    const Point fs(80, 0), fe(20, 0);
    // From the piece's start the ring is the one from its end, the other way round.
    PointList fromEnd, fromStart;
    AddPieceRegion(fromEnd, piece, fs, fe, RegionStart::PieceEnd, RegionForm::Closed);
    AddPieceRegion(fromStart, piece, fs, fe, RegionStart::PieceStart, RegionForm::Closed);
    EXPECT_EQ(RingPoints(fromEnd.tail), (Pts{{20, -5}, {80, -5}, {80, 0}, {20, 0}}));
    EXPECT_EQ(RingPoints(fromStart.tail), (Pts{{80, -5}, {20, -5}, {20, 0}, {80, 0}}));
    fromEnd.Clear();
    fromStart.Clear();

    // Open: the piece and its feet as two directed chains, four points and no ring.
    PointList open;
    EXPECT_TRUE(
        EmitEdgePairViolation(Segment(0, 0, 100, 0), piece, 10, open, RegionForm::Open, false));
    EXPECT_EQ(open.points, 4);
    EXPECT_EQ(open.rings, 0);
    std::vector<Pts> chains;
    for (const PointNode *n = open.head; n; n = n->listNext)
        if (!n->ringPrev) chains.push_back(RingPoints(n));
    std::sort(chains.begin(), chains.end());
    EXPECT_EQ(chains, (std::vector<Pts>{{{20, -5}, {80, -5}}, {{80, 0}, {20, 0}}}));
    open.Clear();
}

}  // namespace
