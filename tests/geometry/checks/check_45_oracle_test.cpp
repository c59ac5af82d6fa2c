// The 45-degree width and space sweeps against an exact brute-force edge-pair oracle
// (edge_pair_oracle.h): acute notches, vertical and horizontal edges facing 45-degree ones,
// and random layouts of them in all eight orientations. Every pair the oracle finds must share
// area with a marker, and no marker may be without area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/checks/check_sweeps.h"
#include "geometry/merge/merge_engine.h"
#include "tests/geometry/checks/check_sweeps_fixtures.h"
#include "tests/geometry/checks/edge_pair_oracle.h"
#include "tests/geometry/ring_fixtures.h"

using check_sweeps_fixtures::Show;
using fixtures::AllRings;
using fixtures::Area2;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

enum class Sweep { Space, SpaceTree, SpaceTwo, Width };
constexpr CheckKind kBoth = CheckKind::EdgesAndCorners, kEdges = CheckKind::EdgesOnly;

const char *Name(Sweep s) {
    switch (s) {
        case Sweep::Space:
            return "space";
        case Sweep::SpaceTree:
            return "space (tree)";
        case Sweep::SpaceTwo:
            return "two-layer space";
        default:
            return "width";
    }
}

// One of the eight orientations: bit 0 swaps x and y, bit 1 negates x, bit 2 negates y.
std::pair<int32_t, int32_t> Orient(int o, int32_t x, int32_t y) {
    if (o & 1) std::swap(x, y);
    if (o & 2) x = -x;
    if (o & 4) y = -y;
    return {x, y};
}
bool Mirrors(int o) {
    return ((o & 1) + ((o >> 1) & 1) + ((o >> 2) & 1)) % 2 == 1;
}
Pts Oriented(const Pts &ring, int o) {
    Pts r;
    for (auto &p : ring) r.push_back(Orient(o, p.first, p.second));
    // A mirror turns the ring clockwise: turn it back.
    if (Mirrors(o)) std::reverse(r.begin(), r.end());
    return r;
}

// The union of the rings of each layer, the second tagged, joined and sorted as the check
// commands hand them to the sweeps.
void Layers(const std::vector<Pts> &first, const std::vector<Pts> &second, PointList &in) {
    PointList a, b, ma, mb;
    for (const Pts &r : first) MakeRing(a, r);
    for (const Pts &r : second) MakeRing(b, r);
    if (a.head) MergeEngine::Run(&a, &ma, MergeOp::OR1, MergeOutput::Rings);
    if (b.head) MergeEngine::Run(&b, &mb, MergeOp::OR1, MergeOutput::Rings);
    mb.SetFlags(PointNode::SecondInput);
    in.Append(ma);
    in.Append(mb);
    in.Sort(ComparePointsXY);
    a.Clear();
    b.Clear();
}

void RunSweep(Sweep s, PointList &in, PointList &out, int32_t d, CheckKind kind) {
    switch (s) {
        case Sweep::Space:
            SweepSpace45(in, out, d, 1, RegionForm::Closed, kind, false);
            break;
        case Sweep::SpaceTree:
            SweepSpace45Tree(in, Box(-2000, -2000, 2000, 2000), out, d, 1, RegionForm::Closed,
                             kind);
            break;
        case Sweep::SpaceTwo:
            SweepSpace45(in, out, d, 1, RegionForm::Closed, kind, true);
            break;
        case Sweep::Width:
            SweepWidth45(in, out, -d, 1, RegionForm::Closed, kind);
            break;
    }
}

// The oracle's pairs left without a marker, and the markers without area, as text (empty
// when the sweep passes).
std::string Misses(Sweep s, PointList &in, int32_t d, CheckKind kind) {
    namespace o = edge_pair_oracle;
    std::vector<o::Edge> edges = o::EdgesOf(in);
    std::ostringstream why;
    if (!o::InRange(edges, d)) return "layout outside the oracle's range";
    PointList out;
    RunSweep(s, in, out, d, kind);
    const std::vector<Pts> markers = AllRings(out);
    out.Clear();
    for (const Pts &m : markers)
        if (Area2(m) <= 0) why << "marker without area (or clockwise): " << Show({m}) << "\n";
    const o::Side side = s == Sweep::Width ? o::Side::Inside : o::Side::Outside;
    for (const o::Violation &v : o::FindViolations(edges, d, side, s == Sweep::SpaceTwo)) {
        bool reached = false;
        for (size_t m = 0; m < markers.size() && !reached; ++m)
            reached = o::Reaches(markers[m], v.mx, v.my, 0.75);
        if (!reached) {
            why << "unmarked at (" << v.mx << "," << v.my << "): (" << v.a.x1 << "," << v.a.y1
                << ")-(" << v.a.x2 << "," << v.a.y2 << ") faced by (" << v.b.x1 << "," << v.b.y1
                << ")-(" << v.b.x2 << "," << v.b.y2 << ")\n";
            break;
        }
    }
    return why.str();
}

struct Family {
    const char *name;
    std::vector<Pts> first, second;  // the second layer for two-layer runs only
    int32_t dist;
    std::vector<Sweep> sweeps;
};

const Pts kNotch = {{0, 0}, {300, 0}, {300, 400}, {100, 200}, {100, 400}, {0, 400}};

// The cases found unmarked on layouts drawn at random, as drawn (the last two moved near the
// origin), and the plain pairs beside them that were marked.
std::vector<Family> Families() {
    const std::vector<Sweep> space = {Sweep::Space, Sweep::SpaceTree};
    return {
        {"vertical edge and 45-degree edge meeting in a notch", {kNotch}, {}, 150, space},
        {"horizontal edge and 45-degree edge meeting in a notch",
         {Oriented(kNotch, 1)},
         {},
         150,
         space},
        {"vertical side facing a 45-degree side of another polygon",
         {{{0, 0}, {100, 0}, {100, 300}, {0, 300}}, {{160, 0}, {460, 0}, {460, 300}}},
         {},
         150,
         space},
        {"vertical side ending at a slope parallel to the facing one",
         {{{0, 0}, {100, 0}, {100, 300}, {40, 360}, {0, 360}},
          {{262, 200}, {500, 200}, {500, 400}, {62, 400}}},
         {},
         150,
         space},
        {"vertical side ending where a slope parallel to the facing one begins",
         {{{830, -4},
           {706, 120},
           {706, 164},
           {730, 188},
           {660, 188},
           {352, 496},
           {548, 496},
           {793, 251},
           {830, 288},
           {838, 288},
           {962, 164},
           {962, 120},
           {838, -4}},
          {{318, -18},
           {264, 36},
           {264, 56},
           {216, 104},
           {264, 152},
           {264, 306},
           {168, 306},
           {-140, 614},
           {56, 614},
           {274, 396},
           {318, 440},
           {346, 440},
           {400, 386},
           {400, 144},
           {440, 104},
           {400, 64},
           {400, 36},
           {346, -18}}},
         {},
         200,
         space},
        {"two layers: a vertical side facing a slope of the other layer",
         {{{0, 0}, {100, 0}, {100, 300}, {40, 360}, {0, 360}}},
         {{{262, 200}, {500, 200}, {500, 400}, {62, 400}}},
         150,
         {Sweep::SpaceTwo}},
        // The slope's vertex on the side's near side splits it: the piece crossing the side
        // starts within the rule of it, and the wedge above the crossing lies outside both.
        {"two layers: a slope crossing a vertical side from a vertex in reach",
         {{{242, 300}, {400, 300}, {400, 600}, {242, 600}}},
         {{{100, 300}, {314, 300}, {314, 396}, {166, 544}, {100, 544}},
          {{218, 492}, {342, 492}, {342, 534}, {218, 534}}},
         60,
         {Sweep::SpaceTwo}},
        {"width: a vertical side facing a slope inside",
         {{{0, 0}, {300, 0}, {300, 40}, {60, 280}, {0, 280}}},
         {},
         100,
         {Sweep::Width}},
        {"width: a vertical side meeting a slope at an acute corner",
         {{{0, 0}, {100, 0}, {100, 200}, {0, 100}}},
         {},
         60,
         {Sweep::Width}},
    };
}

}  // namespace

TEST(Check45Oracle, CasesFoundUnmarked) {
    for (const Family &f : Families())
        for (int o = 0; o < 8; ++o)
            for (Sweep s : f.sweeps)
                for (CheckKind kind : {kBoth, kEdges}) {
                    std::vector<Pts> a, b;
                    for (const Pts &r : f.first) a.push_back(Oriented(r, o));
                    for (const Pts &r : f.second) b.push_back(Oriented(r, o));
                    PointList in;
                    Layers(a, b, in);
                    EXPECT_EQ(Misses(s, in, f.dist, kind), "")
                        << f.name << ", " << Name(s) << ", orientation " << o << ", kind "
                        << (int)kind;
                    in.Clear();
                }
}

namespace {

// A random ring of 45-degree and axis-parallel edges: rectangles, 45-degree triangles,
// octagons and notched blocks like kNotch, its notch of random depth and width.
Pts RandomShape(std::mt19937 &rng) {
    std::uniform_int_distribution<int> coord(0, 220), size(6, 120), pick(0, 9);
    const int x = coord(rng), y = coord(rng), s = size(rng), p = pick(rng);
    const int t = std::uniform_int_distribution<int>(2, std::max(2, s - 2))(rng);
    switch (p) {
        case 0:
        case 1:
            return {{x, y}, {x + s, y}, {x + s, y + t}, {x, y + t}};
        case 2:
            return {{x, y}, {x + s, y}, {x, y + s}};
        case 3:
            return {{x, y}, {x + s, y}, {x + s, y + s}};
        case 4:
            return {{x + s, y}, {x + s, y + s}, {x, y + s}};
        case 5:
            return {{x, y}, {x + s, y + s}, {x, y + s}};
        case 6: {
            const int c = std::max(1, s / 3);
            return {{x + c, y},         {x + s - c, y}, {x + s, y + c}, {x + s, y + s - c},
                    {x + s - c, y + s}, {x + c, y + s}, {x, y + s - c}, {x, y + c}};
        }
        default: {
            // A block with a notch between its inner vertical side and a slope down to it.
            const int w = std::uniform_int_distribution<int>(2, 40)(rng);
            const int h = s + t;
            return {{x, y},         {x + w + t, y}, {x + w + t, y + h}, {x + w, y + h - t},
                    {x + w, y + h}, {x, y + h}};
        }
    }
}

struct RandomLayout {
    std::vector<Pts> first, second;
    int32_t dist;
};

RandomLayout DrawLayout(std::mt19937 &rng) {
    RandomLayout lay;
    const int o = std::uniform_int_distribution<int>(0, 7)(rng);
    const int n = std::uniform_int_distribution<int>(2, 7)(rng);
    for (int k = 0; k < n; ++k) {
        // Even coordinates: 45-degree edges crossing each other then cross on the grid, and
        // the merged layer keeps to 45-degree edges.
        Pts r = RandomShape(rng);
        for (auto &p : r) p.first *= 2, p.second *= 2;
        (rng() % 2 ? lay.second : lay.first).push_back(Oriented(r, o));
    }
    lay.dist = std::uniform_int_distribution<int>(4, 160)(rng);
    return lay;
}

bool Overlap(const RandomLayout &lay) {
    PointList a, b, both;
    for (const Pts &r : lay.first) MakeRing(a, r);
    for (const Pts &r : lay.second) MakeRing(b, r);
    b.SetFlags(PointNode::SecondInput);
    a.Append(b);
    MergeEngine::Run(&a, &both, MergeOp::AND, MergeOutput::Rings);
    const bool overlap = both.head != nullptr;
    a.Clear();
    b.Clear();
    both.Clear();
    return overlap;
}

// The seeds a run draws from: fixed ones, then one new each run, or the one in
// TORVEX_CHECK_SEED alone (to replay a failure).
std::vector<uint32_t> Seeds() {
    if (const char *env = std::getenv("TORVEX_CHECK_SEED"))
        return {(uint32_t)std::strtoul(env, nullptr, 10)};
    return {4501, 4502, 4503, std::random_device{}()};
}

}  // namespace

TEST(Check45Oracle, RandomLayoutsMissNoPair) {
    for (uint32_t seed : Seeds()) {
        std::mt19937 rng(seed);
        for (int trial = 0; trial < 120 && !HasFailure(); ++trial) {
            const RandomLayout lay = DrawLayout(rng);
            std::vector<Pts> all = lay.first;
            all.insert(all.end(), lay.second.begin(), lay.second.end());
            PointList one, two;
            Layers(all, {}, one);
            Layers(lay.first, lay.second, two);
            ASSERT_NE(one.Classify(), AngleClass::AnyAngle) << Show(AllRings(one));
            for (CheckKind kind : {kBoth, kEdges}) {
                for (Sweep s : {Sweep::Space, Sweep::SpaceTree, Sweep::Width})
                    EXPECT_EQ(Misses(s, one, lay.dist, kind), "")
                        << Name(s) << " kind " << (int)kind << ", seed " << seed << " (replay with "
                        << "TORVEX_CHECK_SEED=" << seed << "), trial " << trial << ", rule "
                        << lay.dist << ", layout " << Show(AllRings(one));
                // Where the layers overlap, the space between them is not settled here.
                if (lay.first.empty() || lay.second.empty() || Overlap(lay)) continue;
                EXPECT_EQ(Misses(Sweep::SpaceTwo, two, lay.dist, kind), "")
                    << "two-layer space kind " << (int)kind << ", seed " << seed
                    << " (replay with TORVEX_CHECK_SEED=" << seed << "), trial " << trial
                    << ", rule " << lay.dist << ", layout " << Show(AllRings(two));
            }
            one.Clear();
            two.Clear();
        }
    }
}

namespace {

std::pair<int32_t, int32_t> Unorient(int o, int32_t x, int32_t y) {
    if (o & 4) y = -y;
    if (o & 2) x = -x;
    if (o & 1) std::swap(x, y);
    return {x, y};
}

// The unit cells whose centres lie inside a marker, over the box [x0, x0 + n) x [y0, y0 + n).
// Centres sit at half units and marker corners on the grid, so the crossing test in doubled
// integer coordinates is exact.
struct Raster {
    int32_t x0, y0, n;
    std::vector<char> cells;
    Raster(int32_t x, int32_t y, int32_t size) : x0(x), y0(y), n(size), cells(size * size, 0) {}
    bool At(int32_t i, int32_t j) const {
        return i >= 0 && j >= 0 && i < n && j < n && cells[(size_t)j * n + i];
    }
    void Add(const Pts &ring) {
        int32_t lx = INT32_MAX, ly = INT32_MAX, hx = INT32_MIN, hy = INT32_MIN;
        for (auto &p : ring)
            lx = std::min(lx, p.first), hx = std::max(hx, p.first), ly = std::min(ly, p.second),
            hy = std::max(hy, p.second);
        for (int32_t y = std::max(ly, y0); y < std::min(hy, y0 + n); ++y)
            for (int32_t x = std::max(lx, x0); x < std::min(hx, x0 + n); ++x) {
                const int64_t cx = 2 * (int64_t)x + 1, cy = 2 * (int64_t)y + 1;
                bool in = false;
                for (size_t k = 0; k < ring.size(); ++k) {
                    const auto &a = ring[k], &b = ring[(k + 1) % ring.size()];
                    const int64_t ay = 2 * (int64_t)a.second, by = 2 * (int64_t)b.second;
                    if ((ay > cy) == (by > cy)) continue;
                    // The crossing's x against the centre's, sign-exact.
                    const int64_t ax = 2 * (int64_t)a.first, bx = 2 * (int64_t)b.first;
                    const int64_t lhs = (cx - ax) * (by - ay), rhs = (cy - ay) * (bx - ax);
                    if ((by > ay) ? lhs < rhs : lhs > rhs) in = !in;
                }
                if (in) cells[(size_t)(y - y0) * n + (x - x0)] = 1;
            }
    }
};

}  // namespace

// Each family in the eight orientations marks the same region, turned back. The grid rounding
// of cuts and feet moves a marker's border by less than one unit, so a cell marked in one
// orientation and not in another must touch (with a corner at least) a cell marked there. The
// space sweeps choose which corner pairs get a box by the quadrant beside the later corner,
// which an orientation moves: of them only the edge pairs (kind 2) are compared.
TEST(Check45Oracle, EightOrientationsMarkTheSameRegion) {
    for (const Family &f : Families())
        for (Sweep s : f.sweeps)
            for (CheckKind kind : {kBoth, kEdges}) {
                if (kind == kBoth && s != Sweep::Width) continue;
                int32_t x0 = INT32_MAX, y0 = INT32_MAX, hi = INT32_MIN;
                for (const auto *layer : {&f.first, &f.second})
                    for (const Pts &r : *layer)
                        for (auto &p : r)
                            x0 = std::min(x0, p.first), y0 = std::min(y0, p.second),
                            hi = std::max(hi, std::max(p.first, p.second));
                x0 -= f.dist + 2, y0 -= f.dist + 2;
                const int32_t n = hi + f.dist + 2 - std::min(x0, y0);
                std::vector<Raster> rasters;
                for (int o = 0; o < 8; ++o) {
                    std::vector<Pts> a, b;
                    for (const Pts &r : f.first) a.push_back(Oriented(r, o));
                    for (const Pts &r : f.second) b.push_back(Oriented(r, o));
                    PointList in, out;
                    Layers(a, b, in);
                    RunSweep(s, in, out, f.dist, kind);
                    rasters.emplace_back(x0, y0, n);
                    for (const Pts &m : AllRings(out)) {
                        Pts back;
                        for (auto &p : m) back.push_back(Unorient(o, p.first, p.second));
                        rasters.back().Add(back);
                    }
                    in.Clear();
                    out.Clear();
                }
                for (int o = 1; o < 8; ++o) {
                    int strays = 0;
                    std::string first;
                    for (int32_t j = 0; j < n; ++j)
                        for (int32_t i = 0; i < n; ++i) {
                            const Raster &p = rasters[0], &q = rasters[o];
                            if (p.At(i, j) == q.At(i, j)) continue;
                            const Raster &other = p.At(i, j) ? q : p;
                            bool near = false;
                            for (int dj = -1; dj <= 1 && !near; ++dj)
                                for (int di = -1; di <= 1 && !near; ++di)
                                    near = other.At(i + di, j + dj);
                            if (near) continue;
                            if (strays++ == 0)
                                first = "(" + std::to_string(x0 + i) + "," +
                                        std::to_string(y0 + j) + ")";
                        }
                    EXPECT_EQ(strays, 0) << f.name << ", " << Name(s) << ", kind " << (int)kind
                                         << ": orientation " << o << " differs from 0 at cells "
                                         << "like " << first;
                }
            }
}

namespace {

// floor(sqrt(n)), exactly.
int64_t FloorSqrt(int64_t n) {
    int64_t r = (int64_t)std::sqrt((double)n);
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

// A pair of shapes whose nearest points lie k apart along one axis-parallel or diagonal
// direction, nothing else of them as near, and the exact test of that distance against the
// rule w.
struct NearPair {
    const char *name;
    std::vector<Pts> (*first)(int32_t k);
    std::vector<Pts> (*second)(int32_t k);
    bool (*within)(int64_t k, int64_t w);
    bool width;  // one shape, checked inside
};

// Diagonal gaps: k along an axis between two lines x + y = c, k / sqrt(2) apart.
bool DiagonalWithin(int64_t k, int64_t w) {
    return k * k < 2 * w * w;
}
bool StraightWithin(int64_t k, int64_t w) {
    return k < w;
}

// The falling 45-degree edge on x + y = 0 facing up and right.
std::vector<Pts> LowerTriangle(int32_t) {
    return {{{-100, 100}, {-100, -100}, {100, -100}}};
}

std::vector<NearPair> NearPairs() {
    return {
        {"parallel 45-degree edges", LowerTriangle,
         [](int32_t k) -> std::vector<Pts> {
             return {{{k - 100, 100}, {k + 100, -100}, {k + 100, 100}}};
         },
         DiagonalWithin, false},
        {"a square's corner facing a 45-degree edge", LowerTriangle,
         [](int32_t k) -> std::vector<Pts> {
             const int32_t x = k / 2, y = k - k / 2;
             return {{{x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}}};
         },
         DiagonalWithin, false},
        {"the end of a horizontal edge facing a 45-degree edge square to its other edge",
         LowerTriangle,
         [](int32_t k) -> std::vector<Pts> {
             const int32_t x = k / 2, y = k - k / 2;
             return {{{x, y}, {x + 100, y}, {x + 100, y + 100}}};
         },
         DiagonalWithin, false},
        {"the corner of two 45-degree edges facing a horizontal edge",
         [](int32_t) -> std::vector<Pts> {
             return {{{-100, -100}, {100, -100}, {100, 0}, {-100, 0}}};
         },
         [](int32_t k) -> std::vector<Pts> {
             return {{{0, k}, {100, k + 100}, {-100, k + 100}}};
         },
         StraightWithin, false},
        {"width: a 45-degree band (a rectangle turned by 45 degrees)",
         [](int32_t k) -> std::vector<Pts> {
             const int32_t j = k / 2;
             return {{{0, 0}, {200, 200}, {200 - j, 200 + j}, {-j, j}}};
         },
         [](int32_t) -> std::vector<Pts> { return {}; }, DiagonalWithin, true},
    };
}

}  // namespace

// Pairs at a distance just under, or just over, the rule: a 45-degree edge's band reaches its
// far side by the rule rounded to the grid on each axis, which for a rule whose sqrt(2) w has
// an even integer part lies nearer than the rule. What lies on that side is a violation there,
// and what lies a grid line further is not. Marked exactly when the true distance is under the
// rule, in all eight orientations. Rules of both parities of that integer part, small ones and
// those of the cross-checks and benchmarks (each case is a whole sweep, dear under the
// sanitizers).
TEST(Check45Oracle, DistancesAtTheRuleMarkedExactly) {
    const int32_t rules[] = {1, 2, 3, 4, 5, 6, 7, 10, 29, 30, 40, 41, 60, 80};
    for (const NearPair &pair : NearPairs())
        for (int32_t w : rules) {
            if (HasFailure()) break;
            // The gaps about the rule: k around sqrt(2) w for a diagonal one (even only for
            // the turned rectangle, whose sides lie k / 2 apart on each axis), around w else:
            // the last under the rule and the first at or over it, with one more each way.
            const int64_t centre = pair.within == DiagonalWithin ? FloorSqrt(2 * w * w) : w;
            const int64_t spread = pair.width ? 2 : 1;
            for (int64_t k = centre - spread; k <= centre + spread; ++k) {
                if (k < 1 || (pair.width && k % 2 != 0)) continue;
                const bool within = pair.within(k, w);
                for (int o = 0; o < 8; ++o) {
                    std::vector<Pts> a, b;
                    for (const Pts &r : pair.first((int32_t)k)) a.push_back(Oriented(r, o));
                    for (const Pts &r : pair.second((int32_t)k)) b.push_back(Oriented(r, o));
                    std::vector<Pts> all = a;
                    all.insert(all.end(), b.begin(), b.end());
                    const std::vector<Sweep> sweeps =
                        pair.width
                            ? std::vector<Sweep>{Sweep::Width}
                            : std::vector<Sweep>{Sweep::Space, Sweep::SpaceTree, Sweep::SpaceTwo};
                    for (Sweep s : sweeps)
                        for (CheckKind kind : {kBoth, kEdges}) {
                            PointList in, out;
                            if (s == Sweep::SpaceTwo)
                                Layers(a, b, in);
                            else
                                Layers(all, {}, in);
                            RunSweep(s, in, out, w, kind);
                            const std::vector<Pts> markers = AllRings(out);
                            EXPECT_EQ(!markers.empty(), within)
                                << pair.name << ", " << Name(s) << ", kind " << (int)kind
                                << ", rule " << w << ", gap " << k << ", orientation " << o << ": "
                                << Show(markers);
                            for (const Pts &m : markers)
                                EXPECT_GT(Area2(m), 0) << pair.name << ", " << Name(s) << ", rule "
                                                       << w << ": " << Show({m});
                            in.Clear();
                            out.Clear();
                        }
                }
            }
        }
}
