/*
 * Checks that CPgonList turns point rings into shared outlines with sorted placements, writes them
 * as compact records, finds shapes by outline, expands them back into rings and copies them. Rings
 * enter through AddPointList or through Add with CompressPolygon. Placements then come back
 * through ExpandInto, Write or AppendCopy. FreeShapes ends each test, so no shape outlives the
 * test that built it.
 */
#include "layoutdb/shape_list.h"

#include <gtest/gtest.h>

#include "core/binary_file.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb_test_support.h"

namespace {

std::vector<Point> Square(int x, int y, int side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// Walks the placement chain from its head, checking that each placement points back to its own
// shape, and returns the coordinates in chain order.
std::vector<Point> Placements(const Shape *shape) {
    std::vector<Point> out;
    for (const Placement *p = shape->placements.head; p; p = p->next) {
        EXPECT_EQ(p->shape, shape);
        out.push_back(Point(p->x, p->y));
    }
    return out;
}

// Every call rewrites the same file in the directory, and closing it before ReadBytes makes sure
// the whole record is on disk.
std::string WrittenBytes(const CPgonList &list, const TempDir &dir) {
    BinaryFile file(dir.File("shapes"), true, false);
    EXPECT_TRUE(file.Open());
    list.Write(file);
    file.Close();
    return ReadBytes(dir.File("shapes"));
}

// Two equal squares added in reverse x order become one shape whose placements come out sorted,
// (0, 0) before (100, 0).
TEST(CPgonList, AddPointListSharesIdenticalOutlinesAndDropsDuplicates) {
    CPgonList shapes;
    PointList points;
    AddRing(points, Square(100, 0, 10));
    AddRing(points, Square(0, 0, 10));
    EXPECT_EQ(shapes.AddPointList(points), 0);
    ASSERT_EQ(shapes.count, 1);
    EXPECT_EQ(Placements(shapes.head), (std::vector<Point>{{0, 0}, {100, 0}}));
    // Emptied so that the second call sees only its own three rings.
    points.Clear();

    AddRing(points, Square(0, 0, 10));
    AddRing(points, Square(100, 0, 10));
    AddRing(points, {{0, 0}, {5, 0}, {5, 20}, {0, 20}});
    // The same two squares again add no placements, so the square keeps two; only the 5 x 20
    // rectangle adds a shape.
    EXPECT_EQ(shapes.AddPointList(points), 2);
    ASSERT_EQ(shapes.count, 2);
    // Sorted by outline: the square (header 3) before the rectangle (header 4).
    EXPECT_EQ(shapes.head->outline->header, 3u);
    EXPECT_EQ(Placements(shapes.head), (std::vector<Point>{{0, 0}, {100, 0}}));
    EXPECT_EQ(shapes.tail->outline->header, 4u);
    EXPECT_EQ(shapes.head->next, shapes.tail);
    EXPECT_EQ(shapes.tail->prev, shapes.head);
    points.Clear();
    shapes.FreeShapes();
    EXPECT_EQ(shapes.count, 0);
    EXPECT_EQ(shapes.head, nullptr);
}

TEST(CPgonList, ShapeRecordsAreDeltaCodedAfterSorting) {
    TempDir dir;
    CPgonList shapes;
    // An empty list still writes one byte.
    EXPECT_EQ(WrittenBytes(shapes, dir), Bytes({0}));

    DBPolygon *rect = new DBPolygon(DBPolygon::kRectangle);
    rect->values = {10, 20};
    Shape *shape = shapes.Add(rect);
    // Four placements, with (5, 3) twice; merging keeps three, sorted by x and then by y, as the
    // next check shows.
    for (Point p : {Point(5, 7), Point(5, 3), Point(2, 9), Point(5, 3)})
        shape->placements.Add(shape, p.x, p.y);
    EXPECT_EQ(shapes.MergeIdentical(), 1);
    EXPECT_EQ(Placements(shape), (std::vector<Point>{{2, 9}, {5, 3}, {5, 7}}));
    // Count 1; rectangle; 3 placements: (2, 9), (3, -6), (0, 4).
    EXPECT_EQ(WrittenBytes(shapes, dir),
              Bytes({0x01, 0x04, 0, 0, 0, 0x14, 0x28, 0x03, 0x04, 0x12, 0x06, 0x0D, 0x00, 0x08}));
    // Freed between cases so that the second write holds only the square.
    shapes.FreeShapes();

    DBPolygon *square = new DBPolygon(DBPolygon::kSquare);
    square->values = {1};
    Shape *one = shapes.Add(square);
    one->placements.Add(one, -3, 4);
    EXPECT_EQ(WrittenBytes(shapes, dir), Bytes({0x01, 0x03, 0, 0, 0, 0x02, 0x01, 0x07, 0x08}));
    shapes.FreeShapes();
}

// The three squares share one outline and the L shape has its own, so two shapes hold four
// placements.
TEST(CPgonList, FindExpandAndCopy) {
    CPgonList shapes;
    PointList points;
    AddRing(points, Square(0, 0, 10));
    AddRing(points, Square(50, 50, 10));
    AddRing(points, Square(-20, 30, 10));
    AddRing(points, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
    shapes.AddPointList(points);
    points.Clear();
    ASSERT_EQ(shapes.count, 2);

    DBPolygon big(DBPolygon::kRectangle);
    big.values = {1000, 1000};
    // The large rectangle sorts after the square, so the search lands on the second shape; an
    // outline header of all ones is above every stored one, so nothing is found.
    EXPECT_EQ(shapes.FindFirstNotLess(&big), shapes.head->next);
    DBPolygon huge(0xffffffffu);
    EXPECT_EQ(shapes.FindFirstNotLess(&huge), nullptr);

    PointList rings;
    shapes.ExpandInto(rings);
    // Three squares of four vertices and one L of six give 18 points.
    EXPECT_EQ(rings.points, 3 * 4 + 6);
    std::vector<std::vector<Point>> found;
    // Groups nodes into rings: the first node not yet visited starts a ring, and the walk along
    // ringNext marks the rest of that ring.
    for (PointNode *n = rings.head; n; n = n->listNext)
        if (!(n->flags & PointNode::Visited)) {
            std::vector<Point> ring = RingPoints(n);
            for (PointNode *m = n; !(m->flags & PointNode::Visited); m = m->ringNext)
                m->flags |= PointNode::Visited;
            found.push_back(ring);
        }
    EXPECT_EQ(found.size(), 4u);
    // Compares rings up to rotation, since expansion may start a ring at any of its vertices.
    auto contains = [&](const std::vector<Point> &ring) {
        for (const auto &f : found)
            for (size_t k = 0; k < f.size(); ++k) {
                std::vector<Point> rotated(f.begin() + static_cast<long>(k), f.end());
                rotated.insert(rotated.end(), f.begin(), f.begin() + static_cast<long>(k));
                if (rotated == ring) return true;
            }
        return false;
    };
    EXPECT_TRUE(contains(Square(-20, 30, 10)));
    EXPECT_TRUE(contains(Square(50, 50, 10)));
    EXPECT_TRUE(contains({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}));
    rings.Clear();

    CPgonList copy;
    CPgonList::AppendCopy(shapes, copy);
    ASSERT_EQ(copy.count, shapes.count);
    // The copy compares equal shape by shape, but it owns its own outlines, and its placements
    // point back to the copied shapes.
    for (const Shape *a = shapes.head, *b = copy.head; a; a = a->next, b = b->next) {
        EXPECT_EQ(Shape::Compare(a, b), 0);
        EXPECT_NE(a->outline, b->outline);
        EXPECT_EQ(b->placements.head->shape, b);
    }
    // One more placement on the copy makes the original sort first, so Compare looks at placements
    // as well as outlines.
    copy.tail->placements.Add(copy.tail, 999, 999);
    EXPECT_LT(Shape::Compare(shapes.tail, copy.tail), 0);
    copy.FreeShapes();
    shapes.FreeShapes();
}

// Every placement of every shape becomes one ring after what the list held, shape by shape and
// placement by placement, vertex 0 last in list order; the sums wrap as stored placements do,
// also where a placement moves from the last one across the ends of int32.
TEST(CPgonList, ExpandIntoPlacesEveryRingAfterTheTailWithWrappingSums) {
    const std::vector<std::vector<Point>> outlines = {
        {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 30}, {0, 30}},
        {{10, 0}, {20, 0}, {30, 10}, {30, 20}, {20, 30}, {10, 30}, {0, 20}, {0, 10}},
        {{0, 0}, {17, 3}, {5, 29}},
        {{0, 0}, {7, 0}, {7, 7}, {0, 7}},
    };
    // Extreme placements make the sums of outline and placement wrap past int32.
    const std::vector<Point> placements = {
        {-7, 11}, {INT32_MAX - 5, INT32_MIN + 3}, {INT32_MIN, INT32_MAX}, {12, -40}};
    CPgonList shapes;
    for (size_t k = 0; k < outlines.size(); ++k) {
        PointList ring;
        PointNode *start = AddRing(ring, outlines[k]);
        Shape *shape = shapes.Add(CompressPolygon(ring, start));
        ring.Clear();
        // From one to all placements, so that single and repeated ones are both taken.
        for (size_t m = 0; m <= k; ++m)
            shape->placements.Add(shape, placements[m].x, placements[m].y);
    }
    PointList rings;
    // The list already holds one ring and its ring count is set to match, so that the new rings
    // must come after it and add to it.
    AddRing(rings, {{1, 1}, {2, 1}, {2, 2}});
    rings.rings = 1;
    shapes.ExpandInto(rings);

    std::vector<std::vector<Point>> want = {{{1, 1}, {2, 1}, {2, 2}}};
    std::vector<Point> vertices;
    // The expected rings are summed in uint32, where wrapping is defined, then cast back.
    for (const Shape *s = shapes.head; s; s = s->next) {
        s->outline->Vertices(vertices);
        for (const Placement *p = s->placements.head; p; p = p->next) {
            want.emplace_back();
            for (const Point &v : vertices)
                want.back().push_back(Point(
                    static_cast<int32_t>(static_cast<uint32_t>(v.x) + static_cast<uint32_t>(p->x)),
                    static_cast<int32_t>(static_cast<uint32_t>(v.y) +
                                         static_cast<uint32_t>(p->y))));
        }
    }
    // One held ring plus 1 + 2 + 3 + 4 placements gives 11 rings.
    ASSERT_EQ(want.size(), 1u + 1 + 2 + 3 + 4);
    std::vector<std::vector<Point>> got;
    int32_t total = 0;
    const PointNode *n = rings.head;
    for (const std::vector<Point> &ring : want) {
        // Each ring's nodes follow each other in the list from its last vertex to vertex 0.
        std::vector<Point> listed;
        const PointNode *last = n;
        // Takes as many nodes as the ring has vertices; the node taken last should be vertex 0.
        for (size_t k = 0; k < ring.size() && n; ++k, n = n->listNext) {
            listed.push_back(Point(n->x, n->y));
            last = n;
        }
        ASSERT_EQ(listed.size(), ring.size());
        EXPECT_EQ(std::vector<Point>(listed.rbegin(), listed.rend()), ring);
        // Following ringNext from vertex 0 must give the vertices in outline order, and every
        // backward link must match.
        got.push_back(RingPoints(last));
        for (const PointNode *m = last; m->ringNext != last; m = m->ringNext)
            EXPECT_EQ(m->ringNext->ringPrev, m);
        total += static_cast<int32_t>(ring.size());
    }
    // After every ring is read no node is left over, and the point and ring counts equal the sums.
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(got, want);
    EXPECT_EQ(rings.points, total);
    EXPECT_EQ(rings.rings, static_cast<int32_t>(want.size()));
    EXPECT_EQ(rings.tail->listNext, nullptr);
    rings.Clear();
    shapes.FreeShapes();
}

}  // namespace
