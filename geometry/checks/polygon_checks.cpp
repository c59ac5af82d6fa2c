/*
 * Tests the vertices or edges of a point list one condition at a time (grid, right-angle turn,
 * axis or 45-degree direction, acute angle) and appends a marker, edge or point per find, or
 * copies four-vertex axis-parallel rings whose sides meet length ranges. Each check walks the list
 * by listNext and reads neighbours through the ring links, so vertices lacking the needed link are
 * skipped.
 */
#include "geometry/checks/polygon_checks.h"

#include "geometry/points/rounding.h"
#include "geometry/points/vertex_predicates.h"

namespace {

// A null window passes every vertex.
bool InWindow(const PointNode *n, const Box *w) {
    return !w || (n->x >= w->x1 && n->x <= w->x2 && n->y >= w->y1 && n->y <= w->y2);
}

void AddMarker(PointList &out, const PointNode *n, int32_t size) {
    // For size 5, h is 2 and the box spans x-2..x+2; widening in 64 bits and clamping keeps
    // vertices near the coordinate limits from overflowing.
    const int32_t h = size >> 1;
    out.AddBox(Box(ClampCoord(int64_t(n->x) - h), ClampCoord(int64_t(n->y) - h),
                   ClampCoord(int64_t(n->x) + h), ClampCoord(int64_t(n->y) + h)),
               0);
}

void AddEdge(PointList &out, const PointNode *from, const PointNode *to) {
    PointNode *s = out.AddPoint(from->x, from->y);
    PointNode *e = out.AddPoint(to->x, to->y);
    PointNode::Link(s, e);
}

bool AxisParallel(const PointNode *a, const PointNode *b) {
    return a->x == b->x || a->y == b->y;
}

// Any perpendicular turn counts, left or right; the axis cases settle it without the dot product,
// e.g. a horizontal incoming edge needs a vertical outgoing one.
bool RightTurn90(const PointNode *r, const PointNode *q, const PointNode *s) {
    if (r->y == q->y) return q->x == s->x;
    if (r->x == q->x) return q->y == s->y;
    return DotSign(int64_t(q->x) - r->x, int64_t(q->y) - r->y, int64_t(s->x) - q->x,
                   int64_t(s->y) - q->y) == 0;
}

// Whether the acute test of the kind reports the vertex q.
bool AcuteOfKind(const PointNode *q, AcuteVertices kind) {
    // The angle test rests on the signs of DotAt and CrossAt alone: a positive dot is required,
    // then Convex wants a positive cross and Reflex a negative one, so a zero cross passes only
    // All.
    const PointNode *p = q->ringPrev, *n = q->ringNext;
    if (DotAt(q, n, p) <= 0) return false;
    if (kind == AcuteVertices::All) return true;
    int e = CrossAt(q, n, p);
    return kind == AcuteVertices::Convex ? e > 0 : e < 0;
}

void ReportAcute(const PointNode *q, PointList *out, int32_t size) {
    // A null output reports nothing, for callers that only want the answer.
    if (!out) return;
    if (size != 0)
        AddMarker(*out, q, size);
    else
        out->AddPoint(q->x, q->y);
}

int64_t Distance(int32_t a, int32_t b) {
    // The difference is taken in 64 bits because two int32 coordinates of opposite sign can differ
    // by more than INT32_MAX.
    int64_t d = int64_t(b) - a;
    return d < 0 ? -d : d;
}

}  // namespace

bool CheckOffgrid(PointList &list, PointList &out, int32_t grid, int32_t size, const Box *window) {
    if (grid < 1) return false;
    bool any = false;
    for (PointNode *n = list.head; n; n = n->listNext) {
        if (!InWindow(n, window)) continue;
        // Negative coordinates work too: -3 % 2 is -1, not 0, so the vertex is marked.
        if (n->x % grid != 0 || n->y % grid != 0) {
            AddMarker(out, n, size);
            any = true;
        }
    }
    return any;
}

bool CheckTurn90(PointList &list, PointList &out) {
    bool any = false;
    for (PointNode *q = list.head; q; q = q->listNext) {
        if (!q->ringPrev || !q->ringNext) continue;
        if (RightTurn90(q->ringPrev, q, q->ringNext)) {
            AddEdge(out, q, q->ringNext);
            any = true;
        }
    }
    return any;
}

bool CheckNon90(PointList &list, PointList &out, bool skew) {
    bool any = false;
    for (PointNode *q = list.head; q; q = q->listNext) {
        if (!q->ringNext) continue;
        // With skew, an edge is written when it is not axis-parallel; without it, when it is.
        if (AxisParallel(q, q->ringNext) != skew) {
            AddEdge(out, q, q->ringNext);
            any = true;
        }
    }
    return any;
}

bool CheckNon45(PointList &list, PointList &out, int32_t size, const Box *window) {
    bool any = false;
    for (PointNode *q = list.head; q; q = q->listNext) {
        if (!InWindow(q, window) || !q->ringNext) continue;
        const PointNode *n = q->ringNext;
        if (AxisParallel(q, n)) continue;
        int64_t dx = int64_t(n->x) - q->x, dy = int64_t(n->y) - q->y;
        // Equal magnitudes mean 45 degrees: (0,0) to (3,-3) passes, while (0,0) to (3,2) gets a
        // marker at its start.
        if (dx == dy || dx == -dy) continue;
        AddMarker(out, q, size);
        any = true;
    }
    return any;
}

bool CheckAcute(PointList &list, PointList *out, AcuteVertices kind, int32_t size,
                const Box *window) {
    bool any = false;
    for (PointNode *q = list.head; q; q = q->listNext) {
        if (!InWindow(q, window) || !q->ringNext || !q->ringPrev) continue;
        if (!AcuteOfKind(q, kind)) continue;
        any = true;
        // Without an output the first find settles the answer, so the walk stops.
        if (!out) break;
        ReportAcute(q, out, size);
    }
    return any;
}

bool CheckAcuteRing(PointNode *node, PointList *out, AcuteVertices kind, int32_t size) {
    bool any = false;
    PointNode *q = node;
    do {
        // An open chain stops the walk at its first vertex lacking a link.
        if (!q->ringNext || !q->ringPrev) break;
        if (AcuteOfKind(q, kind)) {
            any = true;
            if (!out) break;
            ReportAcute(q, out, size);
        }
        q = q->ringNext;
    } while (q != node);
    return any;
}

void SelectRectangles(PointList &list, PointList &out, const ValueRange &range1,
                      const ValueRange &range2) {
    for (PointNode *p0 = list.head; p0; p0 = p0->listNext) {
        // The Visited flag lets each ring be counted once from whichever of its nodes comes first
        // in the list; it is cleared from the whole list at the end.
        if ((p0->flags & PointNode::Visited) || !IsClosedRing(p0)) continue;
        // Mark the ring whole, counting it.
        int count = 0;
        PointNode *p = p0;
        do {
            p->flags |= PointNode::Visited;
            ++count;
            p = p->ringNext;
        } while (p != p0);
        if (count != 4) continue;
        PointNode *p1 = p0->ringNext, *p2 = p1->ringNext, *p3 = p2->ringNext;
        if (!AxisParallel(p0, p1) || !AxisParallel(p1, p2) || !AxisParallel(p2, p3) ||
            !AxisParallel(p3, p0))
            continue;
        // The side lengths, read off the first edge's direction.
        const bool flat = p0->x != p1->x;
        // For p0 (0,0), p1 (10,0), p2 (10,4), flat is true, l is 10 and m is 4; with both ranges
        // set, either side may meet either range.
        const int64_t l = flat ? Distance(p0->x, p1->x) : Distance(p0->y, p1->y);
        const int64_t m = flat ? Distance(p1->y, p2->y) : Distance(p1->x, p2->x);
        bool selected;
        if (!range1.IsSet())
            selected = true;
        else if (!range2.IsSet())
            selected = range1.Passes(l) || range1.Passes(m);
        else
            selected =
                (range1.Passes(l) && range2.Passes(m)) || (range1.Passes(m) && range2.Passes(l));
        if (selected) PointList::CopyRing(out, p0);
    }
    list.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
}
