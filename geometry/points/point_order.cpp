#include "geometry/points/point_order.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/huge_pages.h"

namespace {

struct SortEntry {
    uint64_t key;  // x then y, each as its offset from the list's lowest, packed (the raw
                   // coordinates while the nodes are read)
    PointNode *node;
};

// Digits of at most 12 bits, as few passes as the keys need: 4096 counters a pass still
// stay in cache.
constexpr int kMaxDigitBits = 12;
constexpr int kMaxPasses = (64 + kMaxDigitBits - 1) / kMaxDigitBits;
// The sort in place swaps entries into as many places at once as its digit has values: fewer
// of them than a pass of the stable sort writes to keep the large first levels in cache.
constexpr int kInPlaceDigitBits = 10;

int BitsFor(uint64_t span) {
    int bits = 0;
    while (span >> bits) ++bits;
    return bits;
}

// Links the entries in their order as the whole list.
void Relink(PointList &list, const SortEntry *v, size_t size) {
    for (size_t k = 0; k + 1 < size; ++k) v[k].node->listNext = v[k + 1].node;
    v[size - 1].node->listNext = nullptr;
    list.head = v[0].node;
    list.tail = v[size - 1].node;
}

// Sorts entries whose keys are all distinct, by their lowest `bits` bits (the rest being
// equal), in place: a pass of swaps by the top digit (American flag sort), then each bucket
// by the next digits in turn, small buckets by insertion. `counts` holds two arrays of
// 2^kInPlaceDigitBits + 1 counters for every level still to come.
void SortDistinctKeys(SortEntry *a, size_t n, int bits, uint32_t *counts) {
    constexpr size_t kInsertion = 32;
    if (n <= kInsertion || bits <= 0) {
        for (size_t i = 1; i < n; ++i) {
            const SortEntry e = a[i];
            size_t j = i;
            for (; j > 0 && a[j - 1].key > e.key; --j) a[j] = a[j - 1];
            a[j] = e;
        }
        return;
    }
    // No more buckets than entries: the counters of a small bucket would cost more than it.
    int digitBits = BitsFor(n);
    digitBits = digitBits < kInPlaceDigitBits ? digitBits : kInPlaceDigitBits;
    digitBits = digitBits < bits ? digitBits : bits;
    const int shift = bits - digitBits;
    const size_t buckets = size_t{1} << digitBits;
    const uint64_t mask = buckets - 1;
    uint32_t *start = counts, *next = counts + buckets + 1;
    std::fill(start, start + buckets + 1, 0);
    for (size_t i = 0; i < n; ++i) ++start[((a[i].key >> shift) & mask) + 1];
    for (size_t b = 0; b < buckets; ++b) {
        start[b + 1] += start[b];
        next[b] = start[b];
    }
    for (size_t b = 0; b < buckets; ++b) {
        while (next[b] < start[b + 1]) {
            SortEntry e = a[next[b]];
            size_t d = (e.key >> shift) & mask;
            while (d != b) {
                std::swap(e, a[next[d]++]);
                d = (e.key >> shift) & mask;
            }
            a[next[b]++] = e;
        }
    }
    uint32_t *deeper = counts + 2 * ((size_t{1} << kInPlaceDigitBits) + 1);
    for (size_t b = 0; b < buckets; ++b)
        SortDistinctKeys(a + start[b], start[b + 1] - start[b], shift, deeper);
}

// Sorting entries with packed keys reads every node once, where a merge sort over the list
// links chases scattered nodes at every pass; a stable radix sort keeps equal keys in list
// order. Keys hold offsets from the lowest x and y, so data spanning a few million units
// needs three or four passes of digits small enough for their counters to stay in cache.
// The nodes are read in one walk (the raw coordinates wait in the keys until the span is
// known), and one pass over the entries counts the digits of every pass. Where the list
// positions fit below the keys, a sort in place needs no second array (see above).
void SortWholeList(PointList &list, bool chainEnds) {
    if (!list.head || !list.head->listNext) return;
    std::vector<SortEntry> v;
    v.reserve(list.points > 0 ? (size_t)list.points : 16);
    AdviseHugePages(v.data(), v.capacity() * sizeof(SortEntry));
    // With chain ends, a node that starts no chain is marked for the lowest key bit.
    std::vector<uint8_t> noNext;
    int32_t x1 = list.head->x, x2 = x1, y1 = list.head->y, y2 = y1;
    for (PointNode *n = list.head; n; n = n->listNext) {
        int32_t x = n->x, y = n->y;
        x1 = x < x1 ? x : x1;
        x2 = x > x2 ? x : x2;
        y1 = y < y1 ? y : y1;
        y2 = y > y2 ? y : y2;
        v.push_back(SortEntry{(uint64_t)(uint32_t)x << 32 | (uint32_t)y, n});
        if (chainEnds) noNext.push_back(n->ringNext ? 0 : 1);
    }
    const size_t size = v.size();
    const int yBits = BitsFor((uint64_t)((int64_t)y2 - y1));
    const int xyBits = yBits + BitsFor((uint64_t)((int64_t)x2 - x1));
    // Starts of outgoing chains come first at each point: one key bit below x and y when
    // it fits, else a stable partition before the passes.
    const bool endBit = chainEnds && xyBits < 64;
    const int bits = xyBits + (endBit ? 1 : 0);
    const int passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
    const int digitBits = passes ? (bits + passes - 1) / passes : 0;
    // With room for each entry's list position below its key, every key is distinct and
    // gives the stable order however equal points are moved: the entries are sorted in
    // place, and the peak holds one array of entries instead of two.
    const int placeBits = BitsFor(size - 1);
    if (bits + placeBits <= 64) {
        for (size_t i = 0; i < size; ++i) {
            SortEntry &e = v[i];
            const int64_t x = (int32_t)(uint32_t)(e.key >> 32), y = (int32_t)(uint32_t)e.key;
            uint64_t key = (uint64_t)(x - x1) << yBits | (uint64_t)(y - y1);
            if (endBit) key = key << 1 | noNext[i];
            e.key = key << placeBits | i;
        }
        noNext.clear();
        noNext.shrink_to_fit();
        const int total = bits + placeBits;
        // Each level takes at least six bits (its buckets hold over 32 entries).
        const size_t levels = (size_t)(total + 5) / 6 + 1;
        std::vector<uint32_t> counts(levels * 2 * ((size_t{1} << kInPlaceDigitBits) + 1));
        SortDistinctKeys(v.data(), size, total, counts.data());
        Relink(list, v.data(), size);
        return;
    }
    const uint64_t mask = (uint64_t{1} << digitBits) - 1;
    const size_t digits = (size_t)mask + 1;
    std::vector<uint32_t> count((size_t)passes * digits, 0);
    for (size_t i = 0; i < size; ++i) {
        SortEntry &e = v[i];
        const int64_t x = (int32_t)(uint32_t)(e.key >> 32), y = (int32_t)(uint32_t)e.key;
        e.key = (uint64_t)(x - x1) << yBits | (uint64_t)(y - y1);
        if (endBit) e.key = e.key << 1 | noNext[i];
        uint64_t k = e.key;
        for (int p = 0; p < kMaxPasses && p < passes; ++p, k >>= digitBits)
            ++count[p * digits + (k & mask)];
    }
    // Every entry is written before it is read: no need to clear the second buffer.
    std::unique_ptr<SortEntry[]> spare(new SortEntry[size]);
    AdviseHugePages(spare.get(), size * sizeof(SortEntry));
    SortEntry *from = v.data(), *to = spare.get();
    if (chainEnds && !endBit) {
        size_t k = 0;
        for (size_t i = 0; i < size; ++i)
            if (!noNext[i]) to[k++] = from[i];
        for (size_t i = 0; i < size; ++i)
            if (noNext[i]) to[k++] = from[i];
        std::swap(from, to);
    }
    for (int p = 0; p < passes; ++p) {
        const int shift = p * digitBits;
        uint32_t *c = &count[p * digits];
        // A digit every entry shares leaves the order as it is.
        if (c[(from[0].key >> shift) & mask] == size) continue;
        uint32_t sum = 0;
        for (size_t d = 0; d < digits; ++d) {
            uint32_t n = c[d];
            c[d] = sum;
            sum += n;
        }
        for (size_t i = 0; i < size; ++i) to[c[(from[i].key >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    Relink(list, from, size);
}

// Bins of x a range is made of: their counters stay in cache, and a range of them rarely
// holds many more entries than it may.
constexpr int kRangeBinBits = 12;

}  // namespace

// Each range of x holds consecutive bins with at most `entriesAtOnce` nodes between them (or
// one bin that alone holds more). Moving every node to the list of its range keeps the list
// order within a range, and every point lies in one range, so the sorted ranges one after
// the other are the order of the whole list sorted at once, ties included.
void SortPointsInRanges(PointList &list, bool chainEnds, int64_t entriesAtOnce) {
    if (!list.head || !list.head->listNext) return;
    int64_t size = 0;
    int32_t x1 = list.head->x, x2 = x1;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        x1 = n->x < x1 ? n->x : x1;
        x2 = n->x > x2 ? n->x : x2;
        ++size;
    }
    if (size <= entriesAtOnce) {
        SortWholeList(list, chainEnds);
        return;
    }
    const uint64_t span = (uint64_t)((int64_t)x2 - x1);
    const int binShift = std::max(0, BitsFor(span) - kRangeBinBits);
    const size_t bins = (size_t)(span >> binShift) + 1;
    std::vector<int64_t> binCount(bins, 0);
    for (const PointNode *n = list.head; n; n = n->listNext)
        ++binCount[(uint64_t)((int64_t)n->x - x1) >> binShift];
    std::vector<uint32_t> rangeOf(bins);
    uint32_t ranges = 0;
    int64_t held = 0;
    for (size_t b = 0; b < bins; ++b) {
        if (held > 0 && held + binCount[b] > entriesAtOnce) {
            ++ranges;
            held = 0;
        }
        rangeOf[b] = ranges;
        held += binCount[b];
    }
    ++ranges;
    if (ranges == 1) {
        SortWholeList(list, chainEnds);
        return;
    }
    std::vector<PointList> parts(ranges);
    for (PointNode *n = list.head, *next; n; n = next) {
        next = n->listNext;
        AppendPoint(parts[rangeOf[(uint64_t)((int64_t)n->x - x1) >> binShift]], n);
    }
    list.head = list.tail = nullptr;
    for (PointList &part : parts) {
        if (!part.head) continue;
        SortWholeList(part, chainEnds);
        if (list.tail)
            list.tail->listNext = part.head;
        else
            list.head = part.head;
        list.tail = part.tail;
        part.head = part.tail = nullptr;
        part.points = 0;
    }
}

void SortPoints(PointList &list, bool chainEnds) {
    // An entry takes 16 bytes, the node it stands for about twice that: a whole list's
    // entries held at once would add half the vertices' memory to the peak of a big merge.
    constexpr int64_t kEntriesAtOnce = int64_t{1} << 18;
    SortPointsInRanges(list, chainEnds, kEntriesAtOnce);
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
    if (!PointList::IsSorted(fresh.head, ComparePointsXY3)) SortPoints(fresh, false);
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
