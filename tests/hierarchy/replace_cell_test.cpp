// Re-pointing and removing the references to a cell below a parent, checked on a small
// library by the references each cell holds afterwards, on stored libraries read on demand,
// and on random hierarchies against a flattening of their own.
#include "hierarchy/replace_cell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hierarchy/pass_support.h"
#include "random_hierarchy.h"

namespace {

using random_hierarchy::kKey;

//   A      (0,0)-(10,10)
//   B      (0,0)-(20,30)
//   C      (100,0)-(110,10) and A at (5,5)
//   TOP    A at (0,0); A as an array at (50,0), code 1, 2 x 3, steps 20 and 15; C at (200,0)
//   OTHER  A at (7,7), a root of its own
//   X      (0,0)-(5,5), placed nowhere
struct SmallLibrary {
    TempDir dir;
    // Declared after dir, so the directory already exists when the library is constructed on its
    // path.
    LibraryDatabase lib{dir.Path(), 0};
    // Maps each name to the slot NewCell returned; the tests take every cell id from here.
    std::map<std::string, int32_t> id;

    SmallLibrary() {
        // Creating the cells in this order puts C before TOP and TOP before OTHER, the slot order
        // the removal-line test expects.
        for (const char *name : {"A", "B", "C", "TOP", "OTHER", "X"}) id[name] = lib.NewCell(name);
        AddPolygon(Get("A"), kKey, BoxRing(0, 0, 10, 10));
        AddPolygon(Get("B"), kKey, BoxRing(0, 0, 20, 30));
        AddPolygon(Get("X"), kKey, BoxRing(0, 0, 5, 5));
        AddPolygon(Get("C"), kKey, BoxRing(100, 0, 110, 10));
        PlaceSRef(lib, Get("C"), Get("A"), 5, 5);
        PlaceSRef(lib, Get("TOP"), Get("A"), 0, 0);
        PlaceARef(lib, Get("TOP"), Get("A"), 50, 0, 1, 2, 3, 20, 15);
        PlaceSRef(lib, Get("TOP"), Get("C"), 200, 0);
        PlaceSRef(lib, Get("OTHER"), Get("A"), 7, 7);
        lib.name = "SMALL";
        lib.roots = {id["TOP"], id["OTHER"]};
        lib.layers = {kKey};
        // The flags match what BuildLibrary sets; the table test clears the cell flags first, so
        // Modified then reports only what the edit touched.
        for (Cell *cell : lib.cells) cell->flags |= Cell::CellModified;
        lib.flags |= LibraryDatabase::CellsUnsaved | LibraryDatabase::NamesDirty;
    }

    // id.at throws for an unknown name, and the pointer is null once the slot has been freed.
    Cell *Get(const std::string &name) { return lib.cells[static_cast<size_t>(id.at(name))]; }

    // The names of the cells each cell places, sorted; an array is marked with its lattice.
    std::map<std::string, std::vector<std::string>> Placements() {
        // A cell gets an entry only when it places something, so A, B and X never appear, and a
        // cell whose references are all removed drops out of the map.
        std::map<std::string, std::vector<std::string>> out;
        for (const auto &entry : id) {
            Cell *cell = lib.cells[static_cast<size_t>(entry.second)];
            // Freed slots are passed over.
            if (!cell) continue;
            for (const SRef *ref : References(cell)) {
                const Cell *child = lib.cells[ref->CellIndex()];
                // A child whose slot is null or that has no name shows as "?".
                std::string text = child && child->name ? *child->name : "?";
                if (ref->IsArray()) {
                    const ARef *a = static_cast<const ARef *>(ref);
                    text += "[" + std::to_string(a->cols) + "x" + std::to_string(a->rows) + " " +
                            std::to_string(a->colStep) + "," + std::to_string(a->rowStep) + "]";
                }
                out[entry.first].push_back(text);
            }
            auto it = out.find(entry.first);
            // References come in index order, so they are sorted to compare as a multiset.
            if (it != out.end()) std::sort(it->second.begin(), it->second.end());
        }
        return out;
    }

    std::vector<std::string> Modified() {
        // Iterates the map, so names come out in alphabetical order, which is how the expected
        // lists are written.
        std::vector<std::string> out;
        for (const auto &entry : id)
            if (lib.cells[static_cast<size_t>(entry.second)]->flags & Cell::CellModified)
                out.push_back(entry.first);
        return out;
    }

    void ClearModified() {
        for (Cell *cell : lib.cells)
            if (cell) cell->flags &= static_cast<uint16_t>(~Cell::CellModified);
    }
};

std::vector<std::string> Lines(const std::string &text) {
    // An empty text gives no lines, and a last line without a newline is still kept.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

using Placements = std::map<std::string, std::vector<std::string>>;

struct EditCase {
    const char *name;
    // Each case is applied to a fresh SmallLibrary; count is the expected return value, and after,
    // modified and printed are the placements, alphabetical flagged names and removal lines that
    // should follow.
    bool replace;        // else remove
    const char *parent;  // "" for every cell
    const char *cell;
    const char *replacement;
    int32_t count;
    Placements after;
    std::vector<std::string> modified;
    std::vector<std::string> printed;
};

// Only C, TOP and OTHER place anything; the array shows its 2 by 3 lattice with steps 20 and 15.
const Placements kBefore = {{"C", {"A"}}, {"TOP", {"A", "A[2x3 20,15]", "C"}}, {"OTHER", {"A"}}};

std::vector<EditCase> EditCases() {
    // Counts are per reference, not per instance. Below TOP, A is placed by TOP directly, by TOP's
    // array (one reference, six instances) and by C, giving 3; every cell adds OTHER's reference
    // for 4. Each removal line is a tab, the removed cell, the cell that held it, and that
    // reference's x, y and code, e.g. the array at 50 0 with code 1.
    return {
        {"replace below TOP reaches the grandchild, not the other tree",
         true,
         "TOP",
         "A",
         "B",
         3,
         {{"C", {"B"}}, {"TOP", {"B", "B[2x3 20,15]", "C"}}, {"OTHER", {"A"}}},
         {"C", "TOP"},
         {}},
        {"replace below the other root",
         true,
         "OTHER",
         "A",
         "B",
         1,
         {{"C", {"A"}}, {"TOP", {"A", "A[2x3 20,15]", "C"}}, {"OTHER", {"B"}}},
         {"OTHER"},
         {}},
        {"replace below a cell that places only the other cell",
         true,
         "C",
         "A",
         "B",
         1,
         {{"C", {"B"}}, {"TOP", {"A", "A[2x3 20,15]", "C"}}, {"OTHER", {"A"}}},
         {"C"},
         {}},
        {"replace of a cell placed nowhere below", true, "TOP", "X", "B", 0, kBefore, {}, {}},
        {"replace in every cell",
         true,
         "",
         "A",
         "B",
         4,
         {{"C", {"B"}}, {"TOP", {"B", "B[2x3 20,15]", "C"}}, {"OTHER", {"B"}}},
         {"C", "OTHER", "TOP"},
         {}},
        {"replace of a cell by itself counts and keeps",
         true,
         "TOP",
         "C",
         "C",
         1,
         kBefore,
         {"TOP"},
         {}},
        {"remove below TOP, containing cells in slot order",
         false,
         "TOP",
         "A",
         "",
         3,
         {{"TOP", {"C"}}, {"OTHER", {"A"}}},
         {"C", "TOP"},
         {"\tA C 5 5 0", "\tA TOP 0 0 0", "\tA TOP 50 0 1"}},
        {"remove below the other root",
         false,
         "OTHER",
         "A",
         "",
         1,
         {{"C", {"A"}}, {"TOP", {"A", "A[2x3 20,15]", "C"}}},
         {"OTHER"},
         {"\tA OTHER 7 7 0"}},
        {"remove of a cell placed nowhere below", false, "TOP", "X", "", 0, kBefore, {}, {}},
        {"remove in every cell",
         false,
         "",
         "A",
         "",
         4,
         {{"TOP", {"C"}}},
         {"C", "OTHER", "TOP"},
         {"\tA C 5 5 0", "\tA TOP 0 0 0", "\tA TOP 50 0 1", "\tA OTHER 7 7 0"}},
    };
}

TEST(ReplaceCell, TableOfEdits) {
    for (const EditCase &c : EditCases()) {
        SCOPED_TRACE(c.name);
        SmallLibrary s;
        // Confirms every case starts from the same placements before editing.
        ASSERT_EQ(s.Placements(), kBefore);
        s.ClearModified();
        // An empty parent name selects kEveryCell.
        const int32_t parent = *c.parent ? s.id.at(c.parent) : kEveryCell;
        // Removal lines are printed to stdout, so they are captured here.
        testing::internal::CaptureStdout();
        const int32_t n = c.replace
                              ? ReplaceCell(s.lib, parent, s.id.at(c.cell), s.id.at(c.replacement))
                              : RemoveCell(s.lib, parent, s.id.at(c.cell));
        std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(s.Placements(), c.after);
        EXPECT_EQ(s.Modified(), c.modified);
        // The order of the lines is the next test's.
        std::vector<std::string> expected = c.printed;
        std::sort(printed.begin(), printed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(printed, expected);
    }
}

// Only the first and last lines are checked, because TOP's two lines sit between them and their
// mutual order is left open.
TEST(ReplaceCell, RemovalLinesFollowTheSlotsOfTheirCells) {
    SmallLibrary s;
    testing::internal::CaptureStdout();
    RemoveCell(s.lib, kEveryCell, s.id["A"]);
    std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[0], "\tA C 5 5 0");
    EXPECT_EQ(printed[3], "\tA OTHER 7 7 0");
}

TEST(ReplaceCell, ABiggerCellIsFoundWhereItNowReaches) {
    SmallLibrary s;
    // After the swap, each B reference must sit in the search index under B's own placed box, and
    // the containing cell's box must already cover it.
    ASSERT_EQ(ReplaceCell(s.lib, s.id["TOP"], s.id["A"], s.id["B"]), 3);
    const Box b = s.Get("B")->box;
    for (const char *name : {"TOP", "C"}) {
        SCOPED_TRACE(name);
        Cell *cell = s.Get(name);
        DBSearch *refs = cell->References();
        for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
            if (!n->IsItem()) continue;
            const SRef *ref = static_cast<const SRef *>(n->user);
            if (ref->CellIndex() != static_cast<uint32_t>(s.id["B"])) continue;
            const Box placed = ref->BoundingBox(b);
            EXPECT_EQ(n->GetBox(), placed);
            Box grown = cell->box;
            // If merging the placed box leaves the cell box unchanged, the placed box lies inside
            // it.
            grown.Merge(placed);
            EXPECT_EQ(grown, cell->box);
        }
    }
    // B at (5,5) in C reaches (24,34), where A never did.
    random_hierarchy::Pixels flat = random_hierarchy::FlattenLibrary(s.lib, *s.Get("C"));
    // Coverage is by pixel centres with x1 ≤ x < x2, so B's box (0,0)-(20,30) covers pixels up to
    // (19,29); shifted by (5,5) that is (24,34), while A stopped at (14,14).
    EXPECT_TRUE(flat.count({5 + 19, 5 + 29}));
}

// Each edit would make some cell place itself. In C, TOP would come under C, which TOP already
// places. Below TOP the edit also reaches C, and the message names C, the cell holding the
// reference, not the parent. In TOP, TOP would place itself.
TEST(ReplaceCell, ACycleIsRefusedAndNothingChanges) {
    struct Cycle {
        const char *name;
        const char *parent, *cell, *replacement;
        const char *message;
    } cycles[] = {
        {"the new cell places the parent", "C", "A", "TOP",
         "Replacing cell A by TOP in C would make a reference cycle"},
        {"the new cell is a containing cell", "TOP", "A", "C",
         "Replacing cell A by C in C would make a reference cycle"},
        {"the new cell is the parent", "TOP", "C", "TOP",
         "Replacing cell C by TOP in TOP would make a reference cycle"},
    };
    for (const Cycle &c : cycles) {
        SCOPED_TRACE(c.name);
        SmallLibrary s;
        s.ClearModified();
        // The error must carry the message and the "DB" tag.
        ExpectError([&] { ReplaceCell(s.lib, s.id[c.parent], s.id[c.cell], s.id[c.replacement]); },
                    c.message, "DB");
        // A refused edit must leave no partial change: placements and flags are as they were
        // before the call.
        EXPECT_EQ(s.Placements(), kBefore);
        EXPECT_TRUE(s.Modified().empty());
    }
}

TEST(ReplaceCell, FreeSlotsAreAbsent) {
    SmallLibrary s;
    // TOP still places X when X's slot is freed: the walks pass over that reference.
    PlaceSRef(s.lib, s.Get("TOP"), s.Get("X"), 300, 0);
    const int32_t x = s.id["X"];
    DeleteCell(s.lib, x);
    EXPECT_EQ(s.lib.cells[static_cast<size_t>(x)], nullptr);
    // Deleting frees the slot but keeps the name, so CellId still answers while FindCell gives
    // null.
    EXPECT_EQ(s.lib.CellId("X"), x);
    EXPECT_EQ(s.lib.FindCell("X"), nullptr);
    // The reference to the freed slot is skipped, so the count stays 3.
    EXPECT_EQ(ReplaceCell(s.lib, s.id["TOP"], s.id["A"], s.id["B"]), 3);
    testing::internal::CaptureStdout();
    // Exactly the three B references the replace created; the printed lines are captured only to
    // keep them off the output.
    EXPECT_EQ(RemoveCell(s.lib, kEveryCell, s.id["B"]), 3);
    testing::internal::GetCapturedStdout();
    for (auto edit : std::vector<std::function<void()>>{
             [&] { ReplaceCell(s.lib, s.id["TOP"], x, s.id["B"]); },
             [&] { ReplaceCell(s.lib, s.id["TOP"], s.id["A"], x); },
             [&] { ReplaceCell(s.lib, x, s.id["A"], s.id["B"]); },
             [&] { RemoveCell(s.lib, s.id["TOP"], x); },
             [&] { RemoveCell(s.lib, x, s.id["A"]); },
             [&] { RemoveCell(s.lib, 99, s.id["A"]); },
         })
        ExpectError(edit, "Cell id invalid", "DB");
}

TEST(ReplaceCell, DeletedCellLeavesRootsAndCellSets) {
    SmallLibrary s;
    const int32_t other = s.id["OTHER"];
    // OTHER goes into all three cell sets, so the checks can show ForgetCell removes it from each.
    for (auto *set : {&s.lib.excludeCells, &s.lib.explodeCells, &s.lib.flattenCells})
        set->insert(other);
    // Builds the hierarchy nodes and topological order that the checks below inspect.
    s.lib.BuildHierarchy();
    s.lib.SortTopologically(0);
    DeleteCell(s.lib, other);
    ForgetCell(s.lib, other);
    EXPECT_EQ(s.lib.roots, std::vector<int32_t>{s.id["TOP"]});
    for (auto *set : {&s.lib.excludeCells, &s.lib.explodeCells, &s.lib.flattenCells})
        EXPECT_FALSE(set->count(other));
    EXPECT_FALSE(s.lib.nodes[static_cast<size_t>(s.id["A"])].parents.count(other));
    EXPECT_EQ(std::count(s.lib.order.begin(), s.lib.order.end(), other), 0);
    ForgetCell(s.lib, other);  // twice: nothing more happens
}

// The library as the engine leaves it on disk, opened again with nothing in memory.
std::unique_ptr<LibraryDatabase> SaveAndReopen(LibraryDatabase &lib) {
    // Writes cells, info and names so a new database on the same directory can read them back.
    lib.SaveCells();
    lib.WriteInfo();
    lib.WriteNames();
    // The reopened library reads from lib's directory, so whatever owns that directory must
    // outlive it.
    auto reopened = std::make_unique<LibraryDatabase>(lib.directory, 0);
    testing::internal::CaptureStdout();
    // Only info and names are read; cell contents load on demand, and what reading prints is
    // captured and dropped.
    reopened->ReadInfo();
    reopened->ReadNames();
    testing::internal::GetCapturedStdout();
    return reopened;
}

bool HoldsNothing(const Cell &cell) {
    // True when none of the cell's shapes, indexes or texts are held in memory.
    return cell.indexes.empty() && cell.shapeLists.empty() && !cell.texts.head;
}

TEST(ReplaceCell, StoredCellsAreReadInFullBeforeTheyChange) {
    for (bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replace" : "remove");
        SmallLibrary s;
        std::unique_ptr<LibraryDatabase> lib = SaveAndReopen(s.lib);
        const int32_t a = lib->CellId("A"), b = lib->CellId("B"), c = lib->CellId("C");
        testing::internal::CaptureStdout();
        EXPECT_EQ(replace ? ReplaceCell(*lib, lib->CellId("TOP"), a, b)
                          : RemoveCell(*lib, lib->CellId("TOP"), a),
                  3);
        testing::internal::GetCapturedStdout();
        // C changed and holds its own rectangle; the cells only walked through are let go.
        EXPECT_TRUE(lib->cells[static_cast<size_t>(c)]->flags & Cell::CellModified);
        EXPECT_FALSE(lib->cells[static_cast<size_t>(c)]->shapeLists.empty());
        for (const char *name : {"A", "B", "OTHER", "X"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(HoldsNothing(*lib->FindCell(name)));
        }
        std::unique_ptr<LibraryDatabase> again = SaveAndReopen(*lib);
        Cell *cell = again->FindCell("C");
        random_hierarchy::Pixels flat = random_hierarchy::FlattenLibrary(*again, *cell);
        // C's rectangle (100,0)-(110,10) is still there; A's instance at (5,5) became B (20 by
        // 30) or is gone.
        EXPECT_TRUE(flat.count({100, 0}) && flat.count({109, 9}));
        EXPECT_EQ(flat.count({24, 34}) != 0, replace);
        // Replace: C's rectangle (100 pixels) plus B's 20 by 30 (600 pixels) at (5,5), with no
        // overlap, gives 700. Remove leaves only the rectangle's 100.
        EXPECT_EQ(flat.size(), replace ? 700u : 100u);
    }
}

// A random hierarchy flattens the same after one cell's instances below the top are re-pointed
// to an identical copy, and loses exactly that cell's instances when they are removed.
TEST(ReplaceCell, RandomHierarchiesAgainstTheirOwnFlattening) {
    using namespace random_hierarchy;
    int edited = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Between 4 and 8 cells, depending on the seed.
        const int cellCount = 4 + static_cast<int>(seed % 5);
        Model model = RandomModel(rng, cellCount);
        std::vector<int> placed;
        // Only cells that some cell reachable from the top places can be targets; the top itself
        // is never placed.
        for (int c = 1; c < cellCount; ++c)
            if (ReferencesBelow(model, 0, c) > 0) placed.push_back(c);
        if (placed.empty()) continue;
        const int target = placed[rng() % placed.size()];
        // Counts references, not instances, matching what ReplaceCell and RemoveCell return.
        const int expected = ReferencesBelow(model, 0, target);

        TempDir dir;
        auto built = std::make_unique<LibraryDatabase>(dir.Path(), 0);
        BuildLibrary(*built, model);
        // Every second library is stored first, so that the edits read their cells on demand.
        std::unique_ptr<LibraryDatabase> stored = seed % 2 ? SaveAndReopen(*built) : nullptr;
        LibraryDatabase &lib = stored ? *stored : *built;

        // COPY gets the target's polygons and references, so it flattens the same as the target.
        // It places only cells after the target, so it cannot reach itself.
        const int32_t copy = lib.NewCell("COPY");
        for (const Ring &ring : model[static_cast<size_t>(target)].polygons)
            AddPolygon(lib.cells[static_cast<size_t>(copy)], kKey, ring);
        for (const ModelRef &r : model[static_cast<size_t>(target)].refs)
            Place(lib, lib.cells[static_cast<size_t>(copy)],
                  NewReference(r, static_cast<uint32_t>(r.child)));

        const Pixels original = FlattenModel(model, 0);
        // The library must match the independent model flattening before any edit, or the later
        // comparisons would mean nothing.
        ASSERT_EQ(FlattenLibrary(lib, *lib.cells[0]), original);
        EXPECT_EQ(ReplaceCell(lib, 0, target, copy), expected);
        EXPECT_EQ(FlattenLibrary(lib, *lib.cells[0]), original);
        // No target references remain below the top, so a second replace finds nothing.
        EXPECT_EQ(ReplaceCell(lib, 0, target, copy), 0);

        testing::internal::CaptureStdout();
        EXPECT_EQ(RemoveCell(lib, 0, copy), expected);
        // One removal line is printed for each removed reference.
        EXPECT_EQ(static_cast<int>(Lines(testing::internal::GetCapturedStdout()).size()), expected);
        // Skipping the target in the model drops its instances and everything reached only through
        // them.
        EXPECT_EQ(FlattenLibrary(lib, *lib.cells[0]), FlattenModel(model, 0, target));
        ++edited;
    }
    // Guards against most seeds being skipped because they had no placed cell to target.
    EXPECT_GT(edited, 20);
}

}  // namespace
