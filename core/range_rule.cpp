/*
 * Puts every bound of a rule back to the unset markers, or scales its set bounds by a factor while
 * keeping each result strictly inside the markers, so that a scaled bound never reads as unset.
 */
#include "core/range_rule.h"

#include <cmath>

#include "core/geom_types.h"

namespace {

int32_t ScaleBound(int32_t v, double factor) {
    double x = v * factor;
    // Rounds half away from zero: 3 × 0.5 = 1.5 becomes 2, and -1.5 becomes -2.
    x = x < 0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5);
    // The extremes themselves mean "unset": a scaled bound stays just inside them.
    if (x >= RangeRule::kUnsetLo) return RangeRule::kUnsetLo - 1;
    if (x <= RangeRule::kUnsetHi) return RangeRule::kUnsetHi + 1;
    return static_cast<int32_t>(x);
}

}  // namespace

void RangeRule::Reset() {
    for (int32_t &v : lo) v = kUnsetLo;
    for (int32_t &v : hi) v = kUnsetHi;
}

void RangeRule::Scale(double factor) {
    if (std::fabs(factor - 1.0) <= kMagEpsilon) return;
    for (std::vector<int32_t> *bounds : {&lo, &hi}) {
        for (int32_t &v : *bounds) {
            if (v != kUnsetLo && v != kUnsetHi) v = ScaleBound(v, factor);
        }
    }
}
