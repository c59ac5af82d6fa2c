// DBSearch insert and window-query rates on 10^6 boxes laid out like a chip's shapes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/db_search.h"

namespace {

constexpr int kBoxes = 1000000;
const Box kExtent(0, 0, 10000000, 10000000);

const std::vector<Box> &Boxes() {
    static const std::vector<Box> boxes = [] {
        std::mt19937 gen(7);
        // The upper bound leaves room for the widest box. For example, 9996000 + 4000 reaches
        // exactly the extent's 10^7.
        std::uniform_int_distribution<int32_t> at(0, kExtent.x2 - 4000);
        std::uniform_int_distribution<int32_t> size(50, 4000);
        std::vector<Box> v(kBoxes);
        for (Box &b : v) {
            int32_t x = at(gen), y = at(gen);
            b = Box(x, y, x + size(gen), y + size(gen));
        }
        return v;
    }();
    return boxes;
}

void BM_DBSearchInsert(benchmark::State &state) {
    for (auto _ : state) {
        DBSearch index(kExtent);
        for (const Box &b : Boxes()) index.Insert(b, nullptr);
        // Clear runs with the clock paused, so each timed pass covers only the million inserts.
        state.PauseTiming();
        index.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

// Argument: window edge length; counter "found" is the mean number of items per window.
void BM_DBSearchWindowQuery(benchmark::State &state) {
    // Built once on first call and shared by all four window sizes, so the build is never timed.
    static DBSearch index = [] {
        DBSearch t(kExtent);
        for (const Box &b : Boxes()) t.Insert(b, nullptr);
        return t;
    }();
    const int32_t edge = static_cast<int32_t>(state.range(0));
    std::mt19937 gen(9);
    // Keeps every window wholly inside the extent.
    std::uniform_int_distribution<int32_t> at(0, kExtent.x2 - edge);
    int64_t found = 0;
    for (auto _ : state) {
        int32_t x = at(gen), y = at(gen);
        Box q(x, y, x + edge, y + edge);
        // Counts each node the window query returns.
        for (DBSearchNode *n = index.FirstInBox(q); n; n = index.NextInBox(n, q)) ++found;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] =
        benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

// Every item through the walk, as writers and savers go through a layer.
void BM_DBSearchWalk(benchmark::State &state) {
    DBSearch index(kExtent);
    for (const Box &b : Boxes()) index.Insert(b, nullptr);
    int64_t items = 0;
    for (auto _ : state) {
        // The walk yields more than stored boxes, so IsItem counts only items. The total grows
        // over all iterations and becomes the processed count.
        for (DBSearchNode *n = index.First(); n; n = index.Next(n)) items += n->IsItem();
    }
    state.SetItemsProcessed(items);
}

BENCHMARK(BM_DBSearchInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DBSearchWindowQuery)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_DBSearchWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
