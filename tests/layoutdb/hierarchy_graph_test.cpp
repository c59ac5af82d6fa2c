/*
 * Checks how LibraryDatabase turns cells placed through references into a hierarchy graph. The
 * graph holds per-cell nodes with parent counts, children and levels, plus a topological order and
 * the roots, and the test also covers the counts, boxes and cell removals computed over it. The
 * Graph fixture builds cells in memory and calls BuildHierarchy, SortTopologically and
 * CollectRoots in that order, since each later step reads what the earlier ones leave in nodes,
 * order and roots. Children are created and given their shapes before a parent places them,
 * because placing reads the child's box at that moment.
 */
#include <functional>

#include "hierarchy_test_support.h"

namespace {

// The one shape layer of these tests; packed as layer times 256 plus datatype, 0x100 is layer 1,
// datatype 0.
constexpr int32_t kL1 = 0x100;

// Owns a scratch directory and a library inside it; the library is declared second, so it is built
// from the path and destroyed before the directory is removed.
struct Graph {
    TempDir dir;
    LibraryDatabase lib{dir.Path(), 0};
    // The box on kL1 gives the cell content and a non-empty box for placements to read; by default
    // it is 10 by 10 at the origin.
    Cell *Leaf(const std::string &name, Box b = Box(0, 0, 10, 10)) {
        Cell *cell = NewCellAt(lib, name);
        cell->AddBox(b, kL1);
        return cell;
    }
    Cell *Named(const std::string &name) { return lib.cells[lib.CellId(name)]; }
    int32_t Id(const std::string &name) { return lib.CellId(name); }
    // Turns lib.order into names, so order assertions read as names instead of indexes.
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (int32_t c : lib.order) names.push_back(*lib.cells[c]->name);
        return names;
    }
    // leafCellsLast goes straight to SortTopologically, and the roots are collected after the sort
    // because they depend on it.
    void Sort(int leafCellsLast = 0) {
        lib.BuildHierarchy();
        lib.SortTopologically(leafCellsLast);
        lib.CollectRoots();
    }
};

TEST(HierarchyGraph, DiamondOrderLevelsAndInstanceCounts) {
    Graph g;
    Cell *d = g.Leaf("D");
    Cell *b = NewCellAt(g.lib, "B");
    PlaceSRef(g.lib, b, d, 0, 0);
    PlaceSRef(g.lib, b, d, 20, 0);
    Cell *c = NewCellAt(g.lib, "C");
    PlaceSRef(g.lib, c, d, 0, 0);
    // Created last so that ascending cell index is not the topological order.
    Cell *a = NewCellAt(g.lib, "A");
    PlaceSRef(g.lib, a, b, 0, 0);
    PlaceSRef(g.lib, a, c, 0, 100);
    g.Sort();
    // A comes first although it has the highest index, and D comes last because it waits on both B
    // and C.
    EXPECT_EQ(g.Order(), (std::vector<std::string>{"A", "B", "C", "D"}));
    // D is reached twice through B and once through C, 1·2 + 1·1 = 3 instances, and with two
    // parents it is no single placement chain; A, B and C each have one way down.
    struct Row {
        const char *cell;
        int level;
        int instances;
        bool single;
    } rows[] = {{"A", 0, 1, true}, {"B", 1, 1, true}, {"C", 1, 1, true}, {"D", 2, 3, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.cell);
        EXPECT_EQ(g.lib.nodes[g.Id(row.cell)].level, row.level);
        EXPECT_EQ(g.lib.InstanceCount(g.Id(row.cell)), row.instances);
        EXPECT_EQ(g.lib.IsSinglePlacementChain(g.Id(row.cell)), row.single);
    }
    // depth is the largest level, that of D.
    EXPECT_EQ(g.lib.depth, 2);
    EXPECT_EQ(g.lib.roots, std::vector<int32_t>{g.Id("A")});
    // parents maps each parent's index to how often it places the cell: 2 from B and 1 from C.
    EXPECT_EQ(g.lib.nodes[g.Id("D")].parents,
              (std::map<int32_t, int32_t>{{g.Id("B"), 2}, {g.Id("C"), 1}}));
    EXPECT_EQ(g.lib.nodes[g.Id("A")].children, (std::set<int32_t>{g.Id("B"), g.Id("C")}));
}

TEST(HierarchyGraph, LevelIsTheLongestChain) {
    Graph g;
    Cell *c = g.Leaf("C");
    Cell *b = NewCellAt(g.lib, "B");
    PlaceSRef(g.lib, b, c, 0, 0);
    Cell *a = NewCellAt(g.lib, "A");
    PlaceSRef(g.lib, a, b, 0, 0);
    PlaceSRef(g.lib, a, c, 50, 0);
    g.Sort();
    // C is at level 1 through A directly and at level 2 through B; the longer chain wins, so C
    // also sorts after B.
    EXPECT_EQ(g.lib.nodes[g.Id("C")].level, 2);
    EXPECT_EQ(g.Order(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(HierarchyGraph, SinglesAndArraysAddUpInTheParentCount) {
    Graph g;
    Cell *child = g.Leaf("CHILD");
    Cell *parent = NewCellAt(g.lib, "PARENT");
    PlaceSRef(g.lib, parent, child, 0, 0);
    PlaceSRef(g.lib, parent, child, 50, 0);
    // The 3 by 2 array adds 6 instances to the two single placements, 2 + 6 = 8, all folded into
    // one parent entry and one child.
    PlaceARef(g.lib, parent, child, 0, 100, 0, 3, 2, 20, 20);
    g.Sort();
    EXPECT_EQ(g.lib.nodes[g.Id("PARENT")].children, std::set<int32_t>{g.Id("CHILD")});
    EXPECT_EQ(g.lib.nodes[g.Id("CHILD")].parents.at(g.Id("PARENT")), 8);
    EXPECT_EQ(g.lib.InstanceCount(g.Id("CHILD")), 8);
    EXPECT_FALSE(g.lib.IsSinglePlacementChain(g.Id("CHILD")));
}

TEST(HierarchyGraph, LeafCellsLastAndRoots) {
    Graph g;
    NewCellAt(g.lib, "C0");
    NewCellAt(g.lib, "C1");
    Cell *c2 = g.Leaf("C2");
    Cell *c3 = g.Leaf("C3");
    // CellLeaf is set on C2, which C1 places, and on C3, which nothing places.
    c2->flags |= Cell::CellLeaf;
    c3->flags |= Cell::CellLeaf;
    PlaceSRef(g.lib, g.Named("C1"), c2, 0, 0);
    PlaceSRef(g.lib, g.Named("C0"), g.Named("C1"), 0, 0);
    g.Sort(0);
    // Without leafCellsLast the unplaced C3 is a root (indexes 0 and 3) and sorts beside C0.
    EXPECT_EQ(g.Order(), (std::vector<std::string>{"C0", "C3", "C1", "C2"}));
    EXPECT_EQ(g.lib.roots, (std::vector<int32_t>{0, 3}));
    g.Sort(1);
    // With it, C3 moves behind the other cells and leaves the roots, while C2 still follows its
    // parent C1.
    EXPECT_EQ(g.Order(), (std::vector<std::string>{"C0", "C1", "C3", "C2"}));
    EXPECT_EQ(g.lib.roots, (std::vector<int32_t>{0}));
}

TEST(HierarchyGraph, UnloadedReferencesContributeNoLinks) {
    Graph g;
    Cell *child = g.Leaf("CHILD");
    Cell *parent = NewCellAt(g.lib, "PARENT");
    PlaceSRef(g.lib, parent, child, 0, 0);
    // With the parent's layers cleared, its placement of the child is not seen: both cells are
    // roots, listed by index.
    parent->ClearLayers();
    g.Sort();
    EXPECT_EQ(g.lib.roots, (std::vector<int32_t>{g.Id("CHILD"), g.Id("PARENT")}));
}

// Each row builds a cycle. BuildHierarchy must throw a DB error whose message starts with the
// cycle text, and the later walks must throw or skip the cycle instead of looping.
TEST(HierarchyGraph, CyclesAreErrorsOfTheBuild) {
    struct Row {
        const char *name;
        std::function<void(Graph &)> build;
        bool singleChainLoops;
    } rows[] = {
        {"a cell that places itself",
         [](Graph &g) {
             Cell *a = g.Leaf("A");
             PlaceSRef(g.lib, a, a, 100, 0);
         },
         true},
        {"a cycle through three cells under a root",
         [](Graph &g) {
             Cell *c = g.Leaf("C");
             Cell *b = NewCellAt(g.lib, "B");
             PlaceSRef(g.lib, b, c, 0, 0);
             Cell *a = NewCellAt(g.lib, "A");
             PlaceSRef(g.lib, a, b, 0, 0);
             // C placing A closes A, B, C, A, and ROOT above gives A a second parent.
             PlaceSRef(g.lib, c, a, 0, 0);
             Cell *root = NewCellAt(g.lib, "ROOT");
             PlaceSRef(g.lib, root, a, 0, 0);
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Graph g;
        row.build(g);
        try {
            g.lib.BuildHierarchy();
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_STREQ(e.DomainText(), "DB");
            EXPECT_EQ(std::string(e.Message()).rfind("Reference cycle through cell ", 0), 0u);
        }
        // The walks over the nodes are bounded too.
        int32_t a = g.Id("A");
        EXPECT_THROW(g.lib.InstanceCount(a), Error);
        // In the three-cell case A has two parents, ROOT and C, so the single-chain check is not
        // made there.
        if (row.singleChainLoops) {
            EXPECT_THROW(g.lib.IsSinglePlacementChain(a), Error);
        }
        // Cells on the cycle never become free of parents: the order leaves them out.
        g.lib.SortTopologically(0);
        EXPECT_EQ(std::count(g.lib.order.begin(), g.lib.order.end(), a), 0);
    }
}

TEST(HierarchyGraph, BuildFromReaderRecords) {
    Graph g;
    g.Leaf("LEAF");
    NewCellAt(g.lib, "TOP");
    auto record = std::make_unique<ReaderRefList>();
    record->cell = g.Id("TOP");
    // TOP's record holds a 2-column, 3-row array at a 20 step and a lone ARef at x 100, giving 6 +
    // 1 = 7 instances.
    record->refs.push_back(ARef(Trans(0, 0), g.Id("LEAF"), 2, 3, 20, 20));
    ARef single;
    single.cell = static_cast<uint32_t>(g.Id("LEAF"));
    single.x = 100;
    record->refs.push_back(single);
    g.lib.readerRefs.push_back(std::move(record));
    // One entry per cell: LEAF (index 0) has no record (-1), and TOP (index 1) uses record 0.
    g.lib.readerRefIndex = {-1, 0};
    g.lib.BuildHierarchyFromReader();
    g.lib.SortTopologically(0);
    g.lib.CollectRoots();
    g.lib.UpdateBoxesFromReader();
    EXPECT_EQ(g.lib.nodes[g.Id("LEAF")].parents.at(g.Id("TOP")), 7);
    // The array spans 0 to 20+10 = 30 by 0 to 40+10 = 50 and the single copy spans 100 to 110, so
    // TOP's box is 0,0 to 110,50.
    EXPECT_EQ(g.Named("TOP")->box, Box(0, 0, 110, 50));
    EXPECT_EQ(g.lib.roots, std::vector<int32_t>{g.Id("TOP")});

    // A record naming a cell that does not exist is an error, not a stray write.
    g.lib.readerRefs[0]->refs.push_back(ARef(Trans(0, 0), 7, 1, 1, 0, 0));
    // The added ARef names index 7, while the library holds two cells.
    ExpectError([&] { g.lib.BuildHierarchyFromReader(); }, "Cell id invalid", "DB");
}

TEST(HierarchyGraph, FlattenedCounts) {
    // A root of 10 vertices placing a 100-vertex child through a 2 x 3 array.
    Graph g;
    Cell *child = NewCellAt(g.lib, "CHILD");
    // A staircase of 98 vertices closed by two more.
    Ring comb;
    // 49 steps of two vertices give 98, and the two closing corners make 100, checked before
    // anything relies on it.
    for (int i = 0; i < 49; ++i) {
        comb.push_back(Point(i, i));
        comb.push_back(Point(i + 1, i));
    }
    comb.push_back(Point(49, 60));
    comb.push_back(Point(0, 60));
    AddPolygon(child, kL1, comb);
    ASSERT_EQ(child->VertexCount(false), 100);
    Cell *root = NewCellAt(g.lib, "ROOT");
    AddPolygon(
        root, kL1,
        {Point(-100, -100), Point(-50, -100), Point(-50, -90), Point(-60, -90), Point(-60, -80),
         Point(-70, -80), Point(-70, -70), Point(-80, -70), Point(-80, -60), Point(-100, -60)});
    // The 2 by 3 array places the child 6 times.
    PlaceARef(g.lib, root, child, 0, 0, 0, 2, 3, 100, 100);
    g.Sort();
    int32_t hierarchical = 0;
    double flattened = 0;
    g.lib.FlattenedCounts(&hierarchical, &flattened, 1);
    // Hierarchical counts each cell once, 10 + 100 = 110; flattened counts each placement, 10 +
    // 6·100 = 610.
    EXPECT_EQ(hierarchical, 110);
    EXPECT_EQ(flattened, 610.0);
    EXPECT_EQ(g.lib.nodes[g.Id("CHILD")].vertexCount, 100);
}

TEST(HierarchyGraph, RemoveEmptyCellsCountsFreeSlots) {
    Graph g;
    g.Leaf("KEEP");
    NewCellAt(g.lib, "EMPTY1");
    NewCellAt(g.lib, "FREE");
    NewCellAt(g.lib, "EMPTY2");
    // Slot 2 is already free before the call.
    delete g.lib.cells[2];
    g.lib.cells[2] = nullptr;
    // The count is the two empty cells removed plus the slot already free; KEEP stays for its box,
    // and EMPTY1's name still maps to slot 1 afterwards.
    EXPECT_EQ(g.lib.RemoveEmptyCells(), 3);
    EXPECT_NE(g.lib.cells[0], nullptr);
    EXPECT_EQ(g.lib.cells[1], nullptr);
    EXPECT_EQ(g.lib.cells[3], nullptr);
    EXPECT_EQ(g.lib.CellId("EMPTY1"), 1);
}

TEST(HierarchyGraph, AddVariantNodeMovesOneInstance) {
    Graph g;
    Cell *source = g.Leaf("SOURCE");
    Cell *parent = NewCellAt(g.lib, "PARENT");
    PlaceSRef(g.lib, parent, source, 0, 0);
    PlaceSRef(g.lib, parent, source, 50, 0);
    g.Sort();
    int32_t p = g.Id("PARENT"), s = g.Id("SOURCE");
    // A distinct area, so that copying it to the variant can be seen.
    g.lib.nodes[s].area = Box(1, 2, 3, 4);
    int32_t v1 = g.lib.NewCell("VARIANT1");
    // Moves one of PARENT's two placements of SOURCE to the new cell. nodes grows to hold the
    // variant, which takes SOURCE's area and level, and SOURCE's count under PARENT drops from 2
    // to 1.
    g.lib.AddVariantNode(p, s, v1);
    EXPECT_EQ(g.lib.nodes.size(), 3u);
    EXPECT_EQ(g.lib.nodes[v1].area, Box(1, 2, 3, 4));
    EXPECT_EQ(g.lib.nodes[v1].level, 1);
    EXPECT_EQ(g.lib.nodes[s].parents.at(p), 1);
    int32_t v2 = g.lib.NewCell("VARIANT2");
    g.lib.AddVariantNode(p, s, v2);
    // The last instance has moved: the parent lists the variants instead of the source.
    EXPECT_TRUE(g.lib.nodes[s].parents.empty());
    EXPECT_EQ(g.lib.nodes[p].children, (std::set<int32_t>{v1, v2}));
}

TEST(HierarchyGraph, UpdateBoxesAndRefreshReferenceBoxes) {
    Graph g;
    Cell *child = g.Leaf("CHILD");
    Cell *mid = NewCellAt(g.lib, "MID");
    PlaceSRef(g.lib, mid, child, 0, 0);
    Cell *top = NewCellAt(g.lib, "TOP");
    top->AddBox(Box(-50, -50, -40, -40), kL1);
    PlaceSRef(g.lib, top, mid, 100, 0);
    g.Sort();
    // The child grows: refreshing moves the reference items and grows the boxes above.
    child->AddBox(Box(0, 0, 30, 10), kL1);
    // CHILD has grown to 30 wide since it was placed; the call returns true because a box changed,
    // and a second call finds nothing stale and returns false.
    EXPECT_TRUE(g.lib.RefreshReferenceBoxes());
    EXPECT_EQ(mid->box, Box(0, 0, 30, 10));
    EXPECT_EQ(mid->References()->First()->GetBox(), Box(0, 0, 30, 10));
    EXPECT_EQ(mid->References()->ItemBox(), Box(0, 0, 30, 10));
    // TOP joins its own box, -50,-50 to -40,-40, with MID placed at x 100, which spans 100 to 130
    // by 0 to 10.
    EXPECT_EQ(top->box, Box(-50, -50, 130, 10));
    EXPECT_FALSE(g.lib.RefreshReferenceBoxes());

    // A box far larger than its content shrinks back; a cell with shapes keeps them covered.
    mid->box = Box(-1000, -1000, 1000, 1000);
    top->box = Box(-1000, -1000, 1000, 1000);
    // UpdateBoxes recomputes the oversized boxes from shapes and placed children; it returns true
    // once, then false.
    EXPECT_TRUE(g.lib.UpdateBoxes());
    EXPECT_EQ(mid->box, Box(0, 0, 30, 10));
    EXPECT_EQ(top->box, Box(-50, -50, 130, 10));
    EXPECT_FALSE(g.lib.UpdateBoxes());
    EXPECT_EQ(g.lib.CellExtent(*top), Box(-50, -50, 130, 10));
}

}  // namespace
