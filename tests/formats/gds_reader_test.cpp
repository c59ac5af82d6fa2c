/*
 * Tests the GDSII reader from start to finish. Each test builds a stream with GdsBytes, whose
 * calls write records by their standard GDSII type numbers, and passes it to Read, which returns
 * the error text or an empty string. The test then checks the printed report through Output,
 * Printed and Count, the per-read tallies in last_, and the library in lib_. Layers are keyed as
 * layer times 256 plus datatype, so 256 is layer 1 datatype 0. A test that reads more than once
 * calls SetUp first to get a fresh library, except where a later read must land in the library of
 * an earlier one.
 */
#include "formats/gds_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/formats/gds_reader_harness.h"

using gdstest::Bytes;
using gdstest::FixtureLibrary;
using gdstest::GdsBytes;
using gdstest::GdsReadTest;

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// The fixture's TOP holds a 1000 by 1000 square on layer 1, a text on layer 2 and one reference to
// SUB at (2000, 0). SUB holds a 100 by 100 square, so TOP's box reaches x = 2000 + 100 = 2100.
TEST_F(GdsReadTest, FixtureLibrarySummaryHierarchyAndFiles) {
    ASSERT_EQ("", Read(FixtureLibrary()));
    // Progress lines go by the fraction of the file read after each structure.
    EXPECT_EQ(
        "DB unit=1.000000e-09 meter\n"
        "68% read\n"
        "98% read\n"
        "\n"
        "Defined Layers:\n"
        "  1 0\n"
        "  2 0\n"
        "\n"
        "Total 2 cells:\n"
        "  Total 2 cells newly defined\n"
        "  1 texts, 0 nodes, 0 boxes, 0 properties\n"
        "  2 boundary & 0 path geometries, 0 45, 0 arbitrary angles\n"
        "  1 single & 0 arrary references (0 duplicates), 0 magnifications\n"
        "Hierarchy depth = 1\n"
        "  Root TOP: (0 0) - (2100 1000) nm\n",
        Output());
    // The memory line is checked only by its count, not by its figure.
    EXPECT_EQ(1, Count("Total Memory = "));

    EXPECT_EQ("LIB", lib_->name);
    EXPECT_EQ(600, lib_->streamVersion);
    EXPECT_EQ(1.0, lib_->unitsPerNm);
    // 256 and 512 are layers 1 and 2 with datatype 0.
    EXPECT_EQ((std::set<int32_t>{256, 512}), lib_->layers);
    ASSERT_EQ(1u, lib_->roots.size());
    EXPECT_EQ("TOP", NameOf(lib_->roots[0]));
    EXPECT_EQ(Box(0, 0, 1000, 1000), Polygons("TOP", 256)[0]);
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 100, 100)}), Polygons("SUB", 256));
    EXPECT_EQ((std::vector<std::string>{"500 500 512 hello"}), Texts("TOP"));
    // SUB references nothing and carries the leaf flag; TOP references SUB and does not.
    EXPECT_TRUE(CellOf("SUB")->flags & Cell::CellLeaf);
    EXPECT_FALSE(CellOf("TOP")->flags & Cell::CellLeaf);
    EXPECT_EQ(Box(0, 0, 2100, 1000), CellOf("TOP")->box);
    ASSERT_EQ(1u, Refs("TOP").size());
    EXPECT_EQ("SUB", NameOf(Refs("TOP")[0].cell));
    EXPECT_EQ(Point(2000, 0), Point(Refs("TOP")[0]));

    // The directory files make a library that opens again.
    LibraryDatabase again(libDir_, 0);
    // A second database over the same directory reads the info, names and texts back in this
    // order; only after that are cells found and loaded from the files alone.
    again.ReadInfo();
    again.ReadNames();
    again.ReadTexts();
    ASSERT_NE(nullptr, again.FindCell("TOP"));
    ASSERT_NE(nullptr, again.FindCell("SUB"));
    EXPECT_EQ(Box(0, 0, 2100, 1000), again.FindCell("TOP")->box);
    again.LoadCell(again.FindCell("TOP"), false);
    // LoadCell fills shapeLists by layer key; TOP has a single list, on layer 1.
    EXPECT_EQ(1u, again.FindCell("TOP")->shapeLists.count(256));
}

TEST_F(GdsReadTest, GzipFileReadsTheSame) {
    // The third argument of Read selects the gzip form of the same fixture; the root line and
    // SUB's square must match the plain read.
    ASSERT_EQ("", Read(FixtureLibrary(), {}, true));
    EXPECT_TRUE(Printed("  Root TOP: (0 0) - (2100 1000) nm"));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 100, 100)}), Polygons("SUB", 256));
}

TEST_F(GdsReadTest, ProblemReportsStopAfterTheLimit) {
    GdsBytes g;
    g.Library().Structure("BAD");
    // Boundary closes each ring, so every one of these is three points with two distinct ones,
    // which is a line.
    for (int i = 0; i < 25; ++i) g.Boundary(1, 0, {{i, 0}, {i + 10, 0}});  // two distinct points
    g.Rect(1, 0, 0, 0, 10, 10).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    // Only the first 20 of the 25 problems are reported in detail.
    EXPECT_EQ(20, Count("Warning: point/line polygon at ("));
    // The report names the last distinct vertex read.
    EXPECT_TRUE(
        Printed("Warning: point/line polygon at (10, 0)nm on layer (1 0) & cell BAD, skip"));
    EXPECT_EQ(1, Count("Same warning will not be shown any more\n"));
    // The reported vertex for boundary i is (i + 10, 0). The twentieth report, i = 19, names (29,
    // 0) before the cut-off notice, and i = 20 at (30, 0) is never printed.
    EXPECT_LT(out_.find("(29, 0)nm"), out_.find("Same warning"));
    EXPECT_EQ(std::string::npos, out_.find("(30, 0)nm"));
    // The summary still counts all 25, and only the trailing rectangle is kept as a geometry.
    EXPECT_TRUE(Printed("25 problem polygons in cell BAD"));
    EXPECT_TRUE(Printed("  Detailed problem reports are limited to 20 cases"));
    EXPECT_TRUE(Printed("  1 boundary & 0 path geometries, 0 45, 0 arbitrary angles"));
}

// Database units per nanometre come out as 1e-9 divided by the DB unit. For example, 1e-10 gives
// 10, so the 1000-unit square spans 100 nm.
TEST_F(GdsReadTest, UnitsGiveDatabaseUnitsPerNanometre) {
    struct Case {
        double user, db, perNm;
        const char *root;
    } cases[] = {
        {1e-3, 1e-9, 1.0, "  Root T: (0 0) - (1000 1000) nm"},
        {1e-4, 1e-10, 10.0, "  Root T: (0 0) - (100 100) nm"},
        {1e-2, 1e-8, 0.1, "  Root T: (0 0) - (10000 10000) nm"},
    };
    for (const Case &c : cases) {
        SetUp();
        GdsBytes g;
        g.Library("L", c.user, c.db).Structure("T").Rect(1, 0, 0, 0, 1000, 1000);
        ASSERT_EQ("", Read(g.EndStructure().EndLibrary()));
        EXPECT_EQ(c.perNm, lib_->unitsPerNm);
        EXPECT_EQ(c.user, lib_->userUnit);
        EXPECT_EQ(c.db, lib_->dbUnit);
        EXPECT_TRUE(Printed(c.root)) << out_;
    }
    // The customary 1e-9 bytes, a hair off the double, still give 1 unit per nm.
    GdsBytes g;
    // HEADER version 5, BGNLIB with twelve zero date fields, then LIBNAME.
    g.Int16(0, {5}).Int16(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).String(2, "L");
    // UNITS (type 3) is written raw with data type 5, eight-byte reals, so the reader gets exactly
    // these bytes rather than the builder's own encoding.
    g.Record(3, 5,
             {0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xEF, 0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B,
              0x5A, 0x51});
    g.Structure("T").Rect(1, 0, 0, 0, 5, 5).EndStructure().EndLibrary();
    SetUp();
    ASSERT_EQ("", Read(g));
    EXPECT_EQ(1.0, lib_->unitsPerNm);
}

TEST_F(GdsReadTest, BoundaryPointCounts) {
    GdsBytes g;
    g.Library().Structure("C");
    // Boundary adds the closing point, which gives the point counts in the trailing comments.
    g.Boundary(1, 0, {{0, 0}, {10, 0}, {0, 10}});                             // 4 points: stored
    g.Boundary(1, 0, {{20, 0}, {30, 0}});                                     // 3 points: a line
    // A raw BOUNDARY with a single XY point and no closing point draws both the single-point
    // warning and a point/line report; the problem count of 3 matches the three warnings.
    g.Record(8, 0).Int16(13, {1}).Int16(14, {0}).XY({{40, 0}}).EndElement();  // one point
    g.EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    EXPECT_EQ(1, last_.boundaries);
    EXPECT_EQ(1, Count("Warning: illegal single point\n"));
    EXPECT_EQ(2, Count("Warning: point/line polygon at"));
    EXPECT_TRUE(Printed("Warning: point/line polygon at (30, 0)nm on layer (1 0) & cell C, skip"));
    EXPECT_TRUE(Printed("Warning: point/line polygon at (40, 0)nm on layer (1 0) & cell C, skip"));
    EXPECT_TRUE(Printed("3 problem polygons in cell C"));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 10, 10)}), Polygons("C", 256));
}

// Boundaries of the plain form are decoded at once from the read buffer; the same boundaries
// with an element flags record are read record by record. Both cells must come out the same,
// also for the boundaries that run across the end of the buffer (the file passes a megabyte):
// rectangles, staircases, lines, single points and layers out of range.
TEST_F(GdsReadTest, BoundariesReadWholeEqualThoseReadRecordByRecord) {
    // A fixed seed keeps the generated file the same on every run.
    std::mt19937 gen(11);
    auto pick = [&gen](int n) { return static_cast<int32_t>(gen() % static_cast<uint32_t>(n)); };
    std::vector<std::pair<int, Points>> boundaries;
    for (int i = 0; i < 20000; ++i) {
        // About one boundary in 200 goes to layer 20000, out of range; the rest go to layers 1 to
        // 3.
        const int layer = pick(200) == 0 ? 20000 : 1 + pick(3);
        const int32_t x = pick(100000) - 50000, y = pick(100000) - 50000, s = 1 + pick(500);
        Points ring;
        // pick(8) gives 0 for a staircase and 1 for a line; 2 to 7 fall to the default rectangle,
        // so three quarters are rectangles.
        switch (pick(8)) {
            case 0:  // a staircase
                ring = {{x, y},         {x + 2 * s, y},     {x + 2 * s, y + s},
                        {x + s, y + s}, {x + s, y + 2 * s}, {x, y + 2 * s}};
                break;
            case 1:  // a line
                ring = {{x, y}, {x + s, y}};
                break;
            default:
                // The fourth point first takes y + 1 and is then lifted to the third point's y,
                // giving a rectangle s wide. For example, x = y = 0, s = 5 and pick 9 give (0,0),
                // (5,0), (5,10), (0,10).
                ring = {{x, y}, {x + s, y}, {x + s, y + pick(900) + 1}, {x, y + 1}};
                ring[3].second = ring[2].second;
                break;
        }
        boundaries.push_back({layer, ring});
    }
    GdsBytes g;
    g.Library();
    // The same list is written twice. The second pass puts an ELFLAGS record (type 38) before
    // LAYER, which per the comment above sends those boundaries down the record-by-record path.
    for (bool flagged : {false, true}) {
        g.Structure(flagged ? "FLAGGED" : "PLAIN");
        for (size_t i = 0; i < boundaries.size(); ++i) {
            const auto &[layer, points] = boundaries[i];
            g.Record(8, 0);
            if (flagged) g.Int16(38, {0});
            g.Int16(13, {layer}).Int16(14, {0});
            // Every hundredth a single point, which no ring closes.
            if (i % 100 == 7) {
                g.XY({points.front()});
            } else {
                Points closed = points;
                closed.push_back(points.front());
                g.XY(closed);
            }
            g.EndElement();
        }
        g.EndStructure();
    }
    g.EndLibrary();
    // 1 << 21 is 2 MiB, so many boundaries straddle buffer ends.
    ASSERT_GT(g.bytes.size(), 1u << 21);
    ASSERT_EQ("", Read(g));
    for (int layer = 1; layer <= 3; ++layer) {
        const std::vector<Box> plain = Polygons("PLAIN", layer * 256);
        // Over 3000 shapes per layer keeps the equality check from passing on near-empty lists.
        EXPECT_GT(plain.size(), 3000u);
        EXPECT_TRUE(plain == Polygons("FLAGGED", layer * 256)) << "layer " << layer;
    }
    // Each cell gets exactly one problem summary, and both cells agree on it.
    EXPECT_EQ(Count("problem polygons in cell PLAIN"), Count("problem polygons in cell FLAGGED"));
    EXPECT_EQ(1, Count("problem polygons in cell PLAIN"));
}

TEST_F(GdsReadTest, SelfCrossingBoundaryKeepsBothLobes) {
    // Its two lobes wind opposite ways: oriented by its total area, one would be negative and
    // every merge would drop it. Stored instead as one polygon per lobe, both counter-clockwise.
    GdsBytes g;
    g.Library().Structure("C");
    // The first boundary crosses itself, so its two lobes wind opposite ways; the second is a 10
    // by 10 square of area 100.
    g.Boundary(1, 0, {{18385, 503}, {18531, 973}, {18375, 893}, {18644, 895}});
    g.Boundary(1, 0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    g.EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    EXPECT_EQ(2, last_.boundaries);
    Cell *cell = CellOf("C");
    lib_->LoadCell(cell, false);
    long double area2 = 0;
    int polygons = 0;
    // A shape may carry several placements, each a copy of its ring, so rings are checked and
    // summed per placement.
    for (Shape *s = cell->shapeLists[256].head; s; s = s->next) {
        PointList ring;
        s->outline->ToPointList(ring);
        for (Placement *p = s->placements.head; p; p = p->next) {
            // A positive doubled signed area means counter-clockwise.
            EXPECT_GT(PointList::SignedArea2(ring.head), 0);
            area2 += PointList::SignedArea2(ring.head);
            ++polygons;
        }
        ring.Clear();
    }
    // The loaded shapes are released once they have been measured.
    cell->ClearLayers();
    // Three polygons are the square and the two lobes.
    EXPECT_EQ(3, polygons);
    // The lobes' exact areas, from the crossing of the first and third edges: 32008.7 in
    // all, give or take the crossing rounded to the grid.
    EXPECT_NEAR(static_cast<double>(area2 / 2), 100 + 32008.7, 150);
}

TEST_F(GdsReadTest, OpenBoundaryEndsTheReadButANodeMayBeOpen) {
    GdsBytes node;
    // A NODE (type 21) may be left open or hold a single point, and it is neither closed nor
    // warned about.
    node.Library().Structure("C").Record(21, 0).Int16(13, {1}).Int16(42, {0});
    node.XY({{0, 0}, {10, 0}, {10, 10}}).EndElement();
    node.Record(21, 0).Int16(13, {1}).Int16(42, {0}).XY({{5, 5}}).EndElement();
    node.Rect(1, 0, 0, 0, 1, 1).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(node));
    EXPECT_TRUE(Printed("  0 texts, 2 nodes, 0 boxes, 0 properties"));
    EXPECT_EQ(0, Count("illegal single point"));

    SetUp();
    GdsBytes open;
    open.Library().Structure("C").Record(8, 0).Int16(13, {1}).Int16(14, {0});
    // The last point (2000, 7) differs from the first, which ends the read with an error naming
    // that point.
    open.XY({{0, 0}, {10, 0}, {10, 10}, {2000, 7}}).EndElement().EndStructure().EndLibrary();
    EXPECT_EQ("GDSIN: Last point does not match with first point in Boundary data", Read(open));
    EXPECT_TRUE(
        Printed("ERROR: Last point does not match with first point at (2000, 7)nm on cell C"));
}

TEST_F(GdsReadTest, LayerFilterAndMap) {
    // The filter admits only layer 1 datatype 0, and the map moves that key to layer 2.
    const std::set<int32_t> filter{1 * 256 + 0};
    const std::map<int32_t, int32_t> map{{256, 512}};
    GdsBytes g;
    g.Library().Structure("C").Rect(1, 2, 0, 0, 10, 10).Rect(1, 0, 20, 0, 30, 10);
    // The (1 2) rectangle is filtered out, and the (1 0) rectangle ends up on layer 2. The line's
    // warning names the mapped layer (2 0).
    g.Boundary(1, 0, {{0, 50}, {9, 50}}).Text(1, 0, 3, 3, "t").EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g, [&](GdsReader &r) {
                  r.layerFilter = &filter;
                  r.layerMap = &map;
              }));
    EXPECT_EQ(1, last_.boundaries);
    EXPECT_TRUE(Printed("Warning: point/line polygon at (9, 50)nm on layer (2 0) & cell C, skip"));
    EXPECT_EQ((std::set<int32_t>{256, 512}), lib_->layers);
    EXPECT_EQ((std::vector<Box>{Box(20, 0, 30, 10)}), Polygons("C", 512));
    // The text keeps key 256, and that layer stays among the defined ones.
    EXPECT_EQ((std::vector<std::string>{"3 3 256 t"}), Texts("C"));
    EXPECT_TRUE(Printed("1 problem polygons in cell C"));
}

TEST_F(GdsReadTest, PrefixNamesStructuresAndReferences) {
    GdsBytes g;
    g.Library().Structure("T").SRef("S", 0, 0).ARef("S", 2, 1, {{0, 0}, {20, 0}, {0, 0}});
    g.EndStructure().Structure("S").Rect(1, 0, 0, 0, 5, 5).EndStructure().EndLibrary();
    // The prefix applies both to structure names and to the names that references point to, so no
    // unprefixed S is made.
    ASSERT_EQ("", Read(g, [](GdsReader &r) { r.cellNamePrefix = "P"; }));
    ASSERT_NE(nullptr, CellOf("PT"));
    ASSERT_NE(nullptr, CellOf("PS"));
    EXPECT_EQ(nullptr, CellOf("S"));
    EXPECT_EQ(2u, lib_->cells.size());
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 5, 5)}), Polygons("PS", 256));
    // The array's column step is 20 / 2 = 10, so its elements sit at x = 0 and 10. With S's 5-unit
    // square, the root box reaches 15.
    EXPECT_TRUE(Printed("  Root PT: (0 0) - (15 5) nm"));
}

// A structure that appears again replaces its first definition, including its references.
TEST_F(GdsReadTest, LaterAndRepeatedStructures) {
    GdsBytes g;
    g.Library().Structure("A").SRef("B", 0, 0).SRef("C", 100, 0).EndStructure();
    g.Structure("B").Rect(1, 0, 0, 0, 10, 10).EndStructure();
    g.Structure("C").Rect(1, 0, 0, 0, 10, 10).EndStructure();
    g.Structure("A").SRef("C", 0, 500).Rect(2, 0, 0, 0, 1, 1).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    // A counts as redefined once, not as a new cell.
    EXPECT_TRUE(Printed("  Total 3 cells newly defined and 1 cells redefined"));
    EXPECT_EQ(1, last_.redefined);
    // Only the second A's reference to C, at (0, 500), remains.
    ASSERT_EQ(1u, Refs("A").size());
    EXPECT_EQ(Point(0, 500), Point(Refs("A")[0]));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 1, 1)}), Polygons("A", 512));
    // B lost its only parent with A's second definition.
    std::vector<std::string> roots;
    // B lost its parent and becomes a root; C is still referenced by the second A.
    for (int32_t r : lib_->roots) roots.push_back(NameOf(r));
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), roots);
}

TEST_F(GdsReadTest, DuplicatesAreStoredOnce) {
    GdsBytes g;
    g.Library().Structure("S").Rect(1, 0, 0, 0, 10, 10).EndStructure();
    // The two identical rectangles collapse into one placement, while the one at x = 50 is a
    // second placement of the same shape.
    g.Structure("T").Rect(1, 0, 0, 0, 10, 10).Rect(1, 0, 0, 0, 10, 10).Rect(1, 0, 50, 0, 60, 10);
    g.SRef("S", 7, 7);
    // An SREF to S at the same point with MAG 3 counts as a duplicate of the plain one. It is
    // reported as a magnification, and the kept reference has a magnification of 1.
    g.Record(10, 0).String(18, "S").Int16(26, {0}, 1).Real(27, {3}).XY({{7, 7}}).EndElement();
    g.EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    EXPECT_EQ(1, Shapes("T", 256));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 10, 10), Box(50, 0, 60, 10)}), Polygons("T", 256));
    ASSERT_EQ(1u, Refs("T").size());
    EXPECT_EQ(1.0f, Refs("T")[0].mag);
    EXPECT_TRUE(Printed("  2 single & 0 arrary references (1 duplicates), 1 magnifications"));
    EXPECT_TRUE(Printed("  Sref magnification=3.000000 at (7, 7)nm on cell S under cell T"));
}

// AREF's three points are the origin, the end of the columns and the end of the rows, and each
// step is that span divided by the count. For "plain", 30 / 3 = 10 along x and 40 / 2 = 20 along
// y.
TEST_F(GdsReadTest, ArrayReferences) {
    struct Case {
        const char *what;
        int code;  // 0 or 1 (ANGLE 90)
        int cols, rows;
        Points xy;
        int singles, arrays;
        std::vector<Point> elements;  // sorted
    } cases[] = {
        {"one by one", 0, 1, 1, {{5, 6}, {5, 6}, {5, 6}}, 1, 0, {{5, 6}}},
        {"plain",
         0,
         3,
         2,
         {{0, 0}, {30, 0}, {0, 40}},
         0,
         1,
         {{0, 0}, {0, 20}, {10, 0}, {10, 20}, {20, 0}, {20, 20}}},
        {"quarter turn, columns up",
         1,
         3,
         2,
         {{0, 0}, {0, 30}, {40, 0}},
         0,
         1,
         {{0, 0}, {0, 10}, {0, 20}, {20, 0}, {20, 10}, {20, 20}}},
        {"quarter turn, columns along x",
         1,
         3,
         2,
         {{0, 0}, {30, 0}, {0, 40}},
         0,
         1,
         {{0, 0}, {0, 20}, {10, 0}, {10, 20}, {20, 0}, {20, 20}}},
        {"one column, anywhere",
         0,
         1,
         3,
         {{0, 0}, {7, 9}, {0, 30}},
         0,
         1,
         {{0, 0}, {0, 10}, {0, 20}}},
        {"diagonal lattice",
         0,
         2,
         2,
         {{0, 0}, {20, 20}, {-20, 20}},
         4,
         0,
         {{-10, 10}, {0, 0}, {0, 20}, {10, 10}}},
        {"between units", 0, 3, 1, {{0, 0}, {10, 0}, {0, 0}}, 3, 0, {{0, 0}, {3, 0}, {7, 0}}},
    };
    // With ANGLE 90, the column span (0, 30) gives steps (0, 10) and the row span (40, 0) gives
    // (20, 0). One column ignores its column point. The diagonal steps (10, 10) and (-10, 10) run
    // off the axes, so the array becomes four single references. In "between units", 10 / 3 is not
    // whole, so the elements land at 0, 3.33 rounded to 3, and 6.67 rounded to 7.
    for (const Case &c : cases) {
        SetUp();
        GdsBytes g;
        g.Library().Structure("S").Rect(1, 0, 0, 0, 1, 1).EndStructure().Structure("T");
        g.Record(11, 0).String(18, "S");
        if (c.code) g.Int16(26, {0}, 1).Real(28, {90});
        g.Int16(19, {c.cols, c.rows}).XY(c.xy).EndElement().EndStructure().EndLibrary();
        ASSERT_EQ("", Read(g)) << c.what;
        EXPECT_EQ(c.singles, last_.singles) << c.what;
        EXPECT_EQ(c.arrays, last_.arrays) << c.what;
        std::vector<Point> elements;
        for (const ARef &ref : Refs("T")) {
            EXPECT_EQ(c.code, ref.code) << c.what;
            // Single references give their own point; arrays are expanded through ElementOffset
            // for every column and row.
            if (!ref.IsArray()) {
                elements.push_back(ref);
                continue;
            }
            for (int i = 0; i < ref.cols; ++i)
                for (int j = 0; j < ref.rows; ++j) elements.push_back(ref.ElementOffset(i, j));
        }
        std::sort(elements.begin(), elements.end(), [](const Point &a, const Point &b) {
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        });
        EXPECT_EQ(c.elements, elements) << c.what;
        // The expansion notice appears once, only when an array was turned into several singles.
        EXPECT_EQ(c.singles > 1 ? 1 : 0, Count("runs off its axes, expanded into")) << c.what;
    }
}

// A zero or negative count is an error. 30000 by 30000 is 9e8 elements, and the off-axis column
// step (7, 7) would need them all expanded.
TEST_F(GdsReadTest, BadArraysAreErrors) {
    struct Case {
        int cols, rows;
        std::string error;
    } cases[] = {
        {0, 2, "GDSIN: Array Reference to S has 0 columns and 2 rows"},
        {3, -1, "GDSIN: Array Reference to S has 3 columns and -1 rows"},
        {30000, 30000,
         "GDSIN: Array Reference to S of 30000 x 30000 elements off its axes is too large to "
         "expand"},
    };
    for (const Case &c : cases) {
        SetUp();
        GdsBytes g;
        g.Library().Structure("S").Rect(1, 0, 0, 0, 1, 1).EndStructure().Structure("T");
        g.ARef("S", c.cols, c.rows, {{0, 0}, {7, 7}, {0, 9}}).EndStructure().EndLibrary();
        EXPECT_EQ(c.error, Read(g));
        // After any of these errors the library holds no cells.
        EXPECT_TRUE(lib_->cells.empty());
    }
}

TEST_F(GdsReadTest, AnglesOfReferences) {
    GdsBytes g;
    g.Library().Structure("S").Rect(1, 0, 0, 0, 1, 1).EndStructure().Structure("T");
    // An AREF, a TEXT and an SREF each carry ANGLE 30; the warning line is counted once, and the
    // SREF at (4000, 0) is named with its cell and parent.
    g.Record(11, 0).String(18, "S").Int16(26, {0}, 1).Real(28, {30}).Int16(19, {2, 1});
    g.XY({{0, 0}, {20, 0}, {0, 0}}).EndElement();
    g.Record(12, 0).Int16(13, {3}).Int16(22, {0}).Int16(26, {0}, 1).Real(28, {30});
    g.XY({{0, 0}}).String(25, "x").EndElement();
    g.SRef("S", 1, 1);
    g.Record(10, 0).String(18, "S").Int16(26, {0}, 1).Real(28, {30}).XY({{4000, 0}}).EndElement();
    g.EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    EXPECT_EQ(1, Count("Warning: Arbitrary angle "));
    EXPECT_TRUE(Printed("Warning: Arbitrary angle 30 changed to manhattan angle"));
    EXPECT_TRUE(Printed("  cell S under cell T at (4000, 0)nm"));
}

// Half the width 10 is 5. Type 0 ends flush with the points, types 1 and 2 extend both ends by 5,
// and types 3 and 4 use BGNEXTN 3 and ENDEXTN 7, giving -3 to 107. A negative width gives the same
// box as a positive one.
TEST_F(GdsReadTest, PathEnds) {
    struct Case {
        int type, width;
        Box box;
    } cases[] = {
        {0, 10, Box(0, -5, 100, 5)},  {1, 10, Box(-5, -5, 105, 5)}, {2, 10, Box(-5, -5, 105, 5)},
        {3, 10, Box(-3, -5, 107, 5)}, {4, 10, Box(-3, -5, 107, 5)}, {2, -10, Box(-5, -5, 105, 5)},
    };
    for (const Case &c : cases) {
        SetUp();
        GdsBytes g;
        g.Library().Structure("P").Record(9, 0).Int16(13, {1}).Int16(14, {0});
        g.Int16(33, {c.type}).Int32(15, {c.width}).Int32(48, {3}).Int32(49, {7});
        g.XY({{0, 0}, {100, 0}}).EndElement().EndStructure().EndLibrary();
        ASSERT_EQ("", Read(g)) << c.type;
        EXPECT_EQ(1, last_.paths);
        EXPECT_EQ((std::vector<Box>{c.box}), Polygons("P", 256)) << c.type;
        // Round ends are kept as square ends with a warning at the first point.
        EXPECT_EQ(c.type == 1 ? 1 : 0, Count("Warning: Round tip path type found at (0, 0)nm"));
    }
    SetUp();
    GdsBytes g;
    // A one-point PATH is an error even though the file stops right after its ENDEL.
    g.Library().Structure("P").Record(9, 0).Int16(13, {1}).Int16(14, {0}).XY({{0, 0}});
    EXPECT_EQ("GDSIN: Too few points in Path.", Read(g.EndElement()));
}

TEST_F(GdsReadTest, LayersOutOfRangeAreSkipped) {
    GdsBytes g;
    // These break the layer range of 0 to 16383 and the datatype range of 0 to 255, checked by the
    // skipped cases and the kept (16383 255) box.
    g.Library().Structure("C").Rect(16384, 0, 0, 0, 1, 1).Rect(-1, 0, 0, 0, 1, 1);
    g.Rect(1, 256, 0, 0, 1, 1).Text(3, -2, 5, 5, "x").Rect(16383, 255, 0, 0, 2, 2);
    g.EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    EXPECT_EQ(4, last_.badLayers);
    EXPECT_EQ(1, last_.boundaries);
    EXPECT_TRUE(
        Printed("Warning: layer out of range at (0, 1)nm on layer (16384 0) & cell C, skip"));
    EXPECT_TRUE(Printed("Warning: layer out of range at (5, 5)nm on layer (3 -2) & cell C, skip"));
    EXPECT_TRUE(Printed("  4 elements skipped for layers out of range"));
    // Only the in-range key 16383 * 256 + 255 is defined.
    EXPECT_EQ((std::set<int32_t>{16383 * 256 + 255}), lib_->layers);
}

TEST_F(GdsReadTest, LineBreaksInNamesAndTexts) {
    GdsBytes g;
    // Each line-break character becomes one blank, so "\r\n" gives two blanks in "x  y".
    g.Library().Structure("A\nB").Text(1, 0, 0, 0, "x\r\ny").Rect(1, 0, 0, 0, 1, 1);
    g.EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g));
    EXPECT_NE(nullptr, CellOf("A B"));
    EXPECT_TRUE(Printed("Warning: Line break in cell name replaced by blank: A B"));
    EXPECT_TRUE(Printed("Warning: Line break in text replaced by blank: x  y"));
    EXPECT_EQ((std::vector<std::string>{"0 0 256 x  y"}), Texts("A B"));
}

TEST_F(GdsReadTest, FileEndsAndStrayRecords) {
    struct Case {
        const char *what;
        GdsBytes tail;  // after a first structure
        std::string error;
        std::string line;
    } cases[] = {
        {"no ENDLIB", GdsBytes(), "", "Warning: Library End missing at the end of file"},
        {"unknown record", GdsBytes().Record(60, 0, {1, 2}).EndLibrary(), "",
         "Warning: Unknown Record Type 60, skipping !"},
        {"TEXTNODE between elements",
         GdsBytes().Structure("B").Rect(1, 0, 0, 0, 1, 1).Record(20, 0).EndStructure(),
         "GDSIN: Structure End record missing", ""},
        {"record 200 in a structure", GdsBytes().Structure("B").Record(200, 0).EndStructure(),
         "GDSIN: Structure End record missing", ""},
        {"stray record after the structures", GdsBytes().Record(20, 0).EndLibrary(), "",
         "Warning: Library End missing"},
        {"no ENDSTR", GdsBytes().Structure("B").Rect(1, 0, 0, 0, 1, 1), "",
         "Warning: Structure End missing at the end of file"},
        {"no ENDEL",
         GdsBytes().Structure("B").Record(8, 0).Int16(13, {1}).Int16(14, {0}).XY(
             {{0, 0}, {1, 0}, {1, 1}, {0, 0}}),
         "", "Warning: Element End missing at the end of file"},
        {"no layer", GdsBytes().Structure("B").Record(8, 0).Int16(14, {0}),
         "GDSIN: Boundary data Layer missing", ""},
        {"a structure named by padding alone",
         GdsBytes().Structure(std::string(2, '\0')).Rect(1, 0, 0, 0, 1, 1).EndStructure(),
         "GDSIN: Cell without a name", ""},
        {"a placement of a name of padding alone",
         GdsBytes()
             .Structure("B")
             .Record(10, 0)
             .String(18, std::string(2, '\0'))
             .XY({{0, 0}})
             .EndElement()
             .EndStructure(),
         "GDSIN: Cell without a name", ""},
        {"property without value",
         GdsBytes()
             .Structure("B")
             .Record(10, 0)
             .String(18, "A")
             .XY({{0, 0}})
             .Int16(43, {1})
             .EndElement(),
         "GDSIN: Property value missing", ""},
    };
    for (const Case &c : cases) {
        SetUp();
        GdsBytes g;
        // Each tail follows a complete structure A. Where no error is expected, A must survive the
        // read.
        g.Library().Structure("A").Rect(1, 0, 0, 0, 1, 1).EndStructure().Append(c.tail);
        EXPECT_EQ(c.error, Read(g)) << c.what;
        if (!c.line.empty()) {
            EXPECT_TRUE(Printed(c.line)) << c.what << "\n" << out_;
        }
        if (c.error.empty()) {
            EXPECT_NE(nullptr, CellOf("A")) << c.what;
        }
    }
}

// The records must come in the order HEADER, BGNLIB, LIBNAME, UNITS; each case stops one record
// earlier than the next. A library without structures, a zero unit or units outside the reals'
// range are errors.
TEST_F(GdsReadTest, LibraryHeaderProblems) {
    struct Case {
        GdsBytes g;
        std::string error;
    } cases[] = {
        {GdsBytes(), "GDSIN: Library Header missing"},
        {GdsBytes().Int16(0, {5}), "GDSIN: Library Begin missing"},
        {GdsBytes().Int16(0, {5}).Int16(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "GDSIN: Library Name missing"},
        {GdsBytes().Int16(0, {5}).Int16(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).String(2, "L"),
         "GDSIN: UNITS missing (in GDSII)"},
        {GdsBytes().Library().EndLibrary(), "GDSIN: Empty library"},
        {GdsBytes().Library("L", 1e-3, 0), "GDSIN: Invalid UNITS: user unit 0.001, DB unit 0"},
        // Units finer than the writer's reals hold would be written as 0.
        {GdsBytes().Library("L", 1e-3, 1e-20),
         "GDSIN: Invalid units: user unit 0.001, DB unit 1e-20"},
        {GdsBytes().Library("L", 1e-20, 1e-9),
         "GDSIN: Invalid units: user unit 1e-20, DB unit 1e-09"},
        // A DB unit whose OASIS output would read back with a user unit past the reals' range.
        {GdsBytes().Library("L", 1e-3, 1e72),
         "GDSIN: Invalid units: user unit 0.001, DB unit 1e+72"},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(c.error, Read(c.g));
    }
    SetUp();
    GdsBytes unnamed;
    // An empty LIBNAME (type 2) followed by REFLIBS and FONTS gives only a warning.
    unnamed.Int16(0, {5}).Int16(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Record(2, 6);
    unnamed.Record(31, 6, Bytes(4, 'r')).Record(32, 6).Real(3, {1e-3, 1e-9});
    unnamed.Structure("A").Rect(1, 0, 0, 0, 1, 1).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(unnamed));
    EXPECT_TRUE(Printed("Warning: Library has no name"));
}

TEST_F(GdsReadTest, HierarchyCycleIsAnErrorAndLeavesTheLibrary) {
    GdsBytes g;
    g.Library().Structure("A").SRef("B", 0, 0).EndStructure();
    // A references B and B references A, a cycle.
    g.Structure("B").Rect(1, 0, 0, 0, 1, 1).SRef("A", 5, 5).EndStructure().EndLibrary();
    const std::string error = Read(g);
    EXPECT_EQ(0u, error.find("GDSIN: ")) << error;
    EXPECT_NE(std::string::npos, error.find("cycle")) << error;
    // After the cycle error the library is left with no cells, names, references or layers.
    EXPECT_TRUE(lib_->cells.empty());
    EXPECT_TRUE(lib_->cellNames.empty());
    EXPECT_TRUE(lib_->readerRefs.empty());
    EXPECT_TRUE(lib_->layers.empty());
}

TEST_F(GdsReadTest, FailedLoadLeavesAnEarlierLoadAsItWas) {
    // The fixture is read first, and the failing read below goes into the same library without
    // SetUp.
    ASSERT_EQ("", Read(FixtureLibrary()));
    const int32_t top = lib_->CellId("TOP"), sub = lib_->CellId("SUB");
    // These are SUB's stored fields, captured so they can be compared after the failed read.
    struct {
        Box box;
        int16_t fileNumber;
        int32_t dataStart, dataEnd;
        uint16_t flags;
    } const before{CellOf("SUB")->box, CellOf("SUB")->fileNumber, CellOf("SUB")->dataStart,
                   CellOf("SUB")->dataEnd, CellOf("SUB")->flags};
    const size_t texts = lib_->textTable.size();
    // Redefines SUB, adds cells, texts and a layer, then breaks.
    GdsBytes g;
    g.Library("OTHER").Structure("SUB").Rect(7, 0, 0, 0, 5000, 5000).SRef("NEW", 0, 0);
    g.EndStructure().Structure("NEW").Text(8, 0, 1, 1, "brand new").Rect(9, 0, 0, 0, 1, 1);
    // A BOUNDARY with LAYER but no DATATYPE breaks the read after SUB was redefined and NEW was
    // added.
    g.Record(8, 0).Int16(13, {1}).EndElement();
    EXPECT_EQ("GDSIN: Boundary data Type missing", Read(g));

    // Every change of the failed read is undone: the name, cells, names, texts, layers, references
    // and SUB's stored fields.
    EXPECT_EQ("LIB", lib_->name);
    EXPECT_EQ(2u, lib_->cells.size());
    EXPECT_EQ(2u, lib_->cellNames.size());
    EXPECT_EQ(-1, lib_->CellId("NEW"));
    EXPECT_EQ(texts, lib_->textTable.size());
    EXPECT_EQ(0u, lib_->textMap.count("brand new"));
    EXPECT_EQ((std::set<int32_t>{256, 512}), lib_->layers);
    EXPECT_EQ(2u, lib_->readerRefs.size());
    const Cell *s = CellOf("SUB");
    EXPECT_EQ(before.box, s->box);
    EXPECT_EQ(before.fileNumber, s->fileNumber);
    EXPECT_EQ(before.dataStart, s->dataStart);
    EXPECT_EQ(before.dataEnd, s->dataEnd);
    EXPECT_EQ(before.flags, s->flags);
    EXPECT_TRUE(Refs("SUB").empty());
    EXPECT_EQ(top, lib_->CellId("TOP"));
    EXPECT_EQ(sub, lib_->CellId("SUB"));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 100, 100)}), Polygons("SUB", 256));

    // The library takes a good load after that.
    GdsBytes more;
    // Layer 3 has the key 3 * 256 = 768.
    more.Library().Structure("MORE").Rect(3, 0, 0, 0, 4, 4).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(more));
    EXPECT_EQ(3u, lib_->cells.size());
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 4, 4)}), Polygons("MORE", 768));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 1000, 1000)}), Polygons("TOP", 256));
}

TEST_F(GdsReadTest, RemovedCellComesBackInItsSlot) {
    GdsBytes first;
    // E is referenced but never defined, so it is an empty cell.
    first.Library().Structure("A").Rect(1, 0, 0, 0, 10, 10).SRef("E", 100, 0).EndStructure();
    ASSERT_EQ("", Read(first.EndLibrary()));
    const int32_t e = lib_->CellId("E");
    // Removing empty cells clears E's slot but keeps its id in the name table.
    ASSERT_EQ(1, lib_->RemoveEmptyCells());
    ASSERT_EQ(nullptr, lib_->cells[e]);

    GdsBytes broken;
    broken.Library().Structure("E").Rect(2, 0, 0, 0, 5, 5).Record(8, 0);
    // The broken read leaves the slot empty and the id unchanged.
    EXPECT_EQ("GDSIN: Boundary data Layer missing", Read(broken));
    EXPECT_EQ(nullptr, lib_->cells[e]);
    EXPECT_EQ(e, lib_->CellId("E"));

    GdsBytes second;
    second.Library().Structure("E").Rect(2, 0, 0, 0, 5, 5).EndStructure().EndLibrary();
    // A good definition of E goes back into the same slot. A's root box reaches 100 + 5 = 105.
    ASSERT_EQ("", Read(second));
    EXPECT_EQ(e, lib_->CellId("E"));
    ASSERT_NE(nullptr, lib_->cells[e]);
    EXPECT_EQ("E", *lib_->cells[e]->name);
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 5, 5)}), Polygons("E", 512));
    EXPECT_TRUE(Printed("  Root A: (0 0) - (105 10) nm"));
}

}  // namespace
