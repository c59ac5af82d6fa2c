// The OASIS writer: the bytes of its primitives and records, and GDSII -> library -> OASIS ->
// library -> GDSII round trips checked by klayout against the original.
#include "formats/oasis_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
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
    gdstest::TempDir dir;
    const std::string path = dir.File("p.bin");
    {
        BinaryFile f(path, true, false);
        EXPECT_TRUE(f.Open());
        write(f);
        f.Close();
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using B = std::vector<uint8_t>;

TEST(OasisPrimitives, RealsAndGDeltasTakeTheirShortestForms) {
    struct Case {
        double v;
        B bytes;
    };
    const Case reals[] = {{1000, {0x00, 0xe8, 0x07}}, {0.5, {0x02, 0x02}}, {-0.25, {0x03, 0x04}},
                          {0.001, {0x02, 0xe8, 0x07}}, {-7, {0x01, 0x07}}, {0, {0x00, 0x00}}};
    for (const Case &c : reals) EXPECT_EQ(c.bytes, BytesOf([&](BinaryFile &f) { oasis_out::Real(f, c.v); })) << c.v;
    for (double v : {0.3, 2.5}) {
        const B b = BytesOf([&](BinaryFile &f) { oasis_out::Real(f, v); });
        ASSERT_EQ(9u, b.size());
        EXPECT_EQ(7, b[0]);
        double back;
        std::memcpy(&back, &b[1], 8);
        EXPECT_EQ(v, back);
    }
    struct Delta {
        int64_t dx, dy;
        B bytes;
    };
    const Delta deltas[] = {{0, 0, {0x00}},        {7, 7, {0x78}},         {-7, 7, {0x7a}},
                            {10, 0, {0xa0, 0x01}}, {0, -10, {0xa6, 0x01}}, {3, 5, {0x0d, 0x0a}},
                            {-3, 5, {0x0f, 0x0a}}};
    for (const Delta &d : deltas)
        EXPECT_EQ(d.bytes, BytesOf([&](BinaryFile &f) { oasis_out::DeltaG(f, d.dx, d.dy); })) << d.dx << "," << d.dy;
}

class OasisWrite : public WriterLibrary {
  protected:
    B Write(std::string *error = nullptr) {
        const std::string path = dir.File("out.oas");
        testing::internal::CaptureStdout();
        try {
            OasisWriter w;
            w.Write(*lib, path);
        } catch (const Error &e) {
            if (error) *error = std::string(e.DomainText()) + ": " + e.Message();
        }
        testing::internal::GetCapturedStdout();
        std::ifstream in(path, std::ios::binary);
        return B((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static bool Contains(const B &hay, const B &needle) {
        return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
    }
};

TEST_F(OasisWrite, TheFileOpensWithMagicAndStartAndEndsWithTheEndRecord) {
    Cell *a = NewCell("A");
    AddRings(a, 256, {{{0, 0}, {80, 0}, {80, 80}, {0, 80}}});
    Save();
    const B b = Write();
    const std::string head = "%SEMI-OASIS\r\n\x01\x03" "1.0";
    ASSERT_GT(b.size(), head.size() + 256);
    EXPECT_EQ(head, std::string(b.begin(), b.begin() + static_cast<long>(head.size())));
    // Unit 1000 per micron, table offsets in END.
    EXPECT_EQ(B({0x00, 0xe8, 0x07, 0x01}), B(b.begin() + 18, b.begin() + 22));
    // CELLNAME "A" 0, CELL 0, then the square: S, W, D, L set; no X, Y at the origin.
    EXPECT_TRUE(Contains(b, {0x04, 0x01, 'A', 0x00, 0x0d, 0x00, 0x14, 0xc3, 0x01, 0x00, 0x50}));
    const B end(b.end() - 256, b.end());
    EXPECT_EQ(0x02, end[0]);
    EXPECT_EQ(B(12, 0x00), B(end.begin() + 1, end.begin() + 13));
    EXPECT_EQ(B({0xf0, 0x01}), B(end.begin() + 13, end.begin() + 15));
    EXPECT_EQ(B(240, ' '), B(end.begin() + 15, end.begin() + 255));
    EXPECT_EQ(0x00, end[255]);
}

TEST_F(OasisWrite, NamesThatAreNoOasisNamesFailTheWrite) {
    Cell *a = NewCell("bad name");
    AddRings(a, 256, {{{0, 0}, {80, 0}, {80, 80}, {0, 80}}});
    Save();
    std::string error;
    const B b = Write(&error);
    EXPECT_EQ("OASISOUT: Cell name \"bad name\" of cell #0 is not a valid OASIS name", error);
    // Nothing half-written stays.
    EXPECT_TRUE(b.empty());
}

// ---- round trips through an independent reader ----

bool HaveKLayout() { return std::system("command -v klayout > /dev/null 2>&1") == 0; }

TEST(OasisRoundTrip, GdsThroughOasisAndBackKeepsGeometryNamesTextsAndArrays) {
    if (!HaveKLayout()) GTEST_SKIP() << "klayout is not installed";
    gdstest::TempDir dir;
    const std::string gen = dir.File("gen.py"), cmp = dir.File("cmp.py");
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
    const std::string a = dir.File("a.gds"), b = dir.File("b.oas"), c = dir.File("c.gds");
    ASSERT_EQ(0, std::system(("klayout -b -r '" + gen + "' -rd path='" + a + "' > /dev/null 2>&1").c_str()));
    testing::internal::CaptureStdout();
    try {
        for (int k = 1; k <= 2; ++k) ASSERT_EQ(0, mkdir(dir.File("lib" + std::to_string(k)).c_str(), 0700));
        LibraryDatabase one(dir.File("lib1"), 0), two(dir.File("lib2"), 0);
        {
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
        testing::internal::GetCapturedStdout();
        FAIL() << e.DomainText() << ": " << e.Message();
    }
    testing::internal::GetCapturedStdout();
    const std::string result = dir.File("cmp.out");
    ASSERT_EQ(0, std::system(("klayout -b -r '" + cmp + "' -rd pa='" + a + "' -rd pb='" + b + "' -rd pc='" + c +
                              "' > '" + result + "' 2>&1").c_str()));
    std::ifstream in(result);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_NE(std::string::npos, line.find(" same")) << line;
    }
    EXPECT_GE(lines, 14);
}

}  // namespace
