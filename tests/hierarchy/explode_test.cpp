/*
 * Tests of the explode passes, each run on a small library built from OneCellLibrary, with leaf
 * cells and wrapper cells placed through PlaceSRef. Every case runs one pass and checks some of:
 * the count it returns, the text captured by PrintedText (a Head line plus a Removed line), the
 * references left in the top cell, and PlacesFreeSlot. Each case builds a fresh library, so no
 * state carries over between cases.
 */
#include "hierarchy/explode.h"

#include <gtest/gtest.h>

#include "pass_test_support.h"

namespace {

constexpr int32_t kL1 = 1 << 8;

// A one-box cell flagged CellLeaf; the cases below rely on such cells never being exploded
// themselves.
Cell *Leaf(LibraryDatabase &lib, const char *name, const Box &box) {
    Cell *cell = NewCellAt(lib, name);
    cell->AddBox(box, kL1);
    cell->flags |= Cell::CellLeaf;
    return cell;
}

// A cell of references only, placing the leaf once at the origin.
Cell *Wrapper(LibraryDatabase &lib, const char *name, Cell *leaf) {
    Cell *cell = NewCellAt(lib, name);
    PlaceSRef(lib, cell, leaf, 0, 0);
    return cell;
}

// Expected report line, e.g. Removed(2, 1) gives "  2 insts and 1 cells were removed\n".
std::string Removed(int insts, int cells) {
    return "  " + std::to_string(insts) + " insts and " + std::to_string(cells) +
           " cells were removed\n";
}

// Expected heading: a newline, the stamp, the pass title and a newline, printed before any report
// line.
std::string Head(const char *title) {
    return "\n" + PrintedText::Stamp() + title + "\n";
}

// TOP (1000 x 1000 through the leaf M) places A, whose leaf is `width` x 1000.
TEST(ExplodeLarge, AtLeastTheRateOfTheParentsBox) {
    struct Case {
        int32_t width;
        float rate;
        std::string report;
        int32_t deleted;
    };
    const Case cases[] = {
        {700, 0.7f, Removed(1, 1), 1},  // 70 percent exactly
        {699, 0.7f, "", 0},
        {1000, 0.99f, Removed(1, 1), 1},  // the leaf M, as large, is never exploded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        OneCellLibrary store;
        LibraryDatabase &lib = store.lib;
        Cell *m = Leaf(lib, "M", Box(0, 0, 1000, 1000));
        Cell *a = Wrapper(lib, "A", Leaf(lib, "LA", Box(0, 0, c.width, 1000)));
        PlaceSRef(lib, store.cell, m, 0, 0);
        PlaceSRef(lib, store.cell, a, 0, 0);
        PrintedText printed;
        EXPECT_EQ(ExplodeLarge(lib, c.rate), c.deleted);
        EXPECT_EQ(printed.Text(), Head("Exploding 1") + c.report);
        // Two references remain either way: M and A, or M and the leaf LA promoted in A's place.
        EXPECT_EQ(References(store.cell).size(), 2u);
        EXPECT_EQ(lib.cells[IndexOf(lib, m)] != nullptr, true);
        EXPECT_FALSE(PlacesFreeSlot(lib));
    }
}

// Two instances overlapping by 60 percent of the smaller and 40 percent of the larger.
TEST(ExplodeOverlapping, MoreThanTheRateOfBoth) {
    struct Case {
        float rate;
        std::string report;
    };
    // A spans x 0..100 and B x 40..190, so they share 60 x 100: 60% of A's 10000 and 40% of B's
    // 15000. At 0.3 both exceed the rate and both go; at 0.5 B falls short; at 0.6 A is only
    // equal.
    const Case cases[] = {{0.5f, ""}, {0.3f, Removed(2, 2)}, {0.6f, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        OneCellLibrary store;
        LibraryDatabase &lib = store.lib;
        Cell *a = Wrapper(lib, "A", Leaf(lib, "LA", Box(0, 0, 100, 100)));
        Cell *b = Wrapper(lib, "B", Leaf(lib, "LB", Box(0, 0, 150, 100)));
        PlaceSRef(lib, store.cell, a, 0, 0);
        PlaceSRef(lib, store.cell, b, 40, 0);
        PrintedText printed;
        ExplodeOverlapping(lib, c.rate);
        EXPECT_EQ(printed.Text(), Head("Exploding 3") + c.report);
        EXPECT_FALSE(PlacesFreeSlot(lib));
    }
}

// S, 1000 x 1000, places a leaf of `width` x 500; sparse below 25 percent, equal is not.
TEST(ExplodeSparse, BelowTheRateOfTheCellsBox) {
    struct Case {
        int32_t width;
        std::string report;
        int32_t deleted;
    };
    // 499 * 500 / 1000000 is 24.95%, sparse; 500 gives exactly 25%, not sparse.
    const Case cases[] = {{499, Removed(1, 1), 1}, {500, "", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        OneCellLibrary store;
        LibraryDatabase &lib = store.lib;
        Cell *leaf = Leaf(lib, "L", Box(0, 0, c.width, 500));
        Cell *s = Wrapper(lib, "S", leaf);
        // S's box is set by hand so that it is far larger than the leaf it places.
        s->box = Box(0, 0, 1000, 1000);
        PlaceSRef(lib, store.cell, s, 0, 0);
        PrintedText printed;
        EXPECT_EQ(ExplodeSparse(lib, 0.25f), c.deleted);
        EXPECT_EQ(printed.Text(), Head("Exploding 2") + c.report);
        // The top cell is as sparse, but a root is never deleted.
        ASSERT_NE(lib.cells[0], nullptr);
        // Once S is exploded, the top cell places the leaf directly at S's offset.
        EXPECT_EQ(RefValues(store.cell)[0],
                  c.deleted ? Single(leaf, lib, 0, 0) : Single(s, lib, 0, 0));
        // No cell may keep CellMark after the pass.
        for (Cell *cell : lib.cells) {
            if (cell) {
                EXPECT_FALSE(cell->flags & Cell::CellMark);
            }
        }
    }
}

TEST(ExplodeManual, ListedCellsOnly) {
    struct Case {
        const char *listed;
        std::string printed;
        int32_t deleted;
    };
    const Case cases[] = {
        {"A", Head("Exploding Manual") + Removed(2, 1), 1},
        {"CELL", Head("Exploding Manual"), 0},  // the top cell has no instance
        {"LA", "", 0},                          // a leaf cell is never exploded
        {"NONE", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listed);
        OneCellLibrary store;
        LibraryDatabase &lib = store.lib;
        Cell *la = Leaf(lib, "LA", Box(0, 0, 10, 10));
        Cell *a = Wrapper(lib, "A", la);
        PlaceSRef(lib, store.cell, a, 0, 0);
        // The second placement carries orientation code 2, which the promoted leaf reference must
        // keep.
        PlaceSRef(lib, store.cell, a, 100, 0, 2);
        // CellId is negative for an unknown name such as "NONE"; in that case nothing is listed.
        if (lib.CellId(c.listed) >= 0) lib.explodeCells.insert(lib.CellId(c.listed));
        PrintedText printed;
        EXPECT_EQ(ExplodeManual(lib), c.deleted);
        EXPECT_EQ(printed.Text(), c.printed);
        EXPECT_FALSE(PlacesFreeSlot(lib));
        if (c.deleted) {
            EXPECT_EQ(RefValues(store.cell),
                      (std::vector<RefValue>{Single(la, lib, 0, 0), Single(la, lib, 100, 0, 2)}));
        }
    }
}

// Promoted references compose offset, orientation and magnification.
TEST(Explode, PromotionComposesPlacements) {
    OneCellLibrary store;
    LibraryDatabase &lib = store.lib;
    Cell *leaf = Leaf(lib, "L", Box(0, 0, 10, 20));
    Cell *a = NewCellAt(lib, "A");
    PlaceSRef(lib, a, leaf, 30, 40, 1, 2.0f);
    PlaceSRef(lib, store.cell, a, 1000, 0, 6, 0.5f);
    // Only A is listed, so its single placement of the leaf is promoted into the top cell.
    lib.explodeCells.insert(IndexOf(lib, a));
    PrintedText printed;
    ExplodeManual(lib);
    // (30, 40) halved, mirrored in x (code 6 negates y), moved: (1015, -20); codes 1 then 6.
    EXPECT_EQ(
        RefValues(store.cell),
        (std::vector<RefValue>{Single(leaf, lib, 1015, -20, OrientationCompose[1][6], 1.0f)}));
}

// With two top cells each tree keeps its cells.
TEST(ExplodeLarge, EveryTopCellKeepsItsTree) {
    OneCellLibrary store;
    LibraryDatabase &lib = store.lib;
    Cell *a = Wrapper(lib, "A", Leaf(lib, "LA", Box(0, 0, 100, 100)));
    PlaceSRef(lib, store.cell, a, 0, 0);
    Cell *second = NewCellAt(lib, "SECOND");
    Cell *b = Wrapper(lib, "B", Leaf(lib, "LB", Box(0, 0, 10, 10)));
    PlaceSRef(lib, second, b, 0, 0);
    PlaceSRef(lib, second, Leaf(lib, "BIG", Box(0, 0, 1000, 1000)), 0, 0);
    PrintedText printed;
    // B covers 10 x 10 of SECOND's 1000 x 1000 box and stays; A is the one cell removed.
    EXPECT_EQ(ExplodeLarge(lib, 0.5f), 1);
    EXPECT_EQ(lib.FindCell("A"), nullptr);
    // Apart from A, all cells of both trees survive, including SECOND, which no cell places.
    for (const char *kept : {"CELL", "LA", "SECOND", "B", "LB", "BIG"})
        EXPECT_NE(lib.FindCell(kept), nullptr) << kept;
}

}  // namespace
