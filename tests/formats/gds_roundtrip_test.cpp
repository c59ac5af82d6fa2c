// GDSII read into a library and written back, twice: the writes agree byte for byte but for
// their dates, and every layer of every structure covers what the input covered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "formats/gds_reader.h"
#include "formats/gds_writer.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"
#include "layoutdb/library_database.h"
#include "tests/formats/gds_bytes.h"
#include "tests/formats/gds_parse.h"

using gdstest::GdsBytes;
using gdstest::GdsFile;
using gdstest::GdsStructure;
using gdstest::XYList;

namespace {

class GdsRoundTrip : public testing::Test {
  protected:
    // Reads the file into a new library and writes that library to `out`; gives the bytes as
    // they are in the file.
    std::string ReadAndWrite(const std::string &in, const std::string &out, double outputScale = 1,
                             bool gzipIn = false, bool gzipOut = false) {
        // Each call gets a fresh library directory, lib1, lib2 and so on; mkdir returning 0 means
        // it was created anew.
        const std::string libDir = dir.File("lib" + std::to_string(++libraries_));
        EXPECT_EQ(0, mkdir(libDir.c_str(), 0700));
        auto lib = std::make_unique<LibraryDatabase>(libDir, 0);
        // Reader and writer messages on stdout are captured only to keep the output quiet; the
        // capture is ended on both paths before returning.
        testing::internal::CaptureStdout();
        try {
            GdsReader reader(in, gzipIn);
            reader.Read(*lib);
            reader.Close();
            // Set after reading, so only the write is scaled.
            lib->outputScale = outputScale;
            GdsWriter writer(out, gzipOut);
            writer.Write(*lib);
            writer.Close();
        } catch (const Error &e) {
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << e.DomainText() << ": " << e.Message();
            // An empty result marks the failure for callers that check it.
            return "";
        }
        testing::internal::GetCapturedStdout();
        // For a gzip output these are the compressed bytes.
        return gdstest::SlurpFile(out);
    }

    gdstest::TempDir dir;

  private:
    int libraries_ = 0;
};

// LEAF: polygons of the three stored forms on two layers (two of them overlapping), a text;
// TOP: a rectangle, LEAF placed reflected, rotated and magnified, and LEAF as a 3 x 2 array
// at 90 degrees with steps (10, 20).
GdsBytes Input() {
    // Rect takes layer, datatype and two corners; the first two rectangles overlap on x 5 to 10.
    // The SREF's STRANS -32768 is the reflection bit, with MAG 2 and ANGLE 270. The AREF's XY
    // gives the origin, the corner after 3 columns at (0, 60), 20 per column along y, and the
    // corner after 2 rows at (20, 0), 10 per row along x.
    GdsBytes g;
    g.Library("ROUND");
    g.Structure("LEAF");
    g.Rect(1, 0, 0, 0, 10, 5);
    g.Rect(1, 0, 5, 0, 20, 5);
    g.Boundary(1, 0, {{40, 0}, {60, 0}, {60, 10}, {50, 10}, {50, 30}, {40, 30}});
    g.Boundary(2, 5,
               {{0, 50}, {10, 40}, {20, 40}, {30, 50}, {30, 60}, {20, 70}, {10, 70}, {0, 60}});
    g.Boundary(2, 5, {{40, 40}, {70, 50}, {50, 60}});
    g.Text(10, 0, 5, 5, "VDD");
    g.EndStructure();
    g.Structure("TOP");
    g.Rect(1, 0, -500, -500, -400, -450);
    g.Record(GDS_SREF, 0);
    g.String(GDS_SNAME, "LEAF");
    g.Int16(GDS_STRANS, {-32768}, 1);
    g.Real(GDS_MAG, {2.0});
    g.Real(GDS_ANGLE, {270.0});
    g.XY({{1000, 2000}});
    g.EndElement();
    g.Record(GDS_AREF, 0);
    g.String(GDS_SNAME, "LEAF");
    g.Int16(GDS_STRANS, {0}, 1);
    g.Real(GDS_ANGLE, {90.0});
    g.Int16(GDS_COLROW, {3, 2});
    g.XY({{0, 0}, {0, 60}, {20, 0}});
    g.EndElement();
    g.EndStructure();
    return g.EndLibrary();
}

// The pointers point into s.elements and are only valid while s lives.
std::vector<const gdstest::GdsElement *> OfType(const GdsStructure &s, int type) {
    std::vector<const gdstest::GdsElement *> out;
    for (const auto &e : s.elements)
        if (e.type == type) out.push_back(&e);
    return out;
}

// Area of what exactly one of the two sets of boundaries covers on the layer.
long double Difference(const GdsStructure &a, const GdsStructure &b, int layer, int datatype) {
    PointList both;
    int count = 0;
    for (const GdsStructure *s : {&a, &b}) {
        PointList rings;
        for (const gdstest::GdsElement *e : OfType(*s, GDS_BOUNDARY)) {
            if (e->layer != layer || e->datatype != datatype) continue;
            ++count;
            std::vector<Point> ring;
            // Boundary XY lists repeat the first point at the end, so the loop stops one short to
            // leave an open ring.
            for (size_t i = 0; i + 1 < e->xy.size(); ++i)
                ring.emplace_back(e->xy[i].first, e->xy[i].second);
            AppendRing(rings, ring);
        }
        rings.Orient();
        // Each side merged first: overlaps within one side count once.
        PointList merged;
        MergeEngine::Run(&rings, &merged, MergeOp::OR1, MergeOutput::Rings);
        rings.Clear();
        // Marking the second side's rings lets the XOR tell the two inputs apart.
        if (s == &b) merged.SetFlags(PointNode::SecondInput);
        both.Append(merged);
    }
    // A layer with no boundaries on either side would give area 0 and pass, hence this check.
    EXPECT_GT(count, 0);
    PointList out;
    MergeEngine::Run(&both, &out, MergeOp::XOR, MergeOutput::Rings);
    both.Clear();
    const long double area = std::fabs(out.Area());
    out.Clear();
    return area;
}

TEST_F(GdsRoundTrip, SecondWriteEqualsTheFirstAndBothCoverTheInput) {
    const std::string in = dir.Put("in.gds", Input().bytes);
    const std::string first = ReadAndWrite(in, dir.File("first.gds"));
    // Reading the first output back and writing it again must give the same bytes apart from the
    // date fields WithoutDates removes.
    const std::string second = ReadAndWrite(dir.File("first.gds"), dir.File("second.gds"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(gdstest::WithoutDates(first), gdstest::WithoutDates(second));

    const GdsFile input = gdstest::ParseGds(gdstest::SlurpFile(in));
    const GdsFile output = gdstest::ParseGds(second);
    // The hand-built input must parse cleanly before the output is judged against it.
    ASSERT_EQ(std::vector<std::string>{}, input.problems);
    EXPECT_EQ(std::vector<std::string>{}, output.problems);
    EXPECT_EQ("ROUND", output.libName);
    EXPECT_EQ(input.units, output.units);
    for (const char *name : {"LEAF", "TOP"}) {
        SCOPED_TRACE(name);
        const GdsStructure *a = input.Find(name), *b = output.Find(name);
        ASSERT_NE(nullptr, b);
        for (auto layer : {std::make_pair(1, 0), std::make_pair(2, 5)}) {
            // TOP holds only layer 1 boundaries, so layer 2/5 is compared for LEAF alone.
            if (std::string(name) == "TOP" && layer.first == 2) continue;
            EXPECT_EQ(0.0L, Difference(*a, *b, layer.first, layer.second)) << layer.first;
        }
    }
    const GdsStructure &leaf = *output.Find("LEAF");
    ASSERT_EQ(1u, OfType(leaf, GDS_TEXT).size());
    EXPECT_EQ("VDD", OfType(leaf, GDS_TEXT)[0]->name);
    EXPECT_EQ((XYList{{5, 5}}), OfType(leaf, GDS_TEXT)[0]->xy);

    const GdsStructure &top = *output.Find("TOP");
    ASSERT_EQ(1u, OfType(top, GDS_SREF).size());
    const gdstest::GdsElement &sref = *OfType(top, GDS_SREF)[0];
    // 0x8000 is the reflection bit; reflection with 270 degrees comes back as the same STRANS, MAG
    // and ANGLE.
    EXPECT_EQ(0x8000, sref.strans);
    EXPECT_EQ(2.0, sref.mag);
    EXPECT_EQ(270.0, sref.angle);
    EXPECT_EQ((XYList{{1000, 2000}}), sref.xy);
    ASSERT_EQ(1u, OfType(top, GDS_AREF).size());
    const gdstest::GdsElement &aref = *OfType(top, GDS_AREF)[0];
    EXPECT_EQ(3, aref.cols);
    EXPECT_EQ(2, aref.rows);
    EXPECT_EQ(90.0, aref.angle);
    // The array's three corner points come back exactly as they went in.
    EXPECT_EQ((XYList{{0, 0}, {0, 60}, {20, 0}}), aref.xy);
}

TEST_F(GdsRoundTrip, GzipFilesCarryTheSameRecords) {
    const std::string in = dir.Put("in.gds", Input().bytes);
    const std::string plain = ReadAndWrite(in, dir.File("plain.gds"));
    const std::string packed = ReadAndWrite(in, dir.File("packed.gds.gz"), 1, false, true);
    // 0x1f 0x8b is the gzip magic number: the output really is compressed.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ("\x1f\x8b", packed.substr(0, 2));
    const std::string back =
        ReadAndWrite(dir.File("packed.gds.gz"), dir.File("back.gds"), 1, true, false);
    // Reading the gzip file back and writing it plain gives the same records as the direct plain
    // write.
    EXPECT_EQ(gdstest::WithoutDates(plain), gdstest::WithoutDates(back));
}

TEST_F(GdsRoundTrip, OutputScaleTwoDoublesEveryCoordinate) {
    const std::string in = dir.Put("in.gds", Input().bytes);
    const std::string plain = ReadAndWrite(in, dir.File("plain.gds"));
    const std::string doubled = ReadAndWrite(in, dir.File("doubled.gds"), 2);
    const GdsFile a = gdstest::ParseGds(plain), b = gdstest::ParseGds(doubled);
    EXPECT_EQ(std::vector<std::string>{}, b.problems);
    // Both writes come from the same input, so structures and elements line up by position.
    ASSERT_EQ(a.structures.size(), b.structures.size());
    for (size_t s = 0; s < a.structures.size(); ++s) {
        const auto &ea = a.structures[s].elements, &eb = b.structures[s].elements;
        ASSERT_EQ(ea.size(), eb.size());
        for (size_t e = 0; e < ea.size(); ++e) {
            ASSERT_EQ(ea[e].xy.size(), eb[e].xy.size());
            for (size_t k = 0; k < ea[e].xy.size(); ++k) {
                EXPECT_EQ(2 * ea[e].xy[k].first, eb[e].xy[k].first);
                EXPECT_EQ(2 * ea[e].xy[k].second, eb[e].xy[k].second);
            }
            // Magnification is not scaled.
            EXPECT_EQ(ea[e].mag, eb[e].mag);
        }
    }
}

}  // namespace
