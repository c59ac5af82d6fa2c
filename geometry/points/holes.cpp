// Holes (clockwise rings) and the reference vertex of a ring.
#include "geometry/points/point_system.h"
#include "geometry/points/wide_int.h"

namespace {

// From p towards its ring neighbour on one side, passing over neighbours on p's point.
bool Towards(const PointNode *p, bool forward, int64_t &dx, int64_t &dy) {
    for (const PointNode *n = forward ? p->ringNext : p->ringPrev; n && n != p;
         n = forward ? n->ringNext : n->ringPrev) {
        dx = int64_t{n->x} - p->x;
        dy = int64_t{n->y} - p->y;
        if (dx != 0 || dy != 0) return true;
    }
    return false;
}

// Whether p's pass through the ring's leftmost point holds a lower edge than v's pass there.
// From that point every edge leaves to the right or straight down, a half-turn in which the
// cross product orders directions. The lowest edge bounds the side of the point that lies
// outside every loop meeting there: a ring leaving along it runs counter-clockwise, one
// arriving along it clockwise, and a hole cut up from the point joins the ring around there.
// Passes sharing their lowest direction are told apart by their highest.
bool PassesLower(const PointNode *p, const PointNode *v) {
    int64_t d[2][2][2];  // pass (p, v), side (next, prev), component
    for (int k = 0; k < 2; ++k)
        for (int side = 0; side < 2; ++side)
            if (!Towards(k ? v : p, side == 0, d[k][side][0], d[k][side][1])) return false;
    auto below = [](const int64_t *a, const int64_t *b) {
        return CrossSign(a[0], a[1], b[0], b[1]) > 0;
    };
    const int64_t *low[2], *high[2];
    for (int k = 0; k < 2; ++k) {
        bool nextLow = below(d[k][0], d[k][1]);
        low[k] = d[k][nextLow ? 0 : 1];
        high[k] = d[k][nextLow ? 1 : 0];
    }
    if (below(low[0], low[1])) return true;
    return !below(low[1], low[0]) && below(high[1], high[0]);
}

}  // namespace

PointNode *PointList::IsHole(PointNode *node) {
    PointNode *v = node;
    PointNode *p = node;
    do {
        p->flags |= PointNode::Visited;
        if (p->x < v->x || (p->x == v->x && p->y > v->y)) v = p;
        // A ring through its leftmost point more than once need not turn there the way it runs
        // round at each pass: loops meeting there may turn either way.
        else if (p != v && p->x == v->x && p->y == v->y && PassesLower(p, v))
            v = p;
        p = p->ringNext;
    } while (p && p != node);
    if (!p || !v->ringNext || !v->ringPrev) return nullptr;  // an open chain is no hole
    int64_t nx, ny, bx, by;
    if (!Towards(v, true, nx, ny) || !Towards(v, false, bx, by)) return nullptr;
    return CrossSign(nx, ny, bx, by) < 0 ? v : nullptr;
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
