// Sizing of random rectangle layers the way the sizing command runs it: merge the input, then
// size the merged rings (the sizing merges its own result). Reports input vertices per second
// for the whole job, and merged vertices per second for the sizing step alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/point_system.h"

namespace {

constexpr int32_t kSide = 100;

// Rectangles of about kSide in a field dense enough that many of them touch or overlap.
void AddRectangles(PointList &list, int64_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t field = static_cast<int32_t>(std::sqrt(13.9 * static_cast<double>(n)) * kSide);
    std::uniform_int_distribution<int32_t> pos(0, field), side(kSide / 2, kSide * 3 / 2);
    for (int64_t i = 0; i < n; ++i) {
        int32_t x = pos(rng), y = pos(rng);
        list.AddBox(Box(x, y, x + side(rng), y + side(rng)), 0);
    }
}

// Argument 0: rectangle count; argument 1: the amount (positive grows, negative shrinks).
void BM_SizingJob(benchmark::State &state) {
    const int64_t n = state.range(0);
    const int32_t amount = static_cast<int32_t>(state.range(1));
    double sizingSeconds = 0, sizedVertices = 0;
    for (auto _ : state) {
        PointList rects, merged, sized;
        AddRectangles(rects, n, 11);
        MergeEngine::Run(&rects, &merged, MergeOp::OR1, MergeOutput::Rings);
        rects.Clear();
        sizedVertices += merged.points;
        auto start = std::chrono::steady_clock::now();
        Offset(merged, sized, amount, true);
        sizingSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        merged.Clear();
        state.counters["result_vertices"] = sized.points;
        sized.Clear();
    }
    const double vertices = 4.0 * static_cast<double>(n);
    state.counters["vertices/s"] =
        benchmark::Counter(vertices, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["sizing_vertices/s"] = sizedVertices / sizingSeconds;
}

BENCHMARK(BM_SizingJob)
    ->Args({100000, 20})
    ->Args({100000, -20})
    ->Args({1000000, 20})
    ->Args({1000000, -20})
    // Amounts far beyond the layout: every rectangle vanishes, or all join into one.
    ->Args({5500, -100000})
    ->Args({5500, 1000000})
    ->Args({100000, 1000000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
