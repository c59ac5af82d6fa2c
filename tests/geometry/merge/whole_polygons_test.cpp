// Rings of one merged layer taken as whole polygons: an outline goes with its holes and with
// the rings it meets at a point, whichever list the relation put each in.
#include "geometry/merge/whole_polygons.h"

#include <gtest/gtest.h>

#include "tests/geometry/ring_fixtures.h"

namespace {

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

// Counter-clockwise outlines, clockwise holes.
const Pts kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const Pts kHole = {{20, 20}, {20, 80}, {80, 80}, {80, 20}};
const Pts kIsland = {{40, 40}, {60, 40}, {60, 60}, {40, 60}};  // in the hole
const Pts kApart = {{300, 0}, {400, 0}, {400, 100}, {300, 100}};
const Pts kCornerToCorner = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
// Its tip lies on the square's right side, between two of its vertices.
const Pts kTipOnSide = {{100, 50}, {180, 10}, {190, 90}};
// Its vertex (1152, 1308) lies on the triangle's side from (1164, 1431) to (1148, 1267), at
// no vertex of the triangle: two parts of a real layout the merge left as two rings.
const Pts kTriangle = {{1148, 1267}, {1283, 1353}, {1164, 1431}};
const Pts kOnTriangle = {{1152, 1308}, {1087, 1436}, {1066, 1338}, {1102, 1281}};
// Any-angle sides and a hole whose sides meet none of the outline's.
const Pts kSlanted = {{0, 0}, {97, 13}, {83, 111}, {-11, 89}};
const Pts kSlantedHole = {{30, 30}, {21, 62}, {57, 71}, {64, 35}};

TEST(TakeWholePolygons, MovesTheRingsOfEveryPolygonWithARingSelected) {
    struct Case {
        const char *what;
        std::vector<Pts> selected, rest;
        size_t moved;  // rings of `rest` that go to `selected`
    } cases[] = {
        {"a hole goes with its outline", {kSquare}, {kHole}, 1},
        {"an outline goes with its hole", {kHole}, {kSquare}, 1},
        {"an island in the hole is a polygon of its own", {kSquare}, {kHole, kIsland}, 1},
        {"the island's hole-mate stays", {kIsland}, {kSquare, kHole}, 0},
        {"polygons apart stay apart", {kSquare}, {kApart}, 0},
        {"rings meeting corner to corner", {kSquare}, {kCornerToCorner}, 1},
        {"a tip on a side", {kTipOnSide}, {kSquare, kApart}, 1},
        {"a tip on a side of a polygon with a hole", {kTipOnSide}, {kSquare, kHole, kApart}, 2},
        {"a hole and a tip on its outline", {kHole}, {kSquare, kTipOnSide}, 2},
        {"a vertex on a slanted side", {kTriangle}, {kOnTriangle}, 1},
        {"and the other way", {kOnTriangle}, {kTriangle}, 1},
        {"a slanted outline with its hole", {kSlantedHole}, {kSlanted}, 1},
        {"nothing selected moves nothing", {}, {kSquare, kHole}, 0},
    };
    for (const Case &c : cases) {
        PointList selected, rest, expectSelected, expectRest;
        for (const Pts &r : c.selected) MakeRing(selected, r), MakeRing(expectSelected, r);
        // The rings expected to move are the first `moved` of `rest`.
        for (size_t i = 0; i < c.rest.size(); ++i) {
            MakeRing(rest, c.rest[i]);
            MakeRing(i < c.moved ? expectSelected : expectRest, c.rest[i]);
        }
        PointList layer;
        selected.CopyAll(layer);
        rest.CopyAll(layer);
        LayerPolygons polygons(layer);
        layer.Clear();
        EXPECT_EQ(TakeWholePolygons(polygons, selected, rest), static_cast<int>(c.moved)) << c.what;
        EXPECT_EQ(AllRings(selected), AllRings(expectSelected)) << c.what;
        EXPECT_EQ(AllRings(rest), AllRings(expectRest)) << c.what;
        EXPECT_EQ(selected.rings, expectSelected.rings) << c.what;
        EXPECT_EQ(rest.rings, expectRest.rings) << c.what;
        EXPECT_EQ(selected.points, selected.CountNodes()) << c.what;
        EXPECT_EQ(rest.points, rest.CountNodes()) << c.what;
        for (PointList *l : {&selected, &rest, &expectSelected, &expectRest}) l->Clear();
    }
}

}  // namespace
