// Where two edges of the snap rounding search meet, and which pairs may meet off the grid: the
// exact predicates the search asks of every pair its cells offer, inline for its loops.
//
// Contract: every answer is exact, in integers; a meeting point is the grid point
// RoundedMeeting (snap_rounding.h) rounds it to, and an edge's kind (KindOf) tells the axis
// and diagonal edges, whose meetings with each other lie on the grid or, for diagonals of
// opposite slopes and parities, on the lower left corners of pixels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "geometry/merge/snap_cells.h"
#include "geometry/merge/snap_rounding.h"
#include "geometry/points/wide_int.h"

namespace snap_detail {

// p lies on the segment's line; whether it lies strictly between its ends. Out of line: only
// touching and overlapping edges ask it, off the crossings' path.
bool InsideCollinear(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py);

inline int Orient(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    return CrossSign(bx - ax, by - ay, px - ax, py - ay);
}

inline bool BoxesMeet(const SnapEdge &a, const SnapEdge &b) {
    return a.Xmax() >= b.Xmin() && b.Xmax() >= a.Xmin() && a.Ymax() >= b.Ymin() &&
           b.Ymax() >= a.Ymin();
}

// Whether two edges share an end and run off it on different lines, when they meet nowhere
// else: ring neighbours, which most pairs whose boxes meet are, settled by one orientation.
// Edges on one line (a fold, or the same segment twice) may overlap and are left to
// ForEachMeeting.
inline bool MeetOnlyAtSharedEnd(const SnapEdge &a, const SnapEdge &b) {
    int32_t ox, oy;
    if (a.HasEnd(b.x1, b.y1))
        ox = b.x2, oy = b.y2;
    else if (a.HasEnd(b.x2, b.y2))
        ox = b.x1, oy = b.y1;
    else
        return false;
    return Orient(a.x1, a.y1, a.x2, a.y2, ox, oy) != 0;
}

// Calls meet(x, y, exact) for each point where two edges meet other than a shared end: their
// proper crossing rounded to the grid, an end of one inside the other, the ends of a
// collinear overlap. exact() tells whether the point lies on both edges, worked out only for
// a caller that asks: when every meeting is hot none does, which spares the two orientations
// of each crossing.
template <class Meet>
void ForEachMeeting(const SnapEdge &a, const SnapEdge &b, Meet meet) {
    int32_t x, y;
    auto onBoth = [&] {
        return Orient(a.x1, a.y1, a.x2, a.y2, x, y) == 0 &&
               Orient(b.x1, b.y1, b.x2, b.y2, x, y) == 0;
    };
    auto always = [] { return true; };
    switch (RoundedMeeting(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2, x, y)) {
        case SegmentMeeting::None:
            break;
        case SegmentMeeting::Crossing:
            meet(x, y, onBoth);
            break;
        case SegmentMeeting::Touching:
            if (!(a.HasEnd(x, y) && b.HasEnd(x, y))) meet(x, y, always);
            break;
        case SegmentMeeting::Overlap:
            for (const SnapEdge *e : {&a, &b}) {
                const SnapEdge &o = e == &a ? b : a;
                if (InsideCollinear(o.x1, o.y1, o.x2, o.y2, e->x1, e->y1))
                    meet(e->x1, e->y1, always);
                if (InsideCollinear(o.x1, o.y1, o.x2, o.y2, e->x2, e->y2))
                    meet(e->x2, e->y2, always);
            }
            break;
    }
}

// The side of e's line that p lies on farther than half a unit in x and in y can reach (1
// left, -1 right), or 0: the cross product of e's direction with p - e1 against its largest
// value over a unit square, (|dx| + |dy|) / 2.
inline int SideBeyondHalf(const SnapEdge &e, int32_t px, int32_t py) {
    const int64_t dx = (int64_t)e.x2 - e.x1, dy = (int64_t)e.y2 - e.y1;
    const int64_t half = ((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy)) / 2;
    const WideInt c = Cross(dx, dy, (int64_t)px - e.x1, (int64_t)py - e.y1);
    return c > WideInt(half) ? 1 : (c < WideInt(-half) ? -1 : 0);
}

// Whether f, whose box meets e's, may hold a point within half a unit in x and in y of e,
// inside e's box; may say yes when it does not.
inline bool ComesNear(const SnapEdge &f, const SnapEdge &e) {
    const int s1 = SideBeyondHalf(e, f.x1, f.y1);
    return s1 == 0 || SideBeyondHalf(e, f.x2, f.y2) != s1;
}

// Edge kinds for telling which pairs can cross off the grid. Axis-parallel edges and
// diagonals of one slope meet edges of those kinds on grid points only. A diagonal keeps
// x + y at one parity along its length (bit 0 of its kind); diagonals of opposite slopes
// cross at ((b - a) / 2, (a + b) / 2) for y - x = a and x + y = b, off the grid exactly when
// their parities differ.
constexpr uint8_t kAxis = 0, kRising = 2, kFalling = 4, kOther = 8;

inline uint8_t KindOf(const SnapEdge &e) {
    const int64_t dx = (int64_t)e.x2 - e.x1, dy = (int64_t)e.y2 - e.y1;
    if (dx == 0 || dy == 0) return kAxis;
    if (dx != dy && dx != -dy) return kOther;
    const uint8_t parity = ((int64_t)e.x1 + e.y1) & 1;
    return (dx == dy ? kRising : kFalling) | parity;
}

inline bool MayCrossOffGrid(uint8_t a, uint8_t b) {
    return ((a | b) & kOther) || (a ^ b) == (kRising ^ kFalling ^ 1);
}

// The rounded crossing of diagonals of opposite slopes and parities (kinds ka and kb, which
// MayCrossOffGrid passes), as RoundedMeeting finds it: their lines meet at a pixel corner,
// (b - a) / 2 and (a + b) / 2 both odd halves, which lies inside both edges when its x does
// (never on an end, which is on the grid) and rounds half up. No orientations, no quotients.
inline bool DiagonalsCross(const SnapEdge &p, uint8_t kp, const SnapEdge &q, int32_t &x,
                           int32_t &y) {
    const SnapEdge &rising = kp & kRising ? p : q, &falling = kp & kRising ? q : p;
    const int64_t a = (int64_t)rising.y1 - rising.x1, b = (int64_t)falling.x1 + falling.y1;
    const int64_t twiceX = b - a;
    if (twiceX <= 2 * (int64_t)rising.Xmin() || twiceX >= 2 * (int64_t)rising.Xmax() ||
        twiceX <= 2 * (int64_t)falling.Xmin() || twiceX >= 2 * (int64_t)falling.Xmax())
        return false;
    x = (int32_t)((twiceX + 1) / 2);
    y = (int32_t)((a + b + 1) / 2);
    return true;
}

}  // namespace snap_detail
