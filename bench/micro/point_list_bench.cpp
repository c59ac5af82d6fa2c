// PointList throughput on 10^6 vertices laid out like a layer of small shapes: sorting into
// sweep order, orienting, exact simplification and copying. The vertex record is packed, so
// these also show what its unaligned fields cost.
#include <benchmark/benchmark.h>

#include <random>

#include "geometry/points/point_system.h"

namespace {

constexpr int kBoxes = 250000;

// Boxes on a jittered grid, every other one clockwise, with a straight midpoint on the
// bottom edge so exact simplification has work to do. Starts from a fresh pool, so the
// vertices lie in allocation order as after reading a file, not scattered by earlier runs.
void BuildLayer(PointList &list) {
    PointSystem::ReleaseAll();
    std::mt19937 gen(3);
    std::uniform_int_distribution<int32_t> jitter(0, 400);
    for (int i = 0; i < kBoxes; ++i) {
        int32_t x = (i % 500) * 2000 + jitter(gen), y = (i / 500) * 2000 + jitter(gen);
        int32_t w = 200 + jitter(gen), h = 200 + jitter(gen);
        PointNode *n[5] = {list.AddPoint(x, y), list.AddPoint(x + w / 2, y),
                           list.AddPoint(x + w, y), list.AddPoint(x + w, y + h),
                           list.AddPoint(x, y + h)};
        for (int k = 0; k < 5; ++k) {
            PointNode *a = n[k], *b = n[(k + 1) % 5];
            if (i % 2)
                PointNode::Link(b, a);
            else
                PointNode::Link(a, b);
        }
        ++list.rings;
    }
}

int CompareXY(const PointNode *a, const PointNode *b) {
    return (a->x < b->x || (a->x == b->x && a->y < b->y)) ? -1 : 0;
}

void BM_SortSweepOrder(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        PointList list;
        BuildLayer(list);
        state.ResumeTiming();
        list.Sort(CompareXY);
        benchmark::DoNotOptimize(list.head);
        state.PauseTiming();
        list.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes * 5);
}
BENCHMARK(BM_SortSweepOrder)->Unit(benchmark::kMillisecond);

void BM_Orient(benchmark::State &state) {
    PointList list;
    BuildLayer(list);
    for (auto _ : state) list.Orient();
    state.SetItemsProcessed(state.iterations() * kBoxes * 5);
    list.Clear();
}
BENCHMARK(BM_Orient)->Unit(benchmark::kMillisecond);

void BM_SimplifyExact(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        PointList list;
        BuildLayer(list);
        state.ResumeTiming();
        benchmark::DoNotOptimize(list.Simplify(0));
        state.PauseTiming();
        list.Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes * 5);
}
BENCHMARK(BM_SimplifyExact)->Unit(benchmark::kMillisecond);

void BM_CopyAllAndClear(benchmark::State &state) {
    PointList list;
    BuildLayer(list);
    for (auto _ : state) {
        PointList copy;
        list.CopyAll(copy);
        copy.Clear();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes * 5);
    list.Clear();
}
BENCHMARK(BM_CopyAllAndClear)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
