#include "geometry/points/point_order.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct SortEntry {
    uint64_t key;  // x then y, each as its offset from the list's lowest, packed
    PointNode *node;
};

constexpr int kDigitBits = 11;
constexpr uint32_t kDigits = 1u << kDigitBits;

// One stable counting pass on the digit at `shift`; false when every entry has the same one.
bool RadixPass(std::vector<SortEntry> &from, std::vector<SortEntry> &to, int shift) {
    uint32_t count[kDigits];
    std::memset(count, 0, sizeof count);
    for (const SortEntry &e : from) ++count[(e.key >> shift) & (kDigits - 1)];
    if (count[(from[0].key >> shift) & (kDigits - 1)] == from.size()) return false;
    uint32_t sum = 0;
    for (uint32_t &c : count) {
        uint32_t n = c;
        c = sum;
        sum += n;
    }
    for (const SortEntry &e : from) to[count[(e.key >> shift) & (kDigits - 1)]++] = e;
    from.swap(to);
    return true;
}

int BitsFor(uint64_t span) {
    int bits = 0;
    while (span >> bits) ++bits;
    return bits;
}

// Links the entries in their order as the whole list.
void Relink(PointList &list, const std::vector<SortEntry> &v) {
    for (size_t k = 0; k + 1 < v.size(); ++k) v[k].node->listNext = v[k + 1].node;
    v.back().node->listNext = nullptr;
    list.head = v.front().node;
    list.tail = v.back().node;
}

}  // namespace

// Sorting entries with packed keys reads every node once, where a merge sort over the list
// links chases scattered nodes at every pass; a stable radix sort keeps equal keys in list
// order. Keys hold offsets from the lowest x and y, so data spanning a few million units
// needs three or four passes of digits small enough for their counters to stay in cache.
void SortPoints(PointList &list, bool chainEnds) {
    if (!list.head || !list.head->listNext) return;
    std::vector<SortEntry> v, tmp;
    v.reserve(list.points > 0 ? (size_t)list.points : 16);
    int32_t x1 = list.head->x, x2 = x1, y1 = list.head->y, y2 = y1;
    for (PointNode *n = list.head; n; n = n->listNext) {
        int32_t x = n->x, y = n->y;
        x1 = x < x1 ? x : x1;
        x2 = x > x2 ? x : x2;
        y1 = y < y1 ? y : y1;
        y2 = y > y2 ? y : y2;
        v.push_back(SortEntry{0, n});
    }
    const int yBits = BitsFor((uint64_t)((int64_t)y2 - y1));
    const int bits = yBits + BitsFor((uint64_t)((int64_t)x2 - x1));
    for (SortEntry &e : v)
        e.key = (uint64_t)((int64_t)e.node->x - x1) << yBits | (uint64_t)((int64_t)e.node->y - y1);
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
    for (int shift = 0; shift < bits; shift += kDigitBits) RadixPass(v, tmp, shift);
    Relink(list, v);
}

void SortAddedPoints(PointList &list, int32_t added) {
    PointNode *rest = list.head;
    for (int32_t k = 0; k < added && rest; ++k) rest = rest->listNext;
    if (added <= 0 || !rest || !PointList::IsSorted(rest, ComparePointsXY3)) {
        if (!PointList::IsSorted(list.head, ComparePointsXY3)) SortPoints(list, false);
        return;
    }
    PointList fresh;
    fresh.head = list.head;
    fresh.points = added;
    for (PointNode *n = list.head;; n = n->listNext) {
        if (n->listNext == rest) {
            n->listNext = nullptr;
            fresh.tail = n;
            break;
        }
    }
    SortPoints(fresh, false);
    // Ties go to the added nodes, which came first in list order.
    PointNode *a = fresh.head, *b = rest, *last = nullptr;
    while (a || b) {
        PointNode *n;
        if (a && (!b || ComparePointsXY3(a, b) <= 0)) {
            n = a;
            a = a->listNext;
        } else {
            n = b;
            b = b->listNext;
        }
        if (last)
            last->listNext = n;
        else
            list.head = n;
        last = n;
    }
    last->listNext = nullptr;
    list.tail = last;
    fresh.head = fresh.tail = nullptr;
    fresh.points = 0;
}

int ComparePointsXY(const PointNode *a, const PointNode *b) {
    return (a->x < b->x || (a->x == b->x && a->y < b->y)) ? -1 : 0;
}

int ComparePointsAfter(const PointNode *a, const PointNode *b) {
    return (a->x > b->x || (a->x == b->x && a->y > b->y)) ? 1 : 0;
}

int ComparePointsXY3(const PointNode *a, const PointNode *b) {
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    return 0;
}

int CompareChainEnds(const PointNode *a, const PointNode *b) {
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    bool an = a->ringNext != nullptr, bn = b->ringNext != nullptr;
    if (an != bn) return an ? -1 : 1;
    return 0;
}

int CompareNeighbours(const PointNode *a, const PointNode *b) {
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    if (a->ringNext && b->ringNext && a->ringNext->x != b->ringNext->x)
        return a->ringNext->x < b->ringNext->x ? -1 : 1;
    if (a->ringPrev && b->ringPrev && a->ringPrev->x != b->ringPrev->x)
        return a->ringPrev->x > b->ringPrev->x ? -1 : 1;
    if (a->ringNext && b->ringPrev) {
        int32_t nx = a->ringNext->x, px = b->ringPrev->x;
        if ((nx > a->x && px > a->x) || (nx < a->x && px < a->x)) {
            int32_t ny = a->ringNext->y, py = b->ringPrev->y;
            if (ny != py) return ny < py ? -1 : 1;
        }
    }
    if (b->ringNext && a->ringPrev) {
        int32_t nx = b->ringNext->x, px = a->ringPrev->x;
        if ((nx > a->x && px > a->x) || (nx < a->x && px < a->x)) {
            int32_t ny = b->ringNext->y, py = a->ringPrev->y;
            if (py != ny) return py > ny ? -1 : 1;
        }
    }
    return 0;
}
