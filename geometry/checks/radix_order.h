// The order of many unsigned keys by a stable radix sort, for the checks that sort their
// records once by coordinates over a known range.
//
// Contract: every key lies below `bound`; the result lists the positions of `keys` from the
// least key up, the earlier of equal keys first. Passes of at most 11 bits, as few as the
// bound takes; none when it is 1 or less. SortByKeysThenTies puts items in that order and then
// each run of equal keys in the order a comparison gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint32_t> RadixOrder(const std::vector<uint64_t> &keys, uint64_t bound);

// `items` in the order of `keys` (one an item, each below `bound`; taken, as the sort is the
// last use of them), each run of equal keys then sorted by `before`: the radix passes place
// nearly every item, and ties, nearly always none, take a comparison sort of their own.
template <class T, class Before>
void SortByKeysThenTies(std::vector<T> &items, std::vector<uint64_t> keys, uint64_t bound,
                        Before before) {
    const std::vector<uint32_t> order = RadixOrder(keys, bound);
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (uint32_t i : order) sorted.push_back(items[i]);
    items.swap(sorted);
    sorted = std::vector<T>();
    for (size_t i = 0; i < items.size();) {
        size_t j = i + 1;
        while (j < items.size() && keys[order[j]] == keys[order[i]]) ++j;
        if (j - i > 1)
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(i),
                      items.begin() + static_cast<std::ptrdiff_t>(j), before);
        i = j;
    }
}
