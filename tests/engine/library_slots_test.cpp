/*
 * Tests of the engine's library slots and of the unit and box helpers that read the current
 * library. WithLibrary opens slot 0 on a library built in memory by the test library and closes
 * every slot at teardown. Update adds a helper that runs a no-argument command and returns what it
 * printed. The tests cover DB unit changes, rounding from nanometres to units, the margin box and
 * its ring, ClearMemory, switching slots, the order of shutting down, and the summaries and
 * failures of UpdateLibrary and UpdateLibraries.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/api.h"
#include "layoutdb/library_database.h"
#include "tests/layoutdb/layoutdb_test_support.h"
#include "tests/scripts/test_library.h"

namespace {

// An engine whose current slot holds the test library, in memory only.
class WithLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is never created; the cells come from Build, not from disk.
        api.OpenLibrary("unused-directory", 0);
        test_library::Build(*api.library);
    }
    void TearDown() override {
        // Closing prints messages; capturing keeps them out of the test output.
        testing::internal::CaptureStdout();
        api.CloseLibraries();
        testing::internal::GetCapturedStdout();
    }
    API api;
};

TEST_F(WithLibrary, ChangeDBUnitSnapsTheUnitsPerNm) {
    struct Case {
        double unit;
        double perNm;
    };
    // Expected values are compared exactly with EXPECT_EQ, so whatever the engine does to 1/unit
    // must land on these doubles, e.g. 0.3 gives 3.3333333333333335.
    const Case cases[] = {{0.1, 10.0}, {0.3, 3.3333333333333335}, {1, 1}, {2, 0.5}, {0.5, 2}};
    for (const Case &c : cases) {
        // Cleared first so the later check proves this call set InfoDirty, not an earlier case.
        api.library->flags &= ~LibraryDatabase::InfoDirty;
        api.ChangeDBUnit(c.unit);
        EXPECT_EQ(api.library->unitsPerNm, c.perNm) << c.unit;
        EXPECT_DOUBLE_EQ(api.library->dbUnit, c.unit * 1e-9);
        EXPECT_TRUE(api.library->flags & LibraryDatabase::InfoDirty);
    }
}

TEST_F(WithLibrary, ChangeDBUnitRefusesUnitsThatAreNotPositive) {
    for (double unit : {0.0, -1.0}) {
        testing::internal::CaptureStdout();
        api.ChangeDBUnit(unit);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: DB unit"), std::string::npos);
        // A refused unit leaves the library's units per nm as they were: 1.0 here.
        EXPECT_EQ(api.library->unitsPerNm, 1.0);
    }
}

TEST_F(WithLibrary, NmValuesRoundHalfAwayFromZero) {
    struct Case {
        double perNm;
        double nm;
        int32_t units;
    };
    // Units are nm times units per nm, rounded half away from zero: 2.5 gives 3, -0.5 gives -1, 3
    // at 0.5 gives 1.5 and so 2, and 3 at 3.3333333333333335 gives just over 10 and so 10. 1e10 nm
    // at 1000 per nm is 1e13, which clamps to INT32_MAX; -1e10 clamps to INT32_MIN.
    const Case cases[] = {
        {1, -2.5, -3},
        {1, 2.5, 3},
        {1, 0.4, 0},
        {1, -0.4, 0},
        {1, -0.5, -1},
        {1000, 100, 100000},
        {0.5, 3, 2},
        {0.5, -3, -2},
        {3.3333333333333335, 3, 10},
        {1000, 1e10, INT32_MAX},
        {1000, -1e10, INT32_MIN},
    };
    for (const Case &c : cases) {
        api.library->unitsPerNm = c.perNm;
        EXPECT_EQ(api.ToDBUnits(c.nm), c.units) << c.nm << " nm at " << c.perNm;
    }
}

TEST_F(WithLibrary, TheMarginBoxIsTheAreaGrownByTheMargin) {
    api.areaBox = Box(0, 0, 1000, 2000);
    struct Case {
        int32_t margin;
        double perNm;
        Box box;
    };
    // The margin is in nm and goes through the same rounding. 100 nm at 1000 per nm adds 100000
    // units on every side. 3 nm at 0.5 per nm is 1.5, so 2. A negative margin shrinks the box.
    const Case cases[] = {
        {0, 1000, Box(0, 0, 1000, 2000)},
        {100, 1000, Box(-100000, -100000, 101000, 102000)},
        {-10, 1, Box(10, 10, 990, 1990)},
        {3, 0.5, Box(-2, -2, 1002, 2002)},
    };
    for (const Case &c : cases) {
        api.tech.areaMargin = c.margin;
        api.library->unitsPerNm = c.perNm;
        EXPECT_EQ(api.MarginBox(), c.box) << c.margin;
    }
    // Growth past the int32 range clamps: INT32_MIN + 5 - 10 becomes INT32_MIN, and INT32_MAX - 5
    // + 10 becomes INT32_MAX.
    api.areaBox = Box(INT32_MIN + 5, 0, INT32_MAX - 5, 10);
    api.tech.areaMargin = 10;
    api.library->unitsPerNm = 1;
    EXPECT_EQ(api.MarginBox(), Box(INT32_MIN, -10, INT32_MAX, 20));
}

TEST_F(WithLibrary, BBoxStoresTheMarginBoxAsOneRing) {
    api.workingCell = 0;
    api.areaBox = Box(0, 0, 1000, 2000);
    api.tech.areaMargin = -10;
    int32_t layer = api.BBox();
    // BBox stores its ring in a new temp layer, and the first result number is 16384.
    EXPECT_EQ(layer, 16384);
    const PointList &ring = *api.FindTempLayer(layer);
    EXPECT_EQ(ring.points, 4);
    EXPECT_EQ(ring.rings, 1);
    EXPECT_EQ(ring.BoundingBox(), Box(10, 10, 990, 1990));
    // A positive doubled signed area fixes the ring's orientation; it is also not tagged as second
    // input.
    EXPECT_GT(PointList::SignedArea2(ring.head), 0);
    EXPECT_EQ(ring.head->flags & PointNode::SecondInput, 0);
}

// Only top (the working cell) and a are cleared of CellModified. Top keeps its shapes as the
// working cell. Unmodified a loses its shapes, and its extra flag bit goes with them. b is left as
// built and keeps its shapes.
TEST_F(WithLibrary, ClearMemoryKeepsTheWorkingCellAndModifiedCells) {
    api.workingCell = 0;
    Cell *top = api.library->cells[0], *a = api.library->cells[1], *b = api.library->cells[2];
    a->flags &= static_cast<uint16_t>(~Cell::CellModified);
    top->flags &= static_cast<uint16_t>(~Cell::CellModified);
    a->flags |= 0x4000;
    api.ClearMemory();
    EXPECT_FALSE(top->shapeLists.empty());
    EXPECT_TRUE(a->shapeLists.empty());
    EXPECT_EQ(a->flags & 0x4000, 0);
    EXPECT_FALSE(b->shapeLists.empty());
}

// Each slot remembers its library and working cell. The working cell is written to both the engine
// and slot 0's record, so switching back to slot 0 has 2 to restore.
TEST_F(WithLibrary, SlotsKeepTheirLibraryAndWorkingCell) {
    api.workingCell = 2;
    api.workingCells[0] = 2;
    LibraryDatabase *first = api.library;
    api.SetLibrary(9);
    // Slot 9 is empty: no library and no working cell.
    EXPECT_EQ(api.library, nullptr);
    EXPECT_EQ(api.workingCell, -1);
    // OpenLibrary fills the current slot, now 9.
    api.OpenLibrary("elsewhere", 1);
    EXPECT_EQ(api.libraries[9], api.library);
    EXPECT_EQ(api.ExistLibrary(9), 1);
    EXPECT_STREQ(api.GetLibraryPath(9), "elsewhere");
    api.SetLibrary(0);
    EXPECT_EQ(api.library, first);
    EXPECT_EQ(api.workingCell, 2);
    EXPECT_STREQ(api.GetWorkingCell(), "b");
    testing::internal::CaptureStdout();
    // CloseLibrary lets go of the current slot's library only; slot 9 keeps its own.
    api.CloseLibrary();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(api.libraries[0], nullptr);
    EXPECT_EQ(api.libraries[9] != nullptr, true);
}

// The order of a run's end: the log is closed (every pool freed), then the library, then the
// engine; run under the sanitizer build, any access to freed memory stops the test.
TEST_F(WithLibrary, CloseLogThenCloseLibraryThenDeleteTheEngine) {
    // A second engine, so its CloseLog can be seen to empty the fixture engine's library too.
    API *engine = new API;
    engine->OpenLibrary("unused-directory", 0);
    test_library::Build(*engine->library);
    Cell *top = engine->library->cells[0];
    // A temp layer with a box gives the pools something to free.
    engine->FindTempLayer(engine->GetTempLayer())->AddBox(Box(0, 0, 5, 5), 0);
    testing::internal::CaptureStdout();
    engine->CloseLog();
    testing::internal::GetCapturedStdout();
    // Both engines' libraries let go of their geometry, and their edits with it.
    EXPECT_TRUE(top->shapeLists.empty());
    EXPECT_TRUE(top->indexes.empty());
    EXPECT_EQ(top->flags & Cell::CellModified, 0);
    EXPECT_TRUE(api.library->cells[1]->shapeLists.empty());
    testing::internal::CaptureStdout();
    engine->CloseLibrary();
    testing::internal::GetCapturedStdout();
    // The engine is deleted only after its log and library are closed, in that order.
    delete engine;
}

}  // namespace

namespace {

class Update : public WithLibrary {
  protected:
    // Runs a member command of the fixture engine and returns its standard output.
    std::string Run(void (API::*command)()) {
        testing::internal::CaptureStdout();
        (api.*command)();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Update, TheSummaryZeroesTheCountersSoASecondOnePrintsOnlyItsHead) {
    // Nothing changed: nothing is written (the directory does not even exist).
    api.library->flags &= ~(LibraryDatabase::CellsUnsaved | LibraryDatabase::NamesDirty);
    api.runCounters[kSpaceViolations] = 12;
    api.runCounters[kSavedInDB] = 3;
    EXPECT_EQ(Run(&API::UpdateLibrary),
              "\nSummary:\n  Total saved polygons in DB = 3\n"
              "  Total SPACE violation vertices = 12\n");
    // The first summary zeroed the counters, so the second prints no counter lines.
    EXPECT_EQ(Run(&API::UpdateLibrary), "\nSummary:\n");
    for (int32_t counter : api.runCounters) EXPECT_EQ(counter, 0);
}

TEST_F(Update, AFailedWriteEndsTheRun) {
    // The library's folder does not exist: nothing can be saved, and a script must not go on
    // as if it had been.
    // (What it prints goes to standard error here, where the death test reads it.)
    api.runCounters[kAcuteViolations] = 1;
    // The run exits with status 1. Inside the child, dup2 sends standard output to standard error,
    // where EXPECT_EXIT matches the regex.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            api.UpdateLibrary();
        },
        testing::ExitedWithCode(1), "^ERROR: LIBOUT: Library folder .* does not exist");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            api.UpdateLibraries();
        },
        testing::ExitedWithCode(1), "^ERROR: LIBOUT: Library folder .* does not exist");
}

TEST_F(Update, AChangedHierarchyIsRebuiltAndSaved) {
    const TempDir scratch;
    const std::string dir = scratch.File("update_hierarchy");
    std::filesystem::create_directories(dir);
    api.library->directory = dir;
    // A changed hierarchy is marked with depth and roots deliberately wrong, so the check shows
    // they were recomputed: depth 1 and roots {0, 4} from the test library's cells.
    api.library->hierarchyChanged = true;
    api.library->depth = 7;
    api.library->roots = {1};
    std::string out = Run(&API::UpdateLibrary);
    EXPECT_NE(out.find("\nSummary:\n"), std::string::npos) << out;
    EXPECT_FALSE(api.library->hierarchyChanged);
    EXPECT_EQ(api.library->depth, 1);
    EXPECT_EQ(api.library->roots, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(api.library->flags & (LibraryDatabase::CellsUnsaved | LibraryDatabase::InfoDirty |
                                    LibraryDatabase::NamesDirty),
              0u);
    // Reading the saved directory back into a fresh database shows that the recomputed roots, the
    // depth and the cell "lone" at id 4 were written.
    LibraryDatabase reread(dir, 0);
    testing::internal::CaptureStdout();
    API::ReadDirectoryFiles(reread);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(reread.roots, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(reread.depth, 1);
    EXPECT_EQ(reread.CellId("lone"), 4);
}

TEST_F(Update, UpdateLibrariesLeavesTheLastSlotsLibraryCurrent) {
    // Only InfoRead is set, so slot 0's library is left with no unsaved flags.
    api.library->flags = LibraryDatabase::InfoRead;
    LibraryDatabase *first = api.library;
    api.SetLibrary(2);
    api.OpenLibrary("second", 0);
    LibraryDatabase *second = api.library;
    api.SetLibrary(0);
    api.runCounters[kOffgridViolations] = 5;
    // Only the nonzero counter, offgrid, gets a summary line.
    EXPECT_EQ(Run(&API::UpdateLibraries), "\nSummary:\n  Total Offgrid violation vertices = 5\n");
    // After updating every slot, the engine's library is the last slot's, while currentSlot still
    // reads 0.
    EXPECT_EQ(api.library, second);
    EXPECT_EQ(api.currentSlot, 0);
    // Closing now closes that library, and only its slot lets go of it.
    Run(&API::CloseLibrary);
    EXPECT_EQ(api.libraries[2], nullptr);
    EXPECT_EQ(api.libraries[0], first);
    EXPECT_EQ(api.library, nullptr);
}

}  // namespace
