#include "geometry/points/vertex_predicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

namespace {

// The axis-parallel meeting must be MeetRounded's own, rounding included: the corner square
// of the sizing cuts with it, and its results must not move by a unit.
void ExpectAsMeetRounded(const Segment &a, bool vertical, int32_t c, int32_t lo, int32_t hi,
                         const char *name) {
    const Segment side = vertical ? Segment(c, lo, c, hi) : Segment(lo, c, hi, c);
    int32_t x = 7, y = 7, along = 7;
    const bool expected = MeetRounded(a, side, x, y);
    ASSERT_EQ(MeetRoundedAxis(a, vertical, c, along), expected)
        << name << ": (" << a.x1 << ", " << a.y1 << ") - (" << a.x2 << ", " << a.y2 << ") at "
        << (vertical ? "x = " : "y = ") << c;
    if (expected)
        ASSERT_EQ(along, vertical ? y : x)
            << name << ": (" << a.x1 << ", " << a.y1 << ") - (" << a.x2 << ", " << a.y2 << ") at "
            << (vertical ? "x = " : "y = ") << c;
    else
        EXPECT_EQ(along, 7) << name;
}

TEST(VertexPredicates, MeetRoundedAxisByCase) {
    struct Case {
        const char *name;
        Segment a;
        bool vertical;
        int32_t c;
    } cases[] = {
        {"slanted across a vertical", Segment(0, 0, 10, 3), true, 5},
        {"slanted across a horizontal", Segment(0, 0, 10, 3), false, 2},
        {"half way rounds up", Segment(0, 0, 2, 1), true, 1},
        {"negative half way rounds up", Segment(0, 0, -2, -1), true, -1},
        {"45 degrees", Segment(-7, 3, 5, 15), false, -100},
        {"vertical against vertical", Segment(3, 0, 3, 9), true, 5},
        {"horizontal against horizontal", Segment(0, 4, 9, 4), false, 5},
        {"vertical across a horizontal", Segment(3, 0, 3, 9), false, 50},
        {"horizontal across a vertical", Segment(0, 4, 9, 4), true, -50},
        {"a point", Segment(2, 2, 2, 2), true, 0},
        {"a point against a horizontal", Segment(2, 2, 2, 2), false, 0},
        {"nearly parallel, far out", Segment(0, 0, 2000000000, 1), true, -2000000000},
        {"nearly parallel, clamped", Segment(0, 0, 1, 2000000000), false, INT32_MIN},
        {"at the range's ends", Segment(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 1), true,
         INT32_MAX},
        {"on the axis line itself", Segment(-5, 8, 9, 8), true, 8},
    };
    for (const Case &k : cases) ExpectAsMeetRounded(k.a, k.vertical, k.c, -3, 11, k.name);
}

TEST(VertexPredicates, MeetRoundedAxisAgreesOnRandomLines) {
    std::mt19937_64 rng(97);
    // Small spans meet near the origin with ties of half a unit; wide ones saturate.
    for (int32_t span : {4, 100, 1 << 20, INT32_MAX}) {
        std::uniform_int_distribution<int32_t> coord(-span, span);
        for (int i = 0; i < 20000; ++i) {
            Segment a(coord(rng), coord(rng), coord(rng), coord(rng));
            // Every fourth line runs along an axis or at 45 degrees.
            switch (i % 8) {
                case 0:
                    a.x2 = a.x1;
                    break;
                case 2:
                    a.y2 = a.y1;
                    break;
                case 4:
                    a.y2 = static_cast<int32_t>(
                        std::clamp<int64_t>(int64_t{a.y1} + a.x2 - a.x1, INT32_MIN, INT32_MAX));
                    break;
                default:
                    break;
            }
            const int32_t c = coord(rng);
            int32_t lo = coord(rng), hi = coord(rng);
            if (lo == hi) hi = lo == INT32_MAX ? lo - 1 : lo + 1;
            if (lo > hi) std::swap(lo, hi);
            ExpectAsMeetRounded(a, i % 2 == 0, c, lo, hi, "random");
        }
    }
}

// Lines along the axes and diagonals meet where the extended-precision intersection puts
// them, ties of half a unit and saturation far out included: the sizing's corners on such
// layouts take these points, and a unit off would move its results.
TEST(VertexPredicates, MeetRoundedOnAxesAndDiagonalsAsLineIntersection) {
    std::mt19937_64 rng(41);
    auto line = [&rng](int kind, std::uniform_int_distribution<int32_t> &coord) {
        Segment s(coord(rng), coord(rng), coord(rng), coord(rng));
        const int64_t run = int64_t{s.x2} - s.x1;
        switch (kind) {
            case 0:
                s.y2 = s.y1;
                break;
            case 1:
                s.x2 = s.x1;
                break;
            case 2:
            case 3: {
                // Shortened to stay in range, rising or falling.
                const int64_t room =
                    kind == 2 ? int64_t{INT32_MAX} - s.y1 : int64_t{s.y1} - INT32_MIN;
                const int64_t step = run >= 0 ? std::min(run, room) : -std::min(-run, room);
                s.x2 = static_cast<int32_t>(s.x1 + step);
                s.y2 = static_cast<int32_t>(kind == 2 ? s.y1 + step : s.y1 - step);
                break;
            }
            default:
                break;  // any slope, or a point once in a while
        }
        return s;
    };
    for (int32_t span : {3, 1000, INT32_MAX}) {
        std::uniform_int_distribution<int32_t> coord(-span, span);
        for (int i = 0; i < 40000; ++i) {
            const Segment a = line(i % 5, coord), b = line((i / 5) % 5, coord);
            double fx, fy;
            const bool meet = LineIntersection(a, b, fx, fy);
            int32_t x = 7, y = 7;
            ASSERT_EQ(MeetRounded(a, b, x, y), meet)
                << "(" << a.x1 << ", " << a.y1 << ") - (" << a.x2 << ", " << a.y2 << ") and ("
                << b.x1 << ", " << b.y1 << ") - (" << b.x2 << ", " << b.y2 << ")";
            if (!meet) {
                EXPECT_TRUE(x == 7 && y == 7);
                continue;
            }
            ASSERT_EQ(x, ClampCoord(RoundHalfUp(fx)))
                << "(" << a.x1 << ", " << a.y1 << ") - (" << a.x2 << ", " << a.y2 << ") and ("
                << b.x1 << ", " << b.y1 << ") - (" << b.x2 << ", " << b.y2 << ")";
            ASSERT_EQ(y, ClampCoord(RoundHalfUp(fy)));
        }
    }
}

}  // namespace
