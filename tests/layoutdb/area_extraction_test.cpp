/*
 * Checks the extraction of all geometry that a cell hierarchy has inside a window, done in two
 * ways: by the recursive ExtractArea and by the iterator-based ExtractAreaByIterator. A shared
 * table of cases, each building a small library and giving a window, a layer filter and the
 * expected rings, is run against both, first with the cells in memory and then after saving and
 * unloading them. Random hierarchies are compared with a brute-force flattening cut to the window.
 * Further tests cover reference cycles, an excluded reference, derived layer keys and the window
 * queries MarkUsedArea, HasGeometryInBox and CollectReferencesInBox.
 */
#include <functional>
#include <map>
#include <random>

#include "core/pooled_list.h"
#include "hierarchy_test_support.h"
#include "layoutdb/hier_iterator.h"
#include "layoutdb/layer_lists.h"

namespace {

constexpr int32_t kL1 = 0x100;  // layer 1, datatype 0
// Layer 2, datatype 0, packed the same way as kL1.
constexpr int32_t kL2 = 0x200;

// Builds the case's library and returns its top cell.
using Builder = std::function<Cell *(LibraryDatabase &)>;

// A 20 x 10 rectangle at the origin, with a text in it.
Cell *Leaf(LibraryDatabase &lib, const char *name = "LEAF") {
    Cell *leaf = NewCellAt(lib, name);
    leaf->AddBox(Box(0, 0, 20, 10), kL1);
    AddText(leaf, kL1, 5, 5, 0);
    return leaf;
}

// One case of the shared table. An empty layer set filters nothing, as the cases that return kL1
// rings for {} show. The expected map leaves out the layers that must come back empty.
struct ExtractionCase {
    const char *name;
    Builder build;
    Box window;
    std::set<int32_t> layers;
    std::map<int32_t, std::vector<Ring>> expected;
    // Checks of the hierarchy graph, for the cases that have them.
    std::function<void(LibraryDatabase &)> graph = nullptr;
};

// The cell names of the topological order, their levels and instance counts.
void ExpectOrder(LibraryDatabase &lib, const std::vector<std::string> &names,
                 const std::vector<int> &levels, const std::vector<int> &instances) {
    // The hierarchy graph is built before sorting, and order then lists cell indexes from the top
    // down. In the diamond case A is at level 0, B and C at level 1 and D at level 2, and D counts
    // two instances, one through each parent.
    lib.BuildHierarchy();
    lib.SortTopologically(0);
    std::vector<std::string> got;
    std::vector<int> gotLevels, gotInstances;
    for (int32_t c : lib.order) {
        got.push_back(*lib.cells[c]->name);
        gotLevels.push_back(lib.nodes[c].level);
        gotInstances.push_back(lib.InstanceCount(c));
    }
    EXPECT_EQ(got, names);
    EXPECT_EQ(gotLevels, levels);
    EXPECT_EQ(gotInstances, instances);
}

// Only lists with a head are kept, so a layer that came back empty matches a layer missing from
// the expected map.
std::map<int32_t, RingSet> Collect(LayerLists &lists) {
    std::map<int32_t, RingSet> out;
    for (auto &entry : lists)
        if (entry.second.head) out[entry.first] = Rings(entry.second);
    return out;
}

std::map<int32_t, RingSet> Expected(const ExtractionCase &c) {
    std::map<int32_t, RingSet> out;
    for (const auto &entry : c.expected) out[entry.first] = Rings(entry.second);
    return out;
}

// Built once and shared by the in-memory test and the reloaded test.
const std::vector<ExtractionCase> &Cases() {
    static const std::vector<ExtractionCase> cases = {
        {"one element of a 2x2 array meets the window",
         [](LibraryDatabase &lib) {
             // The array elements sit at (0,0), (100,0), (0,100) and (100,100). The window
             // (-5,-5,25,15) meets only the first element, which lies wholly inside it.
             Cell *leaf = Leaf(lib);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceARef(lib, top, leaf, 0, 0, 0, 2, 2, 100, 100);
             return top;
         },
         Box(-5, -5, 25, 15),
         {},
         {{kL1, {BoxRing(0, 0, 20, 10)}}}},
        {"an element cut by the window comes back cut",
         [](LibraryDatabase &lib) {
             // The window (110,105,150,150) meets only the element at (100,100), whose box
             // (100,100,120,110) is cut to (110,105,120,110).
             Cell *leaf = Leaf(lib);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceARef(lib, top, leaf, 0, 0, 0, 2, 2, 100, 100);
             return top;
         },
         Box(110, 105, 150, 150),
         {},
         {{kL1, {BoxRing(110, 105, 120, 110)}}}},
        {"geometry that only touches the window is not found",
         [](LibraryDatabase &lib) {
             // The window (20,10,100,100) touches the element at the origin only at its corner
             // (20,10) and the element at (100,100) only at that point. The reference at (500,500)
             // lies outside the window.
             Cell *leaf = Leaf(lib);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceARef(lib, top, leaf, 0, 0, 0, 2, 2, 100, 100);
             PlaceSRef(lib, top, leaf, 500, 500);
             return top;
         },
         Box(20, 10, 100, 100),
         {},
         {}},
        {"texts are never extracted",
         [](LibraryDatabase &lib) {
             // Only texts are on kL2, the one layer asked for, so nothing comes back.
             Cell *leaf = Leaf(lib);
             AddText(leaf, kL2, 1, 1, 0);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceSRef(lib, top, leaf, 0, 0);
             AddText(top, kL2, 3, 3, 0);
             return top;
         },
         Box(-100, -100, 100, 100),
         {kL2},
         {}},
        {"a code-3 reference turns its child by 270 degrees about its offset",
         [](LibraryDatabase &lib) {
             // A turn by 270 degrees maps (x, y) to (y, -x), so the leaf's corner (20,10) goes to
             // (10,-20). Moved by (1000,0), the box becomes (1000,-20,1010,0).
             Cell *leaf = Leaf(lib);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceSRef(lib, top, leaf, 1000, 0, 3);
             return top;
         },
         Box(900, -100, 1100, 100),
         {},
         {{kL1, {BoxRing(1000, -20, 1010, 0)}}}},
        {"a code-3 reference cut by the window",
         [](LibraryDatabase &lib) {
             // The same turned box (1000,-20,1010,0), cut at y = -5 by the window.
             Cell *leaf = Leaf(lib);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceSRef(lib, top, leaf, 1000, 0, 3);
             return top;
         },
         Box(900, -5, 1100, 100),
         {},
         {{kL1, {BoxRing(1000, -5, 1010, 0)}}}},
        {"magnifications compose down the levels",
         [](LibraryDatabase &lib) {
             // MID holds the leaf tripled at (10,0), which covers (10,0,70,30). TOP doubles MID,
             // so the box becomes (20,0,140,60).
             Cell *leaf = Leaf(lib);
             Cell *mid = NewCellAt(lib, "MID");
             PlaceSRef(lib, mid, leaf, 10, 0, 0, 3.0f);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceSRef(lib, top, mid, 0, 0, 0, 2.0f);
             return top;
         },
         Box(-1000, -1000, 1000, 1000),
         {},
         {{kL1, {BoxRing(20, 0, 140, 60)}}}},
        {"a magnified and mirrored level cut by the window",
         [](LibraryDatabase &lib) {
             // Doubled, the leaf spans x from 20 to 140. The expected ring needs code 6 to put its
             // 60-unit height below the x axis, and the window keeps x up to 100 and y from -40.
             Cell *leaf = Leaf(lib);
             Cell *mid = NewCellAt(lib, "MID");
             PlaceSRef(lib, mid, leaf, 10, 0, 0, 3.0f);
             Cell *top = NewCellAt(lib, "TOP");
             PlaceSRef(lib, top, mid, 0, 0, 6, 2.0f);
             return top;
         },
         Box(0, -40, 100, 0),
         {},
         {{kL1, {BoxRing(20, -40, 100, 0)}}}},
        {"a diamond A -> B, C -> D brings D's geometry twice",
         [](LibraryDatabase &lib) {
             // D reaches A through B at (0,0), and through C at (0,100) shifted by (50,0). Its box
             // therefore comes back at (0,0,20,10) and at (50,100,70,110).
             Cell *d = Leaf(lib, "D");
             Cell *b = NewCellAt(lib, "B");
             PlaceSRef(lib, b, d, 0, 0);
             Cell *c = NewCellAt(lib, "C");
             PlaceSRef(lib, c, d, 0, 100);
             Cell *a = NewCellAt(lib, "A");
             PlaceSRef(lib, a, b, 0, 0);
             PlaceSRef(lib, a, c, 50, 0);
             return a;
         },
         Box(-10, -10, 200, 200),
         {kL1},
         {{kL1, {BoxRing(0, 0, 20, 10), BoxRing(50, 100, 70, 110)}}},
         [](LibraryDatabase &lib) {
             ExpectOrder(lib, {"A", "B", "C", "D"}, {0, 1, 1, 2}, {1, 1, 1, 2});
         }},
        {"a polygon crossing the border is clipped, one inside comes back whole",
         [](LibraryDatabase &lib) {
             // The kL1 triangle's hypotenuse, x + y = 20, crosses x = 10 at y = 10, which gives
             // the four-point ring. The kL2 triangle starts at x = 30, outside the window.
             Cell *leaf = NewCellAt(lib, "LEAF");
             AddPolygon(leaf, kL1, {Point(0, 0), Point(20, 0), Point(0, 20)});
             AddPolygon(leaf, kL2, {Point(30, 0), Point(40, 0), Point(30, 10)});
             Cell *top = NewCellAt(lib, "TOP");
             PlaceSRef(lib, top, leaf, 0, 0);
             return top;
         },
         Box(0, 0, 10, 30),
         {},
         {{kL1, {{Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 20)}}}}},
        {"references to empty cells are passed over",
         [](LibraryDatabase &lib) {
             // Only the leaf's box may come back: reaching EMPTY must add nothing and raise no
             // error.
             Cell *leaf = Leaf(lib);
             Cell *empty = NewCellAt(lib, "EMPTY");
             Cell *top = NewCellAt(lib, "TOP");
             PlaceSRef(lib, top, leaf, 0, 0);
             // An empty cell has an empty placed box: index it where the window is.
             SRef *ref = new SRef(Trans(0, 0), static_cast<uint32_t>(IndexOf(lib, empty)));
             top->References()->Insert(Box(-5, -5, 5, 5), ref);
             return top;
         },
         Box(-10, -10, 30, 30),
         {},
         {{kL1, {BoxRing(0, 0, 20, 10)}}}},
    };
    return cases;
}

TEST(AreaExtraction, TableOfCases) {
    for (const ExtractionCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *top = c.build(lib);
        LayerLists flat, walked;
        // Trans() places the top cell as it is, and false asks that rings not be split at the
        // window border.
        lib.ExtractArea(*top, c.window, Trans(), c.layers, flat, false);
        EXPECT_EQ(Collect(flat), Expected(c));
        // nullptr excludes no reference.
        lib.ExtractAreaByIterator(*top, c.window, c.layers, walked, nullptr, false);
        EXPECT_EQ(Collect(walked), Expected(c));
        // The graph checks run after both extractions, on the same library.
        if (c.graph) c.graph(lib);
    }
}

TEST(AreaExtraction, CellsAreLoadedFromTheirDataFilesWhenReached) {
    // Every case again, with every cell saved and unloaded first.
    for (const ExtractionCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *top = c.build(lib);
        // Marking every cell modified makes SaveCells write all of them. ClearLayers then drops
        // their shapes from memory, so the extraction must load each cell it reaches.
        for (Cell *cell : lib.cells) cell->flags |= Cell::CellModified;
        lib.SaveCells();
        for (Cell *cell : lib.cells) cell->ClearLayers();
        LayerLists flat;
        lib.ExtractArea(*top, c.window, Trans(), c.layers, flat, false);
        EXPECT_EQ(Collect(flat), Expected(c));
        // The first extraction loaded the cells it reached, so they are unloaded again before the
        // iterator's turn.
        for (Cell *cell : lib.cells) cell->ClearLayers();
        LayerLists walked;
        lib.ExtractAreaByIterator(*top, c.window, c.layers, walked, nullptr, false);
        EXPECT_EQ(Collect(walked), Expected(c));
    }
}

TEST(AreaExtraction, PlacesTheTopCellByTheGivenTransformation) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *leaf = Leaf(lib);
    LayerLists out;
    // Code 2 turns by 180 degrees: the leaf becomes (-20,-10,0,0), and moved by (100,200) it
    // becomes (80,190,100,200). That result lies outside the window, so the window is taken in the
    // leaf's own coordinates, before the placement.
    lib.ExtractArea(*leaf, Box(-50, -50, 50, 50), Trans(100, 200, 2), {}, out, false);
    EXPECT_EQ(Collect(out)[kL1], Rings(std::vector<Ring>{BoxRing(80, 190, 100, 200)}));
}

TEST(AreaExtraction, KeysOfDerivedLayers) {
    // The recursive extraction keeps a derived layer's key; the iterator delivers it under its
    // low 16 bits.
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *leaf = NewCellAt(lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), 0x10105);
    LayerLists flat, walked;
    // The window cuts the box (0,0,10,10) to (0,0,5,5) in both extractions.
    lib.ExtractArea(*leaf, Box(-5, -5, 5, 5), Trans(), {}, flat, false);
    lib.ExtractAreaByIterator(*leaf, Box(-5, -5, 5, 5), {}, walked, nullptr, false);
    EXPECT_EQ(
        Collect(flat),
        (std::map<int32_t, RingSet>{{0x10105, Rings(std::vector<Ring>{BoxRing(0, 0, 5, 5)})}}));
    // 0x10105 loses its bits above the low 16 and arrives as 0x105.
    EXPECT_EQ(Collect(walked),
              (std::map<int32_t, RingSet>{{0x105, Rings(std::vector<Ring>{BoxRing(0, 0, 5, 5)})}}));
}

TEST(AreaExtraction, ExcludedReferenceIsLeftOut) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *leaf = Leaf(lib);
    Cell *top = NewCellAt(lib, "TOP");
    SRef *left = PlaceSRef(lib, top, leaf, 0, 0);
    PlaceSRef(lib, top, leaf, 100, 0);
    LayerLists out;
    // Passing the left reference's pointer leaves its placement out, so only the copy at (100,0)
    // is found. The window is TOP's whole box.
    lib.ExtractAreaByIterator(*top, top->box, {}, out, left, false);
    EXPECT_EQ(Collect(out)[kL1], Rings(std::vector<Ring>{BoxRing(100, 0, 120, 10)}));
}

TEST(AreaExtraction, SplitAtBorderSeparatesRingsJoinedAlongTheBorder) {
    // A U whose arms leave the window: clipped, the two arms are joined along the border;
    // the split takes them apart.
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *leaf = NewCellAt(lib, "LEAF");
    // A U shape: a base from y 0 to 10 and two arms, at x 0 to 10 and x 20 to 30, that rise to y
    // 20. The window starting at y 15 keeps only the arm tops, (0,15,10,20) and (20,15,30,20).
    AddPolygon(leaf, kL1,
               {Point(0, 0), Point(30, 0), Point(30, 20), Point(20, 20), Point(20, 10),
                Point(10, 10), Point(10, 20), Point(0, 20)});
    for (bool split : {false, true}) {
        LayerLists out;
        lib.ExtractArea(*leaf, Box(0, 15, 30, 30), Trans(), {}, out, split);
        // Without the split the two pieces come back as one ring, and with it as two. Either way
        // they cover the same region.
        EXPECT_EQ(Collect(out)[kL1].size(), split ? 2u : 1u);
        PointList expected;
        AddRing(expected, BoxRing(0, 15, 10, 20));
        AddRing(expected, BoxRing(20, 15, 30, 20));
        EXPECT_TRUE(SameRegion(out[kL1], expected));
    }
}

TEST(AreaExtraction, CycleIsReportedNotRecursed) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *a = Leaf(lib, "A");
    Cell *b = NewCellAt(lib, "B");
    PlaceSRef(lib, b, a, 0, 0);
    // A now places B, which places A: the boxes only grow, so every level meets the window.
    PlaceSRef(lib, a, b, 1, 0);
    // Each walk must end in a DB error whose message starts with the cycle text. rfind at position
    // 0 checks for that prefix.
    auto expectCycle = [](const std::function<void()> &walk) {
        try {
            walk();
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_STREQ(e.DomainText(), "DB");
            EXPECT_EQ(std::string(e.Message()).rfind("Reference cycle through cell ", 0), 0u)
                << e.Message();
        }
    };
    const Box window(-100, -100, 100, 100);
    expectCycle([&] {
        LayerLists out;
        lib.ExtractArea(*a, window, Trans(), {}, out, false);
    });
    expectCycle([&] {
        LayerLists out;
        lib.ExtractAreaByIterator(*a, window, {}, out, nullptr, false);
    });
    expectCycle([&] { lib.MarkUsedArea(IndexOf(lib, a), window); });
    // 0x300 is a layer that no cell holds, yet the query must still report the cycle.
    expectCycle([&] { lib.HasGeometryInBox(*a, window, {0x300}); });
    // Building the hierarchy reports the same cycle and names A.
    ExpectError([&] { lib.BuildHierarchy(); }, "Reference cycle through cell A", "DB");
}

// ---- flat extraction against a brute-force flattening ----

struct RandomHierarchy {
    // Three leaves, two middle cells that place leaves, and a top that places both, so references
    // only point downward and no cycle can form.
    std::vector<Cell *> leaves, mids;
    Cell *top = nullptr;
};

// Random shapes of two layers: rectangles, squares and 45-degree triangles. Regions compare
// exactly only on the grid: a clipped any-angle edge moves by the rounding of its new end,
// and 45-degree edges cross on the grid only when every coordinate and offset is even.
int32_t Even(std::mt19937 &gen, int32_t lo, int32_t hi) {
    // Returns an even number from 2 * lo to 2 * hi.
    return 2 * std::uniform_int_distribution<int32_t>(lo, hi)(gen);
}

void RandomShapes(std::mt19937 &gen, Cell *cell, int count) {
    std::uniform_int_distribution<int32_t> kind(0, 2);
    for (int i = 0; i < count; ++i) {
        // Each shape goes on kL1 or kL2 at random. Its corner is even and between 0 and 60, and w
        // and h are even and between 2 and 30. Kind 0 makes a w by h rectangle, kind 1 a w by w
        // square and kind 2 a right triangle with both legs w.
        int32_t key = (gen() & 1) ? kL1 : kL2;
        int32_t x = Even(gen, 0, 30), y = Even(gen, 0, 30), w = Even(gen, 1, 15),
                h = Even(gen, 1, 15);
        switch (kind(gen)) {
            case 0:
                cell->AddBox(Box(x, y, x + w, y + h), key);
                break;
            case 1:
                cell->AddBox(Box(x, y, x + w, y + w), key);
                break;
            default:
                AddPolygon(cell, key, {Point(x, y), Point(x + w, y), Point(x, y + w)});
                break;
        }
    }
}

void RandomReference(std::mt19937 &gen, LibraryDatabase &lib, Cell *parent, Cell *child) {
    std::uniform_int_distribution<int32_t> count(1, 4);
    // Any of the eight orientation codes, at an even offset from -150 to 150.
    int code = static_cast<int>(gen() % 8);
    int32_t x = Even(gen, -75, 75), y = Even(gen, -75, 75);
    if (gen() % 2)
        PlaceSRef(lib, parent, child, x, y, code);
    else
        PlaceARef(lib, parent, child, x, y, code, count(gen), count(gen), Even(gen, -45, 45),
                  Even(gen, -45, 45));
}

RandomHierarchy BuildRandom(std::mt19937 &gen, LibraryDatabase &lib) {
    // Each leaf gets 1 to 4 shapes. Each middle cell gets two shapes half the time, plus two
    // references to random leaves. The top gets two shapes, three references to middle cells and
    // one reference straight to a leaf.
    RandomHierarchy h;
    for (int i = 0; i < 3; ++i) {
        Cell *leaf = NewCellAt(lib, "L" + std::to_string(i));
        RandomShapes(gen, leaf, 1 + static_cast<int>(gen() % 4));
        h.leaves.push_back(leaf);
    }
    for (int i = 0; i < 2; ++i) {
        Cell *mid = NewCellAt(lib, "M" + std::to_string(i));
        if (gen() % 2) RandomShapes(gen, mid, 2);
        for (int k = 0; k < 2; ++k) RandomReference(gen, lib, mid, h.leaves[gen() % 3]);
        h.mids.push_back(mid);
    }
    h.top = NewCellAt(lib, "TOP");
    RandomShapes(gen, h.top, 2);
    for (int k = 0; k < 3; ++k) RandomReference(gen, lib, h.top, h.mids[gen() % 2]);
    RandomReference(gen, lib, h.top, h.leaves[gen() % 3]);
    return h;
}

// Every placed polygon of the layer, transformed vertex by vertex along its path.
void Flatten(LibraryDatabase &lib, Cell *cell, const std::vector<Trans> &path, int32_t key,
             PointList &out) {
    // Shapes of other layers are skipped. ExpandInto gives this cell's shapes as rings in its own
    // coordinates.
    auto shapes = cell->shapeLists.find(key);
    if (shapes != cell->shapeLists.end()) {
        PointList rings;
        shapes->second.ExpandInto(rings);
        for (PointNode *n = rings.head; n; n = n->listNext) {
            // path holds the placements from the top down, so walking it backwards applies the
            // innermost placement first and the top's placement last.
            for (auto t = path.rbegin(); t != path.rend(); ++t) {
                int32_t x = n->x, y = n->y;
                t->Apply(x, y);
                n->x = x;
                n->y = y;
            }
        }
        out.Append(rings);
    }
    DBSearch *refs = cell->References();
    if (!refs) return;
    for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
        if (!n->IsItem()) continue;
        const SRef *ref = static_cast<const SRef *>(n->user);
        Cell *child = lib.cells[ref->CellIndex()];
        // Each reference extends its own copy of the path.
        std::vector<Trans> deeper = path;
        if (!ref->IsArray()) {
            deeper.push_back(*ref);
            Flatten(lib, child, deeper, key, out);
            continue;
        }
        const ARef *a = static_cast<const ARef *>(ref);
        for (int c = 0; c < a->cols; ++c) {
            for (int r = 0; r < a->rows; ++r) {
                Trans e = *a;
                // Columns step along x for even codes, along y for odd ones.
                int64_t dx = (a->code & 1) ? int64_t(r) * a->colStep : int64_t(c) * a->colStep;
                int64_t dy = (a->code & 1) ? int64_t(c) * a->rowStep : int64_t(r) * a->rowStep;
                // The element offset is the array origin plus the step products, which are taken
                // in 64 bits and then cast back to 32.
                e.x = static_cast<int32_t>(a->x + dx);
                e.y = static_cast<int32_t>(a->y + dy);
                // Each element is pushed, flattened and popped, so the next element starts again
                // from the parent's path.
                deeper.push_back(e);
                Flatten(lib, child, deeper, key, out);
                deeper.pop_back();
            }
        }
    }
}

TEST(AreaExtraction, RandomWindowsMatchBruteForceFlattening) {
    // A fixed seed makes every run build the same hierarchies and windows.
    std::mt19937 gen(20240611);
    // Window corners run from -400 to 400 and window sides from 1 to 300.
    std::uniform_int_distribution<int32_t> corner(-400, 400), extent(1, 300);
    int nonEmpty = 0;
    for (int round = 0; round < 40; ++round) {
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        RandomHierarchy h = BuildRandom(gen, lib);
        for (int w = 0; w < 10; ++w) {
            int32_t x = corner(gen), y = corner(gen);
            Box window(x, y, x + extent(gen), y + extent(gen));
            // Half the windows also ask for rings split at the border.
            bool split = gen() % 2;
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " window " << window.x1 << "," << window.y1 << ","
                         << window.x2 << "," << window.y2 << " split " << split);
            LayerLists flat, walked;
            lib.ExtractArea(*h.top, window, Trans(), {}, flat, split);
            lib.ExtractAreaByIterator(*h.top, window, {}, walked, nullptr, split);
            for (int32_t key : {kL1, kL2}) {
                // SameRegion consumes its lists: one expectation per extraction.
                PointList all, expected, allAgain, expectedAgain;
                // Each extraction is compared against its own copy of the brute-force flattening,
                // cut to the window by CutToWindow.
                Flatten(lib, h.top, {}, key, all);
                CutToWindow(all, window, expected);
                Flatten(lib, h.top, {}, key, allAgain);
                CutToWindow(allAgain, window, expectedAgain);
                // Counts the comparisons in which the window met geometry.
                if (expected.head) ++nonEmpty;
                EXPECT_TRUE(SameRegion(flat[key], expected)) << "layer " << key;
                EXPECT_TRUE(SameRegion(walked[key], expectedAgain)) << "layer " << key;
            }
        }
    }
    // Of the 800 comparisons, more than 100 must have had geometry in the window, so the test
    // cannot pass on empty regions alone.
    EXPECT_GT(nonEmpty, 100);
}

// ---- window queries over the hierarchy ----

TEST(AreaExtraction, MarkUsedAreaThroughArrays) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *leaf = Leaf(lib);
    Cell *top = NewCellAt(lib, "TOP");
    // A 2 x 2 array of the leaf with steps of 100 along both axes.
    PlaceARef(lib, top, leaf, 0, 0, 0, 2, 2, 100, 100);
    int32_t t = IndexOf(lib, top), l = IndexOf(lib, leaf);
    struct Row {
        Box window;
        Box leafArea;
    } rows[] = {
        // One element: the window moved into that element's coordinates.
        {Box(105, 2, 110, 8), Box(5, 2, 10, 8)},
        // Two elements: the whole leaf.
        {Box(10, 2, 110, 8), Box(0, 0, 20, 10)},
    };
    for (const Row &row : rows) {
        // Row 1 meets only the element at (100,0), so its window moves to (5,2,10,8) in leaf
        // coordinates. Row 2 meets the elements at (0,0) and (100,0), and the leaf's area becomes
        // its whole box. Row 2's window contains row 1's, so TOP's area equals row 2's window
        // either way.
        lib.MarkUsedArea(t, row.window);
        EXPECT_TRUE(leaf->flags & Cell::CellMark);
        EXPECT_EQ(lib.nodes[l].area, row.leafArea);
        EXPECT_EQ(lib.nodes[t].area, row.window);
        // Marks are cleared so that the next row's mark check tests that row alone.
        top->flags &= ~Cell::CellMark;
        leaf->flags &= ~Cell::CellMark;
    }
}

TEST(AreaExtraction, MarkUsedAreaGrowsOverDisjointWindowsAndStopsInsideIt) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *leaf = Leaf(lib);
    Cell *top = NewCellAt(lib, "TOP");
    PlaceSRef(lib, top, leaf, 0, 0);
    int32_t t = IndexOf(lib, top), l = IndexOf(lib, leaf);
    lib.MarkUsedArea(t, Box(1, 1, 3, 3));
    lib.MarkUsedArea(t, Box(10, 5, 12, 8));
    // The used area is the union of both windows, (1,1,12,8). The leaf, placed without an offset,
    // gets the same area.
    EXPECT_EQ(lib.nodes[t].area, Box(1, 1, 12, 8));
    EXPECT_EQ(lib.nodes[l].area, Box(1, 1, 12, 8));
    // Inside the used area: the children are not visited again.
    leaf->flags &= ~Cell::CellMark;
    // (2,2,4,4) lies inside (1,1,12,8), so the walk stops at TOP and the leaf's cleared mark stays
    // off.
    lib.MarkUsedArea(t, Box(2, 2, 4, 4));
    EXPECT_FALSE(leaf->flags & Cell::CellMark);
}

TEST(AreaExtraction, HasGeometryInBox) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *leaf = NewCellAt(lib, "LEAF");
    leaf->AddBox(Box(0, 0, 10, 10), kL1);
    AddPolygon(leaf, kL2, {Point(20, 0), Point(40, 0), Point(20, 20)});
    AddText(leaf, kL1, 50, 50, 0);
    Cell *top = NewCellAt(lib, "TOP");
    PlaceSRef(lib, top, leaf, 0, 0);
    struct Row {
        Box window;
        std::set<int32_t> layers;
        bool expected;
    } rows[] = {
        {Box(45, 45, 55, 55), {}, false},     // only a text
        {Box(9, 9, 20, 20), {}, true},        // one unit of a box shape
        {Box(9, 9, 20, 20), {kL2}, false},    // the box shape is on another layer
        {Box(31, 11, 40, 20), {kL2}, false},  // beside the hypotenuse, inside the item box
        {Box(29, 9, 40, 20), {kL2}, true},    // over the hypotenuse
        {Box(10, 0, 20, 10), {}, false},      // between the two, touching both
    };
    // The triangle's hypotenuse runs from (40,0) to (20,20), along x + y = 40. The window from
    // (31,11) starts at a sum of 42, beside the line, while the window from (29,9) reaches a sum
    // of 38, over it. A window that only touches a shape finds nothing.
    for (const Row &row : rows) {
        EXPECT_EQ(lib.HasGeometryInBox(*top, row.window, row.layers), row.expected)
            << row.window.x1 << "," << row.window.y1;
    }
}

TEST(AreaExtraction, CollectReferencesInBox) {
    // X is placed twice inside P and once inside Q; P and Q are placed in the top cell.
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *x = Leaf(lib, "X");
    Cell *p = NewCellAt(lib, "P");
    SRef *p1 = PlaceSRef(lib, p, x, 0, 0);
    SRef *p2 = PlaceSRef(lib, p, x, 100, 0);
    Cell *q = NewCellAt(lib, "Q");
    SRef *q1 = PlaceSRef(lib, q, x, 0, 0);
    Cell *top = NewCellAt(lib, "TOP");
    PlaceSRef(lib, top, p, 0, 0);
    PlaceSRef(lib, top, q, 0, 500);
    top->AddBox(Box(-10, -10, 0, 0), kL1);
    // The order in which a walk stopping at X meets its references.
    std::vector<const void *> met;
    {
        // The walk gets the reference key as its only layer and stops at X, so it yields the
        // references to X in the order it meets them.
        const std::set<int32_t> none{kReferenceKey};
        HierIterator walk;
        walk.Init(&lib, top, &top->box, &none, IndexOf(lib, x));
        Trans t;
        int32_t key = HierIterator::kReferenceStart;
        // key is set back to kReferenceStart before each step, as it was before the first.
        for (DBSearchNode *item = walk.First(&t, &key); item;
             key = HierIterator::kReferenceStart, item = walk.Next(&t, &key))
            met.push_back(item->user);
    }
    SList found;
    lib.CollectReferencesInBox(*top, top->box, IndexOf(lib, x), found, true);
    std::vector<const void *> refs;
    for (SListNode *n = found.head; n; n = n->next) refs.push_back(n->data);
    // Three references in all: p1 and p2 inside P, and q1 inside Q.
    EXPECT_EQ(found.count, 3);
    EXPECT_EQ(std::set<const void *>(refs.begin(), refs.end()),
              (std::set<const void *>{p1, p2, q1}));
    // Found first, listed last.
    EXPECT_EQ(refs, std::vector<const void *>(met.rbegin(), met.rend()));
    // P and Q, which hold the found references, come out modified, while TOP does not.
    EXPECT_TRUE(p->flags & Cell::CellModified);
    EXPECT_TRUE(q->flags & Cell::CellModified);
    EXPECT_FALSE(top->flags & Cell::CellModified);
    found.Clear();
}

}  // namespace
