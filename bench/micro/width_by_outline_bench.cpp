// The edges-only width check on an arrayed layer: a cell of 50 shapes placed 100 x 100 times
// (500,000 polygons), checked as one layer and once per distinct outline with the markers
// repeated. Only the check is timed; the flat, merged layer is made before. CPU time per run.
// Measured on the shared machine: the whole layer 39-43 s, per outline 0.3-2.0 s (the spread
// is the load of the machine); peak memory of the two runs 507 and 387 MB; 1.2 million
// markers either way.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <vector>

#include "core/db_search.h"
#include "engine/width_by_outline.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"

namespace {

constexpr int32_t kRule = 40, kStep = 1200;

// The cell: 50 shapes in slots of 200 x 120, bars some narrower than the rule, L shapes and
// 45-degree notched bars.
std::vector<std::vector<Point>> CellShapes() {
    std::mt19937 rng(3);
    std::vector<std::vector<Point>> shapes;
    for (int i = 0; i < 50; ++i) {
        const int32_t x = (i % 5) * 220, y = (i / 5) * 110;
        const int32_t w = 60 + static_cast<int32_t>(rng() % 140),
                      h = 20 + static_cast<int32_t>(rng() % 60);
        switch (i % 3) {
            case 0:
                shapes.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
                break;
            case 1:
                shapes.push_back({{x, y},
                                  {x + w, y},
                                  {x + w, y + 30},
                                  {x + 30, y + 30},
                                  {x + 30, y + 90},
                                  {x, y + 90}});
                break;
            default:
                shapes.push_back({{x, y},
                                  {x + w, y},
                                  {x + w, y + h},
                                  {x + w / 2 + 10, y + h},
                                  {x + w / 2, y + h - 10},
                                  {x + w / 2 - 10, y + h},
                                  {x, y + h}});
                break;
        }
    }
    return shapes;
}

PointList &ArrayedLayer() {
    static PointList merged;
    if (merged.head) return merged;
    const auto shapes = CellShapes();
    PointList flat;
    std::vector<Point> placed;
    for (int32_t i = 0; i < 100; ++i)
        for (int32_t j = 0; j < 100; ++j)
            for (const auto &s : shapes) {
                placed.clear();
                for (const Point &p : s) placed.emplace_back(p.x + i * kStep, p.y + j * kStep);
                AppendRing(flat, placed);
            }
    MergeEngine::Run(&flat, &merged, MergeOp::OR1, MergeOutput::Rings);
    flat.Clear();
    return merged;
}

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Argument: 0 the whole layer, 1 per distinct outline.
void BM_WidthEdgesOnArray(benchmark::State &state) {
    PointList &layer = ArrayedLayer();
    double seconds = 0;
    for (auto _ : state) {
        PointList input, markers;
        layer.CopyAll(input);
        const double start = CpuSeconds();
        if (state.range(0) == 0) {
            DBSearch index(input.BoundingBox());
            IndexSegments(input, index);
            CheckWidthIndexed(input, index, markers, kRule, 1, CheckKind::EdgesOnly);
            index.Clear();
            input.Clear();
        } else {
            CheckWidthByOutline(input, markers, kRule, 1, CheckKind::EdgesOnly);
        }
        seconds += CpuSeconds() - start;
        state.counters["markers"] = markers.rings;
        markers.Clear();
    }
    state.counters["vertices"] = layer.points;
    state.counters["cpu_s"] = seconds / static_cast<double>(state.iterations());
}

BENCHMARK(BM_WidthEdgesOnArray)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
