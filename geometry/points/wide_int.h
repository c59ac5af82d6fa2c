// Exact signed integers of up to 128 bits for products of coordinate differences, which
// outgrow 64 bits once coordinates use the whole int32 range. Native __int128 where the
// compiler has it, two 64-bit halves elsewhere (i386); both give the same values.
#pragma once

#include <cstdint>

class WideInt {
  public:
    WideInt() = default;
    WideInt(int64_t v) { Set(v); }  // NOLINT: implicit on purpose, like a built-in integer

    // a * b exactly.
    static WideInt Product(int64_t a, int64_t b);
    // a * b * c exactly, for factors whose product stays below 2^127 in magnitude (three
    // coordinate differences give at most 2^99).
    static WideInt Product(int64_t a, int64_t b, int64_t c) { return Product(a, b) * c; }
    // This value times c; exact while the result stays below 2^127 in magnitude.
    WideInt operator*(int64_t c) const;

    WideInt &operator+=(const WideInt &o);
    WideInt &operator-=(const WideInt &o);
    WideInt operator+(const WideInt &o) const { return WideInt(*this) += o; }
    WideInt operator-(const WideInt &o) const { return WideInt(*this) -= o; }
    WideInt operator-() const { return WideInt() - *this; }

    bool operator==(const WideInt &o) const;
    bool operator!=(const WideInt &o) const { return !(*this == o); }
    bool operator<(const WideInt &o) const;
    bool operator>(const WideInt &o) const { return o < *this; }
    bool operator<=(const WideInt &o) const { return !(o < *this); }
    bool operator>=(const WideInt &o) const { return !(*this < o); }

    // -1, 0 or 1.
    int Sign() const;
    // Correctly rounded at the x87's full precision, so exact below 2^64 in magnitude. A value
    // within int64 is loaded whole, which is exact whatever precision the x87 is set to;
    // larger ones are rounded in integers to 64 significant bits first, so no intermediate
    // sum rounds at a reduced precision. Its sign is always the value's; beyond that nothing
    // decides an order or a side by it: callers estimate a quotient that exact products then
    // settle, or measure (areas, feet, distances).
    long double ToLongDouble() const;

  private:
    void Set(int64_t v);
#ifdef __SIZEOF_INT128__
    __int128 v_ = 0;
#else
    // Two's complement over 128 bits; all arithmetic on the halves is unsigned.
    uint64_t lo_ = 0;
    uint64_t hi_ = 0;
#endif
};

// Sign of the cross product ax * by - ay * bx of two vectors whose components are
// differences (or sums) of int32 values.
inline int CrossSign(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    // Plain 64-bit arithmetic is exact while none of its three steps overflows, as none does for
    // components within int32 (products below 2^62); the checks cost less than range tests.
    int64_t u, v, c;
    if (!__builtin_mul_overflow(ax, by, &u) && !__builtin_mul_overflow(ay, bx, &v) &&
        !__builtin_sub_overflow(u, v, &c))
        return (c > 0) - (c < 0);
    return (WideInt::Product(ax, by) - WideInt::Product(ay, bx)).Sign();
}

// Sign of the dot product ax * bx + ay * by, components as for CrossSign.
inline int DotSign(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return CrossSign(ax, ay, -by, bx);
}

// Whether the cross product ax * by - ay * bx is zero, for two sides (a, b) of a triangle whose
// corners are int32 points. The product is twice the triangle's area, which lies in a square of
// side below 2^32: below 2^64 in magnitude, it is zero exactly when it is zero modulo 2^64,
// where unsigned products take it whole without range tests.
inline bool CrossIsZero(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return static_cast<uint64_t>(ax) * static_cast<uint64_t>(by) ==
           static_cast<uint64_t>(ay) * static_cast<uint64_t>(bx);
}

// The term of the edge from (x1, y1) to (x2, y2) in the shoelace sum of a ring's doubled
// area, (y1 + y2)(x1 - x2), exactly: the sum over a ring's edges is positive counter-clockwise.
inline WideInt AreaTerm(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return WideInt::Product(static_cast<int64_t>(y1) + y2, static_cast<int64_t>(x1) - x2);
}

// The cross product ax * by - ay * bx exactly.
inline WideInt Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return WideInt::Product(ax, by) - WideInt::Product(ay, bx);
}

#ifdef __SIZEOF_INT128__
inline void WideInt::Set(int64_t v) {
    v_ = v;
}
inline WideInt WideInt::Product(int64_t a, int64_t b) {
    WideInt r;
    r.v_ = static_cast<__int128>(a) * b;
    return r;
}
inline WideInt WideInt::operator*(int64_t c) const {
    WideInt r;
    r.v_ = v_ * c;
    return r;
}
inline WideInt &WideInt::operator+=(const WideInt &o) {
    v_ += o.v_;
    return *this;
}
inline WideInt &WideInt::operator-=(const WideInt &o) {
    v_ -= o.v_;
    return *this;
}
inline bool WideInt::operator==(const WideInt &o) const {
    return v_ == o.v_;
}
inline bool WideInt::operator<(const WideInt &o) const {
    return v_ < o.v_;
}
inline int WideInt::Sign() const {
    return (v_ > 0) - (v_ < 0);
}
inline long double WideInt::ToLongDouble() const {
    if (v_ == static_cast<int64_t>(v_)) return static_cast<long double>(static_cast<int64_t>(v_));
    return static_cast<long double>(v_);
}
#else
inline void WideInt::Set(int64_t v) {
    lo_ = static_cast<uint64_t>(v);
    hi_ = v < 0 ? ~UINT64_C(0) : 0;
}
namespace wide_int_detail {
// The full 128-bit product of two unsigned 64-bit values, from 32-bit halves.
inline void MulUnsigned(uint64_t ua, uint64_t ub, uint64_t &lo, uint64_t &hi) {
    uint64_t a0 = ua & 0xffffffffu, a1 = ua >> 32, b0 = ub & 0xffffffffu, b1 = ub >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    lo = (p00 & 0xffffffffu) | (mid << 32);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}
}  // namespace wide_int_detail

inline WideInt WideInt::Product(int64_t a, int64_t b) {
    uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    WideInt r;
    wide_int_detail::MulUnsigned(ua, ub, r.lo_, r.hi_);
    return (a < 0) != (b < 0) ? -r : r;
}
inline WideInt WideInt::operator*(int64_t c) const {
    // Modulo 2^128 two's complement multiplication gives the exact value while it fits.
    uint64_t uc = static_cast<uint64_t>(c);
    WideInt r;
    uint64_t carry;
    wide_int_detail::MulUnsigned(lo_, uc, r.lo_, carry);
    uint64_t cHigh = c < 0 ? ~UINT64_C(0) : 0;  // c's upper 64 bits
    r.hi_ = carry + hi_ * uc + lo_ * cHigh;
    return r;
}
inline WideInt &WideInt::operator+=(const WideInt &o) {
    uint64_t lo = lo_ + o.lo_;
    hi_ += o.hi_ + (lo < lo_ ? 1 : 0);
    lo_ = lo;
    return *this;
}
inline WideInt &WideInt::operator-=(const WideInt &o) {
    uint64_t lo = lo_ - o.lo_;
    hi_ -= o.hi_ + (lo_ < o.lo_ ? 1 : 0);
    lo_ = lo;
    return *this;
}
inline bool WideInt::operator==(const WideInt &o) const {
    return lo_ == o.lo_ && hi_ == o.hi_;
}
inline bool WideInt::operator<(const WideInt &o) const {
    int64_t h = static_cast<int64_t>(hi_), oh = static_cast<int64_t>(o.hi_);
    return h != oh ? h < oh : lo_ < o.lo_;
}
inline int WideInt::Sign() const {
    if (static_cast<int64_t>(hi_) < 0) return -1;
    return (hi_ | lo_) != 0 ? 1 : 0;
}
inline long double WideInt::ToLongDouble() const {
    const int64_t high = static_cast<int64_t>(hi_), low = static_cast<int64_t>(lo_);
    if (high == (low < 0 ? -1 : 0)) return static_cast<long double>(low);
    // The magnitude as mag * 2^shift, mag of 64 bits rounded to nearest (ties to even) by the
    // dropped bits, left-aligned in `rest`.
    const bool negative = high < 0;
    const uint64_t mlo = negative ? 0 - lo_ : lo_;
    const uint64_t mhi = negative ? ~hi_ + (lo_ == 0 ? 1 : 0) : hi_;
    const int shift = mhi ? 64 - __builtin_clzll(mhi) : 0;
    uint64_t mag = mlo, rest = 0;
    if (shift == 64) {
        mag = mhi;
        rest = mlo;
    } else if (shift > 0) {
        mag = mhi << (64 - shift) | mlo >> shift;
        rest = mlo << (64 - shift);
    }
    const uint64_t half = UINT64_C(1) << 63;
    int exponent = shift;
    if (rest > half || (rest == half && (mag & 1))) {
        if (++mag == 0) {
            mag = half;
            ++exponent;
        }
    }
    // mag / 2 loads exactly; doubling it and adding the last bit stays within 64 bits.
    long double r = static_cast<long double>(static_cast<int64_t>(mag >> 1)) * 2 +
                    static_cast<long double>(static_cast<int>(mag & 1));
    for (; exponent >= 32; exponent -= 32) r *= 4294967296.0L;
    r *= static_cast<long double>(UINT64_C(1) << exponent);
    return negative ? -r : r;
}
#endif
