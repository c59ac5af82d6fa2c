#include "hierarchy/arrays.h"

#include <gtest/gtest.h>

#include "pass_test_support.h"

namespace {

constexpr int32_t kL1 = 1 << 8;

struct TwoLevels {
    OneCellLibrary store;
    LibraryDatabase &lib = store.lib;
    Cell *top = store.cell;
    Cell *child = NewCellAt(lib, "CHILD");
    TwoLevels() { child->AddBox(Box(0, 0, 10, 5), kL1); }
};

// Where each element of a 2 x 3 array lands: odd codes step x with the row counter.
TEST(ExpandArrays, ElementsFollowTheOrientationParity) {
    struct Case {
        int code;
        std::vector<std::pair<int32_t, int32_t>> offsets;
    };
    const Case cases[] = {
        {0, {{0, 0}, {0, 200}, {0, 400}, {100, 0}, {100, 200}, {100, 400}}},
        {1, {{0, 0}, {100, 0}, {200, 0}, {0, 200}, {100, 200}, {200, 200}}},
        {6, {{0, 0}, {0, 200}, {0, 400}, {100, 0}, {100, 200}, {100, 400}}},
        {7, {{0, 0}, {100, 0}, {200, 0}, {0, 200}, {100, 200}, {200, 200}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        TwoLevels t;
        PlaceARef(t.lib, t.top, t.child, 0, 0, c.code, 2, 3, 100, 200);
        PrintedText printed;
        const ArrayExpansion done = ExpandArrays(t.lib);
        EXPECT_EQ(done.arrays, 1);
        EXPECT_EQ(done.references, 6);
        EXPECT_EQ(printed.Text(), "  1 arefs are replaced with 6 srefs\n");
        std::vector<RefValue> expected;
        for (auto [x, y] : c.offsets) expected.push_back(Single(t.child, t.lib, x, y, c.code));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(RefValues(t.top), expected);
        EXPECT_TRUE(t.top->flags & Cell::CellModified);
        EXPECT_TRUE(t.lib.flags & LibraryDatabase::CellsUnsaved);
    }
}

// An element equal to a single reference already there is dropped; equal offsets with another
// orientation or magnification are other placements and stay; two overlapping arrays keep
// both copies of their common elements.
TEST(ExpandArrays, DuplicatesOfHeldReferencesOnly) {
    struct Case {
        const char *name;
        int heldCode;
        float heldMag;
        bool secondArray;
        int64_t expectedRefs;  // after expansion, the held one included
        // (the overlapping arrays each drop their element at 100 and keep 200 and 300 twice)
    };
    const Case cases[] = {
        {"equal single reference", 0, 1.0f, false, 4},
        {"other orientation", 2, 1.0f, false, 5},
        {"other magnification", 0, 2.0f, false, 5},
        {"overlapping arrays", 0, 1.0f, true, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TwoLevels t;
        PlaceSRef(t.lib, t.top, t.child, 100, 0, c.heldCode, c.heldMag);
        PlaceARef(t.lib, t.top, t.child, 0, 0, 0, 4, 1, 100, 0);
        if (c.secondArray) PlaceARef(t.lib, t.top, t.child, 100, 0, 0, 4, 1, 100, 0);
        PrintedText printed;
        ExpandArrays(t.lib);
        EXPECT_EQ(static_cast<int64_t>(References(t.top).size()), c.expectedRefs);
    }
}

TEST(ExpandArrays, NothingToDo) {
    TwoLevels t;
    PlaceSRef(t.lib, t.top, t.child, 5, 5);
    // An array of a deleted cell places nothing and is left alone.
    Cell *gone = NewCellAt(t.lib, "GONE");
    gone->AddBox(Box(0, 0, 1, 1), kL1);
    PlaceARef(t.lib, t.top, gone, 0, 0, 0, 2, 2, 10, 10);
    delete t.lib.cells[IndexOf(t.lib, gone)];
    t.lib.cells.back() = nullptr;
    PrintedText printed;
    const ArrayExpansion done = ExpandArrays(t.lib);
    EXPECT_EQ(done.arrays, 0);
    EXPECT_EQ(printed.Text(), "");
    EXPECT_EQ(References(t.top).size(), 2u);
    EXPECT_FALSE(t.lib.flags & LibraryDatabase::CellsUnsaved);
}

}  // namespace
