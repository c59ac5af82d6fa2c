/*
 * Tests GdsWriter on libraries built through the WriterLibrary fixture: cells, rings, texts and
 * references are added and saved, then written by a lambda that WriteWith runs, returning the
 * file's bytes and, when asked, what the writer printed. ParseGds turns those bytes into records
 * and structures whose problems list must stay empty. The checks cover the exact library header,
 * which cells and elements a full write keeps, layer filtering and mapping, output scaling,
 * errors, boxes and paths, the chopping of polygons above the vertex limit into pieces that XOR to
 * nothing against the original, and writing one cell within a window.
 */
#include "formats/gds_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "tests/formats/gds_bytes.h"
#include "tests/formats/gds_parse.h"
#include "tests/formats/writer_library.h"

using gdstest::GdsElement;
using gdstest::GdsFile;
using gdstest::GdsStructure;
using gdstest::XYList;
using writertest::ExpectError;
using writertest::Ring;
using writertest::WriterLibrary;

namespace {

// Layer keys pack layer * 256 + datatype: kL2D5 is layer 2, datatype 5, read back below as 2 and
// 5.
constexpr int32_t kL1 = 1 * 256;
constexpr int32_t kL2D5 = 2 * 256 + 5;
constexpr int32_t kL10 = 10 * 256;

// The elements of one type in a structure.
std::vector<const GdsElement *> OfType(const GdsStructure &s, int type) {
    std::vector<const GdsElement *> out;
    for (const GdsElement &e : s.elements)
        if (e.type == type) out.push_back(&e);
    return out;
}

// A boundary's ring without its closing point, started at its lowest-left vertex.
XYList Canonical(const XYList &xy) {
    XYList ring(xy.begin(), xy.end() - 1);
    auto lowest = std::min_element(ring.begin(), ring.end());
    std::rotate(ring.begin(), lowest, ring.end());
    return ring;
}

// Canonical rings of the boundaries on one layer and datatype, sorted.
std::vector<XYList> Rings(const GdsStructure &s, int layer, int datatype) {
    std::vector<XYList> out;
    // Type 8 is BOUNDARY; sorting makes the comparison independent of write order.
    for (const GdsElement *e : OfType(s, 8))
        if (e->layer == layer && e->datatype == datatype) out.push_back(Canonical(e->xy));
    std::sort(out.begin(), out.end());
    return out;
}

XYList XYOf(const Ring &ring) {
    XYList out;
    for (const Point &p : ring) out.emplace_back(p.x, p.y);
    return out;
}

std::vector<XYList> Canonicals(const std::vector<Ring> &rings) {
    std::vector<XYList> out;
    for (const Ring &r : rings) {
        XYList xy = XYOf(r);
        // The first point is repeated so that Canonical, which drops a closing point, keeps every
        // vertex.
        xy.push_back(xy.front());
        out.push_back(Canonical(xy));
    }
    std::sort(out.begin(), out.end());
    return out;
}

Ring Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Counter-clockwise when x1 < x2 and y1 < y2.
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

class WriterLibraryTest : public WriterLibrary {};

TEST_F(WriterLibraryTest, LibraryHeaderRecords) {
    lib->name = "LIB";
    std::string out;
    const std::string bytes = WriteWith(
        [](GdsWriter &w, LibraryDatabase &l) {
            w.WriteLibraryHeader(l);
            w.WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDLIB);
        },
        &out);
    EXPECT_EQ("DB unit=1.000000e-09 meter\n", out);
    // HEADER holds version 600 (0x0258). The 24-byte BGNLIB body is taken from the output itself
    // at offset 10, after the 6-byte HEADER and the 4-byte BGNLIB header, since it carries the
    // current date. "LIB" is padded with a NUL to 4 bytes, making LIBNAME size 8. The UNITS reals
    // are the encodings of 1e-3 and 1e-9.
    const std::string expected = std::string("\x00\x06\x00\x02\x02\x58", 6) +  // HEADER 600
                                 std::string("\x00\x1c\x01\x02", 4) +
                                 bytes.substr(10, 24) +                       // BGNLIB
                                 std::string("\x00\x08\x02\x06LIB\x00", 8) +  // LIBNAME, padded
                                 std::string(
                                     "\x00\x14\x03\x05\x3e\x41\x89\x37\x4b\xc6\xa7\xf0"
                                     "\x39\x44\xb8\x2f\xa0\x9b\x5a\x54",
                                     20) +  // UNITS 1e-3, 1e-9
                                 std::string("\x00\x04\x04\x00", 4);
    EXPECT_EQ(expected, bytes);
    // Modification and access dates are the same full date and time.
    const GdsFile f = gdstest::ParseGds(bytes);
    EXPECT_TRUE(f.problems.empty());
    EXPECT_EQ(f.records[1].body.substr(0, 12), f.records[1].body.substr(12));
    // The year, the first value, follows the clock, so it is only bounded below.
    EXPECT_GE(gdstest::Int16At(f.records[1].body, 0), 2020);

    lib->name = "AB";
    const std::string two = WriteWith([](GdsWriter &w, LibraryDatabase &l) {
        w.WriteLibraryHeader(l);
        w.WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDLIB);
    });
    // An even-length name needs no padding: LIBNAME starts at offset 34, after HEADER (6) and
    // BGNLIB (28), with size 6.
    EXPECT_EQ(std::string("\x00\x06\x02\x06"
                          "AB",
                          6),
              two.substr(34, 6));
}

// LEAF: polygons of every stored form and a text; DOT: a single text (a point box); EMPTY:
// nothing; TOP: a rectangle and references to LEAF (rotated, reflected, magnified and an
// array) and to DOT.
class LibraryWrite : public WriterLibrary {
  protected:
    // The 0 in each LEAF reference and the 2 in the last SRef refer to LEAF and DOT, the first and
    // third cells made. Code 5 is reflection with 270 degrees, code 1 a quarter turn.
    void SetUp() override {
        WriterLibrary::SetUp();
        leaf = NewCell("LEAF");
        AddRings(leaf, kL1, leafL1);
        AddRings(leaf, kL2D5, leafL2);
        AddText(leaf, kL10, 5, 5, "VDD");
        NewCell("EMPTY");
        dot = NewCell("DOT");
        AddText(dot, kL10, 7, 7, "PIN");
        top = NewCell("TOP");
        AddRings(top, kL1, {Rect(-500, -500, -400, -450)});
        AddRef(top, new SRef(Trans(1000, 2000, 5, 2.0f), 0));
        AddRef(top, new ARef(Trans(0, 0, 1), 0, 3, 2, 10, 20));
        AddRef(top, new SRef(Trans(3, 3), 2));
        Save();
    }

    const std::vector<Ring> leafL1 = {Rect(0, 0, 10, 5),
                                      Rect(100, 0, 110, 5),
                                      {{40, 0}, {60, 0}, {60, 10}, {50, 10}, {50, 30}, {40, 30}}};
    const std::vector<Ring> leafL2 = {
        {{0, 50}, {10, 40}, {20, 40}, {30, 50}, {30, 60}, {20, 70}, {10, 70}, {0, 60}},
        {{40, 40}, {70, 50}, {50, 60}}};
    Cell *leaf = nullptr, *dot = nullptr, *top = nullptr;
};

TEST_F(LibraryWrite, EveryCellWithAnAreaIsWrittenWithItsGeometryTextsAndReferences) {
    std::string out;
    const GdsFile f =
        gdstest::ParseGds(WriteWith([](GdsWriter &w, LibraryDatabase &l) { w.Write(l); }, &out));
    EXPECT_EQ("DB unit=1.000000e-09 meter\n", out);
    EXPECT_EQ(std::vector<std::string>{}, f.problems);
    // The write leaves no cell data file open behind it.
    EXPECT_EQ(0, lib->openFileNumber);
    EXPECT_EQ(600, f.version);
    ASSERT_EQ(2u, f.structures.size());
    // The point-sized DOT is left out, and so is the reference to it.
    EXPECT_EQ("LEAF", f.structures[0].name);
    EXPECT_EQ("TOP", f.structures[1].name);

    const GdsStructure &l = f.structures[0];
    EXPECT_EQ(Canonicals(leafL1), Rings(l, 1, 0));
    EXPECT_EQ(Canonicals(leafL2), Rings(l, 2, 5));
    auto texts = OfType(l, 12);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(10, texts[0]->layer);
    EXPECT_EQ(0, texts[0]->datatype);
    EXPECT_EQ((XYList{{5, 5}}), texts[0]->xy);
    EXPECT_EQ("VDD", texts[0]->name);
    // -1: the text was written without STRANS, as for the identity array in the next test.
    EXPECT_EQ(-1, texts[0]->strans);

    const GdsStructure &t = f.structures[1];
    EXPECT_EQ(Canonicals({Rect(-500, -500, -400, -450)}), Rings(t, 1, 0));
    auto srefs = OfType(t, 10);
    ASSERT_EQ(1u, srefs.size());
    EXPECT_EQ("LEAF", srefs[0]->name);
    EXPECT_EQ((XYList{{1000, 2000}}), srefs[0]->xy);
    // Code 5 comes out as STRANS 0x8000 with ANGLE 270 and MAG 2.
    EXPECT_EQ(0x8000, srefs[0]->strans);
    EXPECT_EQ(2.0, srefs[0]->mag);
    EXPECT_EQ(270.0, srefs[0]->angle);
    auto arefs = OfType(t, 11);
    ASSERT_EQ(1u, arefs.size());
    EXPECT_EQ(3, arefs[0]->cols);
    EXPECT_EQ(2, arefs[0]->rows);
    // At code 1 the columns run along y with the second step, 3 x 20 = 60, and the rows along x
    // with the first, 2 x 10 = 20.
    EXPECT_EQ((XYList{{0, 0}, {0, 60}, {20, 0}}), arefs[0]->xy);
    // A rotation without reflection still writes an STRANS, here 0.
    EXPECT_EQ(0, arefs[0]->strans);
    EXPECT_EQ(90.0, arefs[0]->angle);
}

TEST_F(LibraryWrite, ArrayOfEvenCodeSpansItsStepsAlongTheAxes) {
    top->ClearLayers();
    // Code 0 with steps (10, 20): 3 columns reach x 5 + 30 = 35 and 2 rows reach y 7 + 40 = 47.
    AddRef(top, new ARef(Trans(5, 7, 0), 0, 3, 2, 10, 20));
    top->flags |= Cell::CellModified;
    Save();
    const GdsFile f =
        gdstest::ParseGds(WriteWith([](GdsWriter &w, LibraryDatabase &l) { w.Write(l); }));
    auto arefs = OfType(*f.Find("TOP"), 11);
    ASSERT_EQ(1u, arefs.size());
    EXPECT_EQ((XYList{{5, 7}, {35, 7}, {5, 47}}), arefs[0]->xy);
    // No STRANS for an unrotated, unreflected array.
    EXPECT_EQ(-1, arefs[0]->strans);
}

TEST_F(LibraryWrite, FilterMapAndIgnoredTexts) {
    // Only layers 1/0 and 10/0 pass the filter, and 1/0 is mapped to 7/3.
    const std::set<int32_t> filter = {kL1, kL10};
    const std::map<int32_t, int32_t> map = {{kL1, 7 * 256 + 3}};
    GdsFile f = gdstest::ParseGds(WriteWith([&](GdsWriter &w, LibraryDatabase &l) {
        w.layerFilter = &filter;
        w.layerMap = &map;
        w.Write(l);
    }));
    EXPECT_TRUE(f.problems.empty());
    const GdsStructure &l = *f.Find("LEAF");
    EXPECT_EQ(Canonicals(leafL1), Rings(l, 7, 3));
    // Three boundaries: the two on layer 2/5 are filtered out.
    EXPECT_EQ(3u, OfType(l, 8).size());
    EXPECT_EQ(1u, OfType(l, 12).size());
    // References are never filtered.
    EXPECT_EQ(1u, OfType(*f.Find("TOP"), 10).size());

    f = gdstest::ParseGds(WriteWith([&](GdsWriter &w, LibraryDatabase &l) {
        w.ignoreText = true;
        w.Write(l);
    }));
    EXPECT_TRUE(OfType(*f.Find("LEAF"), 12).empty());
    // ignoreText drops the text but keeps all five boundaries.
    EXPECT_EQ(5u, OfType(*f.Find("LEAF"), 8).size());
}

TEST_F(WriterLibraryTest, OutputScaleMultipliesEveryCoordinateButNotMagnifications) {
    Cell *child = NewCell("CHILD");
    AddRings(child, kL1, {Rect(0, 0, 10, 5)});
    Cell *top = NewCell("TOP");
    AddRings(top, kL1, {Rect(100, 0, 110, 5)});
    AddText(top, kL10, 1, 1, "A");
    AddRef(top, new SRef(Trans(3, 3, 0, 1.5f), 0));
    AddRef(top, new ARef(Trans(1, 1, 0), 0, 2, 2, 20, 30));
    Save();
    lib->outputScale = 2;
    const GdsFile f =
        gdstest::ParseGds(WriteWith([](GdsWriter &w, LibraryDatabase &l) { w.Write(l); }));
    EXPECT_TRUE(f.problems.empty());
    // The array at (1, 1) with 2 x 2 steps (20, 30) spans to (41, 1) and (1, 61) before doubling
    // to (82, 2) and (2, 122); the rectangle (100,0)-(110,5) doubles to (200,0)-(220,10).
    const GdsStructure &t = *f.Find("TOP");
    auto boundary = OfType(t, 8);
    ASSERT_EQ(1u, boundary.size());
    EXPECT_EQ((XYList{{200, 0}, {220, 0}, {220, 10}, {200, 10}, {200, 0}}), boundary[0]->xy);
    EXPECT_EQ((XYList{{2, 2}}), OfType(t, 12).at(0)->xy);
    const GdsElement *sref = OfType(t, 10).at(0);
    EXPECT_EQ((XYList{{6, 6}}), sref->xy);
    EXPECT_EQ(1.5, sref->mag);
    // Corners from the steps first, then scaled.
    EXPECT_EQ((XYList{{2, 2}, {82, 2}, {2, 122}}), OfType(t, 11).at(0)->xy);
}

TEST_F(WriterLibraryTest, FailuresAreErrorsNotDamagedRecords) {
    // A path under a nonexistent directory cannot be opened.
    const std::string bad = dir.File("no/such/dir/x.gds");
    ExpectError([&] { GdsWriter w(bad, false); }, ("Cannot open file " + bad + "!").c_str(),
                "GDSOUT");

    Cell *far = NewCell("FAR");
    AddRings(far, kL1, {Rect(2000000000, 0, 2000000010, 10)});
    Save();
    // 2000000000 x 2 is already beyond INT32_MAX (2147483647).
    lib->outputScale = 2;
    ExpectError([&] { WriteWith([](GdsWriter &w, LibraryDatabase &l) { w.Write(l); }); },
                "Coordinate 2000000000 scaled by 2 is out of range", "GDSOUT");
    // A failed write still closes the cell data it opened.
    EXPECT_EQ(0, lib->openFileNumber);

    // A text too long for one record is refused, never cut.
    lib->outputScale = 1;
    // 70000 characters exceed the 65530-byte body the records test shows one record accepts.
    AddText(far, kL10, 0, 0, std::string(70000, 'x'));
    far->flags |= Cell::CellModified;
    Save();
    try {
        WriteWith([](GdsWriter &w, LibraryDatabase &l) { w.Write(l); });
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ("GDSOUT", e.DomainText());
    }
}

TEST_F(WriterLibraryTest, BoxesAndPaths) {
    // The stack Cell gets just a name; BeginStructure opens the structure and the ENDSTR written
    // by hand closes it.
    const GdsFile f = gdstest::ParseGds(WriteWith([](GdsWriter &w, LibraryDatabase &l) {
        w.WriteLibraryHeader(l);
        Cell cell;
        const std::string name = "S";
        cell.name = &name;
        w.BeginStructure(cell);
        w.WriteBox(Box(0, 0, 10, 20), 3, 4);
        w.WriteBoxBoundary(Box(0, 0, 10, 20), 5, 6);
        GdsPath path;
        path.points = {Point(0, 0), Point(100, 0), Point(100, 50)};
        path.pathType = 2;
        path.width = 8;
        w.WritePath(path, 7, 1);
        path.pathType = 0;
        path.width = 0;
        w.WritePath(path, 7, 2);
        w.WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDSTR);
        w.WriteEndLibrary();
    }));
    EXPECT_EQ(std::vector<std::string>{}, f.problems);
    const GdsStructure &s = f.structures.at(0);
    ASSERT_EQ(4u, s.elements.size());
    const XYList corners{{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}};
    // Type 45 is BOX, its box type parsed into the datatype slot; WriteBoxBoundary gives a type 8
    // boundary with the same closed five points.
    EXPECT_EQ(45, s.elements[0].type);
    EXPECT_EQ(3, s.elements[0].layer);
    EXPECT_EQ(4, s.elements[0].datatype);
    EXPECT_EQ(corners, s.elements[0].xy);
    EXPECT_EQ(8, s.elements[1].type);
    EXPECT_EQ(corners, s.elements[1].xy);
    EXPECT_EQ(9, s.elements[2].type);
    EXPECT_EQ(2, s.elements[2].pathType);
    EXPECT_EQ(8, s.elements[2].width);
    EXPECT_EQ((XYList{{0, 0}, {100, 0}, {100, 50}}), s.elements[2].xy);
    // Path type 0 with width 0 writes neither PATHTYPE nor WIDTH, which the parse shows as -1.
    EXPECT_EQ(-1, s.elements[3].pathType);
    EXPECT_EQ(-1, s.elements[3].width);
}

// ---- chopping ----

// A comb of n vertices (n a multiple of 4, at least 8) filling (0,0)-(size,size): a bar along
// the bottom with (n - 4) / 4 teeth standing on it. Axis-parallel, so every cut on a tile
// border lands on whole coordinates and the pieces make up the comb exactly.
Ring Comb(int n, int32_t size) {
    // n = 3 + 4 per tooth + 1 vertices. For n = 8 and size 100: one tooth, pitch 50, base 10,
    // tooth from x 12 to 37, giving (0,0), (100,0), (100,10), (37,10), (37,100), (12,100),
    // (12,10), (0,10).
    const int teeth = (n - 4) / 4;
    const int32_t pitch = size / (teeth + 1), base = size / 10;
    Ring ring = {{0, 0}, {size, 0}, {size, base}};
    // Teeth are added right to left so the ring keeps running counter-clockwise along the top of
    // the bar.
    for (int i = teeth - 1; i >= 0; --i) {
        const int32_t left = i * pitch + pitch / 4, right = left + pitch / 2;
        ring.insert(ring.end(), {{right, base}, {right, size}, {left, size}, {left, base}});
    }
    ring.emplace_back(0, base);
    return ring;
}

// The tiles printed by the chopping, in order.
std::vector<int> Tiles(const std::string &out) {
    std::vector<int> tiles;
    for (size_t at = out.find("iterating w/ "); at != std::string::npos;
         at = out.find("iterating w/ ", at + 1))
        tiles.push_back(std::stoi(out.substr(at + 13)));
    return tiles;
}

// The area covered by exactly one of the written boundaries and the rings: none when the
// pieces make up the rings exactly.
long double Difference(const std::vector<const GdsElement *> &pieces,
                       const std::vector<Ring> &rings) {
    PointList both;
    for (const GdsElement *e : pieces) {
        Ring ring;
        for (size_t i = 0; i + 1 < e->xy.size(); ++i)
            ring.emplace_back(e->xy[i].first, e->xy[i].second);
        AppendRing(both, ring);
    }
    PointList second;
    for (const Ring &r : rings) AppendRing(second, r);
    // The expected rings are the second XOR input.
    second.SetFlags(PointNode::SecondInput);
    both.Append(second);
    PointList out;
    MergeEngine::Run(&both, &out, MergeOp::XOR, MergeOutput::Rings);
    both.Clear();
    const long double area = std::fabs(out.Area());
    out.Clear();
    return area;
}

TEST_F(WriterLibraryTest, PolygonsAboveTheVertexLimitAreChoppedIntoPiecesThatMakeThemUp) {
    const Ring star = Comb(10000, 1000000);
    Cell *cell = NewCell("BIG");
    AddRings(cell, kL1, {star, Rect(0, 2000000, 10, 2000010)});
    Save();
    // The layer holds the comb and the 4-vertex rectangle, in either order.
    ASSERT_EQ(10000, cell->shapeLists[kL1].head->outline->VertexCount() +
                         cell->shapeLists[kL1].tail->outline->VertexCount() - 4);
    std::string out;
    const GdsFile f = gdstest::ParseGds(WriteWith(
        [](GdsWriter &w, LibraryDatabase &l) {
            w.maxVertice = 4096;
            w.Write(l);
        },
        &out));
    EXPECT_EQ(std::vector<std::string>{}, f.problems);
    EXPECT_EQ(0u, out.find("DB unit=1.000000e-09 meter\nFound 10000 vertice polygon, "
                           "chopping...iterating w/ 333400\n"))
        << out;
    const std::vector<int> tiles = Tiles(out);
    // Each next tile is half the previous rounded to 100: 333400 gives 166700, then 83350 rounds
    // to 83400.
    for (size_t i = 1; i < tiles.size(); ++i)
        EXPECT_EQ(100 * static_cast<int>(std::floor(tiles[i - 1] / 2 / 100.0 + 0.5)), tiles[i]);
    std::vector<const GdsElement *> pieces = OfType(f.structures.at(0), 8);
    int largest = 0;
    for (const GdsElement *e : pieces) {
        // 4097 points: at most 4096 vertices plus the repeated closing point.
        EXPECT_LE(e->xy.size(), 4097u);
        largest = std::max(largest, static_cast<int>(e->xy.size()) - 1);
    }
    EXPECT_NE(std::string::npos, out.find("  to max " + std::to_string(largest) + " vertices\n"));
    EXPECT_GT(pieces.size(), 4u);
    // The small rectangle is written as it is.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [](const GdsElement *e) { return e->xy[0].second >= 2000000; }),
                 pieces.end());
    // The pieces together must cover exactly the comb, with no area left over on either side.
    EXPECT_EQ(0.0L, Difference(pieces, {star}));
}

TEST_F(WriterLibraryTest, VertexLimitsAtAndAboveWhatOneRecordHolds) {
    // largestXY counts points including the closing one. At 9000 vertices pieces stay within 8191
    // points even though the limit allows 20000, while 8188 vertices, 8189 points, still go out in
    // one record.
    struct Case {
        int vertices;
        int32_t maxVertice;
        bool chopped;
        size_t largestXY;
    } cases[] = {
        {4096, 4096, false, 4097},
        {4100, 4096, true, 4097},
        // A limit beyond one XY record still chops at what the record holds.
        {9000, 20000, true, 8191},
        {8188, 20000, false, 8189},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vertices);
        // A new library per case, so each holds only its own cell.
        WriterLibrary::TearDown();
        WriterLibrary::SetUp();
        const Ring star = Comb(c.vertices, 800000);
        Cell *cell = NewCell("C");
        AddRings(cell, kL1, {star});
        Save();
        ASSERT_EQ(c.vertices, cell->shapeLists[kL1].head->outline->VertexCount());
        std::string out;
        const GdsFile f = gdstest::ParseGds(WriteWith(
            [&](GdsWriter &w, LibraryDatabase &l) {
                w.maxVertice = c.maxVertice;
                w.Write(l);
            },
            &out));
        EXPECT_EQ(std::vector<std::string>{}, f.problems);
        EXPECT_EQ(c.chopped, out.find("chopping...") != std::string::npos);
        size_t largest = 0;
        for (const GdsElement *e : OfType(f.structures.at(0), 8))
            largest = std::max(largest, e->xy.size());
        if (c.chopped)
            EXPECT_LE(largest, c.largestXY);
        else
            EXPECT_EQ(c.largestXY, largest);
        EXPECT_EQ(0.0L, Difference(OfType(f.structures.at(0), 8), {star}));
    }
}

TEST_F(WriterLibraryTest, ChoppingThatCannotReachTheLimitStopsWithAnError) {
    Cell *cell = NewCell("C");
    AddRings(cell, kL1, {Rect(0, 0, 1000, 1000)});
    Save();
    // No tile can cut a rectangle into pieces of three vertices.
    std::string out;
    ExpectError(
        [&] {
            WriteWith(
                [](GdsWriter &w, LibraryDatabase &l) {
                    w.maxVertice = 3;
                    w.Write(l);
                },
                &out);
        },
        "Cannot chop a 4 vertice polygon into pieces of at most 3 vertices", "GDSOUT");
    // The failed write still closes the cell data it opened.
    EXPECT_EQ(0, lib->openFileNumber);
    // The tiles shrink to the 100 nm grid and stop there.
    EXPECT_EQ((std::vector<int>{500, 300, 200, 100}), Tiles(out));

    // With DB units of a micron 100 nm is no grid at all.
    lib->unitsPerNm = 0.001;
    ExpectError(
        [&] {
            WriteWith([](GdsWriter &w, LibraryDatabase &l) {
                w.maxVertice = 3;
                w.Write(l);
            });
        },
        "Cannot chop a 4 vertice polygon: 100 nm is less than one DB unit", "GDSOUT");
}

TEST_F(WriterLibraryTest, WriteBoundariesWritesClosedRingsAndChopsThoseTooLongForARecord) {
    const Ring star = Comb(9000, 600000);
    std::string out;
    const GdsFile f = gdstest::ParseGds(WriteWith(
        [&](GdsWriter &w, LibraryDatabase &l) {
            w.WriteLibraryHeader(l);
            Cell cell;
            const std::string name = "S";
            cell.name = &name;
            w.BeginStructure(cell);
            PointList list;
            AppendRing(list, {{0, 0}, {10, 0}, {0, 10}});
            AppendRing(list, {{5, 5}, {6, 6}});
            // Besides the triangle and the comb the list holds a two-point ring and an open chain
            // a-b-c; the boundaries after the triangle must still make up the comb exactly.
            PointNode *a = list.AddPoint(1, 1), *b = list.AddPoint(2, 2), *c = list.AddPoint(3, 1);
            PointNode::Link(a, b);
            PointNode::Link(b, c);
            AppendRing(list, star);
            w.WriteBoundaries(list, 4, 2);
            // WriteBoundaries leaves every node's flags at 0.
            for (const PointNode *p = list.head; p; p = p->listNext) EXPECT_EQ(0, p->flags);
            list.Clear();
            w.WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDSTR);
            w.WriteEndLibrary();
        },
        &out));
    EXPECT_EQ(std::vector<std::string>{}, f.problems);
    EXPECT_NE(std::string::npos, out.find("Found 9000 vertice polygon, chopping..."));
    std::vector<const GdsElement *> all = OfType(f.structures.at(0), 8);
    ASSERT_GT(all.size(), 2u);
    // The triangle comes first, from the vertex met first in list order.
    EXPECT_EQ((XYList{{0, 10}, {0, 0}, {10, 0}, {0, 10}}), all[0]->xy);
    EXPECT_EQ(4, all[0]->layer);
    EXPECT_EQ(2, all[0]->datatype);
    all.erase(all.begin());
    for (const GdsElement *e : all) EXPECT_LE(e->xy.size(), 4097u);
    EXPECT_EQ(0.0L, Difference(all, {star}));
}

// The merge of many random triangles is one any-angle region with many holes; chopping it
// rounds every crossing with a tile border to the grid. The written pieces are checked at
// sample points against the triangles themselves: a point more than two units from every
// triangle edge is covered by exactly one piece when some triangle holds it, else by none.
TEST_F(WriterLibraryTest, AnyAngleRegionsAreChoppedIntoPiecesThatCoverThemOnce) {
    struct Case {
        unsigned seed;
        int triangles, extent, size;
        int32_t maxVertice;
    } cases[] = {
        {1, 2000, 100000, 5000, 500},
        {11, 2000, 100000, 5000, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::mt19937 rng(c.seed);
        std::uniform_int_distribution<int> at(0, c.extent), off(-c.size, c.size);
        std::vector<Ring> triangles;
        PointList list;
        for (int i = 0; i < c.triangles; ++i) {
            const int x = at(rng), y = at(rng);
            triangles.push_back(
                {{x, y}, {x + off(rng), y + off(rng)}, {x + off(rng), y + off(rng)}});
            AppendRing(list, triangles.back());
        }
        list.Orient();
        PointList merged;
        MergeEngine::Run(&list, &merged, MergeOp::OR1, MergeOutput::Rings);
        list.Clear();
        MergeEngine::Run(&merged, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
        // Too long for one record: WriteBoundaries chops only those.
        ASSERT_GT(merged.CountRings(), GdsWriter::kMaxRecordVertices);
        std::string out;
        const GdsFile f = gdstest::ParseGds(WriteWith(
            [&](GdsWriter &w, LibraryDatabase &l) {
                w.maxVertice = c.maxVertice;
                w.WriteLibraryHeader(l);
                Cell cell;
                const std::string name = "S";
                cell.name = &name;
                w.BeginStructure(cell);
                w.WriteBoundaries(merged, 1, 0);
                w.WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDSTR);
                w.WriteEndLibrary();
            },
            &out));
        // merged is cleared only after the lambda has used it.
        merged.Clear();
        ASSERT_EQ(std::vector<std::string>{}, f.problems) << out;
        const std::vector<const GdsElement *> pieces = OfType(f.structures.at(0), 8);
        ASSERT_GT(pieces.size(), 1u) << out;
        for (const GdsElement *e : pieces)
            EXPECT_LE(e->xy.size(), static_cast<size_t>(c.maxVertice) + 1);

        // Points at half units lie on no edge; cross products of doubled coordinates are exact.
        auto cross = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
            // With p given doubled, the cross product of (b - a) and (p - a) is taken at twice the
            // scale in int64, so its sign is exact.
            return (2 * bx - 2 * ax) * (py - 2 * ay) - (2 * by - 2 * ay) * (px - 2 * ax);
        };
        auto nearEdge = [](double ax, double ay, double bx, double by, double px, double py) {
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
            t = std::max(0.0, std::min(1.0, t));
            // Within two units of an edge, the rounding of cuts to the grid may move the border,
            // so such points are skipped.
            return std::hypot(ax + t * dx - px, ay + t * dy - py) <= 2.0;
        };
        int checked = 0, inside = 0;
        for (int k = 0; k < 1500; ++k) {
            const int64_t px = 2 * static_cast<int64_t>(at(rng)) + 1,
                          py = 2 * static_cast<int64_t>(at(rng)) + 1;
            bool held = false, near = false;
            for (const Ring &t : triangles) {
                int sides[3];
                for (int i = 0; i < 3; ++i) {
                    const Point &a = t[i], &b = t[(i + 1) % 3];
                    const int64_t v = cross(a.x, a.y, b.x, b.y, px, py);
                    sides[i] = v > 0 ? 1 : v < 0 ? -1 : 0;
                    near = near || nearEdge(a.x, a.y, b.x, b.y, px / 2.0, py / 2.0);
                }
                // Strictly inside either way round: all three sides share one nonzero sign,
                // whatever the triangle's orientation.
                held = held || (sides[0] == sides[1] && sides[1] == sides[2] && sides[0] != 0);
            }
            if (near) continue;
            int winding = 0;
            for (const GdsElement *e : pieces) {
                for (size_t i = 0; i + 1 < e->xy.size(); ++i) {
                    const int64_t ax = e->xy[i].first, ay = e->xy[i].second;
                    const int64_t bx = e->xy[i + 1].first, by = e->xy[i + 1].second;
                    // Winding number by crossings: an edge rising past the point's height with the
                    // point on its left adds 1, one falling with the point on its right subtracts
                    // 1; the half-unit y never equals a vertex y, so no crossing counts twice.
                    if (2 * ay < py && 2 * by > py && cross(ax, ay, bx, by, px, py) > 0) ++winding;
                    if (2 * ay > py && 2 * by < py && cross(ax, ay, bx, by, px, py) < 0) --winding;
                }
            }
            // Winding exactly 1 inside and 0 outside requires pieces that do not overlap and all
            // run counter-clockwise.
            EXPECT_EQ(held ? 1 : 0, winding) << "at (" << px / 2.0 << ", " << py / 2.0 << ")";
            ++checked;
            inside += held;
            // Stops at the first failing sample rather than reporting hundreds.
            if (::testing::Test::HasFailure()) return;
        }
        // Enough samples must survive the edge filter, and enough of them fall inside, for the
        // check to mean something.
        EXPECT_GT(checked, 1000);
        EXPECT_GT(inside, 100);
    }
}

// ---- one cell in a window ----

// CHILD (0,0)-(10,10); TOP holds a rectangle across x = 50, a triangle below the line
// x + y = 460, a rectangle far away, texts in and out, and a 3 x 2 array of CHILD with steps
// (100, 100).
class WindowWrite : public WriterLibrary {
  protected:
    void SetUp() override {
        WriterLibrary::SetUp();
        child = NewCell("CHILD");
        AddRings(child, kL1, {Rect(0, 0, 10, 10)});
        top = NewCell("TOP");
        AddRings(top, kL1,
                 {Rect(40, 300, 60, 310),
                  {{0, 400}, {60, 400}, {0, 460}},
                  Rect(5000, 5000, 5010, 5010)});
        AddText(top, kL10, 45, 305, "IN");
        AddText(top, kL10, 4000, 4000, "OUT");
        AddRef(top, new ARef(Trans(0, 0), 0, 3, 2, 100, 100));
        Save();
        // TOP's layers are dropped and loaded back through the library, then the cell data closed,
        // so the tests start from TOP as stored.
        top->ClearLayers();
        lib->LoadCell(top, true);
        lib->CloseCellData();
    }
    GdsFile Window(const Box &window, const std::set<int32_t> &filter = {},
                   const std::map<int32_t, int32_t> *map = nullptr) {
        // An empty filter lets every layer through, as the whole-window test shows; map, when
        // given, changes layer keys.
        return gdstest::ParseGds(WriteWith([&](GdsWriter &w, LibraryDatabase &l) {
            w.WriteLibraryHeader(l);
            w.WriteCellInWindow(*top, window, filter, map);
            w.WriteEndLibrary();
        }));
    }
    Cell *child = nullptr, *top = nullptr;
};

TEST_F(WindowWrite, ACellInsideTheWindowIsWrittenWhole) {
    const GdsFile f = Window(Box(-10, -10, 6000, 6000));
    EXPECT_EQ(std::vector<std::string>{}, f.problems);
    const GdsStructure &t = *f.Find("TOP");
    EXPECT_EQ(3u, OfType(t, 8).size());
    EXPECT_EQ(2u, OfType(t, 12).size());
    auto arefs = OfType(t, 11);
    ASSERT_EQ(1u, arefs.size());
    EXPECT_EQ(3, arefs[0]->cols);
    EXPECT_EQ(2, arefs[0]->rows);
    // Columns at 100 reach x 300, rows at 100 reach y 200.
    EXPECT_EQ((XYList{{0, 0}, {300, 0}, {0, 200}}), arefs[0]->xy);
    // CHILD got no structure of its own here: it is written empty, so the array is not
    // left pointing at nothing.
    ASSERT_NE(nullptr, f.Find("CHILD"));
    EXPECT_TRUE(f.Find("CHILD")->elements.empty());
}

TEST_F(WindowWrite, PolygonsMeetingTheWindowAreWrittenWholeAndTextsInsideIt) {
    // The window meets the rectangle 40..60 x 300..310, which comes out whole, not clipped; the
    // text at (45, 305) lies left of x 50 and stays out; the array elements sit at x 0, 100 and
    // 200, outside.
    const GdsFile f = Window(Box(50, 290, 70, 320));
    EXPECT_EQ(std::vector<std::string>{}, f.problems);
    const GdsStructure &t = *f.Find("TOP");
    EXPECT_EQ((std::vector<XYList>{{{40, 300}, {60, 300}, {60, 310}, {40, 310}}}), Rings(t, 1, 0));
    EXPECT_TRUE(OfType(t, 12).empty());
    EXPECT_TRUE(OfType(t, 10).empty());
    EXPECT_TRUE(OfType(t, 11).empty());

    // The triangle's box meets this window, its outline does not.
    EXPECT_TRUE(OfType(*Window(Box(50, 440, 70, 470)).Find("TOP"), 8).empty());

    // The earlier window lies where x + y >= 490, past the triangle's edge x + y = 460; this one
    // meets both polygons and holds the IN text.
    const GdsFile g = Window(Box(0, 290, 70, 420));
    const GdsStructure &u = *g.Find("TOP");
    EXPECT_EQ((std::vector<XYList>{{{0, 400}, {60, 400}, {0, 460}},
                                   {{40, 300}, {60, 300}, {60, 310}, {40, 310}}}),
              Rings(u, 1, 0));
    auto texts = OfType(u, 12);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("IN", texts[0]->name);
    EXPECT_EQ((XYList{{45, 305}}), texts[0]->xy);
}

TEST_F(WindowWrite, FilterAndMapApplyToPolygonsAndTexts) {
    const std::map<int32_t, int32_t> map = {{kL10, 11 * 256 + 1}};
    // Only the text layer 10/0 passes, mapped to 11/1.
    GdsFile f = Window(Box(0, 290, 70, 420), {kL10}, &map);
    const GdsStructure &t = *f.Find("TOP");
    EXPECT_TRUE(OfType(t, 8).empty());
    auto texts = OfType(t, 12);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(11, texts[0]->layer);
    EXPECT_EQ(1, texts[0]->datatype);
    f = Window(Box(-10, -10, 6000, 6000), {kL10}, &map);
    EXPECT_EQ(2u, OfType(*f.Find("TOP"), 12).size());
    EXPECT_TRUE(OfType(*f.Find("TOP"), 8).empty());
}

TEST_F(WindowWrite, ArraysAreCutDownToTheElementsMeetingTheWindow) {
    struct Case {
        Box window;
        // CHILD is (0,0)-(10,10) and element (c, r) sits at (100c, 100r), c from 0 to 2, r 0 or 1.
        // (105,5)-(115,8) meets only element (1, 0): one SREF at (100, 0). (-5,-5)-(150,150) meets
        // c 0-1 and r 0-1: a 2 x 2 array keeping its steps. (150,-5)-(300,108) meets only c = 2,
        // in both rows, since y 100..110 reaches 108.
        int type;  // 10 SREF, 11 AREF, 0 nothing
        XYList xy;
        int cols, rows;
    } cases[] = {
        {Box(105, 5, 115, 8), 10, {{100, 0}}, 0, 0},
        {Box(-5, -5, 150, 150), 11, {{0, 0}, {200, 0}, {0, 200}}, 2, 2},
        {Box(150, -5, 300, 108), 11, {{200, 0}, {300, 0}, {200, 200}}, 1, 2},
        // Touching an element's edge is not meeting it.
        {Box(10, 0, 100, 5), 0, {}, 0, 0},
        {Box(50, 50, 90, 90), 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window.x1);
        const GdsFile f = Window(c.window);
        EXPECT_EQ(std::vector<std::string>{}, f.problems);
        const GdsStructure &t = *f.Find("TOP");
        auto srefs = OfType(t, 10);
        auto arefs = OfType(t, 11);
        EXPECT_EQ(c.type == 10 ? 1u : 0u, srefs.size());
        EXPECT_EQ(c.type == 11 ? 1u : 0u, arefs.size());
        if (c.type == 10 && !srefs.empty()) {
            EXPECT_EQ(c.xy, srefs[0]->xy);
        }
        if (c.type == 11 && !arefs.empty()) {
            EXPECT_EQ(c.xy, arefs[0]->xy);
            EXPECT_EQ(c.cols, arefs[0]->cols);
            EXPECT_EQ(c.rows, arefs[0]->rows);
        }
    }
}

TEST_F(WindowWrite, RotatedArraysCountColumnsAlongY) {
    // Code 1: element (c, r) sits at (r x 100, c x 200); CHILD turns to (-10,0)-(0,10).
    FreeReferenceData(top->indexes.at(kReferenceKey));
    top->indexes.erase(kReferenceKey);
    DBSearch &refs = top->indexes.try_emplace(kReferenceKey, Box()).first->second;
    ARef *array = new ARef(Trans(0, 0, 1), 0, 3, 2, 100, 200);
    // The array is indexed under its bounding box and TOP's box widened, so the window search can
    // find it.
    refs.Insert(array->BoundingBox(child->box), array);
    top->box.Merge(array->BoundingBox(child->box));
    // (0, 400) is element c = 2, r = 0, where the turned CHILD covers x -10..0, y 400..410:
    // written as one SREF at 90 degrees.
    const GdsFile f = Window(Box(-5, 395, 5, 405));
    auto srefs = OfType(*f.Find("TOP"), 10);
    ASSERT_EQ(1u, srefs.size());
    EXPECT_EQ((XYList{{0, 400}}), srefs[0]->xy);
    EXPECT_EQ(90.0, srefs[0]->angle);
    // Rows sit at x 0 and 100, the second covering x 90..100 and missing the window; columns at y
    // 200 and 400 meet it, y 0 does not: 2 columns and 1 row, corners (0, 600) two steps of 200 up
    // and (100, 200) one step of 100 across.
    const GdsFile g = Window(Box(-5, 195, 85, 405));
    auto arefs = OfType(*g.Find("TOP"), 11);
    ASSERT_EQ(1u, arefs.size());
    EXPECT_EQ(2, arefs[0]->cols);
    EXPECT_EQ(1, arefs[0]->rows);
    EXPECT_EQ((XYList{{0, 200}, {0, 600}, {100, 200}}), arefs[0]->xy);
}

TEST_F(WindowWrite, ReferencesToCellsWithoutAreaAreSkipped) {
    // DOT holds only a text and so has no area; the 2 in the SRef is DOT, the third cell made.
    Cell *dot = NewCell("DOT");
    AddText(dot, kL10, 1, 1, "P");
    DBSearch &refs = top->indexes.at(kReferenceKey);
    SRef *toDot = new SRef(Trans(20, 20), 2);
    refs.Insert(Box(19, 19, 22, 22), toDot);
    const GdsFile f = Window(Box(-10, -10, 6000, 6000));
    EXPECT_EQ(std::vector<std::string>{}, f.problems);
    EXPECT_TRUE(OfType(*f.Find("TOP"), 10).empty());
    EXPECT_EQ(nullptr, f.Find("DOT"));
}

}  // namespace

// ---- an independent reader ----

// Runs klayout in batch mode on a file: one line per cell and layer with its polygon and
// text counts, one per instance with its transformation and element origins, then what klayout said
// on its error stream.
std::string KLayoutSummary(const std::string &dir, const std::string &gds) {
    const std::string script = dir + "/summary.py";
    // Sorting the lines makes the summary independent of cell, layer and instance order; arrays
    // are expanded to their element origins.
    std::ofstream(script) << R"(import pya
layout = pya.Layout()
layout.read(path)
lines = []
for cell in layout.each_cell():
    for li in layout.layer_indexes():
        polygons = texts = 0
        for shape in cell.shapes(li).each():
            if shape.is_polygon() or shape.is_box():
                polygons += 1
            elif shape.is_text():
                texts += 1
        if polygons or texts:
            info = layout.get_info(li)
            lines.append("%s %d/%d polygons %d texts %d" % (cell.name, info.layer, info.datatype, polygons, texts))
    for inst in cell.each_inst():
        a = inst.cell_inst
        at = [a.trans.disp]
        if a.is_regular_array():
            at = [a.trans.disp + a.a * i + a.b * j for i in range(a.na) for j in range(a.nb)]
        at = sorted((p.x, p.y) for p in at)
        lines.append("%s -> %s %s at %s" % (cell.name, inst.cell.name, a.cplx_trans.to_s(),
                                            " ".join("%d,%d" % p for p in at)))
print("\n".join(sorted(lines)))
)";
    const std::string out = dir + "/klayout.out", err = dir + "/klayout.err";
    // Paths go in single quotes for the shell; stdout and stderr go to files read back after the
    // run.
    const std::string cmd =
        "klayout -b -r '" + script + "' -rd path='" + gds + "' > '" + out + "' 2> '" + err + "'";
    const int status = std::system(cmd.c_str());
    std::string result = gdstest::SlurpFile(out);
    const std::string complaints = gdstest::SlurpFile(err);
    // A failing run or anything klayout printed on stderr ends up in the result and breaks the
    // expected text.
    if (status != 0) result += "exit status " + std::to_string(status) + "\n";
    if (!complaints.empty()) result += "stderr: " + complaints;
    return result;
}

TEST_F(LibraryWrite, AnIndependentReaderSeesTheSameCellsLayersAndPolygons) {
    // command -v fails when klayout is not on the PATH.
    if (std::system("command -v klayout > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "klayout is not installed";
    // A polygon chopped into pieces goes along.
    AddRings(leaf, 3 * 256, {Comb(10000, 1000000)});
    Save();
    const std::string bytes = WriteWith([](GdsWriter &w, LibraryDatabase &l) { w.Write(l); });
    const GdsFile f = gdstest::ParseGds(bytes);
    ASSERT_EQ(std::vector<std::string>{}, f.problems);
    // The piece count comes from the test's own parse, since the chopping decides it.
    const size_t combPieces = Rings(*f.Find("LEAF"), 3, 0).size();
    ASSERT_GT(combPieces, 4u);
    const std::string gds = dir.File("klayout.gds");
    std::ofstream(gds, std::ios::binary) << bytes;
    // m135 *2 is code 5: reflecting and then turning 270 degrees mirrors about the 135-degree
    // axis, magnified 2. The r90 array lists its six origins, columns 20 apart along y and rows 10
    // apart along x. DOT and EMPTY do not appear.
    EXPECT_EQ(
        "LEAF 1/0 polygons 3 texts 0\n"
        "LEAF 10/0 polygons 0 texts 1\n"
        "LEAF 2/5 polygons 2 texts 0\n"
        "LEAF 3/0 polygons " +
            std::to_string(combPieces) +
            " texts 0\n"
            "TOP -> LEAF m135 *2 1000,2000 at 1000,2000\n"
            "TOP -> LEAF r90 *1 0,0 at 0,0 0,20 0,40 10,0 10,20 10,40\n"
            "TOP 1/0 polygons 1 texts 0\n",
        KLayoutSummary(dir.path, gds));
}
