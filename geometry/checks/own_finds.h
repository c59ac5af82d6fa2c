// What the input's own edge probes found in a two-layer check of the indexed checks, kept for
// the probes from the other layer, which ask of every piece whether its edge's own probe finds
// the other edge.
//
// Contract: fill with Found and Unsure during the first pass, Seal once, then ask Finds. The
// answer is exact for what was recorded: a probe's finds depend on the two segments and the
// rule alone, so coordinates are the keys.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/points/segment.h"

// What the input's own edge probes found in a two-layer check, for the probes from the other
// layer, which ask of every piece whether its edge's own probe finds the other edge: the pairs
// (input edge, other edge) of which an edge probe kept a piece, apart by whether some kept piece's
// feet span a stretch of the input edge or all meet at a point (a sliver), and the input edges
// whose probe gave pieces to an acute corner, which are not all heard of. A probe's finds
// depend on the two segments and the rule alone, so coordinates are the keys.
class OwnFinds {
  public:
    void Found(const Segment &own, const Segment &other, bool spans) {
        (spans ? pairs_ : slivers_).push_back({Key(own), Key(other)});
    }
    void Unsure(const Segment &own) { unsure_.push_back(Key(own)); }
    // Once the probes are done, before the questions.
    void Seal() {
        std::sort(pairs_.begin(), pairs_.end());
        pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
        pairs_.shrink_to_fit();
        // A pair with a piece that spans is no sliver pair, whatever else was found of it.
        std::sort(slivers_.begin(), slivers_.end());
        slivers_.erase(std::unique(slivers_.begin(), slivers_.end()), slivers_.end());
        slivers_.erase(
            std::remove_if(
                slivers_.begin(), slivers_.end(),
                [&](const Pair &q) { return std::binary_search(pairs_.begin(), pairs_.end(), q); }),
            slivers_.end());
        std::sort(unsure_.begin(), unsure_.end());
        unsure_.erase(std::unique(unsure_.begin(), unsure_.end()), unsure_.end());
    }
    // 2 when the probe of own finds a piece of other whose feet span a stretch of own, 1 when it
    // finds other in slivers alone, 0 when it does not find other, -1 when it is not known
    // here: own has no direction (never probed) or gave pieces to a corner.
    int Finds(const Segment &own, const Segment &other) const {
        if (own.x1 == own.x2 && own.y1 == own.y2) return -1;
        const SegmentKey o = Key(own);
        if (!unsure_.empty() && std::binary_search(unsure_.begin(), unsure_.end(), o)) return -1;
        const Pair pair{o, Key(other)};
        if (std::binary_search(pairs_.begin(), pairs_.end(), pair)) return 2;
        return std::binary_search(slivers_.begin(), slivers_.end(), pair) ? 1 : 0;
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
    struct Pair {
        SegmentKey own, other;
        bool operator<(const Pair &o) const { return own == o.own ? other < o.other : own < o.own; }
        bool operator==(const Pair &o) const { return own == o.own && other == o.other; }
    };
    static uint64_t Word(int32_t x, int32_t y) {
        return uint64_t{static_cast<uint32_t>(x)} << 32 | static_cast<uint32_t>(y);
    }
    static SegmentKey Key(const Segment &s) { return {Word(s.x1, s.y1), Word(s.x2, s.y2)}; }
    std::vector<Pair> pairs_, slivers_;
    std::vector<SegmentKey> unsure_;
};
