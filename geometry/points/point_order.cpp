#include "geometry/points/point_order.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <type_traits>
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
    while (bits < 64 && (span >> bits)) ++bits;
    return bits;
}

// 2^bits, or 0 for a field that starts past the key's 64 bits and holds only zeros.
uint64_t Weight(int bits) {
    return bits < 64 ? uint64_t{1} << bits : 0;
}

// Links the entries in their order as the whole list.
void Relink(PointList &list, const SortEntry *v, size_t size) {
    for (size_t k = 0; k + 1 < size; ++k) v[k].node->listNext = v[k + 1].node;
    v[size - 1].node->listNext = nullptr;
    list.head = v[0].node;
    list.tail = v[size - 1].node;
}

// The counters SortDistinctKeys needs for keys of `bits` bits at most. Its levels take digits
// of 1 to kInPlaceDigitBits bits that add up to `bits` at most, and 2^d <= d * 2^k / k for
// 1 <= d <= k: 2^k buckets for every k bits, two counters a bucket and two more a level.
size_t CountersFor(int bits) {
    return 2 * (((size_t)bits << kInPlaceDigitBits) / kInPlaceDigitBits + 1 + (size_t)bits);
}

// Sorts a few entries by their keys.
inline void InsertionSort(SortEntry *a, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        const SortEntry e = a[i];
        size_t j = i;
        for (; j > 0 && a[j - 1].key > e.key; --j) a[j] = a[j - 1];
        a[j] = e;
    }
}

// Puts a and b in order of their keys without a branch: which comes first is as hard to
// guess as a coin.
inline void Order2(SortEntry &a, SortEntry &b) {
    const uint64_t ka = a.key, kb = b.key;
    PointNode *const na = a.node, *const nb = b.node;
    const bool swap = ka > kb;
    a.key = swap ? kb : ka;
    b.key = swap ? ka : kb;
    a.node = swap ? nb : na;
    b.node = swap ? na : nb;
}

// Sorts up to four entries by a network of comparisons, else by insertion. The networks may
// swap equal keys: for entries whose keys are distinct.
inline void SortSmall(SortEntry *a, size_t n) {
    switch (n) {
        case 2:
            Order2(a[0], a[1]);
            return;
        case 3:
            Order2(a[0], a[1]);
            Order2(a[1], a[2]);
            Order2(a[0], a[1]);
            return;
        case 4:
            Order2(a[0], a[1]);
            Order2(a[2], a[3]);
            Order2(a[0], a[2]);
            Order2(a[1], a[3]);
            Order2(a[1], a[2]);
            return;
        default:
            InsertionSort(a, n);
    }
}

// Buckets up to this size are sorted by insertion: below it the counters of another level
// cost more than the moves they save.
constexpr size_t kInsertion = 24;

// Sorts entries whose keys are all distinct, by their lowest `bits` bits (the rest being
// equal), in place: a pass of swaps by the top digit (American flag sort), then each bucket
// by the next digits in turn, small buckets by insertion. `counts` holds two arrays of
// 2^digit + 1 counters for the digit of every level still to come (see CountersFor).
void SortDistinctKeys(SortEntry *a, size_t n, int bits, uint32_t *counts) {
    // A digit gives a bucket two to four entries on average: with one bucket an entry the
    // counters of each bucket cost more than its entries' moves, with more the insertions do.
    int digitBits = BitsFor(n) - 2;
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
    uint32_t *deeper = next + buckets + 1;
    for (size_t b = 0; b < buckets; ++b) {
        const size_t size = start[b + 1] - start[b];
        if (size <= 1) continue;
        if (size <= kInsertion || shift == 0)
            SortSmall(a + start[b], size);
        else
            SortDistinctKeys(a + start[b], size, shift, deeper);
    }
}

// A list's node count and bounds holding its x and y: keys are offsets from the lows.
struct Extent {
    int64_t size;
    int32_t x1, x2, y1, y2;
};

// The extent of a list's first nodes, at most `limit` + 1 of them: when it has more, the
// size says so.
Extent MeasureFirst(const PointList &list, int64_t limit) {
    Extent e{0, list.head->x, list.head->x, list.head->y, list.head->y};
    for (const PointNode *n = list.head; n && e.size <= limit; n = n->listNext) {
        const int32_t x = n->x, y = n->y;
        e.x1 = x < e.x1 ? x : e.x1;
        e.x2 = x > e.x2 ? x : e.x2;
        e.y1 = y < e.y1 ? y : e.y1;
        e.y2 = y > e.y2 ? y : e.y2;
        ++e.size;
    }
    return e;
}

// The arrays that the sorts of one list's ranges share: entries for the largest range so far
// and counters for the sort in place.
class SortScratch {
  public:
    SortEntry *Entries(size_t size) {
        if (size > capacity_) {
            // Every entry is written before it is read: no need to clear them.
            entries_.reset(new SortEntry[size]);
            capacity_ = size;
            AdviseHugePages(entries_.get(), size * sizeof(SortEntry));
        }
        return entries_.get();
    }
    // A second array of entries as large, for ScatterDistinctKeys.
    SortEntry *Spare(size_t size) {
        if (size > spareCapacity_) {
            spare_.reset(new SortEntry[size]);
            spareCapacity_ = size;
        }
        return spare_.get();
    }
    uint32_t *Counters(size_t size) {
        if (counters_.size() < size) counters_.resize(size);
        return counters_.data();
    }

  private:
    std::unique_ptr<SortEntry[]> entries_, spare_;
    size_t capacity_ = 0, spareCapacity_ = 0;
    std::vector<uint32_t> counters_;
};

// Ranges of at most this many entries take a second array of them: see ScatterDistinctKeys.
constexpr size_t kScatterAtMost = size_t{1} << 16;

// The first level of ScatterDistinctKeys: the shift of the keys that gives their buckets,
// fitted to the highest key, so that the buckets from the lowest key to the highest hold
// one and a half to three entries each. A range's keys run up to its bins' bounds, rarely a
// power of two apart: a digit of whole bits left up to half its buckets empty and the rest
// twice as full, which the sorts of the buckets paid for, and each entry more in a bucket
// costs the pass of insertions after it a branch guessed wrong now and then. At most 4096
// buckets: their counters stay in cache.
constexpr size_t kScatterMostBuckets = size_t{1} << 12;

int ScatterShift(uint64_t top, size_t n) {
    const uint64_t target = std::max<size_t>(std::min(n * 2 / 3, kScatterMostBuckets), 1);
    int shift = std::max(BitsFor(top) - BitsFor(target), 0);
    while (shift < 64 && (top >> shift) >= target) ++shift;
    return shift;
}

// SortDistinctKeys for a range of x small enough to take a second array of its entries,
// whose first level's buckets are the keys shifted by `shift` and `end[b + 1]` counts bucket
// b (end holding `buckets` + 1 counters and room after them for CountersFor(shift)), linking
// the nodes in their order as `list`: the entries go to their buckets in the second array in
// one pass, each moved once, where swapping them into place in the first array followed
// each chain of displaced entries. Buckets of a few entries are then put in order by one
// pass of insertions over the whole array, each entry staying within its bucket, without a
// look at every bucket and its size, and the pass links the nodes as it goes.
void ScatterDistinctKeys(SortEntry *a, size_t n, int shift, size_t buckets, uint32_t *end,
                         SortScratch &scratch, PointList &list) {
    uint32_t most = 0;
    for (size_t b = 0; b < buckets; ++b) {
        most = std::max(most, end[b + 1]);
        end[b + 1] += end[b];
    }
    SortEntry *to = scratch.Spare(n);
    // Unrolled: the loop's own steps took a quarter of each entry's move.
#pragma GCC unroll 4
    for (size_t i = 0; i < n; ++i) to[end[a[i].key >> shift]++] = a[i];
    // end[b] is now where bucket b ends.
    if (most > kInsertion && shift > 0) {
        uint32_t *deeper = end + buckets + 1;
        for (size_t b = 0, start = 0; b < buckets; start = end[b++]) {
            const size_t size = end[b] - start;
            if (size > kInsertion) SortDistinctKeys(to + start, size, shift, deeper);
        }
    }
    // The least key first, from the first bucket that holds any: no insertion then goes
    // past the start. Keys being distinct, their sorted order does not hang on where they start.
    size_t first = 0;
    while (end[first] == 0) ++first;
    size_t least = 0;
    for (size_t k = 1; k < end[first]; ++k)
        if (to[k].key < to[least].key) least = k;
    std::swap(to[0], to[least]);
    // Each entry goes back past the larger keys before it, all in its own bucket. The nodes
    // before the entry are linked in order, but for the last one's link.
    PointNode *last = to[0].node;
    uint64_t lastKey = to[0].key;
    list.head = last;
    for (SortEntry *at = to + 1, *const stop = to + n; at != stop; ++at) {
        const uint64_t key = at->key;
        if (key > lastKey) {
            PointNode *const node = at->node;
            last->listNext = node;
            last = node;
            lastKey = key;
            continue;
        }
        const SortEntry e = *at;
        SortEntry *place = at;
        do {
            place[0] = place[-1];
            --place;
        } while (place[-1].key > key);
        *place = e;
        place[-1].node->listNext = e.node;
        e.node->listNext = place[1].node;
    }
    last->listNext = nullptr;
    list.tail = last;
}

// Sorting entries with packed keys reads every node once, where a merge sort over the list
// links chases scattered nodes at every pass; a stable radix sort keeps equal keys in list
// order. Keys hold offsets from the lowest x and y, known before the walk that reads the
// nodes and makes the keys. Where the list positions fit below the keys, a sort in place
// needs no second array (see above); else data spanning a few million units needs three or
// four passes of digits small enough for their counters to stay in cache, all counted in the
// walk. `walk` hands every node of the list to its argument in list order; the sorted nodes
// become `list`.
template <class Walk>
void SortWholeList(PointList &list, bool chainEnds, const Extent &extent, SortScratch &scratch,
                   Walk walk) {
    const size_t size = (size_t)extent.size;
    if (size < 2) {
        walk([&](PointNode *n) {
            n->listNext = nullptr;
            list.head = list.tail = n;
        });
        return;
    }
    const int64_t x1 = extent.x1, y1 = extent.y1;
    const int yBits = BitsFor((uint64_t)((int64_t)extent.y2 - y1));
    const int xyBits = yBits + BitsFor((uint64_t)((int64_t)extent.x2 - x1));
    // Starts of outgoing chains come first at each point: one key bit below x and y when
    // it fits, else a stable partition before the passes.
    const bool endBit = chainEnds && xyBits < 64;
    const int bits = xyBits + (endBit ? 1 : 0);
    SortEntry *v = scratch.Entries(size);
    // With room for each entry's list position below its key, every key is distinct and
    // gives the stable order however equal points are moved: the entries of a large range
    // are sorted in place, and the peak holds one array of entries instead of two; a range
    // of up to kScatterAtMost entries takes a second one, of a size that costs nothing.
    const int placeBits = BitsFor(size - 1);
    if (bits + placeBits <= 64) {
        // The key's fields do not overlap, so it is the sum of each coordinate times the
        // weight of its field, less the lows' part, taken modulo 2^64: two products and
        // three sums a node instead of the offsets and the shifts that pack them.
        const int endShift = endBit ? placeBits + 1 : placeBits;
        const uint64_t xWeight = Weight(endShift + yBits), yWeight = Weight(endShift);
        const uint64_t origin = 0 - ((uint64_t)x1 * xWeight + (uint64_t)y1 * yWeight);
        const uint64_t endWeight = Weight(placeBits);
        // By value here and below: the stores of the entries and counters could otherwise
        // alias what the lambdas read through references, which the loop then reads anew.
        auto keyOf = [=](const PointNode *n, size_t i, auto withEnds) {
            uint64_t key = (uint64_t)(int64_t)n->x * xWeight + (uint64_t)(int64_t)n->y * yWeight +
                           (origin + i);
            if (withEnds && !n->ringNext) key += endWeight;
            return key;
        };
        // The walk made once for keys with the chain end bit and once for keys without.
        auto walkKeys = [&](auto visit) {
            size_t i = 0;
            auto each = [&](auto withEnds) {
                walk([&](PointNode *n) {
                    visit(n, keyOf(n, i, withEnds), i);
                    ++i;
                });
            };
            if (endBit)
                each(std::true_type());
            else
                each(std::false_type());
        };
        const int total = bits + placeBits;
        if (size > kInsertion && size <= kScatterAtMost) {
            // The first level's buckets are counted as the keys are made.
            uint64_t top =
                (uint64_t)((int64_t)extent.x2 - x1) << yBits | (uint64_t)((int64_t)extent.y2 - y1);
            if (endBit) top = top << 1 | 1;
            top = top << placeBits | (size - 1);
            const int shift = ScatterShift(top, size);
            const size_t buckets = (size_t)(top >> shift) + 1;
            uint32_t *end = scratch.Counters(buckets + 1 + CountersFor(shift));
            std::fill(end, end + buckets + 1, 0);
            walkKeys([v, end, shift](PointNode *n, uint64_t key, size_t i) {
                v[i] = SortEntry{key, n};
                ++end[(key >> shift) + 1];
            });
            ScatterDistinctKeys(v, size, shift, buckets, end, scratch, list);
            return;
        }
        walkKeys([v](PointNode *n, uint64_t key, size_t i) { v[i] = SortEntry{key, n}; });
        if (size <= kInsertion)
            InsertionSort(v, size);
        else
            SortDistinctKeys(v, size, total, scratch.Counters(CountersFor(total)));
        Relink(list, v, size);
        return;
    }
    const int passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
    const int digitBits = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t{1} << digitBits) - 1;
    const size_t digits = (size_t)mask + 1;
    std::vector<uint32_t> count((size_t)passes * digits, 0);
    // With chain ends and no bit to spare, a node that starts no chain is marked for the
    // partition.
    std::vector<uint8_t> noNext;
    size_t i = 0;
    walk([&](PointNode *n) {
        uint64_t key = (uint64_t)(n->x - x1) << yBits | (uint64_t)(n->y - y1);
        if (endBit) key = key << 1 | (n->ringNext ? 0 : 1);
        if (chainEnds && !endBit) noNext.push_back(n->ringNext ? 0 : 1);
        v[i] = SortEntry{key, n};
        for (int p = 0; p < kMaxPasses && p < passes; ++p, key >>= digitBits)
            ++count[p * digits + (key & mask)];
        ++i;
    });
    // Every entry is written before it is read: no need to clear the second buffer.
    std::unique_ptr<SortEntry[]> spare(new SortEntry[size]);
    AdviseHugePages(spare.get(), size * sizeof(SortEntry));
    SortEntry *from = v, *to = spare.get();
    if (chainEnds && !endBit) {
        size_t k = 0;
        for (size_t j = 0; j < size; ++j)
            if (!noNext[j]) to[k++] = from[j];
        for (size_t j = 0; j < size; ++j)
            if (noNext[j]) to[k++] = from[j];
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
        for (size_t j = 0; j < size; ++j) to[c[(from[j].key >> shift) & mask]++] = from[j];
        std::swap(from, to);
    }
    Relink(list, from, size);
}

// The bins of x a long list is dealt into as it is first walked, before its bounds are known:
// a window of kWindowBins bins of 2^shift units each, the first holding x >> shift == base.
// Their lists stay in cache, and a range of them rarely holds many more entries than it may.
// A node beyond the window regrids: the bins widen until the nodes so far take at most half
// the window, which is then centred on them. So a regrid after the first either widens the
// bins or follows a spread of a quarter window more, however the list runs: a few dozen at
// most, each a pass over the window.
constexpr int kWindowBits = 12;
constexpr int64_t kWindowBins = int64_t{1} << kWindowBits;

// The nodes of a bin or a range of bins in list order, dealt in turn to kLanes lists: the
// k-th node goes to lane k % kLanes. Walking the lanes side by side reads as many scattered
// nodes at once, where one list makes each read wait for the one before. A lane's last
// listNext is left as it was: walks count the nodes.
constexpr int kLanes = 4;

struct Lanes {
    PointNode *head[kLanes], *tail[kLanes];
    uint64_t points;

    void Add(PointNode *n) {
        const int lane = (int)(points & (kLanes - 1));
        if (tail[lane])
            tail[lane]->listNext = n;
        else
            head[lane] = n;
        tail[lane] = n;
        ++points;
    }
    // Appends the nodes of `other` after these, leaving `other` as it is.
    void Append(const Lanes &other) {
        for (int k = 0; k < kLanes; ++k) {
            // Lane k of `other` continues this lane.
            const int lane = (int)((points + k) & (kLanes - 1));
            if (!other.head[k]) continue;
            if (tail[lane])
                tail[lane]->listNext = other.head[k];
            else
                head[lane] = other.head[k];
            tail[lane] = other.tail[k];
        }
        points += other.points;
    }
    // Hands every node to `visit` in order, four reads under way at a time.
    template <class Visit>
    void Walk(Visit visit) const {
        static_assert(kLanes == 4, "the walk reads one node of each lane in turn");
        PointNode *c0 = head[0], *c1 = head[1], *c2 = head[2], *c3 = head[3];
        uint64_t left = points;
        for (; left >= 4; left -= 4) {
            PointNode *n0 = c0, *n1 = c1, *n2 = c2, *n3 = c3;
            c0 = n0->listNext;
            c1 = n1->listNext;
            c2 = n2->listNext;
            c3 = n3->listNext;
            visit(n0);
            visit(n1);
            visit(n2);
            visit(n3);
        }
        if (left > 0) visit(c0);
        if (left > 1) visit(c1);
        if (left > 2) visit(c2);
    }
};

class XBins {
  public:
    explicit XBins(int32_t x1, int32_t x2) : bin_(new Lanes[kWindowBins]()) { Place(x1, x2); }

    // Deals every node of `list` to its bin, widening y1 and y2 (which hold the bounds of
    // the list's first nodes) to the bounds of all.
    void Deal(PointList &list, int32_t &y1, int32_t &y2) {
        // In locals: the node writes would otherwise have the bins' layout and the bounds
        // read back from memory at every node. The layout stays the same along the inner
        // loop, which leaves it at a node outside the window: it comes round again after the
        // regrid.
        int32_t low = y1, high = y2;
        for (PointNode *n = list.head; n;) {
            const int shift = shift_;
            const int64_t base = base_;
            Lanes *const bin = bin_.get();
            for (PointNode *next; n; n = next) {
                next = n->listNext;
                const int32_t x = n->x, y = n->y;
                low = y < low ? y : low;
                high = y > high ? y : high;
                const int64_t at = ((int64_t)x >> shift) - base;
                if ((uint64_t)at >= (uint64_t)kWindowBins) break;
                bin[at].Add(n);
            }
            if (n) Regrid(n->x);
        }
        y1 = low;
        y2 = high;
    }
    // The first bin that holds nodes and the one past the last.
    std::pair<size_t, size_t> Held() const {
        size_t first = (size_t)kWindowBins, end = 0;
        for (size_t k = 0; k < (size_t)kWindowBins; ++k) {
            if (!bin_[k].points) continue;
            first = std::min(first, k);
            end = k + 1;
        }
        return {first, end};
    }
    const Lanes &operator[](size_t k) const { return bin_[k]; }
    // The lowest x of bin k, or where bin k would start past the last one.
    int64_t Start(size_t k) const { return (base_ + (int64_t)k) * (int64_t{1} << shift_); }

  private:
    // The shift and base for nodes between x1 and x2 alone.
    void Place(int64_t x1, int64_t x2) {
        while (((x2 >> shift_) - (x1 >> shift_)) >= kWindowBins / 2) ++shift_;
        const int64_t lo = x1 >> shift_, used = (x2 >> shift_) - lo + 1;
        base_ = lo - (kWindowBins - used) / 2;
    }
    // Moves the bins to the grid Place gives for the nodes dealt so far and one at x: a new
    // bin is old ones one after the other, and nodes at one point, always in one bin, keep
    // their list order. Out of line: the dealing loop keeps its registers.
    __attribute__((noinline)) void Regrid(int32_t x) {
        const int oldShift = shift_;
        const int64_t oldBase = base_;
        const std::pair<size_t, size_t> held = Held();
        // The bounds of the bins that hold nodes, a bin at most beyond those of the nodes.
        Place(std::min<int64_t>(x, Start(held.first)),
              std::max<int64_t>(x, Start(held.second) - 1));
        if (!spare_) spare_.reset(new Lanes[kWindowBins]());
        for (size_t k = held.first; k < held.second; ++k) {
            if (!bin_[k].points) continue;
            spare_[((oldBase + (int64_t)k) >> (shift_ - oldShift)) - base_].Append(bin_[k]);
            bin_[k] = Lanes{};
        }
        // Both arrays hold no nodes but where the bins now are.
        bin_.swap(spare_);
    }

    std::unique_ptr<Lanes[]> bin_, spare_;
    int shift_ = 0;
    int64_t base_ = 0;
};

}  // namespace

// Each range of x holds consecutive bins with at most `entriesAtOnce` nodes between them (or
// one bin that alone holds more). Every node goes to the list of its bin, in list order, and
// a range is its bins' lists one after the other: nodes at one point share a bin and keep
// their list order, so the sorted ranges one after the other are the order of the whole list
// sorted at once, ties included. One walk deals the nodes and measures the list: the bins
// are laid out from its first nodes' bounds and regrid as the rest widen them.
void SortPointsInRanges(PointList &list, bool chainEnds, int64_t entriesAtOnce) {
    if (!list.head || !list.head->listNext) return;
    const Extent first = MeasureFirst(list, entriesAtOnce);
    SortScratch scratch;
    if (first.size <= entriesAtOnce) {
        SortWholeList(list, chainEnds, first, scratch, [&](auto visit) {
            for (PointNode *n = list.head, *next; n; n = next) {
                next = n->listNext;
                visit(n);
            }
        });
        return;
    }
    XBins bin(first.x1, first.x2);
    Extent whole = first;
    bin.Deal(list, whole.y1, whole.y2);
    const std::pair<size_t, size_t> held = bin.Held();
    list.head = list.tail = nullptr;
    for (size_t b = held.first; b < held.second;) {
        // Bins b to e - 1 make the range; its x lie between their bounds.
        Lanes range{};
        size_t e = b;
        do range.Append(bin[e++]);
        while (e < held.second && (int64_t)(range.points + bin[e].points) <= entriesAtOnce);
        if (range.points) {
            Extent extent = whole;
            extent.size = (int64_t)range.points;
            extent.x1 = (int32_t)std::max<int64_t>(INT32_MIN, bin.Start(b));
            extent.x2 = (int32_t)std::min<int64_t>(INT32_MAX, bin.Start(e) - 1);
            PointList part;
            SortWholeList(part, chainEnds, extent, scratch, [&](auto visit) { range.Walk(visit); });
            if (list.tail)
                list.tail->listNext = part.head;
            else
                list.head = part.head;
            list.tail = part.tail;
            part.head = part.tail = nullptr;
        }
        b = e;
    }
}

void SortPoints(PointList &list, bool chainEnds) {
    // A range of a few thousand entries takes one level of buckets and insertions, with its
    // entries and counters in cache, where a big one takes two levels; and the entries add
    // next to nothing to the peak of a big merge.
    constexpr int64_t kEntriesAtOnce = int64_t{1} << 12;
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
