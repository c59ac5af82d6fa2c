// Small hostile libraries through every hierarchy pass and command of the shell: arrays whose
// elements could not all be held, nested arrays whose product is about 10^18, placements beyond
// the coordinate range, and cells that would be cut into more tiles than memory holds. Each
// run must end with its clear error (or, for the statistics, its figures) by itself within the
// time and memory budget of a row, and the library it was given must be left byte for byte as
// it was.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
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

// LEAF, a 10 x 10 square, in an array of 32767 x 32767 under TOP with the given steps.
GdsBytes HugeArray(int32_t step) {
    GdsBytes g;
    g.Library("HUGE").Structure("LEAF").Rect(1, 0, 0, 0, 10, 10).EndStructure();
    g.Structure("TOP").ARef("LEAF", 32767, 32767, {{0, 0}, {32767 * step, 0}, {0, 32767 * step}});
    return g.EndStructure().EndLibrary();
}

// C0 a square; C1 to C4 each an array of 180 x 180 of the one below at step 1, all overlapping:
// 1.1 * 10^18 squares under TOP from a file of a few hundred bytes.
GdsBytes NestedArrays() {
    GdsBytes g;
    g.Library("NESTED").Structure("C0").Rect(1, 0, 0, 0, 10, 10).EndStructure();
    for (int i = 1; i <= 4; ++i)
        g.Structure("C" + std::to_string(i))
            .ARef("C" + std::to_string(i - 1), 180, 180, {{0, 0}, {180, 0}, {0, 180}})
            .EndStructure();
    return g.Structure("TOP").SRef("C4", 0, 0).Rect(2, 0, 0, 0, 5, 5).EndStructure().EndLibrary();
}

// TOP places LEAF, 2 * 10^9 wide, magnified twice: its right edge lands beyond 2^31.
GdsBytes MagnifiedBeyondRange() {
    GdsBytes g;
    g.Library("WIDE").Structure("LEAF").Rect(1, 0, 0, 0, 2000000000, 10).EndStructure();
    g.Structure("TOP").Record(10, 0).String(18, "LEAF").Int16(26, {0}, 1).Real(27, {2.0});
    g.XY({{0, 0}}).EndElement();
    return g.Rect(1, 0, 0, 0, 100, 100).EndStructure().EndLibrary();
}

// TOP places a leaf in a 2 x 2 array whose step is almost 2^31: its box spans the whole
// coordinate range, which a 50 um tiling cuts into 1.8 * 10^9 tiles.
GdsBytes StepsAcrossTheRange() {
    GdsBytes g;
    g.Library("STEPS").Structure("LEAF").Rect(1, 0, 0, 0, 1000000, 1000000).EndStructure();
    const int32_t lo = -2147000000, hi = 2147000000;
    g.Structure("TOP").ARef("LEAF", 2, 2, {{lo, lo}, {hi, lo}, {lo, hi}});
    return g.EndStructure().EndLibrary();
}

// A leaf with two squares at opposite corners of the coordinate range.
GdsBytes CornersOfTheRange() {
    GdsBytes g;
    g.Library("CORNERS").Structure("TOP").Rect(1, 0, -2147483647, -2147483647, -2147483637,
                                               -2147483637);
    return g.Rect(1, 0, 2147483637, 2147483637, 2147483647, 2147483647).EndStructure().EndLibrary();
}

// Every file of the library folder but the lock, by name.
std::map<std::string, std::string> LibraryFiles(const std::string &dir) {
    std::map<std::string, std::string> files;
    DIR *d = opendir(dir.c_str());
    if (!d) return files;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "lock") continue;
        files[name] = ReadFile(dir + "/" + name);
    }
    closedir(d);
    return files;
}

struct Command {
    const char *what;
    std::string script;
};

struct Row {
    const char *file;
    std::function<GdsBytes()> make;
    const char *command;
    int status;
    std::string expected;
};

TEST(HostileHierarchy, EveryPassEndsWithItsErrorAndLeavesTheLibrary) {
    const std::map<std::string, std::string> commands = {
        {"FlattenCells", "e FlattenCell LEAF\ne FlattenCell C3\ne FlattenCells\n"},
        {"HierarchyHandling", "e HierarchyHandling\n"},
        {"passes and statistics", "$t configure -areaMargin -1\ne HierarchyHandling\n"},
        {"statistics", "$t configure -areaMargin -2\ne HierarchyHandling\n"},
        {"flatten small", "$t configure -flattenSize 1\ne HierarchyHandling\n"},
        {"explode cell", "e ExplodeCell C3\ne HierarchyHandling\n"},
        {"explode overlapping", "$t configure -overlapRate 10\ne HierarchyHandling\n"},
        {"HInverse", "e HInverse 100 0 0\n"},
    };
    const std::string expand32767 =
        "ERROR: DB: Expanding the arrays of cell TOP would make 1073676289 references, needing ";
    const std::string flatten32767 =
        "ERROR: DB: Flattening instances into cell TOP would place 1073676289 polygons with "
        "4294705156 vertices, needing ";
    const std::string nestedEnvironments =
        "ERROR: DB: Processing the instances in cell TOP would record more than ";
    const std::string beyond = "ERROR: DB: Cell TOP places LEAF beyond the coordinate range";
    const std::vector<Row> rows = {
        {"32767 x 32767 at step 1", [] { return HugeArray(1); }, "FlattenCells", 1, flatten32767},
        {"32767 x 32767 at step 1", [] { return HugeArray(1); }, "HierarchyHandling", 1,
         expand32767},
        {"32767 x 32767 at step 1", [] { return HugeArray(1); }, "passes and statistics", 1,
         expand32767},
        {"32767 x 32767 at step 1", [] { return HugeArray(1); }, "statistics", 0,
         "total flattened count = 4294705156"},
        {"32767 x 32767 at step 1", [] { return HugeArray(1); }, "explode overlapping", 1,
         expand32767},
        {"32767 x 32767 at step 1", [] { return HugeArray(1); }, "HInverse", 1, expand32767},
        {"32767 x 32767 at step 0", [] { return HugeArray(0); }, "FlattenCells", 1, flatten32767},
        {"32767 x 32767 at step 0", [] { return HugeArray(0); }, "flatten small", 1, expand32767},
        {"32767 x 32767 at step 0", [] { return HugeArray(0); }, "HInverse", 1, expand32767},
        {"nested arrays", NestedArrays, "FlattenCells", 1,
         "ERROR: DB: Flattening instances into cell C4 would place 1101996057600000000 polygons "
         "with 4407984230400000000 vertices"},
        {"nested arrays", NestedArrays, "HierarchyHandling", 1, nestedEnvironments},
        {"nested arrays", NestedArrays, "passes and statistics", 0,
         "total flattened count = 4407984230400000000"},
        {"nested arrays", NestedArrays, "statistics", 0,
         "total flattened count = 4407984230400000000"},
        {"nested arrays", NestedArrays, "explode cell", 1,
         "ERROR: DB: Exploding instances in cell TOP would make 1049760000 references"},
        {"nested arrays", NestedArrays, "explode overlapping", 1,
         "ERROR: DB: Exploding instances in cell C2 would make 1049760000 references"},
        {"nested arrays", NestedArrays, "HInverse", 1, nestedEnvironments},
        {"magnified beyond the range", MagnifiedBeyondRange, "HierarchyHandling", 1, beyond},
        {"magnified beyond the range", MagnifiedBeyondRange, "FlattenCells", 1, beyond},
        {"magnified beyond the range", MagnifiedBeyondRange, "HInverse", 1, beyond},
        {"steps across the range", StepsAcrossTheRange, "HInverse", 1,
         "ERROR: DB: Inverting cell TOP would make 1845561600 tiles"},
        {"corners of the range", CornersOfTheRange, "HierarchyHandling", 1,
         "ERROR: DB: Splitting cell TOP would make 7378810000 tiles"},
    };
    for (const Row &row : rows) {
#ifdef TORVEX_EMULATED
        // Counting the environments of the nested arrays up to the memory left is wide
        // arithmetic that an emulator slows past any budget; the native builds run these rows.
        if (row.expected == nestedEnvironments) continue;
#endif
        const std::string what = std::string(row.file) + " through " + row.command;
        SCOPED_TRACE(what);
        TempDir dir;
        dir.Put("in.gds", row.make().bytes);
        const Outcome load = RunShell(dir.path,
                                      "API e\nfile mkdir lib\ne OpenLibrary lib 0\n"
                                      "puts \"load [e LoadGds in.gds 0 {}]\"\n");
        ASSERT_NE(load.output.find("load 1"), std::string::npos) << load.output;
        const std::map<std::string, std::string> stored = LibraryFiles(dir.File("lib"));
        const Outcome o = RunShell(dir.path, "API e\nset t [e cget -tech]\ne OpenLibrary lib 0\n" +
                                                 commands.at(row.command) + "puts done\n");
        EXPECT_EQ(o.signal, 0) << o.output;
        EXPECT_FALSE(o.timedOut) << o.seconds << " s";
        EXPECT_LE(o.residentMBytes, kMaxResidentMBytes);
        EXPECT_EQ(o.status, row.status) << o.output;
        EXPECT_NE(o.output.find(row.expected), std::string::npos)
            << "missing \"" << row.expected << "\" in\n"
            << o.output;
        if (row.status != 0) {
            EXPECT_EQ(LibraryFiles(dir.File("lib")), stored);
        }
        std::printf("%-60.60s %6.2f s %5ld MB\n", what.c_str(), o.seconds, o.residentMBytes);
    }
}

}  // namespace
