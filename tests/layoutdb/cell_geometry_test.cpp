/*
 * Checks the geometry side of Cell on a one-cell library. Boxes and polygons go in as outlines
 * placed at an offset, and equal outlines share one entry in a sorted per-layer shape list. Once
 * per-layer search indexes exist, they follow every addition or removal. The indexes then feed the
 * gather and take functions, which clip or remove polygons meeting a window. Layer expansion,
 * vertex counts, bounding boxes, dropping of derived layers, indexed copying and reference dumps
 * are checked against hand-computed values, each test on its own Store.
 */
#include <cstdio>
#include <tuple>

#include "core/message.h"
#include "hierarchy_test_support.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/reference_placement.h"

namespace {

constexpr int32_t kL1 = 0x100;
constexpr int32_t kL2 = 0x200;

using Store = OneCellLibrary;

// Counts only nodes that are items, so inner nodes met during the walk are not counted.
int ItemCount(DBSearch &index) {
    int n = 0;
    for (DBSearchNode *node = index.First(); node; node = index.Next(node)) n += node->IsItem();
    return n;
}

// A 20 x 20 box becomes a square holding its side, and a 30 x 20 box a rectangle holding width
// then height. In both cases the one placement is the lower-left corner (10, 10), the shape
// becomes the layer's tail, and the fresh cell's box becomes exactly the box.
TEST(CellGeometry, AddBoxStoresSquaresAndRectangles) {
    struct Row {
        Box box;
        uint32_t header;
        std::vector<int32_t> values;
    } rows[] = {
        {Box(10, 10, 30, 30), DBPolygon::kSquare, {20}},
        {Box(10, 10, 40, 30), DBPolygon::kRectangle, {30, 20}},
    };
    for (const Row &row : rows) {
        Store s;
        Shape *shape = s.cell->AddBox(row.box, kL1);
        EXPECT_EQ(shape->outline->header, row.header);
        EXPECT_EQ(shape->outline->values, row.values);
        ASSERT_EQ(shape->placements.count, 1);
        EXPECT_EQ(shape->placements.head->x, 10);
        EXPECT_EQ(shape->placements.head->y, 10);
        EXPECT_EQ(s.cell->shapeLists[kL1].tail, shape);
        EXPECT_EQ(s.cell->box, row.box);
    }
}

TEST(CellGeometry, AddPolygonReportsTypeBoxAndCount) {
    struct Row {
        Ring ring;
        int type;
        Point placedAt;
    } rows[] = {
        // Clockwise input: oriented first, placed at the lowest-left vertex.
        {{Point(5, 5), Point(5, 25), Point(25, 25), Point(25, 15), Point(15, 15), Point(15, 5)},
         0,
         Point(5, 5)},
        {{Point(0, 0), Point(10, 0), Point(0, 10)}, 1, Point(0, 0)},
        {{Point(0, 0), Point(10, 0), Point(3, 7)}, 2, Point(0, 0)},
    };
    // One cell serves every row, so count rises by one per call up to 3. The cell's box ends as
    // the union of all three rings, (0, 0, 25, 25).
    Store s;
    int32_t expectedCount = 0;
    for (const Row &row : rows) {
        PointList points;
        AddRing(points, row.ring);
        Shape *shape = nullptr;
        Box ringBox;
        int32_t count = 0;
        EXPECT_EQ(s.cell->AddPolygon(points, kL1, shape, ringBox, count), row.type);
        EXPECT_EQ(count, ++expectedCount);
        EXPECT_EQ(ringBox, points.BoundingBox());
        EXPECT_EQ(shape->placements.head->x, row.placedAt.x);
        EXPECT_EQ(shape->placements.head->y, row.placedAt.y);
        // The outline decodes counter-clockwise to the same ring.
        PointList decoded;
        shape->outline->ToPointList(decoded);
        // The outline is relative to its placement, so moving by the placement point restores
        // absolute coordinates before comparing.
        MovePoints(decoded, row.placedAt.x, row.placedAt.y);
        EXPECT_EQ(Rings(decoded), Rings(std::vector<Ring>{row.ring}));
        decoded.Clear();
        points.Clear();
    }
    EXPECT_EQ(s.cell->box, Box(0, 0, 25, 25));
}

// AddPolygons returns 2 when the cell's box grew and 1 otherwise: the square inside (0, 0, 100,
// 100) leaves the box alone, and the one reaching (120, 110) grows it. Empty input also returns 1
// and, even with true, sets no flag and creates no index.
TEST(CellGeometry, AddPolygonsReturnsWhetherTheBoxGrew) {
    Store s;
    s.cell->AddBox(Box(0, 0, 100, 100), kL1);
    PointList empty;
    EXPECT_EQ(s.cell->AddPolygons(empty, kL1, true), 1);
    EXPECT_EQ(s.cell->flags, 0);
    EXPECT_TRUE(s.cell->indexes.empty());

    PointList inside, outside;
    AddRing(inside, BoxRing(10, 10, 20, 20));
    EXPECT_EQ(s.cell->AddPolygons(inside, kL2, false), 1);
    EXPECT_TRUE(s.cell->flags & Cell::CellModified);
    AddRing(outside, BoxRing(90, 90, 120, 110));
    EXPECT_EQ(s.cell->AddPolygons(outside, kL2, false), 2);
    EXPECT_EQ(s.cell->box, Box(0, 0, 120, 110));
    inside.Clear();
    outside.Clear();
}

TEST(CellGeometry, AddPolygonsSharesOutlinesAndKeepsTheIndexExact) {
    Store s;
    // Adding the same square twice keeps one shape with one placement, and true leaves a kL1 index
    // holding that single item.
    for (int round = 0; round < 2; ++round) {
        PointList square;
        AddRing(square, BoxRing(0, 0, 10, 10));
        s.cell->AddPolygons(square, kL1, true);
        square.Clear();
    }
    CPgonList &list = s.cell->shapeLists[kL1];
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.head->placements.count, 1);
    EXPECT_EQ(ItemCount(s.cell->indexes.at(kL1)), 1);

    // A cell that has per-layer indexes keeps them current without being asked; a text item
    // of the layer stays.
    AddText(s.cell, kL1, 50, 50, 0);
    // The text is put into the index by hand, so the check below shows that AddPolygons keeps
    // items it did not add.
    s.cell->indexes.at(kL1).Insert(Box(50, 50, 50, 50), s.cell->texts.tail);
    PointList more;
    AddRing(more, BoxRing(0, 0, 10, 10));
    AddRing(more, BoxRing(20, 0, 30, 10));
    AddRing(more, BoxRing(20, 0, 30, 10));
    // Of these rings, (0, 0)-(10, 10) is already placed and (20, 0)-(30, 10) comes twice, so only
    // one placement is added. That makes 2 in all, and the index holds both squares plus the text.
    s.cell->AddPolygons(more, kL1, false);
    more.Clear();
    EXPECT_EQ(list.head->placements.count, 2);
    DBSearch &index = s.cell->indexes.at(kL1);
    EXPECT_EQ(ItemCount(index), 3);
    // The comparator orders boxes by their corners, so the boxes found in the index can be
    // collected into a set.
    std::set<Box, bool (*)(const Box &, const Box &)> boxes([](const Box &a, const Box &b) {
        return std::tie(a.x1, a.y1, a.x2, a.y2) < std::tie(b.x1, b.y1, b.x2, b.y2);
    });
    for (DBSearchNode *n = index.First(); n; n = index.Next(n))
        if (n->IsItem()) boxes.insert(n->GetBox());
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes.count(Box(50, 50, 50, 50)));
    EXPECT_TRUE(boxes.count(Box(20, 0, 30, 10)));
}

// The two 10 x 10 squares share one outline, so four rings give three shapes with four placements.
// Each returned placement sits at the ring's first x, and the list stays strictly ascending by
// DBPolygonExt::Compare.
TEST(CellGeometry, AddPolygonSharedKeepsTheListSortedAndShared) {
    Store s;
    Ring rings[] = {BoxRing(0, 0, 10, 10),
                    BoxRing(50, 0, 60, 10),
                    BoxRing(0, 0, 30, 10),
                    {Point(0, 0), Point(10, 0), Point(0, 10)}};
    for (const Ring &r : rings) {
        PointList points;
        AddRing(points, r);
        Placement *p = s.cell->AddPolygonShared(points, kL1);
        EXPECT_EQ(p->x, r[0].x);
        points.Clear();
    }
    CPgonList &list = s.cell->shapeLists[kL1];
    EXPECT_EQ(list.count, 3);
    for (Shape *a = list.head; a && a->next; a = a->next)
        EXPECT_LT(DBPolygonExt::Compare(a->outline, a->next->outline), 0);
    int placements = 0;
    for (Shape *a = list.head; a; a = a->next) placements += a->placements.count;
    EXPECT_EQ(placements, 4);
}

TEST(CellGeometry, GatherInBoxClipsAndSkipsTexts) {
    Store s;
    AddPolygon(s.cell, kL1, {Point(0, 0), Point(20, 0), Point(0, 20)});
    s.cell->AddBox(Box(30, 0, 40, 10), kL1);
    AddText(s.cell, kL1, 5, 5, 0);
    s.cell->BuildIndex();
    DBSearch &index = s.cell->indexes.at(kL1);
    struct Row {
        Box window;
        std::vector<Ring> expected;
    } rows[] = {
        {Box(0, 0, 10, 30), {{Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 20)}}},
        {Box(35, -5, 50, 5), {BoxRing(35, 0, 40, 5)}},
        {Box(20, 0, 30, 30), {}},  // touches both shapes from outside
        {Box(-10, -10, 100, 100),
         {{Point(0, 0), Point(20, 0), Point(0, 20)}, BoxRing(30, 0, 40, 10)}},
    };
    for (const Row &row : rows) {
        PointList out;
        // Window (0, 0, 10, 30) cuts the triangle along x = 10, where the edge from (20, 0) to (0,
        // 20) passes (10, 10), giving the four-point ring. The text at (5, 5) is never gathered.
        int32_t n = GatherPolygonsInBox(index, row.window, out, false, false);
        EXPECT_EQ(n, static_cast<int32_t>(row.expected.size()));
        EXPECT_EQ(Rings(out), Rings(row.expected));
        out.Clear();
    }
    PointList all;
    // Without a window, both polygons are gathered and the text is not, and true marks every
    // resulting node SecondInput.
    EXPECT_EQ(GatherPolygons(index, all, true), 2);
    for (PointNode *n = all.head; n; n = n->listNext)
        EXPECT_TRUE(n->flags & PointNode::SecondInput);
    all.Clear();
}

TEST(CellGeometry, TakePolygonsInBoxRemovesWhatItTakes) {
    Store s;
    // A row of 30 equal squares (one shared outline) and a triangle crossing the window.
    for (int i = 0; i < 30; ++i) s.cell->AddBox(Box(20 * i, 0, 20 * i + 10, 10), kL1);
    AddPolygon(s.cell, kL1, {Point(0, 20), Point(40, 20), Point(0, 60)});
    s.cell->BuildIndex();
    DBSearch &index = s.cell->indexes.at(kL1);
    CPgonList &shapes = s.cell->shapeLists[kL1];
    PointList out;
    // Squares 0-14 meet the window (the last one only partly: taken whole); so does the
    // triangle, clipped.
    EXPECT_EQ(TakePolygonsInBox(index, Box(-5, -5, 285, 30), shapes, out, false), 16);
    // What is taken leaves both the index and the shape list: squares 15 to 29 remain as 15 items
    // and 15 placements.
    EXPECT_EQ(ItemCount(index), 15);
    int placements = 0;
    for (Shape *a = shapes.head; a; a = a->next) placements += a->placements.count;
    EXPECT_EQ(placements, 15);
    EXPECT_EQ(shapes.count, 1);  // the triangle's shape is gone with its only placement
    RingSet rings = Rings(out);
    EXPECT_TRUE(std::count(rings.begin(), rings.end(), Canonical(BoxRing(280, 0, 290, 10))));
    out.Clear();
    // Nothing is left in the window, so the same call takes none; the wide window then takes the
    // remaining 15 and empties the index and the list.
    EXPECT_EQ(TakePolygonsInBox(index, Box(-5, -5, 285, 30), shapes, out, false), 0);
    EXPECT_EQ(TakePolygonsInBox(index, Box(-1000, -1000, 1000, 1000), shapes, out, true), 15);
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(shapes.count, 0);
    out.Clear();
}

// The widths tell the layers apart, since the boxes end at x = 10, 20 and 30. Key 0x10105 comes
// back as 0x105. Library gives only kL1 and kL2, Derived only 0x105, and a layer set, given with
// the shorter key, narrows any range. Windowed and plain expansion must agree.
TEST(CellGeometry, ExpandLayersByMode) {
    Store s;
    s.cell->AddBox(Box(0, 0, 10, 10), kL1);
    s.cell->AddBox(Box(0, 0, 20, 10), 0x10105);  // layer 257, datatype 5
    s.cell->AddBox(Box(0, 0, 30, 10), kL2);
    struct Row {
        LayerRange from;
        std::set<int32_t> layers;
        std::map<int32_t, int32_t> widthByKey;
    } rows[] = {
        {LayerRange::Library, {}, {{kL1, 10}, {kL2, 30}}},
        {LayerRange::All, {}, {{kL1, 10}, {kL2, 30}, {0x105, 20}}},
        {LayerRange::Derived, {}, {{0x105, 20}}},
        {LayerRange::All, {0x105}, {{0x105, 20}}},
        {LayerRange::Library, {kL2}, {{kL2, 30}}},
    };
    s.cell->BuildIndex();
    for (const Row &row : rows) {
        for (bool windowed : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "range " << static_cast<int>(row.from) << " windowed " << windowed);
            LayerLists out;
            if (windowed)
                s.cell->ExpandLayersInBox(Box(-5, -5, 100, 100), row.layers, out, row.from, false);
            else
                s.cell->ExpandLayers(row.layers, out, row.from);
            std::map<int32_t, int32_t> widths;
            for (auto &e : out) widths[e.first] = e.second.BoundingBox().x2;
            EXPECT_EQ(widths, row.widthByKey);
        }
    }
}

// With kL1 and key 0x10000 both present, the Library range yields only kL1.
TEST(CellGeometry, ModeZeroStopsAtTheFirstDerivedLayer) {
    Store s;
    s.cell->AddBox(Box(0, 0, 10, 10), kL1);
    s.cell->AddBox(Box(0, 0, 10, 10), 0x10000);
    LayerLists out;
    s.cell->ExpandLayers({}, out, LayerRange::Library);
    EXPECT_EQ(out.size(), 1u);
}

TEST(CellGeometry, BoxesCountsAndDerivedLayers) {
    Store s;
    Shape *rect = s.cell->AddBox(Box(0, 0, 10, 20), kL1);
    rect->placements.Add(rect, 100, 0);
    rect->placements.Add(rect, 0, 100);
    s.cell->AddBox(Box(-5, -5, 0, 0), kL2);
    // Three placements of the 4-vertex rectangle plus the kL2 square give 16 vertices; true counts
    // only derived layers, of which there are none yet.
    EXPECT_EQ(s.cell->VertexCount(false), 16);
    EXPECT_EQ(s.cell->VertexCount(true), 0);
    std::set<int32_t> onlyL1{kL1};
    // Placements at (0, 0), (100, 0) and (0, 100) of a 10 x 20 rectangle span (0, 0, 110, 120);
    // nullptr takes every layer, adding the kL2 square down to (-5, -5).
    EXPECT_EQ(s.cell->ShapeBox(&onlyL1), Box(0, 0, 110, 120));
    EXPECT_EQ(s.cell->ShapeBox(nullptr), Box(-5, -5, 110, 120));
    EXPECT_FALSE(s.cell->DropDerivedLayers());
    s.cell->BuildIndex();
    EXPECT_EQ(s.cell->IndexBox(&onlyL1), Box(0, 0, 110, 120));
    EXPECT_EQ(s.cell->IndexBox(nullptr), Box(-5, -5, 110, 120));

    Cell *child = NewCellAt(s.lib, "CHILD");
    child->AddBox(Box(0, 0, 1, 1), kL1);
    PlaceSRef(s.lib, s.cell, child, 0, 0);
    EXPECT_FALSE(s.cell->DropDerivedLayers());
    // With no derived layer, nothing is dropped, and the kL1, kL2 and reference indexes remain.
    EXPECT_EQ(s.cell->indexes.size(), 3u);

    s.cell->AddBox(Box(0, 0, 7, 7), 0x10100);
    s.cell->indexes.try_emplace(0x10100, Box())
        .first->second.Insert(Box(0, 0, 7, 7), s.cell->shapeLists[0x10100].head->placements.head);
    s.cell->indexes.try_emplace(kSecondReferenceKey, Box())
        .first->second.Insert(Box(0, 0, 1, 1), new SRef(Trans(), 1));
    EXPECT_EQ(s.cell->VertexCount(true), 4);
    // Dropping removes the derived layer's shapes and index and the kSecondReferenceKey index,
    // keeps kReferenceKey, and reports true.
    EXPECT_TRUE(s.cell->DropDerivedLayers());
    EXPECT_EQ(s.cell->shapeLists.count(0x10100), 0u);
    EXPECT_EQ(s.cell->indexes.count(0x10100), 0u);
    EXPECT_EQ(s.cell->indexes.count(kSecondReferenceKey), 0u);
    EXPECT_EQ(s.cell->indexes.count(kReferenceKey), 1u);
    // IndexBox takes only library layers.
    EXPECT_EQ(s.cell->IndexBox(nullptr), Box(-5, -5, 110, 120));
}

TEST(CellGeometry, CopyIndexedTakesReferencesAndLibraryLayers) {
    Store s;
    Cell *child = NewCellAt(s.lib, "CHILD");
    child->AddBox(Box(0, 0, 10, 10), kL1);
    Shape *shape = s.cell->AddBox(Box(0, 0, 10, 20), kL1);
    shape->placements.Add(shape, 50, 50);
    AddPolygon(s.cell, kL2, {Point(0, 0), Point(10, 0), Point(3, 7)});
    s.cell->AddBox(Box(0, 0, 5, 5), 0x10100);
    AddText(s.cell, kL1, 1, 1, 0);
    PlaceSRef(s.lib, s.cell, child, 100, 0, 5);
    PlaceARef(s.lib, s.cell, child, 0, 200, 2, 3, 4, 15, 25);
    s.cell->flags |= Cell::CellLeaf;
    Cell *copy = NewCellAt(s.lib, "COPY");
    // The copy gets new shapes whose outlines are distinct but equal by DBPolygonExt::Compare. It
    // also takes the source's box and CellLeaf flag and gains CellModified. The derived 0x10100
    // layer and the text are not copied.
    Cell::CopyIndexed(*s.cell, *copy);
    EXPECT_EQ(copy->box, s.cell->box);
    EXPECT_TRUE(copy->flags & Cell::CellModified);
    EXPECT_TRUE(copy->flags & Cell::CellLeaf);
    EXPECT_EQ(copy->shapeLists.count(0x10100), 0u);
    EXPECT_EQ(copy->texts.count, 0);
    ASSERT_EQ(copy->shapeLists.count(kL1), 1u);
    EXPECT_NE(copy->shapeLists[kL1].head, s.cell->shapeLists[kL1].head);
    EXPECT_NE(copy->shapeLists[kL2].head->outline, s.cell->shapeLists[kL2].head->outline);
    EXPECT_EQ(DBPolygonExt::Compare(copy->shapeLists[kL2].head->outline,
                                    s.cell->shapeLists[kL2].head->outline),
              0);
    EXPECT_EQ(ItemCount(copy->indexes.at(kL1)), 2);
    EXPECT_EQ(ItemCount(copy->indexes.at(kL2)), 1);
    std::vector<const SRef *> original = References(s.cell), copied = References(copy);
    ASSERT_EQ(copied.size(), 2u);
    for (const SRef *c : copied) {
        int equal = 0;
        // c != o requires a distinct object, so each copied reference must equal exactly one
        // original without being it.
        for (const SRef *o : original) equal += c != o && c->Compare(*o) == 0;
        EXPECT_EQ(equal, 1);
    }
    // Both hold the same library-layer geometry.
    LayerLists a, b;
    s.cell->ExpandLayers({}, a, LayerRange::Library);
    copy->ExpandLayers({}, b, LayerRange::Library);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (int32_t key : {kL1, kL2}) EXPECT_EQ(Rings(a[key]), Rings(b[key]));
}

TEST(CellGeometry, DumpReferences) {
    Store s;
    Cell *child = NewCellAt(s.lib, "CHILD");
    child->AddBox(Box(0, 0, 10, 10), kL1);
    FILE *log = std::tmpfile();
    // Log output goes to a temporary file that is read back once the stream is reset.
    SetLogStream(log);
    DumpReferences(*s.cell);  // no reference index: nothing
    PlaceARef(s.lib, s.cell, child, -7, 9, 6, 2, 2, 30, 30);
    DumpReferences(*s.cell);
    // The log stream is reset before the file is closed, so later logging does not write to the
    // closed stream.
    SetLogStream(nullptr);
    std::rewind(log);
    char text[256] = {0};
    size_t n = std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    // Only the ARef placed after the first dump is listed, at (-7, 9).
    EXPECT_EQ(std::string(text, n), "  1: (-7, 9):6\n");
}

}  // namespace
