#include "geometry/checks/probe_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "geometry/checks/radix_order.h"
#include "geometry/points/point_order.h"

namespace {

// A corner box with the same corners as one before it in input order is the same violation
// found again and goes: two corners of one layer, each the other's nearest point, give the
// same box from both. (Edge markers stay, one from each of two facing edges.) The boxes are
// sorted by their corners, the first in input order of each run of equal ones first.
void DropRepeatedCornerBoxes(std::vector<ProbeBlock> &blocks, PointList &made) {
    // Each corner as one word, ordered as the pair (x, y).
    auto word = [](const PointNode *n) { return PointKey(n->x, n->y); };
    struct Corners {
        uint64_t lo, hi;
        size_t block;
    };
    std::vector<Corners> boxes;
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b].cornerBox) continue;
        // The box's four nodes were pushed last, so they lead the block: (x1, y1) is the
        // first corner given, the last node pushed but three.
        const PointNode *lo = blocks[b].first->ringNext;  // (x1, y1): after (x1, y2) in the ring
        const PointNode *hi = lo->ringNext->ringNext;
        boxes.push_back(Corners{word(lo), word(hi), b});
    }
    // The blocks run from the last in input order: the first of equal boxes is the latest block.
    auto before = [](const Corners &a, const Corners &b) {
        if (a.lo != b.lo) return a.lo < b.lo;
        if (a.hi != b.hi) return a.hi < b.hi;
        return a.block > b.block;
    };
    // By the lower corners' words first, in radix passes over the range they span, then each
    // run of one lower corner, nearly always one box, by the rest: comparisons of every box
    // were much of the markers' placing.
    if (boxes.size() > 1) {
        uint64_t least = UINT64_MAX, most = 0;
        for (const Corners &c : boxes) least = std::min(least, c.lo), most = std::max(most, c.lo);
        std::vector<uint64_t> keys(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) keys[i] = boxes[i].lo - least;
        const uint64_t bound = most - least == UINT64_MAX ? UINT64_MAX : most - least + 1;
        const std::vector<uint32_t> order = RadixOrder(keys, bound);
        keys = std::vector<uint64_t>();
        std::vector<Corners> sorted;
        sorted.reserve(boxes.size());
        for (uint32_t i : order) sorted.push_back(boxes[i]);
        boxes.swap(sorted);
        for (size_t i = 0; i < boxes.size();) {
            size_t j = i + 1;
            while (j < boxes.size() && boxes[j].lo == boxes[i].lo) ++j;
            if (j - i > 1)
                std::sort(boxes.begin() + static_cast<std::ptrdiff_t>(i),
                          boxes.begin() + static_cast<std::ptrdiff_t>(j), before);
            i = j;
        }
    }
    for (size_t i = 1; i < boxes.size(); ++i) {
        if (boxes[i].lo != boxes[i - 1].lo || boxes[i].hi != boxes[i - 1].hi) continue;
        ProbeBlock &block = blocks[boxes[i].block];
        PointNode *p = block.first, *after = p;
        for (int k = 0; k < 4; ++k) after = after->listNext;
        for (PointNode *d = p; d != after;) {
            PointNode *next = d->listNext;
            PointSystem::Free(d);
            d = next;
        }
        made.points -= 4;
        made.rings -= 1;
        block.first = after;  // null when the box was all the block held
    }
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [](const ProbeBlock &e) { return e.first == nullptr; }),
                 blocks.end());
}

// The node of the block cut off, at `first` whose list next is null: its last.
PointNode *LastOf(PointNode *first) {
    while (first->listNext) first = first->listNext;
    return first;
}

// Puts the blocks in order of their places in the input, the last first. The places differ (a
// probe leaves one block at most): each block's rank is counted from a bit per place and
// written over its place, and the blocks are moved to their ranks in place, each swap settling
// one, with no second array of blocks beside the markers, which are near the check's peak here.
void PutLastPlaceFirst(std::vector<ProbeBlock> &blocks) {
    uint32_t most = 0;
    for (const ProbeBlock &b : blocks) most = std::max(most, b.order);
    const size_t words = most / 64 + 1;
    std::vector<uint64_t> bits(words, 0);
    for (const ProbeBlock &b : blocks) bits[b.order >> 6] |= uint64_t{1} << (b.order & 63);
    std::vector<uint32_t> before(words);
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        before[w] = count;
        count += static_cast<uint32_t>(__builtin_popcountll(bits[w]));
    }
    const uint32_t last = count - 1;
    for (ProbeBlock &b : blocks) {
        const uint64_t below = bits[b.order >> 6] & ((uint64_t{1} << (b.order & 63)) - 1);
        b.order =
            last - (before[b.order >> 6] + static_cast<uint32_t>(__builtin_popcountll(below)));
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        while (blocks[i].order != i) std::swap(blocks[i], blocks[blocks[i].order]);
}

}  // namespace

void PlaceInInputOrder(std::vector<ProbeBlock> &blocks, PointList &made, PointList &out) {
    if (blocks.empty()) return;
    // Each block is cut off from the one pushed before it, which its last node leads to.
    for (size_t b = blocks.size(); b-- > 1;) {
        PointNode *last = blocks[b].first;
        while (last->listNext != blocks[b - 1].first) last = last->listNext;
        last->listNext = nullptr;
    }
    PutLastPlaceFirst(blocks);
    DropRepeatedCornerBoxes(blocks, made);
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        LastOf(blocks[i].first)->listNext = blocks[i + 1].first;
    PointNode *last = LastOf(blocks.back().first);
    last->listNext = out.head;
    if (!out.tail) out.tail = last;
    out.head = blocks.front().first;
    out.points += made.points;
    out.rings += made.rings;
    made.head = made.tail = nullptr;
    made.points = made.rings = 0;
}
