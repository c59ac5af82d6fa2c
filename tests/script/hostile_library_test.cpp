// Library reading, loading and the smaller commands met with inputs that used to slip through:
// each row runs the shell on a small generated case and must end with a clear message or the
// right result within the time and memory budget of a row, and leave a library that reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/formats/gds_bytes.h"
#include "tests/script/shell_run.h"

namespace {

using gdstest::GdsBytes;
using gdstest::TempDir;
using shelltest::kMaxResidentMBytes;
using shelltest::Outcome;
using shelltest::RunShell;

// TOP places LEAF, a square and an L, magnified by `mag`, beside a square of its own.
GdsBytes Magnified(double mag) {
    GdsBytes g;
    // LEAF holds a 10 x 10 square and a six-vertex L that fills three quarters of a 100 x 100 box.
    g.Library("MAG").Structure("LEAF").Rect(1, 0, 0, 0, 10, 10);
    g.Boundary(1, 0, {{0, 0}, {100, 0}, {100, 50}, {50, 50}, {50, 100}, {0, 100}});
    // The placement is written record by record, so the magnification reaches the file exactly as
    // given, 0 and negative values included.
    g.EndStructure().Structure("TOP").Record(10, 0).String(18, "LEAF").Int16(26, {0}, 1);
    g.Real(27, {mag}).XY({{0, 0}}).EndElement();
    return g.Rect(1, 0, 0, 0, 100, 100).EndStructure().EndLibrary();
}

GdsBytes Square(const std::string &top) {
    GdsBytes g;
    return g.Library("SQUARE")
        .Structure(top)
        .Rect(1, 0, 0, 0, 1000, 1000)
        .EndStructure()
        .EndLibrary();
}

// One case: make fills the row's own folder before the shell starts there, and status is the exit
// status expected of the shell.
struct Row {
    const char *what;
    std::function<void(const TempDir &)> make;
    std::string script;
    int status;
    // Texts the output holds, in this order.
    std::vector<std::string> expected;
};

// Creates the folder lib, opens it as the library and keeps the technology object in $t.
const char *kOpen = "API e\nset t [e cget -tech]\nfile mkdir lib\ne OpenLibrary lib 0\n";

TEST(HostileLibrary, EveryRowEndsClearlyAndTheLibraryReads) {
    // Expected texts follow the order in which each script prints them; a refused load still
    // leaves a library that OutputGds writes, as the first row checks.
    const std::vector<Row> rows = {
        {"placements magnified by 0 or below are refused at load; the library still reads",
         [](const TempDir &d) {
             // The good file loads first, so the library holds a cell to write after both
             // refusals.
             d.Put("good.gds", Square("GOOD").bytes);
             d.Put("zero.gds", Magnified(0).bytes);
             d.Put("negative.gds", Magnified(-2).bytes);
         },
         std::string(kOpen) + "puts \"good [e LoadGds good.gds 0 {}]\"\n"
                              "puts \"zero [e LoadGds zero.gds 0 {}]\"\n"
                              "puts \"negative [e LoadGds negative.gds 0 {}]\"\n"
                              "puts \"written [e OutputGds out.gds 0]\"\n",
         2,
         {"good 1", "ERROR: GDSIN: Reference to LEAF at (0, 0)nm in cell TOP has magnification 0",
          "zero 0", "ERROR: GDSIN: Reference to LEAF at (0, 0)nm in cell TOP has magnification -2",
          "negative 0", "written 1"}},
        {"a placement magnified by 0.001 flattens into what its scale leaves",
         [](const TempDir &d) { d.Put("in.gds", Magnified(0.001).bytes); },
         std::string(kOpen) + "puts \"load [e LoadGds in.gds 0 {}]\"\n"
                              "e FlattenCell LEAF\ne FlattenCells\ne UpdateLibrary\n"
                              "puts \"written [e OutputGds out.gds 0]\"\n",
         0,
         {"load 1", "  1 instances of 1 cells are flattened", "written 1"}},
        {"a lock file that cannot be opened stops the write",
         [](const TempDir &d) {
             d.Put("in.gds", Square("TOP").bytes);
             // The library folder exists before the shell runs, and its lock is a link to a path
             // that does not exist, so opening the lock fails with No such file or directory.
             ASSERT_EQ(mkdir(d.File("lib").c_str(), 0755), 0);
             ASSERT_EQ(symlink("/nonexistent/folder/lock", d.File("lib/lock").c_str()), 0);
         },
         std::string(kOpen) + "puts \"load [e LoadGds in.gds 0 {}]\"\n",
         1,
         {"ERROR: LIBOUT: Cannot open lock file lib/lock: No such file or directory; nothing "
          "written"}},
        {"HInverse takes the largest mode as any mode but 0",
         [](const TempDir &d) { d.Put("in.gds", Square("TOP").bytes); },
         std::string(kOpen) + "puts \"load [e LoadGds in.gds 0 {}]\"\n"
                              "e HInverse 100 0 2147483647\nputs done\n",
         0,
         {"load 1", "done"}},
        {"a shift beyond the coordinate range is refused, not squashed",
         [](const TempDir &d) { d.Put("in.gds", Square("TOP").bytes); },
         std::string(kOpen) + "puts \"load [e LoadGds in.gds 0 {}]\"\n"
                              "e SetArea TOP 0 0 0 0\ne Shift 1 0 0 2147483647\n"
                              "puts \"not reached\"\n",
         1,
         {"load 1", "ERROR: DRC: Shift by (0, 2147483647) moves the vertex ("}},
        {"FillHoles fills a hole that touches its outline at one vertex, Holes finds it",
         [](const TempDir &d) {
             // FillHoles should give back the plain square and Holes the three-vertex triangle;
             // each saved file is read back as one line, with its newlines and tabs turned into
             // spaces.
             GdsBytes g;
             g.Library("KEYHOLE").Structure("TOP");
             // The outline walks the square and, from the vertex at (0, 50), goes around a
             // triangle back to that vertex: a hole that meets the outline at one point only.
             g.Boundary(
                 1, 0,
                 {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}, {30, 70}, {30, 30}, {0, 50}});
             d.Put("in.gds", g.EndStructure().EndLibrary().bytes);
         },
         std::string(kOpen) + "puts \"load [e LoadGds in.gds 0 {}]\"\ne SetArea TOP 0 0 0 0\n"
                              "e SavePoly [e FillHoles 1 0] 0 filled.txt\n"
                              "e SavePoly [e Holes 1 0] 0 holes.txt\n"
                              "puts [string map {\\n { } \\t { }} [read [open filled.txt]]]\n"
                              "puts [string map {\\n { } \\t { }} [read [open holes.txt]]]\n",
         0,
         {"load 1", "4 0 0 0 100 100 100 100 0", "3 30 30 30 70 0 50"}},
        {"a device is not a library",
         [](const TempDir &) {},
         "API e\nputs \"open [e OpenLibrary /dev/zero 0]\"\n",
         2,
         {"ERROR: LIBIN: Library /dev/zero is not a folder", "open 0"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        // Every row gets a fresh folder, so no input or library is shared between rows.
        row.make(dir);
        const Outcome o = RunShell(dir.path, row.script);
        // A crash, a run stopped for its budget or a peak above the memory limit fails the row
        // whatever it printed.
        EXPECT_EQ(o.signal, 0) << o.output;
        EXPECT_FALSE(o.timedOut) << o.seconds << " s";
        EXPECT_LE(o.residentMBytes, kMaxResidentMBytes);
        EXPECT_EQ(o.status, row.status) << o.output;
        // Texts are sought in order: each search starts just past the end of the previous match,
        // and a missing text leaves the start where it was, so later texts are still checked.
        size_t at = 0;
        for (const std::string &text : row.expected) {
            const size_t found = o.output.find(text, at);
            EXPECT_NE(found, std::string::npos) << "missing \"" << text << "\" in\n" << o.output;
            if (found != std::string::npos) at = found + text.size();
        }
        // Prints each row's description cut to 80 characters, with its processor seconds and peak
        // resident size.
        std::printf("%-80.80s %6.2f s %5ld MB\n", row.what, o.seconds, o.residentMBytes);
    }
}

}  // namespace
