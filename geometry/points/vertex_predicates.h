// Exact turn and angle signs of vertex triples, the rounded meeting point of two lines (and of
// a line with an axis-parallel one) and the closed-ring test, as the ring algorithms (sizing,
// checks, clipping, repairs) use them.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/wide_int.h"

// Sign of cross(b - o, c - o): positive when c lies left of the direction from o to b.
inline int CrossAt(const PointNode *o, const PointNode *b, const PointNode *c) {
    return CrossSign(int64_t(b->x) - o->x, int64_t(b->y) - o->y, int64_t(c->x) - o->x,
                     int64_t(c->y) - o->y);
}

// Sign of dot(b - o, c - o): positive when the angle b, o, c is acute.
inline int DotAt(const PointNode *o, const PointNode *b, const PointNode *c) {
    return DotSign(int64_t(b->x) - o->x, int64_t(b->y) - o->y, int64_t(c->x) - o->x,
                   int64_t(c->y) - o->y);
}

// The segment from node a to node b.
inline Segment SegmentOf(const PointNode *a, const PointNode *b) {
    return Segment(a->x, a->y, b->x, b->y);
}

namespace vertex_detail {
// The slope of a line along an axis or a diagonal: 0 horizontal, +1 or -1 diagonal, 2
// vertical; 3 for any other line and for a point.
inline int SimpleSlope(int64_t dx, int64_t dy) {
    if (dy == 0) return dx != 0 ? 0 : 3;
    if (dx == 0) return 2;
    if (dx == dy) return 1;
    return dx == -dy ? -1 : 3;
}

// floor(v / 2).
inline int64_t FloorHalf(int64_t v) {
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// MeetRounded of lines along axes and diagonals, of slopes sa and sb (SimpleSlope, not 3):
// they meet at half-integers, which the extended precision of LineIntersection holds exactly,
// here the same point from doubled integers without its divisions.
inline bool MeetSimple(const Segment &a, int sa, const Segment &b, int sb, int32_t &x, int32_t &y) {
    if (sa == sb) return false;
    int64_t x2, y2;
    if (sa == 2) {
        x2 = 2 * int64_t{a.x1};
        y2 = 2 * (b.y1 + sb * (int64_t{a.x1} - b.x1));
    } else if (sb == 2) {
        x2 = 2 * int64_t{b.x1};
        y2 = 2 * (a.y1 + sa * (int64_t{b.x1} - a.x1));
    } else {
        // y = s x + c on both; sb - sa is 1 or 2 in magnitude.
        const int64_t ca = a.y1 - sa * int64_t{a.x1}, cb = b.y1 - sb * int64_t{b.x1};
        x2 = 2 * (ca - cb) / (sb - sa);
        y2 = 2 * ca + sa * x2;
    }
    x = ClampCoord(FloorHalf(x2 + 1));
    y = ClampCoord(FloorHalf(y2 + 1));
    return true;
}

// MeetRounded of lines of any slopes, through LineIntersection.
inline __attribute__((always_inline)) bool MeetThroughIntersection(const Segment &a,
                                                                   const Segment &b, int32_t &x,
                                                                   int32_t &y) {
    double fx, fy;
    if (!LineIntersection(a, b, fx, fy)) return false;
    x = ClampCoord(RoundHalfUp(fx));
    y = ClampCoord(RoundHalfUp(fy));
    return true;
}
}  // namespace vertex_detail

// The meeting point of the lines through a and b, rounded floor(v + 0.5) and narrowed to
// int32 (saturating: nearly parallel lines can meet far outside the coordinate range).
// False for parallel lines, leaving x and y alone.
inline bool MeetRounded(const Segment &a, const Segment &b, int32_t &x, int32_t &y) {
    using namespace vertex_detail;
    const int sa = SimpleSlope(a.Dx(), a.Dy());
    if (sa != 3) {
        const int sb = SimpleSlope(b.Dx(), b.Dy());
        if (sb != 3) return MeetSimple(a, sa, b, sb, x, y);
    }
    return MeetThroughIntersection(a, b, x, y);
}

// MeetRounded of `a` and an axis-parallel line, x = c when `vertical`, else y = c: the
// coordinate along that line only, rounded from the same steps in the same precision,
// without the tests that two slanted lines need. False for parallel lines, leaving `along`.
inline bool MeetRoundedAxis(const Segment &a, bool vertical, int32_t c, int32_t &along) {
    const bool aH = a.y1 == a.y2, aV = a.x1 == a.x2;
    long double t;
    if (vertical) {
        if (aV) return false;
        t = aH ? a.y1 : a.y1 + static_cast<long double>(a.Dy()) / a.Dx() * (int64_t{c} - a.x1);
    } else if (aH) {
        return false;
    } else if (aV) {
        t = a.x1;
    } else {
        const long double ka = static_cast<long double>(a.Dy()) / a.Dx(), kb = 0;
        const long double ca = a.y1 - a.x1 * ka, cb = c;
        t = (ca - cb) / (kb - ka);
    }
    along = ClampCoord(RoundHalfUp(static_cast<double>(t)));
    return true;
}

// Whether following ringNext from `start` comes back to it through nodes that are linked
// both ways and not yet Visited. Ring walks check it first so that an open chain (an edge
// layer handed in by mistake) is passed over instead of followed off its end. When it fails,
// the nodes walked are marked Visited, so a list walk meets each chain only once.
inline bool IsClosedRing(PointNode *start) {
    PointNode *p = start;
    do {
        if (!p->ringPrev || !p->ringNext || (p != start && (p->flags & PointNode::Visited))) {
            for (PointNode *q = start; q && !(q->flags & PointNode::Visited); q = q->ringNext)
                q->flags |= PointNode::Visited;
            return false;
        }
        p = p->ringNext;
    } while (p != start);
    return true;
}
