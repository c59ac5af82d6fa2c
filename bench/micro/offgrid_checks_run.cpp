// One check of the off-grid families on its own, for instruction counts and peak memory: the
// 45-degree sweeps (space of one layer, space between two layers, width) and the any-angle
// width within polygons, two-layer space and enclosure, on merged layers of random triangles
// (any angle), octagons (45 degrees) or rectangles (Manhattan). A plain program, not a Google
// benchmark, so that callgrind sees one call: `valgrind --tool=callgrind
// --toggle-collect='RunCheckOnce*'`. With a file name last, the markers are written there, one
// ring a line in list order, so that two builds can be compared byte for byte.
//   offgrid_checks_run <triangles|octagons|rectangles> <space45|space45two|width45|width|
//                      space2|enclosure> <kind 0-3> <shapes> <seed> [markers file]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "geometry/checks/check_sweeps.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"

namespace {

constexpr int32_t kRule = 40;

enum class Family { Triangles, Octagons, Rectangles };
enum class Check { Space45, Space45Two, Width45, Width, Space2, Enclosure };

// n random shapes in a field where about a quarter overlap another, merged (the layers of
// indexed_checks_bench); with `inner`, one shape inside each drawn around its middle instead.
PointList MakeLayer(Family family, int n, unsigned seed, bool inner) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) {
        return lo + static_cast<int32_t>(rng() % static_cast<unsigned>(hi - lo + 1));
    };
    const int32_t field = static_cast<int32_t>(std::sqrt(13.9 * n) * 100);
    PointList raw, merged;
    for (int i = 0; i < n; ++i) {
        const int32_t cx = pick(0, field), cy = pick(0, field);
        std::vector<Point> ring;
        if (family == Family::Triangles) {
            for (int k = 0; k < 3; ++k)
                ring.push_back({cx + pick(-100, 100), cy + pick(-100, 100)});
            const int64_t cross =
                (int64_t{ring[1].x} - ring[0].x) * (int64_t{ring[2].y} - ring[0].y) -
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
            const int32_t a =
                family == Family::Octagons ? static_cast<int32_t>(std::lround(r * 0.414)) : r;
            ring = {{cx + r, cy - a}, {cx + r, cy + a}, {cx + a, cy + r}, {cx - a, cy + r},
                    {cx - r, cy + a}, {cx - r, cy - a}, {cx - a, cy - r}, {cx + a, cy - r}};
            if (family == Family::Rectangles) ring = {ring[0], ring[1], ring[4], ring[5]};
        }
        AppendRing(raw, ring);
    }
    MergeEngine::Run(&raw, &merged, MergeOp::OR1, MergeOutput::Rings);
    raw.Clear();
    return merged;
}

// The sweeps' two-layer input: the rings of one merged layer, every other ring tagged as the
// second layer (rings of a merged layer never cross, as the sweep wants).
void TagEveryOtherRing(PointList &list) {
    bool second = false;
    for (PointNode *n = list.head; n; n = n->listNext) n->flags &= ~PointNode::Visited;
    for (PointNode *n = list.head; n; n = n->listNext) {
        if (n->flags & PointNode::Visited) continue;
        PointNode *v = n;
        do {
            v->flags |= PointNode::Visited;
            if (second) v->flags |= PointNode::SecondInput;
            v = v->ringNext;
        } while (v && v != n);
        second = !second;
    }
    for (PointNode *n = list.head; n; n = n->listNext) n->flags &= ~PointNode::Visited;
}

__attribute__((noinline)) void RunCheckOnce(Check check, PointList &first, PointList &second,
                                            PointList &out, CheckKind kind) {
    switch (check) {
        case Check::Space45:
            SweepSpace45(first, out, kRule, 1, RegionForm::Closed, kind, false);
            break;
        case Check::Space45Two:
            SweepSpace45(first, out, kRule, 1, RegionForm::Closed, kind, true);
            break;
        case Check::Width45:
            SweepWidth45(first, out, -kRule, 1, RegionForm::Closed, kind);
            break;
        case Check::Width:
            CheckWidthWithinPolygons(first, out, kRule, 1, kind);
            break;
        case Check::Space2:
            CheckSpaceBetween(first, second, out, kRule, 1, kind);
            break;
        case Check::Enclosure:
            CheckEncBetween(second, first, out, kRule, 1, kind);
            break;
    }
}

void WriteMarkers(const PointList &out, const char *path) {
    std::FILE *f = std::fopen(path, "w");
    if (!f) {
        std::perror(path);
        std::exit(1);
    }
    // Every ring once, from the first of its nodes in list order; Visited marks those seen.
    for (PointNode *n = out.head; n; n = n->listNext) {
        if (n->flags & PointNode::Visited) continue;
        PointNode *v = n;
        do {
            v->flags |= PointNode::Visited;
            std::fprintf(f, " %d,%d", v->x, v->y);
            v = v->ringNext;
        } while (v && v != n);
        std::fputc('\n', f);
    }
    for (PointNode *n = out.head; n; n = n->listNext) n->flags &= ~PointNode::Visited;
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s triangles|octagons|rectangles "
                     "space45|space45two|width45|width|space2|enclosure kind shapes seed [file]\n",
                     argv[0]);
        return 2;
    }
    const std::string fam = argv[1], chk = argv[2];
    const Family family = fam == "triangles"  ? Family::Triangles
                          : fam == "octagons" ? Family::Octagons
                                              : Family::Rectangles;
    const Check check = chk == "space45"      ? Check::Space45
                        : chk == "space45two" ? Check::Space45Two
                        : chk == "width45"    ? Check::Width45
                        : chk == "width"      ? Check::Width
                        : chk == "space2"     ? Check::Space2
                                              : Check::Enclosure;
    const CheckKind kind = static_cast<CheckKind>(std::atoi(argv[3]));
    const int shapes = std::atoi(argv[4]);
    const unsigned seed = static_cast<unsigned>(std::atoi(argv[5]));
    PointList first = MakeLayer(family, shapes, seed, false), second;
    if (check == Check::Space2) second = MakeLayer(family, shapes, seed + 1, false);
    if (check == Check::Enclosure) second = MakeLayer(family, shapes, seed, true);
    if (check == Check::Space45Two) TagEveryOtherRing(first);
    if (check == Check::Space45 || check == Check::Space45Two || check == Check::Width45)
        first.Sort(ComparePointsXY);
    PointList out;
    const std::clock_t start = std::clock();
    RunCheckOnce(check, first, second, out, kind);
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("%s %s kind %s: %d edges, %d markers, %d points, cpu %.3f s\n", fam.c_str(),
                chk.c_str(), argv[3], first.points + second.points, out.rings, out.points, cpu);
    if (argc > 6) WriteMarkers(out, argv[6]);
    out.Clear();
    first.Clear();
    second.Clear();
    return 0;
}
