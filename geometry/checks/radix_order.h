// The order of many unsigned keys by a stable radix sort, for the checks that sort their
// records once by coordinates over a known range.
//
// Contract: every key lies below `bound`; the result lists the positions of `keys` from the
// least key up, the earlier of equal keys first. Passes of at most 11 bits, as few as the
// bound takes; none when it is 1 or less.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint32_t> RadixOrder(const std::vector<uint64_t> &keys, uint64_t bound);
