// The floor and ceiling of a product over a divisor for coordinate differences, exact in 64
// bits where the product itself may not fit.
#pragma once

#include <cstdint>

// floor(a * b / c) and ceil(a * b / c) for c > 0, |a| <= c and |b| below 2^32, where the
// product of two coordinate differences may pass 63 bits: b = q c + r splits it into a q,
// below |b|, and a r, below c^2 and so within 64 unsigned bits. No 128-bit type: i386 has none.
inline int64_t FloorMulDiv(int64_t a, int64_t b, int64_t c, bool ceil) {
    const bool negative = (a < 0) != (b < 0) && a != 0 && b != 0;
    const uint64_t ua = a < 0 ? uint64_t(-a) : uint64_t(a), ub = b < 0 ? uint64_t(-b) : uint64_t(b);
    const uint64_t uc = uint64_t(c), q = ub / uc, r = ub % uc;
    const uint64_t ar = ua * r;
    const int64_t whole = int64_t(ua * q + ar / uc);
    const bool fraction = ar % uc != 0;
    if (negative) return -whole - (fraction && !ceil ? 1 : 0);
    return whole + (fraction && ceil ? 1 : 0);
}
