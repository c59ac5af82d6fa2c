#include "geometry/points/segment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

Segment S(int32_t a, int32_t b, int32_t c, int32_t d) {
    return Segment(a, b, c, d);
}

TEST(Segment, ShiftMovesAlongTheRightHandNormal) {
    struct Case {
        Segment in;
        int32_t d;
        Segment out;
    } cases[] = {
        {S(0, 0, 10, 0), 5, S(0, -5, 10, -5)},  {S(0, 0, 0, 10), 5, S(5, 0, 5, 10)},
        {S(0, 0, 3, 4), 5, S(4, -3, 7, 1)},     {S(10, 0, 0, 0), 5, S(10, 5, 0, 5)},
        {S(0, 10, 0, 0), 5, S(-5, 10, -5, 0)},  {S(3, 3, 3, 3), 2, S(1, 3, 1, 3)},
        {S(0, 0, 10, 10), -2, S(-1, 1, 9, 11)},  // a diagonal as any slant: 1.414 rounds to 1
        {S(0, 0, 3, 4), -5, S(-4, 3, -1, 7)},
    };
    for (const Case &c : cases) {
        Segment s = c.in;
        EXPECT_EQ(s.Shifted(c.d), c.out)
            << c.in.x1 << "," << c.in.y1 << "," << c.in.x2 << "," << c.in.y2 << " by " << c.d;
        EXPECT_EQ(s, c.in);
        s.Shift(c.d);
        EXPECT_EQ(s, c.out);
    }
    // Far out near the limit the result saturates instead of wrapping.
    Segment edge = S(INT32_MAX - 1, 0, INT32_MAX - 1, 10);
    edge.Shift(5);
    EXPECT_EQ(edge.x1, INT32_MAX);
}

// A diagonal moves as the extended-precision quotient d * (its dy, -dx) / length rounds, for
// any distance and length, whichever distance shifted a diagonal before: near half-integers (the
// distances of the convergents of sqrt(2) put d / sqrt(2) within 1 / (6 d) of one), at the range's
// ends and in every direction.
TEST(Segment, ShiftOfADiagonalAsTheQuotientRounds) {
    auto expected = [](const Segment &e, int32_t d) {
        const long double len = std::sqrt(static_cast<long double>(e.Dx()) * e.Dx() +
                                          static_cast<long double>(e.Dy()) * e.Dy());
        const int64_t mx = RoundHalfAway(e.Dy() * static_cast<long double>(d) / len);
        const int64_t my = -RoundHalfAway(e.Dx() * static_cast<long double>(d) / len);
        return S(ClampCoord(e.x1 + mx), ClampCoord(e.y1 + my), ClampCoord(e.x2 + mx),
                 ClampCoord(e.y2 + my));
    };
    std::vector<int32_t> distances = {0,
                                      1,
                                      -1,
                                      2,
                                      3,
                                      5,
                                      7,
                                      12,
                                      17,
                                      29,
                                      41,
                                      70,
                                      99,
                                      169,
                                      239,
                                      (1 << 25) - 1,
                                      -((1 << 25) - 1),
                                      1 << 25,
                                      INT32_MAX,
                                      INT32_MIN + 1};
    // Numerators and denominators of the convergents of sqrt(2), both signs.
    for (int64_t p = 1, q = 1; p < INT32_MAX / 3;) {
        distances.push_back(static_cast<int32_t>(p)), distances.push_back(static_cast<int32_t>(q));
        distances.push_back(static_cast<int32_t>(-p));
        const int64_t np = p + 2 * q, nq = p + q;
        p = np, q = nq;
    }
    std::mt19937 rng(2718);
    std::uniform_int_distribution<int32_t> any(-(1 << 26), 1 << 26), coord(-1000000, 1000000);
    for (int i = 0; i < 20000; ++i) distances.push_back(any(rng));
    for (size_t i = 0; i < distances.size(); ++i) {
        const int32_t d = distances[i];
        const int32_t x = coord(rng), y = coord(rng);
        const int64_t k = i % 3 == 0   ? 1
                          : i % 3 == 1 ? std::abs(coord(rng)) / 7 + 1
                                       : INT32_MAX / 2;
        const int sx = i % 2 ? 1 : -1, sy = i % 4 < 2 ? 1 : -1;
        const Segment e = S(x, y, ClampCoord(x + sx * k), ClampCoord(y + sy * k));
        if (std::abs(int64_t{e.x2} - e.x1) != std::abs(int64_t{e.y2} - e.y1)) continue;
        // Again by the same distance, and by an earlier one, after the step for d was taken.
        for (const int32_t by : {d, d, distances[i / 2]})
            ASSERT_EQ(e.Shifted(by), expected(e, by))
                << e.x1 << "," << e.y1 << "," << e.x2 << "," << e.y2 << " by " << by;
    }
}

// Any slanted edge moves as the extended-precision quotients d * (dy, -dx) / length round,
// though doubles propose them: checked over runs of distances long enough to bring the
// quotients within 2e-6 of a half-integer (where the doubles cannot tell), on random
// edges and distances, and at the ends of the coordinate and distance ranges.
TEST(Segment, ShiftOfASlantedEdgeAsTheQuotientsRound) {
    auto quotient = [](const Segment &e, int64_t v, int32_t d) {
        const long double len = std::sqrt(static_cast<long double>(e.Dx()) * e.Dx() +
                                          static_cast<long double>(e.Dy()) * e.Dy());
        return v * static_cast<long double>(d) / len;
    };
    auto expected = [&](const Segment &e, int32_t d) {
        const int64_t mx = RoundHalfAway(quotient(e, e.Dy(), d));
        const int64_t my = -RoundHalfAway(quotient(e, e.Dx(), d));
        return S(ClampCoord(e.x1 + mx), ClampCoord(e.y1 + my), ClampCoord(e.x2 + mx),
                 ClampCoord(e.y2 + my));
    };
    auto check = [&](const Segment &e, int32_t d) {
        if (e.Dx() == 0 || e.Dy() == 0 || e.Dx() == e.Dy() || e.Dx() == -e.Dy()) return;
        ASSERT_EQ(e.Shifted(d), expected(e, d))
            << e.x1 << "," << e.y1 << "," << e.x2 << "," << e.y2 << " by " << d;
    };
    // Distance of q from the nearest half-integer.
    auto offHalf = [](long double q) {
        const long double f = q - std::floor(q);
        return std::fabs(f - 0.5L);
    };
    int nearTies = 0;
    const Segment runs[] = {S(0, 0, 1, 2),        S(5, -7, 2, 0),          S(-3, 4, 11, -1),
                            S(100, 200, -37, 91), S(0, 0, 123457, -98765), S(1, 1, -2, 3)};
    for (const Segment &e : runs) {
        for (int32_t d = -300000; d <= 300000; ++d) {
            if (offHalf(quotient(e, e.Dy(), d)) < 2e-6L || offHalf(quotient(e, e.Dx(), d)) < 2e-6L)
                ++nearTies;
            check(e, d);
        }
    }
    EXPECT_GT(nearTies, 10);
    // Distances that put a quotient within about 1 / d of a half-integer: the denominators q of
    // the convergents p / q of 2 |v| / length with p odd, and their odd multiples.
    const Segment slants[] = {S(0, 0, 1, 2),  S(0, 0, 2, -3),     S(0, 0, -7, 5),
                              S(0, 0, 1, 10), S(0, 0, 1000, 999), S(0, 0, 40000, -123)};
    int closer = 0;
    for (const Segment &e : slants) {
        for (const int64_t v : {e.Dy(), e.Dx()}) {
            const long double alpha = 2 * std::fabs(quotient(e, v, 1));
            long double x = alpha;
            int64_t p0 = 1, q0 = 0, p1 = static_cast<int64_t>(std::floor(x)), q1 = 1;
            while (q1 < INT32_MAX) {
                if (p1 % 2 != 0) {
                    for (int64_t m = 1; m * q1 <= INT32_MAX; m += 2) {
                        const int32_t d = static_cast<int32_t>(m * q1);
                        if (offHalf(quotient(e, v, d)) < 1e-7L) ++closer;
                        check(e, d);
                        check(e, -d);
                        if (m > 7) break;
                    }
                }
                const long double frac = x - std::floor(x);
                if (frac < 1e-12L) break;
                x = 1 / frac;
                const int64_t a = static_cast<int64_t>(std::floor(x));
                const int64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
                p0 = p1, q0 = q1, p1 = p2, q1 = q2;
            }
        }
    }
    EXPECT_GT(closer, 10);
    std::mt19937 rng(3141);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), small(-50, 50);
    for (int i = 0; i < 200000; ++i) {
        const int32_t x = any(rng), y = any(rng);
        const Segment e = i % 2 ? S(x, y, any(rng), any(rng))
                                : S(x, y, ClampCoord(int64_t{x} + small(rng)),
                                    ClampCoord(int64_t{y} + small(rng)));
        const int32_t d = i % 3 == 0 ? small(rng) : any(rng);
        check(e, d);
    }
    const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 1, INT32_MAX};
    for (int32_t a : ends)
        for (int32_t b : ends)
            for (int32_t d : ends) {
                check(S(a, b, b, a), d);
                check(S(a, 0, b, 1), d);
                check(S(0, a, 3, b), d);
            }
}

TEST(Segment, ExtendLengthensBothEnds) {
    struct Case {
        Segment in;
        int32_t d;
        Segment out;
    } cases[] = {
        {S(0, 0, 10, 0), 2, S(-2, 0, 12, 0)},    {S(10, 0, 0, 0), 2, S(12, 0, -2, 0)},
        {S(0, 0, 0, 10), 2, S(0, -2, 0, 12)},    {S(0, 10, 0, 0), -2, S(0, 8, 0, 2)},
        {S(0, 0, 10, 10), 3, S(-2, -2, 12, 12)}, {S(10, 0, 0, 10), 3, S(12, -2, -2, 12)},
        {S(0, 0, 3, 4), 5, S(-3, -4, 6, 8)},
    };
    for (const Case &c : cases) {
        Segment s = c.in;
        s.Extend(c.d);
        EXPECT_EQ(s, c.out) << c.in.x1 << "," << c.in.y1 << "," << c.in.x2 << "," << c.in.y2;
    }
}

TEST(Segment, PointsAlongAndBeyond) {
    struct Case {
        Segment s;
        int32_t d;
        int mode;  // 0 from start, 1 beyond start, 2 beyond end
        int32_t x, y;
    } cases[] = {
        {S(0, 0, 20, 20), 10, 0, 7, 7},  {S(0, 0, -20, 20), 10, 0, -7, 7},
        {S(0, 0, 10, 0), 3, 0, 3, 0},    {S(10, 0, 0, 0), 3, 0, 7, 0},
        {S(5, 5, 5, 5), 2, 0, 3, 5},     {S(0, 10, 0, 0), 4, 0, 0, 6},
        {S(0, 0, 3, 4), 10, 0, 6, 8},    {S(0, 0, 10, 0), -3, 2, 7, 0},
        {S(0, 0, 10, 0), 3, 1, -3, 0},   {S(10, 0, 0, 0), 3, 1, 13, 0},
        {S(0, 0, 0, 10), 2, 1, 0, -2},   {S(0, 0, 0, 10), 2, 2, 0, 12},
        {S(0, 10, 0, 0), 2, 2, 0, -2},   {S(0, 0, 10, 10), 3, 1, -2, -2},
        {S(0, 0, 10, 10), 3, 2, 12, 12}, {S(10, 10, 0, 0), 3, 2, -2, -2},
        {S(0, 0, 3, 4), 5, 2, 6, 8},     {S(0, 0, 3, 4), 5, 1, -3, -4},
    };
    for (const Case &c : cases) {
        int32_t x = 99, y = 99;
        if (c.mode == 0)
            c.s.PointFromStart(c.d, x, y);
        else
            c.s.PointBeyond(c.d, c.mode - 1, x, y);
        EXPECT_EQ(x, c.x) << "mode " << c.mode << " d " << c.d << " seg " << c.s.x1 << "," << c.s.y1
                          << "," << c.s.x2 << "," << c.s.y2;
        EXPECT_EQ(y, c.y) << "mode " << c.mode << " d " << c.d;
    }
}

TEST(Segment, Distance2ToTheNearestPoint) {
    struct Case {
        Segment s;
        int32_t px, py;
        long double d2;
    } cases[] = {
        {S(0, 0, 10, 0), 5, 3, 9},    {S(0, 0, 10, 0), -3, 4, 25},  {S(0, 0, 0, 10), 2, 12, 8},
        {S(0, 0, 10, 10), 0, 10, 50}, {S(0, 0, 10, 10), 12, 12, 8}, {S(4, 4, 4, 4), 7, 8, 25},
        {S(0, 0, 10, 10), 5, 5, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.s.Distance2(c.px, c.py), c.d2) << c.px << "," << c.py;
}

// The foot lies on the line, not only the segment; off the axes it is rounded to the nearest
// grid point (no case here lies near a half).
TEST(Segment, FootOnTheLine) {
    struct Case {
        Segment s;
        Point p, foot;
    };
    const Case cases[] = {
        {Segment(0, 0, 0, 10), Point(5, 3), Point(0, 3)},       // vertical
        {Segment(0, 0, 10, 0), Point(-4, 7), Point(-4, 0)},     // horizontal, before the start
        {Segment(0, 0, 10, 10), Point(4, 0), Point(2, 2)},      // 45 degrees, exact
        {Segment(0, 0, 4, 2), Point(0, 5), Point(2, 1)},        // exact off the axes
        {Segment(0, 0, 3, 1), Point(1, 3), Point(2, 1)},        // (1.8, 0.6)
        {Segment(0, 0, -3, -1), Point(-1, -3), Point(-2, -1)},  // (-1.8, -0.6)
        {Segment(0, 0, 3, 1), Point(30, 10), Point(30, 10)},    // on the line past the end
    };
    for (const Case &c : cases) {
        Point f = c.s.Foot(c.p);
        EXPECT_EQ(f.x, c.foot.x) << c.p.x << "," << c.p.y;
        EXPECT_EQ(f.y, c.foot.y) << c.p.x << "," << c.p.y;
    }
}

TEST(Segment, IntersectFindsCrossingsTouchesAndCollinearOverlaps) {
    struct Case {
        Segment a, b;
        int result;
        int32_t x, y;
    } cases[] = {
        {S(0, 0, 10, 0), S(5, 0, 20, 0), 0, 0, 0},
        {S(0, 0, 10, 0), S(5, -5, 5, 5), 1, 5, 0},
        {S(0, 0, 10, 0), S(10, 0, 10, 10), 1, 10, 0},
        {S(0, 0, 10, 0), S(11, -5, 11, 5), -1, 0, 0},
        {S(0, 0, 10, 0), S(0, 1, 10, 5), -1, 0, 0},
        {S(0, 0, 10, 0), S(1, -1, 2, 2), 1, 1, 0},  // x = 1 + 1/3, rounded
        {S(0, 0, 10, 10), S(0, 10, 10, 0), 1, 5, 5},
        {S(0, 0, 10, 10), S(0, 10, 4, 6), -1, 0, 0},
        {S(5, -5, 5, 5), S(0, 0, 10, 4), 1, 5, 2},
        {S(5, -5, 5, 5), S(0, 3, 10, 3), 1, 5, 3},
        {S(0, 0, 7, 3), S(0, 3, 7, 0), 1, 4, 2},  // (3.5, 1.5) rounds up
        // The lines cross just past an end of a: the rounded point lands on that end, or
        // within the box slack of it, yet the segments do not meet.
        {S(0, 0, 10, 0), S(-1, -2, 0, 1), -1, 0, 0},                // x = -1/3
        {S(0, 0, 0, 10), S(-1, 10, 2, 11), -1, 0, 0},               // y = 10 + 1/3
        {S(0, 0, 1000, 1), S(-1, -5000000, 1, 5000001), -1, 0, 0},  // x about -1e-7
        {S(70, 27060, 184, 27045), S(43, 27151, 79, 27028), -1, 0, 0},
        // The same pairs moved a unit to meet: an end of a on b.
        {S(0, 0, 10, 0), S(-1, -3, 1, 3), 1, 0, 0},
        {S(0, 0, 1000, 1), S(-1, -5000000, 1, 5000000), 1, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t x = 0, y = 0;
        int r = c.a.Intersect(c.b, x, y);
        EXPECT_EQ(r, c.result) << c.b.x1 << "," << c.b.y1 << "," << c.b.x2 << "," << c.b.y2;
        if (r == 1 && c.result == 1) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }
    // Two long segments whose crossing test needs more than 64 bits.
    int32_t x, y;
    EXPECT_EQ(S(-2000000000, -1, 2000000000, 1).Intersect(S(-1, -2000000000, 1, 2000000000), x, y),
              1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(Segment, LineIntersectionOfInfiniteLines) {
    struct Case {
        Segment a, b;
        bool ok;
        double x, y;
    } cases[] = {
        {S(0, 0, 10, 10), S(0, 10, 10, 0), true, 5, 5},
        {S(3, 0, 3, 1), S(0, 0, 10, 5), true, 3, 1.5},
        {S(0, 0, 10, 5), S(3, 0, 3, 1), true, 3, 1.5},
        {S(0, 2, 1, 2), S(0, 0, 4, 8), true, 1, 2},
        {S(0, 0, 1, 0), S(5, 5, 9, 5), false, 0, 0},
        {S(0, 0, 0, 1), S(5, 5, 5, 9), false, 0, 0},
        {S(0, 0, 2, 1), S(0, 1, 4, 3), false, 0, 0},
        {S(4, 4, 4, 4), S(0, 0, 3, 7), false, 0, 0},  // zero length: parallel to everything
    };
    for (const Case &c : cases) {
        double x = 99, y = 99;
        EXPECT_EQ(LineIntersection(c.a, c.b, x, y), c.ok);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
    }
}

TEST(Segment, SideOfAndBoundingBox) {
    Segment s = S(0, 0, 10, 0);
    EXPECT_EQ(s.SideOf(Point(5, 5)), 1);
    EXPECT_EQ(s.SideOf(Point(5, -5)), -1);
    EXPECT_EQ(s.SideOf(Point(5, 0)), 0);
    EXPECT_EQ(s.SideOf(Point(15, 5)), 0);  // not ahead of the end
    EXPECT_EQ(S(10, 7, -3, 2).BoundingBox(), Box(-3, 2, 10, 7));
}

TEST(Segment, IntersectCircle) {
    Point p, q;
    ASSERT_TRUE(S(-10, 0, 10, 0).IntersectCircle(Point(0, 0), 5, p, q));
    EXPECT_EQ(p, Point(5, 0));
    EXPECT_EQ(q, Point(-5, 0));
    ASSERT_TRUE(S(3, -10, 3, 10).IntersectCircle(Point(0, 0), 5, p, q));
    EXPECT_EQ(p, Point(3, 4));
    EXPECT_EQ(q, Point(3, -4));
    EXPECT_FALSE(S(-10, 5, 10, 5).IntersectCircle(Point(0, 0), 5, p, q));  // tangent
    EXPECT_FALSE(S(-10, 9, 10, 9).IntersectCircle(Point(0, 0), 5, p, q));
    EXPECT_FALSE(S(1, 1, 1, 1).IntersectCircle(Point(0, 0), 5, p, q));
}

TEST(Segment, OverlapsBoxClipsInPlace) {
    const Box box(0, 0, 10, 10);
    struct Case {
        Segment in;
        bool ok;
        Segment out;
    } cases[] = {
        {S(2, 2, 8, 3), true, S(2, 2, 8, 3)},
        {S(-5, 5, 15, 5), true, S(0, 5, 10, 5)},
        {S(15, 5, -5, 5), true, S(10, 5, 0, 5)},
        {S(-5, -5, 15, 15), true, S(0, 0, 10, 10)},
        {S(5, -10, 5, 20), true, S(5, 0, 5, 10)},
        {S(-5, 0, 5, 5), true, S(0, 3, 5, 5)},  // y = 2.5 rounds up
        {S(-5, -5, -1, 20), false, Segment()},
        {S(0, -5, 0, 15), false, Segment()},    // along the left side
        {S(-5, 10, 15, 10), false, Segment()},  // along the top
        {S(-5, 20, 20, 12), false, Segment()},
    };
    for (const Case &c : cases) {
        Segment s = c.in;
        EXPECT_EQ(s.OverlapsBox(box), c.ok) << c.in.x1 << "," << c.in.y1;
        if (c.ok) {
            EXPECT_EQ(s, c.out) << c.in.x1 << "," << c.in.y1;
        }
    }
}

TEST(Quad, ContainsAndClipSegment) {
    Quad q{{Point(0, 0), Point(10, 0), Point(10, 3), Point(0, 3)}};
    EXPECT_EQ(q.Contains(5, 1), 2);
    EXPECT_EQ(q.Contains(0, 1), 1);
    EXPECT_EQ(q.Contains(10, 3), 1);
    EXPECT_EQ(q.Contains(5, 5), 0);

    struct Case {
        Segment in;
        bool ok;
        Segment out;
    } cases[] = {
        {S(5, -5, 5, 10), true, S(5, 0, 5, 3)},
        {S(5, 10, 5, -5), true, S(5, 3, 5, 0)},
        {S(2, 1, 20, 1), true, S(2, 1, 10, 1)},
        {S(20, 1, 2, 1), true, S(10, 1, 2, 1)},
        {S(1, 1, 2, 2), true, S(1, 1, 2, 2)},
        {S(-5, 0, 15, 0), false, S(-5, 0, 15, 0)},  // on the line of an edge
        {S(2, 0, 8, 0), false, S(2, 0, 8, 0)},
        {S(20, 20, 30, 30), false, S(20, 20, 30, 30)},
    };
    for (const Case &c : cases) {
        Segment s = c.in;
        EXPECT_EQ(q.ClipSegment(s), c.ok) << c.in.x1 << "," << c.in.y1;
        EXPECT_EQ(s, c.out) << c.in.x1 << "," << c.in.y1;
    }
}

// The quad of the 45-degree edge (100, 100)->(0, 0) shifted by -10, as a width probe builds
// it: segments through its vertices are met on two edges at once.
// The quad beside an edge runs counter-clockwise on either side and holds the band between
// the edge and its shifted copy.
TEST(Quad, BesideEdgeOnEitherSide) {
    const Segment e(0, 0, 10, 0);
    for (int32_t d : {5, -5}) {
        const Quad q = Quad::BesideEdge(e, e.Shifted(d), d > 0);
        int64_t area2 = 0;
        for (int i = 0; i < 4; ++i) {
            const Point &a = q.p[i], &b = q.p[(i + 1) % 4];
            area2 += (int64_t)a.x * b.y - (int64_t)b.x * a.y;
        }
        EXPECT_EQ(area2, 100) << d;
        EXPECT_EQ(q.Contains(5, d > 0 ? -2 : 2), 2) << d;  // right of e is below it
        EXPECT_EQ(q.Contains(5, d > 0 ? 2 : -2), 0) << d;
    }
}

TEST(Quad, ClipSegmentThroughAVertex) {
    Quad q{{Point(100, 100), Point(0, 0), Point(7, -7), Point(107, 93)}};
    struct Case {
        const char *name;
        Segment in;
        bool ok;
        Segment out;
    } cases[] = {
        {"acute corner, ends on the border", S(0, 0, 14, 0), true, S(0, 0, 14, 0)},
        {"acute corner, far end outside", S(0, 0, 100, 0), true, S(0, 0, 14, 0)},
        {"reversed", S(100, 0, 0, 0), true, S(14, 0, 0, 0)},
        {"vertical edge into the far vertex", S(100, 0, 100, 100), true, S(100, 86, 100, 100)},
        {"diagonal between two vertices", S(0, 0, 107, 93), true, S(0, 0, 107, 93)},
        {"only touches a vertex", S(0, 0, -10, 0), false, S(0, 0, -10, 0)},
        {"passes a vertex outside", S(-10, 10, 10, -10), false, S(-10, 10, 10, -10)},
        {"one end strictly inside", S(50, 40, 0, 0), true, S(50, 40, 0, 0)},
    };
    for (const Case &c : cases) {
        Segment s = c.in;
        EXPECT_EQ(q.ClipSegment(s), c.ok) << c.name;
        EXPECT_EQ(s, c.out) << c.name;
    }
}

// The clip against lattice points of the segment, on random probe quads at scales that take
// each path of the exact arithmetic (64-bit, 128-bit quotients, and coordinates spanning the
// whole int32 range). s runs through n + 1 lattice points P + i D0; those in the closed quad
// (exact integer test) must lie on the piece, and the piece may reach at most one step past
// them. The ends are one rounding of an exact crossing each: half a unit per coordinate, so
// a cross or dot product with a vector (vx, vy) may be off by (|vx| + |vy|) / 2.
TEST(Quad, ClipSegmentCoversTheLatticePointsInsideOnRandomProbes) {
    struct Scale {
        const char *name;
        int64_t step;  // the largest component of D0
        int n;         // lattice steps along s
    } scales[] = {{"small", 3, 200}, {"large", 3 << 21, 200}, {"whole range", 1 << 28, 14}};
    std::mt19937_64 rng(41);
    for (const Scale &sc : scales) {
        int nonEmpty = 0;
        for (int iter = 0; iter < 4000; ++iter) {
            auto pick = [&](int64_t lo, int64_t hi) {
                return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
            };
            const int64_t span = sc.step * sc.n;
            int64_t d0x = pick(-sc.step, sc.step), d0y = pick(-sc.step, sc.step);
            if (d0x == 0 && d0y == 0) d0x = 1;
            const int n = static_cast<int>(pick(1, sc.n));
            int64_t px = pick(-span / 2, span / 2), py = pick(-span / 2, span / 2);
            if (px + n * d0x > INT32_MAX || px + n * d0x < INT32_MIN || py + n * d0y > INT32_MAX ||
                py + n * d0y < INT32_MIN)
                continue;
            auto coord = [&]() { return static_cast<int32_t>(pick(-span / 2, span / 2)); };
            Segment e(coord(), coord(), coord(), coord());
            if (iter % 5 == 0) e = Segment(e.x1, e.y1, e.x1, e.y2);  // axis-parallel
            if (iter % 7 == 0) {  // 45 degrees, where its far end stays on the grid's range
                const int64_t h = (int64_t{e.y2} - e.y1) / 2;
                if (e.x1 + h > INT32_MAX || e.x1 + h < INT32_MIN || e.y1 + h > INT32_MAX ||
                    e.y1 + h < INT32_MIN)
                    continue;
                e = Segment(e.x1, e.y1, static_cast<int32_t>(e.x1 + h),
                            static_cast<int32_t>(e.y1 + h));
            }
            if (e.x1 == e.x2 && e.y1 == e.y2) continue;
            const int32_t d = static_cast<int32_t>(pick(-span / 4, span / 4));
            if (d == 0) continue;
            const Quad q = Quad::BesideEdge(e, e.Shifted(d), d > 0);
            if (iter % 3 == 0) {
                // Through a quad vertex, or along a quad edge's direction.
                const Point &v = q.p[pick(0, 3)];
                int64_t i = pick(0, n);
                px = v.x - i * d0x;
                py = v.y - i * d0y;
                if (iter % 2 == 0) {
                    const Point &w = q.p[pick(0, 3)];
                    int64_t gx = int64_t{w.x} - v.x, gy = int64_t{w.y} - v.y;
                    int64_t g = std::max(std::llabs(gx), std::llabs(gy));
                    if (g != 0) {
                        d0x = gx * sc.step / g;
                        d0y = gy * sc.step / g;
                    }
                }
            }
            auto inRange = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
            if (!inRange(px) || !inRange(py) || !inRange(px + n * d0x) || !inRange(py + n * d0y) ||
                (d0x == 0 && d0y == 0))
                continue;
            const Segment s(static_cast<int32_t>(px), static_cast<int32_t>(py),
                            static_cast<int32_t>(px + n * d0x), static_cast<int32_t>(py + n * d0y));
            const int64_t dx = s.Dx(), dy = s.Dy();
            const long double slack = (std::fabs((long double)dx) + std::fabs((long double)dy)) / 2;
            // Lattice points in the closed quad, as dot products along s.
            int lo = -1, hi = -1;
            for (int i = 0; i <= n; ++i) {
                if (q.Contains(static_cast<int32_t>(px + i * d0x),
                               static_cast<int32_t>(py + i * d0y)) == 0)
                    continue;
                if (lo < 0) lo = i;
                hi = i;
            }
            bool onEdgeLine = false;
            for (int k = 0; k < 4; ++k) {
                const Point &u = q.p[k], &v = q.p[(k + 1) % 4];
                if (u == v) continue;
                onEdgeLine |= CrossSign(int64_t{v.x} - u.x, int64_t{v.y} - u.y, dx, dy) == 0 &&
                              CrossSign(int64_t{v.x} - u.x, int64_t{v.y} - u.y, int64_t{s.x1} - u.x,
                                        int64_t{s.y1} - u.y) == 0;
            }
            Segment piece = s;
            const bool ok = q.ClipSegment(piece);
            std::ostringstream where;
            where << sc.name << " s " << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2
                  << " quad " << q.p[0].x << "," << q.p[0].y << " " << q.p[1].x << "," << q.p[1].y
                  << " " << q.p[2].x << "," << q.p[2].y << " " << q.p[3].x << "," << q.p[3].y;
            if (!ok) {
                EXPECT_EQ(piece, s) << where.str();
                EXPECT_TRUE(onEdgeLine || lo == hi) << where.str();
                continue;
            }
            ++nonEmpty;
            ASSERT_FALSE(onEdgeLine) << where.str();
            // Dot products along s, in long double: exact for these magnitudes (below 2^64).
            auto along = [&](long double x, long double y) {
                return (x - s.x1) * dx + (y - s.y1) * dy;
            };
            const long double from = along(piece.x1, piece.y1), to = along(piece.x2, piece.y2);
            EXPECT_LT(from, to) << where.str();
            const long double stepDot = along(s.x1 + d0x, s.y1 + d0y);
            for (const Point &end : {Point(piece.x1, piece.y1), Point(piece.x2, piece.y2)}) {
                long double off =
                    ((long double)end.x - s.x1) * dy - ((long double)end.y - s.y1) * dx;
                EXPECT_LE(std::fabs(off), slack) << where.str();
                for (int k = 0; k < 4; ++k) {
                    const Point &u = q.p[k], &v = q.p[(k + 1) % 4];
                    long double ex = (long double)v.x - u.x, ey = (long double)v.y - u.y;
                    long double c =
                        ex * ((long double)end.y - u.y) - ey * ((long double)end.x - u.x);
                    EXPECT_GE(c, -(std::fabs(ex) + std::fabs(ey)) / 2) << where.str();
                }
            }
            if (lo >= 0) {
                EXPECT_LE(from, lo * stepDot + slack) << where.str();
                EXPECT_GE(to, hi * stepDot - slack) << where.str();
                EXPECT_GE(from, (lo - 1) * stepDot - slack) << where.str();
                EXPECT_LE(to, (hi + 1) * stepDot + slack) << where.str();
            }
        }
        EXPECT_GT(nonEmpty, 500) << sc.name;
    }
}

TEST(Circle, VertexCountsAreThreeOrFourTimesAPowerOfTwo) {
    struct Case {
        int32_t requested, made;
    } cases[] = {{32, 32}, {5, 6}, {7, 8}, {9, 12}, {10, 12}, {33, 48},
                 {0, 3},   {2, 3}, {3, 3}, {4, 4},  {6, 6},   {1000, 1024}};
    for (const Case &c : cases) {
        CircleRecord rec;
        rec.radius = 1000;
        rec.count = c.requested;
        CircleToPolygon(rec);
        EXPECT_EQ(rec.count, c.made) << c.requested;
        ASSERT_EQ(rec.vertices.size(), static_cast<size_t>(c.made));
        EXPECT_EQ(rec.vertices[0], Point(1000, 0));
        // Counter-clockwise, every vertex on the circle within rounding.
        long double area2 = 0;
        for (size_t i = 0; i < rec.vertices.size(); ++i) {
            const Point &a = rec.vertices[i], &b = rec.vertices[(i + 1) % rec.vertices.size()];
            area2 += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
            EXPECT_NEAR(std::hypot(a.x, a.y), 1000, 1.0) << c.requested << " vertex " << i;
        }
        EXPECT_GT(area2, 0) << c.requested;
    }
}

TEST(Circle, ThirtyTwoVerticesHitTheAxes) {
    CircleRecord rec;
    rec.cx = 100;
    rec.cy = -50;
    rec.radius = 1000;
    rec.count = 32;
    CircleToPolygon(rec);
    ASSERT_EQ(rec.count, 32);
    EXPECT_EQ(rec.vertices[0], Point(1100, -50));
    EXPECT_EQ(rec.vertices[8], Point(100, 950));
    EXPECT_EQ(rec.vertices[16], Point(-900, -50));
    EXPECT_EQ(rec.vertices[24], Point(100, -1050));
    EXPECT_EQ(rec.vertices[4], Point(807, 657));  // 45 degrees: 1000 / sqrt 2 = 707.1
}

}  // namespace
