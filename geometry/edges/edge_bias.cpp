#include "geometry/edges/edge_bias.h"

#include <cmath>
#include <cstdio>

#include "core/error.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/wide_int.h"

namespace {

constexpr uint16_t kSign = 0x0004;
constexpr uint16_t kValueBits = 0x7FFC;
constexpr uint16_t kKeptBits = 0x8003;

Segment EdgeOf(const PointNode *a, const PointNode *b) {
    return Segment(a->x, a->y, b->x, b->y);
}

// Whether r lies off the line through p and n, by the rounded distance: exact for an
// axis-parallel line (which includes p and n at one point), else the cross product over
// |n - p|.
bool IsCorner(const PointNode *p, const PointNode *r, const PointNode *n) {
    if (p->y == n->y) return r->y != p->y;
    if (p->x == n->x) return r->x != p->x;
    int64_t dx = int64_t{n->x} - p->x, dy = int64_t{n->y} - p->y;
    long double cross = Cross(dx, dy, int64_t{r->x} - p->x, int64_t{r->y} - p->y).ToLongDouble();
    long double len =
        std::sqrt(static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy);
    return RoundHalfAway(cross / len) != 0;
}

}  // namespace

int32_t EdgeValue(const PointNode *n) {
    int32_t magnitude = (n->flags >> 3) & 0x0FFF;
    return (n->flags & kSign) ? -magnitude : magnitude;
}

void SetEdgeValue(PointNode *n, int32_t v) {
    if (v > kMaxEdgeValue || v < -kMaxEdgeValue) {
        char text[96];
        std::snprintf(text, sizeof text, "Edge bias value %d is outside -%d..%d", v, kMaxEdgeValue,
                      kMaxEdgeValue);
        throw Error(text, ErrorDomain::Drc);
    }
    uint16_t bits = static_cast<uint16_t>((v < 0 ? -v : v) << 3);
    if (v < 0) bits |= kSign;
    n->flags = static_cast<uint16_t>((n->flags & kKeptBits) | bits);
}

void CopyEdgeValue(PointNode *to, const PointNode *from) {
    to->flags = static_cast<uint16_t>((to->flags & ~kValueBits) | (from->flags & kValueBits));
}

void ApplyEdgeBias(PointList &in, PointList &out) {
    for (PointNode *r = in.head; r;) {
        ApplyEdgeBiasRing(in, r, out);
        while (r && (r->flags & PointNode::Visited)) r = r->listNext;
    }
    in.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
}

void ApplyEdgeBiasRing(PointList &in, PointNode *first, PointList &out) {
    (void)in;
    // An open chain has no ring to rebuild: pass over its nodes.
    PointNode *walk = first;
    do {
        walk->flags |= PointNode::Visited;
        walk = walk->ringNext;
    } while (walk && walk != first);
    if (!walk) {
        for (PointNode *b = first->ringPrev; b && !(b->flags & PointNode::Visited); b = b->ringPrev)
            b->flags |= PointNode::Visited;
        return;
    }

    PointList local;
    PointNode *head = nullptr, *last = nullptr;
    auto samePoint = [](const PointNode *a, const PointNode *b) {
        return a->x == b->x && a->y == b->y;
    };
    PointNode *r = first;
    do {
        // A repeated point is one vertex: its first node builds it with the edges that
        // really arrive and leave, so that the zero-length edge hides no corner.
        PointNode *p = r->ringPrev;
        if (p != r && samePoint(p, r)) {
            r = r->ringNext;
            continue;
        }
        PointNode *atR = r;  // the last node at r's point
        while (atR->ringNext != r && samePoint(atR->ringNext, r)) atR = atR->ringNext;
        PointNode *n = atR->ringNext;
        int32_t d = EdgeValue(p), g = EdgeValue(atR);
        Segment a = EdgeOf(p, r), b = EdgeOf(r, n);
        if (d != 0) a.Shift(d);
        if (g != 0) b.Shift(g);
        bool placed = false;
        if (IsCorner(p, r, n)) {
            if (d == 0 && g == 0) {
                AppendRingVertex(local, head, last, Point(r->x, r->y));
                placed = true;
            } else {
                double x, y;
                // Parallel moved lines (a zero-length neighbour edge) have no meeting point:
                // they are joined by a step as on a straight edge.
                if (LineIntersection(a, b, x, y)) {
                    AppendRingVertex(local, head, last,
                                     Point(ClampCoord(RoundHalfUp(x)), ClampCoord(RoundHalfUp(y))));
                    placed = true;
                }
            }
        }
        if (!placed && d != g) {
            AppendRingVertex(local, head, last, Point(a.x2, a.y2));
            AppendRingVertex(local, head, last, Point(b.x1, b.y1));
        }
        r = n;
    } while (r != first);
    if (!head) return;
    CloseRing(head, last);
    local.rings = 1;
    local.Simplify(0);
    if (local.points > 0)
        out.Append(local);
    else
        local.Clear();
}

void EmitValuedEdges(const PointList &in, PointList &out) {
    for (const PointNode *q = in.head; q; q = q->listNext) {
        const PointNode *n = q->ringNext;
        if (!n || EdgeValue(q) == 0) continue;
        PointNode *a = out.AddPoint(q->x, q->y);
        PointNode *b = out.AddPoint(n->x, n->y);
        PointNode::Link(a, b);
    }
}
