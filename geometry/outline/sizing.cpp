// The entry points of the sizing (see sizing.h). The construction is in pieces, each in a
// file of its own: the ring arrays and their merges (sizing_rings.cpp), the overlap of the
// pieces (piece_overlap.cpp), the general construction (walked_sizing.cpp), axis-parallel
// rings (axis_parallel_sizing.h), and the lone rings a union passes by (lone_ring_order.h);
// sizing_internal.h holds what they share and the glossary of their comments.
#include "geometry/outline/sizing.h"

#include <algorithm>
#include <vector>

#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/axis_parallel_sizing.h"
#include "geometry/outline/lone_ring_order.h"
#include "geometry/outline/sizing_internal.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/vertex_predicates.h"

using namespace sizing_detail;

namespace {

// Lexicographic direction of a -> b: ascending when a.x < b.x, or a.x = b.x and a.y <= b.y.
bool Ascending(const PointNode *a, const PointNode *b) {
    return a->x < b->x || (a->x == b->x && a->y <= b->y);
}

}  // namespace

void Offset(PointList &input, PointList &output, int32_t amount, bool corners, SizingInput kind) {
    const bool grow = amount >= 0;
    const int32_t a = Magnitude(amount);
    if (grow && a > 0 && GrowRectangleRings(input, a, kind == SizingInput::Union, output)) return;
    if (kind == SizingInput::Union) {
        PointList merged;
        std::vector<WalkedRing> walked;
        RingSet store;
        if (!ManhattanBoolean(input, &merged, MergeOp::OR1, MergeInput::Consumed) &&
            !MergeApart(input, grow, a, merged, walked, store))
            MergeEngine::Run(&input, &merged, MergeOp::OR1, MergeOutput::Rings);
        // With a slanted ring among them the rings the union passed apart are sized the
        // general way, as read while passing them: the axis-parallel ways decline them.
        // Their pieces were found to overlap lightly before the union was taken so.
        if (a > 0 && AnySlanted(walked)) {
            // The input and its union are arrays now: where no other list holds a node, the
            // pool they filled goes back rather than lie beneath the offset rings.
            ReleasePoolWhenUnused();
            SizeWalked(walked, store, grow, a, corners, output, PieceOverlap::Light);
            return;
        }
        walked.clear();
        // The union is this call's own: the shrinking lets go of it before its merge.
        if (!grow && a > 0 && ShrinkAxisParallel(merged, a, true, output)) {
            merged.Clear();
            return;
        }
        Offset(merged, output, amount, corners, SizingInput::Merged);
        merged.Clear();
        return;
    }
    if (!grow && a > 0 && ShrinkAxisParallel(input, a, false, output)) return;
    RingSet rings;
    ReserveForRings(input, rings);
    bool axisParallel = true;
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        ReadRing(start, rings);
        const size_t k = rings.Size() - 1;
        const Pt *v = rings.Data(k);
        const size_t n = rings.Count(k);
        if (n < 3 || SignedArea2(v, n) == 0) {
            DropLastRing(rings);
            continue;
        }
        axisParallel = axisParallel && AxisParallel(v, n);
    }
    if (rings.Size() == 0) return;
    if (a == 0 || (grow && axisParallel)) {
        PointList material;
        for (size_t k = 0; k < rings.Size(); ++k) AddRing(material, rings.Data(k), rings.Count(k));
        if (a == 0) {
            PointList merged;
            MergeInto(material, merged, MergeOp::OR1);
            output.Append(merged);
            return;
        }
        if (GrowAxisParallel(material, a, corners, kind == SizingInput::Merged, output)) return;
        material.Clear();
    }
    std::vector<WalkedRing> walked;
    walked.reserve(rings.Size());
    for (size_t k = 0; k < rings.Size(); ++k) walked.push_back(Walk(rings, k, {}, grow, a, a));
    Settle(walked, rings);
    SizeWalked(walked, rings, grow, a, corners, output);
}

void CutRightCorners(PointNode *ringNode, PointList &local, bool shrink) {
    PointNode *first = nullptr, *last = nullptr;
    PointNode *c = ringNode;
    do {
        c->flags |= kVisited;
        const PointNode *d = c->ringPrev, *e = c->ringNext;
        int turn = CrossAt(c, e, d);
        bool cut = DotAt(c, d, e) == 0 && ((turn > 0 && !shrink) || (turn < 0 && shrink));
        if (!cut) {
            AppendRingVertex(local, first, last, Point(c->x, c->y));
        } else {
            int32_t ax, ay, bx, by;
            SegmentOf(d, c).PointBeyond(-1, 1, ax, ay);
            SegmentOf(c, e).PointBeyond(-1, 0, bx, by);
            bool lastAtA = last && last->x == ax && last->y == ay;
            if (ax == bx && ay == by) {
                if (!lastAtA) AppendRingVertex(local, first, last, Point(c->x, c->y));
            } else {
                if (!lastAtA) AppendRingVertex(local, first, last, Point(ax, ay));
                last->flags |= kMarked;
                if (bx != e->x || by != e->y) AppendRingVertex(local, first, last, Point(bx, by));
            }
        }
        c = c->ringNext;
    } while (c != ringNode);
    CloseRing(first, last);
}

void SizeCheckRing(PointList &input, PointList &output, int32_t amount, bool corners) {
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        PointList local;
        CutRightCorners(start, local, amount < 0);
        // The chamfered copy as an array, with the chamfer edges known by their Marked start.
        std::vector<Pt> v;
        std::vector<char> marked;
        const PointNode *p = local.tail ? local.tail : local.head;
        // Walk from the first linked node: the copy's first node is its list tail.
        const PointNode *q = p;
        do {
            if (v.empty() || v.back() != Pt{q->x, q->y}) {
                v.push_back(Pt{q->x, q->y});
                marked.push_back((q->flags & kMarked) != 0);
            } else if (q->flags & kMarked) {
                marked.back() = 1;
            }
            q = q->ringNext;
        } while (q != p);
        local.Clear();
        while (v.size() > 1 && v.back() == v.front()) {
            if (marked.back()) marked.front() = 1;
            v.pop_back();
            marked.pop_back();
        }
        const long double area = v.size() < 3 ? 0 : SignedArea2(v);
        if (area == 0 || amount == 0) continue;
        // Each ring is sized as a region of its own: a hole as the region it encloses, sized
        // the other way, and handed out clockwise again.
        const bool hole = area < 0;
        int64_t regionAmount = hole ? -int64_t{amount} : int64_t{amount};
        if (hole) {
            std::reverse(v.begin(), v.end());
            // Edge i of the reversed ring is the input edge starting at old vertex n-2-i.
            std::vector<char> m(marked.size());
            const size_t n = v.size();
            for (size_t i = 0; i < n; ++i) m[i] = marked[(2 * n - 2 - i) % n];
            marked.swap(m);
        }
        const bool grow = regionAmount > 0;
        const int32_t a = ClampCoord(regionAmount < 0 ? -regionAmount : regionAmount);
        // A chamfer moves one unit further than the other edges in the input's sense.
        const int64_t chamfer = hole ? int64_t{a} - (grow ? 1 : -1) : int64_t{a} + (grow ? 1 : -1);
        RingSet store;
        store.pts = std::move(v);
        store.EndRing();
        std::vector<WalkedRing> walked;
        std::vector<int32_t> distances;
        walked.push_back(
            Walk(store, 0, marked, grow, a, ClampCoord(std::max<int64_t>(0, chamfer)), &distances));
        Settle(walked, store);
        PointList sized;
        SizeWalked(walked, store, grow, a, corners, sized);
        if (hole) sized.ReverseAll();
        output.Append(sized);
    }
}

void OffsetRing(PointNode *ringNode, PointList &output, int32_t amount) {
    const bool shrink = amount < 0;
    PointList ring;
    PointNode *first = nullptr, *last = nullptr;
    int flips = 0, edges = 0;
    const PointNode *v = ringNode;
    do {
        ++edges;
        const PointNode *s = v->ringPrev, *n = v->ringNext;
        Segment ep = SegmentOf(s, v), en = SegmentOf(v, n);
        ep.Shift(amount);
        en.Shift(amount);
        int32_t tx, ty;
        if (!MeetRounded(ep, en, tx, ty)) {
            tx = ep.x2;
            ty = ep.y2;
        }
        PointNode *prevLast = last;
        AppendRingVertex(ring, first, last, Point(tx, ty));
        if (shrink && prevLast && Ascending(s, v) != Ascending(prevLast, last)) ++flips;
        v = n;
    } while (v != ringNode);
    CloseRing(first, last);
    if (shrink && flips > edges / 2) ring.ReverseAll();
    output.Append(ring);
}
