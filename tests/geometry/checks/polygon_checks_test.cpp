#include "geometry/checks/polygon_checks.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

using Edge = std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>;

// The node's position by value (the packed fields cannot bind to references).
std::pair<int32_t, int32_t> At(const PointNode *n) {
    return {n->x, n->y};
}

// Every two-node chain of the list as (start, end), sorted.
std::vector<Edge> Edges(const PointList &list) {
    std::vector<Edge> edges;
    for (const PointNode *n = list.head; n; n = n->listNext)
        if (n->ringNext) edges.push_back({At(n), At(n->ringNext)});
    std::sort(edges.begin(), edges.end());
    return edges;
}

// Lone vertices of the list in list order.
Pts Lone(const PointList &list) {
    Pts pts;
    for (const PointNode *n = list.head; n; n = n->listNext)
        if (!n->ringNext && !n->ringPrev) pts.push_back(At(n));
    return pts;
}

class PolygonChecks : public ::testing::Test {
  protected:
    void TearDown() override {
        in.Clear();
        out.Clear();
    }
    PointList in, out;
};

const Pts kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST_F(PolygonChecks, OffgridMarkersAndWindow) {
    MakeRing(in, {{-5, 10}, {7, 10}, {10, -3}});
    EXPECT_TRUE(CheckOffgrid(in, out, 5, 4, nullptr));
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{5, 8}, {9, 8}, {9, 12}, {5, 12}},
                                               {{8, -5}, {12, -5}, {12, -1}, {8, -1}}}));
    EXPECT_EQ(out.rings, 2);
    out.Clear();

    // An odd size has the same half-size.
    EXPECT_TRUE(CheckOffgrid(in, out, 5, 5, nullptr));
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{5, 8}, {9, 8}, {9, 12}, {5, 12}},
                                               {{8, -5}, {12, -5}, {12, -1}, {8, -1}}}));
    out.Clear();

    // A vertex on the window's border is tested, one outside it is not.
    Box window(7, 0, 20, 20);
    EXPECT_TRUE(CheckOffgrid(in, out, 5, 4, &window));
    EXPECT_EQ(out.rings, 1);
    out.Clear();
    Box away(8, 0, 20, 20);
    EXPECT_FALSE(CheckOffgrid(in, out, 5, 4, &away));
    EXPECT_EQ(out.points, 0);

    // Zero has no multiples to test against.
    EXPECT_FALSE(CheckOffgrid(in, out, 0, 4, nullptr));
}

TEST_F(PolygonChecks, Turn90ReportsOutgoingEdgesOfRightAngles) {
    MakeRing(in, kSquare);
    EXPECT_TRUE(CheckTurn90(in, out));
    EXPECT_EQ(Edges(out),
              (std::vector<Edge>{
                  {{0, 0}, {10, 0}}, {{0, 10}, {0, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}}));
    EXPECT_EQ(out.points, 8);
    EXPECT_EQ(out.rings, 0);
    out.Clear();
    in.Clear();

    // A diamond of 45-degree edges turns by 90 degrees too; a triangle does not.
    MakeRing(in, {{10, 0}, {20, 10}, {10, 20}, {0, 10}});
    MakeRing(in, {{100, 0}, {130, 0}, {110, 10}});
    EXPECT_TRUE(CheckTurn90(in, out));
    EXPECT_EQ(out.points, 8);
    for (const Edge &e : Edges(out)) EXPECT_LT(e.first.first, 100);
}

TEST_F(PolygonChecks, Non90SelectsSkewOrAxisEdges) {
    MakeRing(in, kSquare);
    EXPECT_FALSE(CheckNon90(in, out, true));
    EXPECT_EQ(out.points, 0);
    EXPECT_TRUE(CheckNon90(in, out, false));
    EXPECT_EQ(Edges(out).size(), 4u);
    out.Clear();
    in.Clear();

    MakeRing(in, {{0, 0}, {10, 0}, {0, 7}});
    EXPECT_TRUE(CheckNon90(in, out, true));
    EXPECT_EQ(Edges(out), (std::vector<Edge>{{{10, 0}, {0, 7}}}));
}

TEST_F(PolygonChecks, Non45MarksStartsOfOffAngleEdges) {
    // The 45-degree edge is allowed, the steep one is not.
    MakeRing(in, {{0, 0}, {10, 0}, {20, 10}, {20, 20}, {0, 13}});
    Box window(-100, -100, 100, 100);
    EXPECT_TRUE(CheckNon45(in, out, 2, &window));
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{19, 19}, {21, 19}, {21, 21}, {19, 21}}}));
    out.Clear();
    Box elsewhere(-100, -100, 10, 10);
    EXPECT_FALSE(CheckNon45(in, out, 2, &elsewhere));
}

TEST_F(PolygonChecks, AcuteKinds) {
    MakeRing(in, {{0, 0}, {10, 0}, {0, 3}});
    struct {
        const char *name;
        AcuteVertices kind;
        Pts found;
    } cases[] = {{"convex", AcuteVertices::Convex, {{0, 3}, {10, 0}}},
                 {"reflex", AcuteVertices::Reflex, {}},
                 {"all", AcuteVertices::All, {{0, 3}, {10, 0}}}};
    for (const auto &c : cases) {
        EXPECT_EQ(CheckAcute(in, &out, c.kind, 0, nullptr), !c.found.empty()) << c.name;
        Pts got = Lone(out);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.found) << c.name;
        EXPECT_EQ(CheckAcute(in, nullptr, c.kind, 0, nullptr), !c.found.empty()) << c.name;
        EXPECT_EQ(CheckAcuteRing(in.head, nullptr, c.kind, 0), !c.found.empty()) << c.name;
        out.Clear();
    }
    // Markers when a size is given; the window drops (10, 0).
    Box window(0, 0, 5, 5);
    EXPECT_TRUE(CheckAcute(in, &out, AcuteVertices::Convex, 2, &window));
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{-1, 2}, {1, 2}, {1, 4}, {-1, 4}}}));
}

TEST_F(PolygonChecks, AcuteReflexAndSpikes) {
    // A narrow notch: its tip (10, 8) is reflex with an acute outside angle. The spike
    // (30, 0)->(40, 0)->(30, 0) has a zero cross product and only All reports it.
    MakeRing(in, {{0, 0}, {10, 8}, {12, 0}, {20, 0}, {20, 10}, {0, 10}});
    EXPECT_TRUE(CheckAcute(in, &out, AcuteVertices::Reflex, 0, nullptr));
    EXPECT_EQ(Lone(out), (Pts{{10, 8}}));
    out.Clear();
    in.Clear();
    MakeRing(in, {{0, 0}, {30, 0}, {40, 0}, {30, 0}, {30, 10}, {0, 10}});
    EXPECT_FALSE(CheckAcute(in, &out, AcuteVertices::Convex, 0, nullptr));
    EXPECT_FALSE(CheckAcute(in, &out, AcuteVertices::Reflex, 0, nullptr));
    EXPECT_TRUE(CheckAcute(in, &out, AcuteVertices::All, 0, nullptr));
    EXPECT_EQ(Lone(out), (Pts{{40, 0}}));
}

TEST_F(PolygonChecks, SelectRectanglesBySides) {
    const Pts r5x20 = {{0, 0}, {5, 0}, {5, 20}, {0, 20}};
    const Pts r20x5 = {{100, 0}, {100, 5}, {80, 5}, {80, 0}};
    const Pts r6x20 = {{200, 0}, {206, 0}, {206, 20}, {200, 20}};
    const Pts fifth = {{300, 0}, {303, 0}, {305, 0}, {305, 20}, {300, 20}};
    const Pts triangle = {{400, 0}, {405, 0}, {400, 5}};
    // The rings are taken from different corners, so their sides come in either order.
    for (const Pts &r : {r5x20, r20x5, r6x20, fifth, triangle}) MakeRing(in, r);
    fixtures::MakeChain(in, {{500, 0}, {505, 0}, {505, 20}, {500, 20}});  // open: never one
    struct {
        const char *name;
        ValueRange first, second;
        size_t selected;
    } cases[] = {
        {"no condition", ValueRange(), ValueRange(), 3},
        {"one side 5", ValueRange(5, 5), ValueRange(), 2},
        {"5 by 20 either way", ValueRange(5, 5), ValueRange(20, 20), 2},
        {"20 by 5 either way", ValueRange(20, 20), ValueRange(5, 5), 2},
        {"6 by 20", ValueRange(6, 6), ValueRange(20, 20), 1},
        {"not 5 on one side", ValueRange(5, 5, true), ValueRange(), 3},
        {"5 by not 20", ValueRange(5, 5), ValueRange(20, 20, true), 0},
    };
    for (const auto &c : cases) {
        SelectRectangles(in, out, c.first, c.second);
        EXPECT_EQ(static_cast<size_t>(out.rings), c.selected) << c.name;
        EXPECT_EQ(out.points, static_cast<int32_t>(4 * c.selected)) << c.name;
        for (const PointNode *n = in.head; n; n = n->listNext) EXPECT_EQ(n->flags, 0) << c.name;
        out.Clear();
    }
}

}  // namespace
