/*
 * Tests the cutting of an oversized cell into grid-aligned tile cells, with SplitCell for one cell
 * and SplitCells for the whole library. It also tests CreateLeafCells, which moves the geometry
 * that sits beside references into a new leaf cell. Each test builds a fresh library in a
 * temporary folder, adds cells with NewCellAt and puts their shapes on one layer. It then runs the
 * operation and checks the count returned, the report captured by PrintedText and the children the
 * cell now places, as listed by Placed. Generated cells take the parent's name plus a numbered
 * suffix, passing over any name the library already holds.
 */
#include "hierarchy/split.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "hierarchy/leaf_cells.h"
#include "layoutdb/reference_placement.h"
#include "pass_test_support.h"

namespace {

// The one layer key used for every shape in these tests.
constexpr int32_t kL1 = 1 << 8;

// The cells a cell places, by name, with their boxes; the generated ones (the only ones marked
// modified here) must sit at the origin.
std::vector<std::pair<std::string, Box>> Placed(LibraryDatabase &lib, Cell *cell) {
    std::vector<std::pair<std::string, Box>> out;
    // Each reference's CellIndex picks its child out of lib.cells. A child flagged CellModified
    // must be placed with no offset or turn, because the boxes of the generated cells are given in
    // the parent's own coordinates.
    for (const SRef *r : References(cell)) {
        Cell *child = lib.cells[r->CellIndex()];
        if (child->flags & Cell::CellModified) {
            EXPECT_TRUE(IsIdentity(*r)) << *child->name;
        }
        out.emplace_back(*child->name, child->box);
    }
    // Sorted by name, so that the comparison does not depend on the order in which the references
    // are stored.
    std::sort(out.begin(), out.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

// splitSize 50 um on a 1 nm unit: the slack is 1 um, tiles fall on the 100 nm grid.
TEST(SplitCell, TileWidths) {
    struct Case {
        int32_t width;
        std::vector<std::pair<std::string, Box>> tiles;
    };
    // 50900 is within the 1000 slack of 50000, so the cell stays whole. 51500 makes two tiles:
    // half of it, 25750, lands on the grid at 25800. 101000 makes three: a third, about 33667,
    // lands at 33700, and the second border falls at 67400.
    const Case cases[] = {
        {50900, {}},
        {51500,
         {{"TOP_torvexh0", Box(0, 0, 25800, 1000)}, {"TOP_torvexh1", Box(25800, 0, 51500, 1000)}}},
        {101000,
         {{"TOP_torvexh0", Box(0, 0, 33700, 1000)},
          {"TOP_torvexh1", Box(33700, 0, 67400, 1000)},
          {"TOP_torvexh2", Box(67400, 0, 101000, 1000)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *top = NewCellAt(lib, "TOP");
        top->AddBox(Box(0, 0, c.width, 1000), kL1);
        top->flags |= Cell::CellLeaf;
        // Cell 0 is TOP. The call returns the number of tiles made, or 0 when the cell is left
        // whole, and false keeps the tiles in memory instead of writing them at once.
        EXPECT_EQ(SplitCell(lib, 0, 50000, false), static_cast<int32_t>(c.tiles.size()));
        EXPECT_EQ(Placed(lib, top), c.tiles);
        // A split cell loses its leaf flag and all its shapes, which move into the tiles. A cell
        // left whole keeps both.
        EXPECT_EQ((top->flags & Cell::CellLeaf) != 0, c.tiles.empty());
        EXPECT_EQ(top->shapeLists.empty(), !c.tiles.empty());
    }
}

// A polygon across a border is cut into one piece per tile; a tile without geometry makes no
// cell and takes no number; a taken name is passed over.
TEST(SplitCells, PiecesNamesAndTheReport) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *top = NewCellAt(lib, "TOP");
    // Creating TOP_torvexh0 beforehand makes the numbering start at 1. That cell gets a 5 x 5 box,
    // far under the split size.
    NewCellAt(lib, "TOP_torvexh0");
    lib.cells[1]->AddBox(Box(0, 0, 5, 5), kL1);
    top->AddBox(Box(0, 0, 3000, 500), kL1);     // across the column borders at 1000 and 2000
    top->AddBox(Box(0, 2500, 100, 3000), kL1);  // the upper left tile; the middle row is empty
    lib.cells[1]->flags |= Cell::CellLeaf;
    PrintedText printed;
    // A split size of 1000 lays a 3 x 3 grid over TOP's 3000 x 3000 box. The bottom row holds the
    // three pieces of the long box and the top-left tile holds the small one, so four tiles are
    // made. The names show the numbering runs column by column from the bottom: the left column
    // gets 1 and 2, then come 3 and 4.
    EXPECT_EQ(SplitCells(lib, 1000), 4);
    EXPECT_EQ(printed.Lines(),
              "\n" + PrintedText::Stamp() + "Splitting\n  4 cells are created by splitting\n");
    EXPECT_EQ(Placed(lib, top), (std::vector<std::pair<std::string, Box>>{
                                    {"TOP_torvexh1", Box(0, 0, 1000, 500)},
                                    {"TOP_torvexh2", Box(0, 2500, 100, 3000)},
                                    {"TOP_torvexh3", Box(1000, 0, 2000, 500)},
                                    {"TOP_torvexh4", Box(2000, 0, 3000, 500)}}));
    // Splitting must mark the library info, the name table and the cells as needing to be saved.
    const uint32_t dirty =
        LibraryDatabase::InfoDirty | LibraryDatabase::NamesDirty | LibraryDatabase::CellsUnsaved;
    EXPECT_EQ(lib.flags & dirty, dirty);
}

// Fewer than 0.01 database units per nm make a 100 nm grid of 0: refused, nothing changed.
TEST(SplitCell, ACoarseUnitIsAnError) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    // 100 nm times 0.005 units per nm is half a unit, too little for a grid step.
    lib.unitsPerNm = 0.005;
    Cell *top = NewCellAt(lib, "TOP");
    top->AddBox(Box(0, 0, 100000000, 10), kL1);
    try {
        SplitCell(lib, 0, 100, false);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.DomainText(), "Hierarhy Handler");
        EXPECT_STREQ(e.Message(), "Database unit too coarse for the 100 nm tile grid");
    }
    // The refusal comes before any change: no tile cell was added and TOP keeps its shapes.
    EXPECT_EQ(lib.cells.size(), 1u);
    EXPECT_FALSE(top->shapeLists.empty());
}

TEST(CreateLeafCells, GeometryBesideReferencesMovesToOneLeaf) {
    struct Case {
        const char *name;
        bool geometry, references, leafFlag, nameTaken;
        const char *made;  // the new cell's name, or null
    };
    // Geometry moves only out of a cell that places references and is not flagged leaf. The new
    // cell takes the first free numbered name.
    const Case cases[] = {
        {"geometry and references", true, true, false, false, "TOP_torvexh0"},
        {"the name taken", true, true, false, true, "TOP_torvexh1"},
        {"references only", false, true, false, false, nullptr},
        {"a leaf cell", true, false, true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *top = NewCellAt(lib, "TOP");
        // With nameTaken the child itself holds TOP_torvexh0, so the new leaf must be named
        // TOP_torvexh1.
        Cell *child = NewCellAt(lib, c.nameTaken ? "TOP_torvexh0" : "CHILD");
        child->AddBox(Box(0, 0, 10, 10), kL1);
        child->flags |= Cell::CellLeaf;
        if (c.geometry) top->AddBox(Box(-50, -60, 70, 80), kL1);
        if (c.references) PlaceSRef(lib, top, child, 100, 100);
        if (c.leafFlag) top->flags |= Cell::CellLeaf;
        // A text in TOP, which must stay behind when the shapes move.
        AddText(top, kL1, 5, 5, 0);
        const size_t before = lib.cells.size();
        PrintedText printed;
        EXPECT_EQ(CreateLeafCells(lib), c.made ? 1 : 0);
        const std::string head = "\n" + PrintedText::Stamp() + "Creating leaf cells\n";
        if (!c.made) {
            EXPECT_EQ(printed.Text(), head);
            EXPECT_EQ(lib.cells.size(), before);
            continue;
        }
        EXPECT_EQ(printed.Text(), head + "  1 leaf cells were created\n");
        Cell *leaf = lib.FindCell(c.made);
        ASSERT_NE(leaf, nullptr);
        // The new leaf gets exactly the moved box, so Placed's identity check confirms that the
        // leaf sits where the shapes were.
        EXPECT_EQ(leaf->box, Box(-50, -60, 70, 80));
        EXPECT_TRUE(leaf->flags & Cell::CellLeaf);
        EXPECT_TRUE(top->shapeLists.empty());
        EXPECT_TRUE(top->texts.head) << "texts stay with the cell";
        EXPECT_FALSE(top->flags & Cell::CellLeaf);
        auto placed = Placed(lib, top);
        EXPECT_NE(
            std::find(placed.begin(), placed.end(), std::make_pair(std::string(c.made), leaf->box)),
            placed.end());
    }
}

}  // namespace

namespace {

// Written at once, a tile leaves memory and reads back from the data files as it was made.
TEST(SplitCell, TilesWrittenAtOnce) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *top = NewCellAt(lib, "TOP");
    top->AddBox(Box(0, 0, 6000, 400), kL1);
    top->flags |= Cell::CellLeaf;
    // 6000 split by 2000 gives three tiles, and true writes each tile to the cell data files as it
    // is made.
    ASSERT_EQ(SplitCell(lib, 0, 2000, true), 3);
    lib.CloseCellData();
    // After the data files are closed, each tile must be found by name with nothing held in
    // memory, be unmodified and have a data file number. It must then reload to the box recorded
    // when it was made.
    for (const char *name : {"TOP_torvexh0", "TOP_torvexh1", "TOP_torvexh2"}) {
        SCOPED_TRACE(name);
        Cell *tile = lib.FindCell(name);
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(tile->shapeLists.empty() && tile->indexes.empty());
        EXPECT_FALSE(tile->flags & Cell::CellModified);
        EXPECT_NE(tile->fileNumber, 0);
        const Box made = tile->box;
        lib.LoadCell(tile, false);
        EXPECT_EQ(tile->ShapeBox(nullptr), made);
        EXPECT_EQ(made.x2 - made.x1, 2000);
    }
}

}  // namespace
