// A load's flat outlines against the shapes they stand for: random rings of every angle class
// (boxes, staircases, octagons, 45-degree stairs long enough for several extension words, and
// any-angle polygons), few enough outlines and positions that outlines repeat and placements
// fall on one another, stored both ways. Sorted, freed of repeats and written, the records
// must give the bytes of the shapes sorted by outline and merged (CPgonList), the same boxes
// taken out, and the boxes of the shapes' outlines; made shapes again, the outlines and
// placements they came from.
#include "layoutdb/flat_outlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/binary_file.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/shape_list.h"
#include "layoutdb_test_support.h"

namespace {

std::vector<Point> RandomRing(std::mt19937 &rng) {
    std::uniform_int_distribution<int32_t> side(1, 6);
    const int32_t a = side(rng) * 10, b = side(rng) * 10;
    // The notch and the corner cuts below stay inside the sides: a ring folded on itself is
    // refused by the compression, not stored.
    const int32_t c = std::min(side(rng) * 2, std::min(a, b) / 2 - 1);
    switch (rng() % 6) {
        case 0:
            return {{0, 0}, {a, 0}, {a, b}, {0, b}};
        case 1:
            return {{0, 0}, {a, 0}, {a, a}, {0, a}};
        case 2:
            return {{0, 0}, {a, 0}, {a, c}, {c, c}, {c, b}, {0, b}};
        case 3:
            return {{c, 0}, {a - c, 0}, {a, c}, {a, b - c}, {a - c, b}, {c, b}, {0, b - c}, {0, c}};
        case 4: {
            // 45-degree stairs: 2n + 2 vertices, past the header's codes into several words.
            std::vector<Point> ring{{0, 0}};
            const int steps = 3 + static_cast<int>(rng() % 20);
            for (int k = 0; k < steps; ++k) {
                ring.push_back(Point(k * 20 + 10, k * 10));
                ring.push_back(Point(k * 20 + 20, k * 10 + 10));
            }
            ring.push_back(Point(0, steps * 10));
            return ring;
        }
        default: {
            // A star-shaped ring at any angle: corners in angle order around the origin.
            const int n = 3 + static_cast<int>(rng() % 6);
            std::vector<Point> ring;
            for (int k = 0; k < n; ++k) {
                const double t = 2 * M_PI * k / n;
                const double r = 20 + static_cast<double>(rng() % 30);
                ring.push_back(Point(static_cast<int32_t>(std::lround(100 + r * std::cos(t))),
                                     static_cast<int32_t>(std::lround(100 + r * std::sin(t)))));
            }
            return ring;
        }
    }
}

std::string Written(const TempDir &dir, const char *name,
                    const std::function<void(BinaryFile &)> &write) {
    BinaryFile file(dir.File(name), true, false);
    EXPECT_TRUE(file.Open());
    write(file);
    file.Close();
    return ReadBytes(dir.File(name));
}

TEST(FlatOutlines, SortedAndWrittenAsTheMergedShapesOfTheLayer) {
    TempDir dir;
    std::vector<uint32_t> seeds = {1, 2, 3};
    seeds.push_back(std::random_device{}());
    for (uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // A few outlines placed over a small field, so that both kinds of repeat are common.
        std::vector<std::vector<Point>> outlines;
        for (int k = 0; k < 12; ++k) outlines.push_back(RandomRing(rng));
        FlatOutlines flat;
        CPgonList shapes;
        std::vector<const int32_t *> records;
        std::vector<std::pair<std::unique_ptr<DBPolygon>, Point>> made;
        const int total = 1 + static_cast<int>(rng() % 3000);
        for (int i = 0; i < total; ++i) {
            const int32_t dx = static_cast<int32_t>(rng() % 40) * 5 - 100;
            const int32_t dy = static_cast<int32_t>(rng() % 40) * 5 - 100;
            if (!records.empty() && rng() % 4 == 0) {
                // Another placement of an outline stored before, as a repetition gives one.
                const size_t from = rng() % records.size();
                const int32_t x = FlatOutlineX(records[from]) + dx;
                const int32_t y = FlatOutlineY(records[from]) + dy;
                records.push_back(flat.AddPlaced(records[from], x, y));
                made.emplace_back(made[from].first->Clone(), Point(x, y));
            } else {
                PointList points;
                std::vector<Point> ring = outlines[rng() % outlines.size()];
                for (Point &p : ring) p = Point(p.x + dx, p.y + dy);
                AddRing(points, ring);
                points.Orient();
                PointNode *start = PointList::LowestLeft(points.head);
                std::unique_ptr<DBPolygon> outline(CompressPolygon(points, start));
                records.push_back(flat.Add(*outline, start->x, start->y));
                made.emplace_back(std::move(outline), Point(start->x, start->y));
                points.Clear();
            }
        }
        for (const auto &m : made) {
            Shape *s = shapes.Add(m.first->Clone());
            s->placements.Add(s, m.second.x, m.second.y);
        }
        shapes.Sort(CompareShapes);
        const int dropped = shapes.MergeIdentical();
        std::vector<FlatBox> wantBoxes, gotBoxes;
        TakeBoxShapes(shapes, wantBoxes);

        EXPECT_EQ(total - dropped, flat.Sort());
        EXPECT_EQ(wantBoxes.size(), flat.TakeBoxes(gotBoxes));
        SortFlatBoxes(wantBoxes);
        SortFlatBoxes(gotBoxes);
        EXPECT_EQ(wantBoxes, gotBoxes);
        EXPECT_EQ(static_cast<uint32_t>(shapes.count), flat.OutlineCount());
        EXPECT_EQ(Written(dir, "shapes", [&](BinaryFile &f) { shapes.WriteShapes(f); }),
                  Written(dir, "flat", [&](BinaryFile &f) { flat.WriteShapes(f); }));
        // Run by run, the outline of each shape.
        const Shape *s = shapes.head;
        for (size_t i = 0; i < flat.Sorted().size(); ++i) {
            const int32_t *r = flat.Sorted()[i];
            if (i > 0 && SameFlatOutline(r, flat.Sorted()[i - 1])) continue;
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->outline->BoundingBox(), FlatOutlineBox(r));
            EXPECT_EQ(s->outline->VertexCount(), FlatOutlineVertices(r));
            s = s->next;
        }
        EXPECT_EQ(s, nullptr);
        shapes.FreeShapes();

        // Made shapes again, in the order they came.
        CPgonList again;
        flat.MoveInto(again);
        EXPECT_TRUE(flat.Empty());
        ASSERT_EQ(static_cast<size_t>(again.count), made.size());
        size_t k = 0;
        for (const Shape *t = again.head; t; t = t->next, ++k) {
            EXPECT_EQ(0, CompareOutlines(t->outline, made[k].first.get()));
            ASSERT_EQ(1, t->placements.count);
            EXPECT_EQ(made[k].second, Point(t->placements.head->x, t->placements.head->y));
        }
        again.FreeShapes();
    }
}

}  // namespace
