// Running sums of products w * h of 64-bit integers (areas of boxes), for estimates that
// compare such a sum against another area. ExtendedAreaSum adds in x87 extended precision;
// ExactAreaSum adds in 64-bit integers modulo 2^64. When the magnitudes of the terms sum to
// less than 2^62 (WithinExactRange of a bound on that sum), every product and every partial
// sum, in any order, is an integer below 2^63 in magnitude: the modular sum is the true one,
// and extended precision (64 significant bits) holds each of its steps exactly too, so the
// two sums of the same terms are the same value. A bound taken in extended precision rounds
// by a relative 2^-64 a step, far inside the factor 2 between 2^62 and 2^63. A caller that
// falls back to the extended sum outside that range thus gets its answers for less.
#pragma once

#include <cstdint>

struct ExactAreaSum {
    uint64_t sum = 0;
    void Add(int64_t w, int64_t h) { sum += static_cast<uint64_t>(w) * static_cast<uint64_t>(h); }
    int64_t Value() const { return static_cast<int64_t>(sum); }
};

struct ExtendedAreaSum {
    long double sum = 0;
    void Add(int64_t w, int64_t h) {
        sum += static_cast<long double>(w) * static_cast<long double>(h);
    }
};

// Whether terms whose magnitudes sum to at most `bound` sum alike in both.
inline bool WithinExactRange(long double bound) {
    return bound < 0x1p62L;
}
