// Snap rounding of any-angle edges in one pass, so that the scan line of a boolean meets no
// crossing it would have to round: every crossing of the input's edges is found once with
// exact integer predicates, the unit pixels around the rounded crossings are hot, and every
// edge is routed through the centres of the hot pixels it passes.
//
// Contract: afterwards every vertex lies on the grid, each routed edge stays within one pixel
// of where it ran (a vertex moves at most sqrt(2)/2 from the exact crossing it stands for),
// and no two edges cross except at a shared vertex, or, when only crossings off the grid are
// hot (HotMeetings::OffGrid), at a grid point inside both; edges may still touch or lie on
// one another there, which the scan line splits exactly. An edge that passes no hot pixel is
// left as it is, even when it passes within half a unit of a vertex of another ring: input
// vertices are on the grid already, and snapping such an edge would collapse a sliver that
// crosses nothing.
//
// Glossary
//   pixel        the unit square centred on a grid point, its left and bottom sides included
//                and its right and top sides not: a point rounds (floor(v + 0.5) per axis)
//                to the centre of the one pixel holding it.
//   hot pixel    a pixel holding a rounded meeting (see HotMeetings), or the pixel of an
//                input vertex or of a meeting on the grid that a bent edge passes: once one
//                edge is bent there, every edge passing it must go through its centre too, or
//                the bent one could cross the straight one.
//   routed edge  an edge passing at least one hot pixel other than those of its own ends; it
//                becomes the chain through the hot centres in the order it passes them.
//   bent edge    a routed edge with a hot centre off its line; one routed only through
//                centres on it keeps its place.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

// Which meetings of two edges make their pixel hot by themselves.
enum class HotMeetings : uint8_t {
    // Every proper crossing, end of one edge on another's inside and end of a collinear
    // overlap.
    All,
    // Only proper crossings off the grid, the ones the scan line would have to round. A
    // meeting on a grid point is left to the scan line, which splits it exactly, and makes its
    // pixel hot only as an input vertex does, when a bent edge passes it. For 45-degree input:
    // its edges meet on grid points or on the lower left corners of pixels (opposite slopes),
    // and snapping edges that merely pass a grid meeting would collapse slivers that cross
    // nothing.
    OffGrid,
};

// Snap-rounds the edges of every ring and chain of the list in place, relinking rings through
// new vertices (each takes the SecondInput tag of the edge it splits); when it adds any, the
// list is left in ComparePointsXY order. Returns the number of vertices added (0 when no
// meeting is hot: the list is then untouched).
int64_t SnapRoundCrossings(PointList &list, HotMeetings which = HotMeetings::All);

// Whether the segment (x1, y1)-(x2, y2) meets the pixel centred on (cx, cy); exact.
bool SegmentMeetsPixel(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cx, int32_t cy);

// SegmentMeetsPixel for a pixel whose centre lies in the segment's bounding box, which then
// meets the pixel: inline, for the searches that ask it of every edge whose box holds a hot
// centre. For steps within 2^28 every term below stays within 2^30, and one product and
// three sums decide it exactly, with no box test and no range test of each term.
inline bool SegmentMeetsPixelInBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cx,
                                   int32_t cy) {
    const int64_t sx = (int64_t)x2 - x1, sy = (int64_t)y2 - y1;
    constexpr uint64_t kShort = UINT64_C(1) << 28;
    if ((uint64_t)sx + kShort >= 2 * kShort || (uint64_t)sy + kShort >= 2 * kShort)
        return SegmentMeetsPixel(x1, y1, x2, y2, cx, cy);
    // In doubled coordinates, the pixel's lower left corner against the segment's first end,
    // as SegmentMeetsPixel takes them.
    const int64_t dx = 2 * sx, dy = 2 * sy;
    const int64_t px = 2 * ((int64_t)cx - x1) - 1, py = 2 * ((int64_t)cy - y1) - 1;
    const int64_t lowerLeft = dx * py - dy * px;
    if (lowerLeft == 0) return true;
    const int64_t lowerRight = lowerLeft - 2 * dy, upperLeft = lowerLeft + 2 * dx,
                  upperRight = upperLeft - 2 * dy;
    const int64_t high = lowerLeft > lowerRight ? lowerLeft : lowerRight,
                  highUp = upperLeft > upperRight ? upperLeft : upperRight;
    const int64_t low = lowerLeft < lowerRight ? lowerLeft : lowerRight,
                  lowUp = upperLeft < upperRight ? upperLeft : upperRight;
    return (high > 0 || highUp > 0) && (low < 0 || lowUp < 0);
}

// The grid point the crossing of two segments rounds to, with the kind of their meeting:
// none, one proper crossing, one touching point (an end on the other's inside or a shared
// end), or a collinear overlap (no single point; `x` and `y` untouched).
enum class SegmentMeeting : uint8_t { None, Crossing, Touching, Overlap };
SegmentMeeting RoundedMeeting(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1,
                              int32_t by1, int32_t bx2, int32_t by2, int32_t &x, int32_t &y);
