/*
 * Checks RangeRule's bounds: a fresh or Reset rule marks every parameter unset with INT_MAX low
 * and INT_MIN high, and Scale multiplies the set bounds, rounding half away from zero, while unset
 * ones keep their markers.
 */
#include "core/range_rule.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(RangeRule, ResetUnsetsEveryParameter) {
    RangeRule r(4);
    r.lo = {1, 2, 3, 4};
    r.hi = {5, 6, 7, 8};
    r.Reset();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.lo[k], INT_MAX);
        EXPECT_EQ(r.hi[k], INT_MIN);
    }
    // A fresh rule's low bounds match a reset rule's.
    EXPECT_EQ(RangeRule(4).lo, r.lo);
}

TEST(RangeRule, ScaleRoundsHalfAwayFromZeroAndKeepsUnsetBounds) {
    const struct {
        double factor;
        int32_t in, out;
    } cases[] = {
        {1.5, 3, 5},
        {1.5, -3, -5},
        {2.0, 101, 202},
        {0.5, 15, 8},
        {0.5, -15, -8},
        {1.0000001, 3, 3},  // within 2^-23 of 1: nothing changes
        {1.5, INT_MAX, INT_MAX},
        {1.5, INT_MIN, INT_MIN},
        {4.0, 1000000000, INT_MAX - 1},  // beyond int32: stays a set bound
        {4.0, -1000000000, INT_MIN + 1},
    };
    // Only parameter 0 is checked; e.g. 1.5 x 3 = 4.5 gives 5 and 0.5 x 15 = 7.5 gives 8, and a
    // product beyond int32 stops one short of the unset marker.
    for (const auto &c : cases) {
        RangeRule r(2);
        r.lo = {c.in, 0};
        r.hi = {c.in, 0};
        r.Scale(c.factor);
        EXPECT_EQ(r.lo[0], c.out) << c.factor << " x " << c.in;
        EXPECT_EQ(r.hi[0], c.out) << c.factor << " x " << c.in;
    }
}

}  // namespace
