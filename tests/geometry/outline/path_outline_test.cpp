#include "geometry/outline/path_outline.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/geometry/ring_fixtures.h"

using fixtures::Pts;
using fixtures::RingPoints;

namespace {

struct PathCase {
    const char *name;
    std::vector<Point> centre;
    int16_t type;
    int32_t width;
    int32_t begin, end;
    Pts ring;  // from the first corner made, the start corner on the right side
};

// The first corner made is the last node pushed, so the ring starts one step after the head.
Pts Outline(const PathCase &c, PointList &list) {
    PathRecord path;
    path.points = c.centre;
    path.type = c.type;
    path.width = c.width;
    path.beginExtension = c.begin;
    path.endExtension = c.end;
    PathToPolygon(path, list);
    return RingPoints(list.head->ringNext);
}

TEST(PathOutline, OutlinesOfTheWorkedPaths) {
    const PathCase cases[] = {
        {"flat ends", {{0, 0}, {100, 0}}, 0, 10, 0, 0, {{0, -5}, {100, -5}, {100, 5}, {0, 5}}},
        {"half-width ends",
         {{0, 0}, {100, 0}},
         2,
         10,
         0,
         0,
         {{-5, -5}, {105, -5}, {105, 5}, {-5, 5}}},
        {"round ends squared",
         {{0, 0}, {100, 0}},
         1,
         10,
         0,
         0,
         {{-5, -5}, {105, -5}, {105, 5}, {-5, 5}}},
        {"explicit ends",
         {{0, 0}, {100, 0}},
         3,
         10,
         2,
         7,
         {{-2, -5}, {107, -5}, {107, 5}, {-2, 5}}},
        {"odd width floors the half",
         {{0, 0}, {100, 0}},
         0,
         11,
         0,
         0,
         {{0, -5}, {100, -5}, {100, 5}, {0, 5}}},
        {"left turn",
         {{0, 0}, {100, 0}, {100, 100}},
         0,
         10,
         0,
         0,
         {{0, -5}, {105, -5}, {105, 100}, {95, 100}, {95, 5}, {0, 5}}},
        {"left turn, half-width ends",
         {{0, 0}, {100, 0}, {100, 100}},
         2,
         10,
         0,
         0,
         {{-5, -5}, {105, -5}, {105, 105}, {95, 105}, {95, 5}, {-5, 5}}},
        {"diagonal", {{0, 0}, {100, 100}}, 0, 20, 0, 0, {{7, -7}, {107, 93}, {93, 107}, {-7, 7}}},
        {"downward and leftward",
         {{0, 0}, {0, -50}, {-40, -50}},
         0,
         4,
         0,
         0,
         {{-2, 0}, {-2, -48}, {-40, -48}, {-40, -52}, {2, -52}, {2, 0}}},
    };
    for (const PathCase &c : cases) {
        PointList list;
        EXPECT_EQ(Outline(c, list), c.ring) << c.name;
        EXPECT_EQ(list.points, static_cast<int32_t>(2 * c.centre.size())) << c.name;
        EXPECT_EQ(list.rings, 0) << c.name;
        // The ring runs counter-clockwise.
        EXPECT_GT(PointList::SignedArea2(list.head), 0) << c.name;
        list.Clear();
    }
}

TEST(PathOutline, HeadIsTheStartCornerOnTheLeftSide) {
    PointList list;
    PathRecord path;
    path.points = {{0, 0}, {100, 0}};
    path.width = 10;
    PathToPolygon(path, list);
    EXPECT_EQ(list.head->x, 0);
    EXPECT_EQ(list.head->y, 5);
    list.Clear();
}

TEST(PathOutline, StraightContinuationGivesACollinearJoin) {
    // The join of parallel lines sits on the shifted line, so a zero-tolerance simplify
    // removes it and leaves the plain rectangle.
    PointList list;
    PathRecord path;
    path.points = {{0, 0}, {50, 0}, {100, 0}};
    path.width = 10;
    PathToPolygon(path, list);
    EXPECT_EQ(list.points, 6);
    list.Simplify(0);
    EXPECT_EQ(fixtures::Canonical(list.head), (Pts{{0, -5}, {100, -5}, {100, 5}, {0, 5}}));
    list.Clear();
}

TEST(PathOutline, ShortPathAddsNothing) {
    PointList list;
    PathRecord path;
    path.points = {{3, 4}};
    path.width = 10;
    PathToPolygon(path, list);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.points, 0);
}

TEST(PathOutline, FarApartPointsStayInRange) {
    // The perpendicular of a segment spanning most of the coordinate range would run past
    // int32; its corners still come out on the moved line and the cap.
    PointList list;
    PathRecord path;
    path.points = {{-2000000000, -1000}, {2000000000, 1000}};
    path.width = 20;
    PathToPolygon(path, list);
    Pts ring = RingPoints(list.head->ringNext);
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring[0], (std::pair<int32_t, int32_t>{-2000000000, -1010}));
    EXPECT_EQ(ring[1], (std::pair<int32_t, int32_t>{2000000000, 990}));
    list.Clear();
}

TEST(PathOutline, AxisCornersInIntegers) {
    // Zero-length segments count as vertical and pointing down.
    EXPECT_EQ(PathStartCornerAxis(Segment(5, 5, 5, 5), 2, 3), Point(3, 8));
    EXPECT_EQ(PathEndCornerAxis(Segment(5, 5, 5, 5), 2, 3), Point(3, 2));
    EXPECT_EQ(PathStartCornerAxis(Segment(0, 0, 0, 10), 2, 3), Point(2, -3));
    EXPECT_EQ(PathEndCornerAxis(Segment(0, 0, 0, 10), 2, 3), Point(2, 13));
    EXPECT_EQ(PathStartCornerAxis(Segment(10, 0, 0, 0), 2, 3), Point(13, 2));
    EXPECT_EQ(PathEndCornerAxis(Segment(10, 0, 0, 0), 2, 3), Point(-3, 2));
}

}  // namespace
