#include "geometry/checks/probe_order.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

// A corner box with the same corners as one before it in input order is the same violation
// found again and goes: two corners of one layer, each the other's nearest point, give the
// same box from both. (Edge markers stay, one from each of two facing edges.)
void DropRepeatedCornerBoxes(std::vector<ProbeBlock> &blocks, PointList &made) {
    std::set<std::array<int32_t, 4>> seen;
    for (size_t b = blocks.size(); b-- > 0;) {
        ProbeBlock &block = blocks[b];
        if (!block.cornerBox) continue;
        // The box's four nodes were pushed last, so they lead the block: (x1, y1) is the
        // first corner given, the last node pushed but three.
        PointNode *p = block.first, *after = p;
        for (int i = 0; i < 4; ++i) after = after->listNext;
        const PointNode *lo = p->ringNext;  // (x1, y1): the node after (x1, y2) in the ring
        const PointNode *hi = lo->ringNext->ringNext;
        if (seen.insert({lo->x, lo->y, hi->x, hi->y}).second) continue;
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

}  // namespace

void PlaceInInputOrder(std::vector<ProbeBlock> &blocks, PointList &made, PointList &out) {
    if (blocks.empty()) return;
    // Each block is cut off from the one pushed before it, which its last node leads to.
    for (size_t b = blocks.size(); b-- > 1;) {
        PointNode *last = blocks[b].first;
        while (last->listNext != blocks[b - 1].first) last = last->listNext;
        last->listNext = nullptr;
    }
    // A probe leaves one block at most, so the blocks' places in the input differ: sorted in
    // place by them, the last first, with no second array of blocks or table of places beside
    // the markers, which are near the check's peak here.
    std::sort(blocks.begin(), blocks.end(),
              [](const ProbeBlock &a, const ProbeBlock &b) { return a.order > b.order; });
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
