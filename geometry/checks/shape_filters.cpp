/*
 * Turns a RangeCondition into a test on measured values, a test on counts and an integer
 * ValueRange, and uses those tests to copy the rings, edges, line ends and line-end sides of one
 * PointList that pass into another. Ring filters walk each closed ring once, marking its nodes
 * Visited, and clear that flag on the whole input before returning, so a node already Visited on
 * entry is skipped. Edge filters treat each node with a ring successor as one edge.
 */
#include "geometry/checks/shape_filters.h"

#include <cmath>

#include "geometry/checks/shape_measures.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/vertex_predicates.h"

namespace {

bool Set(int32_t v) {
    return v >= 0;
}

constexpr long double kEqualWithin = 1.1920928955078125e-07L;

int32_t Scaled(int32_t v, double scale) {
    // Held in a volatile double, so the product is stored as a double before RoundHalfAway; v 3
    // and scale 2.5 give 7.5, which rounds to 8.
    volatile double product = v * scale;
    return ClampCoord(RoundHalfAway(product));
}

void AddChain(PointList &out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    PointNode *s = out.AddPoint(x1, y1);
    PointNode *e = out.AddPoint(x2, y2);
    PointNode::Link(s, e);
}

}  // namespace

bool RangeCondition::Missing() const {
    return eq == -1 && neq == -1 && less == -1 && lesseq == -1 && greater == -1 && greatereq == -1;
}

// With less 10, greater 2 and scale 1, a value of 5 passes, 10 fails the strict upper bound and 2
// fails the strict lower one. Each bound times scale is formed in double, then widened.
bool RangeCondition::Passes(long double v, double scale) const {
    if (Set(eq)) return std::fabs(v - static_cast<long double>(eq * scale)) <= kEqualWithin;
    // A value that does not compare (NaN) differs.
    if (Set(neq)) return !(std::fabs(v - static_cast<long double>(neq * scale)) <= kEqualWithin);
    if (Set(less)) {
        if (!(v < static_cast<long double>(less * scale))) return false;
    } else if (Set(lesseq)) {
        if (!(v <= static_cast<long double>(lesseq * scale))) return false;
    }
    if (Set(greater)) return v > static_cast<long double>(greater * scale);
    if (Set(greatereq)) return v >= static_cast<long double>(greatereq * scale);
    return true;
}

// The same order of bounds as Passes, compared exactly and without scale; with eq 4, only a count
// of 4 passes.
bool RangeCondition::PassesCount(int64_t v) const {
    if (Set(eq)) return v == eq;
    if (Set(neq)) return v != neq;
    if (Set(less) ? !(v < less) : Set(lesseq) && !(v <= lesseq)) return false;
    if (Set(greater)) return v > greater;
    if (Set(greatereq)) return v >= greatereq;
    return true;
}

// With less 10 and greater 2 at scale 1 the range is [3, 9], and with no bound set it runs from 0
// to INT32_MAX. Scaled rounds and clamps each bound before the one-unit step inward.
ValueRange RangeCondition::ToValueRange(double scale) const {
    if (Set(eq)) return ValueRange(Scaled(eq, scale), Scaled(eq, scale));
    if (Set(neq)) return ValueRange(Scaled(neq, scale), Scaled(neq, scale), true);
    // Widened, so that a strict bound at the ends of int32 does not wrap.
    int64_t hi = Set(less)     ? int64_t(Scaled(less, scale)) - 1
                 : Set(lesseq) ? Scaled(lesseq, scale)
                               : INT32_MAX;
    int64_t lo = Set(greater)     ? int64_t(Scaled(greater, scale)) + 1
                 : Set(greatereq) ? Scaled(greatereq, scale)
                                  : 0;
    // A lower bound beyond int32 leaves hi below lo: no condition, as for any such pair.
    if (lo > INT32_MAX) return ValueRange();
    return ValueRange(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
}

double RangeCondition::UpperTarget(double scale) const {
    const int32_t v = Set(eq) ? eq : Set(neq) ? neq : Set(less) ? less : Set(lesseq) ? lesseq : -1;
    return v < 0 ? 0 : v * scale;
}

double RangeCondition::LowerTarget(double scale) const {
    const int32_t v = Set(greater) ? greater : Set(greatereq) ? greatereq : -1;
    return v < 0 ? 0 : v * scale;
}

// A node with a successor is skipped, so only nodes reached back from a chain end are marked, and
// a lone node with neither link is marked alone. Purging and recounting run only if something was
// marked.
void DropOpenChains(PointList &list) {
    bool any = false;
    for (PointNode *p = list.head; p; p = p->listNext) {
        if (p->ringNext || (p->flags & PointNode::Deleted)) continue;
        // Every chain ends in a node without a successor; walk back to its start.
        for (PointNode *q = p; q && !(q->flags & PointNode::Deleted); q = q->ringPrev)
            q->flags |= PointNode::Deleted;
        any = true;
    }
    if (!any) return;
    list.PurgeDeleted();
    list.CountRings();
}

void SelectRingsByArea(PointList &in, PointList &out, const RangeCondition &c, double scale) {
    for (PointNode *p = in.head; p; p = p->listNext) {
        // Marking the whole ring before testing it makes its other nodes skip here, so each ring
        // is measured and copied once.
        if (p->flags & PointNode::Visited) continue;
        if (!IsClosedRing(p)) continue;
        PointNode *q = p;
        do {
            q->flags |= PointNode::Visited;
            q = q->ringNext;
        } while (q != p);
        if (c.Passes(RingArea(p), scale)) PointList::CopyRing(out, p);
    }
    in.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
}

void SelectEdgesByLength(PointList &in, PointList &out, const RangeCondition &c, double scale,
                         int32_t size, const Box &window) {
    for (PointNode *a = in.head; a; a = a->listNext) {
        const PointNode *b = a->ringNext;
        if (!b || EdgeOutside(window, a, b)) continue;
        if (!c.Passes(EdgeLength(a, b), scale)) continue;
        if (size == 0) {
            AddChain(out, a->x, a->y, b->x, b->y);
            continue;
        }
        // The sides are widened to 64 bits, so growing a coordinate near the ends of int32 clamps
        // instead of wrapping.
        const int64_t s = size;
        out.AddBox(Box(ClampCoord(std::min<int64_t>(a->x, b->x) - s),
                       ClampCoord(std::min<int64_t>(a->y, b->y) - s),
                       ClampCoord(std::max<int64_t>(a->x, b->x) + s),
                       ClampCoord(std::max<int64_t>(a->y, b->y) + s)),
                   0);
    }
}

namespace {

template <typename Found>
void ForEachLineEnd(PointList &in, const RangeCondition &c, double scale, int32_t minSide,
                    const Box &window, Found found) {
    for (PointNode *p = in.head; p; p = p->listNext) {
        const PointNode *n = p->ringNext;
        if (!n || EdgeOutside(window, p, n) || !IsLineEnd(p, minSide)) continue;
        if (c.Passes(EdgeLength(p, n), scale)) found(p, n);
    }
}

}  // namespace

void SelectLineEnds(PointList &in, PointList &out, const RangeCondition &c, double scale,
                    int32_t minSide, const Box &window) {
    ForEachLineEnd(in, c, scale, minSide, window, [&](const PointNode *p, const PointNode *n) {
        AddChain(out, p->x, p->y, n->x, n->y);
    });
}

void SelectLineEndSides(PointList &in, PointList &out, const RangeCondition &c, double scale,
                        int32_t minSide, const Box &window, int32_t inner, int32_t outer) {
    // IsLineEnd guarantees that the side n -> q is at least minSide long, so capping inner there
    // keeps the inner point on that side.
    if (inner > minSide) inner = minSide;
    ForEachLineEnd(in, c, scale, minSide, window, [&](const PointNode *p, const PointNode *n) {
        const PointNode *q = n->ringNext;
        const Segment side(n->x, n->y, q->x, q->y);
        int32_t bx, by, ax, ay;
        side.PointBeyond(outer, 0, bx, by);
        side.PointFromStart(inner, ax, ay);
        AddChain(out, bx, by, ax, ay);
        // p - n carries points on the side at n across the line end onto the side at p, which is
        // parallel to it because both corners are right angles. The copy is listed the other way.
        const int64_t dx = int64_t(p->x) - n->x, dy = int64_t(p->y) - n->y;
        AddChain(out, ClampCoord(ax + dx), ClampCoord(ay + dy), ClampCoord(bx + dx),
                 ClampCoord(by + dy));
    });
}

void SelectRingsByVertexCount(PointList &in, PointList &out, const RangeCondition &c) {
    for (PointNode *p = in.head; p; p = p->listNext) {
        if (p->flags & PointNode::Visited) continue;
        if (!IsClosedRing(p)) continue;
        // IsHole marks the ring visited.
        if (PointList::IsHole(p)) continue;
        if (c.PassesCount(PointList::RingSize(p))) PointList::CopyRing(out, p);
    }
    in.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
}
