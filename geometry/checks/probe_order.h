// The order of the indexed checks' probe sweep (geometry/checks/indexed_checks.cpp): its
// probes and edges put in order of their boxes' left sides. (The markers it made go back in
// input order in geometry/checks/probe_markers.h.)
//
// Contract: SortByLeft is stable and works in place beside 8 bytes an item; it takes at most
// 2^32 items.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Puts `items` in order of left(item), the earlier of equal ones first. Only the left ends
// matter to the sweep: they alone cut the slabs and admit the edges, and the probes and edges
// of a slab are sorted again by the geometry. A radix sort of the places by the left ends,
// 11 bits a pass, each pass reading the keys from the items themselves, then each item moved
// once along the cycles of the order, in place: the items are the sweep's largest arrays, and
// a sorted copy beside them, or arrays of keys beside the places, would be the check's peak.
// Returns, for each place, the place its item had before.
template <class T, class Left>
std::vector<uint32_t> SortByLeft(std::vector<T> &items, Left left) {
    const size_t n = items.size();
    auto key = [&items, &left](size_t i) {
        return static_cast<uint32_t>(left(items[i])) ^ 0x80000000u;
    };
    std::vector<uint32_t> order(n);
    uint32_t least = UINT32_MAX, most = 0;
    for (size_t i = 0; i < n; ++i) {
        least = std::min(least, key(i));
        most = std::max(most, key(i));
        order[i] = static_cast<uint32_t>(i);
    }
    // Keys from the least: the passes stop at the highest bit the range of left ends uses,
    // one or two where a layer spans under 2^22 units.
    const uint64_t range = n == 0 ? 0 : uint64_t{most} - least;
    if (range != 0) {
        std::vector<uint32_t> spare(n);
        constexpr int kBits = 11;
        constexpr uint32_t kMask = (1u << kBits) - 1;
        for (int shift = 0; shift < 32 && (range >> shift) != 0; shift += kBits) {
            std::vector<size_t> start(kMask + 2, 0);
            for (size_t i = 0; i < n; ++i) ++start[(((key(i) - least) >> shift) & kMask) + 1];
            for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
            for (size_t i = 0; i < n; ++i) {
                const uint32_t from = order[i];
                spare[start[((key(from) - least) >> shift) & kMask]++] = from;
            }
            order.swap(spare);
        }
    }
    // Place i takes the item at from[i]; a place filled is marked by from[i] = i.
    std::vector<uint32_t> from(order);
    for (size_t i = 0; i < n; ++i) {
        if (from[i] == i) continue;
        const T first = items[i];
        size_t to = i;
        for (;;) {
            const size_t at = from[to];
            from[to] = static_cast<uint32_t>(to);
            if (at == i) {
                items[to] = first;
                break;
            }
            items[to] = items[at];
            to = at;
        }
    }
    return order;
}
