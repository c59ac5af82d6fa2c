/*
 * Exercises Cell's repair passes on a one-cell library whose rings repeat at several offsets
 * through shared outlines. The Store helpers place a ring at each offset in one AddPolygons call,
 * count a layer's shapes and placements, and read a layer back through ExpandLayers. Several
 * checks run once into another layer and once into the source layer itself. Geometry is compared
 * as canonical rings or as covered region.
 */
#include "hierarchy_test_support.h"

namespace {

constexpr int32_t kL1 = 0x100;
constexpr int32_t kL2 = 0x200;

struct Store : OneCellLibrary {
    // The same ring at each offset, stored with a shared outline.
    void AddPlaced(int32_t key, const Ring &ring, const std::vector<Point> &offsets) {
        PointList points;
        for (const Point &o : offsets) {
            Ring moved;
            for (const Point &p : ring) moved.push_back(Point(p.x + o.x, p.y + o.y));
            AddRing(points, moved);
        }
        cell->AddPolygons(points, key, false);
        points.Clear();
    }
    int Shapes(int32_t key) { return cell->shapeLists[key].count; }
    int Placements(int32_t key) {
        int n = 0;
        for (Shape *s = cell->shapeLists[key].head; s; s = s->next) n += s->placements.count;
        return n;
    }
    // The layer's geometry as one list.
    void Layer(int32_t key, PointList &out) {
        LayerLists lists;
        cell->ExpandLayers({key}, lists, LayerRange::All);
        out.Append(lists[key]);
    }
};

// Two edges crossing at (100, 100).
const Ring kBowtie = {Point(0, 0), Point(200, 200), Point(200, 0), Point(0, 200)};
// Two squares joined by a spur of no width: one ring, two separate regions.
const Ring kTwoSquares = {Point(0, 0),  Point(10, 0), Point(10, 5),  Point(30, 5),
                          Point(30, 0), Point(40, 0), Point(40, 10), Point(30, 10),
                          Point(30, 5), Point(10, 5), Point(10, 10), Point(0, 10)};

TEST(CellRepairs, FindSelfCrossMarksEveryPlacement) {
    for (int32_t target : {kL2, kL1}) {
        SCOPED_TRACE(target);
        Store s;
        s.AddPlaced(kL1, kBowtie, {Point(0, 0), Point(1000, 0)});
        s.AddPlaced(kL1, BoxRing(0, 0, 5, 5), {Point(500, 500)});
        int before = s.Shapes(target);
        // Returns 1 for the one crossing outline. The marker, a square of side 100 centred on the
        // crossing at (100, 100), is placed at (50, 50) and at the second placement's (1050, 50).
        EXPECT_EQ(s.cell->FindSelfCross(target, 50), 1);
        ASSERT_EQ(s.Shapes(target), before + 1);
        Shape *marker = s.cell->shapeLists[target].tail;
        EXPECT_EQ(marker->outline->header, DBPolygon::kSquare);
        EXPECT_EQ(marker->outline->values, std::vector<int32_t>{100});
        std::set<std::pair<int, int>> at;
        for (Placement *p = marker->placements.head; p; p = p->next) at.insert({p->x, p->y});
        EXPECT_EQ(at, (std::set<std::pair<int, int>>{{50, 50}, {1050, 50}}));
    }
    Store clean;
    clean.AddPlaced(kL1, BoxRing(0, 0, 5, 5), {Point(0, 0)});
    // Without a crossing, nothing is found and no target layer is created.
    EXPECT_EQ(clean.cell->FindSelfCross(kL2, 50), 0);
    EXPECT_EQ(clean.cell->shapeLists.count(kL2), 0u);
}

TEST(CellRepairs, FixSelfCrossSplitsIntoSeparateShapes) {
    Store s;
    s.AddPlaced(kL1, kBowtie, {Point(0, 0), Point(1000, 0)});
    s.AddPlaced(kL2, BoxRing(0, 0, 5, 5), {Point(0, 0)});
    PointList before;
    s.Layer(kL1, before);
    // Each bowtie splits at its crossing into two triangles, stored as two shapes each placed at
    // both offsets, for 4 placements. kL2 is untouched, and a second pass finds nothing left.
    EXPECT_EQ(s.cell->FixSelfCross(), 1);
    EXPECT_EQ(s.Shapes(kL1), 2);
    EXPECT_EQ(s.Placements(kL1), 4);
    EXPECT_EQ(s.Shapes(kL2), 1);
    PointList after;
    s.Layer(kL1, after);
    // The two triangles of each bowtie, whichever way round each was left.
    RingSet expected =
        Rings(std::vector<Ring>{{Point(0, 0), Point(100, 100), Point(0, 200)},
                                {Point(100, 100), Point(200, 0), Point(200, 200)},
                                {Point(1000, 0), Point(1100, 100), Point(1000, 200)},
                                {Point(1100, 100), Point(1200, 0), Point(1200, 200)}});
    EXPECT_EQ(Rings(after), expected);
    before.Clear();
    after.Clear();
    EXPECT_EQ(s.cell->FixSelfCross(), 0);
}

TEST(CellRepairs, FixSmallAcuteIntoItsOwnLayerTerminates) {
    Store s;
    s.AddPlaced(kL1, {Point(0, 0), Point(100, 0), Point(1, 1)}, {Point(0, 0), Point(0, 50)});
    // The ring comes back with (0, 0) replaced by (2, 0) and is added as a new shape at both
    // offsets beside the original, giving 2 shapes and 4 placements.
    EXPECT_EQ(s.cell->FixSmallAcute(kL1, kL1, 2), 1);
    EXPECT_EQ(s.Shapes(kL1), 2);
    EXPECT_EQ(s.Placements(kL1), 4);
    Shape *fixed = s.cell->shapeLists[kL1].tail;
    PointList ring;
    fixed->outline->ToPointList(ring);
    Ring moved;
    for (PointNode *n = ring.head; n; n = n->listNext)
        moved.push_back(Point(n->x + fixed->placements.head->x, n->y + fixed->placements.head->y));
    ring.Clear();
    EXPECT_EQ(Rings(std::vector<Ring>{moved}),
              Rings(std::vector<Ring>{{Point(2, 0), Point(100, 0), Point(1, 1)}}));
    // An empty source layer gives 0 and creates no target layer.
    EXPECT_EQ(s.cell->FixSmallAcute(0x300, kL2, 2), 0);
    EXPECT_EQ(s.cell->shapeLists.count(kL2), 0u);
}

TEST(CellRepairs, SizeUpKeepsEveryRingOfTheResult) {
    for (int32_t target : {kL2, kL1}) {
        SCOPED_TRACE(target);
        Store s;
        s.AddPlaced(kL1, kTwoSquares, {Point(0, 0), Point(0, 100)});
        int before = s.Shapes(target);
        // Growing by 2 keeps the two squares of kTwoSquares as separate new shapes, each placed at
        // both offsets. The box grows by 2 on every side, from (0, 0, 40, 110) to (-2, -2, 42,
        // 112).
        s.cell->SizeUp(kL1, target, 2);
        EXPECT_EQ(s.Shapes(target), before + 2);
        // Into its own layer the grown copies cover the original: the region is theirs.
        PointList grown, expected;
        s.Layer(target, grown);
        for (int y : {0, 100}) {
            AddRing(expected, BoxRing(-2, y - 2, 12, y + 12));
            AddRing(expected, BoxRing(28, y - 2, 42, y + 12));
        }
        EXPECT_TRUE(SameRegion(grown, expected));
        EXPECT_EQ(s.cell->box, Box(-2, -2, 42, 112));
    }
}

TEST(CellRepairs, FixSmallAcuteKeepsEveryRingOfTheResult) {
    Store s;
    s.AddPlaced(kL1, kTwoSquares, {Point(0, 0)});
    // With nothing to fix it returns 0, yet both squares are still copied to kL2 as two shapes,
    // without the zero-width spur.
    EXPECT_EQ(s.cell->FixSmallAcute(kL1, kL2, 1), 0);
    EXPECT_EQ(s.Shapes(kL2), 2);
    PointList copy, expected;
    s.Layer(kL2, copy);
    AddRing(expected, BoxRing(0, 0, 10, 10));
    AddRing(expected, BoxRing(30, 0, 40, 10));
    EXPECT_EQ(Rings(copy), Rings(expected));
    copy.Clear();
    expected.Clear();
}

}  // namespace
