/*
 * Builds a cell table in memory through NewCell and the CellLeaf flag, points the API at it, and
 * checks how GetFirstLeaf, GetNextLeaf and TotalLeaf walk the slots: leaves in slot order, free
 * slots and cells named "empty" passed over, and the process ending with status 1 without a
 * library or working cell.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/api.h"
#include "layoutdb/library_database.h"

namespace {

// A library in memory only: cell names and leaf flags, nothing on disk.
class LeafCells : public ::testing::Test {
  protected:
    int32_t Add(const char *name, bool leaf) {
        int32_t index = library.NewCell(name);
        if (leaf) library.cells[index]->flags |= Cell::CellLeaf;
        return index;
    }
    std::string Text(const char *name) { return name ? name : "<none>"; }

    LibraryDatabase library{"unused-directory", 0};
    API api;
};

TEST_F(LeafCells, VisitsLeavesInSlotOrderSkippingEmpty) {
    int32_t a = Add("a", true);
    int32_t top = Add("top", false);
    int32_t empty = Add("empty", true);
    library.cells.push_back(nullptr);  // a free slot
    int32_t b = Add("b", true);
    api.library = &library;

    EXPECT_EQ(Text(api.GetFirstLeaf()), "a");
    // Counts a, empty and b: a leaf named "empty" is counted though never visited.
    EXPECT_EQ(api.TotalLeaf(), 3);
    struct Case {
        int32_t working;
        const char *next;
    };
    // From a, the walk passes top (not a leaf), empty and the free slot before reaching b.
    const Case cases[] = {{a, "b"}, {top, "b"}, {empty, "b"}, {b, "<none>"}};
    for (const Case &c : cases) {
        api.workingCell = c.working;
        EXPECT_EQ(Text(api.GetNextLeaf()), c.next) << "after slot " << c.working;
    }
    // After the last case, the working cell is b.
    EXPECT_EQ(api.workingCell, b);
}

TEST_F(LeafCells, LeavesNamedEmptyAreCountedButNotVisited) {
    Add("top", false);
    Add("empty", true);
    api.library = &library;
    EXPECT_EQ(Text(api.GetFirstLeaf()), "<none>");
    EXPECT_EQ(api.TotalLeaf(), 1);
}

TEST_F(LeafCells, MissingLibraryOrWorkingCellEndsTheProcess) {
    // The API has no library here yet.
    EXPECT_EXIT(api.GetFirstLeaf(), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(api.TotalLeaf(), ::testing::ExitedWithCode(1), "");
    Add("a", true);
    api.library = &library;
    EXPECT_EXIT(api.GetNextLeaf(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
