#include "geometry/point_order.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct SortEntry {
    uint64_t key;  // chain-end class, then x, then y, as unsigned bit fields
    PointNode *node;
};

// One stable counting pass on 16 bits of the key; false when every entry has the same digit.
bool RadixPass(std::vector<SortEntry> &from, std::vector<SortEntry> &to, int shift) {
    static thread_local uint32_t count[65536];
    std::memset(count, 0, sizeof count);
    for (const SortEntry &e : from) ++count[(e.key >> shift) & 0xFFFF];
    if (count[(from[0].key >> shift) & 0xFFFF] == from.size()) return false;
    uint32_t sum = 0;
    for (uint32_t &c : count) {
        uint32_t n = c;
        c = sum;
        sum += n;
    }
    for (const SortEntry &e : from) to[count[(e.key >> shift) & 0xFFFF]++] = e;
    from.swap(to);
    return true;
}

}  // namespace

// Sorting entries with packed keys reads every node once, where a merge sort over the list
// links chases scattered nodes at every pass; a stable radix sort keeps equal keys in list
// order.
void SortPoints(PointList &list, bool chainEnds) {
    if (!list.head || !list.head->listNext) return;
    std::vector<SortEntry> v, tmp;
    v.reserve(list.points > 0 ? (size_t)list.points : 16);
    for (PointNode *n = list.head; n; n = n->listNext) {
        uint64_t key =
            (uint64_t)((uint32_t)n->x ^ 0x80000000u) << 32 | ((uint32_t)n->y ^ 0x80000000u);
        v.push_back(SortEntry{key, n});
    }
    tmp.resize(v.size());
    if (chainEnds) {
        // Starts of outgoing chains first at each point: a stable partition before the passes.
        size_t k = 0;
        for (const SortEntry &e : v)
            if (e.node->ringNext) tmp[k++] = e;
        for (const SortEntry &e : v)
            if (!e.node->ringNext) tmp[k++] = e;
        v.swap(tmp);
    }
    for (int shift = 0; shift < 64; shift += 16) RadixPass(v, tmp, shift);
    for (size_t k = 0; k + 1 < v.size(); ++k) v[k].node->listNext = v[k + 1].node;
    v.back().node->listNext = nullptr;
    list.head = v.front().node;
    list.tail = v.back().node;
}
