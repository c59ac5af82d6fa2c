#include "geometry/checks/probe_markers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/error.h"
#include "geometry/checks/radix_order.h"
#include "geometry/points/point_order.h"

namespace {

[[noreturn]] void NotRingsAsPushed() {
    throw Error("Probe markers are not closed rings as pushed", ErrorDomain::Drc);
}

}  // namespace

void ProbeMarkers::Take(PointList &made, uint32_t place, bool cornerBox) {
    Block block{static_cast<uint32_t>(points_.size()), static_cast<uint32_t>(sizes_.size()), place,
                0, cornerBox};
    // In list order a ring runs from its node pushed last back along its ring links to the
    // one pushed first, whose ring next is where it began. Each node goes back to the pool
    // once read; a list found otherwise keeps the nodes not yet read.
    int32_t taken = 0;
    auto refuse = [&made, &taken](PointNode *rest) {
        made.head = rest;
        if (!rest) made.tail = nullptr;
        made.points -= taken;
        NotRingsAsPushed();
    };
    for (PointNode *n = made.head; n;) {
        PointNode *const start = n;
        size_t size = 0;
        bool last = false;
        while (!last) {
            PointNode *const prev = n->ringPrev, *const next = n->listNext;
            last = prev == start;
            if (n->flags != 0 || !prev || prev->ringNext != n || (!last && next != prev) ||
                size == UINT8_MAX)
                refuse(n);
            points_.push_back(Point(n->x, n->y));
            ++size;
            PointSystem::Free(n);
            ++taken;
            n = next;
        }
        if (block.rings == UINT16_MAX) refuse(n);
        sizes_.push_back(static_cast<uint8_t>(size));
        ++block.rings;
    }
    rings_ += made.rings;
    blocks_.push_back(block);
    made.head = made.tail = nullptr;
    made.points = made.rings = 0;
}

// The places differ (a probe leaves one block at most): each block's rank is counted from a
// bit per place and written over its place, and the blocks are moved to their ranks in place,
// each swap settling one, with no second array of blocks beside them.
void ProbeMarkers::PutLastPlaceFirst(size_t from) {
    const size_t n = blocks_.size() - from;
    if (n == 0) return;
    auto blocks = [this, from](size_t i) -> Block & { return blocks_[from + i]; };
    uint32_t most = 0;
    for (size_t i = 0; i < n; ++i) most = std::max(most, blocks(i).place);
    const size_t words = most / 64 + 1;
    std::vector<uint64_t> bits(words, 0);
    for (size_t i = 0; i < n; ++i)
        bits[blocks(i).place >> 6] |= uint64_t{1} << (blocks(i).place & 63);
    std::vector<uint32_t> before(words);
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        before[w] = count;
        count += static_cast<uint32_t>(__builtin_popcountll(bits[w]));
    }
    const uint32_t last = count - 1;
    for (size_t i = 0; i < n; ++i) {
        Block &b = blocks(i);
        const uint64_t below = bits[b.place >> 6] & ((uint64_t{1} << (b.place & 63)) - 1);
        b.place =
            last - (before[b.place >> 6] + static_cast<uint32_t>(__builtin_popcountll(below)));
    }
    for (size_t i = 0; i < n; ++i)
        while (blocks(i).place != i) std::swap(blocks(i), blocks(blocks(i).place));
}

// The boxes are sorted by their corners, the first in input order of each run of equal ones
// first; the blocks run from the last place, so that is the latest block. (Edge markers stay,
// one from each of two facing edges.)
void ProbeMarkers::DropRepeatedCornerBoxes(size_t from) {
    struct Corners {
        uint64_t lo, hi;
        size_t block;
    };
    std::vector<Corners> boxes;
    for (size_t b = from; b < blocks_.size(); ++b) {
        if (!blocks_[b].cornerBox) continue;
        // The box was pushed last, so it leads the block: (x1, y1), the corner given first,
        // is its fourth node in list order and (x2, y2) its second.
        const Point &lo = points_[blocks_[b].point + 3], &hi = points_[blocks_[b].point + 1];
        boxes.push_back(Corners{PointKey(lo.x, lo.y), PointKey(hi.x, hi.y), b});
    }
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
        SortByKeysThenTies(boxes, std::move(keys), bound, before);
    }
    bool dropped = false;
    for (size_t i = 1; i < boxes.size(); ++i) {
        if (boxes[i].lo != boxes[i - 1].lo || boxes[i].hi != boxes[i - 1].hi) continue;
        Block &block = blocks_[boxes[i].block];
        block.point += sizes_[block.ring];
        ++block.ring;
        --block.rings;
        --rings_;
        dropped = true;
    }
    if (!dropped) return;
    size_t kept = from;
    for (size_t b = from; b < blocks_.size(); ++b)
        if (blocks_[b].rings != 0) blocks_[kept++] = blocks_[b];
    blocks_.Truncate(kept);
}

void ProbeMarkers::EndPass() {
    const size_t from = passEnds_.empty() ? 0 : passEnds_.back();
    PutLastPlaceFirst(from);
    DropRepeatedCornerBoxes(from);
    passEnds_.push_back(blocks_.size());
}

void ProbeMarkers::LayInto(PointList &out) {
    // Pushed at the head, so the marker to come first goes last: passes from the first closed,
    // each pass's blocks, rings and nodes from the last in list order, and a ring's nodes from
    // the one pushed first, each linked after the one made before it, as the probe made them.
    PointNode *head = out.head;
    PointNode *const tail = out.tail;
    PointNode *lastLaid = nullptr;  // the first node made, the list's tail when it was empty
    int64_t laid = 0;
    size_t passStart = 0;
    for (size_t end : passEnds_) {
        for (size_t b = end; b-- > passStart;) {
            const Block &block = blocks_[b];
            size_t point = block.point;
            for (uint32_t r = 0; r < block.rings; ++r) point += sizes_[block.ring + r];
            for (uint32_t r = block.rings; r-- > 0;) {
                const size_t size = sizes_[block.ring + r];
                point -= size;
                PointNode *first = nullptr, *before = nullptr;
                for (size_t k = size; k-- > 0;) {
                    PointNode *node = PointSystem::Alloc();
                    const Point &p = points_[point + k];
                    node->x = p.x;
                    node->y = p.y;
                    node->flags = 0;
                    node->listNext = head;
                    head = node;
                    if (first) {
                        before->ringNext = node;
                        node->ringPrev = before;
                    } else {
                        first = node;
                        if (!lastLaid) lastLaid = node;
                    }
                    before = node;
                }
                before->ringNext = first;
                first->ringPrev = before;
                laid += static_cast<int64_t>(size);
            }
        }
        passStart = end;
    }
    out.head = head;
    if (!tail) out.tail = lastLaid;
    out.points += static_cast<int32_t>(laid);
    out.rings += static_cast<int32_t>(rings_);
    points_.Release();
    sizes_.Release();
    blocks_.Release();
    std::vector<size_t>().swap(passEnds_);
    rings_ = 0;
}
