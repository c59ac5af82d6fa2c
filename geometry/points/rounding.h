// The two rules by which geometry turns an extended-precision result back into database
// units, and the saturating narrowing of a 64-bit coordinate to int32.
#pragma once

#include <cmath>
#include <cstdint>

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

// Half away from zero: 2.5 -> 3, -2.5 -> -3 (offsets, projections, distances, means).
inline int64_t RoundHalfAway(long double v) {
    return rounding_detail::Saturate(v >= 0 ? std::trunc(v + 0.5L) : std::trunc(v - 0.5L));
}

// floor(v + 0.5): 2.5 -> 3, -2.5 -> -2 (intersection points, column heights, circle points).
inline int64_t RoundHalfUp(long double v) {
    return rounding_detail::Saturate(std::floor(v + 0.5L));
}

// A coordinate computed in 64 bits stored back as int32, saturating instead of wrapping.
inline int32_t ClampCoord(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}
