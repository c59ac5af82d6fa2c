// Flat extraction of random windows from a hierarchy of 10^3 cells holding about 10^7 placed
// shapes, most of them through arrays: windows per second and peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <vector>

#include "geometry/points/point_system.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"

namespace {

constexpr int32_t kLayer1 = 0x100, kLayer2 = 0x200;

// Leaves of 100 x 100 with ten rectangles; mids of 2 x 2 arrays of 10 x 10 leaves; blocks of
// ten 2 x 1 arrays of mids; the top places every block through a 3 x 5 array.
constexpr int kLeaves = 900, kMids = 90, kBlocks = 9;

struct Hierarchy {
    std::unique_ptr<LibraryDatabase> lib;
    Cell *top = nullptr;
    int64_t placedShapes = 0;
};

// The references become the cell's reference index, its extent the cell's finished box.
void Index(LibraryDatabase &lib, Cell *cell, std::vector<SRef *> &refs) {
    for (SRef *r : refs) cell->box.Merge(r->BoundingBox(lib.cells[r->CellIndex()]->box));
    DBSearch &index = cell->indexes.try_emplace(kReferenceKey, cell->box).first->second;
    for (SRef *r : refs) index.Insert(r->BoundingBox(lib.cells[r->CellIndex()]->box), r);
    refs.clear();
}

const Hierarchy &Build() {
    static Hierarchy h = [] {
        Hierarchy out;
        out.lib = std::make_unique<LibraryDatabase>("/tmp", 0);
        LibraryDatabase &lib = *out.lib;
        std::mt19937 gen(11);
        std::uniform_int_distribution<int32_t> at(0, 80), size(4, 20);
        std::vector<int32_t> leaves, mids, blocks;
        for (int i = 0; i < kLeaves; ++i) {
            int32_t id = lib.NewCell("leaf" + std::to_string(i));
            Cell *leaf = lib.cells[id];
            for (int k = 0; k < 10; ++k) {
                int32_t x = at(gen), y = at(gen);
                leaf->AddBox(Box(x, y, x + size(gen), y + size(gen)), k % 3 ? kLayer1 : kLayer2);
            }
            leaf->box.Merge(Box(0, 0, 100, 100));
            leaf->BuildIndex();
            leaves.push_back(id);
        }
        std::vector<SRef *> refs;
        for (int i = 0; i < kMids; ++i) {
            int32_t id = lib.NewCell("mid" + std::to_string(i));
            for (int q = 0; q < 4; ++q) {
                int32_t leaf = leaves[gen() % leaves.size()];
                refs.push_back(new ARef(Trans(1000 * (q % 2), 1000 * (q / 2), gen() % 8), leaf, 10,
                                        10, 100, 100));
            }
            Index(lib, lib.cells[id], refs);
            mids.push_back(id);
        }
        for (int i = 0; i < kBlocks; ++i) {
            int32_t id = lib.NewCell("block" + std::to_string(i));
            for (int m = 0; m < 10; ++m)
                refs.push_back(new ARef(Trans(4000 * (m % 5), 2000 * (m / 5)),
                                        mids[gen() % mids.size()], 2, 1, 2000, 0));
            Index(lib, lib.cells[id], refs);
            blocks.push_back(id);
        }
        int32_t topId = lib.NewCell("top");
        for (int b = 0; b < kBlocks; ++b)
            refs.push_back(
                new ARef(Trans(60000 * (b % 3), 40000 * (b / 3)), blocks[b], 3, 5, 20000, 8000));
        Index(lib, lib.cells[topId], refs);
        out.top = lib.cells[topId];
        // Ten shapes a leaf, 400 leaves a mid, 20 mids a block, 15 of each block.
        out.placedShapes = int64_t(10) * 400 * 20 * 15 * kBlocks;
        return out;
    }();
    return h;
}

double PeakMegabytes() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Arguments: window side in database units; 0 the recursive extraction, 1 the iterator.
void BM_ExtractWindow(benchmark::State &state) {
    const Hierarchy &h = Build();
    const int32_t side = static_cast<int32_t>(state.range(0));
    const bool byIterator = state.range(1) != 0;
    std::mt19937 gen(5);
    std::uniform_int_distribution<int32_t> x(h.top->box.x1, h.top->box.x2 - side);
    std::uniform_int_distribution<int32_t> y(h.top->box.y1, h.top->box.y2 - side);
    const std::set<int32_t> all;
    int64_t points = 0;
    for (auto _ : state) {
        int32_t x1 = x(gen), y1 = y(gen);
        Box window(x1, y1, x1 + side, y1 + side);
        LayerLists out;
        if (byIterator)
            h.lib->ExtractAreaByIterator(*h.top, window, all, out, nullptr, false);
        else
            h.lib->ExtractArea(*h.top, window, Trans(), all, out, false);
        for (auto &e : out) points += e.second.points;
    }
    state.counters["windows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["points/window"] =
        benchmark::Counter(static_cast<double>(points) / static_cast<double>(state.iterations()));
    state.counters["placed shapes"] = static_cast<double>(h.placedShapes);
    state.counters["peak MB"] = PeakMegabytes();
}

BENCHMARK(BM_ExtractWindow)
    ->ArgsProduct({{1000, 10000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
