// The cell editing commands on an engine over a stored library: placements in every
// orientation, the refusals that end the run, edits that survive an update and a reopening,
// and random hierarchies whose instances are removed and placed again one by one.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../hierarchy/random_hierarchy.h"
#include "engine/api.h"
#include "engine/area_selection.h"
#include "engine/hierarchy_ops.h"

namespace {

using namespace random_hierarchy;

// A stored library made from a model: "C<i>" in slot i, C0 the top.
class CellEditing : public ::testing::Test {
  protected:
    // The model is built into a library under dir and saved there; Open and Reread read back only
    // what these calls wrote, so each test calls this before anything else.
    void Store(const Model &model) {
        LibraryDatabase lib(dir->Path(), 0);
        BuildLibrary(lib, model);
        lib.SaveCells();
        lib.WriteInfo();
        lib.WriteNames();
    }

    // The engine opens the stored library, nothing read yet.
    void Open() {
        // Closing first lets Open run again in a loop, as RefusalsEndTheRun does for each case, so
        // the engine holds only the library at dir.
        api.CloseLibraries();
        api.OpenLibrary(dir->Path().c_str(), 0);
    }

    // A fresh reading of what is stored.
    std::unique_ptr<LibraryDatabase> Reread() {
        // A separate database read from disk shares nothing with api, so checks on it see only
        // what the update wrote; the listing ReadDirectoryFiles prints is captured and dropped.
        auto lib = std::make_unique<LibraryDatabase>(dir->Path(), 0);
        testing::internal::CaptureStdout();
        API::ReadDirectoryFiles(*lib);
        testing::internal::GetCapturedStdout();
        return lib;
    }

    void Update() {
        // UpdateLibrary writes the engine's edits back to dir; its printed report is dropped.
        testing::internal::CaptureStdout();
        api.UpdateLibrary();
        testing::internal::GetCapturedStdout();
    }

    // Libraries are closed here, before the members are destroyed, so the engine lets go of the
    // stored files while dir still exists.
    void TearDown() override { api.CloseLibraries(); }

    // Held by pointer so RandomRemovalsPlacedAgain can swap in a fresh directory for each seed.
    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
    API api;
};

//   C0  C1 at (0, 0)
//   C1  C2 at (50, 0) and a square
//   C2  the box (0,0)-(10,20)
//   C3  a root of its own, with a square
Model ThreeLevels() {
    // The top box is (0,0)-(60,20): C1's 5 x 5 square at the origin and C2's 10 x 20 box moved to
    // (50,0).
    Model m(4);
    m[0].refs = {ModelRef{1, 0, 0, 0}};
    m[1].polygons = {BoxRing(0, 0, 5, 5)};
    m[1].refs = {ModelRef{2, 50, 0, 0}};
    m[2].polygons = {BoxRing(0, 0, 10, 20)};
    m[3].polygons = {BoxRing(0, 0, 5, 5)};
    return m;
}

// C2's box (0,0)-(10,20) is placed at (100,100). For orientation 1 it turns to x in -20..0 and y
// in 0..10, giving (80,100)-(100,110). The other cases keep only the low three bits: 259 stores 3,
// -255 stores 1, and 8 and 200 store 0.
TEST_F(CellEditing, PlacementInEveryOrientation) {
    struct Orientation {
        int32_t ori;
        Box placed;
        uint8_t stored;
    } cases[] = {
        {0, Box(100, 100, 110, 120), 0},  {1, Box(80, 100, 100, 110), 1},
        {2, Box(90, 80, 100, 100), 2},    {3, Box(100, 90, 120, 100), 3},
        {4, Box(90, 100, 100, 120), 4},   {5, Box(80, 90, 100, 100), 5},
        {6, Box(100, 80, 110, 100), 6},   {7, Box(100, 100, 120, 110), 7},
        {259, Box(100, 90, 120, 100), 3}, {-255, Box(80, 100, 100, 110), 1},
        {8, Box(100, 100, 110, 120), 0},  {200, Box(100, 100, 110, 120), 0},
    };
    Store(ThreeLevels());
    Open();
    for (const Orientation &c : cases) {
        SCOPED_TRACE(c.ori);
        const std::string name = "P" + std::to_string(c.ori);
        // Each case gets its own cell P<ori>, so each cell's box comes from its one placement
        // alone.
        const int32_t index = CreateCell(api, name.c_str());
        EXPECT_EQ(AddInstance(api, "C2", name.c_str(), 100, 100, c.ori), 1);
        Cell *cell = api.library->cells[static_cast<size_t>(index)];
        EXPECT_EQ(cell->box, c.placed);
        ASSERT_EQ(References(cell).size(), 1u);
        EXPECT_EQ(References(cell)[0]->code, c.stored);
        // The reference's box is read one way when the first entry is a single item and another
        // way otherwise; either way it must be the placed box.
        EXPECT_EQ(cell->References()->First()->IsItem() ? cell->References()->First()->GetBox()
                                                        : cell->References()->ItemBox(),
                  c.placed);
        EXPECT_TRUE(cell->flags & Cell::CellModified);
        EXPECT_FALSE(cell->flags & Cell::CellLeaf);
    }
    EXPECT_TRUE(api.library->hierarchyChanged);
}

TEST_F(CellEditing, EditsSurviveTheUpdateAndAReopening) {
    Store(ThreeLevels());
    Open();
    // Slots 0 to 3 hold C0 to C3, so the first new cell takes slot 4.
    EXPECT_EQ(CreateCell(api, "NEW"), 4);
    // C3's square turned by orientation 1 spans x -5..0 and y 0..5; moved to (1000,0), that is the
    // (995,0)-(1000,5) checked below.
    EXPECT_EQ(AddInstance(api, "C3", "NEW", 1000, 0, 1), 1);
    // C1 gets a second C2 while C0, above it, is not read: the update must still see C0 place
    // C1, or C1 would pass for a root.
    EXPECT_EQ(AddInstance(api, "C2", "C1", 0, 100, 0), 1);
    EXPECT_EQ(RenameCell(api, "C3", "SQUARE"), 1);
    Update();

    std::unique_ptr<LibraryDatabase> lib = Reread();
    // C3, now named SQUARE, sits under NEW, so NEW replaces it as the second root.
    EXPECT_EQ(lib->roots, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(lib->depth, 2);
    EXPECT_EQ(lib->CellId("C3"), -1);
    EXPECT_EQ(lib->CellId("SQUARE"), 3);
    Cell *created = lib->FindCell("NEW");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->box, Box(995, 0, 1000, 5));
    // The top covers what C1 now places: C2 at (50,0) and at (0,100).
    EXPECT_EQ(lib->FindCell("C0")->box, Box(0, 0, 60, 120));
    Pixels flat = FlattenLibrary(*lib, *lib->FindCell("C0"));
    EXPECT_TRUE(flat.count({9, 119}) && flat.count({59, 19}) && flat.count({4, 4}));
    // 25 pixels of C1's square plus 200 for each of the two 10 x 20 C2 placements; the three
    // probed pixels lie one in each.
    EXPECT_EQ(flat.size(), 25u + 200u + 200u);
}

TEST_F(CellEditing, RemovingACellAltogether) {
    Store(ThreeLevels());
    Open();
    // Placing C2 in C3 puts C2 under both roots, so the removal must reach both trees.
    EXPECT_EQ(AddInstance(api, "C2", "C3", 20, 0, 0), 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(api.SetArea("C2", 0, 0, 0, 0), 1);
    EXPECT_EQ(RemoveCellNamed(api, "C2", ""), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // From both trees, not only below the first root.
    EXPECT_NE(out.find("\tC2 C1 50 0 0\n\tC2 C3 20 0 0\n  2 references were removed\n"),
              std::string::npos)
        << out;
    // Removing the working cell leaves no working cell.
    EXPECT_EQ(api.workingCell, -1);
    EXPECT_EQ(api.library->cells[2], nullptr);
    Update();

    std::unique_ptr<LibraryDatabase> lib = Reread();
    EXPECT_EQ(lib->roots, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(lib->CellId("C2"), -1);
    // The slot of the removed cell stays, with an empty box, so the later indices do not shift.
    EXPECT_EQ(lib->cells.size(), 4u);
    EXPECT_TRUE(lib->cells[2]->box.IsEmpty());
    EXPECT_EQ(FlattenLibrary(*lib, *lib->FindCell("C0")).size(), 25u);
    EXPECT_EQ(FlattenLibrary(*lib, *lib->FindCell("C3")).size(), 25u);
}

TEST_F(CellEditing, AnEmptyChildPlacesNothing) {
    Store(ThreeLevels());
    Open();
    CreateCell(api, "HOLLOW");
    const Box before = api.library->FindCell("C0")->box;
    testing::internal::CaptureStdout();
    // In RefusalsEndTheRun an offset near INT32_MAX ends the run. Here the empty child is met
    // first, so the call only warns, returns 0 and leaves C0 unmodified.
    EXPECT_EQ(AddInstance(api, "HOLLOW", "C0", INT32_MAX, INT32_MAX, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: Cell HOLLOW is empty, nothing placed\n");
    Cell *top = api.library->FindCell("C0");
    EXPECT_EQ(top->box, before);
    EXPECT_FALSE(top->flags & Cell::CellModified);
}

TEST_F(CellEditing, ADeletedCellsNameIsFreeAgain) {
    Store(ThreeLevels());
    Open();
    testing::internal::CaptureStdout();
    RemoveCellNamed(api, "C3", "");
    testing::internal::GetCapturedStdout();
    // The name is free again, but the deleted slot is not reused: the new C3 takes slot 4.
    EXPECT_EQ(CreateCell(api, "C3"), 4);
    EXPECT_EQ(RenameCell(api, "C3", "C9"), 1);
    EXPECT_EQ(api.library->CellId("C3"), -1);
    EXPECT_EQ(api.library->CellId("C9"), 4);
}

// Each command runs in a child process; the stored library is written once and reopened for every
// case.
TEST_F(CellEditing, RefusalsEndTheRun) {
    Store(ThreeLevels());
    struct Refusal {
        const char *name;
        std::function<void(API &)> command;
    } cases[] = {
        {"unknown child", [](API &a) { AddInstance(a, "NONE", "C0", 0, 0, 0); }},
        {"unknown parent", [](API &a) { AddInstance(a, "C2", "NONE", 0, 0, 0); }},
        {"the parent below the child", [](API &a) { AddInstance(a, "C1", "C2", 0, 0, 0); }},
        {"the child in itself", [](API &a) { AddInstance(a, "C2", "C2", 0, 0, 0); }},
        {"beyond the coordinates", [](API &a) { AddInstance(a, "C2", "C0", INT32_MAX - 5, 0, 0); }},
        {"a deleted child",
         [](API &a) {
             RemoveCellNamed(a, "C3", "");
             AddInstance(a, "C3", "C0", 0, 0, 0);
         }},
        {"a deleted parent",
         [](API &a) {
             RemoveCellNamed(a, "C3", "");
             AddInstance(a, "C2", "C3", 0, 0, 0);
         }},
        {"rename of an unknown cell", [](API &a) { RenameCell(a, "NONE", "X"); }},
        {"rename to a live name", [](API &a) { RenameCell(a, "C1", "C2"); }},
        {"rename to nothing", [](API &a) { RenameCell(a, "C1", ""); }},
        {"create under a live name", [](API &a) { CreateCell(a, "C1"); }},
        {"create with a line break", [](API &a) { CreateCell(a, "A\nB"); }},
        {"replace: unknown old cell", [](API &a) { ReplaceCellNamed(a, "NONE", "C2", "C0"); }},
        {"replace: unknown new cell", [](API &a) { ReplaceCellNamed(a, "C2", "NONE", "C0"); }},
        {"replace: unknown parent", [](API &a) { ReplaceCellNamed(a, "C2", "C3", "NONE"); }},
        {"replace: a cycle", [](API &a) { ReplaceCellNamed(a, "C2", "C0", "C1"); }},
        {"remove: unknown cell", [](API &a) { RemoveCellNamed(a, "NONE", "C0"); }},
        {"remove: unknown parent", [](API &a) { RemoveCellNamed(a, "C2", "NONE"); }},
        {"no library",
         [](API &a) {
             a.CloseLibraries();
             CreateCell(a, "X");
         }},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        // The child reaches exit(0) only if the command returns, so the exit code 1 that is
        // expected can come only from the refusal itself. The child's output is captured to keep
        // the log quiet.
        EXPECT_EXIT(
            {
                testing::internal::CaptureStdout();
                c.command(api);
                exit(0);
            },
            ::testing::ExitedWithCode(1), "");
    }
}

// Random hierarchies flatten the same after every instance of one cell below the top is
// removed and placed again, an array element by element, also once stored and read back.
TEST_F(CellEditing, RandomRemovalsPlacedAgain) {
    // Counts the seeds that had a cell to edit; seeds with none are skipped.
    int edited = 0;
    for (uint32_t seed = 101; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Between 4 and 7 cells, depending on the seed.
        const int cellCount = 4 + static_cast<int>(seed % 4);
        Model model = RandomModel(rng, cellCount);
        std::vector<int> placed;
        // Only cells placed somewhere below C0 can be targets, so the removal under C0 changes
        // something.
        for (int c = 1; c < cellCount; ++c)
            if (ReferencesBelow(model, 0, c) > 0) placed.push_back(c);
        if (placed.empty()) continue;
        const int target = placed[rng() % placed.size()];
        // Each seed gets its own directory and a fresh opening, so earlier seeds leave nothing
        // behind.
        api.CloseLibraries();
        dir = std::make_unique<TempDir>();
        Store(model);
        Open();
        const Pixels original = FlattenModel(model, 0);
        const std::string name = "C" + std::to_string(target);

        testing::internal::CaptureStdout();
        RemoveCellNamed(api, name.c_str(), "C0");
        testing::internal::GetCapturedStdout();
        // Right after the removal, the library's flattening must equal FlattenModel's when given
        // the target as well.
        EXPECT_EQ(FlattenLibrary(*api.library, *api.library->cells[0]),
                  FlattenModel(model, 0, target));
        // Parents not reached from C0 are left alone: the removal was scoped to C0.
        const std::vector<bool> reached = Reached(model, 0);
        for (size_t c = 0; c < model.size(); ++c) {
            if (!reached[c]) continue;
            const std::string parent = "C" + std::to_string(c);
            for (const ModelRef &r : model[c].refs) {
                if (r.child != target) continue;
                // An array reference is placed again element by element as single instances, each
                // with the reference's orientation code.
                for (const Point &offset : InstanceOffsets(r))
                    EXPECT_EQ(
                        AddInstance(api, name.c_str(), parent.c_str(), offset.x, offset.y, r.code),
                        1);
            }
        }
        // Checked in memory, then again after the update and a fresh read; C0 must stay the first
        // root.
        EXPECT_EQ(FlattenLibrary(*api.library, *api.library->cells[0]), original);
        Update();
        std::unique_ptr<LibraryDatabase> lib = Reread();
        EXPECT_EQ(FlattenLibrary(*lib, *lib->cells[0]), original);
        EXPECT_EQ(lib->roots.front(), 0);
        ++edited;
    }
    // Most of the 20 seeds must have found a target, or the test would prove little.
    EXPECT_GT(edited, 10);
}

}  // namespace
