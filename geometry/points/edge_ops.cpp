// Operations that move or widen every edge of a list in place or into quadrilaterals.
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/segment.h"

namespace {

// Applies `move` to the segment of every edge and writes the new ends back.
template <class Move>
void MoveEdges(PointList &list, Move move) {
    for (PointNode *n = list.head; n; n = n->listNext) {
        PointNode *m = n->ringNext;
        if (!m) continue;
        Segment s(n->x, n->y, m->x, m->y);
        move(s);
        n->x = s.x1;
        n->y = s.y1;
        m->x = s.x2;
        m->y = s.y2;
    }
}

}  // namespace

void PointList::ExtendEdges(int32_t d) {
    MoveEdges(*this, [d](Segment &s) { s.Extend(d); });
}

void PointList::ShiftEdges(int32_t d) {
    MoveEdges(*this, [d](Segment &s) { s.Shift(d); });
}

void PointList::EdgesToQuads(int32_t d, PointList &out) const {
    for (const PointNode *q = head; q; q = q->listNext) {
        const PointNode *r = q->ringNext;
        if (!r) continue;
        Segment s = Segment(q->x, q->y, r->x, r->y).Shifted(d);
        Point ring[4];
        if (d <= 0) {
            ring[0] = Point(q->x, q->y);
            ring[1] = Point(r->x, r->y);
            ring[2] = Point(s.x2, s.y2);
            ring[3] = Point(s.x1, s.y1);
        } else {
            ring[0] = Point(s.x1, s.y1);
            ring[1] = Point(s.x2, s.y2);
            ring[2] = Point(r->x, r->y);
            ring[3] = Point(q->x, q->y);
        }
        PointNode *first = nullptr, *last = nullptr;
        for (const Point &p : ring) AppendRingVertex(out, first, last, p);
        CloseRing(first, last);
    }
}
