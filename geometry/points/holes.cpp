// Holes (clockwise rings) and the reference vertex of a ring.
#include "geometry/points/point_system.h"
#include "geometry/points/wide_int.h"

PointNode *PointList::IsHole(PointNode *node) {
    PointNode *v = node;
    PointNode *p = node;
    do {
        p->flags |= PointNode::Visited;
        if (p->x < v->x || (p->x == v->x && p->y > v->y)) v = p;
        p = p->ringNext;
    } while (p && p != node);
    if (!p || !v->ringNext || !v->ringPrev) return nullptr;  // an open chain is no hole
    const PointNode *n = v->ringNext, *b = v->ringPrev;
    int turn = CrossSign(int64_t{n->x} - v->x, int64_t{n->y} - v->y, int64_t{b->x} - v->x,
                         int64_t{b->y} - v->y);
    return turn < 0 ? v : nullptr;
}

int PointList::SelectHoles(PointList *out, bool nonHoles) {
    int holes = 0;
    for (PointNode *p = head; p; p = p->listNext) {
        if (p->flags & PointNode::Visited) continue;
        PointNode *h = IsHole(p);
        if (h) ++holes;
        if (!out) {
            if (h) h->flags |= PointNode::HoleStart;
        } else if (!nonHoles) {
            if (h) CopyRing(*out, h);
        } else if (!h) {
            CopyRing(*out, p);
        }
    }
    MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    return holes;
}

PointNode *PointList::LowestLeft(PointNode *node) {
    PointNode *best = node;
    for (PointNode *p = node->ringNext; p && p != node; p = p->ringNext)
        if (p->x < best->x || (p->x == best->x && p->y < best->y)) best = p;
    return best;
}
