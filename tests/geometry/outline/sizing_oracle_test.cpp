// Sizing of random layers against oracles that share nothing with it. Manhattan layers
// against a raster of unit cells: growing by d is the dilation by the square [-d, d] x [-d, d],
// shrinking by d the erosion by it. Layers at any angle against the distance of sample points
// from the input: grown by d they cover every point within d of the input and nothing
// farther than d * sqrt(2); shrunk they keep every point farther than d * sqrt(2) inside and
// nothing within d of the outside (sqrt(2) units of rounding either way, see DiscBoundMisses).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing.h"
#include "tests/geometry/ring_fixtures.h"

namespace {

// Unit cells [x, x + 1] x [y, y + 1] for x, y in [kLo, kHi).
constexpr int kLo = -12, kHi = 60, kSpan = kHi - kLo;

struct Raster {
    std::vector<char> cell = std::vector<char>(kSpan * kSpan, 0);
    char &At(int x, int y) { return cell[(y - kLo) * kSpan + (x - kLo)]; }
    char Get(int x, int y) const {
        if (x < kLo || x >= kHi || y < kLo || y >= kHi) return 0;
        return cell[(y - kLo) * kSpan + (x - kLo)];
    }
    bool operator==(const Raster &o) const { return cell == o.cell; }
};

// The cells covered by the rings of a list: winding number at each cell centre from the
// vertical edges to its right, above zero. A merged list must count no cell twice.
Raster Rasterize(const PointList &list, bool merged = true) {
    std::vector<int> winding(kSpan * kSpan, 0);
    for (const PointNode *a = list.head; a; a = a->listNext) {
        const PointNode *b = a->ringNext;
        if (!b || a->x != b->x) continue;
        // An upward edge at x counts +1 for the centres left of it.
        int sign = b->y > a->y ? 1 : -1;
        int y0 = std::min(a->y, b->y), y1 = std::max(a->y, b->y);
        EXPECT_TRUE(a->x > kLo && a->x <= kHi && y0 >= kLo && y1 <= kHi) << "ring outside raster";
        for (int y = std::max(y0, kLo); y < std::min(y1, kHi); ++y)
            for (int x = kLo; x < std::min<int>(a->x, kHi); ++x)
                winding[(y - kLo) * kSpan + (x - kLo)] += sign;
    }
    Raster r;
    for (size_t i = 0; i < winding.size(); ++i) {
        EXPECT_TRUE(!merged || winding[i] == 0 || winding[i] == 1) << "merged rings overlap";
        r.cell[i] = winding[i] > 0;
    }
    return r;
}

// Dilation (grow) or erosion (shrink) by the square of half-size d.
Raster Morph(const Raster &in, int d, bool grow) {
    Raster out;
    for (int y = kLo; y < kHi; ++y)
        for (int x = kLo; x < kHi; ++x) {
            bool any = false, all = true;
            for (int dy = -d; dy <= d; ++dy)
                for (int dx = -d; dx <= d; ++dx) {
                    bool c = in.Get(x + dx, y + dy);
                    any = any || c;
                    all = all && c;
                }
            out.At(x, y) = grow ? any : all;
        }
    return out;
}

bool Contains(const Raster &outer, const Raster &inner) {
    for (size_t i = 0; i < outer.cell.size(); ++i)
        if (inner.cell[i] && !outer.cell[i]) return false;
    return true;
}

// Sizes a copy of `merged` by d and merges the result, as every caller does.
void SizeAndMerge(PointList &merged, int32_t d, PointList &result) {
    PointList copy, sized;
    merged.CopyAll(copy);
    Offset(copy, sized, d, true);
    copy.Clear();
    MergeEngine::Run(&sized, &result, MergeOp::OR1, MergeOutput::Rings);
    sized.Clear();
}

TEST(SizingOracle, RandomManhattanLayersGrowAndShrinkLikeTheSquare) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> count(1, 9), pos(0, 40), side(1, 14), amount(1, 5);
    for (int round = 0; round < 150; ++round) {
        PointList rects, merged;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            int x = pos(rng), y = pos(rng);
            rects.AddBox(Box(x, y, x + side(rng), y + side(rng)), 0);
        }
        MergeEngine::Run(&rects, &merged, MergeOp::OR1, MergeOutput::Rings);
        rects.Clear();
        const Raster input = Rasterize(merged);
        const int d = amount(rng);

        PointList grown, shrunk, closed, opened;
        SizeAndMerge(merged, d, grown);
        SizeAndMerge(merged, -d, shrunk);
        const Raster g = Rasterize(grown), s = Rasterize(shrunk);
        EXPECT_TRUE(g == Morph(input, d, true)) << "round " << round << " grow " << d;
        EXPECT_TRUE(s == Morph(input, d, false)) << "round " << round << " shrink " << d;

        SizeAndMerge(grown, -d, closed);
        SizeAndMerge(shrunk, d, opened);
        EXPECT_TRUE(Contains(Rasterize(closed), input)) << "round " << round;
        EXPECT_TRUE(Contains(input, Rasterize(opened))) << "round " << round;

        for (PointList *l : {&merged, &grown, &shrunk, &closed, &opened}) l->Clear();
    }
}

using fixtures::MakeRing;
using fixtures::Pts;

// Layers handed to the sizing unmerged, as each kind of input allows, against the square's
// dilation and erosion of the cells where their winding is above zero. Rectangles that
// overlap, repeat, nest and touch take the grown boxes alone; an L-shaped ring among them,
// a clockwise rectangle cancelling what it covers, or a rectangle with a repeated corner
// send the layer through a merge first.
TEST(SizingOracle, UnmergedLayersSizeLikeTheSquareOfTheirUnion) {
    struct Kind {
        const char *name;
        SizingInput kind;
        bool shrinks;       // the kind takes shrinking
        bool takesStrange;  // the kind takes clockwise rings (a union counts their winding)
    } kinds[] = {{"rings", SizingInput::Rings, false, false},
                 {"union", SizingInput::Union, true, true}};
    std::mt19937 rng(8675309);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 160; ++round) {
        PointList shapes;
        const int n = pick(1, 12), extra = pick(0, 3);
        std::vector<Box> boxes;
        for (int i = 0; i < n; ++i) {
            // Repeats, nesting and shared edges come from reusing earlier corners.
            if (!boxes.empty() && pick(0, 4) == 0) {
                const Box &b = boxes[pick(0, int(boxes.size()) - 1)];
                boxes.push_back(pick(0, 1) ? b : Box(b.x2, b.y1, b.x2 + pick(1, 6), b.y2));
            } else {
                const int x = pick(0, 36), y = pick(0, 36);
                boxes.push_back(Box(x, y, x + pick(1, 12), y + pick(1, 12)));
            }
            shapes.AddBox(boxes.back(), 0);
        }
        const int x = pick(4, 30), y = pick(4, 30);
        if (extra == 1) {
            MakeRing(
                shapes,
                {{x, y}, {x + 9, y}, {x + 9, y + 3}, {x + 3, y + 3}, {x + 3, y + 9}, {x, y + 9}});
        } else if (extra == 2) {
            MakeRing(shapes, {{x, y}, {x, y + 5}, {x + 7, y + 5}, {x + 7, y}});
        } else if (extra == 3) {
            MakeRing(shapes, {{x, y}, {x + 6, y}, {x + 6, y}, {x + 6, y + 4}, {x, y + 4}});
        }
        const Raster input = Rasterize(shapes, false);
        const int d = pick(1, 5);
        for (const Kind &k : kinds) {
            if (extra == 2 && !k.takesStrange) continue;
            for (int sign : {1, -1}) {
                if (sign < 0 && !k.shrinks) continue;
                PointList copy, sized;
                shapes.CopyAll(copy);
                Offset(copy, sized, sign * d, true, k.kind);
                copy.Clear();
                EXPECT_TRUE(Rasterize(sized) == Morph(input, d, sign > 0))
                    << "round " << round << " " << k.name << " extra " << extra << " amount "
                    << sign * d;
                sized.Clear();
            }
        }
        shapes.Clear();
    }
}

// Layouts rich in what sizing gets wrong when it moves vertices alone: boxes with L- and
// T-shaped holes, notches, and combs whose gaps and fingers are 1 to 5 wide.
void AddManhattanShape(PointList &list, std::mt19937 &rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int x = pick(0, 28), y = pick(0, 28);
    switch (pick(0, 5)) {
        case 5: {  // a frame whose edges are all long, its walls 1 to 3 wide
            const int w = pick(17, 28), h = pick(17, 28), t = pick(1, 3);
            MakeRing(list, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
            MakeRing(
                list,
                {{x + t, y + t}, {x + t, y + h - t}, {x + w - t, y + h - t}, {x + w - t, y + t}});
            break;
        }
        case 0: {  // a plain rectangle
            list.AddBox(Box(x, y, x + pick(1, 14), y + pick(1, 14)), 0);
            break;
        }
        case 1: {  // a box with an L-shaped hole
            const int w = pick(8, 20), h = pick(8, 20);
            MakeRing(list, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
            const int hx = x + pick(1, 3), hy = y + pick(1, 3);
            const int W = pick(3, x + w - 1 - hx), H = pick(3, y + h - 1 - hy);
            const int t1 = pick(1, std::min(4, W - 1)), t2 = pick(1, std::min(4, H - 1));
            MakeRing(list, {{hx, hy},
                            {hx, hy + H},
                            {hx + t1, hy + H},
                            {hx + t1, hy + t2},
                            {hx + W, hy + t2},
                            {hx + W, hy}});
            break;
        }
        case 2: {  // a box with a T-shaped hole
            const int w = pick(10, 20), h = pick(10, 20);
            MakeRing(list, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
            const int hx = x + pick(1, 2), hy = y + pick(1, 2);
            const int W = pick(5, x + w - 1 - hx), H = pick(5, y + h - 1 - hy);
            const int bar = pick(1, 4), stem = pick(1, std::min(4, W - 2));
            const int sx = hx + pick(1, W - stem - 1), by = hy + H - bar;
            MakeRing(list, {{sx, hy},
                            {sx, by},
                            {hx, by},
                            {hx, hy + H},
                            {hx + W, hy + H},
                            {hx + W, by},
                            {sx + stem, by},
                            {sx + stem, hy}});
            break;
        }
        case 3: {  // a notch cut from the top
            const int w = pick(6, 20), h = pick(6, 20);
            const int g = pick(1, 4), nx = x + pick(1, w - g - 1), depth = pick(1, h - 1);
            MakeRing(list, {{x, y},
                            {x + w, y},
                            {x + w, y + h},
                            {nx + g, y + h},
                            {nx + g, y + h - depth},
                            {nx, y + h - depth},
                            {nx, y + h},
                            {x, y + h}});
            break;
        }
        default: {  // a comb: a base and fingers with narrow gaps
            const int fingers = pick(2, 5), len = pick(4, 14), base = pick(1, 4);
            int at = x;
            for (int i = 0; i < fingers && at < 44; ++i) {
                const int f = pick(1, 5);
                list.AddBox(Box(at, y + base, at + f, y + base + len), 0);
                at += f + pick(1, 4);
            }
            list.AddBox(Box(x, y, std::max(at, x + 1), y + base), 0);
            break;
        }
    }
}

TEST(SizingOracle, HolesNotchesAndCombsGrowAndShrinkExactlyLikeTheSquare) {
    std::mt19937 rng(7919);
    for (int round = 0; round < 200; ++round) {
        PointList shapes, merged;
        const int n = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int i = 0; i < n; ++i) AddManhattanShape(shapes, rng);
        MergeEngine::Run(&shapes, &merged, MergeOp::OR1, MergeOutput::Rings);
        shapes.Clear();
        const Raster input = Rasterize(merged);
        // Amounts that close the holes and gaps (1 to 4 wide) and remove the thin fingers.
        const int d = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int sign : {1, -1}) {
            PointList copy, sized;
            merged.CopyAll(copy);
            Offset(copy, sized, sign * d, true);
            copy.Clear();
            EXPECT_TRUE(Rasterize(sized) == Morph(input, d, sign > 0))
                << "round " << round << " amount " << sign * d;
            sized.Clear();
        }
        merged.Clear();
    }
}

// The merge engine's rings handed over as merged are sized exactly as rings to be merged.
TEST(SizingOracle, MergedInputIsSizedWithoutAnotherMerge) {
    std::mt19937 rng(1299709);
    for (int round = 0; round < 100; ++round) {
        PointList shapes, merged;
        const int n = std::uniform_int_distribution<int>(1, 5)(rng);
        for (int i = 0; i < n; ++i) AddManhattanShape(shapes, rng);
        MergeEngine::Run(&shapes, &merged, MergeOp::OR1, MergeOutput::Rings);
        shapes.Clear();
        const Raster input = Rasterize(merged);
        const int d = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int sign : {1, -1}) {
            PointList copy, sized;
            merged.CopyAll(copy);
            Offset(copy, sized, sign * d, true, SizingInput::Merged);
            copy.Clear();
            EXPECT_TRUE(Rasterize(sized) == Morph(input, d, sign > 0))
                << "round " << round << " amount " << sign * d;
            sized.Clear();
        }
        merged.Clear();
    }
}

// Named axis-parallel layouts, unmerged as a layer holds them, each grown and shrunk by
// every amount of its row: exactly the square's dilation and erosion of the raster.
TEST(SizingOracle, AxisParallelCasesGrowAndShrinkExactlyLikeTheSquare) {
    struct Case {
        const char *name;
        std::vector<Pts> rings;
        std::vector<int> amounts;
    } cases[] = {
        {"box with a hole 2 wide",
         {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}, {{19, 12}, {19, 28}, {21, 28}, {21, 12}}},
         {1, 2, 3}},
        {"box with a hole 3 wide",
         {{{10, 10}, {30, 10}, {30, 30}, {10, 30}}, {{18, 12}, {18, 28}, {21, 28}, {21, 12}}},
         {1, 2}},
        {"two boxes with a gap of 1",
         {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{21, 12}, {30, 12}, {30, 25}, {21, 25}}},
         {1, 2, 5}},
        {"touching at an edge and at a corner",
         {{{10, 10}, {20, 10}, {20, 20}, {10, 20}},
          {{20, 14}, {28, 14}, {28, 18}, {20, 18}},
          {{28, 18}, {34, 18}, {34, 26}, {28, 26}}},
         {1, 2, 4}},
        {"overlapping boxes",
         {{{10, 10}, {25, 10}, {25, 20}, {10, 20}}, {{15, 15}, {30, 15}, {30, 32}, {15, 32}}},
         {1, 3, 7}},
        {"notch 2 wide, 5 deep",
         {{{10, 10}, {30, 10}, {30, 30}, {21, 30}, {21, 25}, {19, 25}, {19, 30}, {10, 30}}},
         {1, 2, 6}},
        {"comb with gaps of 1 and 2 and fingers of 1 to 3",
         {{{10, 10}, {40, 10}, {40, 13}, {10, 13}},
          {{10, 13}, {11, 13}, {11, 30}, {10, 30}},
          {{12, 13}, {14, 13}, {14, 30}, {12, 30}},
          {{16, 13}, {19, 13}, {19, 30}, {16, 30}},
          {{20, 13}, {21, 13}, {21, 30}, {20, 30}}},
         {1, 2, 3}},
        {"L shape", {{{10, 10}, {30, 10}, {30, 14}, {14, 14}, {14, 35}, {10, 35}}}, {1, 2, 3}},
        {"T shape",
         {{{10, 30}, {10, 26}, {18, 26}, {18, 10}, {22, 10}, {22, 26}, {30, 26}, {30, 30}}},
         {1, 2, 3}},
        {"frame with walls 1 wide",
         {{{10, 10}, {35, 10}, {35, 35}, {10, 35}}, {{11, 11}, {11, 34}, {34, 34}, {34, 11}}},
         {1, 2}},
        {"a large amount closes everything",
         {{{15, 15}, {20, 15}, {20, 20}, {15, 20}},
          {{24, 15}, {28, 15}, {28, 30}, {24, 30}},
          {{15, 25}, {21, 25}, {21, 34}, {15, 34}}},
         {6, 10}},
    };
    for (const Case &c : cases) {
        PointList shapes, merged;
        for (const Pts &r : c.rings) MakeRing(shapes, r);
        MergeEngine::Run(&shapes, &merged, MergeOp::OR1, MergeOutput::Rings);
        shapes.Clear();
        const Raster input = Rasterize(merged);
        for (int d : c.amounts)
            for (int sign : {1, -1}) {
                PointList copy, sized;
                merged.CopyAll(copy);
                Offset(copy, sized, sign * d, true);
                copy.Clear();
                EXPECT_TRUE(Rasterize(sized) == Morph(input, d, sign > 0))
                    << c.name << ", amount " << sign * d;
                sized.Clear();
            }
        merged.Clear();
    }
}

// Signed area, winding number and distance, computed here from the rings' points alone.
struct Poly {
    std::vector<std::vector<std::pair<double, double>>> rings;

    explicit Poly(const PointList &list) {
        std::vector<const PointNode *> starts;
        std::vector<char> seen;
        for (const PointNode *p = list.head; p; p = p->listNext) {
            if (p->flags & PointNode::Visited) continue;
            std::vector<std::pair<double, double>> ring;
            const PointNode *q = p;
            do {
                const_cast<PointNode *>(q)->flags |= PointNode::Visited;
                ring.push_back({q->x, q->y});
                q = q->ringNext;
            } while (q != p);
            rings.push_back(ring);
        }
        for (const PointNode *p = list.head; p; p = p->listNext)
            const_cast<PointNode *>(p)->flags &= ~PointNode::Visited;
    }
    int Winding(double x, double y) const {
        int w = 0;
        for (const auto &r : rings)
            for (size_t i = 0; i < r.size(); ++i) {
                const auto &a = r[i], &b = r[(i + 1) % r.size()];
                const double side =
                    (b.first - a.first) * (y - a.second) - (x - a.first) * (b.second - a.second);
                if (a.second <= y && b.second > y && side > 0) ++w;
                if (a.second > y && b.second <= y && side < 0) --w;
            }
        return w;
    }
    double Distance(double x, double y) const {
        double best = 1e300;
        for (const auto &r : rings)
            for (size_t i = 0; i < r.size(); ++i) {
                const auto &a = r[i], &b = r[(i + 1) % r.size()];
                const double dx = b.first - a.first, dy = b.second - a.second;
                const double len2 = dx * dx + dy * dy;
                double t = len2 > 0 ? ((x - a.first) * dx + (y - a.second) * dy) / len2 : 0;
                t = std::max(0.0, std::min(1.0, t));
                const double ex = a.first + t * dx - x, ey = a.second + t * dy - y;
                best = std::min(best, std::sqrt(ex * ex + ey * ey));
            }
        return best;
    }
};

// 45-degree shapes (diamonds, right triangles, thin diagonal bars, a diamond hole in a box)
// and triangles and quadrilaterals with corners anywhere.
void AddAnyAngleShape(PointList &list, std::mt19937 &rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int x = pick(20, 120), y = pick(20, 120);
    auto oriented = [&](Pts pts) {
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto &a = pts[i], &b = pts[(i + 1) % pts.size()];
            area += double(a.first) * b.second - double(b.first) * a.second;
        }
        if (area < 0) std::reverse(pts.begin(), pts.end());
        if (area != 0) MakeRing(list, pts);
    };
    switch (pick(0, 6)) {
        case 6: {  // a wide 45-degree frame, every edge long, its walls 1 to 8 across
            const int r = pick(45, 60), t = pick(1, 8);
            oriented({{x - r, y}, {x, y - r}, {x + r, y}, {x, y + r}});
            MakeRing(list, {{x - r + t, y}, {x, y + r - t}, {x + r - t, y}, {x, y - r + t}});
            break;
        }
        case 0: {
            const int r = pick(2, 30);
            oriented({{x - r, y}, {x, y - r}, {x + r, y}, {x, y + r}});
            break;
        }
        case 1: {
            const int s = pick(3, 40);
            oriented({{x, y}, {x + s, y}, {x, y + s}});
            break;
        }
        case 2: {  // a diagonal bar 1 to 8 across
            const int len = pick(10, 50), w = pick(1, 6);
            oriented({{x, y}, {x + len, y + len}, {x + len - w, y + len + w}, {x - w, y + w}});
            break;
        }
        case 3: {  // a box with a diamond hole
            const int s = pick(14, 40), r = pick(1, s / 2 - 2);
            MakeRing(list, {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
            const int cx = x + s / 2, cy = y + s / 2;
            MakeRing(list, {{cx - r, cy}, {cx, cy + r}, {cx + r, cy}, {cx, cy - r}});
            break;
        }
        default: {  // three or four corners anywhere near
            const int corners = pick(3, 4);
            Pts pts;
            for (int i = 0; i < corners; ++i) pts.push_back({x + pick(-30, 30), y + pick(-30, 30)});
            oriented(pts);
            break;
        }
    }
}

// The sample points where `sized`, the input of `input` sized by `amount`, breaks the disc
// bounds, each described for a failure message. The rounding allowed is sqrt(2): each moved
// edge is shifted by a vector rounded to the grid (up to half a unit a coordinate, sqrt(2) / 2
// along its normal), and the merge rounds each crossing of moved edges to the grid (up to
// sqrt(2) / 2 again).
std::vector<std::string> DiscBoundMisses(const Poly &input, const PointList &sized, int amount) {
    const Poly result(sized);
    const double d = std::abs(amount), slack = std::sqrt(2.0);
    const double near = d - slack, far = d * std::sqrt(2.0) + slack;
    std::vector<std::string> misses;
    // Sample points off the integer grid, so that none lies on an edge.
    for (int sy = -20; sy < 200; sy += 2)
        for (int sx = -20; sx < 200; sx += 2) {
            const double px = sx + 0.5003, py = sy + 0.2501;
            const int w = result.Winding(px, py);
            const bool in = input.Winding(px, py) > 0, out = w > 0;
            const double dist = input.Distance(px, py);
            bool must, mustNot;
            if (amount > 0) {
                must = in || dist <= near;
                mustNot = !in && dist > far;
            } else {
                must = in && dist >= far;
                mustNot = !in || dist < near;
            }
            if ((must && !out) || (mustNot && out) || (w != 0 && w != 1)) {
                std::ostringstream m;
                m << "at (" << px << ", " << py << ") in " << in << " distance " << dist
                  << " result winding " << w;
                misses.push_back(m.str());
            }
        }
    return misses;
}

TEST(SizingOracle, AnyAngleLayersStayWithinTheDiscBounds) {
    std::mt19937 rng(104729);
    for (int round = 0; round < 120; ++round) {
        PointList shapes, merged;
        const int n = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < n; ++i) AddAnyAngleShape(shapes, rng);
        MergeEngine::Run(&shapes, &merged, MergeOp::OR1, MergeOutput::Rings);
        shapes.Clear();
        const Poly input(merged);
        const int d = std::uniform_int_distribution<int>(1, 25)(rng);
        for (int sign : {1, -1}) {
            PointList copy, sized;
            merged.CopyAll(copy);
            Offset(copy, sized, sign * d, true);
            copy.Clear();
            const std::vector<std::string> misses = DiscBoundMisses(input, sized, sign * d);
            for (size_t k = 0; k < std::min<size_t>(3, misses.size()); ++k)
                ADD_FAILURE() << "round " << round << " amount " << sign * d << " " << misses[k];
            sized.Clear();
        }
        merged.Clear();
    }
}

// Sizes copies of `shapes` by `amount` as a union and as the merge engine's union of
// them, and expects the same rings in the same order.
void ExpectUnionSizedAsItsMerge(PointList &shapes, int amount, const std::string &label) {
    PointList copy, merged, viaUnion, viaMerged;
    shapes.CopyAll(copy);
    Offset(copy, viaUnion, amount, true, SizingInput::Union);
    copy.Clear();
    shapes.CopyAll(copy);
    MergeEngine::Run(&copy, &merged, MergeOp::OR1, MergeOutput::Rings);
    copy.Clear();
    Offset(merged, viaMerged, amount, true, SizingInput::Merged);
    merged.Clear();
    const std::vector<Pts> a = fixtures::AllRings(viaUnion), b = fixtures::AllRings(viaMerged);
    EXPECT_EQ(a, b) << label << " amount " << amount << " " << fixtures::Describe(a, b);
    viaUnion.Clear();
    viaMerged.Clear();
}

// A layer standing for its union, its shapes spread so that some lie apart from all others:
// sized exactly as the merge engine's union of it, ring for ring, whichever shapes the sizing
// passes by its merges.
TEST(SizingOracle, ShapesApartFromTheRestSizeAsTheUnion) {
    std::mt19937 rng(15485863);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 150; ++round) {
        PointList shapes;
        const int n = pick(2, 12);
        for (int i = 0; i < n; ++i) {
            PointList one;
            AddAnyAngleShape(one, rng);
            const int dx = pick(0, 3) * 90, dy = pick(0, 3) * 90;
            for (PointNode *p = one.head; p; p = p->listNext) {
                p->x += dx;
                p->y += dy;
            }
            shapes.Append(one);
        }
        const int d = pick(1, 30);
        for (int sign : {1, -1})
            ExpectUnionSizedAsItsMerge(shapes, sign * d, "round " + std::to_string(round));
        shapes.Clear();
    }
}

// The sizing of the union of `rings`, with the pool to itself when `alone` (so that it may give
// the pool back and move the rings it merges into a smaller one) or beside a node another list
// holds (so that it may not), as the points of its rings.
std::vector<Pts> SizedUnion(const std::vector<Pts> &rings, int32_t amount, bool alone) {
    PointList other, input, sized;
    if (!alone) other.AddPoint(0, 0);
    for (const Pts &r : rings) MakeRing(input, r);
    Offset(input, sized, amount, true, SizingInput::Union);
    input.Clear();
    std::vector<Pts> result = fixtures::AllRings(sized);
    sized.Clear();
    other.Clear();
    return result;
}

// Shapes apart from the rest and clusters, sized with the pool to the sizing alone and beside
// another list's node: the same rings either way, so that handing the pool back and moving the
// nodes kept into a smaller one loses no node, link, flag or place in the list.
TEST(SizingOracle, ShapesApartSizeAlikeWithThePoolAloneOrShared) {
    ASSERT_EQ(PointSystem::Pool().Count(), PointSystem::FreeList().points) << "a node is held";
    for (uint32_t seed : {49979687u, 15485863u, static_cast<uint32_t>(std::random_device{}())}) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int round = 0; round < 60; ++round) {
            std::vector<Pts> rings;
            const int n = pick(2, 12);
            for (int i = 0; i < n; ++i) {
                PointList one;
                AddAnyAngleShape(one, rng);
                const int dx = pick(0, 5) * 90, dy = pick(0, 5) * 90;
                for (PointNode *p = one.head; p; p = p->listNext) {
                    p->x += dx;
                    p->y += dy;
                }
                for (const Pts &r : fixtures::AllRings(one)) rings.push_back(r);
                one.Clear();
            }
            const int d = pick(1, 30);
            for (int amount : {d, -d}) {
                const std::vector<Pts> alone = SizedUnion(rings, amount, true);
                const std::vector<Pts> shared = SizedUnion(rings, amount, false);
                EXPECT_EQ(alone, shared) << "seed " << seed << " round " << round << " amount "
                                         << amount << " " << fixtures::Describe(alone, shared);
            }
        }
    }
}

// Layers whose shapes apart from the rest have a vertex on their neighbours' line, which the
// merge drops, and lie before, between and after the merged ones in point order; and one whose
// union keeps only axis-parallel rings of a slanted layer. Sized as the union, ring for ring.
TEST(SizingOracle, ApartShapesWithStraightVerticesSizeAsTheUnion) {
    const Pts slantedSquare = {{100, 60}, {120, 80}, {100, 100}, {80, 80}};
    const Pts overlapping = {{110, 70}, {130, 90}, {110, 110}, {90, 90}};
    const Pts triangleOnEdge = {{0, 0}, {20, 0}, {40, 0}, {20, 30}};
    const Pts kiteOnEdge = {{200, 150}, {215, 165}, {230, 180}, {200, 210}, {185, 180}};
    const Pts barOnEdge = {{250, 0}, {270, 0}, {290, 0}, {290, 10}, {250, 10}};
    struct Case {
        const char *name;
        std::vector<Pts> rings;
    } cases[] = {
        {"a lone triangle alone", {triangleOnEdge}},
        {"lone rings below and above a cluster",
         {triangleOnEdge, slantedSquare, overlapping, kiteOnEdge}},
        {"lone rings given after the cluster",
         {slantedSquare, overlapping, kiteOnEdge, triangleOnEdge}},
        {"a slanted lone ring and an axis-parallel one",
         {barOnEdge, slantedSquare, overlapping, triangleOnEdge}},
        {"a slanted shape swallowed, an axis-parallel lone ring",
         {{{300, 300}, {340, 300}, {340, 340}, {300, 340}},
          {{310, 310}, {330, 315}, {320, 330}},
          barOnEdge}},
        // An edge of no length counts as a 45-degree one wherever the union is classed.
        {"a repeated vertex in an axis-parallel cluster, a slanted lone ring",
         {{{300, 300}, {340, 300}, {340, 300}, {340, 340}, {300, 340}},
          {{320, 320}, {360, 320}, {360, 360}, {320, 360}},
          slantedSquare}},
        {"a repeated vertex in a lone ring, a slanted cluster",
         {{{250, 0}, {290, 0}, {290, 10}, {250, 10}, {250, 10}}, slantedSquare, overlapping}},
    };
    for (const Case &c : cases) {
        PointList shapes;
        for (const Pts &r : c.rings) MakeRing(shapes, r);
        for (int amount : {3, -3, 12, -12}) ExpectUnionSizedAsItsMerge(shapes, amount, c.name);
        shapes.Clear();
    }
}

// Shapes apart from a cluster, grown so far that the pieces of the union's edges overlap
// heavily: the sizing lets go of the input's nodes before merging the cluster and rebuilds the
// input for the general way, which must give the union's sizing ring for ring.
TEST(SizingOracle, ApartShapesBesideHeavilyOverlappingPiecesSizeAsTheUnion) {
    const Pts octagon = {{30, 0},  {60, 0},  {90, 30}, {90, 60},
                         {60, 90}, {30, 90}, {0, 60},  {0, 30}};
    const Pts shifted = {{70, 20}, {100, 25}, {130, 50}, {125, 80}, {100, 110}, {70, 105}};
    const Pts triangle = {{200, 0}, {240, 10}, {215, 40}};
    const Pts kite = {{0, 200}, {20, 190}, {50, 200}, {20, 240}};
    struct Case {
        const char *name;
        std::vector<Pts> rings;
    } cases[] = {
        {"lone rings after a cluster", {octagon, shifted, triangle, kite}},
        {"lone rings around a cluster", {triangle, octagon, kite, shifted}},
    };
    for (const Case &c : cases) {
        PointList shapes;
        for (const Pts &r : c.rings) MakeRing(shapes, r);
        for (int amount : {400, 3000, -5}) ExpectUnionSizedAsItsMerge(shapes, amount, c.name);
        shapes.Clear();
    }
}

// Layers where rounded moves once broke the bounds, each sized by its amounts.
TEST(SizingOracle, AnyAngleCasesStayWithinTheDiscBounds) {
    struct Case {
        const char *name;
        std::vector<Pts> rings;
        std::vector<int> amounts;
    } cases[] = {
        // Shrinking: two holes meet at a vertex; at (65, 78) a hole turns by 7 degrees, and
        // the rounded moves of its edges put their meeting point behind both moved ends,
        // which kept a sliver of the hole.
        {"holes turning by a few degrees",
         {{{-20, 63},
           {31, 12},
           {73, 54},
           {101, 25},
           {156, 80},
           {101, 135},
           {64, 98},
           {63, 98},
           {47, 115},
           {57, 95},
           {53, 93},
           {57, 94},
           {58, 92},
           {56, 90},
           {53, 93},
           {31, 114}},
          {{48, 80}, {55, 87}, {59, 83}, {65, 78}, {79, 63}, {66, 67}, {78, 62}, {72, 56}},
          {{57, 89},  {59, 91},  {61, 85},  {67, 90},   {68, 91},  {68, 93},  {65, 97},
           {77, 100}, {85, 108}, {68, 100}, {101, 133}, {154, 80}, {101, 27}, {74, 55},
           {80, 61},  {84, 60},  {106, 54}, {81, 62},   {82, 63},  {65, 80},  {67, 90},
           {62, 85},  {63, 82},  {61, 84},  {59, 83},   {60, 85}}},
         {-7, -5, 7}},
    };
    for (const Case &c : cases) {
        PointList merged;
        for (const Pts &r : c.rings) MakeRing(merged, r);
        const Poly input(merged);
        for (int amount : c.amounts) {
            PointList copy, sized;
            merged.CopyAll(copy);
            Offset(copy, sized, amount, true, SizingInput::Merged);
            copy.Clear();
            const std::vector<std::string> misses = DiscBoundMisses(input, sized, amount);
            EXPECT_TRUE(misses.empty())
                << c.name << ", amount " << amount << ": " << (misses.empty() ? "" : misses[0]);
            sized.Clear();
        }
        merged.Clear();
    }
}

// Amounts far beyond the layout cost no more than small ones: everything vanishes or joins.
TEST(SizingOracle, HugeAmountsOnManyShapes) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> pos(0, 2000000), side(100, 2000);
    PointList rects, merged;
    for (int i = 0; i < 5500; ++i) {
        const int x = pos(rng), y = pos(rng);
        rects.AddBox(Box(x, y, x + side(rng), y + side(rng)), 0);
    }
    MergeEngine::Run(&rects, &merged, MergeOp::OR1, MergeOutput::Rings);
    rects.Clear();
    const Box box = merged.BoundingBox();
    struct {
        int32_t amount;
        size_t rings;
    } cases[] = {{-100000, 0}, {1000000, 1}};
    for (const auto &c : cases) {
        PointList copy, sized;
        merged.CopyAll(copy);
        Offset(copy, sized, c.amount, true);
        copy.Clear();
        EXPECT_EQ(fixtures::AllRings(sized).size(), c.rings) << c.amount;
        if (c.rings == 1) {
            const Box grown(box.x1 - c.amount, box.y1 - c.amount, box.x2 + c.amount,
                            box.y2 + c.amount);
            EXPECT_TRUE(sized.BoundingBox() == grown);
        }
        sized.Clear();
    }
    merged.Clear();
}

}  // namespace
