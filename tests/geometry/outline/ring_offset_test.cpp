// Each ring offset on its own: the worked cases, and the region of negative winding that the
// quick width check takes from it, against a raster of winding numbers counted by brute force
// on random axis-parallel layers (where the contract fixes every offset vertex exactly).
#include "geometry/outline/ring_offset.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

std::vector<Pts> Offsets(const std::vector<Pts> &rings, int32_t amount) {
    PointList in, out;
    for (const Pts &r : rings) MakeRing(in, r);
    OffsetEachRing(in, out, amount);
    in.Clear();
    std::vector<Pts> result = AllRings(out);
    out.Clear();
    return result;
}

TEST(OffsetEachRing, WorkedCases) {
    const Pts bar = {{0, 0}, {500, 0}, {500, 60}, {0, 60}};
    struct {
        const char *name;
        std::vector<Pts> rings;
        int32_t amount;
        std::vector<Pts> result;  // each from its least vertex, in ring order
    } cases[] = {
        {"bar 60 wide shrunk by 50: turned over, clockwise",
         {bar},
         -50,
         {{{50, 10}, {50, 50}, {450, 50}, {450, 10}}}},
        {"shrunk by 30: no area left, no ring", {bar}, -30, {}},
        {"shrunk by 20", {bar}, -20, {{{20, 20}, {480, 20}, {480, 40}, {20, 40}}}},
        {"grown by 10", {bar}, 10, {{{-10, -10}, {510, -10}, {510, 70}, {-10, 70}}}},
        {"a hole (clockwise) shrinking the region grows, staying clockwise",
         {{{10, 10}, {10, 20}, {20, 20}, {20, 10}}},
         -5,
         {{{5, 5}, {5, 25}, {25, 25}, {25, 5}}}},
        // The acute corners open when growing: each is cut by one edge between the offset
        // points of its two edges (one rounding each), the right angle keeps its miter.
        {"thin triangle grown by 10",
         {{{0, 0}, {100, 0}, {0, 10}}},
         10,
         {{{-10, -10}, {100, -10}, {101, 10}, {1, 20}, {-10, 10}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Pts> got = Offsets(c.rings, c.amount);
        for (Pts &r : got) std::rotate(r.begin(), std::min_element(r.begin(), r.end()), r.end());
        EXPECT_EQ(c.result, got);
    }
}

// Winding number of the rings at (x + 1/2, y + 1/2), by crossings of the vertical edges with
// the ray to the right.
int Winding(const std::vector<Pts> &rings, int32_t x, int32_t y) {
    int w = 0;
    for (const Pts &r : rings)
        for (size_t i = 0; i < r.size(); ++i) {
            const auto &a = r[i], &b = r[(i + 1) % r.size()];
            if (a.first != b.first || a.first <= x) continue;
            if (a.second <= y && b.second > y) w++;
            if (b.second <= y && a.second > y) w--;
        }
    return w;
}

// Axis-parallel layers: the merged union of random rectangles, holes included; the region of
// negative winding that the merge engine gives from the offset rings is, pixel by pixel, where
// the offset rings of the contract (every vertex moved by the amount along both its edges'
// normals) wind below zero.
TEST(OffsetEachRing, NegativeWindingOfShrunkRingsMatchesARaster) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        PointList rects, merged;
        for (int k = 0; k < 6; ++k) {
            const int32_t x = rng() % 60, y = rng() % 60, w = 2 + rng() % 30, h = 2 + rng() % 30;
            MakeRing(rects, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
        }
        MergeEngine::Run(&rects, &merged, MergeOp::OR1, MergeOutput::Rings);
        rects.Clear();
        const std::vector<Pts> layer = AllRings(merged);
        const int32_t h = 1 + rng() % 8;
        // The contract's offset of each axis-parallel ring, by hand.
        std::vector<Pts> expected;
        for (const Pts &r : layer) {
            Pts o;
            const size_t n = r.size();
            for (size_t i = 0; i < n; ++i) {
                const auto &p = r[(i + n - 1) % n], &v = r[i], &q = r[(i + 1) % n];
                auto normal = [](std::pair<int32_t, int32_t> a, std::pair<int32_t, int32_t> b) {
                    return std::make_pair((b.second > a.second) - (b.second < a.second),
                                          (a.first > b.first) - (a.first < b.first));
                };
                const auto n1 = normal(p, v), n2 = normal(v, q);
                o.emplace_back(v.first - h * (n1.first + n2.first),
                               v.second - h * (n1.second + n2.second));
            }
            expected.push_back(o);
        }
        PointList offset, negative;
        OffsetEachRing(merged, offset, -h);
        merged.Clear();
        MergeEngine::Run(&offset, &negative, MergeOp::NEGATIVE, MergeOutput::Rings);
        offset.Clear();
        const std::vector<Pts> got = AllRings(negative);
        negative.Clear();
        for (int32_t y = -20; y < 110; ++y)
            for (int32_t x = -20; x < 110; ++x)
                ASSERT_EQ(Winding(expected, x, y) < 0, Winding(got, x, y) > 0)
                    << "round " << round << " at " << x << "," << y << " h " << h;
    }
}

}  // namespace
