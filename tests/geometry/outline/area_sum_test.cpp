// Sums of box areas: within the range WithinExactRange admits, the 64-bit sum is the exact
// one and the extended-precision sum reaches the very same value, so a caller that falls back
// to the extended sum outside it answers every comparison as the extended sum alone would.
// Checked against exact 128-bit sums on a table of edge cases and on random terms of every
// magnitude and sign.
#include "geometry/outline/area_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "geometry/points/wide_int.h"

namespace {

using Terms = std::vector<std::pair<int64_t, int64_t>>;

// Whether the terms' exact sum lies within int64, and whether the guard admits them; where it
// does, the integer sum must be the exact one and the extended sum equal to it.
struct Outcome {
    bool fits;
    bool admitted;
};

Outcome Check(const Terms &terms) {
    ExactAreaSum exact;
    ExtendedAreaSum extended;
    WideInt truth;
    long double bound = 0;
    for (const auto &t : terms) {
        exact.Add(t.first, t.second);
        extended.Add(t.first, t.second);
        truth += WideInt::Product(t.first, t.second);
        bound += std::fabs(static_cast<long double>(t.first)) *
                 std::fabs(static_cast<long double>(t.second));
    }
    const bool fits = truth >= WideInt(INT64_MIN) && truth <= WideInt(INT64_MAX);
    const bool admitted = WithinExactRange(bound);
    if (admitted) {
        EXPECT_TRUE(truth == WideInt(exact.Value()));
        EXPECT_EQ(extended.sum, static_cast<long double>(exact.Value()));
    }
    return {fits, admitted};
}

TEST(AreaSum, ExactWhereAdmittedAndRefusedWhereIntegersWouldWrap) {
    const int64_t big = int64_t{1} << 31;  // a side of a box spanning the int32 range
    const struct {
        const char *name;
        Terms terms;
        bool admitted;
    } cases[] = {
        {"none", {}, true},
        {"small boxes", {{3, 4}, {100, 7}, {1, 1}}, true},
        {"negative widths of inward pieces", {{-6, 10}, {4, -2}, {-3, -3}}, true},
        {"cancelling terms", {{big / 2, big / 2}, {-big / 2, big / 2}, {big / 2, big / 2}}, true},
        // (2^31 - 1)^2 + 2^31 - 1 = 2^62 - 2^31: just inside.
        {"just below 2^62", {{big - 1, big - 1}, {big - 1, 1}}, true},
        {"2^62 exactly", {{big, big}}, false},
        {"one box of the whole range", {{int64_t{1} << 33, int64_t{1} << 33}}, false},
        {"a sum past 2^63", {{big, big}, {big, big}, {big, big}, {big, big}, {big, big}}, false},
        {"a large negative sum", {{-big, big}, {-big, big}, {-big, big}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Check(c.terms).admitted, c.admitted);
    }
}

TEST(AreaSum, RandomTermsOfEveryMagnitude) {
    std::mt19937_64 rng(62);
    int admitted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        // Sides up to 2^34 in magnitude, as widened int32 spans can be; a few long runs.
        const unsigned widest = static_cast<unsigned>(rng() % 35);
        const size_t count = round % 50 == 0 ? 5000 : 1 + rng() % 40;
        Terms terms;
        for (size_t i = 0; i < count; ++i) {
            auto side = [&] {
                const unsigned bits = static_cast<unsigned>(rng() % (widest + 1));
                const uint64_t magnitude = bits == 0 ? 0 : rng() >> (64 - bits);
                const int64_t v = static_cast<int64_t>(magnitude);
                return rng() % 8 == 0 ? -v : v;
            };
            const int64_t w = side(), h = side();
            terms.emplace_back(w, h);
        }
        const Outcome o = Check(terms);
        if (!o.fits) {
            EXPECT_FALSE(o.admitted);
        }
        (o.admitted ? admitted : refused) += 1;
    }
    // Both sides of the guard were reached.
    EXPECT_GT(admitted, 1000);
    EXPECT_GT(refused, 100);
}

}  // namespace
