// What the input's own edge probes found in a two-layer check of the indexed checks, kept for
// the probes from the other layer, which ask of every piece whether its edge's own probe finds
// the other edge.
//
// Contract: fill with Found and Unsure during the first pass, the records of one probe given
// one after another; Seal once, then ask Finds. The answer is exact for what was recorded: a
// probe's finds depend on the two segments and the rule alone, so coordinates are the keys,
// and the records of two edges with the same ends answer together.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/checks/radix_order.h"
#include "geometry/points/point_order.h"
#include "geometry/points/segment.h"

// What the input's own edge probes found in a two-layer check, for the probes from the other
// layer, which ask of every piece whether its edge's own probe finds the other edge: the other
// edges of which an edge probe kept a piece, apart by whether some kept piece's feet span a
// stretch of the input edge or all meet at a point (a sliver), and the input edges whose probe
// gave pieces to an acute corner, which are not all heard of. A probe's finds depend on the two
// segments and the rule alone, so coordinates are the keys.
class OwnFinds {
  public:
    void Found(const Segment &own, const Segment &other, bool spans) {
        Head &head = HeadOf(own);
        ++head.count;
        others_.push_back(Key(other));
        spans_.push_back(spans);
    }
    void Unsure(const Segment &own) { HeadOf(own).unsure = true; }
    // Once the probes are done, before the questions. Only the probed edges are sorted, each
    // with the run of what its probe found: by the start word's two halves over their ranges,
    // then the rare runs of one start by the end.
    void Seal() {
        uint32_t hiLeast = UINT32_MAX, hiMost = 0, loLeast = UINT32_MAX, loMost = 0;
        for (const Head &h : heads_) {
            const uint32_t hi = static_cast<uint32_t>(h.own.start >> 32),
                           lo = static_cast<uint32_t>(h.own.start);
            hiLeast = std::min(hiLeast, hi), hiMost = std::max(hiMost, hi);
            loLeast = std::min(loLeast, lo), loMost = std::max(loMost, lo);
        }
        int loBits = 0, hiBits = 0;
        while (loBits < 32 && ((loMost - loLeast) >> loBits) != 0) ++loBits;
        while (hiBits < 32 && ((hiMost - hiLeast) >> hiBits) != 0) ++hiBits;
        auto byKey = [](const Head &a, const Head &b) { return a.own < b.own; };
        if (heads_.empty() || hiBits + loBits > 62) {
            std::sort(heads_.begin(), heads_.end(), byKey);
        } else {
            std::vector<uint64_t> keys(heads_.size());
            for (size_t i = 0; i < heads_.size(); ++i) {
                const Head &h = heads_[i];
                keys[i] = uint64_t{static_cast<uint32_t>(h.own.start >> 32) - hiLeast} << loBits |
                          (static_cast<uint32_t>(h.own.start) - loLeast);
            }
            SortByKeysThenTies(heads_, std::move(keys), uint64_t{1} << (hiBits + loBits), byKey);
        }
        // The finds are kept through the second pass: the slack of their growth goes, while
        // the first pass's arrays are gone and the second's not yet made.
        heads_.shrink_to_fit();
        others_.shrink_to_fit();
        spans_.shrink_to_fit();
        // A directory of the heads by their start word's high bits, about four heads a bucket
        // where the starts spread evenly: a question searches one bucket, not every head.
        if (heads_.empty()) return;
        least_ = heads_.front().own.start;
        const uint64_t span = heads_.back().own.start - least_;
        const uint64_t buckets = std::max<uint64_t>(1, heads_.size() / 4);
        while (shift_ < 63 && (span >> shift_) >= buckets) ++shift_;
        directory_.resize(static_cast<size_t>(span >> shift_) + 2);
        size_t k = 0;
        for (size_t i = 0; i < heads_.size(); ++i)
            for (const size_t bucket = Bucket(heads_[i].own.start); k <= bucket; ++k)
                directory_[k] = static_cast<uint32_t>(i);
        for (; k < directory_.size(); ++k) directory_[k] = static_cast<uint32_t>(heads_.size());
    }
    // 2 when the probe of own finds a piece of other whose feet span a stretch of own, 1 when it
    // finds other in slivers alone, 0 when it does not find other, -1 when it is not known
    // here: own has no direction (never probed) or gave pieces to a corner.
    int Finds(const Segment &own, const Segment &other) const {
        if (own.x1 == own.x2 && own.y1 == own.y2) return -1;
        const SegmentKey o = Key(own);
        if (directory_.empty() || o.start < least_) return 0;
        const size_t bucket = Bucket(o.start);
        if (bucket + 1 >= directory_.size()) return 0;
        const auto end = heads_.begin() + directory_[bucket + 1];
        auto at = std::lower_bound(heads_.begin() + directory_[bucket], end, o,
                                   [](const Head &h, const SegmentKey &k) { return h.own < k; });
        const SegmentKey k = Key(other);
        int finds = 0;
        for (; at != end && at->own == o; ++at) {
            if (at->unsure) return -1;
            for (uint32_t i = at->first; i < at->first + at->count; ++i)
                if (others_[i] == k) finds = std::max(finds, spans_[i] ? 2 : 1);
        }
        return finds;
    }

  private:
    // A segment's two ends, each packed in one word: compared a word at a time, the first
    // word nearly always settles the order.
    struct SegmentKey {
        uint64_t start, end;
        bool operator<(const SegmentKey &o) const {
            return start != o.start ? start < o.start : end < o.end;
        }
        bool operator==(const SegmentKey &o) const { return start == o.start && end == o.end; }
    };
    // A probed edge and where its finds lie among others_.
    struct Head {
        SegmentKey own;
        uint32_t first, count : 31, unsure : 1;
    };
    // Biased so that the words' order is that of the coordinates and their halves span no more
    // than the coordinates do.
    static SegmentKey Key(const Segment &s) { return {PointKey(s.x1, s.y1), PointKey(s.x2, s.y2)}; }
    // The head of own's records: the last one while the same probe goes on.
    Head &HeadOf(const Segment &own) {
        const SegmentKey o = Key(own);
        if (heads_.empty() || !(heads_.back().own == o) ||
            heads_.back().first + heads_.back().count != others_.size())
            heads_.push_back(Head{o, static_cast<uint32_t>(others_.size()), 0, 0});
        return heads_.back();
    }
    size_t Bucket(uint64_t start) const { return static_cast<size_t>((start - least_) >> shift_); }
    std::vector<Head> heads_;
    // heads_[directory_[b]] is the first head in bucket b or after; the last entry is the end.
    std::vector<uint32_t> directory_;
    uint64_t least_ = 0;
    int shift_ = 0;
    std::vector<SegmentKey> others_;
    std::vector<bool> spans_;
};
