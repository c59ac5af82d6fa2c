/*
 * Tests the polygon repair routines on small hand-built rings. They cover the marking of fracture
 * turns and FractureV's cut into rectangles, the doubled vertex where the boundary turns back,
 * finding, listing and splitting rings at points they pass twice, and FixSmallAcute's one-step
 * moves. Each test builds rings into the fixture's list with MakeRing, runs one routine, then
 * checks the rings through AllRings or the node flags through Flags. Tests that reuse the list
 * within one body clear it themselves between rounds.
 */
#include "geometry/outline/polygon_repair.h"

#include <gtest/gtest.h>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::RingPoints;

namespace {

class Repair : public ::testing::Test {
  protected:
    // Runs after every test, failed or not, so each test starts with both lists empty.
    void TearDown() override {
        list.Clear();
        out.Clear();
    }
    // Every node of the list with its flags, in list order.
    std::vector<std::pair<std::pair<int32_t, int32_t>, uint16_t>> Flags() const {
        std::vector<std::pair<std::pair<int32_t, int32_t>, uint16_t>> all;
        // Walks listNext rather than the ring links, so the result shows the list's own order,
        // which the doubled-vertex and flag tests rely on.
        for (const PointNode *n = list.head; n; n = n->listNext)
            all.push_back({std::make_pair(int32_t(n->x), int32_t(n->y)), uint16_t(n->flags)});
        return all;
    }
    PointList list, out;
};

const Pts kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// One reflex corner, at (10, 10).
const Pts kL = {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
// Its two diagonals cross at (5, 5), a point that is not one of its vertices.
const Pts kBowTie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};

TEST_F(Repair, SquareHasNoFractureTurns) {
    MakeRing(list, kSquare);
    EXPECT_EQ(MarkFractureTurns(list), 0);
    list.MaskFlags(0);
    // A square has no turn to cut at, so FractureV reports false and leaves the ring as it was.
    EXPECT_FALSE(FractureV(list, 1));
    EXPECT_TRUE(PointList::IsSorted(list.head, ComparePointsXY));
    EXPECT_EQ(AllRings(list), (std::vector<Pts>{kSquare}));
}

TEST_F(Repair, ReflexCornerOfAnLIsMarkedToCutDown) {
    MakeRing(list, kL);
    // Only the reflex corner is counted; every other node keeps flags of zero.
    EXPECT_EQ(MarkFractureTurns(list), 1);
    for (const auto &f : Flags())
        EXPECT_EQ(f.second, f.first == std::make_pair(10, 10) ? PointNode::CutDown : 0);
}

TEST_F(Repair, FractureOfAnLGivesTwoRectangles) {
    for (int variant : {0, 1}) {
        MakeRing(list, kL);
        // Both variants cut down from (10, 10) to (10, 0) and give the same two rectangles, with
        // all flags cleared afterwards.
        EXPECT_TRUE(FractureV(list, variant));
        EXPECT_EQ(AllRings(list), (std::vector<Pts>{{{0, 0}, {10, 0}, {10, 20}, {0, 20}},
                                                    {{10, 0}, {20, 0}, {20, 10}, {10, 10}}}))
            << variant;
        for (const auto &f : Flags()) EXPECT_EQ(f.second, 0);
        list.Clear();
    }
    // An empty list also gives false.
    EXPECT_FALSE(FractureV(list, 1));  // empty
}

TEST_F(Repair, TurningBackDoublesTheVertex) {
    // At (10, 5) the boundary comes in from (0, 10) and turns back left below it.
    PointNode *v = MakeRing(list, {{0, 10}, {10, 5}, {0, 0}})->ringNext;
    ASSERT_EQ(v->x, 10);
    EXPECT_EQ(MarkFractureTurns(list), 4);
    PointNode *twin = v->ringPrev;
    EXPECT_EQ(RingPoints(twin->ringPrev), (Pts{{0, 10}, {10, 5}, {10, 5}, {0, 0}}));
    EXPECT_EQ(v->flags, PointNode::CutDown);
    EXPECT_EQ(twin->flags, PointNode::CutUp);
    // The twin shares v's coordinates, and it is placed next to v in list order as well as before
    // it in the ring.
    EXPECT_EQ(v->listNext, twin);  // right after it in list order
    EXPECT_EQ(list.points, 4);
    EXPECT_EQ(list.CountNodes(), 4);
}

TEST_F(Repair, TurningBackAboveDoublesTheVertexAfterIt) {
    // At (0, 5) the boundary comes in from (10, 0) and turns back right above it.
    PointNode *v = MakeRing(list, {{10, 0}, {0, 5}, {10, 10}})->ringNext;
    ASSERT_EQ(v->x, 0);
    MarkFractureTurns(list);
    PointNode *twin = v->ringNext;
    EXPECT_EQ(RingPoints(v->ringPrev), (Pts{{10, 0}, {0, 5}, {0, 5}, {10, 10}}));
    EXPECT_EQ(v->flags, PointNode::CutDown);
    EXPECT_EQ(twin->flags, PointNode::CutUp);
}

TEST_F(Repair, CrossingRingIsFoundListedAndSplit) {
    MakeRing(list, kBowTie);
    // The flags are set so the next check can show that HasCoincidentPoints changes neither flags
    // nor order, while the split below clears them.
    list.SetFlags(PointNode::SecondInput);
    const auto before = Flags();
    EXPECT_TRUE(HasCoincidentPoints(list));
    EXPECT_EQ(Flags(), before);  // untouched, order and flags alike

    EXPECT_TRUE(SplitAtCoincidentPoints(list));
    // The crossing at (5, 5) becomes a vertex of both triangles.
    EXPECT_EQ(AllRings(list),
              (std::vector<Pts>{{{0, 0}, {5, 5}, {0, 10}}, {{5, 5}, {10, 10}, {10, 0}}}));
    EXPECT_EQ(list.points, list.CountNodes());
    for (const auto &f : Flags()) EXPECT_EQ(f.second, 0);
    list.Clear();

    MakeRing(list, kBowTie);
    MakeRing(out, {{100, 100}, {101, 100}, {101, 101}});
    // out already holds a three-point ring. The crossing is appended as one lone node at its tail
    // with no ring links, so out goes from 3 points to 4.
    EXPECT_TRUE(ListCoincidentPoints(list, out));
    ASSERT_EQ(out.points, 4);
    EXPECT_EQ(out.tail->x, 5);
    EXPECT_EQ(out.tail->y, 5);
    EXPECT_EQ(out.tail->ringNext, nullptr);
    EXPECT_EQ(out.tail->ringPrev, nullptr);
}

TEST_F(Repair, RingThroughOneCornerTwiceIsFoundAndParted) {
    // Two squares touching at (10, 10), the ring passing that corner twice.
    const Pts eight = {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}};
    MakeRing(list, eight);
    EXPECT_TRUE(HasCoincidentPoints(list));
    EXPECT_TRUE(ListCoincidentPoints(list, out));
    // The corner passed twice is listed once.
    ASSERT_EQ(out.points, 1);
    EXPECT_EQ(out.head->x, 10);
    EXPECT_EQ(out.head->y, 10);
    list.Clear();
    MakeRing(list, eight);
    EXPECT_TRUE(SplitAtCoincidentPoints(list));
    auto rings = AllRings(list);
    ASSERT_EQ(rings.size(), 2u);
    // Both 10 by 10 squares survive the split, so the area stays 200.
    EXPECT_EQ(list.Area(), 200);
    EXPECT_EQ(list.points, list.CountNodes());
}

TEST_F(Repair, UncrossedRingsAreLeftAlone) {
    // A vertex touching another edge adds one vertex there, not a crossing pair.
    const Pts touching = {{0, 0}, {20, 0}, {20, 20}, {10, 0}, {0, 20}};
    for (const Pts &ring : {kSquare, touching}) {
        MakeRing(list, ring);
        EXPECT_FALSE(HasCoincidentPoints(list));
        EXPECT_FALSE(ListCoincidentPoints(list, out));
        EXPECT_EQ(out.points, 0);
        list.Clear();
    }
    MakeRing(list, kSquare);
    list.SetFlags(PointNode::Marked);
    // With nothing to split, the result is false, yet the Marked flags are still cleared.
    EXPECT_FALSE(SplitAtCoincidentPoints(list));
    EXPECT_EQ(AllRings(list), (std::vector<Pts>{kSquare}));
    for (const auto &f : Flags()) EXPECT_EQ(f.second, 0);
    list.Clear();
    EXPECT_FALSE(HasCoincidentPoints(list));
    EXPECT_FALSE(SplitAtCoincidentPoints(list));
}

TEST_F(Repair, FixSmallAcuteMovesOnlyWhereOneStepHelps) {
    // Built so that the list runs (1, 1), (100, 0), (0, 0).
    MakeRing(list, {{0, 0}, {100, 0}, {1, 1}});
    // With a step of 2, only (0, 0) moves, sliding along its outgoing edge toward (100, 0) to (2,
    // 0).
    EXPECT_EQ(FixSmallAcute(list, 2), 1);
    EXPECT_EQ(fixtures::Canonical(list.head), (Pts{{1, 1}, {2, 0}, {100, 0}}));
}

TEST_F(Repair, FixSmallAcuteRightTurnsTryTheIncomingEdgeFirst) {
    // The clockwise copy, listed (100, 0), (1, 1), (0, 0): every vertex turns right, and
    // (0, 0) now moves along its incoming edge.
    MakeRing(list, {{0, 0}, {1, 1}, {100, 0}});
    // Here (0, 0) is reached from (100, 0), so it slides along that incoming edge and again lands
    // on (2, 0).
    EXPECT_EQ(FixSmallAcute(list, 2), 1);
    EXPECT_EQ(fixtures::Canonical(list.head), (Pts{{1, 1}, {100, 0}, {2, 0}}));
}

}  // namespace
