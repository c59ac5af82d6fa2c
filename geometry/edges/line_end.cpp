/*
 * Finds the line ends of a point list's rings and builds hammerhead rings over them. FindLineEnds
 * walks the list once and tests each node n with its ring neighbours p, q and r. It then measures
 * the front and both sides through CollectLineEndNeighbours, reusing one work list. AddHammerhead
 * turns a LineEnd with depths and extensions into one or two four-point rings.
 */
#include "geometry/edges/line_end.h"

#include <cmath>

#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"

namespace {

// Squared length, so the width and side tests compare against squared limits without a square
// root.
int64_t Length2(const PointNode *a, const PointNode *b) {
    const int64_t dx = int64_t{b->x} - a->x, dy = int64_t{b->y} - a->y;
    return dx * dx + dy * dy;
}

// A convex right angle at corner c between the edge to `next` and the edge from `previous`:
// (next - c) . (previous - c) = 0 and (next - c) x (previous - c) > 0.
bool ConvexRightAngle(const PointNode *c, const PointNode *next, const PointNode *previous) {
    const int64_t ax = int64_t{next->x} - c->x, ay = int64_t{next->y} - c->y;
    const int64_t bx = int64_t{previous->x} - c->x, by = int64_t{previous->y} - c->y;
    // The dot product being zero makes the edges perpendicular, and a positive cross product makes
    // the turn a left one. For example, c=(0,0), next=(10,0) and previous=(0,5) give a dot of 0
    // and a cross of 50.
    return ax * bx + ay * by == 0 && ax * by - ay * bx > 0;
}

Segment Stretch(const Point &a, const Point &b) {
    return Segment(a.x, a.y, b.x, b.y);
}
Point StartOf(const Segment &s) {
    return Point(s.x1, s.y1);
}
Point EndOf(const Segment &s) {
    return Point(s.x2, s.y2);
}

Point Beyond(const Segment &s, int32_t d, int atEnd) {
    Point p;
    s.PointBeyond(d, atEnd, p.x, p.y);
    return p;
}

Point FromStart(const Segment &s, int32_t d) {
    Point p;
    s.PointFromStart(d, p.x, p.y);
    return p;
}

}  // namespace

void FindLineEnds(PointList &list, DBSearch &index, int32_t maxWidth, int32_t minSide,
                  int32_t frontReach, int32_t sideReach, std::vector<LineEnd> &out) {
    // The limits are squared so they can be compared with Length2 directly.
    const int64_t widthLimit = int64_t{maxWidth} * maxWidth;
    const int64_t sideLimit = int64_t{minSide} * minSide;
    SegmentList work;
    for (PointNode *n = list.head; n; n = n->listNext) {
        PointNode *q = n->ringNext, *p = n->ringPrev;
        // A node missing a ring neighbour belongs to an open chain and is skipped.
        if (!q || !p) continue;
        PointNode *r = q->ringNext;
        if (!r) continue;
        if (Length2(n, q) > widthLimit) continue;
        if (Length2(p, n) < sideLimit || Length2(q, r) < sideLimit) continue;
        // The right angle must be convex at n (between p->n and n->q) and at q (between n->q and
        // q->r).
        if (!ConvexRightAngle(n, q, p) || !ConvexRightAngle(q, r, n)) continue;

        LineEnd end;
        end.n = n;
        end.q = q;
        const Segment e(n->x, n->y, q->x, q->y);
        // The width is the square root of the squared length, rounded and clamped to the
        // coordinate range.
        end.width = ClampCoord(RoundHalfAway(std::sqrt(static_cast<long double>(Length2(n, q)))));
        // With a reach below 2 the distance is left as kNoNeighbour.
        if (frontReach >= 2) {
            Segment front = e;
            front.Extend(frontReach / 2);
            end.front = CollectLineEndNeighbours(index, front, frontReach, work);
        }
        if (sideReach >= 2) {
            const int32_t h = sideReach / 2;
            const Segment sideQ(q->x, q->y, r->x, r->y);
            end.sideQ = CollectLineEndNeighbours(
                index, Stretch(Beyond(sideQ, h, 0), FromStart(sideQ, h)), sideReach, work);
            const Segment sideN(p->x, p->y, n->x, n->y);
            end.sideN = CollectLineEndNeighbours(
                index, Stretch(Beyond(sideN, -h, 1), Beyond(sideN, h, 1)), sideReach, work);
        }
        out.push_back(end);
    }
}

void AddHammerhead(PointList &out, const LineEnd &end, int32_t beyond, int32_t depthN,
                   int32_t depthQ, int32_t extN, int32_t extQ) {
    const Segment e(end.n->x, end.n->y, end.q->x, end.q->y);
    const Segment along = Stretch(Beyond(e, extN, 0), Beyond(e, extQ, 1));
    const int32_t depth = depthN < depthQ ? depthN : depthQ;
    const Segment outer = along.Shifted(beyond), inner = along.Shifted(-depth);
    const Point head[4] = {EndOf(inner), StartOf(inner), StartOf(outer), EndOf(outer)};
    AppendRing(out, head, 4);
    // When the depths are equal, the rectangle already reaches both of them.
    if (depthQ == depthN) return;
    Segment step;
    if (depthQ > depthN)
        step = Stretch(Beyond(inner, -extQ, 1), EndOf(inner));
    else
        step = Stretch(StartOf(inner), FromStart(inner, extN));
    const int64_t difference = int64_t{depthQ} - depthN;
    // The step is shifted inward by the size of the depth difference. For example, depthN=3 and
    // depthQ=7 put a step of depth 4 on q's side, below the rectangle's depth of 3.
    const Segment deeper = step.Shifted(-ClampCoord(difference < 0 ? -difference : difference));
    const Point side[4] = {StartOf(step), EndOf(step), EndOf(deeper), StartOf(deeper)};
    AppendRing(out, side, 4);
}
