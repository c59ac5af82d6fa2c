// The OASIS writer: the bytes of its primitives and records, and GDSII -> library -> OASIS ->
// library -> GDSII round trips checked by klayout against the original.
#include "formats/oasis_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/gds_reader.h"
#include "formats/gds_writer.h"
#include "formats/oasis_reader.h"
#include "formats/oasis_records.h"
#include "layoutdb/library_database.h"
#include "tests/formats/gds_bytes.h"
#include "tests/formats/writer_library.h"

using writertest::Ring;
using writertest::WriterLibrary;

namespace {

// The bytes a primitive writer puts out.
template <class F>
std::vector<uint8_t> BytesOf(F write) {
    // The temporary directory outlives the read below: the returned vector is built from the
    // stream before the locals are destroyed, so the file is still there when it is read.
    gdstest::TempDir dir;
    const std::string path = dir.File("p.bin");
    {
        // The inner scope and the explicit Close make sure every byte is on disk before the file
        // is reopened for reading.
        BinaryFile f(path, true, false);
        EXPECT_TRUE(f.Open());
        write(f);
        f.Close();
    }
    std::ifstream in(path, std::ios::binary);
    // An empty vector comes back if the file was never created or holds nothing.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

using B = std::vector<uint8_t>;

// Each value must come out as exactly the listed bytes; any other encoding that the reader would
// also accept still fails here.
TEST(OasisPrimitives, RealsAndGDeltasTakeTheirShortestForms) {
    struct Case {
        double v;
        B bytes;
    };
    // Values that have an exact short form (integers, reciprocals, ratios) are listed with their
    // expected bytes, so the writer must choose that form over the 8-byte one.
    const Case reals[] = {{1000, {0x00, 0xe8, 0x07}},
                          {0.5, {0x02, 0x02}},
                          {-0.25, {0x03, 0x04}},
                          {0.001, {0x02, 0xe8, 0x07}},
                          {-7, {0x01, 0x07}},
                          {0, {0x00, 0x00}},
                          {1e-9, {0x02, 0x80, 0x94, 0xeb, 0xdc, 0x03}}};
    // The streamed value labels the failing case in the test output.
    for (const Case &c : reals)
        EXPECT_EQ(c.bytes, BytesOf([&](BinaryFile &f) { oasis_out::Real(f, c.v); })) << c.v;
    // Large values with a fraction, whose reciprocal is within the tolerance of 0, and a tiny
    // value, whose reciprocal is too large: the units of very fine and very coarse grids.
    for (double v : {0.3, 2.5, 1e7 + 0.5, -4.1e73, 1.4e-82}) {
        // These values have no short form, so each must take 9 bytes: a type byte of 7 and then
        // the 8 bytes of the double.
        const B b = BytesOf([&](BinaryFile &f) { oasis_out::Real(f, v); });
        ASSERT_EQ(9u, b.size());
        EXPECT_EQ(7, b[0]);
        double back;
        // The raw bytes are copied into a double in host layout, so the round trip holds only if
        // the writer stores the value in the layout this machine uses.
        std::memcpy(&back, &b[1], 8);
        EXPECT_EQ(v, back);
    }
    // Each case pairs a displacement with the bytes of its shortest g-delta.
    struct Delta {
        int64_t dx, dy;
        B bytes;
    };
    // The cases cover zero, both signs on each axis, one-axis displacements and one general
    // two-axis displacement.
    const Delta deltas[] = {{0, 0, {0x00}},        {7, 7, {0x78}},         {-7, 7, {0x7a}},
                            {10, 0, {0xa0, 0x01}}, {0, -10, {0xa6, 0x01}}, {3, 5, {0x0d, 0x0a}},
                            {-3, 5, {0x0f, 0x0a}}};
    for (const Delta &d : deltas)
        EXPECT_EQ(d.bytes, BytesOf([&](BinaryFile &f) { oasis_out::DeltaG(f, d.dx, d.dy); }))
            << d.dx << "," << d.dy;
}

// A fixture built on WriterLibrary that writes the whole library as OASIS and returns the file's
// bytes, with helpers for searching in them.
class OasisWrite : public WriterLibrary {
  protected:
    // Writes the whole library to out.oas. Any writer error is turned into "DOMAIN: message" when
    // a string is given, and is otherwise ignored. Either way, the bytes on disk are returned.
    B Write(std::string *error = nullptr) {
        const std::string path = dir.File("out.oas");
        // The writer's console output is captured so it stays out of the test log; the capture is
        // ended on both the success path and the error path.
        testing::internal::CaptureStdout();
        try {
            OasisWriter w;
            w.Write(*lib, path);
        } catch (const Error &e) {
            if (error) *error = std::string(e.DomainText()) + ": " + e.Message();
        }
        testing::internal::GetCapturedStdout();
        // If the write failed before creating the file, the stream never opens and the returned
        // vector is empty, which the bad-name test relies on.
        std::ifstream in(path, std::ios::binary);
        return B((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A hex dump of up to 20 bytes, starting at the first match of the needle, used only in
    // failure messages; it is empty when the needle is absent.
    static std::string DumpAfter(const B &hay, const B &needle) {
        auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
        std::string s;
        char buf[8];
        for (int i = 0; it != hay.end() && i < 20; ++it, ++i) {
            // Each byte is printed as " xx", so 20 bytes need 60 characters.
            snprintf(buf, sizeof buf, " %02x", *it);
            s += buf;
        }
        return s;
    }
    // True when the needle occurs anywhere in the file as a contiguous run.
    static bool Contains(const B &hay, const B &needle) {
        return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
    }
};

// Uses a single 80 x 80 square cell on 256, which is layer 1, datatype 0, in the
// layer*256+datatype numbering that the filter test reads back.
TEST_F(OasisWrite, TheFileOpensWithMagicAndStartAndEndsWithTheEndRecord) {
    Cell *a = NewCell("A");
    AddRings(a, 256, {{{0, 0}, {80, 0}, {80, 80}, {0, 80}}});
    Save();
    // Checks the fixed header, the units that follow it, the records of the square, and the
    // fixed-size END record.
    const B b = Write();
    const std::string head =
        "%SEMI-OASIS\r\n\x01\x03"
        "1.0";
    // The file must hold more than the header plus the 256-byte END record.
    ASSERT_GT(b.size(), head.size() + 256);
    EXPECT_EQ(head, std::string(b.begin(), b.begin() + static_cast<long>(head.size())));
    // Unit 1000 per micron, table offsets in END.
    EXPECT_EQ(B({0x00, 0xe8, 0x07, 0x01}), B(b.begin() + 18, b.begin() + 22));
    // CELLNAME "A" 0, CELL 0, then the square: S, W, D, L set; no X, Y at the origin.
    EXPECT_TRUE(Contains(b, {0x04, 0x01, 'A', 0x00, 0x0d, 0x00, 0x14, 0xc3, 0x01, 0x00, 0x50}));
    // The last 256 bytes must be the END record, whose layout the checks below pin down byte by
    // byte.
    const B end(b.end() - 256, b.end());
    EXPECT_EQ(0x02, end[0]);
    EXPECT_EQ(B(12, 0x00), B(end.begin() + 1, end.begin() + 13));
    EXPECT_EQ(B({0xf0, 0x01}), B(end.begin() + 13, end.begin() + 15));
    // Everything between the record's fixed fields and its last byte is space padding.
    EXPECT_EQ(B(240, ' '), B(end.begin() + 15, end.begin() + 255));
    EXPECT_EQ(0x00, end[255]);
}

// Each outline in a cell of its own (modal values start afresh at every CELL), on layer 1:
// the record that describes it, byte for byte.
TEST_F(OasisWrite, EachOutlineTakesTheMostCompactRecord) {
    // Each case gives a description, the outline, and the bytes expected after the CELL record of
    // its own cell.
    struct Case {
        const char *what;
        Ring ring;
        B record;
    };
    const Case cases[] = {
        {"right triangle, right angle lower left: CTRAPEZOID 16, no height",
         {{0, 0}, {80, 0}, {0, 80}},
         {0x1a, 0xc3, 0x01, 0x00, 16, 80}},
        {"triangle on its long side: CTRAPEZOID 20, no width",
         {{0, 0}, {40, 0}, {20, 20}},
         {0x1a, 0xa3, 0x01, 0x00, 20, 20}},
        {"45-degree quadrilateral: CTRAPEZOID 0",
         {{0, 0}, {100, 0}, {70, 30}, {0, 30}},
         {0x1a, 0xe3, 0x01, 0x00, 0, 100, 30}},
        {"CTRAPEZOID 3, placed by its box, not its first vertex",
         {{30, 0}, {100, 0}, {100, 30}, {0, 30}},
         {0x1a, 0xe3, 0x01, 0x00, 3, 100, 30}},
        {"CTRAPEZOID 8, a vertical one",
         {{0, 0}, {30, 0}, {30, 70}, {0, 100}},
         {0x1a, 0xe3, 0x01, 0x00, 8, 30, 100}},
        {"any-angle trapezoid: TRAPEZOID 23, delta-a 10, delta-b -20",
         {{0, 0}, {100, 0}, {80, 30}, {10, 30}},
         {0x17, 0x63, 0x01, 0x00, 100, 30, 0x14, 0x29}},
        {"delta-b 0: TRAPEZOID 24, delta-a 17",
         {{0, 0}, {100, 0}, {100, 30}, {17, 30}},
         {0x18, 0x63, 0x01, 0x00, 100, 30, 0x22}},
        {"delta-a 0: TRAPEZOID 25, delta-b -17",
         {{0, 0}, {100, 0}, {83, 30}, {0, 30}},
         {0x19, 0x63, 0x01, 0x00, 100, 30, 0x23}},
        {"45-degree octagon: POLYGON of 3-deltas from its stored first vertex (0, 10)",
         {{10, 0}, {20, 0}, {30, 10}, {30, 20}, {20, 30}, {10, 30}, {0, 20}, {0, 10}},
         {0x15, 0x2b, 0x01, 0x00, 3, 7, 0x57, 0x50, 0x54, 0x51, 0x55, 0x52, 0x56, 0x14}},
        {"vertical any-angle trapezoid: POLYGON of g-deltas",
         {{0, 0}, {30, 10}, {30, 90}, {0, 100}},
         {0x15, 0x23, 0x01, 0x00, 4, 3, 0x79, 0x14, 0x82, 0x0a, 0x7b, 0x14}},
        {"Manhattan L: POLYGON of 1-deltas",
         {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
         {0x15, 0x23, 0x01, 0x00, 0, 4, 0x28, 0x14, 0x15, 0x14}},
    };
    // Cell C<k> is the k-th new cell, and the check below expects it to be written as CELL k.
    // Because every cell starts with fresh modal values, each record carries all of its fields.
    for (size_t k = 0; k < std::size(cases); ++k)
        AddRings(NewCell("C" + std::to_string(k)), 256, {cases[k].ring});
    Save();
    const B b = Write();
    for (size_t k = 0; k < std::size(cases); ++k) {
        // The CELL record for cell k followed by the expected shape record. This only matches if
        // that shape is the first record in the cell.
        B cell = {0x0d, static_cast<uint8_t>(k)};
        cell.insert(cell.end(), cases[k].record.begin(), cases[k].record.end());
        // On failure, the message shows the case and the bytes actually written after CELL k.
        EXPECT_TRUE(Contains(b, cell))
            << cases[k].what << DumpAfter(b, B{0x0d, static_cast<uint8_t>(k)});
    }
}

// A name with a space is not a valid OASIS name, so the writer must throw.
TEST_F(OasisWrite, NamesThatAreNoOasisNamesFailTheWrite) {
    Cell *a = NewCell("bad name");
    AddRings(a, 256, {{{0, 0}, {80, 0}, {80, 80}, {0, 80}}});
    Save();
    std::string error;
    const B b = Write(&error);
    // The message names the offending cell and its slot number.
    EXPECT_EQ("OASISOUT: Cell name \"bad name\" of cell #0 is not a valid OASIS name", error);
    // Nothing half-written stays.
    EXPECT_TRUE(b.empty());
}

// ---- round trips through an independent reader ----

bool HaveKLayout() {
    // "command -v" exits with 0 only if klayout is found on the PATH.
    return std::system("command -v klayout > /dev/null 2>&1") == 0;
}

// Round trip: klayout writes GDSII, our reader loads it, and we write OASIS from it. Our OASIS
// reader then loads that file into a second library, which we write as GDSII. klayout then
// compares both files with the original.
TEST(OasisRoundTrip, GdsThroughOasisAndBackKeepsGeometryNamesTextsAndArrays) {
    if (!HaveKLayout()) GTEST_SKIP() << "klayout is not installed";
    gdstest::TempDir dir;
    // gen.py builds the original layout and cmp.py compares the three files, each line ending in "
    // same" when they agree.
    const std::string gen = dir.File("gen.py"), cmp = dir.File("cmp.py");
    // The generator is seeded, so every run gets the same layout: LEAF, MID and TOP with boxes,
    // stars, triangles and rows of boxes on layers 1 to 3 with datatypes 0 and 1, a text on 9/0,
    // and arrays in all eight orientations, one of them magnified by 2.
    std::ofstream(gen) << R"(import pya, random
import math
# A simple any-angle polygon: vertices at increasing angles around (x, y), so it never crosses itself.
def star(x, y):
    n = random.randint(3, 7)
    a = [(j + random.uniform(0.1, 0.9)) * 2 * math.pi / n for j in range(n)]
    return [pya.Point(x + int(random.randint(10, 60) * math.cos(t)), y + int(random.randint(10, 60) * math.sin(t))) for t in a]
random.seed(5)
ly = pya.Layout(); ly.dbu = 0.001
leaf = ly.create_cell("LEAF"); mid = ly.create_cell("MID"); top = ly.create_cell("TOP")
def shapes(cell, n):
    for i in range(n):
        l = ly.layer(random.randint(1, 3), random.randint(0, 1))
        x, y = random.randint(-500, 500), random.randint(-500, 500)
        k = random.randint(0, 3)
        if k == 0:
            cell.shapes(l).insert(pya.Box(x, y, x + random.randint(1, 80), y + random.randint(1, 80)))
        elif k == 1:
            cell.shapes(l).insert(pya.Polygon(star(x, y)))
        elif k == 2:
            d = random.randint(5, 40)
            cell.shapes(l).insert(pya.Polygon([pya.Point(x, y), pya.Point(x + 2 * d, y), pya.Point(x + d, y + d)]))
        else:
            w = random.randint(5, 30)
            for j in range(4):
                cell.shapes(l).insert(pya.Box(x + j * 3 * w, y, x + j * 3 * w + w, y + w))
    cell.shapes(ly.layer(9, 0)).insert(pya.Text("t%d" % random.randint(0, 9), random.randint(-99, 99), random.randint(-99, 99)))
shapes(leaf, 30); shapes(mid, 10); shapes(top, 5)
for rot in range(8):
    t = pya.Trans(rot % 4, rot >= 4, random.randint(-2000, 2000), random.randint(-2000, 2000))
    sx = random.choice([1500, -1500]); sy = random.choice([1700, -1700])
    mid.insert(pya.CellInstArray(leaf.cell_index(), t, pya.Vector(sx, 0), pya.Vector(0, sy), random.randint(1, 3), random.randint(1, 3)))
    top.insert(pya.CellInstArray(mid.cell_index(), pya.CplxTrans(1.5 if rot == 2 else 1, 90 * (rot % 4), rot >= 4, 9000 * rot, 0).s_trans() if rot != 2 else pya.ICplxTrans(2, 90, False, 9000 * rot, 0)))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(0, False, -5000, -5000)))
ly.write(path)
)";
    // The comparison checks cell names and the merged geometry of TOP on each layer through the
    // whole hierarchy, as an XOR. Texts are compared by cell, string and position, and arrays by
    // their element positions, for both the OASIS file and the GDSII file.
    std::ofstream(cmp) << R"(import pya
def load(p):
    ly = pya.Layout(); ly.read(p); return ly
a, b, c = load(pa), load(pb), load(pc)
out = []
for name, other in (("oasis", b), ("gds", c)):
    out.append("%s cells %s" % (name, "same" if sorted(x.name for x in a.each_cell()) == sorted(x.name for x in other.each_cell()) else "differ"))
    for li in a.layer_indexes():
        info = a.get_info(li)
        mine = pya.Region(a.cell("TOP").begin_shapes_rec(li))
        oi = other.find_layer(info)
        theirs = pya.Region(other.cell("TOP").begin_shapes_rec(oi)) if oi is not None else pya.Region()
        out.append("%s %d/%d %s" % (name, info.layer, info.datatype, "same" if (mine ^ theirs).is_empty() else "differs"))
        def texts(ly, l):
            if l is None: return []
            return sorted("%s %s %s" % (cl.name, s.text.string, s.text.trans.disp) for cl in ly.each_cell() for s in cl.shapes(l).each() if s.is_text())
        if info.layer == 9:
            out.append("%s texts %s" % (name, "same" if texts(a, li) == texts(other, oi) else "differ"))
    def arrays(ly):
        # An array as the positions of its elements: the same lattice may be spanned either way.
        return sorted("%s %s %s %s" % (cl.name, i.cell.name, i.cplx_trans.to_s(), sorted((p.x, p.y) for p in (i.trans.disp + i.a * m + i.b * k for m in range(i.na) for k in range(i.nb)))) for cl in ly.each_cell() for i in cl.each_inst() if i.is_regular_array())
    out.append("%s arrays %s" % (name, "same" if arrays(a) == arrays(other) else "differ: %s vs %s" % (arrays(a), arrays(other))))
print("\n".join(out))
)";
    // a is klayout's GDSII, b our OASIS, and c our GDSII written back from b.
    const std::string a = dir.File("a.gds"), b = dir.File("b.oas"), c = dir.File("c.gds");
    // "-rd path=..." sets the script's path variable; the script's output is discarded and only
    // its exit status counts.
    ASSERT_EQ(
        0,
        std::system(("klayout -b -r '" + gen + "' -rd path='" + a + "' > /dev/null 2>&1").c_str()));
    testing::internal::CaptureStdout();
    try {
        // Each library needs a directory of its own that does not yet exist; mkdir fails the test
        // if it does.
        for (int k = 1; k <= 2; ++k)
            ASSERT_EQ(0, mkdir(dir.File("lib" + std::to_string(k)).c_str(), 0700));
        LibraryDatabase one(dir.File("lib1"), 0), two(dir.File("lib2"), 0);
        {
            // The reader lives in its own scope, so it is destroyed before the library is written
            // out.
            GdsReader reader(a, false);
            reader.Read(one);
        }
        OasisWriter().Write(one, b);
        {
            OasisReader reader(b);
            reader.Read(two);
        }
        GdsWriter writer(c, false);
        writer.Write(two);
        writer.Close();
    } catch (const Error &e) {
        // The capture is ended before FAIL, so the failure message and the console are not
        // swallowed.
        testing::internal::GetCapturedStdout();
        FAIL() << e.DomainText() << ": " << e.Message();
    }
    testing::internal::GetCapturedStdout();
    const std::string result = dir.File("cmp.out");
    // The comparison's output and errors both go to cmp.out, so a Python error shows up as a line
    // without " same".
    ASSERT_EQ(0, std::system(("klayout -b -r '" + cmp + "' -rd pa='" + a + "' -rd pb='" + b +
                              "' -rd pc='" + c + "' > '" + result + "' 2>&1")
                                 .c_str()));
    std::ifstream in(result);
    std::string line;
    int lines = 0;
    // Every line the comparison prints must report agreement.
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_NE(std::string::npos, line.find(" same")) << line;
    }
    // There are two comparisons, each printing a cells line, a texts line, an arrays line and one
    // line per layer, which gives 2 x (layers + 3) lines. At least 14 lines means at least four
    // layers, 9/0 included.
    EXPECT_GE(lines, 14);
}

// Random shapes of every record kind, klayout's GDSII through our reader and OASIS writer:
// klayout reads every shape of our file back with the geometry it wrote, and our file holds
// trapezoid records (TRAPEZOID and CTRAPEZOID) for them.
TEST(OasisRoundTrip, KLayoutReadsEveryShapeRecordBackWithItsGeometry) {
    // Skipped, like the other round trips, on machines without klayout.
    if (!HaveKLayout()) GTEST_SKIP() << "klayout is not installed";
    gdstest::TempDir dir;
    const std::string gen = dir.File("gen.py"), cmp = dir.File("cmp.py");
    // The seeded generator places 400 shapes on a 20 x 20 grid of 400-unit cells, some repeated
    // three times 50000 apart. They include trapezoids with 45-degree or any-angle sides (half of
    // them transposed), right isosceles triangles, octagons, near-rectangles with jittered
    // corners, rectangles and L shapes, on layers 1, 2 and 3.
    std::ofstream(gen) << R"(import pya, random
random.seed(11)
ly = pya.Layout(); ly.dbu = 0.001
top = ly.create_cell("TOP")
def put(layer, pts, x, y, copies):
    p = pya.Polygon([pya.Point(x + a, y + b) for a, b in pts])
    for k in range(copies):
        top.shapes(ly.layer(layer, 0)).insert(p.moved(k * 50000, 0))
def flip(pts): return [(b, a) for a, b in pts]
for i in range(400):
    x, y = (i % 20) * 400, (i // 20) * 400
    w, h = random.randint(20, 150), random.randint(20, 150)
    copies = random.choice([1, 1, 3])
    k = random.randint(0, 6)
    if k <= 1:
        # Bottom and top horizontal; sides vertical or at 45 degrees (layer 1), or any angle
        # (layer 2); transposed into a vertical one half of the time.
        while True:
            if k == 0:
                da, db = random.choice([0, h, -h]), random.choice([0, h, -h])
            else:
                da, db = random.randint(-60, 60), random.randint(-60, 60)
            if w + db - da > 0: break
        pts = [(0, 0), (w, 0), (w + db, h), (da, h)]
        put(1 + k, flip(pts) if random.random() < 0.5 else pts, x, y, copies)
    elif k == 2:
        # Right isosceles triangles: legs on the axes, or the long side on one.
        a = random.randint(10, 100)
        pts = random.choice([[(0, 0), (a, 0), (0, a)], [(0, 0), (a, 0), (a, a)], [(0, 0), (a, a), (0, a)],
                             [(a, 0), (a, a), (0, a)], [(0, 0), (2 * a, 0), (a, a)], [(0, a), (a, 0), (2 * a, a)],
                             [(0, 0), (a, a), (0, 2 * a)], [(a, 0), (a, 2 * a), (0, a)]])
        put(1, pts, x, y, copies)
    elif k == 3:
        c = random.randint(5, min(w, h) // 2)
        put(3, [(c, 0), (w - c, 0), (w, c), (w, h - c), (w - c, h), (c, h), (0, h - c), (0, c)], x, y, copies)
    elif k == 4:
        # Corners moved by less than half the shortest side: never crossing itself.
        m = lambda: random.randint(-9, 9)
        put(3, [(0, 0), (w, m()), (w + m(), h), (m(), h + 7)], x, y, copies)
    elif k == 5:
        put(3, [(0, 0), (w, 0), (w, h), (0, h)], x, y, copies)
    else:
        put(3, [(0, 0), (w, 0), (w, h // 2), (w // 2, h // 2), (w // 2, h), (0, h)], x, y, copies)
ly.write(path)
)";
    // For every layer of the original, the script prints "same" or the area and box of the XOR
    // between the original's and our file's geometry in TOP.
    std::ofstream(cmp) << R"(import pya
def load(p):
    ly = pya.Layout(); ly.read(p); return ly
a, b = load(pa), load(pb)
for li in a.layer_indexes():
    info = a.get_info(li)
    mine = pya.Region(a.cell("TOP").begin_shapes_rec(li))
    oi = b.find_layer(info)
    theirs = pya.Region(b.cell("TOP").begin_shapes_rec(oi)) if oi is not None else pya.Region()
    x = mine ^ theirs
    print("%d/%d %s" % (info.layer, info.datatype, "same" if x.is_empty() else "differs by %d at %s" % (x.area(), x.bbox())))
)";
    const std::string a = dir.File("a.gds"), b = dir.File("b.oas");
    ASSERT_EQ(
        0,
        std::system(("klayout -b -r '" + gen + "' -rd path='" + a + "' > /dev/null 2>&1").c_str()));
    // The reader's count of trapezoid records is copied out of the try block, because the reader
    // is gone after it.
    int32_t trapezoids = 0;
    testing::internal::CaptureStdout();
    try {
        for (int k = 1; k <= 2; ++k)
            ASSERT_EQ(0, mkdir(dir.File("lib" + std::to_string(k)).c_str(), 0700));
        LibraryDatabase one(dir.File("lib1"), 0), two(dir.File("lib2"), 0);
        // The temporary reader is destroyed at the end of this statement, so the library is
        // complete before the OASIS write.
        GdsReader(a, false).Read(one);
        OasisWriter().Write(one, b);
        OasisReader reader(b);
        reader.Read(two);
        trapezoids = reader.trapezoids;
    } catch (const Error &e) {
        testing::internal::GetCapturedStdout();
        FAIL() << e.DomainText() << ": " << e.Message();
    }
    testing::internal::GetCapturedStdout();
    // Over 200 trapezoid records shows the writer chose TRAPEZOID or CTRAPEZOID for the trapezoids
    // and triangles, not POLYGON for all of them.
    EXPECT_GT(trapezoids, 200);
    const std::string result = dir.File("cmp.out");
    ASSERT_EQ(0, std::system(("klayout -b -r '" + cmp + "' -rd pa='" + a + "' -rd pb='" + b +
                              "' > '" + result + "' 2>&1")
                                 .c_str()));
    std::ifstream in(result);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_NE(std::string::npos, line.find(" same")) << line;
    }
    // The generator only uses layers 1/0, 2/0 and 3/0, so there must be one line for each.
    EXPECT_EQ(3, lines);
}

// ---- cells restricted to windows ----

constexpr int32_t kL1 = 1 * 256;
// Layer 10, datatype 0, in the same layer*256+datatype numbering as kL1.
constexpr int32_t kL10 = 10 * 256;

// A rectangle as a ring of four corners, starting at the lower left and going counterclockwise.
Ring Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// CHILD (0,0)-(10,10); OTHER, placed nowhere; TOP holds a rectangle across x = 50, one
// square placed three times along y = 1000, texts in and out, and a 3 x 2 array of CHILD
// with steps (100, 100).
class OasisWindow : public OasisWrite {
  protected:
    // Builds the library described above, saves it, then clears the layers of CHILD and TOP and
    // loads them back from what was saved. Closing the cell data afterwards leaves the windowed
    // writes working on the saved state. Creation order makes CHILD cell 0, OTHER 1 and TOP 2.
    void SetUp() override {
        OasisWrite::SetUp();
        child = NewCell("CHILD");
        AddRings(child, kL1, {Rect(0, 0, 10, 10)});
        other = NewCell("OTHER");
        AddRings(other, kL1, {Rect(0, 0, 5, 5)});
        top = NewCell("TOP");
        AddRings(top, kL1,
                 {Rect(40, 300, 60, 310), Rect(0, 1000, 10, 1010), Rect(100, 1000, 110, 1010),
                  Rect(200, 1000, 210, 1010)});
        AddText(top, kL10, 45, 305, "IN");
        AddText(top, kL10, 4000, 4000, "OUT");
        // The array places cell 0, CHILD, at x 0, 100, 200 and y 0, 100; each element covers its
        // origin plus 10 in each direction.
        AddRef(top, new ARef(Trans(0, 0), 0, 3, 2, 100, 100));
        Save();
        for (Cell *c : {child, top}) {
            c->ClearLayers();
            lib->LoadCell(c, true);
        }
        lib->CloseCellData();
    }
    // Writes the cells in their windows; the file's bytes, or the error as "DOMAIN: message".
    B WriteWindows(const std::vector<std::pair<Cell *, Box>> &cells, std::string *error = nullptr,
                   const std::set<int32_t> &filter = {},
                   const std::map<int32_t, int32_t> *map = nullptr, bool ignoreText = false) {
        // The old file is removed first, so a failed write leaves no file and the returned bytes
        // are empty rather than the previous output.
        const std::string path = dir.File("win.oas");
        std::remove(path.c_str());
        try {
            OasisWriter w;
            w.ignoreText = ignoreText;
            // Begin, then one WriteCellInWindow per pair in the given order, then Finish; a cell's
            // placements are written when that cell is written.
            w.Begin(*lib, path);
            for (const auto &c : cells) w.WriteCellInWindow(*c.first, c.second, filter, map);
            w.Finish();
        } catch (const Error &e) {
            if (error) *error = std::string(e.DomainText()) + ": " + e.Message();
        }
        std::ifstream in(path, std::ios::binary);
        return B((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The file read back by the OASIS reader into a new library, which is written as GDSII.
    gdstest::GdsFile ReadBack(std::vector<std::string> *cellNames = nullptr) {
        // Each read-back gets a new directory, back1, back2 and so on, because mkdir fails on one
        // that already exists.
        const std::string libDir = dir.File("back" + std::to_string(++backs_));
        EXPECT_EQ(0, mkdir(libDir.c_str(), 0700));
        const std::string gds = libDir + ".gds";
        testing::internal::CaptureStdout();
        try {
            LibraryDatabase back(libDir, 0);
            OasisReader(dir.File("win.oas")).Read(back);
            // Names are collected by slot in the read-back library, with "?" for an empty slot or
            // a cell without a name.
            if (cellNames)
                for (const Cell *c : back.cells)
                    cellNames->push_back(c && c->name ? *c->name : "?");
            GdsWriter writer(gds, false);
            writer.Write(back);
            writer.Close();
        } catch (const Error &e) {
            ADD_FAILURE() << e.DomainText() << ": " << e.Message();
        }
        testing::internal::GetCapturedStdout();
        // Parse problems are returned in f.problems rather than failing here.
        return gdstest::ParseGds(gdstest::SlurpFile(gds));
    }
    // Returns the elements of one GDSII element type. Callers pass 8 for boundaries, 10 and 11 for
    // single and array references and 12 for texts, matching the fields they count into.
    static std::vector<const gdstest::GdsElement *> OfType(const gdstest::GdsStructure &s,
                                                           int type) {
        std::vector<const gdstest::GdsElement *> out;
        for (const gdstest::GdsElement &e : s.elements)
            if (e.type == type) out.push_back(&e);
        return out;
    }
    Cell *child = nullptr, *other = nullptr, *top = nullptr;
    // Covers every shape, text and array element of the fixture, including the OUT text at (4000,
    // 4000).
    const Box whole = Box(-10, -10, 6000, 6000);

  private:
    // Counts the read-backs, so each one gets a directory name of its own.
    int backs_ = 0;
};

// Each window is applied to TOP, with CHILD written whole; the read-back TOP must hold exactly the
// boundaries, text and reference listed.
TEST_F(OasisWindow, WhatTheWindowKeepsComesBackThroughAReader) {
    using gdstest::XYList;
    struct Case {
        const char *name;
        Box window;
        size_t boundaries;  // on 1/0 in TOP
        std::string text;   // the one text kept, or none
        int srefs, arefs;
        // The GDSII XY of the reference: its origin, and for an array also the column and row
        // corner points.
        XYList refXY;  // of the one reference kept
        int cols, rows;
    } cases[] = {
        {"whole", Box(-10, -10, 6000, 6000), 4, "", 0, 1, {{0, 0}, {300, 0}, {0, 200}}, 3, 2},
        {"across the rectangle, over a text", Box(44, 290, 70, 320), 1, "IN", 0, 0, {}, 0, 0},
        {"two of the square's three places", Box(95, 995, 215, 1015), 2, "", 0, 0, {}, 0, 0},
        {"one array element", Box(105, 5, 115, 8), 0, "", 1, 0, {{100, 0}}, 0, 0},
        // One column: written without a column step, which the reader leaves 0.
        {"a block of array elements",
         Box(150, -5, 300, 108),
         0,
         "",
         0,
         1,
         {{200, 0}, {200, 0}, {200, 200}},
         1,
         2},
        {"touching elements only", Box(10, 0, 100, 5), 0, "", 0, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // CHILD whole: a reader drops placements of a cell without area.
        ASSERT_FALSE(WriteWindows({{child, whole}, {top, c.window}}).empty());
        const gdstest::GdsFile f = ReadBack();
        ASSERT_EQ(std::vector<std::string>{}, f.problems);
        // A TOP left empty has no area and is not written back.
        const gdstest::GdsStructure none;
        // A missing TOP is counted as an empty structure, so the checks below expect zero of
        // everything.
        const gdstest::GdsStructure *t = f.Find("TOP") ? f.Find("TOP") : &none;
        size_t boundaries = 0;
        for (const gdstest::GdsElement *e : OfType(*t, 8)) {
            EXPECT_EQ(1, e->layer);
            ++boundaries;
        }
        EXPECT_EQ(c.boundaries, boundaries);
        const auto texts = OfType(*t, 12);
        if (c.text.empty()) {
            // A whole cell keeps both texts; a cut one those inside.
            EXPECT_EQ(c.window.x2 == 6000 ? 2u : 0u, texts.size());
        } else {
            ASSERT_EQ(1u, texts.size());
            EXPECT_EQ(c.text, texts[0]->name);
        }
        const auto srefs = OfType(*t, 10), arefs = OfType(*t, 11);
        EXPECT_EQ(static_cast<size_t>(c.srefs), srefs.size());
        EXPECT_EQ(static_cast<size_t>(c.arefs), arefs.size());
        if (!srefs.empty()) {
            EXPECT_EQ(c.refXY, srefs[0]->xy);
        }
        if (!arefs.empty()) {
            EXPECT_EQ(c.refXY, arefs[0]->xy);
            EXPECT_EQ(c.cols, arefs[0]->cols);
            EXPECT_EQ(c.rows, arefs[0]->rows);
        }
    }
}

// The same square on three places is written with a repetition when TOP is whole, and as separate
// records when the window keeps only some of them.
TEST_F(OasisWindow, AWholeCellKeepsItsRepetitionsACutOneWritesEachPlaceKept) {
    // The square: S, W, Y, layer and datatype, and the repetition of its three places.
    const B repeated = {0x14, 0xcf, 0x01, 0x00, 0x0a, 0xd0, 0x0f, 0x0a, 0x01};
    // TOP is written alone here, so CHILD is named but has no content of its own.
    const B wholeFile = WriteWindows({{top, whole}});
    EXPECT_TRUE(Contains(wholeFile, repeated));
    const B cut = WriteWindows({{top, Box(95, 995, 215, 1015)}});
    EXPECT_FALSE(Contains(cut, repeated));
    // The places at x 100 and 200 as records of their own: the first with S, W, X, Y, layer
    // and datatype, the second with S and X alone; no repetition.
    EXPECT_TRUE(Contains(
        cut, {0x14, 0xdb, 0x01, 0x00, 0x0a, 0xc8, 0x01, 0xd0, 0x0f, 0x14, 0x90, 0x90, 0x03}));
}

// Checks which cells the file names and in what order they come back, and whether CHILD comes back
// with content.
TEST_F(OasisWindow, OnlyCellsWrittenOrPlacedAreNamedAndPlacedOnesGetACell) {
    struct Case {
        std::vector<std::pair<Cell *, Box>> cells;
        std::vector<std::string> names;  // of the library read back, by slot
        bool childHasArea;
    } cases[] = {
        // CHILD is placed but not written: it gets an empty CELL; OTHER is not named.
        {{{top, whole}}, {"TOP", "CHILD"}, false},
        {{{child, whole}, {top, whole}}, {"CHILD", "TOP"}, true},
        // A window meeting no array element names no CHILD.
        {{{top, Box(50, 290, 70, 320)}}, {"TOP"}, false},
    };
    // The trace shows the number of expected names, which tells the first two cases from the
    // third.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.size());
        ASSERT_FALSE(WriteWindows(c.cells).empty());
        std::vector<std::string> names;
        const gdstest::GdsFile f = ReadBack(&names);
        EXPECT_EQ(c.names, names);
        // CHILD has area only when it was written itself, not when it is only placed.
        const gdstest::GdsStructure *written = f.Find("CHILD");
        EXPECT_EQ(c.childHasArea, written != nullptr && !written->elements.empty());
    }
}

// Runs the filter and layer-map write and then the ignored-texts write, once for the whole cell
// and once for a cut window that still holds both texts.
TEST_F(OasisWindow, FilterMapAndIgnoredTextsApply) {
    // Maps layer 10/0 to 11/1: 11 * 256 + 1 reads back as layer 11, datatype 1.
    const std::map<int32_t, int32_t> map = {{kL10, 11 * 256 + 1}};
    for (const Box &window : {whole, Box(0, 290, 4100, 4100)}) {
        SCOPED_TRACE(window.x2);
        // With the filter holding only kL10, no boundary on 1/0 may come back, and every text must
        // be on the mapped layer.
        WriteWindows({{top, window}}, nullptr, {kL10}, &map);
        gdstest::GdsFile f = ReadBack();
        const gdstest::GdsStructure *t = f.Find("TOP");
        ASSERT_NE(nullptr, t);
        EXPECT_TRUE(OfType(*t, 8).empty());
        const auto texts = OfType(*t, 12);
        ASSERT_FALSE(texts.empty());
        for (const gdstest::GdsElement *e : texts) {
            EXPECT_EQ(11, e->layer);
            EXPECT_EQ(1, e->datatype);
        }
        // Without a filter, but ignoring texts: boundaries stay and no text is written.
        WriteWindows({{top, window}}, nullptr, {}, nullptr, true);
        // Reading back again uses a new directory and replaces the earlier parse.
        f = ReadBack();
        ASSERT_NE(nullptr, f.Find("TOP"));
        EXPECT_TRUE(OfType(*f.Find("TOP"), 12).empty());
        EXPECT_FALSE(OfType(*f.Find("TOP"), 8).empty());
    }
}

TEST_F(OasisWindow, ACellWrittenTwiceOrABadNameFailsAndLeavesNoFile) {
    // The bad cell is created after SetUp, so it becomes cell 3 behind CHILD, OTHER and TOP; the
    // SRef places it in TOP at (20, 20).
    Cell *bad = NewCell("bad name");
    AddRings(bad, kL1, {Rect(0, 0, 5, 5)});
    AddRef(top, new SRef(Trans(20, 20), 3));
    struct Case {
        std::vector<std::pair<Cell *, Box>> cells;
        std::string error;
    } cases[] = {
        {{{top, Box(50, 290, 70, 320)}, {top, whole}},
         "OASISOUT: Cell \"TOP\" of cell #2 is written twice"},
        // A bad name fails where a placement first names its cell, or where the cell is written.
        {{{top, whole}}, "OASISOUT: Cell name \"bad name\" of cell #3 is not a valid OASIS name"},
        {{{bad, whole}}, "OASISOUT: Cell name \"bad name\" of cell #3 is not a valid OASIS name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        // WriteWindows removes the old file first, so an empty result means the failed write left
        // no file behind.
        EXPECT_TRUE(WriteWindows(c.cells, &error).empty());
        EXPECT_EQ(c.error, error);
    }
}

// Windowed files against windows taken by klayout: a random hierarchy (any-angle, 45-degree and
// manhattan shapes, shapes sharing an outline, texts, arrays in all eight orientations with
// negative steps, a magnified one) on a coarse grid so that windows often touch shapes and
// elements; TOP written in each window, MID and LEAF whole. klayout keeps what meets each
// window: whole polygons with area inside it, texts in it, array elements whose placed box
// overlaps it.
TEST(OasisWindowRoundTrip, WindowsAgreeWithKLayout) {
    // Skipped when klayout is missing, like the other round trips.
    if (!HaveKLayout()) GTEST_SKIP() << "klayout is not installed";
    gdstest::TempDir dir;
    const std::string gen = dir.File("gen.py"), cmp = dir.File("cmp.py");
    // The seeded generator keeps coordinates on a 10-unit grid and windows on a 50-unit grid. It
    // writes the layout, and also a windows file: TOP's box grown by 10 on each side, then 16
    // windows, every third one set against the right edge of a placed element. Shapes are added
    // around each window that meet its box, reach into it, or touch it.
    std::ofstream(gen) << R"(import pya, random, math
random.seed(11)
ly = pya.Layout(); ly.dbu = 0.001
leaf = ly.create_cell("LEAF"); mid = ly.create_cell("MID"); top = ly.create_cell("TOP")
def g(lo, hi): return 10 * random.randint(lo // 10, hi // 10)
def star(x, y):
    n = random.randint(3, 7)
    a = [(j + random.uniform(0.1, 0.9)) * 2 * math.pi / n for j in range(n)]
    return [pya.Point(x + int(random.randint(10, 60) * math.cos(t)), y + int(random.randint(10, 60) * math.sin(t))) for t in a]
def shapes(cell, n, span):
    for i in range(n):
        l = ly.layer(random.randint(1, 2), random.randint(0, 1))
        x, y = g(-span, span), g(-span, span)
        k = random.randint(0, 3)
        if k == 0:
            cell.shapes(l).insert(pya.Box(x, y, x + g(10, 80), y + g(10, 80)))
        elif k == 1:
            cell.shapes(l).insert(pya.Polygon(star(x, y)))
        elif k == 2:
            d = g(10, 40)
            cell.shapes(l).insert(pya.Polygon([pya.Point(x, y), pya.Point(x + 2 * d, y), pya.Point(x + d, y + d)]))
        else:
            w = g(10, 30)
            for j in range(4):
                cell.shapes(l).insert(pya.Box(x + j * 3 * w, y, x + j * 3 * w + w, y + w))
    for i in range(4):
        cell.shapes(ly.layer(9, 0)).insert(pya.Text("t%d" % i, g(-span, span), g(-span, span)))
shapes(leaf, 12, 200); shapes(mid, 8, 300); shapes(top, 40, 3000)
# Boxes on the grid that hold all shapes of a cell: placed elements then often touch windows.
leaf.shapes(ly.layer(2, 0)).insert(pya.Box(-600, -600, 600, 600))
mid.shapes(ly.layer(2, 0)).insert(pya.Box(-4000, -4000, 4000, 4000))
for rot in range(8):
    t = pya.Trans(rot % 4, rot >= 4, g(-2000, 2000), g(-2000, 2000))
    a = pya.Vector(random.choice([500, -500]), 0); b = pya.Vector(0, random.choice([600, -600]))
    mid.insert(pya.CellInstArray(leaf.cell_index(), t, a, b, random.randint(1, 3), random.randint(1, 3)))
    top.insert(pya.CellInstArray(mid.cell_index(), t, a * 3, b * 3, random.randint(1, 3), random.randint(1, 3)))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.ICplxTrans(2, 90, False, -1000, -1000)))
wins = []
for i in range(16):
    x, y = 50 * random.randint(-80, 80), 50 * random.randint(-80, 80)
    w = pya.Box(x, y, x + 50 * random.randint(1, 40), y + 50 * random.randint(1, 40))
    if i % 3 == 0:
        # Touching a placed element on its right: the element is not kept, its neighbours are.
        inst = random.choice(list(top.each_inst()))
        e = inst.cell.bbox().transformed(random.choice(list(inst.cell_inst.each_cplx_trans())))
        w = pya.Box(e.right, e.bottom + 50, e.right + 50 * random.randint(1, 40), e.top - 50)
    wins.append(w)
    l = ly.layer(1, 0)
    # A triangle whose box meets the window while its outline stays out, one reaching in,
    # and a box touching the window from outside.
    top.shapes(l).insert(pya.Polygon([pya.Point(w.left - 70, w.bottom - 30), pya.Point(w.left + 10, w.bottom - 30), pya.Point(w.left - 30, w.bottom + 10)]))
    top.shapes(l).insert(pya.Polygon([pya.Point(w.right - 10, w.top - 50), pya.Point(w.right + 70, w.top - 50), pya.Point(w.right + 30, w.top - 10)]))
    top.shapes(l).insert(pya.Box(w.right, w.bottom, w.right + 30, w.bottom + 30))
ly.write(path)
with open(windows, "w") as f:
    bb = top.bbox()
    for w in [pya.Box(bb.left - 10, bb.bottom - 10, bb.right + 10, bb.top + 10)] + wins:
        f.write("%d %d %d %d\n" % (w.left, w.bottom, w.right, w.top))
)";
    // For each window, the script compares our file with the original as klayout cuts it. In TOP,
    // if the window does not hold TOP's whole box, it keeps polygons with area inside, texts
    // inside, and elements whose placed box overlaps with area. LEAF and MID are compared whole.
    std::ofstream(cmp) << R"(import pya
def load(p):
    ly = pya.Layout(); ly.read(p); return ly
a = load(pa)
def polys(ly, cell, li, keep=lambda p: True):
    out = []
    for s in cell.shapes(li).each():
        if s.is_polygon() or s.is_box() or s.is_path():
            p = s.polygon
            if keep(p): out.append(str(pya.Polygon([q for q in p.each_point_hull()])))
    # As a set: the library keeps one of two identical polygons at one place.
    return sorted(set(out))
def texts(ly, cell, li, keep=lambda t: True):
    return sorted("%s %s" % (s.text.string, s.text.trans.disp) for s in cell.shapes(li).each() if s.is_text() and keep(s.text))
def elements(ly, cell, keep=lambda t, c: True):
    out = []
    for i in cell.each_inst():
        ia = i.cell_inst
        for t in ia.each_cplx_trans():
            if keep(t, i.cell): out.append("%s %s" % (i.cell.name, t.to_s()))
    return sorted(out)
out = []
for k, line in enumerate(open(windows)):
    w = pya.Box(*[int(v) for v in line.split()])
    b = load(pb % k)
    for name in ("LEAF", "MID", "TOP"):
        ca, cb = a.cell(name), b.cell(name)
        if cb is None:
            out.append("%d %s missing" % (k, name)); continue
        cut = name == "TOP" and not (w.contains(ca.bbox().p1) and w.contains(ca.bbox().p2))
        def meets(p):
            m = p.bbox() & w
            if not cut or m == p.bbox(): return True
            return not m.empty() and m.area() > 0 and (pya.Region(p) & pya.Region(w)).area() > 0
        def inside(t): return not cut or w.contains(t.trans.disp.to_p())
        def overlaps(t, c):
            m = c.bbox().transformed(t) & w
            return not cut or (not m.empty() and m.area() > 0)
        for li in a.layer_indexes():
            info = a.get_info(li); lb = b.find_layer(info)
            mine = polys(a, ca, li, meets); theirs = polys(b, cb, lb) if lb is not None else []
            out.append("%d %s %s polygons %s" % (k, name, info, "same" if mine == theirs else "differ: %s vs %s" % (mine, theirs)))
            mine = texts(a, ca, li, inside); theirs = texts(b, cb, lb) if lb is not None else []
            out.append("%d %s %s texts %s" % (k, name, info, "same" if mine == theirs else "differ: %s vs %s" % (mine, theirs)))
        mine = elements(a, ca, overlaps); theirs = elements(b, cb)
        out.append("%d %s elements %s" % (k, name, "same" if mine == theirs else "differ: %s vs %s" % (mine, theirs)))
print("\n".join(out))
)";
    const std::string a = dir.File("a.gds"), windows = dir.File("windows.txt");
    ASSERT_EQ(0, std::system(("klayout -b -r '" + gen + "' -rd path='" + a + "' -rd windows='" +
                              windows + "' > /dev/null 2>&1")
                                 .c_str()));
    std::vector<Box> boxes;
    {
        std::ifstream in(windows);
        int32_t x1, y1, x2, y2;
        while (in >> x1 >> y1 >> x2 >> y2) boxes.emplace_back(x1, y1, x2, y2);
    }
    // One window for the whole of TOP plus 16 random ones.
    ASSERT_EQ(17u, boxes.size());
    testing::internal::CaptureStdout();
    try {
        ASSERT_EQ(0, mkdir(dir.File("lib").c_str(), 0700));
        LibraryDatabase lib(dir.File("lib"), 0);
        {
            GdsReader reader(a, false);
            reader.Read(lib);
        }
        Cell *leaf = lib.FindCell("LEAF"), *mid = lib.FindCell("MID"), *top = lib.FindCell("TOP");
        ASSERT_TRUE(leaf && mid && top);
        // All three cells are loaded before any write, and cell data is closed once for all the
        // files.
        for (Cell *c : {leaf, mid, top}) lib.LoadCell(c, true);
        lib.CloseCellData();
        // A window larger than any coordinate the generator produces, so LEAF and MID are written
        // whole.
        const Box everything(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2);
        for (size_t k = 0; k < boxes.size(); ++k) {
            OasisWriter w;
            // Each window gets its own writer and file, b0.oas to b16.oas, in the order of the
            // windows file.
            w.Begin(lib, dir.File("b" + std::to_string(k) + ".oas"));
            w.WriteCellInWindow(*leaf, everything, {}, nullptr);
            w.WriteCellInWindow(*mid, everything, {}, nullptr);
            w.WriteCellInWindow(*top, boxes[k], {}, nullptr);
            w.Finish();
        }
    } catch (const Error &e) {
        testing::internal::GetCapturedStdout();
        FAIL() << e.DomainText() << ": " << e.Message();
    }
    testing::internal::GetCapturedStdout();
    const std::string result = dir.File("cmp.out");
    // pb is passed as the pattern "b%d.oas", which the script fills with each window's index.
    ASSERT_EQ(0, std::system(("klayout -b -r '" + cmp + "' -rd pa='" + a + "' -rd pb='" +
                              dir.File("b%d.oas") + "' -rd windows='" + windows + "' > '" + result +
                              "' 2>&1")
                                 .c_str()));
    std::ifstream in(result);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_NE(std::string::npos, line.find(" same")) << line;
    }
    // 17 windows x 3 cells x (5 layers x 2 + 1).
    EXPECT_EQ(17 * 3 * 11, lines);
}

}  // namespace
