/*
 * Tests reading and writing of polygon files in three forms: text polygon files, line files and
 * host-order int32 binary records, plain or gzip. In text and binary alike, each record is a
 * vertex count followed by that many x y pairs, and a count of 0 is a box given by two corners.
 * Helpers put inputs into a TempDir and read outputs back as strings or int vectors. The fixture
 * captures standard output so that progress and error messages can be compared exactly. Each test
 * builds a PointList, by reading a file or with the fixture ring builders, then checks counts,
 * flags, vertex order and the bytes written.
 */
#include "formats/polygon_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/points/point_system.h"
#include "tests/formats/gds_bytes.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::RingPoints;
using gdstest::TempDir;

namespace {

// Reads the whole file as raw bytes; nothing is inserted for a file that cannot be opened, so that
// case gives an empty string.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hands the text to TempDir::Put as a byte vector and returns the path Put gives back.
std::string PutText(const TempDir &dir, const std::string &name, const std::string &text) {
    return dir.Put(name, gdstest::Bytes(text.begin(), text.end()));
}

// Host-order int32 records, optionally gzip-compressed.
std::string PutInts(const TempDir &dir, const std::string &name, const std::vector<int32_t> &v,
                    bool gzip = false) {
    const std::string path = dir.File(name);
    if (gzip) {
        gzFile f = gzopen(path.c_str(), "wb");
        // gzwrite takes its length in bytes as an unsigned, so 12 ints are passed as 48.
        gzwrite(f, v.data(), static_cast<unsigned>(v.size() * sizeof(int32_t)));
        gzclose(f);
    } else {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(v.data()),
                  static_cast<std::streamsize>(v.size() * sizeof(int32_t)));
    }
    return path;
}

// Reinterprets the bytes as host-order int32 values and drops a trailing group of fewer than 4
// bytes, so 10 bytes give 2 values; the empty check keeps memcpy away from an empty vector's data
// pointer.
std::vector<int32_t> Ints(const std::string &bytes) {
    std::vector<int32_t> v(bytes.size() / 4);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// Decompresses in 4096-byte chunks until gzread returns 0 at the end, or a negative value on
// error.
std::string ReadGzip(const std::string &path) {
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    gzclose(f);
    return out;
}

class PolygonFile : public testing::Test {
  protected:
    // Clears the shared list after each test; tests that build extra lists clear those themselves.
    void TearDown() override { list.Clear(); }
    // Runs f with standard output captured.
    template <typename F>
    std::string Quiet(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    TempDir dir;
    PointList list;
};

// The record "0 0 0 10 5" has count 0, so it is read as the box with corners (0,0) and (10,5),
// which expands to four vertices.
TEST_F(PolygonFile, BoxFormReadsAsItsFourCorners) {
    const std::string path = PutText(dir, "box.txt", "0 0 0 10 5\n");
    std::string out = Quiet([&] { EXPECT_TRUE(ReadPolygonFile(list, path, false)); });
    EXPECT_EQ("Reading " + path + "\n  1 polygons with 4 vertices read\n", out);
    ASSERT_EQ(4, list.points);
    EXPECT_EQ(1, list.rings);
    // The ring runs in reading order from the first corner; the list starts at the last.
    EXPECT_EQ((Pts{{0, 5}, {0, 0}, {10, 0}, {10, 5}}), RingPoints(list.head));
    // An untagged read leaves each vertex's flags at 0.
    EXPECT_EQ(0, list.head->flags);
}

// The writer prints the count, then tab-separated pairs, starting from the list head, which is the
// vertex read last, (0,10).
TEST_F(PolygonFile, TriangleWrittenBackStartsAtTheVertexReadLast) {
    const std::string in = PutText(dir, "tri.txt", "3 0 0 10 0 0 10");
    Quiet([&] { ASSERT_TRUE(ReadPolygonFile(list, in, false)); });
    const std::string out = dir.File("out.txt");
    EXPECT_TRUE(WritePolygonFile(list, out, false));
    EXPECT_EQ("3\n0\t10\n0\t0\n10\t0\n", Slurp(out));
}

// Coordinates near the int32 limits check that no value is narrowed on the way out and back. The
// rings are taken before writing, and the counts after it must still be 3 rings and 4 + 3 + 6 = 13
// points.
TEST_F(PolygonFile, WrittenFilesReadBackToTheSameRings) {
    MakeRing(list, {{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    MakeRing(list, {{-5, -7}, {2000000000, -2000000000}, {3, 9}});
    MakeRing(list, {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {0, 10}});
    const std::vector<Pts> rings = AllRings(list);
    const std::string path = dir.File("rings.txt");
    ASSERT_TRUE(WritePolygonFile(list, path, false));
    EXPECT_EQ(3, list.rings);
    EXPECT_EQ(13, list.points);

    PointList back;
    std::string out = Quiet([&] { EXPECT_TRUE(ReadPolygonFile(back, path, false)); });
    EXPECT_EQ("Reading " + path + "\n  3 polygons with 13 vertices read\n", out);
    EXPECT_EQ(rings, AllRings(back));
    back.Clear();
}

// Writing skips both open chains and the two-vertex ring, and also removes them from the list, so
// afterwards only the square remains, with 1 ring, 4 points and cleared flags.
TEST_F(PolygonFile, OnlyClosedRingsOfThreeOrMoreVerticesAreWritten) {
    MakeChain(list, {{0, 0}, {5, 5}});
    MakeChain(list, {{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    MakeRing(list, {{7, 7}, {8, 8}});
    MakeRing(list, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const std::string path = dir.File("square.txt");
    ASSERT_TRUE(WritePolygonFile(list, path, false));
    EXPECT_EQ("4\n0\t10\n0\t0\n10\t0\n10\t10\n", Slurp(path));
    EXPECT_EQ(1, list.rings);
    EXPECT_EQ(4, list.points);
    for (const PointNode *p = list.head; p; p = p->listNext) EXPECT_EQ(0, p->flags);
}

// With the tag set, every node of both records gets SecondInput: 3 triangle vertices plus 4 from
// the box "0 5 5 6 6", 7 in all.
TEST_F(PolygonFile, TagMarksEveryVertexAsSecondInput) {
    const std::string path = PutText(dir, "two.txt", "3 0 0 1 0 0 1\n0 5 5 6 6\n");
    Quiet([&] { ASSERT_TRUE(ReadPolygonFile(list, path, true)); });
    ASSERT_EQ(7, list.CountNodes());
    for (const PointNode *p = list.head; p; p = p->listNext)
        EXPECT_EQ(PointNode::SecondInput, p->flags);
}

// With append set, the second write lands after the first, so the file holds both records in the
// order they were written.
TEST_F(PolygonFile, AppendingAddsAfterWhatIsThere) {
    const std::string path = dir.File("both.txt");
    MakeRing(list, {{0, 0}, {1, 0}, {0, 1}});
    ASSERT_TRUE(WritePolygonFile(list, path, true));
    PointList second;
    MakeRing(second, {{5, 5}, {6, 5}, {6, 6}, {5, 6}});
    ASSERT_TRUE(WritePolygonFile(second, path, true));
    second.Clear();
    EXPECT_EQ("3\n0\t1\n0\t0\n1\t0\n4\n5\t6\n5\t5\n6\t5\n6\t6\n", Slurp(path));
}

// A count that does not parse ends reading without error; the rest of that line is ignored and the
// one triangle read before it is kept.
TEST_F(PolygonFile, ReadingStopsAtACountThatIsNoNumber) {
    const std::string path = PutText(dir, "tail.txt", "3 0 0 1 0 0 1\nend of data 4 4 4\n");
    std::string out = Quiet([&] { EXPECT_TRUE(ReadPolygonFile(list, path, false)); });
    EXPECT_EQ("Reading " + path + "\n  1 polygons with 3 vertices read\n", out);
    EXPECT_EQ(1, list.rings);
}

// Each bad file fails with a message naming the polygon number and the path. The triangle already
// in the list must come through unchanged in its rings, its counts and its node count. The cases
// cover a count of -2, data that stops midway, a count past int32 (3000000000), and coordinates
// with trailing characters, past int32 or with an explicit '+'.
TEST_F(PolygonFile, MalformedFilesFailAndLeaveTheListAsItWas) {
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"3 0 0 1 0 0 1\n-2 0 0 1 1\n", "Error: Bad vertex count -2 in polygon 2 of %s\n"},
        {"3 0 0 1 0 0 1\n5 0 0 1 0 1 1\n", "Error: Polygon 2 of %s ends before its 5 vertices\n"},
        // A count far beyond the data is refused when the data ends, not allocated up front.
        {"2000000000 1 2\n", "Error: Polygon 1 of %s ends before its 2000000000 vertices\n"},
        {"3 0 0 10 0\n", "Error: Polygon 1 of %s ends before its 3 vertices\n"},
        {"0 0 0 10\n", "Error: Polygon 1 of %s ends before its 4 vertices\n"},
        {"3000000000 0 0\n", "Error: Bad vertex count 3000000000 in polygon 1 of %s\n"},
        {"3 0 0 1x 0 0 1\n", "Error: Bad coordinate 1x in polygon 1 of %s\n"},
        {"3 0 0 2147483648 0 0 1\n", "Error: Bad coordinate 2147483648 in polygon 1 of %s\n"},
        {"3 0 0 +1 0 0 1\n", "Error: Bad coordinate +1 in polygon 1 of %s\n"},
    };
    MakeRing(list, {{0, 0}, {9, 0}, {9, 9}});
    const std::vector<Pts> before = AllRings(list);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = PutText(dir, "bad.txt", c.text);
        std::string out = Quiet([&] { EXPECT_FALSE(ReadPolygonFile(list, path, false)); });
        // Each error pattern holds a %s for the path, which snprintf fills in.
        char expected[256];
        std::snprintf(expected, sizeof expected, c.error, path.c_str());
        EXPECT_EQ("Reading " + path + "\n" + expected, out);
        EXPECT_EQ(before, AllRings(list));
        EXPECT_EQ(3, list.points);
        EXPECT_EQ(1, list.rings);
        EXPECT_EQ(3, list.CountNodes());
    }
}

// The first triangle parses, but the second record "4 0 0" is cut short, so even the triangle must
// be dropped, leaving head, tail and point count empty.
TEST_F(PolygonFile, AFailedReadIntoAnEmptyListLeavesItEmpty) {
    const std::string path = PutText(dir, "bad.txt", "3 0 0 1 0 0 1 4 0 0");
    Quiet([&] { EXPECT_FALSE(ReadPolygonFile(list, path, true)); });
    EXPECT_EQ(nullptr, list.head);
    EXPECT_EQ(nullptr, list.tail);
    EXPECT_EQ(0, list.points);
    // The list stays usable.
    MakeRing(list, {{0, 0}, {1, 0}, {0, 1}});
    // A ring added after the failed read must link its tail back to its head, which shows the
    // list's links were reset and not left dangling.
    EXPECT_EQ(list.head, list.tail->ringPrev);
}

// Creating "none/x.txt" fails because the folder does not exist. Each reader and writer words its
// error differently, and only the two text writers add a "System:" line with the reason.
TEST_F(PolygonFile, FilesThatCannotBeOpened) {
    const std::string missing = dir.File("none/x.txt");
    EXPECT_EQ("Error: Input file could not be opened !\n",
              Quiet([&] { EXPECT_FALSE(ReadPolygonFile(list, missing, false)); }));
    MakeRing(list, {{0, 0}, {1, 0}, {0, 1}});
    // An output file adds the system's reason with the full path.
    const std::string reason = "  System: No such file or directory: " + missing + "\n";
    EXPECT_EQ("Error: Output file " + missing + " could not be opened !\n" + reason,
              Quiet([&] { EXPECT_FALSE(WritePolygonFile(list, missing, false)); }));
    EXPECT_EQ("Error: Output file could not be opened !\n" + reason,
              Quiet([&] { EXPECT_FALSE(WriteLineFile(list, missing)); }));
    EXPECT_EQ("Error: Input file " + missing + " could not be opened !\n",
              Quiet([&] { EXPECT_FALSE(ReadBinaryPolygonFile(list, missing, false, false)); }));
    EXPECT_EQ("Error: Input file " + missing + " cannot be opened !\n",
              Quiet([&] { EXPECT_FALSE(ConvertPolyToBinary(missing, dir.File("b"), false)); }));
    EXPECT_EQ("Error: Input file " + missing + " cannot be opened !\n",
              Quiet([&] { EXPECT_FALSE(ConvertBinaryToPoly(missing, dir.File("t"), false)); }));
    EXPECT_EQ("Error: Input file " + missing + " cannot be opened !\n",
              Quiet([&] { EXPECT_FALSE(CopyBinaryPoly(missing, dir.File("c"), false)); }));
}

// Each edge becomes a two-vertex record: one from the chain and three from the triangle, its edges
// in reverse. Unlike WritePolygonFile, the open chain stays in the list, so 3 + 2 = 5 points
// remain.
TEST_F(PolygonFile, LineFileHoldsEveryEdge) {
    MakeRing(list, {{0, 0}, {4, 0}, {0, 3}});
    MakeChain(list, {{7, 7}, {9, 9}});
    const std::string path = dir.File("lines.txt");
    EXPECT_EQ("Saving lines into " + path + "\n",
              Quiet([&] { EXPECT_TRUE(WriteLineFile(list, path)); }));
    EXPECT_EQ(
        "2\n7\t7\n9\t9\n"
        "2\n0\t3\n0\t0\n"
        "2\n4\t0\n0\t3\n"
        "2\n0\t0\n4\t0\n",
        Slurp(path));
    EXPECT_EQ(5, list.points);
}

// The data holds a triangle (count 3 plus 6 ints) followed by the box 0,-1,-2,4,5, which expands
// to 4 vertices, giving 2 polygons and 7 vertices. The same bytes are tested plain and gzipped,
// with the tag set.
TEST_F(PolygonFile, BinaryFilesReadLikeTextFilesPlainAndGzip) {
    const std::vector<int32_t> data{3, 0, 0, 10, 0, 0, 10, 0, -1, -2, 4, 5};
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        const std::string path = PutInts(dir, "p.bin", data, gzip);
        std::string out =
            Quiet([&] { EXPECT_TRUE(ReadBinaryPolygonFile(list, path, true, gzip)); });
        EXPECT_EQ("Reading " + path + "\n  2 polygons with 7 vertices read\n", out);
        EXPECT_EQ(
            (std::vector<Pts>{{{-1, -2}, {4, -2}, {4, 5}, {-1, 5}}, {{0, 0}, {10, 0}, {0, 10}}}),
            AllRings(list));
        for (const PointNode *p = list.head; p; p = p->listNext)
            EXPECT_EQ(PointNode::SecondInput, p->flags);
        list.Clear();
    }
}

// A final count with no data after it ends the file successfully. A count of 3 with one number
// after it fails, as does a negative count. An empty file reads successfully with no rings.
TEST_F(PolygonFile, BinaryFileEndings) {
    struct Case {
        std::vector<int32_t> data;
        bool ok;
        int rings;
    } cases[] = {
        {{3, 0, 0, 1, 0, 0, 1, 4}, true, 1},  // a last count without data ends the file
        {{3, 0, 0, 1, 0, 0, 1, 3, 5}, false, 0},
        {{-1, 0, 0}, false, 0},
        {{}, true, 0},
    };
    for (const Case &c : cases) {
        const std::string path = PutInts(dir, "e.bin", c.data);
        Quiet([&] { EXPECT_EQ(c.ok, ReadBinaryPolygonFile(list, path, false, false)); });
        EXPECT_EQ(c.rings, list.rings);
        list.Clear();
    }
}

// Rectangles given as four axis-parallel vertices, in any order, become box records (0, min x, min
// y, max x, max y). The diamond and the triangle keep their vertices, and the header and # lines
// produce no records. That makes 3 boxes among 5 polygons with 4 + 4 + 3 + 4 + 4 = 19 vertices.
TEST_F(PolygonFile, TextToBinaryMakesBoxesOfRectangles) {
    const std::string text = PutText(dir, "in.txt",
                                     "header line\n# first\n4\n0 0\n10 0\n10 5\n0 5\n"
                                     "# second: a diamond stays a polygon\n4 5 0 10 5 5 10 0 5\n"
                                     "#\n3 0 0 1 0 0 1\n"
                                     "#\n4 10 5 0 5 0 0 10 0\n"
                                     "#\n0 1 2 3 4\n");
    const std::string bin = dir.File("out.bin");
    std::string out = Quiet([&] { EXPECT_TRUE(ConvertPolyToBinary(text, bin, false)); });
    EXPECT_EQ("Converting " + text +
                  " into binary file\n"
                  "  5 polygons (3 boxes) with 19 vertices converted\n",
              out);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 10, 5,               //
                                    4, 5, 0, 10, 5, 5, 10, 0, 5,  //
                                    3, 0, 0, 1,  0, 0, 1,         //
                                    0, 0, 0, 10, 5,               //
                                    0, 1, 2, 3,  4}),
              Ints(Slurp(bin)));
}

// Going to text, each record gets a "# polygon N" line, and the box record expands to four
// vertices (4 + 3 + 5 = 12). Converting the text back turns that rectangle into a box record
// again, so the ints match the input exactly.
TEST_F(PolygonFile, BinaryToTextAndBackGivesTheSameRecords) {
    const std::vector<int32_t> data{0, 0, 0, 10, 5, 3, 0, 0, 1, 0, 0, 1,
                                    5, 0, 0, 4,  0, 4, 4, 2, 6, 0, 4};
    const std::string bin = PutInts(dir, "in.bin", data, true);
    const std::string text = dir.File("mid.txt");
    std::string out = Quiet([&] { EXPECT_TRUE(ConvertBinaryToPoly(bin, text, true)); });
    EXPECT_EQ("Converting " + bin + " into Ascii file " + text +
                  "\n"
                  "  3 polygons with 12 vertices converted\n",
              out);
    EXPECT_EQ(
        "# polygon 1\n4\n0\t0\n10\t0\n10\t5\n0\t5\n"
        "# polygon 2\n3\n0\t0\n1\t0\n0\t1\n"
        "# polygon 3\n5\n0\t0\n4\t0\n4\t4\n2\t6\n0\t4\n",
        Slurp(text));
    const std::string back = dir.File("back.bin");
    Quiet([&] { EXPECT_TRUE(ConvertPolyToBinary(text, back, false)); });
    EXPECT_EQ(data, Ints(Slurp(back)));
}

// With the flag set, the input is read as gzip and the copy is written as gzip too, so it is read
// back through ReadGzip; both records are kept, the box unexpanded.
TEST_F(PolygonFile, CopyKeepsEveryRecord) {
    const std::vector<int32_t> data{0, 0, 0, 10, 5, 3, 0, 0, 1, 0, 0, 1};
    const std::string in = PutInts(dir, "in.bin", data, true);
    const std::string copy = dir.File("copy.bin");
    std::string out = Quiet([&] { EXPECT_TRUE(CopyBinaryPoly(in, copy, true)); });
    EXPECT_EQ("Converting " + in + " into binary file " + copy +
                  "\n"
                  "  2 polygons with 7 vertices converted\n",
              out);
    EXPECT_EQ(data, Ints(ReadGzip(copy)));
}

// Each converter prints its progress line before failing, so the error is searched for within the
// captured output rather than compared whole.
TEST_F(PolygonFile, ConvertersRefuseIncompletePolygons) {
    const std::string text = PutText(dir, "cut.txt", "#\n5 0 0 1 0\n");
    std::string out =
        Quiet([&] { EXPECT_FALSE(ConvertPolyToBinary(text, dir.File("x.bin"), false)); });
    EXPECT_NE(std::string::npos,
              out.find("Error: Polygon 1 of " + text + " ends before its 5 vertices\n"));
    const std::string bin = PutInts(dir, "cut.bin", {3, 0, 0, 1});
    out = Quiet([&] { EXPECT_FALSE(ConvertBinaryToPoly(bin, dir.File("x.txt"), false)); });
    EXPECT_NE(std::string::npos, out.find("ends before its 3 vertices"));
    out = Quiet([&] { EXPECT_FALSE(CopyBinaryPoly(bin, dir.File("y.bin"), false)); });
    EXPECT_NE(std::string::npos, out.find("ends before its 3 vertices"));
}

}  // namespace
