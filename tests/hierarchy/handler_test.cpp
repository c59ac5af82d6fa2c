// The hierarchy handler on libraries built in memory: variants for distinct environments, the
// merging of variants that end up alike, the statistics and the single-root rule, the inverse
// polygons, and a randomized check against a raster oracle that flattens the library itself.
#include "hierarchy/handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "layoutdb/library_database.h"
#include "tests/layoutdb/library_test_support.h"

namespace {

// The only layer the cells are drawn on; the handler is given it as both of its layer lists.
constexpr int32_t kLayer = 1 * 256;

// A library in a temporary directory, with helpers that build cells in memory. dir is declared
// before lib, so the directory exists when the database opens it and outlives the database.
struct Library {
    TempDir dir;
    LibraryDatabase lib{dir.Path(), 0};

    // The flags are assigned rather than added to, so the cell is exactly a modified leaf. The
    // shape index is built after all rectangles are in. Returns the cell's slot.
    int32_t Leaf(const std::string &name, const std::vector<Box> &rects) {
        const int32_t index = lib.NewCell(name);
        Cell *cell = lib.cells[index];
        for (const Box &b : rects) AddRectangle(cell, kLayer, b);
        cell->flags = Cell::CellLeaf | Cell::CellModified;
        cell->BuildIndex();
        return index;
    }
    // Children must be complete before their parents.
    int32_t Parent(const std::string &name, const std::vector<std::pair<int32_t, Trans>> &refs,
                   const std::vector<Box> &own = {}) {
        const int32_t index = lib.NewCell(name);
        Cell *cell = lib.cells[index];
        for (const Box &b : own) AddRectangle(cell, kLayer, b);
        // The own rectangles are indexed before any reference is added. The box then grows only
        // through the references.
        cell->BuildIndex();
        for (const auto &r : refs) {
            SRef *ref = new SRef(r.second, static_cast<uint32_t>(r.first));
            AddReference(lib, cell, ref);
            // The child's bounding box is read at this point, so a child completed later would
            // leave this parent's box too small.
            cell->box.Merge(ref->BoundingBox(lib.cells[r.first]->box));
        }
        // Only the modified flag is kept, so a parent is never taken for a leaf.
        cell->flags = Cell::CellModified;
        return index;
    }
    // Adds an array reference to an existing parent and widens the parent's box. The shape index
    // and flags are left as they are.
    void PlaceArray(int32_t parent, int32_t child, const Trans &at, int cols, int rows, int32_t dx,
                    int32_t dy) {
        Cell *cell = lib.cells[parent];
        ARef *ref = new ARef(at, static_cast<uint32_t>(child), static_cast<int16_t>(cols),
                             static_cast<int16_t>(rows), dx, dy);
        AddReference(lib, cell, ref);
        cell->box.Merge(ref->BoundingBox(lib.cells[child]->box));
    }
    // The library as a command finds it: saved, its directory files written.
    void Save() {
        lib.SaveCells();
        lib.WriteInfo();
        lib.WriteNames();
        // The directory files were just written directly, so their dirty bits are cleared to match
        // what is on disk.
        lib.flags &= ~(LibraryDatabase::InfoDirty | LibraryDatabase::NamesDirty);
    }
    // Runs a handler over layer 1; returns what it printed.
    std::string Run(int32_t margin, int32_t mode = 0, int32_t splitSize = 0,
                    int32_t flattenSize = 0) {
        HierarchyHandler handler(lib);
        handler.areaMargin = margin;
        handler.mode = mode;
        handler.splitSize = splitSize;
        handler.flattenSize = flattenSize;
        // The handler's output goes to a separate layer key, apart from the input layer.
        handler.resultLayer = 9 * 256;
        handler.Init({kLayer}, {kLayer});
        testing::internal::CaptureStdout();
        try {
            handler.Run();
        } catch (...) {
            // The capture is ended before rethrowing, so a later Run in the same test, such as the
            // next margin in a loop, can start a capture of its own.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    // Names are returned in slot order, skipping deleted (null) slots and cells without a name.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const Cell *c : lib.cells)
            if (c && c->name) out.push_back(*c->name);
        return out;
    }
    // Concatenates the contents of the four directory files, so what is on disk can be compared
    // before and after a run.
    std::string DirectoryListing() const {
        std::string all;
        for (const char *f : {"info", "names", "parents", "db1"})
            all += f + std::string(":") + ReadBytes(dir.File(f)) + "\n";
        return all;
    }
};

// A placement at (x, y) with an orientation code; code 0 is the default.
Trans At(int32_t x, int32_t y, int code = 0) {
    return Trans(x, y, static_cast<uint8_t>(code));
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(GeneratedLeafName, RecognisesTilesLeavesAndTheirVariants) {
    // In this table, a generated name needs a non-empty prefix, an underscore and the h tag with
    // or without a number. After that, only numbered variant tags may follow.
    const struct {
        const char *name;
        bool generated;
    } cases[] = {
        {"ram_torvexh3", true},
        {"ram_torvexh3_torvex2", true},
        {"ram_torvexh0_torvex2_torvex11", true},
        {"r_torvexh", true},
        {"ram_torvex2", false},
        {"torvexh3", false},
        {"_torvexh3", false},
        {"ramtorvexh3", false},
        {"ram_torvexh3x", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(IsGeneratedLeafName(c.name), c.generated) << c.name;
}

// A placed three times; B beside the first and, at another distance, beside the third.
TEST(Variants, DistinctEnvironmentsGetNumberedVariantsIdenticalOnesShareTheCell) {
    // In the first case, B sits 50 units right of the first A (whose edge is at 100) and 80 units
    // right of the third (edge at 2100). Both are within the margin of 100, so these two A
    // instances differ from each other and from the bare middle one. B sees A at two distances, so
    // B gets a variant too.
    const struct {
        const char *label;
        int32_t thirdNeighbourX;  // B's offset beside the third A; 0 for none
        int32_t firstNeighbourX;
        std::vector<std::string> names;
    } cases[] = {
        {"three distinct", 2180, 150, {"A", "B", "TOP", "A_torvex2", "B_torvex2", "A_torvex3"}},
        {"all alike", 0, 0, {"A", "B", "TOP"}},
    };
    for (const auto &c : cases) {
        Library l;
        const int32_t a = l.Leaf("A", {Box(0, 0, 100, 100)});
        const int32_t b = l.Leaf("B", {Box(0, 0, 50, 50)});
        std::vector<std::pair<int32_t, Trans>> refs = {
            {a, At(0, 0)}, {a, At(1000, 0)}, {a, At(2000, 0)}};
        if (c.firstNeighbourX) refs.push_back({b, At(c.firstNeighbourX, 0)});
        if (c.thirdNeighbourX) refs.push_back({b, At(c.thirdNeighbourX, 0)});
        // In the all-alike case B goes to (500, 500), 400 units from every A, which is beyond the
        // margin of 100.
        if (!c.firstNeighbourX) refs.push_back({b, At(500, 500)});
        const int32_t top = l.Parent("TOP", refs);
        l.Save();
        const std::string out = l.Run(100);
        EXPECT_EQ(l.Names(), c.names) << c.label << "\n" << out;
        // Every A of TOP now places a different cell, or all the same one.
        std::set<uint32_t> placedA;
        l.lib.LoadCell(l.lib.cells[top], false);
        for (const SRef *ref : References(l.lib.cells[top]))
            if ((*l.lib.cells[ref->CellIndex()]->name)[0] == 'A') placedA.insert(ref->CellIndex());
        EXPECT_EQ(placedA.size(), c.thirdNeighbourX ? 3u : 1u) << c.label;
    }
}

// Two instances of M differ by a neighbour N that reaches M's box but not, within the margin,
// the geometry of M's leaf: the variant of M ends with the same references and is merged back.
TEST(Variants, VariantsOfCellsWithReferencesThatEndAlikeAreMerged) {
    Library l;
    const int32_t leaf = l.Leaf("L", {Box(0, 0, 100, 10), Box(0, 190, 100, 200)});
    const int32_t n = l.Leaf("N", {Box(40, 90, 60, 110), Box(40, 400, 60, 410)});
    const int32_t m = l.Parent("M", {{leaf, At(0, 0)}});
    const int32_t top = l.Parent("TOP", {{m, At(0, 0)}, {m, At(5000, 0)}, {n, At(0, 0)}});
    l.Save();
    // N's first box lies inside M's box, at y 90 to 110. It is still 80 units from L's bars, which
    // end at y 10 and start at y 190. That is beyond the margin of 20, so the variant made for the
    // instance beside N ends up the same as M.
    const std::string out = l.Run(20);
    // The four cells are L, N, M and TOP. Slot 4 is where the variant was created before it was
    // deleted.
    EXPECT_TRUE(Contains(out, "Total 4 cells (0 generated)\n")) << out;
    ASSERT_EQ(l.lib.cells.size(), 5u);
    EXPECT_EQ(l.lib.cells[4], nullptr) << "the variant of M is deleted";
    for (const SRef *ref : References(l.lib.cells[top]))
        EXPECT_TRUE(ref->CellIndex() == static_cast<uint32_t>(m) ||
                    ref->CellIndex() == static_cast<uint32_t>(n));
}

TEST(Run, TwoTopCellsStopTheRunWithNothingWritten) {
    Library l;
    const int32_t a = l.Leaf("A", {Box(0, 0, 100, 100)});
    l.Parent("T1", {{a, At(0, 0)}});
    l.Parent("T2", {{a, At(0, 0)}});
    l.Save();
    const std::string before = l.DirectoryListing();
    // Both statistics-only margins and an ordinary one must stop on the two roots before anything
    // is written.
    for (int32_t margin : {-2, -1, 0}) {
        try {
            l.Run(margin);
            ADD_FAILURE() << "no error for margin " << margin;
        } catch (const Error &e) {
            EXPECT_STREQ(e.DomainText(), "Hierarhy Handler");
            EXPECT_STREQ(e.Message(), "There must be single root to process");
        }
        EXPECT_EQ(l.DirectoryListing(), before) << margin;
    }
}

TEST(Run, StatisticsOnlyRunsWriteNothingOrOnlyTheParents) {
    for (int32_t margin : {-2, -1}) {
        Library l;
        const int32_t a = l.Leaf("A", {Box(0, 0, 100, 100)});
        l.Parent("TOP", {{a, At(0, 0)}, {a, At(200, 0)}, {a, At(400, 0)}});
        l.Save();
        // The parents file is removed, so margin -1 can be seen writing it back.
        std::remove(l.dir.File("parents").c_str());
        const std::string before = l.DirectoryListing();
        // Three A instances of 4 vertices each give 4 stored and 12 flattened vertices, a ratio of
        // 3.0. TOP reaches x = 500 through the third A, placed at 400.
        const std::string out = l.Run(margin);
        EXPECT_TRUE(
            Contains(out,
                     "Total 2 cells\nHierarchy depth = 1\n  Root TOP: (0 0) - (500 100) nm\n"
                     "    Total vertice count = 4, total flattened count = 12\n"
                     "  Hierarchy compress ratio = 3.0\n"))
            << out;
        EXPECT_FALSE(Contains(out, "Level")) << out;
        // Margin -2 leaves the directory untouched, while -1 writes the parents file.
        if (margin == -2)
            EXPECT_EQ(l.DirectoryListing(), before);
        else
            EXPECT_NE(ReadBytes(l.dir.File("parents")), "");
    }
}

// A flatten size larger than the root flattens everything into it: the run goes on with the
// one root, whole, and the library keeps it.
TEST(Run, AFlattenSizeLargerThanTheRootKeepsTheRoot) {
    Library l;
    const int32_t a = l.Leaf("A", {Box(0, 0, 100, 100)});
    const int32_t m = l.Parent("M", {{a, At(0, 0)}, {a, At(200, 0)}});
    l.Parent("TOP", {{m, At(0, 0)}, {m, At(0, 300)}}, {Box(0, 0, 10, 500)});
    l.Save();
    // A flatten size of 100000 exceeds every side here, including TOP's 300 x 500.
    const std::string out = l.Run(0, 0, 0, 100000);
    EXPECT_TRUE(Contains(out, "  2 instances of 2 cells are flattened\n")) << out;
    EXPECT_TRUE(Contains(out, "Total 1 cells\n")) << out;
    EXPECT_TRUE(Contains(out, "  Root TOP: (0 0) - (300 500) nm\n")) << out;
    EXPECT_EQ(l.Names(), std::vector<std::string>{"TOP"});
    // A second database reads the directory back, so the checks see what the run saved rather than
    // what it held in memory.
    LibraryDatabase again(l.dir.Path(), 0);
    again.ReadInfo();
    again.ReadNames();
    Cell *top = again.FindCell("TOP");
    ASSERT_NE(top, nullptr);
    again.LoadCell(top, false);
    PointList rings;
    top->shapeLists.at(kLayer).ExpandInto(rings);
    // The rectangles' union on a raster of 10-unit squares: the own box and four of A's.
    std::set<std::pair<int32_t, int32_t>> covered;
    // Each ring is taken from its first node in list order, and its other nodes are marked so the
    // list walk skips them. The rings are rasterised through their boxes, which matches their area
    // only while they are rectangles.
    for (PointNode *p = rings.head; p; p = p->listNext) {
        if (p->flags & PointNode::Visited) continue;
        const Box b = PointList::RingBox(p);
        for (PointNode *q = p->ringNext; q != p; q = q->ringNext) q->flags |= PointNode::Visited;
        for (int32_t x = b.x1; x < b.x2; x += 10)
            for (int32_t y = b.y1; y < b.y2; y += 10) covered.insert({x, y});
    }
    // The own box is 10 x 500 = 5000 and the four A instances add 4 x 10000. The own box overlaps
    // the A at (0, 0) and the A at (0, 300) by 10 x 100 each, so 2 x 1000 is taken off once:
    // 43000, or 430 squares of 100.
    EXPECT_EQ(covered.size() * 100, 5000u + 4 * 10000 - 2 * 1000);
    rings.Clear();
}

// A leaf of n rectangles placed `instances` times.
TEST(Run, LargeCountsGoToThousandsCutForTheCountRoundedForTheFlattened) {
    const struct {
        int rects, instances;
        const char *line;
    } cases[] = {
        {2499, 1, "    Total vertice count = 9996, total flattened count = 9996\n"},
        {2500, 1, "    Total vertice count = 10k, total flattened count = 10k\n"},
        {3125, 1, "    Total vertice count = 12k, total flattened count = 13k\n"},
        {2500, 3, "    Total vertice count = 10k, total flattened count = 30k\n"},
    };
    // Each rectangle has four vertices. 2499 give 9996, printed in full. 2500 give 10000, printed
    // 10k. 3125 give 12500, cut to 12k as the count but rounded to 13k as the flattened count.
    // Three instances of 2500 give 30k.
    for (const auto &c : cases) {
        Library l;
        std::vector<Box> rects;
        // Rectangles 10 wide at a pitch of 20 never touch, so none of them merge.
        for (int i = 0; i < c.rects; ++i) rects.emplace_back(i * 20, 0, i * 20 + 10, 10);
        const int32_t a = l.Leaf("A", rects);
        std::vector<std::pair<int32_t, Trans>> refs;
        for (int i = 0; i < c.instances; ++i) refs.push_back({a, At(0, i * 100)});
        l.Parent("TOP", refs);
        l.Save();
        const std::string out = l.Run(-2);
        EXPECT_TRUE(Contains(out, c.line)) << out;
    }
}

// The x coordinates of the inverse polygons of one cell.
std::set<int32_t> InverseColumns(Library &l, int32_t cell, int32_t splitSize, int mode) {
    // Uses a fresh handler per call with the given split size and mode, and keeps only the x of
    // every point of the inverse polygons.
    HierarchyHandler handler(l.lib);
    handler.splitSize = splitSize;
    handler.mode = mode;
    handler.Init({kLayer}, {kLayer});
    PointList out;
    handler.GatherInverse(cell, out);
    std::set<int32_t> xs;
    for (const PointNode *p = out.head; p; p = p->listNext) xs.insert(p->x);
    out.Clear();
    return xs;
}

TEST(Inverse, CellsWithReferencesAreTiledOnTheGridLeavesAreOneRegion) {
    const struct {
        int32_t width;
        std::set<int32_t> columns;  // with the child's edges at 1000 and 2000
    } cases[] = {
        {120000, {0, 1000, 2000, 40000, 80000, 120000}},
        {130000, {0, 1000, 2000, 43400, 86800, 130000}},
        {50000, {0, 1000, 2000, 50000}},
    };
    // Past the split size of 50000, the width is cut into columns: 120000 gives borders at 40000
    // and 80000, and 130000 gives borders at 43400 and 86800. A width of 50000 is not past the
    // size and stays one column.
    for (const auto &c : cases) {
        Library l;
        const int32_t a = l.Leaf("A", {Box(0, 0, 1000, 1000)});
        const int32_t corner = l.Leaf("C", {Box(0, 0, 10, 10)});
        const int32_t top = l.Parent(
            "TOP", {{a, At(1000, 1000)}, {corner, At(0, 0)}, {corner, At(c.width - 10, 4990)}});
        // The two corner cells stretch TOP to the full width and height, and their inner edges at
        // 10 and width - 10 show up as well.
        std::set<int32_t> expected = c.columns;
        expected.insert(10);
        expected.insert(c.width - 10);
        EXPECT_EQ(InverseColumns(l, top, 50000, 1), expected) << c.width;
        // The same geometry in a leaf: one region, no tile borders.
        const int32_t leaf = l.Leaf("FLAT", {Box(1000, 1000, 2000, 2000), Box(0, 0, 10, 10),
                                             Box(c.width - 10, 4990, c.width, 5000)});
        EXPECT_EQ(InverseColumns(l, leaf, 50000, 1),
                  (std::set<int32_t>{0, 10, 1000, 2000, c.width - 10, c.width}))
            << c.width;
    }
}

TEST(Inverse, ScriptModeZeroSubtractsOwnGeometryOtherModesOnlyPlacedCells) {
    Library l;
    const int32_t a = l.Leaf("A", {Box(0, 0, 100, 100)});
    const int32_t top = l.Parent("TOP", {{a, At(0, 0)}, {a, At(900, 900)}});
    AddRectangle(l.lib.cells[top], kLayer, Box(400, 400, 500, 500));
    l.lib.cells[top]->BuildIndex();
    // TOP's own box from 400 to 500 shows in the inverse under mode 1 but not under mode 2.
    EXPECT_TRUE(InverseColumns(l, top, 0, 1).count(400));
    EXPECT_FALSE(InverseColumns(l, top, 0, 2).count(400));
}

// ---- randomized: a raster oracle that flattens the library by itself ----

struct Instance {
    // A cell reached from the root, with the transformations that place it there; the root's own
    // chain is empty.
    int32_t cell;
    std::vector<Trans> chain;  // innermost first
};

// The chain is applied innermost first, so a point goes from the cell's coordinates out to the
// root's.
Point Place(const std::vector<Trans> &chain, Point p) {
    for (const Trans &t : chain) t.Apply(p.x, p.y);
    return p;
}

// The own rectangles of a cell (layers below the environment keys), loaded from disk if needed.
std::vector<Box> OwnRects(LibraryDatabase &lib, int32_t index) {
    // Only shapes on keys below kFirstDerivedKey count. Each outline's bounding box is shifted by
    // every placement of the shape, which is exact for rectangles, the only shapes these tests
    // draw.
    Cell &cell = *lib.cells[index];
    if (cell.shapeLists.empty() && cell.indexes.empty() && cell.fileNumber)
        lib.LoadCell(&cell, false);
    std::vector<Box> out;
    for (auto &entry : cell.shapeLists) {
        if (entry.first >= kFirstDerivedKey) continue;
        for (const Shape *s = entry.second.head; s; s = s->next) {
            const Box o = s->outline->BoundingBox();
            for (const Placement *p = s->placements.head; p; p = p->next)
                out.emplace_back(o.x1 + p->x, o.y1 + p->y, o.x2 + p->x, o.y2 + p->y);
        }
    }
    return out;
}

// Every cell placed below `index`, arrays element by element, with the chain that places it.
void Flatten(LibraryDatabase &lib, int32_t index, std::vector<Trans> chain,
             std::vector<Instance> &out) {
    Cell &cell = *lib.cells[index];
    // Every instance is recorded, non-leaf cells included, and a leaf ends the descent.
    out.push_back({index, chain});
    if (cell.flags & Cell::CellLeaf) return;
    if (cell.indexes.empty() && cell.fileNumber) lib.LoadCell(&cell, false);
    for (const SRef *ref : References(&cell)) {
        std::vector<Trans> elements;
        if (ref->IsArray()) {
            const ARef &array = *static_cast<const ARef *>(ref);
            for (int c = 0; c < array.cols; ++c)
                for (int r = 0; r < array.rows; ++r) {
                    // Each element keeps the array's transformation and takes its own offset from
                    // ElementOffset.
                    Trans element = array;
                    const Point at = array.ElementOffset(c, r);
                    element.x = at.x;
                    element.y = at.y;
                    elements.push_back(element);
                }
        } else {
            elements.push_back(*ref);
        }
        for (const Trans &element : elements) {
            std::vector<Trans> inner = chain;
            // The element goes in front because chains are stored innermost first.
            inner.insert(inner.begin(), element);
            Flatten(lib, static_cast<int32_t>(ref->CellIndex()), inner, out);
        }
    }
}

// Pixels of 10 x 10 units, sampled at their centres.
struct Raster {
    int32_t x0, y0, w, h;
    std::vector<int> count;
    // Width and height in pixels are the span divided by 10, and every count starts at zero.
    Raster(int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1)
        : x0(ax0),
          y0(ay0),
          w((ax1 - ax0) / 10),
          h((ay1 - ay0) / 10),
          count(static_cast<size_t>(w * h), 0) {}
    int *At(Point centre) {
        const int32_t i = (centre.x - x0) / 10, j = (centre.y - y0) / 10;
        // The sign checks are needed because integer division truncates toward zero. Without them,
        // a centre at x0 - 5 would give i = 0 and land in the first column.
        if (centre.x < x0 || centre.y < y0 || i >= w || j >= h) return nullptr;
        return &count[static_cast<size_t>(j * w + i)];
    }
    // Adds d to each pixel whose centre, 5 units past a multiple of 10 from the box corner, lies
    // in the box. For a box on the 10-unit grid, those are exactly the pixels the box covers.
    void Add(const Box &b, int d) {
        for (int32_t x = b.x1 + 5; x < b.x2; x += 10)
            for (int32_t y = b.y1 + 5; y < b.y2; y += 10)
                if (int *c = At(Point(x, y))) *c += d;
    }
};

// Maps the two corners and re-sorts them, which gives the placed box while orientations keep edges
// parallel to the axes.
Box PlacedBox(const std::vector<Trans> &chain, const Box &b) {
    Point p = Place(chain, Point(b.x1, b.y1)), q = Place(chain, Point(b.x2, b.y2));
    return Box(std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y));
}

Raster Flat(LibraryDatabase &lib, const std::vector<Instance> &instances) {
    // A fixed window of 3000 x 3000 units; At drops pixels outside it.
    Raster r(-1500, -1500, 1500, 1500);
    for (const Instance &i : instances)
        for (const Box &b : OwnRects(lib, i.cell)) r.Add(PlacedBox(i.chain, b), 1);
    return r;
}

TEST(Randomized, FlatGeometryIsKeptAndEveryInstanceOfACellSeesTheSameSurroundings) {
    const int32_t margin = 30;
    // Sixteen fixed seeds, so any failure can be repeated.
    for (unsigned seed = 1; seed <= 16; ++seed) {
        std::mt19937 rng(seed);
        // Both bounds are inclusive.
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        Library l;
        std::vector<int32_t> leaves;
        for (int i = 0; i < 4; ++i) {
            std::vector<Box> rects;
            for (int k = pick(1, 3); k > 0; --k) {
                // All coordinates are multiples of 10, so every box lies on the pixel grid.
                const int x = pick(0, 15) * 10, y = pick(0, 15) * 10;
                rects.emplace_back(x, y, x + pick(1, 6) * 10, y + pick(1, 6) * 10);
            }
            leaves.push_back(l.Leaf("L" + std::to_string(i), rects));
        }
        auto randomPlacement = [&](int range) {
            return At(pick(-range, range) * 10, pick(-range, range) * 10, pick(0, 7));
        };
        std::vector<int32_t> mids;
        for (int i = 0; i < 2; ++i) {
            std::vector<std::pair<int32_t, Trans>> refs;
            for (int k = pick(2, 4); k > 0; --k)
                refs.push_back({leaves[pick(0, 3)], randomPlacement(20)});
            // Some hold geometry of their own beside their references, for the leaf pass.
            std::vector<Box> own;
            // The corner is at most (100, 100), so the box up to (250, 120) is never empty.
            if (pick(0, 1)) own.emplace_back(pick(0, 10) * 10, pick(0, 10) * 10, 250, 120);
            mids.push_back(l.Parent("M" + std::to_string(i), refs, own));
        }
        std::vector<std::pair<int32_t, Trans>> top;
        for (int32_t leaf : leaves) top.push_back({leaf, randomPlacement(60)});
        for (int32_t mid : mids) top.push_back({mid, randomPlacement(60)});
        for (int k = pick(1, 4); k > 0; --k) top.push_back({mids[pick(0, 1)], randomPlacement(60)});
        const int32_t root = l.Parent("TOP", top);
        // Half the time, TOP also gets an array of one leaf, up to 3 x 3, at pitches of 250 to
        // 400. It is added after TOP is created, so the array widens TOP's box.
        if (pick(0, 1))
            l.PlaceArray(root, leaves[pick(0, 3)], randomPlacement(40), pick(1, 3), pick(1, 3),
                         pick(25, 40) * 10, pick(25, 40) * 10);
        l.Save();

        std::vector<Instance> before;
        // The expected coverage comes from the library as saved, before the run.
        Flatten(l.lib, root, {}, before);
        const Raster flatBefore = Flat(l.lib, before);
        try {
            l.Run(margin);
        } catch (const Error &e) {
            FAIL() << "seed " << seed << ": " << e.DomainText() << ": " << e.Message();
        }
        std::vector<Instance> after;
        Flatten(l.lib, root, {}, after);
        Raster flatAfter = Flat(l.lib, after);
        // Counts may differ where shapes overlap, so only whether each pixel is covered is
        // compared.
        for (size_t p = 0; p < flatBefore.count.size(); ++p)
            ASSERT_EQ(flatBefore.count[p] > 0, flatAfter.count[p] > 0)
                << "seed " << seed << " pixel " << p;

        // For each leaf cell its zone: the pixels within the margin of its own geometry (less
        // one pixel, to stay clear of touching edges) and outside it. What covers the zone from
        // elsewhere must be the same for every instance.
        std::map<int32_t, std::vector<std::vector<bool>>> seen;
        std::map<int32_t, std::vector<Point>> zones;
        for (const Instance &inst : after) {
            if (!(l.lib.cells[inst.cell]->flags & Cell::CellLeaf)) continue;
            std::vector<Point> &zone = zones[inst.cell];
            if (zone.empty()) {
                // The zone is built once per leaf, in the leaf's own coordinates, on a raster wide
                // enough for its rectangles and the reach around them.
                Raster mine(-400, -400, 600, 600);
                for (const Box &b : OwnRects(l.lib, inst.cell)) mine.Add(b, 1);
                // With a margin of 30 the reach is 20, which is up to two pixels either way from a
                // covered pixel.
                const int32_t reach = margin - 10;
                for (int32_t x = -395; x < 600; x += 10) {
                    for (int32_t y = -395; y < 600; y += 10) {
                        if (*mine.At(Point(x, y))) continue;
                        bool near = false;
                        for (int32_t dx = -reach; dx <= reach && !near; dx += 10)
                            for (int32_t dy = -reach; dy <= reach && !near; dy += 10) {
                                // Neighbours past the raster's edge come back null and count as
                                // empty.
                                const int *c = mine.At(Point(x + dx, y + dy));
                                near = c && *c;
                            }
                        if (near) zone.emplace_back(x, y);
                    }
                }
            }
            // The instance's own geometry covers no pixel of the zone: whatever does is its
            // surroundings.
            std::vector<bool> view;
            for (const Point &p : zone) {
                // Each zone centre is carried to root coordinates by the instance's chain and
                // looked up in the flattened result.
                const int *all = flatAfter.At(Place(inst.chain, p));
                view.push_back(all && *all > 0);
            }
            seen[inst.cell].push_back(view);
        }
        // Every instance of a leaf must see the same pattern as its first instance.
        for (const auto &cell : seen)
            for (const auto &view : cell.second)
                ASSERT_EQ(view, cell.second.front())
                    << "seed " << seed << " cell " << *l.lib.cells[cell.first]->name;
    }
}

}  // namespace
