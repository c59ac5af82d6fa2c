// The merge engine against Boost.Polygon in memory, on the same generated shapes: union, AND
// and XOR of random rectangles (Boost's Manhattan polygon_90_set) and of random any-angle
// triangles (Boost's general polygon_set), 1e4 to 1e6 shapes a layer. Only the operation is
// timed: building either side's input and dropping its result are not. Built only where
// Boost's headers are installed (libboost-dev).
#include <benchmark/benchmark.h>

#include <boost/polygon/polygon.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

namespace {

namespace bp = boost::polygon;
using namespace boost::polygon::operators;

using BoostPoint = bp::point_data<int32_t>;
using BoostPolygon = bp::polygon_data<int32_t>;
using Shape = std::vector<BoostPoint>;

constexpr int32_t kSide = 100;

// Side of the square field in which n shapes of about kSide overlap at a rate of a quarter.
int32_t FieldFor(int64_t n) {
    // For example, n = 10000 gives sqrt(139000) ≈ 372.8, so the field is 37282 units wide.
    return (int32_t)(std::sqrt(13.9 * (double)n) * kSide);
}

// Counter-clockwise shapes: rectangles of 50-150 sides, or triangles with corners within
// kSide of a random centre (degenerate ones dropped).
std::vector<Shape> Shapes(int64_t n, uint32_t seed, bool triangles) {
    // Shapes depend only on n, seed and kind, so both engines get identical input: seed 1 for the
    // first operand and seed 2 for the second.
    std::mt19937 rng(seed);
    int32_t field = FieldFor(n);
    std::uniform_int_distribution<int32_t> pos(0, field), side(kSide / 2, kSide * 3 / 2),
        off(-kSide, kSide);
    std::vector<Shape> shapes;
    shapes.reserve(n);
    // A while loop, because dropped degenerate triangles must be replaced until n shapes exist.
    while ((int64_t)shapes.size() < n) {
        int32_t x = pos(rng), y = pos(rng);
        if (!triangles) {
            int32_t x2 = x + side(rng), y2 = y + side(rng);
            shapes.push_back({{x, y}, {x2, y}, {x2, y2}, {x, y2}});
            continue;
        }
        BoostPoint a(x + off(rng), y + off(rng)), b(x + off(rng), y + off(rng)),
            c(x + off(rng), y + off(rng));
        // The cross product of ab and ac is zero for collinear corners and negative for clockwise
        // ones. For example, a(0,0), b(0,1), c(1,0) give 0*0 - 1*1 = -1, so b and c swap.
        int64_t cross =
            (int64_t)(b.x() - a.x()) * (c.y() - a.y()) - (int64_t)(b.y() - a.y()) * (c.x() - a.x());
        if (cross == 0) continue;
        if (cross < 0) std::swap(b, c);
        shapes.push_back({a, b, c});
    }
    return shapes;
}

void Fill(PointList &list, const std::vector<Shape> &shapes, bool second) {
    // Each shape becomes a closed ring of linked nodes in a separate list, its last node joined
    // back to the first.
    PointList part;
    for (const Shape &s : shapes) {
        PointNode *first = nullptr, *last = nullptr;
        for (const BoostPoint &p : s) {
            PointNode *node = part.AddPoint(p.x(), p.y());
            if (!first) first = node;
            PointNode::Link(last, node);
            last = node;
        }
        PointNode::Link(last, first);
        ++part.rings;
    }
    // The flag marks every node of the second operand, which AND and XOR need to tell the inputs
    // apart.
    if (second) part.SetFlags(PointNode::SecondInput);
    list.Append(part);
}

enum class Op { Union, And, Xor };
// Indexed by the Op value, so its order must match the enum's.
constexpr MergeOp kCodes[] = {MergeOp::OR1, MergeOp::AND, MergeOp::XOR};

void Report(benchmark::State &state, int64_t shapes) {
    // An iteration-invariant rate multiplies by the iteration count and divides by time, giving
    // shapes per second.
    state.counters["shapes/s"] =
        benchmark::Counter((double)shapes, benchmark::Counter::kIsIterationInvariantRate);
}

template <bool kTriangles>
void Torvex(benchmark::State &state, Op op) {
    int64_t n = state.range(0);
    std::vector<Shape> a = Shapes(n, 1, kTriangles), b;
    // A union takes only the first operand; b stays empty.
    if (op != Op::Union) b = Shapes(n, 2, kTriangles);
    for (auto _ : state) {
        // Building the engine's input lists is kept off the clock, matching the paused loading on
        // the Boost side.
        state.PauseTiming();
        PointList in, out;
        Fill(in, a, false);
        if (op != Op::Union) Fill(in, b, true);
        state.ResumeTiming();
        MergeEngine::Run(&in, &out, kCodes[(int)op], MergeOutput::Rings);
        state.PauseTiming();
        // Keeps the result from being optimised away. Clearing both lists happens untimed.
        benchmark::DoNotOptimize(out.points);
        in.Clear();
        out.Clear();
        state.ResumeTiming();
    }
    Report(state, n);
}

using Manhattan = bp::polygon_90_set_data<int32_t>;
using General = bp::polygon_set_data<int32_t>;

void Load(General &set, const std::vector<Shape> &shapes) {
    for (const Shape &s : shapes) set.insert(BoostPolygon(s.begin(), s.end()));
}
void Load(Manhattan &set, const std::vector<Shape> &shapes) {
    // Only rectangles come here; Shapes lists their corners so that s[0] is the lower left and
    // s[2] the upper right.
    for (const Shape &s : shapes)
        set.insert(bp::rectangle_data<int32_t>(s[0].x(), s[0].y(), s[2].x(), s[2].y()));
}

template <class Set>
void Boost(benchmark::State &state, Op op, bool triangles) {
    int64_t n = state.range(0);
    std::vector<Shape> a = Shapes(n, 1, triangles), b;
    if (op != Op::Union) b = Shapes(n, 2, triangles);
    for (auto _ : state) {
        state.PauseTiming();
        Set sa, sb;
        Load(sa, a);
        // For a union b is empty, so sb holds nothing.
        Load(sb, b);
        std::vector<BoostPolygon> out;
        state.ResumeTiming();
        // The result is asked for as polygons, as the engine hands back rings.
        if (op == Op::And) sa &= sb;
        if (op == Op::Xor) sa ^= sb;
        // For a union no operator runs, and the timed work is get() turning the overlapping
        // inserted shapes into polygons.
        sa.get(out);
        state.PauseTiming();
        benchmark::DoNotOptimize(out.size());
        sa.clear();
        sb.clear();
        // Releases the output polygons with the clock paused.
        out = {};
        state.ResumeTiming();
    }
    Report(state, n);
}

void BM_TorvexUnionRectangles(benchmark::State &s) {
    Torvex<false>(s, Op::Union);
}
void BM_BoostUnionRectangles(benchmark::State &s) {
    Boost<Manhattan>(s, Op::Union, false);
}
void BM_TorvexAndRectangles(benchmark::State &s) {
    Torvex<false>(s, Op::And);
}
void BM_BoostAndRectangles(benchmark::State &s) {
    Boost<Manhattan>(s, Op::And, false);
}
void BM_TorvexXorRectangles(benchmark::State &s) {
    Torvex<false>(s, Op::Xor);
}
void BM_BoostXorRectangles(benchmark::State &s) {
    Boost<Manhattan>(s, Op::Xor, false);
}
void BM_TorvexUnionTriangles(benchmark::State &s) {
    Torvex<true>(s, Op::Union);
}
void BM_BoostUnionTriangles(benchmark::State &s) {
    Boost<General>(s, Op::Union, true);
}
void BM_TorvexXorTriangles(benchmark::State &s) {
    Torvex<true>(s, Op::Xor);
}
void BM_BoostXorTriangles(benchmark::State &s) {
    Boost<General>(s, Op::Xor, true);
}

// Three sizes: 10^4, 10^5 and 10^6 shapes a layer.
#define SIZES RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TorvexUnionRectangles)->SIZES;
BENCHMARK(BM_BoostUnionRectangles)->SIZES;
BENCHMARK(BM_TorvexAndRectangles)->SIZES;
BENCHMARK(BM_BoostAndRectangles)->SIZES;
BENCHMARK(BM_TorvexXorRectangles)->SIZES;
BENCHMARK(BM_BoostXorRectangles)->SIZES;
BENCHMARK(BM_TorvexUnionTriangles)->SIZES;
BENCHMARK(BM_BoostUnionTriangles)->SIZES;
BENCHMARK(BM_TorvexXorTriangles)->SIZES;
BENCHMARK(BM_BoostXorTriangles)->SIZES;

}  // namespace

BENCHMARK_MAIN();
