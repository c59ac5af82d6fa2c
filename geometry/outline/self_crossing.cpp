#include "geometry/outline/self_crossing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "geometry/points/vertex_predicates.h"
#include "geometry/points/wide_int.h"

namespace {

// Rings this long are tested pair by pair for contact; longer ones go to the merge engine.
constexpr size_t kPairTestLimit = 128;

int Orientation(const PointNode *a, const PointNode *b, const PointNode *c) {
    return CrossSign(int64_t{b->x} - a->x, int64_t{b->y} - a->y, int64_t{c->x} - a->x,
                     int64_t{c->y} - a->y);
}

bool Within(int32_t v, int32_t a, int32_t b) {
    return a <= b ? a <= v && v <= b : b <= v && v <= a;
}

// Whether the closed segments ab and cd share a point.
bool Touch(const PointNode *a, const PointNode *b, const PointNode *c, const PointNode *d) {
    const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
    const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
    if (o1 * o2 > 0 || o3 * o4 > 0) return false;
    if (o1 != 0 || o2 != 0 || o3 != 0 || o4 != 0) return true;
    // Collinear: they share a point when their extents overlap.
    auto on = [](const PointNode *p, const PointNode *s, const PointNode *t) {
        return Within(p->x, s->x, t->x) && Within(p->y, s->y, t->y);
    };
    return on(c, a, b) || on(d, a, b) || on(a, c, d) || on(b, c, d);
}

// The closed box of an edge: edges whose boxes are apart share no point, which most pairs of
// a ring show without a cross product.
struct EdgeBox {
    int32_t x1, y1, x2, y2;
    bool Meets(const EdgeBox &o) const {
        return x1 <= o.x2 && o.x1 <= x2 && y1 <= o.y2 && o.y1 <= y2;
    }
};

// Rings longer than this look for contact among edges whose boxes meet in x, in the order of
// their left ends, instead of trying every pair: the stairs and long outlines of a real file
// spread along x, so that few pairs remain.
constexpr size_t kSweepMinimum = 16;

// Whether edges i and j of an n-edge ring share an end.
bool Neighbours(size_t i, size_t j, size_t n) {
    const size_t d = i > j ? i - j : j - i;
    return d == 1 || d == n - 1;
}

// Replaces the oriented ring copy `ring` (emptied) by its non-zero area, holes cut, into
// `out`; false (and `ring` left alone) when no area of negative winding would be lost.
bool NonZeroParts(PointList &ring, PointList &out) {
    PointList probe, negative;
    ring.CopyAll(probe);
    MergeEngine::Run(&probe, &negative, MergeOp::NEGATIVE, MergeOutput::Rings);
    probe.Clear();
    if (!negative.head) return false;
    // The negative area comes out counter-clockwise: joined with the positive area it is all
    // the area of non-zero winding.
    PointList positive, parts;
    MergeEngine::Run(&ring, &positive, MergeOp::OR1, MergeOutput::Rings);
    ring.Clear();
    positive.Append(negative);
    MergeEngine::Run(&positive, &parts, MergeOp::OR1, MergeOutput::Rings);
    positive.Clear();
    MergeEngine::Run(&parts, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    parts.MaskFlags(0);
    out.Append(parts);
    return true;
}

}  // namespace

bool RingMayTouchItself(const std::vector<const PointNode *> &v) {
    const size_t n = v.size();
    if (n > kPairTestLimit) return true;
    EdgeBox boxes[kPairTestLimit];
    for (size_t i = 0; i < n; ++i) {
        const PointNode *a = v[i], *b = v[(i + 1) % n];
        boxes[i] = EdgeBox{std::min(a->x, b->x), std::min(a->y, b->y), std::max(a->x, b->x),
                           std::max(a->y, b->y)};
    }
    for (size_t i = 0; i < n; ++i) {
        const PointNode *a = v[i], *b = v[(i + 1) % n];
        // The next edge folds back when it turns by half a circle.
        const PointNode *c = v[(i + 2) % n];
        if (Orientation(a, b, c) == 0 && DotAt(b, a, c) > 0) return true;
    }
    const auto touch = [&](size_t i, size_t j) {
        return !Neighbours(i, j, n) && boxes[i].Meets(boxes[j]) &&
               Touch(v[i], v[(i + 1) % n], v[j], v[(j + 1) % n]);
    };
    if (n <= kSweepMinimum) {
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 2; j < n; ++j)
                if (touch(i, j)) return true;
        return false;
    }
    // Every pair whose boxes meet overlaps in x: the later of the two in this order starts
    // within the earlier one's extent.
    // Sorted by insertion: a ring runs along x in long stretches, so most edges come in
    // order or close to it, and equal left ends (vertical edges) take no further step.
    uint8_t order[kPairTestLimit];
    for (size_t i = 0; i < n; ++i) {
        size_t at = i;
        for (; at > 0 && boxes[order[at - 1]].x1 > boxes[i].x1; --at) order[at] = order[at - 1];
        order[at] = static_cast<uint8_t>(i);
    }
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        for (size_t m = k + 1; m < n && boxes[order[m]].x1 <= boxes[i].x2; ++m)
            if (touch(i, order[m])) return true;
    }
    return false;
}

int OrientFileRings(PointList &list) {
    std::vector<PointNode *> tangled;
    // Kept by the thread: a load calls this once per polygon, and a new vector grown for each
    // cost more than the test itself.
    thread_local std::vector<const PointNode *> ring;
    for (PointNode *start = list.head; start; start = start->listNext) {
        if (start->flags & PointNode::Visited) continue;
        ring.clear();
        bool closed = true;
        PointNode *p = start;
        do {
            p->flags |= PointNode::Visited;
            ring.push_back(p);
            p = p->ringNext;
            if (!p) closed = false;
        } while (p && p != start);
        if (!closed) {
            for (PointNode *q = start->ringPrev; q && !(q->flags & PointNode::Visited);
                 q = q->ringPrev)
                q->flags |= PointNode::Visited;
            continue;
        }
        if (ring.size() > 3 && RingMayTouchItself(ring)) tangled.push_back(start);
    }
    list.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    // Each tangled ring that would lose area gives way to its parts, added at the end.
    PointList parts;
    int replaced = 0;
    for (PointNode *start : tangled) {
        PointList copy;
        PointList::CloneRing(copy, start);
        start->flags &= static_cast<uint16_t>(~PointNode::Visited);
        for (PointNode *p = start->ringNext; p != start; p = p->ringNext)
            p->flags &= static_cast<uint16_t>(~PointNode::Visited);
        copy.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
        if (PointList::SignedArea2(copy.head) < 0) copy.ReverseAll();
        if (NonZeroParts(copy, parts)) {
            PointList::MarkRingDeleted(start);
            ++replaced;
        } else {
            copy.Clear();
        }
    }
    if (replaced) list.PurgeDeleted();
    list.Orient();
    int partRings = 0;
    for (PointNode *p = parts.head; p; p = p->listNext) {
        if (p->flags & PointNode::Visited) continue;
        ++partRings;
        PointNode *q = p;
        do {
            q->flags |= PointNode::Visited;
            q = q->ringNext;
        } while (q != p);
    }
    parts.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    parts.rings = partRings;
    list.Append(parts);
    return replaced;
}
