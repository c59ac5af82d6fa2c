// The plane-sweep space and width checks on merged layers of random rectangles: the sweep
// alone, timed on the merged edges (edges per second), with the violation count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "geometry/checks/check_sweeps.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

namespace {

constexpr int32_t kSide = 100;

// Rectangles of about kSide, spread so that most stand apart with gaps around the rule.
void AddRectangles(PointList &list, int64_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t field = static_cast<int32_t>(std::sqrt(8.0 * static_cast<double>(n)) * kSide);
    std::uniform_int_distribution<int32_t> pos(0, field), side(kSide / 4, kSide * 3 / 2);
    for (int64_t i = 0; i < n; ++i) {
        int32_t x = pos(rng), y = pos(rng);
        list.AddBox(Box(x, y, x + side(rng), y + side(rng)), 0);
    }
}

// Argument 0: rectangle count; argument 1: 0 space, 1 width.
void BM_CheckSweep(benchmark::State &state) {
    const int64_t n = state.range(0);
    const bool width = state.range(1) != 0;
    PointList rects, merged;
    AddRectangles(rects, n, 5);
    MergeEngine::Run(&rects, &merged, MergeOp::OR1, MergeOutput::Rings);
    rects.Clear();
    merged.Sort(ComparePointsXY);
    double seconds = 0;
    for (auto _ : state) {
        PointList out;
        auto start = std::chrono::steady_clock::now();
        if (width)
            SweepWidthManhattan(merged, out, -40, 1, RegionForm::Closed,
                                CheckKind::EdgesAndCorners);
        else
            SweepSpaceManhattan(merged, out, 40, 1, RegionForm::Closed, CheckKind::EdgesAndCorners,
                                false);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["violations"] = out.rings;
        out.Clear();
    }
    state.counters["edges"] = merged.points;
    state.counters["edges/s"] = benchmark::Counter(
        static_cast<double>(merged.points) * static_cast<double>(state.iterations()) / seconds);
    merged.Clear();
}

BENCHMARK(BM_CheckSweep)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
