// Saving one huge merged polygon: its holes cut into it, then the ring chopped down to the
// stored vertex limit. A mesh (a box with a grid of holes), a comb of slanted teeth, stacks of
// long holes (axis-parallel, with 45-degree ends, with ends at other angles) and a stair band;
// reports input vertices per second, the vertex count being the first argument.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/ring_append.h"
#include "layoutdb/db_polygon.h"

namespace {

constexpr int32_t kPitch = 400;  // a metal pitch in database units
constexpr int32_t kAspect = 16;  // rows of holes per column of them: the line is long

// A box holding a grid of holes of random size and place, about n vertices in all: the
// line crosses many edges, and nearly every column starts a hole.
void AddMesh(PointList &list, int64_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t k = static_cast<int32_t>(std::sqrt(static_cast<double>(n) / 4.0 / kAspect));
    std::uniform_int_distribution<int32_t> side(kPitch / 4, kPitch * 5 / 8), jitter(0, kPitch / 8);
    const int32_t width = k * kPitch + kPitch, height = kAspect * k * kPitch + kPitch;
    std::vector<Point> outer{{0, 0}, {width, 0}, {width, height}, {0, height}};
    AppendRing(list, outer.data(), outer.size());
    for (int32_t i = 0; i < k; ++i)
        for (int32_t j = 0; j < kAspect * k; ++j) {
            const int32_t x = kPitch / 4 + i * kPitch + jitter(rng), y = kPitch / 2 + j * kPitch;
            const int32_t w = side(rng), h = side(rng);
            std::vector<Point> hole{{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}};
            AppendRing(list, hole.data(), hole.size());
        }
}

// A box holding a stack of n / 4 long holes, each a unit right of the one below: the line
// crosses every hole at once, and every column starts one.
void AddStack(PointList &list, int64_t n) {
    const int32_t holes = static_cast<int32_t>(n / 4), height = holes * kPitch + kPitch;
    const int32_t width = 2 * holes + kPitch;
    std::vector<Point> outer{{0, 0}, {width, 0}, {width, height}, {0, height}};
    AppendRing(list, outer.data(), outer.size());
    for (int32_t j = 0; j < holes; ++j) {
        const int32_t x = kPitch / 4 + j, y = kPitch / 4 + j * kPitch;
        const int32_t right = x + holes + kPitch / 2, top = y + kPitch / 2;
        std::vector<Point> hole{{x, y}, {x, top}, {right, top}, {right, y}};
        AppendRing(list, hole.data(), hole.size());
    }
}

// A chamfered box holding a stack of n / 6 long holes with slanted ends, each a unit right of the
// one below, as AddStack: the cuts joining them to the box cross every tile row, and the
// ring takes the general sweep. Ends at 45 degrees, or at other angles when `anyAngle`.
void AddSlantedStack(PointList &list, int64_t n, bool anyAngle) {
    const int32_t holes = static_cast<int32_t>(n / 6), height = holes * kPitch + kPitch;
    const int32_t width = 2 * holes + 2 * kPitch, h = kPitch / 4;
    std::vector<Point> outer{{h, 0},          {width - h, 0}, {width, h},
                             {width, height}, {0, height},    {0, h}};
    if (anyAngle)
        outer = {{37, 0}, {width - 53, 0}, {width, 29}, {width, height}, {0, height}, {0, 19}};
    AppendRing(list, outer.data(), outer.size());
    for (int32_t j = 0; j < holes; ++j) {
        const int32_t x = kPitch / 2 + j, y = kPitch / 4 + j * kPitch;
        const int32_t right = x + holes + kPitch / 2, top = y + kPitch / 2;
        std::vector<Point> hole{{x, y + h},     {x + h, top},   {right - h, top},
                                {right, y + h}, {right - h, y}, {x + h, y}};
        if (anyAngle)
            hole = {{x, y + h},      {x + 37, top},   {right - 53, top},
                    {right, y + 71}, {right - 29, y}, {x + 61, y}};
        AppendRing(list, hole.data(), hole.size());
    }
}

// A spine along x with n / 4 teeth whose tips lean by random amounts: any-angle edges.
void AddComb(PointList &list, int64_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> lean(-kPitch / 8, kPitch / 8), height(20, 60);
    const int64_t teeth = n / 4;
    std::vector<Point> ring;
    ring.emplace_back(0, 0);
    const int32_t length = static_cast<int32_t>(teeth * kPitch);
    ring.emplace_back(length, 0);
    for (int64_t t = teeth - 1; t >= 0; --t) {
        const int32_t x = static_cast<int32_t>(t * kPitch), top = height(rng) * kPitch;
        const int32_t tip = lean(rng);
        ring.emplace_back(x + kPitch / 2, kPitch);
        ring.emplace_back(x + kPitch / 2 + tip, top);
        ring.emplace_back(x + tip, top);
        ring.emplace_back(x, kPitch);
    }
    ring.erase(ring.end() - 1);  // the last tooth's foot lies on the spine's start
    AppendRing(list, ring.data(), ring.size());
}

// A band of n / 4 45-degree steps rising to the right, three steps wide: a thin diagonal whose
// box holds tiles by the square of its length, nearly all of them empty.
void AddStairBand(PointList &list, int64_t n) {
    const int32_t step = kPitch / 2;
    std::vector<Point> low{{0, 0}};
    int32_t x = 0, y = 0;
    for (int64_t i = 0; i < n / 4; ++i) {
        x += step;
        y += step;
        low.emplace_back(x, y);
        x += step;
        low.emplace_back(x, y);
    }
    std::vector<Point> ring = low;
    for (auto p = low.rbegin(); p != low.rend(); ++p)
        ring.emplace_back(p->x - 3 * step, p->y + 3 * step);
    AppendRing(list, ring.data(), ring.size());
}

// Argument 0: vertex count; argument 1: 0 the mesh, 1 the comb, 2 the stack, 3 the stair band,
// 4 the stack with 45-degree ends, 5 the stack with ends at other angles;
// argument 2: the first tile (saving starts at 16 chop sizes: 160000 for the default 10 um at one
// unit per nm).
void BM_ChopToVertexLimit(benchmark::State &state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        PointList list;
        if (state.range(1) == 0)
            AddMesh(list, n, 7);
        else if (state.range(1) == 1)
            AddComb(list, n, 7);
        else if (state.range(1) == 2)
            AddStack(list, n);
        else if (state.range(1) == 3)
            AddStairBand(list, n);
        else
            AddSlantedStack(list, n, state.range(1) == 5);
        state.ResumeTiming();
        MergeEngine::Run(&list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
        const int largest = ChopToVertexLimit(list, state.range(2), DBPolygon::kMaxVertices);
        state.PauseTiming();
        state.counters["pieces"] = list.rings;
        state.counters["largest"] = largest;
        list.Clear();
        state.ResumeTiming();
    }
    state.counters["vertices/s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ChopToVertexLimit)
    ->ArgsProduct({{100000, 300000, 1000000}, {0, 1, 2, 3, 4, 5}, {160000}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
