#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

namespace {

TEST(Rounding, TheTwoRulesDifferOnlyOnNegativeHalves) {
    struct Case {
        long double v;
        int64_t away, up;
    } cases[] = {
        {2.5L, 3, 3},
        {-2.5L, -3, -2},
        {0.5L, 1, 1},
        {-0.5L, -1, 0},
        {1.49L, 1, 1},
        {-1.49L, -1, -1},
        {-1.51L, -2, -2},
        {7.07L, 7, 7},
        {0, 0, 0},
        {-0.0L, 0, 0},
        {1e30L, INT64_C(1) << 62, INT64_C(1) << 62},
        {-1e30L, -(INT64_C(1) << 62), -(INT64_C(1) << 62)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RoundHalfAway(c.v), c.away) << static_cast<double>(c.v);
        EXPECT_EQ(RoundHalfUp(c.v), c.up) << static_cast<double>(c.v);
    }
    long double nan = std::nanl("");
    EXPECT_EQ(RoundHalfAway(nan), 0);
    EXPECT_EQ(RoundHalfUp(nan), 0);
}

// Both rules against their definitions by std::floor and std::trunc, and the double rule
// against the long double one, on values at and next to halves and integers, at the range's
// ends and at random.
TEST(Rounding, RulesMatchTheirDefinitionsNextToHalves) {
    auto saturate = [](long double t) -> int64_t {
        const long double limit = 4611686018427387904.0L;
        if (t >= limit) return INT64_C(4611686018427387904);
        if (t <= -limit) return -INT64_C(4611686018427387904);
        return t != t ? 0 : static_cast<int64_t>(t);
    };
    auto away = [&](long double v) {
        return saturate(v >= 0 ? std::trunc(v + 0.5L) : std::trunc(v - 0.5L));
    };
    auto up = [&](long double v) { return saturate(std::floor(v + 0.5L)); };
    std::vector<long double> values;
    for (long double base :
         {0.0L, 0.25L, 0.5L, 1.0L, 1.5L, 2.5L, 1e9L, 2147483647.5L, 4503599627370496.0L,
          9007199254740993.0L, 4611686018427387904.0L, 9.3e18L, 1e30L}) {
        for (long double b : {base, -base}) {
            const double d = static_cast<double>(b);
            values.insert(values.end(), {b, std::nextafter(b, 1e40L), std::nextafter(b, -1e40L),
                                         std::nextafter(d, 1e40), std::nextafter(d, -1e40)});
        }
    }
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> spread(-3e9, 3e9);
    for (int i = 0; i < 20000; ++i) {
        const double d = spread(rng);
        values.push_back(d);
        values.push_back(std::floor(d) + 0.5);
        values.push_back(std::nextafter(std::floor(d) + 0.5, 0.0));
    }
    for (long double v : values) {
        EXPECT_EQ(RoundHalfAway(v), away(v)) << static_cast<double>(v);
        EXPECT_EQ(RoundHalfUp(v), up(v)) << static_cast<double>(v);
        const double d = static_cast<double>(v);
        EXPECT_EQ(RoundHalfUp(d), up(d)) << d;
    }
    EXPECT_EQ(RoundHalfUp(std::nan("")), 0);
    EXPECT_EQ(RoundHalfUp(0.49999999999999994), 0);  // v + 0.5 rounds to 1 in double
}

TEST(Rounding, ClampCoordSaturates) {
    EXPECT_EQ(ClampCoord(INT64_C(3000000000)), INT32_MAX);
    EXPECT_EQ(ClampCoord(-INT64_C(3000000000)), INT32_MIN);
    EXPECT_EQ(ClampCoord(-17), -17);
}

TEST(WideInt, ProductsAreExactBeyondSixtyFourBits) {
    const int64_t m = 4294967295;  // the largest int32 difference
    WideInt sq = WideInt::Product(m, m);
    // (2^32 - 1)^2 = 2^64 - 2^33 + 1: exact in long double's 64-bit mantissa.
    EXPECT_EQ(sq.ToLongDouble(), 18446744065119617025.0L);
    EXPECT_EQ(WideInt::Product(-m, m).ToLongDouble(), -18446744065119617025.0L);
    EXPECT_EQ(WideInt::Product(INT64_MIN, INT64_MIN).ToLongDouble(),
              85070591730234615865843651857942052864.0L);  // 2^126
    // Two products 1 apart near 2^64 compare and subtract exactly.
    WideInt a = WideInt::Product(m + 1, m - 1), b = WideInt::Product(m, m);
    EXPECT_TRUE(a < b);
    EXPECT_EQ((a - b).Sign(), -1);
    EXPECT_EQ(b - a, WideInt(1));
    EXPECT_EQ(CrossSign(m + 1, m, m, m - 1), -1);
    EXPECT_EQ(CrossSign(m, m, m, m), 0);
    EXPECT_EQ(CrossSign(2, 0, 0, 3), 1);
    EXPECT_EQ(Cross(m, 0, 0, m).ToLongDouble(), 18446744065119617025.0L);
}

// The sign where 64-bit arithmetic is about to fail: each product fits while their difference
// does not, a product lands on INT64_MIN, or a product itself overflows.
TEST(WideInt, CrossSignAtTheEdgeOfSixtyFourBits) {
    const int64_t r = 3037000499;  // r^2 < 2^63 < (r + 1)^2
    const int64_t p31 = INT64_C(1) << 31, p32 = INT64_C(1) << 32;
    struct Row {
        const char *what;
        int64_t ax, ay, bx, by;
        int sign;
    } rows[] = {
        {"r^2 + r^2 overflows the difference", r, -r, r, r, 1},
        {"-r^2 - r^2 overflows the difference", -r, r, r, r, -1},
        {"r^2 - r^2 with both products near 2^63", r, r, r, r, 0},
        {"(r + 1)(r - 1) - r^2 = -1 near 2^63", r + 1, r, r, r - 1, -1},
        {"-2^63 - 1: a product at INT64_MIN", -p32, 1, 1, p31, -1},
        {"-2^63 + 1: a product at INT64_MIN", -p32, -1, 1, p31, -1},
        {"0 - (-2^63) overflows the difference", 0, -p32, p31, 5, 1},
        {"2^63 overflows a product", p32, 0, 0, p31, 1},
        {"2^64 - 2^64 with both products overflowing", p32, p32, p32, p32, 0},
        {"2^64 - (2^64 - 1)", p32, p32 - 1, p32 + 1, p32, 1},
    };
    for (const Row &w : rows) EXPECT_EQ(CrossSign(w.ax, w.ay, w.bx, w.by), w.sign) << w.what;
}

// Beyond 64 bits the value is rounded once, to nearest with ties to even, on either build.
TEST(WideInt, ConversionRoundsOnceBeyondSixtyFourBits) {
    const WideInt two64 = WideInt::Product(INT64_C(1) << 32, INT64_C(1) << 32);
    const WideInt two126 = WideInt::Product(INT64_MIN, INT64_MIN);
    struct Row {
        const char *what;
        WideInt v;
        long double expected;
    } rows[] = {
        {"2^64 + 1: a tie, to the even 2^64", two64 + 1, 18446744073709551616.0L},
        {"2^64 + 3: a tie, to the even 2^64 + 4", two64 + 3, 18446744073709551620.0L},
        {"-(2^64 + 3)", -(two64 + 3), -18446744073709551620.0L},
        {"2^64 + 5: a tie, to the even 2^64 + 4", two64 + 5, 18446744073709551620.0L},
        {"2^127 - 1: rounds up to the next power", two126 - 1 + two126,
         170141183460469231731687303715884105728.0L},
        {"-2^127", -two126 * 2, -170141183460469231731687303715884105728.0L},
    };
    for (const Row &r : rows) EXPECT_EQ(r.v.ToLongDouble(), r.expected) << r.what;
}

#if defined(__i386__) || defined(__x86_64__)
// The value of w taken while the x87 rounds to double precision, as some libraries leave it,
// read back as an integer.
__attribute__((noinline)) int64_t ConvertedAtDoublePrecision(const WideInt *w) {
    fpu_control_t saved, reduced;
    _FPU_GETCW(saved);
    reduced = (saved & ~_FPU_EXTENDED) | _FPU_DOUBLE;
    _FPU_SETCW(reduced);
    asm volatile("" ::: "memory");
    volatile long double v = w->ToLongDouble();
    asm volatile("" ::: "memory");
    _FPU_SETCW(saved);
    return static_cast<int64_t>(v);
}

// Values within int64 are loaded whole, so a reduced precision does not round them; negative
// ones and those past 2^53 used to go through sums that did.
TEST(WideInt, ConversionWithinInt64IsExactAtReducedPrecision) {
    const int64_t values[] = {-1,
                              -((INT64_C(1) << 62) + 1),
                              (INT64_C(1) << 53) + 1,
                              INT64_MAX,
                              INT64_MIN,
                              -INT64_C(3037000499) * INT64_C(3037000499)};
    for (int64_t v : values) {
        const WideInt w(v);
        EXPECT_EQ(ConvertedAtDoublePrecision(&w), v);
    }
}
#endif

TEST(WideInt, ArithmeticIdentitiesOnRandomValues) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        int shift = static_cast<int>(rng() % 34);
        auto draw = [&]() {
            int64_t v = static_cast<int64_t>(rng() >> (30 + shift));
            return (rng() & 1) ? -v : v;
        };
        int64_t a = draw(), b = draw(), c = draw(), d = draw();
        WideInt ab = WideInt::Product(a, b);
        EXPECT_EQ(ab, WideInt::Product(b, a));
        EXPECT_EQ(ab + WideInt::Product(a, c), WideInt::Product(a, b + c));
        EXPECT_EQ(-ab, WideInt::Product(-a, b));
        WideInt diff = ab - WideInt::Product(c, d);
        EXPECT_EQ(diff.Sign(),
                  ab < WideInt::Product(c, d) ? -1 : (ab == WideInt::Product(c, d) ? 0 : 1));
        EXPECT_EQ(CrossSign(a, c, d, b), diff.Sign());
        // Three factors: associative, and a product by c is c sums of the same value.
        int64_t e = draw() >> 30;
        EXPECT_EQ(WideInt::Product(a, b, e), WideInt::Product(a, e) * b);
        WideInt sum;
        for (int64_t k = 0; k < (e < 0 ? -e : e) && k < 8; ++k) sum += e < 0 ? -ab : ab;
        if (e > -8 && e < 8) {
            EXPECT_EQ(ab * e, sum);
        }
        // Below 2^63 the value matches plain 64-bit arithmetic.
        if (a > -(INT64_C(1) << 31) && a < (INT64_C(1) << 31) && b > -(INT64_C(1) << 31) &&
            b < (INT64_C(1) << 31)) {
            EXPECT_EQ(ab, WideInt(a * b));
            EXPECT_EQ(ab.ToLongDouble(), static_cast<long double>(a * b));
        }
    }
}

// Three coordinate differences of the full int32 range: 2^96 and beyond 64 bits in each factor
// pair, where long double loses the low bits.
TEST(WideInt, ThreeFactorProductsAreExact) {
    const int64_t m = 4294967295;  // 2^32 - 1
    WideInt cube = WideInt::Product(m, m, m);
    // (2^32 - 1)^3 - (2^32 - 1)^2 (2^32 - 2) = (2^32 - 1)^2: exact only with every bit kept.
    EXPECT_EQ(cube - WideInt::Product(m, m, m - 1), WideInt::Product(m, m));
    EXPECT_EQ(WideInt::Product(-m, m, m), -cube);
    EXPECT_EQ(WideInt::Product(-m, -m, -m), -cube);
    EXPECT_EQ((WideInt::Product(m, m, m) - WideInt::Product(m, m, m + 1)).Sign(), -1);
    EXPECT_EQ(WideInt::Product(m, m) * -1, WideInt::Product(-m, m));
}

}  // namespace
