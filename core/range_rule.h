// One bias or hammerhead rule: an inclusive range on each measured parameter and the rule's
// values. The same shape serves as the bound pair of a rule table and as a query.
#pragma once

#include <cstdint>
#include <vector>

struct RangeRule {
    // A parameter is unset while lo is kUnsetLo and hi is kUnsetHi.
    static constexpr int32_t kUnsetLo = INT32_MAX;
    static constexpr int32_t kUnsetHi = INT32_MIN;

    RangeRule() = default;
    explicit RangeRule(int parameters) : lo(parameters, kUnsetLo), hi(parameters, kUnsetHi) {}

    int Parameters() const { return static_cast<int>(lo.size()); }
    // Every parameter unset.
    void Reset();
    // Multiplies every set bound by the factor, rounding half away from zero; a factor within
    // 2^-23 of 1 changes nothing. Results beyond int32 stop at the largest set bounds.
    void Scale(double factor);

    std::vector<int32_t> lo;
    std::vector<int32_t> hi;
    // Owned by the rule set, never by the rule or a table.
    int32_t *values = nullptr;
};
