// Boxes of a window against the rings ExtractArea gives for it: where the boxes are taken they
// are those rings, and every cell they would not stand for exactly is declined untouched.
#include "layoutdb/box_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "hierarchy_test_support.h"

namespace {

constexpr int32_t kL1 = 0x100;  // layer 1, datatype 0
// Keys follow the same pattern as kL1, so this is layer 2 and kL3 is layer 3, each with datatype
// 0.
constexpr int32_t kL2 = 0x200;
constexpr int32_t kL3 = 0x300;

// A rectangle outline of w x h placed at (x, y), the cell's box set by hand so that boxes
// beyond the 32-bit range can be built.
void AddPlaced(Cell *cell, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h) {
    // A shape with equal sides is stored as a square holding its one side, and any other as a
    // rectangle holding width then height. The outline holds only the size, and the placement at
    // (x, y) gives its lower-left corner.
    DBPolygon *outline = new DBPolygon(w == h ? DBPolygon::kSquare : DBPolygon::kRectangle);
    outline->values = w == h ? std::vector<int32_t>{w} : std::vector<int32_t>{w, h};
    Shape *shape = cell->shapeLists[key].Add(outline);
    shape->placements.Add(shape, x, y);
    // The far corner is capped at INT32_MAX so the cell's box can be stored even when the shape
    // runs past it. For example, x = INT32_MAX - 5 with w = 10 gives x2 = INT32_MAX rather than
    // INT32_MAX + 5.
    const int64_t x2 = std::min<int64_t>(int64_t{x} + w, INT32_MAX),
                  y2 = std::min<int64_t>(int64_t{y} + h, INT32_MAX);
    cell->box.Merge(Box(x, y, static_cast<int32_t>(x2), static_cast<int32_t>(y2)));
}

// A cell of rectangles and squares, some repeated, on three layers.
Cell *Rectangles(LibraryDatabase &lib) {
    // Together the shapes span (-40, -40) to (1000, 1000): the placed 7x7 squares give the low
    // corner and the kL3 square the high one, which the window cases rely on.
    Cell *top = NewCellAt(lib, "TOP");
    AddRectangle(top, kL1, Box(0, 0, 20, 10));
    AddRectangle(top, kL1, Box(5, 5, 25, 15));  // overlapping
    AddRectangle(top, kL1, Box(20, 0, 30, 5));  // touching
    AddPlaced(top, kL1, -40, -40, 7, 7);
    AddPlaced(top, kL2, -40, -40, 7, 7);  // the same box on the other layer
    AddRectangle(top, kL2, Box(100, -3, 101, 400));
    AddRectangle(top, kL3, Box(0, 0, 1000, 1000));
    return top;
}

// Each case gets a fresh library. taken is what ExtractBoxes must return, and for taken cases its
// boxes must form the same rings as ExtractArea over the same window and layers.
TEST(BoxExtraction, TakesWhatTheRingsWouldBeAndDeclinesTheRest) {
    const Box everywhere(-10000, -10000, 10000, 10000);
    const struct {
        const char *name;
        std::function<Cell *(LibraryDatabase &)> build;
        Box window;
        std::set<int32_t> layers;
        bool taken;
    } cases[] = {
        {"rectangles and squares of one layer", Rectangles, everywhere, {kL1}, true},
        {"two layers, a third left out", Rectangles, everywhere, {kL1, kL2}, true},
        {"a layer the cell lacks", Rectangles, everywhere, {kL2, 0x400}, true},
        {"a window exactly the cell's box", Rectangles, Box(-40, -40, 1000, 1000), {kL1}, true},
        {"a window cutting the cell", Rectangles, Box(-40, -40, 999, 1000), {kL1}, false},
        {"an empty layer set", Rectangles, everywhere, {}, false},
        {"a polygon among the rectangles",
         [](LibraryDatabase &lib) {
             Cell *top = Rectangles(lib);
             // An L-shaped polygon on kL2, a layer that is asked for, so it cannot be given as
             // boxes.
             AddPolygon(
                 top, kL2,
                 {Point(0, 0), Point(9, 0), Point(9, 3), Point(3, 3), Point(3, 9), Point(0, 9)});
             return top;
         },
         everywhere,
         {kL1, kL2},
         false},
        {"a polygon on a layer not asked for",
         [](LibraryDatabase &lib) {
             Cell *top = Rectangles(lib);
             // The triangle is on kL3, outside the requested layers, so it does not stop
             // extraction.
             AddPolygon(top, kL3, {Point(0, 0), Point(9, 0), Point(0, 9)});
             return top;
         },
         everywhere,
         {kL1, kL2},
         true},
        {"a cell placing another",
         [](LibraryDatabase &lib) {
             Cell *leaf = NewCellAt(lib, "LEAF");
             AddRectangle(leaf, kL1, Box(0, 0, 4, 4));
             Cell *top = Rectangles(lib);
             // Placing LEAF gives TOP a reference, and with it the boxes are declined.
             PlaceSRef(lib, top, leaf, 50, 50);
             return top;
         },
         everywhere,
         {kL1},
         false},
        {"a box that would leave the 32-bit range",
         [](LibraryDatabase &lib) {
             Cell *top = Rectangles(lib);
             // Starting at INT32_MAX - 5 with width 10, the shape would end at INT32_MAX + 5, even
             // though AddPlaced caps the cell's box.
             AddPlaced(top, kL1, INT32_MAX - 5, 0, 10, 3);
             return top;
         },
         Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
         {kL1},
         false},
        {"a box ending on the range's edge",
         [](LibraryDatabase &lib) {
             Cell *top = Rectangles(lib);
             // INT32_MAX - 10 plus width 10 ends exactly at INT32_MAX, which still fits.
             AddPlaced(top, kL1, INT32_MAX - 10, 0, 10, 3);
             return top;
         },
         Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
         {kL1},
         true},
        {"an empty cell",
         [](LibraryDatabase &lib) { return NewCellAt(lib, "TOP"); },
         everywhere,
         {kL1},
         false},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *top = t.build(lib);
        std::map<int32_t, std::vector<Box>> boxes;
        ASSERT_EQ(ExtractBoxes(lib, *top, t.window, t.layers, boxes), t.taken);
        // The same cells stored and not in memory: a flat one is read from its stream, to the
        // same boxes in the same order, and stays out of memory.
        {
            TempDir storedDir;
            LibraryDatabase stored(storedDir.Path(), 0);
            Cell *storedTop = t.build(stored);
            // Every cell is flagged modified before SaveCells and then has its layers cleared, so
            // this run works from what was stored.
            for (Cell *cell : stored.cells) cell->flags |= Cell::CellModified;
            stored.SaveCells();
            for (Cell *cell : stored.cells) cell->ClearLayers();
            const bool flat = storedTop->refOffset < 0;
            // Seeding kL3 with Box(1, 2, 3, 4) shows that taken boxes go after what the map
            // already holds, and that a declined call leaves the map as it was.
            std::map<int32_t, std::vector<Box>> read{{kL3, {Box(1, 2, 3, 4)}}};
            std::map<int32_t, std::vector<Box>> want = boxes;
            want[kL3].insert(want[kL3].begin(), Box(1, 2, 3, 4));
            if (!t.taken) want = {{kL3, {Box(1, 2, 3, 4)}}};
            EXPECT_EQ(ExtractBoxes(stored, *storedTop, t.window, t.layers, read), t.taken);
            EXPECT_EQ(read, want);
            if (flat) {
                EXPECT_TRUE(storedTop->shapeLists.empty() && storedTop->indexes.empty());
            }
        }
        // A declined call leaves the in-memory output untouched too, so there is nothing to
        // compare with ExtractArea.
        if (!t.taken) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        LayerLists lists;
        // Uses an identity transform over the same window and layers. Layers whose list came back
        // empty are skipped below, so a requested layer the cell lacks, such as 0x400, matches
        // having no boxes.
        lib.ExtractArea(*top, t.window, Trans(), t.layers, lists, false);
        std::map<int32_t, RingSet> want, got;
        for (auto &entry : lists)
            if (entry.second.head) want[entry.first] = Rings(entry.second);
        for (const auto &entry : boxes) {
            std::vector<Ring> rings;
            // Each box becomes a ring, and both sides go through Rings, so they are compared in
            // the same canonical form.
            for (const Box &b : entry.second) rings.push_back(BoxRing(b.x1, b.y1, b.x2, b.y2));
            if (!rings.empty()) got[entry.first] = Rings(rings);
        }
        EXPECT_EQ(got, want);
    }
}

}  // namespace
