// Small damaged library and temp DB files met through the engine's commands: each gives a
// clear error of the system's own, in a process that ends by itself (no signal) within a time
// and memory budget, and nothing damaged reaches the library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/binary_file.h"
#include "engine/api.h"
#include "engine/boolean_ops.h"
#include "engine/hierarchy_ops.h"
#include "geometry/merge/merge_engine.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"
#include "tests/core/processor_time.h"
#include "tests/layoutdb/layoutdb_test_support.h"
#include "tests/scripts/test_library.h"

namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// A layer record of one any-angle triangle whose first edge code is 5, undefined: the 13 bytes
// of a temp DB that once read past a value array.
const std::string kEdgeCode5 =
    Bytes({0x01, 0x00, 0x00, 0x01, 0x03, 0x00, 0x14, 0x80, 0x02, 0x02, 0x01, 0x02, 0x02});

// The test library stored in `dir`, with two texts.
void Store(const std::string &dir) {
    LibraryDatabase lib(dir, 0);
    test_library::Build(lib);
    for (const char *text : {"GND net", "VDD"}) {
        auto entry = lib.textMap.emplace(text, static_cast<int32_t>(lib.textTable.size())).first;
        lib.textTable.push_back(&entry->first);
        DListNode *node = DList::AllocNode();
        node->next = node->prev = nullptr;
        node->data = new TextEntry{5, 5, 7 * 256, entry->second};
        lib.cells[4]->texts.Append(node);
    }
    lib.flags |= LibraryDatabase::TextsDirty;
    lib.SaveCells();
    lib.WriteInfo();
    lib.WriteNames();
    lib.WriteTexts();
}

// Cell `index` of the stored library gets the stream `bytes`, appended to its data file, with
// its reference block (when it has one) from `refAt` on.
void Restream(const std::string &dir, int index, const std::string &bytes, int refAt = -1) {
    LibraryDatabase lib(dir, 0);
    API::ReadDirectoryFiles(lib);
    Cell *cell = lib.cells[static_cast<size_t>(index)];
    const std::string data = dir + "/db1";
    const int32_t at = static_cast<int32_t>(Slurp(data).size());
    {
        // Appended as the library's own writer.
        LibraryWriteScope scope(lib);
        std::ofstream(data, std::ios::binary | std::ios::app) << bytes;
    }
    cell->fileNumber = 1;
    cell->dataStart = at;
    cell->dataEnd = at + static_cast<int32_t>(bytes.size());
    cell->refOffset = refAt < 0 ? -1 : at + refAt;
    lib.flags |= LibraryDatabase::InfoDirty;
    lib.WriteInfo();
}

// The info record of cell `index` of the stored library with its box emptied, and its
// reference block moved past its stream's end when `refPastEnd`: the records close the file,
// 30 bytes each, the box their first 16.
void EmptyBoxRecord(const std::string &dir, int index, bool refPastEnd) {
    std::string info = Slurp(dir + "/info");
    const size_t cells = 5, at = info.size() - 30 * (cells - static_cast<size_t>(index));
    info.replace(at, 16, std::string(16, '\0'));
    if (refPastEnd) {
        // Little-endian, as BinaryFile writes: the stream's end plus one.
        uint32_t end = 0;
        for (int k = 3; k >= 0; --k) end = end << 8 | static_cast<uint8_t>(info[at + 26 + k]);
        for (int k = 0; k < 4; ++k) info[at + 22 + k] = static_cast<char>((end + 1) >> (8 * k));
    }
    Put(dir + "/info", info);
}

// A file without its last `n` bytes.
void Cut(const std::string &path, size_t n) {
    const std::string bytes = Slurp(path);
    Put(path, bytes.substr(0, bytes.size() - n));
}

struct Outcome {
    int status = -1;     // exit status, or 128 + the signal
    double seconds = 0;  // processor time
    long maxKilobytes = 0;
    std::string output;
};

// Runs the commands in an engine process of its own on the library in `dir`.
Outcome RunEngine(const std::string &dir, const std::function<void(API &)> &commands) {
    const std::string output = dir + "/../output.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir((dir + "/..").c_str()) != 0) _exit(95);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        // Past its budget of processor time the process is stopped by a signal, which the
        // test reports; one that waits instead of working, by the wall clock, at a bound a
        // loaded machine still keeps to.
        const rlimit processor{20, 21};
        setrlimit(RLIMIT_CPU, &processor);
        alarm(300);
        API api;
        api.OpenLibrary(dir.c_str(), 0);
        commands(api);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Outcome o;
    o.seconds = testtime::ProcessorSeconds(usage);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.maxKilobytes = usage.ru_maxrss;
    o.output = Slurp(output);
    return o;
}

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void OutputTop(API &api) {
    api.SetArea("top", 0, 0, 0, 0);
    api.OutputPoly("top.txt");
}

// The edit a library opened from damaged files must not write: a new cell placed in top.
void EditAndUpdate(API &api) {
    api.LoadLibraryInfo();
    CreateCell(api, "new");
    AddInstance(api, "new", "top", 0, 0, 0);
    api.UpdateLibrary();
}

TEST(HostileFiles, EachDamagedFileGivesAClearErrorWithinBudget) {
    TempDir scratch;
    const std::string dir = scratch.File("lib");
    const std::string tempDB = scratch.File("temp.db");
    const std::string other = scratch.File("other.db");
    // A sound stream of cell top: its layer 3 rectangle, then whatever a row adds.
    std::string rectangle;
    {
        const std::string path = scratch.File("rectangle");
        BinaryFile file(path, true, false);
        ASSERT_TRUE(file.Open());
        file.WriteInt16(3);
        file.PutByte(0);
        file.WriteUnsigned(1);
        DBPolygon outline(DBPolygon::kRectangle);
        outline.values = {2000, 500};
        outline.Write(file);
        file.WriteUnsigned(1);
        file.WriteSigned(0);
        file.WriteSigned(0);
        file.Close();
        rectangle = Slurp(path);
    }
    const int refAt = static_cast<int>(rectangle.size());
    const struct Row {
        const char *what;
        std::function<void()> damage;
        std::function<void(API &)> commands;
        std::string error;  // printed (how often: `times`)
        int times;
        int status;
    } rows[] = {
        {"temp DB of 13 bytes with edge code 5, copied into a cell",
         [&] { Put(tempDB, kEdgeCode5); },
         [&](API &api) {
             api.SetTempDB(tempDB.c_str());
             api.CopyTempDB("top");
         },
         "ERROR: LIBIN: Temp DB " + tempDB + " is truncated or damaged at byte 0\n", 1, 0},
        {"the same temp DB joined onto another",
         [&] {
             Put(tempDB, kEdgeCode5);
             Put(other, "");
         },
         [&](API &api) { api.AppendBinaries(other.c_str(), tempDB.c_str()); },
         "ERROR: LIBIN: Temp DB " + tempDB + " is truncated or damaged at byte 0\n", 1, 0},
        {"names file missing its last line", [&] { Cut(dir + "/names", 5); },
         [](API &api) { api.LoadLibraryInfo(); },
         "ERROR: LIBIN: Insufficient cell names in " + dir + "/names\n", 1, 0},
        {"names file cut inside its last line", [&] { Cut(dir + "/names", 2); },
         [](API &api) { api.LoadLibraryInfo(); },
         "ERROR: LIBIN: Insufficient cell names in " + dir + "/names\n", 1, 0},
        {"texts file cut inside its last text", [&] { Cut(dir + "/texts", 2); },
         [](API &api) { api.OutputGds("out.gds", 0); },
         "ERROR: LIBIN: Insufficient texts in " + dir + "/texts\n", 1, 0},
        {"info record whose stream ends before it starts",
         [&] {
             LibraryDatabase lib(dir, 0);
             API::ReadDirectoryFiles(lib);
             lib.cells[1]->dataEnd = lib.cells[1]->dataStart - 1;
             lib.flags |= LibraryDatabase::InfoDirty;
             lib.WriteInfo();
         },
         [](API &api) { api.LoadLibraryInfo(); },
         "ERROR: LIBIN: Wrong cell info in record 2 (cell a) of " + dir + "/info\n", 1, 0},
        // Taken, they were read from where the offsets point and written back by the edit
        // as a record the next open refuses, or as an empty cell without the stream.
        {"info record of a cell without a box whose references lie past its stream",
         [&] { EmptyBoxRecord(dir, 0, true); }, EditAndUpdate,
         "ERROR: LIBIN: Wrong cell info in record 1 (cell top) of " + dir + "/info\n", 2, 1},
        {"info record of a cell without a box that points at its own stream",
         [&] { EmptyBoxRecord(dir, 2, false); }, EditAndUpdate,
         "ERROR: LIBIN: Wrong cell info in record 3 (cell b) of " + dir + "/info\n", 2, 1},
        {"array reference of no columns",
         [&] {
             Restream(
                 dir, 0,
                 rectangle + Bytes({0x00, 0x40, 0x10, 0x01, 0x00, 0x00, 0x00, 0x02, 0x02, 0x02}),
                 refAt);
         },
         OutputTop, "ERROR: LIBIN: Wrong array reference in cell top\n", 1, 0},
        {"array reference of 40000 rows, through a layer operation",
         [&] {
             Restream(dir, 0,
                      rectangle + Bytes({0x00, 0x40, 0x10, 0x01, 0x00, 0x00, 0x01, 0xc0, 0xb8, 0x02,
                                         0x02, 0x02}),
                      refAt);
         },
         [](API &api) {
             api.SetArea("top", 0, 0, 0, 0);
             BooleanOp(api, MergeOp::OR, 1, 0, 2, 0);
         },
         "ERROR: LIBIN: Wrong array reference in cell top\n", 1, 1},
        {"stored polygon with edge code 5, written as GDSII",
         [&] {
             Restream(dir, 2,
                      Bytes({0x02, 0x00, 0x00, 0x01, 0x03, 0x00, 0x14, 0x80, 0x02, 0x02, 0x01, 0x02,
                             0x02}));
         },
         [](API &api) { api.OutputGds("out.gds", 0); },
         "ERROR: LIBIN: Wrong polygon edge code in cell b\n", 1, 0},
        {"shape count far beyond the stream",
         [&] {
             Restream(dir, 0, Bytes({0x03, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f}));
         },
         OutputTop, "ERROR: LIBIN: Insufficient Cell Data in cell top\n", 1, 0},
        {"vertex count far beyond the stream",
         [&] {
             Restream(
                 dir, 0,
                 Bytes({0x03, 0x00, 0x00, 0x01, 0xff, 0xff, 0x03, 0x80, 0x02, 0x01, 0x00, 0x00}));
         },
         OutputTop, "ERROR: LIBIN: Insufficient Polygon Data in cell top\n", 1, 0},
        {"a cell that fails half-way is not left half-loaded for the next command",
         [&] {
             Restream(dir, 0, rectangle + Bytes({0x03, 0x00, 0x00, 0x01, 0x04, 0x00}));
         },
         [](API &api) {
             OutputTop(api);
             OutputTop(api);
         },
         "ERROR: LIBIN: Insufficient Polygon Data in cell top\n", 2, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::system(("rm -rf " + dir + " && mkdir " + dir).c_str());
        {
            testing::internal::CaptureStdout();
            Store(dir);
            row.damage();
            testing::internal::GetCapturedStdout();
        }
        const std::string stored = Slurp(dir + "/db1") + Slurp(dir + "/info");
        const Outcome o = RunEngine(dir, row.commands);
        EXPECT_EQ(o.status, row.status) << o.output;
        EXPECT_EQ(Count(o.output, row.error), static_cast<size_t>(row.times)) << o.output;
        EXPECT_LT(o.seconds, 10.0);
        // The sanitizer's own shadow memory counts here too.
        EXPECT_LT(o.maxKilobytes, 400 * 1024);
        // Nothing damaged was stored, and no output of a failed read stands.
        EXPECT_EQ(Slurp(dir + "/db1") + Slurp(dir + "/info"), stored);
        struct stat st;
        EXPECT_NE(stat((dir + "/../top.txt").c_str(), &st), 0);
        EXPECT_NE(stat((dir + "/../out.gds").c_str(), &st), 0);
    }
}

}  // namespace
