// Broken and hostile files: every cut of a rich fixture and thousands of random byte changes
// must end in a clean read or an Error, within a bound of processor time and memory.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "core/message.h"
#include "tests/core/processor_time.h"
#include "tests/formats/gds_reader_harness.h"

using gdstest::Bytes;
using gdstest::GdsBytes;
using gdstest::GdsReadTest;

namespace {

// Every kind of element and most optional records, in a small hierarchy.
GdsBytes RichLibrary() {
    GdsBytes g;
    g.Int16(0, {600}).Int16(1, {2007, 10, 2, 12, 0, 0, 2007, 10, 2, 12, 0, 0}).String(2, "R");
    g.Record(31, 6, Bytes(4, 'r')).Real(3, {1e-3, 1e-9}).Structure("LEAF");
    g.Rect(1, 0, 0, 0, 100, 50).Boundary(2, 3, {{0, 0}, {40, 0}, {60, 20}, {0, 20}});
    g.Boundary(3, 0, {{0, 0}, {30, 0}, {17, 9}});
    g.Record(9, 0).Int16(13, {4}).Int16(14, {0}).Int16(33, {4}).Int32(15, {6});
    g.Int32(48, {2}).Int32(49, {3}).XY({{0, 0}, {50, 0}, {50, 50}}).EndElement();
    g.Record(12, 0).Int16(13, {5}).Int16(22, {1}).Int16(23, {5}, 1).Int16(26, {0}, 1);
    g.Real(27, {2}).XY({{7, 7}}).String(25, "label").EndElement();
    g.Record(21, 0).Int16(13, {6}).Int16(42, {0}).XY({{1, 1}, {2, 2}}).EndElement();
    g.Record(45, 0).Int16(13, {6}).Int16(46, {0});
    g.XY({{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}).EndElement().EndStructure();
    g.Structure("MID").Record(10, 0).Int16(38, {0}, 1).String(18, "LEAF").Int16(26, {-32768}, 1);
    g.Real(28, {90}).XY({{200, 0}}).Int16(43, {1}).String(44, "p").EndElement();
    g.ARef("LEAF", 3, 2, {{0, 0}, {300, 0}, {0, 200}}).EndStructure();
    g.Structure("TOP").SRef("MID", 0, 0);
    g.Record(11, 0).String(18, "MID").Int16(26, {0}, 1).Real(28, {45.5}).Int16(19, {2, 2});
    g.XY({{0, 0}, {0, 800}, {900, 0}}).EndElement().Text(5, 0, 3, 3, "top");
    return g.EndStructure().EndLibrary();
}

long ResidentKBytes() {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
        if (word == "VmRSS:") {
            long kb = -1;
            in >> kb;
            return kb;
        }
    return -1;
}

class GdsRobustnessTest : public GdsReadTest {
  protected:
    // A read of hostile bytes: either it stands or it ends with an Error of the reader or
    // of the library; nothing else may escape.
    void Survive(const Bytes &bytes, const std::string &what) {
        SetUp();
        GdsBytes g;
        g.bytes = bytes;
        const std::string error = Read(g);
        if (!error.empty()) {
            const std::string domain = error.substr(0, error.find(':'));
            EXPECT_TRUE(domain == "GDSIN" || domain == "LIBOUT" || domain == "DB")
                << what << ": " << error;
        } else {
            // A read that stands leaves a library whose cells all load.
            for (Cell *cell : lib_->cells) {
                if (!cell || cell->fileNumber == 0) continue;
                lib_->LoadCell(cell, false);
                cell->ClearLayers();
            }
        }
    }
};

TEST_F(GdsRobustnessTest, EveryCutAndRandomChanges) {
    const Bytes good = RichLibrary().bytes;
    const double start = testtime::OwnProcessorSeconds();
    const long residentBefore = ResidentKBytes();
    {
        SetUp();
        GdsBytes g;
        g.bytes = good;
        ASSERT_EQ("", Read(g));
    }
    for (size_t n = 0; n < good.size(); ++n)
        Survive(Bytes(good.begin(), good.begin() + static_cast<long>(n)),
                "cut " + std::to_string(n));

    std::mt19937 rng(20071002);
    for (int i = 0; i < 3000; ++i) {
        Bytes bad = good;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = rng() % bad.size();
            // Half the changes hit length and type bytes with values that matter most.
            bad[at] = (rng() & 1) ? static_cast<uint8_t>(rng())
                                  : static_cast<uint8_t>(rng() % 3 ? 0x7f : 0xff);
        }
        Survive(bad, "change " + std::to_string(i));
    }
    EXPECT_LT(testtime::OwnProcessorSeconds() - start, 240.0);
    const long residentAfter = ResidentKBytes();
    if (residentBefore > 0 && residentAfter > 0) {
        EXPECT_LT(residentAfter - residentBefore, 1L << 20);
    }
}

}  // namespace
