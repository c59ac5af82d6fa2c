// Inputs whose size or content could make the shell crash, hang or eat the machine: each row
// runs the shell on a small generated input in a folder of its own and must end in a clear
// error or the right result, never by a signal, within its time and memory budget.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/formats/gds_bytes.h"
#include "tests/script/shell_run.h"

namespace {

using gdstest::GdsBytes;
using gdstest::TempDir;
using shelltest::kMaxResidentMBytes;
using shelltest::Outcome;
using shelltest::ReadFile;
using shelltest::RunShell;
using Points = std::vector<std::pair<int32_t, int32_t>>;

// A rectangle whose top edge zigzags: `teeth` steps up and down, 4 * teeth + 2 vertices.
Points Comb(int teeth) {
    Points p{{0, 0}, {20 * teeth, 0}};
    for (int i = teeth; i > 0; --i) {
        p.push_back({20 * i, 100});
        p.push_back({20 * i - 10, 100});
        p.push_back({20 * i - 10, 110});
        p.push_back({20 * i - 20, 110});
    }
    return p;
}

// C0 holds a 100 x 100 square on layer 1; every C<i> places C<i-1> one unit to the right.
void WriteChain(const TempDir &dir, int depth) {
    GdsBytes g;
    g.Library("CHAIN").Structure("C0").Rect(1, 0, 0, 0, 100, 100).EndStructure();
    for (int i = 1; i < depth; ++i)
        g.Structure("C" + std::to_string(i)).SRef("C" + std::to_string(i - 1), 1, 0).EndStructure();
    g.EndLibrary();
    dir.Put("in.gds", g.bytes);
}

// TOP places a comb of 98 vertices in an array of 32767 x 32767.
void WriteHugeArray(const TempDir &dir) {
    GdsBytes g;
    g.Library("ARRAY").Structure("LEAF").Boundary(1, 0, Comb(24)).EndStructure();
    g.Structure("TOP").ARef("LEAF", 32767, 32767, {{0, 0}, {32767 * 500, 0}, {0, 32767 * 200}});
    g.EndStructure().EndLibrary();
    dir.Put("in.gds", g.bytes);
}

// TOP places cell A, a box on layer 1 and one on layer 2 inside it, `side` x `side` times on
// one spot (an array with both steps 0), and one triangle at any angle beside it.
void WriteCoincidentCopies(const TempDir &dir, int side) {
    GdsBytes g;
    g.Library("COPIES").Structure("A").Rect(1, 0, 0, 0, 400, 300).Rect(2, 0, 100, 100, 300, 200);
    g.EndStructure().Structure("B").Boundary(1, 0, {{0, 0}, {130, 370}, {500, 90}}).EndStructure();
    g.Structure("TOP").ARef("A", side, side, {{0, 0}, {0, 0}, {0, 0}}).SRef("B", -5000, -5000);
    g.EndStructure().EndLibrary();
    dir.Put("in.gds", g.bytes);
}

// TOP places cell A, a box on layer 1 and on layer 2 a sliver a billion units tall, in a skewed
// array of side x side: the slivers of each diagonal of the array cross the boxes and slivers
// above them, side^3 crossings and more that the snap rounding of an OR has to round.
void WriteSkewedSlivers(const TempDir &dir, int side) {
    GdsBytes g;
    g.Library("SLIVERS").Structure("A").Rect(1, 0, 0, 0, 400, 300);
    g.Boundary(2, 0, {{100, 100}, {300, 100}, {300, 200}, {100, 1073741824}}).EndStructure();
    g.Structure("TOP").ARef("A", side, side,
                            {{0, 0}, {side * 1000, side * 1000}, {-side * 1000, side * 1000}});
    g.EndStructure().EndLibrary();
    dir.Put("in.gds", g.bytes);
}

// An OASIS file whose cell TOP holds one 5 x 5 square on layer 1 repeated on a grid of
// side x side positions 10 apart: a few hundred bytes, whatever the side.
void WriteRepeatedSquare(const TempDir &dir, uint64_t side) {
    std::string b = "%SEMI-OASIS\r\n";
    auto u = [&b](uint64_t v) {
        for (; v >= 0x80; v >>= 7) b += static_cast<char>((v & 0x7f) | 0x80);
        b += static_cast<char>(v);
    };
    auto text = [&](const std::string &s) {
        u(s.size());
        b += s;
    };
    u(1), text("1.0"), u(0), u(1000), u(1);  // START: 1000 units a micron, tables at the end
    u(14), text("TOP");                      // CELL
    // RECTANGLE of a square with layer, datatype, width and a grid repetition.
    u(20), b += static_cast<char>(0xc7), u(1), u(0), u(5);
    u(1), u(side - 2), u(side - 2), u(10), u(10);
    u(2);  // END: no tables, padding, no validation
    for (int i = 0; i < 12; ++i) u(0);
    text(std::string(240, ' ')), u(0);
    dir.Put("in.oas", std::vector<uint8_t>(b.begin(), b.end()));
}

void WriteSquare(const TempDir &dir) {
    GdsBytes g;
    g.Library("SQUARE").Structure("TOP").Rect(1, 0, 0, 0, 1000, 1000).EndStructure().EndLibrary();
    dir.Put("in.gds", g.bytes);
}

// Polygon text: a count and its x-y pairs.
std::string PolygonText(const Points &points) {
    std::string text = std::to_string(points.size()) + "\n";
    for (const auto &p : points)
        text += std::to_string(p.first) + " " + std::to_string(p.second) + "\n";
    return text;
}

void Put(const TempDir &dir, const std::string &name, const std::string &text) {
    std::ofstream(dir.File(name), std::ios::binary) << text;
}

const char *kOpen =
    "API e\nfile mkdir lib\ne OpenLibrary lib 0\nputs \"load [e LoadGds in.gds 0 {}]\"\n";

struct Row {
    const char *what;
    std::function<void(const TempDir &)> make;
    std::string script;
    int status;
    // Texts the output holds, in this order.
    std::vector<std::string> expected;
    // Further checks of what the run left in its folder.
    std::function<void(const TempDir &)> check;
};

// The corners of every polygon of a polygon text file.
std::set<std::pair<int, int>> Corners(const std::string &text) {
    std::set<std::pair<int, int>> corners;
    std::istringstream in(text);
    int n;
    while (in >> n)
        for (int i = 0, x, y; i < n && in >> x >> y; ++i) corners.insert({x, y});
    return corners;
}

TEST(BoundedWork, EveryRowEndsClearlyWithinItsBudget) {
    const std::string sixteenThousandDigits(16000, '7');
    const std::vector<Row> rows = {
        {"a chain 100000 cells deep is extracted, flat and through the hierarchy",
         [](const TempDir &d) { WriteChain(d, 100000); },
         std::string(kOpen) + "e SetArea C99999 0 0 0 0\n"
                              "puts \"flat [e OR 1 0 1 0]\"\n"
                              "e configure -hierarchical 1\n"
                              "puts \"hierarchical [e OR 1 0 1 0]\"\n"
                              "e configure -hierarchical 0\n"
                              "puts \"written [e OutputPoly flat.txt]\"\n",
         0,
         {"Hierarchy depth = 99999", "load 1", "flat 16384", "hierarchical 16383", "written 1"},
         [](const TempDir &d) {
             const std::set<std::pair<int, int>> square{
                 {99999, 0}, {100099, 0}, {100099, 100}, {99999, 100}};
             EXPECT_EQ(Corners(ReadFile(d.File("flat.txt"))), square);
         }},
        {"an array of 32767 x 32767 is refused before it is flattened",
         WriteHugeArray,
         std::string(kOpen) + "e SetArea TOP 0 0 0 0\n"
                              "puts \"written [e OutputPoly flat.txt]\"\n"
                              "e OR 1 0 1 0\n"
                              "puts \"not reached\"\n",
         1,
         {"load 1",
          "ERROR: DB: Flattening cell TOP would place 1073676289 polygons with 105220276322 "
          "vertices",
          "written 0", "ERROR: DB: Flattening cell TOP would place 1073676289 polygons"},
         nullptr},
        {"22500 copies of two boxes on one spot beside a triangle merge in linear time",
         [](const TempDir &d) { WriteCoincidentCopies(d, 150); },
         std::string(kOpen) + "e SetArea TOP 0 0 0 0\n"
                              "puts \"saved [e SavePoly [e OR 1 0 2 0] 0 or.txt]\"\n",
         0,
         {"load 1", "saved 1"},
         [](const TempDir &d) {
             const std::set<std::pair<int, int>> union_{
                 {0, 0},         {400, 0},       {400, 300},    {0, 300},
                 {-5000, -5000}, {-4870, -4630}, {-4500, -4910}};
             EXPECT_EQ(Corners(ReadFile(d.File("or.txt"))), union_);
         }},
        {"the OR of a skewed array of tall slivers is refused once its crossings outgrow memory",
         [](const TempDir &d) { WriteSkewedSlivers(d, 300); },
         std::string(kOpen) + "e SetArea TOP 0 0 0 0\n"
                              "puts \"or [e OR 1 0 2 0]\"\n"
                              "puts \"not reached\"\n",
         1,
         {"load 1",
          "ERROR: DB: Snap rounding in cell TOP on layers (1 0) and (2 0) would round more than ",
          " crossings of edges, needing ",
          "MB: more than the 1024 MB of memory left to the process"},
         [](const TempDir &d) {
             EXPECT_EQ(ReadFile(d.File("out.txt")).find("not reached"), std::string::npos);
         }},
        {"an OASIS square repeated 8000 x 8000 times is refused before it is expanded",
         [](const TempDir &d) { WriteRepeatedSquare(d, 8000); },
         "API e\nfile mkdir lib\ne OpenLibrary lib 0\nputs \"load [e LoadOasis in.oas {}]\"\n",
         2,
         {"ERROR: DB: Expanding a repetition in cell TOP on layer (1 0) would make 64000000 "
          "rectangles, needing",
          "load 0"},
         nullptr},
        {"an OASIS square repeated 1000 x 1000 times is expanded",
         [](const TempDir &d) { WriteRepeatedSquare(d, 1000); },
         "API e\nfile mkdir lib\ne OpenLibrary lib 0\nputs \"load [e LoadOasis in.oas {}]\"\n",
         0,
         {"1000000 box", "load 1"},
         nullptr},
        {"maxVertice 0 sets no limit but a record's; values chopping cannot reach are refused",
         [](const TempDir &d) {
             WriteSquare(d);
             Put(d, "combs.txt", PolygonText(Comb(1250)) + PolygonText(Comb(2100)));
         },
         std::string(kOpen) + "set t [e cget -tech]\n"
                              "foreach v {3 1 -1} {\n"
                              "    catch {$t configure -maxVertice $v} m\n"
                              "    puts \"$v: $m\"\n"
                              "}\n"
                              "puts \"kept [$t cget -maxVertice]\"\n"
                              "$t configure -maxVertice 0\n"
                              "puts \"combs [e LoadPoly combs.txt TOP 2 0]\"\n"
                              "puts \"written [e OutputGds out.gds 0]\"\n",
         0,
         {"3: ValueError maxVertice is 0 for no limit or at least 4 in method "
          "'Tech_maxVertice_set', argument 2 of type 'int'",
          "1: ValueError", "-1: ValueError", "kept 4096", "combs 1",
          "Found 8402 vertice polygon, chopping", "written 1"},
         [](const TempDir &d) {
             // The comb of 5002 vertices goes out whole, as one record holds it.
             EXPECT_EQ(ReadFile(d.File("out.txt")).find("Found 5002"), std::string::npos);
             struct stat info;
             ASSERT_EQ(stat(d.File("out.gds").c_str(), &info), 0);
             EXPECT_GT(info.st_size, 5002 * 8);
         }},
        {"layers and datatypes out of range are refused, nothing lands on another layer",
         [](const TempDir &d) {
             WriteSquare(d);
             Put(d, "square.txt", "0 0 0 10 10\n");
         },
         std::string(kOpen) + "e SetArea TOP 0 0 0 0\n"
                              "foreach {l d} {7 256 7 -1 70000 0 -1 0 16384 0} {\n"
                              "    puts \"load {$l $d} [e LoadPoly square.txt TOP $l $d]\"\n"
                              "}\n"
                              "foreach {l d} {8 0 6 255 4464 0 7 0} {\n"
                              "    puts \"exists {$l $d} [e LayerExist $l $d]\"\n"
                              "}\n"
                              "e SetTempDB out.tdb\ne OpenTempDB\n"
                              "puts \"saved [e SaveDB [e OR 1 0 1 0] 0 7 256]\"\n",
         2,
         {"ERROR: LIBOUT: Datatype 256 cannot be stored in a cell", "load {7 256} 0",
          "ERROR: LIBOUT: Datatype -1 cannot be stored in a cell", "load {7 -1} 0",
          "ERROR: LIBOUT: Layer 70000 cannot be stored in a cell", "load {70000 0} 0",
          "load {-1 0} 0", "load {16384 0} 0", "exists {8 0} 0", "exists {6 255} 0",
          "exists {4464 0} 0", "exists {7 0} 0",
          "ERROR: LIBOUT: Datatype 256 cannot be stored in a cell", "saved 0"},
         nullptr},
        {"a datatype out of range as a layer operation's input ends the run",
         WriteSquare,
         std::string(kOpen) + "e SetArea TOP 0 0 0 0\ne OR 1 256 1 0\nputs \"not reached\"\n",
         1,
         {"ERROR: LIBOUT: Datatype 256 cannot be stored in a cell"},
         nullptr},
        {"an op layer out of range ends the run instead of selecting another layer",
         WriteSquare,
         std::string(kOpen) + "e AddOpLayer 0 256\nputs \"not reached\"\n",
         1,
         {"ERROR: LIBOUT: Datatype 256 cannot be stored in a cell"},
         nullptr},
        {"a NUL byte in a number and a token longer than any number are refused",
         [&sixteenThousandDigits](const TempDir &d) {
             WriteSquare(d);
             static const char nul[] = "3 0 0 10 0 0 10\n4 1000\0junk 0 10 0 10 10 0 10\n";
             Put(d, "nul.txt", std::string(nul, sizeof nul - 1));
             Put(d, "long.txt", "3 0 0 " + sixteenThousandDigits + " 0 0 10\n");
         },
         std::string(kOpen) + "puts \"nul [e LoadPoly nul.txt TOP 5 0]\"\n"
                              "puts \"long [e LoadPoly long.txt TOP 5 0]\"\n"
                              "puts \"exists [e LayerExist 5 0]\"\n",
         2,
         {"Error: Bad coordinate 1000\\0 in polygon 2 of nul.txt", "nul 0",
          "Error: Bad coordinate " + std::string(21, '7') + "... in polygon 1 of long.txt",
          "long 0", "exists 0"},
         nullptr},
        {"a FIFO and devices are refused before anything is read from them",
         [](const TempDir &d) {
             WriteSquare(d);
             ASSERT_EQ(mkfifo(d.File("fifo").c_str(), 0600), 0);
         },
         std::string(kOpen) + "puts \"polygons from a FIFO [e LoadPoly fifo TOP 5 0]\"\n"
                              "puts \"polygons from a device [e LoadPoly /dev/zero TOP 5 0]\"\n"
                              "puts \"GDSII from a FIFO [e LoadGds fifo 0 {}]\"\n"
                              "puts \"GDSII from a device [e LoadGds /dev/zero 1 {}]\"\n"
                              "puts \"log on a full device [e OpenLog /dev/full]\"\n",
         2,
         {"Error: Input file fifo is not a regular file !", "polygons from a FIFO 0",
          "Error: Input file /dev/zero is not a regular file !", "polygons from a device 0",
          "ERROR: GDSIN: File fifo is not a regular file", "GDSII from a FIFO 0",
          "ERROR: GDSIN: File /dev/zero is not a regular file", "GDSII from a device 0",
          "Error: Log file /dev/full could not be written !", "log on a full device 0"},
         nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        row.make(dir);
        const Outcome o = RunShell(dir.path, row.script);
        EXPECT_EQ(o.signal, 0) << o.output;
        EXPECT_FALSE(o.timedOut) << o.seconds << " s";
        EXPECT_LE(o.residentMBytes, kMaxResidentMBytes);
        EXPECT_EQ(o.status, row.status) << o.output;
        size_t at = 0;
        for (const std::string &text : row.expected) {
            size_t found = o.output.find(text, at);
            EXPECT_NE(found, std::string::npos) << "missing \"" << text << "\" in\n" << o.output;
            if (found != std::string::npos) at = found + text.size();
        }
        if (row.check) row.check(dir);
        std::printf("%-80.80s %6.2f s %5ld MB\n", row.what, o.seconds, o.residentMBytes);
    }
}

}  // namespace
