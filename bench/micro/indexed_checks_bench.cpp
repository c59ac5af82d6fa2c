// The checks of layers at any angle on their own: width, space, two-layer space and enclosure
// of 10^5 random triangles (corners within 100 of a centre, as the peer benchmark's: any
// angle, many slivers) and of 10^5 45-degree octagons, at a rule of 40, kind 0 (edges and
// corners). The layers are merged before; only the check is timed, from the edges it is
// checked against to its markers, CPU time per run. Arguments: 0 triangles, 1 octagons.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include "core/db_search.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"

namespace {

constexpr int kShapes = 100000;
constexpr int32_t kRule = 40;

// n random shapes of the kind in a field where about a quarter overlap another, merged; with
// `inner`, one shape inside each drawn around its middle instead (some sticking out).
PointList MakeLayer(int kind, unsigned seed, bool inner) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) {
        return lo + static_cast<int32_t>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    const int32_t field = static_cast<int32_t>(std::sqrt(13.9 * kShapes) * 100);
    PointList raw, merged;
    for (int i = 0; i < kShapes; ++i) {
        const int32_t cx = pick(0, field), cy = pick(0, field);
        std::vector<Point> ring;
        if (kind == 0) {
            for (int k = 0; k < 3; ++k)
                ring.push_back({cx + pick(-100, 100), cy + pick(-100, 100)});
            // Counter-clockwise, and no zero area.
            int64_t cross = (int64_t{ring[1].x} - ring[0].x) * (int64_t{ring[2].y} - ring[0].y) -
                            (int64_t{ring[1].y} - ring[0].y) * (int64_t{ring[2].x} - ring[0].x);
            if (cross == 0) continue;
            if (cross < 0) std::swap(ring[1], ring[2]);
            if (inner)
                for (Point &p : ring) {
                    p.x = cx + (p.x - cx) * 2 / 3;
                    p.y = cy + (p.y - cy) * 2 / 3;
                }
        } else {
            const int32_t r = pick(50, 150) - (inner ? pick(-10, 60) : 0);
            if (r < 10) continue;
            const int32_t a = static_cast<int32_t>(std::lround(r * 0.414));
            ring = {{cx + r, cy - a}, {cx + r, cy + a}, {cx + a, cy + r}, {cx - a, cy + r},
                    {cx - r, cy + a}, {cx - r, cy - a}, {cx - a, cy - r}, {cx + a, cy - r}};
        }
        AppendRing(raw, ring);
    }
    MergeEngine::Run(&raw, &merged, MergeOp::OR1, MergeOutput::Rings);
    raw.Clear();
    return merged;
}

enum class Check { Width, Space, Space2, Enclosure };

void Run(benchmark::State &state, Check check) {
    const int kind = static_cast<int>(state.range(0));
    PointList first = MakeLayer(kind, 1, false);
    PointList second = check == Check::Space2      ? MakeLayer(kind, 2, false)
                       : check == Check::Enclosure ? MakeLayer(kind, 1, true)
                                                   : PointList();
    const PointList &against = check == Check::Space2 ? second : first;
    const PointList &probed = check == Check::Enclosure ? second : first;
    int64_t markers = 0;
    for (auto _ : state) {
        std::clock_t start = std::clock();
        PointList out;
        DBSearch index(against.BoundingBox());
        IndexSegments(against, index);
        switch (check) {
            case Check::Width:
                CheckWidthIndexed(probed, index, out, kRule, 1, CheckKind::EdgesAndCorners);
                break;
            case Check::Space:
            case Check::Space2:
                CheckSpaceIndexed(probed, index, out, kRule, 1, CheckKind::EdgesAndCorners);
                break;
            case Check::Enclosure:
                CheckEncIndexed(probed, index, out, kRule, 1, CheckKind::EdgesAndCorners);
                break;
        }
        index.Clear();
        state.SetIterationTime(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        markers = out.rings;
        out.Clear();
    }
    state.counters["markers"] = static_cast<double>(markers);
    first.Clear();
    second.Clear();
}

void BM_Width(benchmark::State &state) {
    Run(state, Check::Width);
}
void BM_Space(benchmark::State &state) {
    Run(state, Check::Space);
}
void BM_Space2(benchmark::State &state) {
    Run(state, Check::Space2);
}
void BM_Enclosure(benchmark::State &state) {
    Run(state, Check::Enclosure);
}

BENCHMARK(BM_Width)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Space)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Space2)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enclosure)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
