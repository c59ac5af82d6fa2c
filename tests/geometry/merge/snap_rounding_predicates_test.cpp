// The exact predicates of snap rounding, against oracles that share nothing with them:
// whether a segment meets a pixel, and where two segments meet, rounded to the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "geometry/merge/snap_rounding.h"
#include "tests/geometry/merge/snap_rounding_oracles.h"

using namespace snap_oracles;

namespace {

// Parametric clipping.

// A bound of a parameter range: num / den (den > 0), included or not.
struct Bound {
    int64_t num, den;
    bool closed;
};
bool Less(const Bound &a, const Bound &b) {
    return a.num * b.den < b.num * a.den;
}
bool Same(const Bound &a, const Bound &b) {
    return a.num * b.den == b.num * a.den;
}

// Whether some t in [0, 1] puts the segment inside [c - 1/2, c + 1/2) on both axes: each
// axis cuts the parameter range by a closed lower and an open upper coordinate bound.
bool MeetsPixelByClipping(const Seg &s, int64_t cx, int64_t cy) {
    Bound lo{0, 1, true}, hi{1, 1, true};
    auto cut = [&](int64_t p, int64_t d, int64_t c) {
        int64_t l = 2 * c - 1, r = 2 * c + 1, p2 = 2 * p, d2 = 2 * d;  // doubled
        if (d == 0) return l <= p2 && p2 < r;
        // l <= p2 + t d2 < r
        Bound a{l - p2, d2, true}, b{r - p2, d2, false};
        if (d < 0) {
            a = {p2 - r, -d2, false};
            b = {p2 - l, -d2, true};
        }
        if (Less(lo, a) || (Same(lo, a) && !a.closed)) lo = a;
        if (Less(b, hi) || (Same(b, hi) && !b.closed)) hi = b;
        return true;
    };
    if (!cut(s.x1, s.x2 - s.x1, cx) || !cut(s.y1, s.y2 - s.y1, cy)) return false;
    return Less(lo, hi) || (Same(lo, hi) && lo.closed && hi.closed);
}

TEST(SnapRounding, SegmentMeetsPixelAgreesWithParametricClipping) {
    struct Row {
        const char *what;
        Seg s;
        int32_t cx, cy;
        bool meets;
    };
    const Row rows[] = {
        {"through the centre", {-3, -1, 3, 1}, 0, 0, true},
        {"through the lower left corner only", {0, -2, -2, 0}, 0, 0, false},
        {"through the lower left corner of the pixel above right", {0, -2, -2, 0}, -1, -1, true},
        {"diagonal through a corner: lower left pixel of the corner excluded",
         {0, 0, 1, 1},
         1,
         0,
         false},
        {"diagonal through a corner: the pixels it runs through", {0, 0, 1, 1}, 1, 1, true},
        {"passes a vertex 0.06 away", {0, 0, 125, 336}, 118, 317, true},
        {"passes 0.5 below the top side: outside", {0, 1, 4, 1}, 2, 0, false},
        {"horizontal on the bottom side line: inside", {0, 0, 4, 0}, 2, 0, true},
        {"ends before the pixel", {0, 0, 1, 0}, 3, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(MeetsPixelByClipping(r.s, r.cx, r.cy), r.meets);
        EXPECT_EQ(SegmentMeetsPixel(r.s.x1, r.s.y1, r.s.x2, r.s.y2, r.cx, r.cy), r.meets);
    }
    // Across the whole int32 range, where the clipping's products would overflow: worked out
    // by hand. (m, 0)-(M, 1) has y = 1/2 at x = -1/2, a pixel corner.
    const int32_t M = INT32_MAX, m = INT32_MIN;
    const Row wide[] = {
        {"the int32 diagonal through the centre", {m, m, M, M}, 0, 0, true},
        {"the int32 diagonal through the excluded upper left corner", {m, m, M, M}, 1, 0, false},
        {"the int32 diagonal through the lower left corner", {m, m, M, M}, 1, 1, true},
        {"nearly horizontal through the excluded upper left corner", {m, 0, M, 1}, 0, 0, false},
        {"nearly horizontal through the lower left corner", {m, 0, M, 1}, 0, 1, true},
        {"nearly horizontal through the pixel to the right", {m, 0, M, 1}, 1, 1, true},
    };
    for (const Row &r : wide) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(SegmentMeetsPixel(r.s.x1, r.s.y1, r.s.x2, r.s.y2, r.cx, r.cy), r.meets);
        // Every centre here lies in its segment's box.
        EXPECT_EQ(SegmentMeetsPixelInBox(r.s.x1, r.s.y1, r.s.x2, r.s.y2, r.cx, r.cy), r.meets);
    }
    // The variant for centres within the segment's box, on short steps and on steps past
    // 2^28, where it takes the general test.
    auto inBox = [](const Seg &s, int64_t px, int64_t py) {
        return px >= std::min(s.x1, s.x2) && px <= std::max(s.x1, s.x2) &&
               py >= std::min(s.y1, s.y2) && py <= std::max(s.y1, s.y2);
    };
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> c(-6, 6);
    for (int k = 0; k < 200000; ++k) {
        Seg s{c(rng), c(rng), c(rng), c(rng)};
        if (s.x1 == s.x2 && s.y1 == s.y2) continue;
        int32_t px = c(rng), py = c(rng);
        const bool meets = MeetsPixelByClipping(s, px, py);
        ASSERT_EQ(SegmentMeetsPixel(s.x1, s.y1, s.x2, s.y2, px, py), meets)
            << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ") pixel " << px << ","
            << py;
        if (inBox(s, px, py)) {
            ASSERT_EQ(SegmentMeetsPixelInBox(s.x1, s.y1, s.x2, s.y2, px, py), meets)
                << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ") pixel " << px
                << "," << py;
        }
    }
    // Segments from a few units to 2^30 long, pixels within two units of a point on them:
    // short ones take the 64-bit sums, long ones the exact products. Up to 2^29 a coordinate
    // keeps the clipping's products below 2^63.
    std::uniform_int_distribution<int64_t> far(-(INT64_C(1) << 29), INT64_C(1) << 29);
    std::uniform_int_distribution<int> scale(1, 29);
    for (int k = 0; k < 200000; ++k) {
        const int64_t reach = INT64_C(1) << scale(rng);
        Seg s{far(rng), far(rng), 0, 0};
        std::uniform_int_distribution<int64_t> step(-reach, reach);
        s.x2 = std::max(-(INT64_C(1) << 29), std::min(INT64_C(1) << 29, s.x1 + step(rng)));
        s.y2 = std::max(-(INT64_C(1) << 29), std::min(INT64_C(1) << 29, s.y1 + step(rng)));
        if (s.x1 == s.x2 && s.y1 == s.y2) continue;
        const long double t = std::uniform_real_distribution<double>(0, 1)(rng);
        const int32_t px = (int32_t)std::llround(s.x1 + t * (s.x2 - s.x1)) + c(rng) / 3,
                      py = (int32_t)std::llround(s.y1 + t * (s.y2 - s.y1)) + c(rng) / 3;
        const bool meets = MeetsPixelByClipping(s, px, py);
        ASSERT_EQ(SegmentMeetsPixel(s.x1, s.y1, s.x2, s.y2, px, py), meets)
            << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ") pixel " << px << ","
            << py;
        if (inBox(s, px, py)) {
            ASSERT_EQ(SegmentMeetsPixelInBox(s.x1, s.y1, s.x2, s.y2, px, py), meets)
                << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ") pixel " << px
                << "," << py;
        }
    }
}

TEST(SnapRounding, RoundedMeetingKindsAndPoints) {
    struct Row {
        const char *what;
        Seg a, b;
        SegmentMeeting kind;
        int32_t x, y;
    };
    const int32_t M = INT32_MAX, m = INT32_MIN;
    const Row rows[] = {
        {"crossing at a grid point", {0, 0, 4, 4}, {0, 4, 4, 0}, SegmentMeeting::Crossing, 2, 2},
        {"crossing at a half point rounds up",
         {0, 0, 1, 1},
         {0, 1, 1, 0},
         SegmentMeeting::Crossing,
         1,
         1},
        {"crossing at (-0.5, -0.5) rounds up",
         {-1, -1, 0, 0},
         {-1, 0, 0, -1},
         SegmentMeeting::Crossing,
         0,
         0},
        {"an end on the other's inside",
         {0, 0, 10, 0},
         {5, 0, 7, 9},
         SegmentMeeting::Touching,
         5,
         0},
        {"a shared end", {0, 0, 10, 0}, {10, 0, 12, 9}, SegmentMeeting::Touching, 10, 0},
        {"parallel apart", {0, 0, 10, 1}, {0, 1, 10, 2}, SegmentMeeting::None, 0, 0},
        {"collinear overlap", {0, 0, 10, 5}, {4, 2, 14, 7}, SegmentMeeting::Overlap, 0, 0},
        {"the same segment", {0, 0, 10, 5}, {10, 5, 0, 0}, SegmentMeeting::Overlap, 0, 0},
        {"collinear end to end", {0, 0, 2, 1}, {2, 1, 4, 2}, SegmentMeeting::Touching, 2, 1},
        {"collinear apart", {0, 0, 2, 1}, {4, 2, 6, 3}, SegmentMeeting::None, 0, 0},
        {"near miss of a sliver's tip",
         {0, 0, 125, 336},
         {118, 317, 200, 317},
         SegmentMeeting::None,
         0,
         0},
        // Crossing at (0, 1/2 - 1/(2(M - m))): just below one half, rounds to 0.
        {"the int32 diagonals", {m, m, M, M}, {m, M, M, m}, SegmentMeeting::Crossing, 0, 0},
        {"long and nearly parallel", {m, 0, M, 1}, {m, 1, M, 0}, SegmentMeeting::Crossing, 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        int32_t x = 0, y = 0;
        EXPECT_EQ(
            RoundedMeeting(r.a.x1, r.a.y1, r.a.x2, r.a.y2, r.b.x1, r.b.y1, r.b.x2, r.b.y2, x, y),
            r.kind);
        if (r.kind == SegmentMeeting::Crossing || r.kind == SegmentMeeting::Touching) {
            EXPECT_EQ(x, r.x);
            EXPECT_EQ(y, r.y);
        }
    }
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> c(-3000, 3000);
    for (int k = 0; k < 100000; ++k) {
        Seg a{c(rng), c(rng), c(rng), c(rng)}, b{c(rng), c(rng), c(rng), c(rng)};
        int64_t xn, yn, den;
        if (!ProperCrossing(a, b, xn, yn, den)) continue;
        int32_t x, y;
        ASSERT_EQ(RoundedMeeting(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2, x, y),
                  SegmentMeeting::Crossing);
        ASSERT_EQ(x, RoundFraction(xn, den));
        ASSERT_EQ(y, RoundFraction(yn, den));
    }
}

}  // namespace
