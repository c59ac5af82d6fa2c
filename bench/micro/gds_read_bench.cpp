// GDSII read rate into a library: a generated flat file of about 100 MB and a hierarchical one
// with arrays. Reports MB/s and the peak resident memory of the read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/gds_reader.h"
#include "formats/gds_records.h"
#include "layoutdb/library_database.h"

namespace {

// The generated files and libraries, removed when the program ends.
struct ScratchFolder {
    // The process id keeps concurrent runs apart.
    ScratchFolder() : path("/tmp/torvex_gds_bench_" + std::to_string(getpid())) {
        mkdir(path.c_str(), 0777);
    }
    ~ScratchFolder() {
        // Runs at program exit, since the only instance is a function-local static.
        if (std::system(("rm -rf '" + path + "'").c_str()) != 0) std::perror("rm");
    }
    std::string path;
};

std::string Scratch() {
    // Created on first call, so the folder exists before any file is written into it.
    static const ScratchFolder folder;
    return folder.path;
}

class Writer : public GdsRecordWriter {
  public:
    // Writes the library preamble: HEADER version 600, BGNLIB with its 24-byte dates, the library
    // name, and UNITS as two 8-byte reals (1e-3 user units and 1e-9 metres per database unit).
    explicit Writer(const std::string &path) : GdsRecordWriter(path, false) {
        std::tm when{};
        when.tm_year = 107;
        Int16(GDS_HEADER, 600);
        WriteRecordHeader(24, GDS_INT16, GDS_BGNLIB);
        WriteDates(when);
        String(GDS_LIBNAME, "BENCH");
        WriteRecordHeader(16, GDS_REAL8, GDS_UNITS);
        WriteReal(1e-3);
        WriteReal(1e-9);
    }
    void Begin(const std::string &name) {
        std::tm when{};
        WriteRecordHeader(24, GDS_INT16, GDS_BGNSTR);
        WriteDates(when);
        String(GDS_STRNAME, name);
    }
    // Writes a record with no payload. It is used both to open elements (BOUNDARY, SREF, AREF) and
    // to close them (ENDEL, ENDSTR, ENDLIB).
    void End(int type) { WriteRecordHeader(0, GDS_NO_DATA, type); }
    void Int16(int type, int v) {
        WriteRecordHeader(2, GDS_INT16, type);
        // GDSII stores integers big-endian, hence the swapped writes.
        WriteInt16Swapped(static_cast<int16_t>(v));
    }
    void String(int type, const std::string &s) {
        WriteRecordHeader(static_cast<int>(s.size()), GDS_ASCII, type);
        WriteString(s);
    }
    void XY(const std::vector<int32_t> &xy) {
        // Four bytes per coordinate. A rectangle's five points take 10 values, or 40 bytes.
        WriteRecordHeader(static_cast<int>(xy.size() * 4), GDS_INT32, GDS_XY);
        for (int32_t v : xy) WriteInt32Swapped(v);
    }
    // A closed boundary through the points.
    void Boundary(int layer, std::vector<int32_t> xy) {
        End(GDS_BOUNDARY);
        Int16(GDS_LAYER, layer);
        Int16(GDS_DATATYPE, 0);
        // The first point is repeated at the end to close the boundary.
        xy.push_back(xy[0]);
        xy.push_back(xy[1]);
        XY(xy);
        End(GDS_ENDEL);
    }
    void Rect(int layer, int32_t x, int32_t y, int32_t w, int32_t h) {
        Boundary(layer, {x, y, x + w, y, x + w, y + h, x, y + h});
    }
    // A staircase polygon of 2 * steps + 2 vertices.
    void Stairs(int layer, int32_t x, int32_t y, int steps, int32_t step) {
        // For example, steps 2 and step 40 from (0,0) trace (0,0), (40,0), (40,40), (80,40),
        // (80,80), (0,80): six vertices, or 2 * 2 + 2.
        std::vector<int32_t> xy{x, y};
        for (int i = 0; i < steps; ++i) {
            xy.push_back(x + (i + 1) * step);
            xy.push_back(y + i * step);
            xy.push_back(x + (i + 1) * step);
            xy.push_back(y + (i + 1) * step);
        }
        xy.push_back(x);
        xy.push_back(y + steps * step);
        Boundary(layer, xy);
    }
    void Ref(const std::string &name, int32_t x, int32_t y, int cols = 0, int rows = 0,
             int32_t dx = 0, int32_t dy = 0) {
        // Any column count makes an array reference; zero makes a single one.
        End(cols ? GDS_AREF : GDS_SREF);
        String(GDS_SNAME, name);
        if (cols) {
            WriteRecordHeader(4, GDS_INT16, GDS_COLROW);
            WriteInt16Swapped(static_cast<int16_t>(cols));
            WriteInt16Swapped(static_cast<int16_t>(rows));
            // The three points are the origin, the origin moved by cols * dx along x, and the
            // origin moved by rows * dy along y.
            XY({x, y, x + cols * dx, y, x, y + rows * dy});
        } else {
            XY({x, y});
        }
        End(GDS_ENDEL);
    }
};

// About 100 MB: one cell of rectangles (many of one size, as vias are), staircases and texts.
const std::string &FlatFile() {
    static const std::string path = [] {
        std::string p = Scratch() + "/flat.gds";
        Writer w(p);
        w.Begin("FLAT");
        std::mt19937 gen(1);
        std::uniform_int_distribution<int32_t> at(0, 20000000), size(50, 5000);
        // Batches of 1000 shapes are written until Tell reaches 10^8 bytes, so the file ends
        // slightly over 100 MB.
        while (w.Tell() < 100 * 1000 * 1000) {
            for (int i = 0; i < 1000; ++i) {
                const int32_t x = at(gen), y = at(gen);
                // The checks run in order. i = 51 satisfies i % 50 == 1, but as a multiple of 3 it
                // becomes a 120 x 120 rectangle on layer 10.
                if (i % 3 == 0)
                    w.Rect(10, x, y, 120, 120);
                else if (i % 50 == 1)
                    w.Stairs(11, x, y, 20, 40);
                else
                    w.Rect(1 + i % 8, x, y, size(gen), size(gen));
            }
        }
        w.End(GDS_ENDSTR);
        w.End(GDS_ENDLIB);
        w.Close();
        return p;
    }();
    return path;
}

// Leaf cells of polygons placed by arrays and single references over three levels.
const std::string &HierarchicalFile() {
    static const std::string path = [] {
        std::string p = Scratch() + "/hier.gds";
        Writer w(p);
        std::mt19937 gen(2);
        std::uniform_int_distribution<int32_t> at(0, 20000), size(50, 2000);
        // 2000 leaves of 400 polygons each. 200 blocks each place 40 arrays of 8 x 16 leaves and
        // 100 single leaves.
        const int kLeaves = 2000, kBlocks = 200;
        for (int c = 0; c < kLeaves; ++c) {
            w.Begin("LEAF" + std::to_string(c));
            for (int i = 0; i < 400; ++i) {
                if (i % 40 == 0)
                    w.Stairs(3, at(gen), at(gen), 10, 30);
                else
                    w.Rect(1 + i % 6, at(gen), at(gen), size(gen), size(gen));
            }
            w.End(GDS_ENDSTR);
        }
        for (int b = 0; b < kBlocks; ++b) {
            w.Begin("BLOCK" + std::to_string(b));
            for (int i = 0; i < 40; ++i)
                w.Ref("LEAF" + std::to_string((b * 40 + i) % kLeaves), i * 25000, 0, 8, 16, 25000,
                      25000);
            for (int i = 0; i < 100; ++i)
                w.Ref("LEAF" + std::to_string((b + i) % kLeaves), i * 30000, 500000);
            w.End(GDS_ENDSTR);
        }
        w.Begin("TOP");
        for (int b = 0; b < kBlocks; ++b)
            w.Ref("BLOCK" + std::to_string(b), (b % 20) * 2000000, (b / 20) * 2000000);
        w.End(GDS_ENDSTR);
        w.End(GDS_ENDLIB);
        w.Close();
        return p;
    }();
    return path;
}

// Scans /proc/self/status word by word for the label and returns the number after it in kB. It
// returns -1 if the label never appears.
long StatusKBytes(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
        if (word == field) {
            long kb = -1;
            in >> kb;
            return kb;
        }
    return -1;
}

void ReadInto(benchmark::State &state, const std::string &path) {
    struct stat st;
    stat(path.c_str(), &st);
    const double megabytes = st.st_size / 1e6;
    double seconds = 0;
    long peak = 0;
    for (auto _ : state) {
        const std::string libDir = Scratch() + "/lib";
        // Each iteration reads into an emptied library folder.
        if (std::system(("rm -rf '" + libDir + "' && mkdir '" + libDir + "'").c_str()) != 0)
            state.SkipWithError("no library folder");
        {
            // Writing 5 to clear_refs resets the peak resident size (VmHWM), so the peak reflects
            // this read alone.
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        // Baseline resident size, subtracted from the peak below so only the read's growth counts.
        const long before = StatusKBytes("VmRSS:");
        // The reader's messages would hide the benchmark's.
        fflush(stdout);
        // stdout is duplicated so it can be restored, then pointed at /dev/null.
        const int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        const auto start = std::chrono::steady_clock::now();
        try {
            // The library and reader are destroyed inside the try block, before the clock stops,
            // so their teardown is included in the time.
            LibraryDatabase library(libDir, 0);
            GdsReader reader(path, false);
            reader.Read(library);
        } catch (const Error &e) {
            state.SkipWithError(e.Message());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Flushes buffered reader output to /dev/null before stdout is restored.
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(null);
        // Growth in kB; the maximum is kept over iterations.
        peak = std::max(peak, StatusKBytes("VmHWM:") - before);
    }
    state.counters["MB"] = megabytes;
    // For example, 100 MB read twice in 4 seconds gives 50 MB/s.
    state.counters["MB/s"] = megabytes * state.iterations() / seconds;
    state.counters["peakMB"] = peak / 1024.0;
}

void BM_ReadFlat(benchmark::State &state) {
    ReadInto(state, FlatFile());
}
void BM_ReadHierarchical(benchmark::State &state) {
    ReadInto(state, HierarchicalFile());
}

// Exactly two iterations, timed by wall clock.
BENCHMARK(BM_ReadFlat)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ReadHierarchical)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
