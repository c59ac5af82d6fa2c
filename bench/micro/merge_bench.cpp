// Merge (code 0) and AND / XOR of random layers: rectangles in a square field dense enough
// that about a quarter of them overlap another, and random any-angle triangles. The Repeated
// cases run one job six times in one process, each run reported on its own, to show whether
// a vertex pool that earlier operations used serves later ones as fast as a fresh one; run
// them alone (--benchmark_filter=Repeated) so that their first run meets a fresh pool.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>

#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

namespace {

constexpr int32_t kSide = 100;

// Side of the square field in which n shapes of about kSide overlap at a rate of a quarter.
int32_t FieldFor(int64_t n) {
    return (int32_t)(std::sqrt(13.9 * (double)n) * kSide);
}

void AddRectangles(PointList &list, int64_t n, uint32_t seed, int tag) {
    std::mt19937 rng(seed);
    int32_t field = FieldFor(n);
    std::uniform_int_distribution<int32_t> pos(0, field), side(kSide / 2, kSide * 3 / 2);
    for (int64_t i = 0; i < n; ++i) {
        int32_t x = pos(rng), y = pos(rng);
        list.AddBox(Box(x, y, x + side(rng), y + side(rng)), tag);
    }
}

void AddTriangles(PointList &list, int64_t n, uint32_t seed, int tag) {
    std::mt19937 rng(seed);
    int32_t field = FieldFor(n);
    std::uniform_int_distribution<int32_t> pos(0, field), off(-kSide, kSide);
    PointList part;
    for (int64_t i = 0; i < n; ++i) {
        int32_t x = pos(rng), y = pos(rng);
        PointNode *a = part.AddPoint(x + off(rng), y + off(rng));
        PointNode *b = part.AddPoint(x + off(rng), y + off(rng));
        PointNode *c = part.AddPoint(x + off(rng), y + off(rng));
        PointNode::Link(a, b);
        PointNode::Link(b, c);
        PointNode::Link(c, a);
    }
    part.Orient();
    if (tag) part.SetFlags(PointNode::SecondInput);
    list.Append(part);
}

void Report(benchmark::State &state, int64_t vertices) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    state.counters["vertices/s"] =
        benchmark::Counter((double)vertices, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = (double)ru.ru_maxrss / 1024.0;
    state.counters["pool_MB"] = PointSystem::Report(true) / 1024.0;
}

template <bool kTriangles>
void Run(benchmark::State &state, MergeOp code, bool twoLayers) {
    int64_t n = state.range(0);
    int64_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PointList in, out;
        if (kTriangles) {
            AddTriangles(in, n, 1, 0);
            if (twoLayers) AddTriangles(in, n, 2, 1);
        } else {
            AddRectangles(in, n, 1, 0);
            if (twoLayers) AddRectangles(in, n, 2, 1);
        }
        vertices = in.points;
        state.ResumeTiming();
        MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
        state.PauseTiming();
        benchmark::DoNotOptimize(out.points);
        in.Clear();
        out.Clear();
        state.ResumeTiming();
    }
    Report(state, vertices);
}

void BM_MergeRectangles(benchmark::State &s) {
    Run<false>(s, MergeOp::OR1, false);
}
void BM_AndRectangles(benchmark::State &s) {
    Run<false>(s, MergeOp::AND, true);
}
void BM_XorRectangles(benchmark::State &s) {
    Run<false>(s, MergeOp::XOR, true);
}
void BM_MergeTriangles(benchmark::State &s) {
    Run<true>(s, MergeOp::OR1, false);
}
void BM_AndTriangles(benchmark::State &s) {
    Run<true>(s, MergeOp::AND, true);
}
void BM_XorTriangles(benchmark::State &s) {
    Run<true>(s, MergeOp::XOR, true);
}

void BM_MergeRectanglesRepeated(benchmark::State &s) {
    Run<false>(s, MergeOp::OR1, false);
}
void BM_XorTrianglesRepeated(benchmark::State &s) {
    Run<true>(s, MergeOp::XOR, true);
}

#define SIZES RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_MergeRectangles)->SIZES;
BENCHMARK(BM_AndRectangles)->SIZES;
BENCHMARK(BM_XorRectangles)->SIZES;
BENCHMARK(BM_MergeTriangles)->SIZES;
BENCHMARK(BM_AndTriangles)->SIZES;
BENCHMARK(BM_XorTriangles)->SIZES;
#define REPEATED Iterations(1)->Repetitions(6)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_MergeRectanglesRepeated)->Arg(1000000)->REPEATED;
BENCHMARK(BM_XorTrianglesRepeated)->Arg(100000)->REPEATED;

}  // namespace

BENCHMARK_MAIN();
