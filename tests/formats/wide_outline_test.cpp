// Outlines that span more than 2^31 in x, y or both, whose vertices the library keeps relative
// to a reference point modulo 2^32: every writer gives them back as drawn. The rings written
// are compared exactly, spelled alike, with the rings drawn; OASIS files also go through
// klayout's reader, which shares nothing with ours.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/gds_writer.h"
#include "formats/oasis_reader.h"
#include "formats/oasis_writer.h"
#include "formats/polygon_file.h"
#include "geometry/points/point_system.h"
#include "layoutdb/library_database.h"
#include "tests/formats/gds_parse.h"
#include "tests/formats/writer_library.h"

using writertest::Ring;
using writertest::WriterLibrary;

namespace {

constexpr int32_t kLo = INT32_MIN, kHi = INT32_MAX;
constexpr int32_t kKey = 1 * 256;  // layer 1, datatype 0

using Spelling = std::vector<std::pair<int64_t, int64_t>>;
using Rings = std::multiset<Spelling>;

// A ring in one spelling: from its least vertex, on towards the lesser of that vertex's two
// neighbours, so that a ring reads the same whatever vertex and direction it was given from.
Spelling Spelled(const Spelling &ring) {
    Spelling r = ring;
    if (r.size() > 1 && r.front() == r.back()) r.pop_back();
    std::rotate(r.begin(), std::min_element(r.begin(), r.end()), r.end());
    if (r.size() > 2 && r.back() < r[1]) std::reverse(r.begin() + 1, r.end());
    return r;
}

Spelling Spelled(const Ring &ring) {
    Spelling s;
    for (const Point &p : ring) s.emplace_back(p.x, p.y);
    return Spelled(s);
}

std::string Text(const Rings &rings) {
    std::ostringstream out;
    for (const Spelling &r : rings) {
        out << "\n  [" << r.size() << "]";
        for (size_t i = 0; i < r.size() && i < 8; ++i)
            out << " (" << r[i].first << ", " << r[i].second << ")";
        if (r.size() > 8) out << " ...";
    }
    return out.str();
}

Rings RingsOfList(const PointList &list) {
    Rings out;
    std::set<const PointNode *> seen;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        if (seen.count(n)) continue;
        Spelling ring;
        for (const PointNode *m = n; seen.insert(m).second; m = m->ringNext)
            ring.emplace_back(m->x, m->y);
        out.insert(Spelled(ring));
    }
    return out;
}

// Every ring of the layer in every cell, by cell name, each cell loaded afresh.
std::map<std::string, Rings> RingsOfLibrary(LibraryDatabase &lib) {
    std::map<std::string, Rings> out;
    for (Cell *cell : lib.cells) {
        if (!cell || !cell->name) continue;
        cell->ClearLayers();
        lib.LoadCell(cell, false);
        PointList points;
        auto it = cell->shapeLists.find(kKey);
        if (it != cell->shapeLists.end()) it->second.ExpandInto(points);
        out[*cell->name] = RingsOfList(points);
        points.Clear();
    }
    lib.CloseCellData();
    return out;
}

// A comb: a base along the bottom of the whole range and `teeth` teeth up to its top, with
// 4 * teeth + 4 vertices, all axis-parallel.
Ring Comb(int teeth) {
    const int64_t step = (int64_t{kHi} - kLo) / (2 * teeth + 1);
    Ring r = {{kLo, kLo}, {kHi, kLo}, {kHi, kLo + 1000}};
    for (int k = teeth; k >= 1; --k) {
        const int32_t right = static_cast<int32_t>(kLo + 2 * k * step),
                      left = static_cast<int32_t>(kLo + (2 * k - 1) * step);
        r.push_back({right, kLo + 1000});
        r.push_back({right, kHi});
        r.push_back({left, kHi});
        r.push_back({left, kLo + 1000});
    }
    r.push_back({kLo, kLo + 1000});
    return r;
}

// A convex polygon of n vertices on an ellipse filling the range: any-angle edges. The
// rounding of the vertices cannot make it concave at these radii, and the test compares the
// rings written with these very vertices, so nothing depends on how they were found.
Ring Ellipse(int n, double rx, double ry) {
    Ring r;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < n; ++k) {
        const double a = 2 * pi * (k + 0.25) / n;
        r.push_back({static_cast<int32_t>(std::lround(rx * std::cos(a))),
                     static_cast<int32_t>(std::lround(ry * std::sin(a)))});
    }
    return r;
}

struct Case {
    const char *what;
    std::vector<Ring> rings;
};

// Each case becomes a cell of its own. The last two hold one stored outline placed twice (its
// vertices from the leftmost one, modulo 2^32): the rectangle at places that agree on it, the
// triangle at one place where its second vertex lies 2^31 + 5 above the first and one where
// it lies 2^31 - 5 below it.
const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"rectangle across x", {{{kLo, 0}, {kHi, 0}, {kHi, 10}, {kLo, 10}}}},
        {"rectangle across y", {{{-3, kLo}, {4, kLo}, {4, kHi}, {-3, kHi}}}},
        {"square across both", {{{kLo, kLo}, {kHi, kLo}, {kHi, kHi}, {kLo, kHi}}}},
        {"rectangle across both", {{{kLo, kLo + 5}, {kHi, kLo + 5}, {kHi, kHi}, {kLo, kHi}}}},
        {"rectangle of width 2^31", {{{-1000, 0}, {kHi - 999, 0}, {kHi - 999, 7}, {-1000, 7}}}},
        {"any-angle triangle across both", {{{kLo, kLo}, {kHi, kLo + 7}, {3, kHi}}}},
        {"any-angle quadrilateral across x", {{{kLo, 0}, {kHi, 3}, {kHi - 11, 50}, {kLo + 5, 40}}}},
        {"45-degree right triangle across both", {{{kLo, kLo}, {kHi, kLo}, {kLo, kHi}}}},
        {"45-degree triangle on its long side across x", {{{kLo, 0}, {-1, -kHi}, {kHi - 1, 0}}}},
        {"45-degree quadrilateral 2^31 high across x",
         {{{kLo, kLo}, {kHi, kLo}, {-1, 0}, {kLo, 0}}}},
        {"45-degree octagon across both",
         {{{kLo + 1000, kLo},
           {kHi - 1000, kLo},
           {kHi, kLo + 1000},
           {kHi, kHi - 1000},
           {kHi - 1000, kHi},
           {kLo + 1000, kHi},
           {kLo, kHi - 1000},
           {kLo, kLo + 1000}}}},
        {"trapezoid whose top is 2^32 - 6 right of its bottom",
         {{{kLo, 0}, {0, 0}, {kHi, 10}, {kHi - 5, 10}}}},
        {"trapezoid across y on its side", {{{0, kLo}, {10, kHi - 5}, {10, kHi}, {0, 0}}}},
        {"Manhattan L across both",
         {{{kLo, kLo}, {kHi, kLo}, {kHi, 0}, {0, 0}, {0, kHi}, {kLo, kHi}}}},
        {"Manhattan comb of 404 vertices across both", {Comb(100)}},
        {"any-angle polygon of 60 vertices across both", {Ellipse(60, 2147483000.0, 2147480000.0)}},
        {"rectangle placed twice, both places alike",
         {{{kLo, 0}, {100, 0}, {100, 10}, {kLo, 10}},
          {{kLo + 20, 50}, {120, 50}, {120, 60}, {kLo + 20, 60}}}},
        {"triangle placed twice, each place reading it differently",
         {{{0, kLo}, {10, 5}, {1, kLo + (1 << 30)}}, {{100, 0}, {110, kLo + 5}, {101, 1 << 30}}}},
    };
    return cases;
}

class WideOutlines : public WriterLibrary {
  protected:
    void SetUp() override {
        WriterLibrary::SetUp();
        for (size_t k = 0; k < Cases().size(); ++k) {
            Cell *cell = NewCell("C" + std::to_string(k));
            AddRings(cell, kKey, Cases()[k].rings);
        }
        Save();
    }
    static Rings Drawn(size_t k) {
        Rings out;
        for (const Ring &r : Cases()[k].rings) out.insert(Spelled(r));
        return out;
    }
    // Runs f with standard output captured; "" or the error as "DOMAIN: message".
    template <class F>
    static std::string Quietly(F f) {
        std::string error;
        testing::internal::CaptureStdout();
        try {
            f();
        } catch (const Error &e) {
            error = std::string(e.DomainText()) + ": " + e.Message();
        }
        testing::internal::GetCapturedStdout();
        return error;
    }
};

TEST_F(WideOutlines, TheLibraryHoldsThemAsDrawn) {
    // Otherwise a writer test below could blame a writer for the store.
    const std::map<std::string, Rings> held = RingsOfLibrary(*lib);
    for (size_t k = 0; k < Cases().size(); ++k)
        EXPECT_EQ(Drawn(k), held.at("C" + std::to_string(k)))
            << Cases()[k].what << Text(held.at("C" + std::to_string(k)));
}

// The whole library, and every cell kept whole in a window of the whole range: both hand the
// writer stored outlines with all their placements.
TEST_F(WideOutlines, OasisReadsBackAsDrawn) {
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "cells in windows" : "whole library");
        const std::string oas = dir.File(windows ? "windows.oas" : "whole.oas");
        ASSERT_EQ("", Quietly([&] {
                      OasisWriter w;
                      if (!windows) return w.Write(*lib, oas);
                      w.Begin(*lib, oas);
                      for (Cell *cell : lib->cells) {
                          cell->ClearLayers();
                          lib->LoadCell(cell, true);
                          w.WriteCellInWindow(*cell, Box(kLo, kLo, kHi, kHi), {}, nullptr);
                      }
                      w.Finish();
                      lib->CloseCellData();
                  }));
        const std::string backDir = dir.File(windows ? "back-windows" : "back-whole");
        ASSERT_EQ(0, mkdir(backDir.c_str(), 0700));
        LibraryDatabase back(backDir, 0);
        ASSERT_EQ("", Quietly([&] { OasisReader(oas).Read(back); }));
        const std::map<std::string, Rings> read = RingsOfLibrary(back);
        for (size_t k = 0; k < Cases().size(); ++k) {
            const std::string name = "C" + std::to_string(k);
            ASSERT_TRUE(read.count(name)) << name;
            EXPECT_EQ(Drawn(k), read.at(name)) << Cases()[k].what << Text(read.at(name));
        }
    }
}

TEST_F(WideOutlines, GdsAndPolygonTextWriteThemAsDrawn) {
    const std::string gds = dir.File("wide.gds");
    ASSERT_EQ("", Quietly([&] {
                  GdsWriter writer(gds, false);
                  writer.Write(*lib);
                  writer.Close();
              }));
    const gdstest::GdsFile file = gdstest::ParseGds(gdstest::SlurpFile(gds));
    EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    for (size_t k = 0; k < Cases().size(); ++k) {
        const gdstest::GdsStructure *s = file.Find("C" + std::to_string(k));
        ASSERT_TRUE(s) << k;
        Rings written;
        for (const gdstest::GdsElement &e : s->elements) {
            ASSERT_EQ(8, e.type) << Cases()[k].what;  // every shape a BOUNDARY
            Spelling ring;
            for (const auto &p : e.xy) ring.emplace_back(p.first, p.second);
            written.insert(Spelled(ring));
        }
        EXPECT_EQ(Drawn(k), written) << Cases()[k].what << Text(written);
    }
    // The text form, each cell's rings into a file of their own.
    for (size_t k = 0; k < Cases().size(); ++k) {
        Cell *cell = lib->FindCell("C" + std::to_string(k));
        cell->ClearLayers();
        lib->LoadCell(cell, false);
        PointList points;
        cell->shapeLists.at(kKey).ExpandInto(points);
        const std::string path = dir.File("wide" + std::to_string(k) + ".txt");
        ASSERT_TRUE(WritePolygonFile(points, path, false));
        points.Clear();
        std::ifstream in(path);
        Rings written;
        long long n;
        while (in >> n) {
            Spelling ring;
            if (n == 0) {  // a box by its corners
                int64_t x1, y1, x2, y2;
                ASSERT_TRUE(in >> x1 >> y1 >> x2 >> y2);
                written.insert(Spelled(Spelling{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}));
                continue;
            }
            for (long long i = 0; i < n; ++i) {
                int64_t x, y;
                ASSERT_TRUE(in >> x >> y);
                ring.emplace_back(x, y);
            }
            written.insert(Spelled(ring));
        }
        EXPECT_EQ(Drawn(k), written) << Cases()[k].what << Text(written);
    }
    lib->CloseCellData();
}

bool HaveKLayout() {
    return std::system("command -v klayout > /dev/null 2>&1") == 0;
}

// klayout's reader on our OASIS files, one per cell: every polygon as drawn. It takes no
// number past 32 bits, so it refuses most of these files; those it takes must come out right.
TEST_F(WideOutlines, KLayoutReadsOurOasisAsDrawn) {
    if (!HaveKLayout()) GTEST_SKIP() << "klayout is not installed";
    const std::string script = dir.File("dump.py"), list = dir.File("files"),
                      out = dir.File("dump.out");
    std::ofstream(script) << R"(import pya
for path in open(files).read().split():
    ly = pya.Layout()
    try:
        ly.read(path)
    except Exception as e:
        print(path + " refused " + str(e).split("\n")[0])
        continue
    for cell in ly.each_cell():
        for li in ly.layer_indexes():
            for s in cell.shapes(li).each():
                if s.is_box() or s.is_polygon() or s.is_simple_polygon() or s.is_path():
                    pts = s.polygon.each_point_hull()
                    print(path + " " + " ".join("%d %d" % (p.x, p.y) for p in pts))
)";
    std::ofstream files(list);
    for (size_t k = 0; k < Cases().size(); ++k) {
        Cell *cell = lib->FindCell("C" + std::to_string(k));
        const std::string path = dir.File("C" + std::to_string(k) + ".oas");
        ASSERT_EQ("", Quietly([&] {
                      cell->ClearLayers();
                      lib->LoadCell(cell, true);
                      OasisWriter w;
                      w.Begin(*lib, path);
                      w.WriteCellInWindow(*cell, Box(kLo, kLo, kHi, kHi), {}, nullptr);
                      w.Finish();
                      lib->CloseCellData();
                  }));
        files << path << "\n";
    }
    files.close();
    ASSERT_EQ(0, std::system(("klayout -b -r '" + script + "' -rd files='" + list + "' > '" + out +
                              "' 2>&1")
                                 .c_str()))
        << gdstest::SlurpFile(out);
    std::map<std::string, Rings> read;
    std::map<std::string, std::string> refused;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string path, word;
        words >> path;
        const std::string cell =
            path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 5);
        if (line.find(" refused ") != std::string::npos) {
            refused[cell] = line;
            continue;
        }
        Spelling ring;
        int64_t x, y;
        while (words >> x >> y) ring.emplace_back(x, y);
        read[cell].insert(Spelled(ring));
    }
    std::set<std::string> taken;
    for (size_t k = 0; k < Cases().size(); ++k) {
        const std::string cell = "C" + std::to_string(k);
        if (refused.count(cell)) {
            EXPECT_NE(std::string::npos, refused[cell].find("overflow")) << refused[cell];
            continue;
        }
        taken.insert(Cases()[k].what);
        EXPECT_EQ(Drawn(k), read[cell]) << Cases()[k].what << Text(read[cell]);
    }
    // An outline across the whole range whose every delta stays below 2^31: one that the old
    // writer wrote with deltas of nearly 2^32 at its wraps.
    EXPECT_TRUE(taken.count("any-angle polygon of 60 vertices across both"))
        << "the polygon of 60 vertices refused";
}

}  // namespace
