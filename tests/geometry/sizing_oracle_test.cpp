// Sizing of random Manhattan layers against a raster of unit cells: growing by d is the
// dilation by the square [-d, d] x [-d, d], shrinking by d the erosion by it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "geometry/merge_engine.h"
#include "geometry/sizing.h"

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

// The cells covered by the rings of a merged list: winding number at each cell centre from
// the vertical edges to its right.
Raster Rasterize(const PointList &list) {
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
        EXPECT_TRUE(winding[i] == 0 || winding[i] == 1) << "merged rings overlap";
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

}  // namespace
