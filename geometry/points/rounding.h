// The two rules by which geometry turns an extended-precision result back into database
// units, the exact quotient rounded by the second, and the saturating narrowing of a 64-bit
// coordinate to int32.
#pragma once

#include <cmath>
#include <cstdint>

#include "geometry/points/wide_int.h"

namespace rounding_detail {
// Far beyond any coordinate, yet sums of a few such values and an int32 cannot overflow.
constexpr long double kLimit = 4611686018427387904.0L;  // 2^62

// t holds an integral value (or NaN, which only a degenerate computation produces).
inline int64_t Saturate(long double t) {
    if (t >= kLimit) return INT64_C(4611686018427387904);
    if (t <= -kLimit) return -INT64_C(4611686018427387904);
    if (t != t) return 0;
    return static_cast<int64_t>(t);
}
}  // namespace rounding_detail

namespace rounding_detail {
// t converted to an integer in the current rounding mode, for |t| < 2^63. Where long double
// is the x87 format this is the one store the library's llrint makes, issued in place: with
// errno in play the compiler calls llrint out of line, spilling the whole x87 stack around
// the call.
inline int64_t Nearest(long double t) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    int64_t r;
    __asm__("fistpll %0" : "=m"(r) : "t"(t) : "st");
    return r;
#else
    return std::llrint(t);
#endif
}

// floor(t) and ceil(t) for |t| < 2^62 from the nearest integer, which needs no switch of the
// x87 rounding mode (std::floor, std::trunc and a cast to int64 each switch it twice): the
// nearest integer is t's floor or ceiling in any rounding mode, and the comparison with t
// is exact.
inline int64_t Floor(long double t) {
    const int64_t r = Nearest(t);
    return static_cast<long double>(r) > t ? r - 1 : r;
}
inline int64_t Ceil(long double t) {
    const int64_t r = Nearest(t);
    return static_cast<long double>(r) < t ? r + 1 : r;
}
}  // namespace rounding_detail

// floor(a / b) and ceil(a / b) of integers, b not 0, exactly (C++ division truncates).
inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

// Half away from zero: 2.5 -> 3, -2.5 -> -3 (offsets, projections, distances, means).
inline int64_t RoundHalfAway(long double v) {
    using namespace rounding_detail;
    if (v >= 0) {
        const long double t = v + 0.5L;
        return t < kLimit ? Floor(t) : Saturate(t);
    }
    const long double t = v - 0.5L;
    return t > -kLimit ? Ceil(t) : Saturate(t);  // NaN takes Saturate
}

// floor(v + 0.5): 2.5 -> 3, -2.5 -> -2 (intersection points, column heights, circle points).
inline int64_t RoundHalfUp(long double v) {
    using namespace rounding_detail;
    const long double t = v + 0.5L;
    return t < kLimit && t > -kLimit ? Floor(t) : Saturate(std::floor(t));
}

// The same for a double, without leaving the SSE unit where it holds doubles: v is its
// truncation i plus a fraction f = v - i in (-1, 1), both exact, and floor(v + 0.5) is i
// plus floor(f + 0.5), which comparisons of f decide.
inline int64_t RoundHalfUp(double v) {
    if (!(std::fabs(v) < 4611686018427387904.0)) return RoundHalfUp(static_cast<long double>(v));
    const int64_t i = static_cast<int64_t>(v);
    const double f = v - static_cast<double>(i);
    return i + (f >= 0.5) - (f < -0.5);
}

// floor((2 u dy + dx) / (2 dx)) for 0 < dx < 2^62 and |u| < 2^62: u dy / dx rounded half up,
// exactly. A numerator within 64 bits takes one integer division; otherwise extended
// precision proposes the quotient and exact products settle it. A quotient beyond 2^40 in
// magnitude, far outside the coordinate range, comes back as proposed, for the caller to
// saturate.
inline int64_t RoundedQuotient(int64_t u, int64_t dy, int64_t dx) {
    int64_t twice, n64;
    if (!__builtin_mul_overflow(u, 2 * dy, &twice) && !__builtin_add_overflow(twice, dx, &n64)) {
        const int64_t d = 2 * dx, q = n64 / d;
        return (n64 % d != 0 && n64 < 0) ? q - 1 : q;
    }
    const WideInt n = WideInt::Product(2 * u, dy) + WideInt(dx);
    const int64_t d = 2 * dx;
    int64_t q = RoundHalfUp((long double)u * dy / dx);
    if (q > (INT64_C(1) << 40) || q < -(INT64_C(1) << 40)) return q;
    while (WideInt::Product(q, d) > n) --q;
    while (WideInt::Product(q + 1, d) <= n) ++q;
    return q;
}

// A coordinate computed in 64 bits stored back as int32, saturating instead of wrapping.
constexpr int32_t ClampCoord(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}
