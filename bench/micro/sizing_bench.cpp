// Sizing of random rectangle layers the way the sizing command runs it: the layer's rings
// handed over unmerged as the union they stand for (growing then takes the grown boxes
// alone; shrinking merges first). Reports input vertices per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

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
    for (auto _ : state) {
        state.PauseTiming();
        PointList rects, sized;
        AddRectangles(rects, n, 11);
        state.ResumeTiming();
        Offset(rects, sized, amount, true, SizingInput::Union);
        state.PauseTiming();
        state.counters["result_vertices"] = sized.points;
        rects.Clear();
        sized.Clear();
        state.ResumeTiming();
    }
    const double vertices = 4.0 * static_cast<double>(n);
    state.counters["vertices/s"] =
        benchmark::Counter(vertices, benchmark::Counter::kIsIterationInvariantRate);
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
