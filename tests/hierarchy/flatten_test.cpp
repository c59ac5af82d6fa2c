/*
 * Tests the two flattening passes on small in-memory libraries: FlattenSmall, which takes a size
 * threshold, and FlattenCells, which works from the library's flatten set. Each test builds a
 * hierarchy with the support helpers and records the flattened area of the top cell. It then runs
 * the pass while its printed report is captured. The checks cover the pass's return value, the
 * report lines, which cell slots were emptied, the leaf flags and references left behind, an
 * unchanged flattened area, and that PlacesFreeSlot finds nothing.
 */
#include "hierarchy/flatten.h"

#include <gtest/gtest.h>

#include "pass_test_support.h"

namespace {

// Every box in these tests is drawn on this one layer key, and the area checks read only it.
constexpr int32_t kL1 = 1 << 8;

// TOP (big) places BAR (800 x 5000, small by one side) twice and BIG (2000 x 2000) once; BIG
// places BAR once more.
struct SmallCells {
    OneCellLibrary store;
    LibraryDatabase &lib = store.lib;
    Cell *top = store.cell;
    // Members initialise in declaration order, so BAR and BIG are created after the library exists
    // and take slots 1 and 2 after the top cell; the tests index these slots directly.
    Cell *bar = NewCellAt(lib, "BAR");
    Cell *big = NewCellAt(lib, "BIG");
    SmallCells() {
        bar->AddBox(Box(0, 0, 800, 5000), kL1);
        // BAR is marked a leaf, but BIG is not, because BIG places BAR.
        bar->flags |= Cell::CellLeaf;
        big->AddBox(Box(0, 0, 2000, 2000), kL1);
        PlaceSRef(lib, big, bar, 100, 100);
        PlaceSRef(lib, top, bar, 0, 0);
        // This placement carries orientation code 1, so the flattened copy has to come out
        // transformed for the area check to pass.
        PlaceSRef(lib, top, bar, 10000, 0, 1);
        PlaceSRef(lib, top, big, 20000, 0);
    }
};

// The layer's shapes are merged first, so overlapping boxes are counted only once in the area.
std::string Area(LayerLists &lists, int32_t key) {
    PointList merged;
    Merged(lists[key], merged);
    const std::string text = std::to_string(merged.Area());
    merged.Clear();
    return text;
}

// Flattens everything under the cell across its own bounding box, with the identity transform and
// an empty set argument, and returns the merged area on kL1.
std::string FlatArea(LibraryDatabase &lib, Cell *cell) {
    LayerLists lists;
    lib.ExtractArea(*cell, cell->box, Trans(), {}, lists, false);
    return Area(lists, kL1);
}

TEST(FlattenSmall, OneSmallSideSufficesAndSmallCellsGo) {
    SmallCells s;
    const std::string before = FlatArea(s.lib, s.top);
    PrintedText printed;
    // With size 1000, BAR (800 x 5000) is small because one side, 800, is under the size, while
    // BIG (2000 x 2000) is not. The three instances are BAR's two in TOP and its one in BIG, and
    // BAR is the one cell deleted.
    EXPECT_EQ(FlattenSmall(s.lib, 1000), 1);
    EXPECT_EQ(printed.Lines(), "\n" + PrintedText::Stamp() +
                                   "Flattenning\n  3 instances of 1 cells are flattened\n");
    EXPECT_EQ(s.lib.cells[1], nullptr) << "BAR deleted";
    ASSERT_NE(s.lib.cells[2], nullptr) << "BIG is larger than the size both ways";
    // BIG lost its only reference: a leaf now; TOP keeps its reference to BIG.
    EXPECT_TRUE(s.big->flags & Cell::CellLeaf);
    EXPECT_EQ(s.big->References(), nullptr);
    EXPECT_EQ(References(s.top).size(), 1u);
    // An unchanged area shows that the copied boxes, the rotated one included, land where BAR's
    // instances were.
    EXPECT_EQ(FlatArea(s.lib, s.top), before);
    EXPECT_FALSE(PlacesFreeSlot(s.lib));
    // The pass must mark the info, the names and the cells as needing to be written.
    const uint32_t dirty =
        LibraryDatabase::InfoDirty | LibraryDatabase::NamesDirty | LibraryDatabase::CellsUnsaved;
    EXPECT_EQ(s.lib.flags & dirty, dirty);
}

// A top cell smaller than the size stays, as a leaf or taking in its small children (and
// theirs): flattening keeps the library's roots.
TEST(FlattenSmall, ASmallTopCellStaysAndTakesInItsSmallChildren) {
    {
        OneCellLibrary store;
        store.cell->AddBox(Box(0, 0, 500, 500), kL1);
        PrintedText printed;
        // This 500 x 500 top cell is under the size on both sides, yet it is not deleted: the pass
        // returns 0 and slot 0 still holds the cell.
        EXPECT_EQ(FlattenSmall(store.lib, 1000), 0);
        EXPECT_EQ(store.lib.cells[0], store.cell);
    }
    OneCellLibrary store;
    LibraryDatabase &lib = store.lib;
    Cell *top = store.cell;
    Cell *leaf = NewCellAt(lib, "LEAF");
    Cell *mid = NewCellAt(lib, "MID");
    leaf->AddBox(Box(0, 0, 40, 30), kL1);
    leaf->flags |= Cell::CellLeaf;
    mid->AddBox(Box(0, 0, 10, 100), kL1);
    PlaceSRef(lib, mid, leaf, 50, 0);
    PlaceSRef(lib, mid, leaf, 50, 60, 1);
    top->AddBox(Box(0, 0, 5, 5), kL1);
    PlaceSRef(lib, top, mid, 100, 0);
    PlaceSRef(lib, top, mid, 300, 0);
    PlaceSRef(lib, top, leaf, 0, 200);
    const std::string before = FlatArea(lib, top);
    PrintedText printed;
    // LEAF and MID are both under 1000 on every side, so both go and both of their slots are
    // emptied. TOP keeps its slot and takes in all of their geometry.
    EXPECT_EQ(FlattenSmall(lib, 1000), 2);
    EXPECT_EQ(printed.Lines(), "\n" + PrintedText::Stamp() +
                                   "Flattenning\n  3 instances of 2 cells are flattened\n");
    ASSERT_EQ(lib.cells[0], top);
    EXPECT_EQ(lib.cells[1], nullptr);
    EXPECT_EQ(lib.cells[2], nullptr);
    EXPECT_TRUE(top->flags & Cell::CellLeaf);
    EXPECT_EQ(top->References(), nullptr);
    EXPECT_EQ(FlatArea(lib, top), before);
    EXPECT_FALSE(PlacesFreeSlot(lib));
}

TEST(FlattenSmall, NothingSmallPrintsTheHeadlineOnly) {
    SmallCells s;
    PrintedText printed;
    // With size 100 no cell has a side under it (BAR's shorter side is 800), so only the headline
    // prints and TOP keeps all three references.
    EXPECT_EQ(FlattenSmall(s.lib, 100), 0);
    EXPECT_EQ(printed.Text(), "\n" + PrintedText::Stamp() + "Flattenning\n");
    EXPECT_EQ(References(s.top).size(), 3u);
}

// The flatten set: arrays element by element, a listed cell that nothing places kept, a slot
// freed by an earlier run not counted again, and the set itself kept.
TEST(FlattenCells, ListedCellsGoIntoTheirParents) {
    // runs is how many times FlattenCells is called on one library; lastReport is what the last
    // call printed after its headline; deleted is what that call returned.
    struct Case {
        const char *name;
        std::vector<std::string> listed;
        int runs;
        std::string lastReport;
        int32_t deleted;
    };
    // In the second case the top cell is listed but still kept, as the cells[0] check shows. In
    // the third case the count rises to ten, the tenth being BIG's instance in TOP. In the fourth
    // case the second run finds BAR already gone, so it reports and deletes nothing.
    const Case cases[] = {
        {"array and single reference of BAR",
         {"BAR"},
         1,
         "  9 instances of 1 cells are flattened\n",
         1},
        {"the top cell listed as well",
         {"BAR", "CELL"},
         1,
         "  9 instances of 1 cells are flattened\n",
         1},
        {"BAR and BIG, BIG placing BAR",
         {"BAR", "BIG"},
         1,
         "  10 instances of 2 cells are flattened\n",
         2},
        {"a second run", {"BAR"}, 2, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmallCells s;
        // With this array added, BAR has nine instances: its three single placements plus six
        // array elements.
        PlaceARef(s.lib, s.top, s.bar, 0, 10000, 6, 2, 3, 1000, 6000);
        const std::string before = FlatArea(s.lib, s.top);
        // Names become slot indices before any run, so the set refers to cells by slot.
        for (const std::string &name : c.listed) s.lib.flattenCells.insert(s.lib.CellId(name));
        int32_t deleted = 0;
        std::string text;
        for (int run = 0; run < c.runs; ++run) {
            // A fresh capture is made on each run, so text holds only the output of the last run.
            PrintedText printed;
            deleted = FlattenCells(s.lib);
            text = printed.Lines();
        }
        EXPECT_EQ(text, "\n" + PrintedText::Stamp() + "Flattenning given cells\n" + c.lastReport);
        EXPECT_EQ(deleted, c.deleted);
        ASSERT_NE(s.lib.cells[0], nullptr);
        EXPECT_EQ(FlatArea(s.lib, s.top), before);
        EXPECT_FALSE(PlacesFreeSlot(s.lib));
        // The set keeps one entry per listed name, including names whose cells were deleted.
        EXPECT_EQ(s.lib.flattenCells.size(), c.listed.size());
    }
}

}  // namespace
