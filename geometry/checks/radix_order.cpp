/*
 * Orders key positions with a stable radix sort on the low digit first, splitting the bits the
 * bound needs into equal digits of at most 11 bits.
 */
#include "geometry/checks/radix_order.h"

#include <algorithm>
#include <cstddef>

std::vector<uint32_t> RadixOrder(const std::vector<uint64_t> &keys, uint64_t bound) {
    const size_t n = keys.size();
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    int bits = 0;
    while (bits < 64 && bound > 1 && ((bound - 1) >> bits) != 0) ++bits;
    if (bits == 0) return order;
    // Example: a bound of 2^20 needs 20 bits, so 2 passes of 10 bits; 23 bits give 3 passes of 8.
    const int passes = (bits + 10) / 11, digit = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t{1} << digit) - 1;
    std::vector<uint32_t> spare(n);
    std::vector<size_t> start(static_cast<size_t>(mask) + 2);
    for (int shift = 0; shift < bits; shift += digit) {
        std::fill(start.begin(), start.end(), 0);
        for (uint64_t k : keys) ++start[((k >> shift) & mask) + 1];
        for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        // Reading positions in the last pass's order keeps equal digits in that order, so the sort
        // stays stable.
        for (uint32_t i : order) spare[start[(keys[i] >> shift) & mask]++] = i;
        order.swap(spare);
    }
    return order;
}
