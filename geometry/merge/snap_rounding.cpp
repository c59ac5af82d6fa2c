// Hot-pixel snap rounding: crossings found by cells of the bounding box (each pair of edges
// tested once, in the cell holding the lower left corner of their boxes' overlap), hot pixels
// found per edge through the same cells (snap_passes.cpp), then every routed edge split in
// place. This file holds the exact predicates and the splitting.
#include "geometry/merge/snap_rounding.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "core/geom_types.h"
#include "geometry/merge/snap_meetings.h"
#include "geometry/merge/snap_passes.h"
#include "geometry/points/point_order.h"
#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

using namespace snap_detail;

namespace {

// floor((2 n + d) / (2 d)) for d > 0: n / d rounded half up. Extended precision proposes the
// quotient and exact products settle it.
int64_t RoundedRatio(const WideInt &n, const WideInt &d) {
    const WideInt twice = n + n + d;
    long double q0 = std::floor(n.ToLongDouble() / d.ToLongDouble() + 0.5L);
    int64_t q = (int64_t)q0;
    const WideInt d2 = d + d;
    while (d2 * q > twice) --q;
    while (d2 * (q + 1) <= twice) ++q;
    return q;
}

}  // namespace

namespace snap_detail {

bool InsideCollinear(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py) {
    if ((px == x1 && py == y1) || (px == x2 && py == y2)) return false;
    return px >= std::min(x1, x2) && px <= std::max(x1, x2) && py >= std::min(y1, y2) &&
           py <= std::max(y1, y2);
}

}  // namespace snap_detail

SegmentMeeting RoundedMeeting(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1,
                              int32_t by1, int32_t bx2, int32_t by2, int32_t &x, int32_t &y) {
    const int32_t axLow = std::min(ax1, ax2), axHigh = std::max(ax1, ax2),
                  ayLow = std::min(ay1, ay2), ayHigh = std::max(ay1, ay2),
                  bxLow = std::min(bx1, bx2), bxHigh = std::max(bx1, bx2),
                  byLow = std::min(by1, by2), byHigh = std::max(by1, by2);
    if (axHigh < bxLow || bxHigh < axLow || ayHigh < byLow || byHigh < ayLow)
        return SegmentMeeting::None;
    // Segments whose ends all lie within 2^30 of each other on each axis, as nearly all do,
    // take their orientations as plain 64-bit products, with no range tests for each.
    const bool near = (int64_t)std::max(axHigh, bxHigh) - std::min(axLow, bxLow) < (1 << 30) &&
                      (int64_t)std::max(ayHigh, byHigh) - std::min(ayLow, byLow) < (1 << 30);
    auto orient = [near](int32_t ox, int32_t oy, int32_t tx, int32_t ty, int32_t px, int32_t py) {
        if (!near) return Orient(ox, oy, tx, ty, px, py);
        const int64_t c =
            ((int64_t)tx - ox) * ((int64_t)py - oy) - ((int64_t)ty - oy) * ((int64_t)px - ox);
        return (c > 0) - (c < 0);
    };
    int d1 = orient(ax1, ay1, ax2, ay2, bx1, by1), d2 = orient(ax1, ay1, ax2, ay2, bx2, by2);
    if (d1 == 0 && d2 == 0) {
        // On one line with overlapping boxes: they share a stretch, or just an end.
        bool a1 = (ax1 == bx1 && ay1 == by1) || (ax1 == bx2 && ay1 == by2);
        bool a2 = (ax2 == bx1 && ay2 == by1) || (ax2 == bx2 && ay2 == by2);
        bool inside = InsideCollinear(ax1, ay1, ax2, ay2, bx1, by1) ||
                      InsideCollinear(ax1, ay1, ax2, ay2, bx2, by2) ||
                      InsideCollinear(bx1, by1, bx2, by2, ax1, ay1) ||
                      InsideCollinear(bx1, by1, bx2, by2, ax2, ay2);
        if (inside || (a1 && a2)) return SegmentMeeting::Overlap;
        // Only an end in common, the two running on from it in opposite directions.
        if (a1 || a2) {
            x = a1 ? ax1 : ax2;
            y = a1 ? ay1 : ay2;
            return SegmentMeeting::Touching;
        }
        return SegmentMeeting::None;
    }
    if ((d1 > 0 && d2 > 0) || (d1 < 0 && d2 < 0)) return SegmentMeeting::None;
    int d3 = orient(bx1, by1, bx2, by2, ax1, ay1), d4 = orient(bx1, by1, bx2, by2, ax2, ay2);
    if ((d3 > 0 && d4 > 0) || (d3 < 0 && d4 < 0)) return SegmentMeeting::None;
    if (d1 == 0 || d2 == 0 || d3 == 0 || d4 == 0) {
        // An end of one on the other: a grid point already.
        if (d1 == 0)
            x = bx1, y = by1;
        else if (d2 == 0)
            x = bx2, y = by2;
        else if (d3 == 0)
            x = ax1, y = ay1;
        else
            x = ax2, y = ay2;
        return SegmentMeeting::Touching;
    }
    // a1 + t (a2 - a1) with t = cross(b1 - a1, db) / cross(da, db), strictly inside (0, 1).
    const int64_t dax = (int64_t)ax2 - ax1, day = (int64_t)ay2 - ay1;
    const int64_t dbx = (int64_t)bx2 - bx1, dby = (int64_t)by2 - by1;
    // Edges short against the coordinate range keep both cross products well within 64 bits,
    // where the rounded quotient needs no extended precision.
    constexpr int64_t kNarrow = INT64_C(1) << 61;
    int64_t p, q, n, d;
    if (!__builtin_mul_overflow((int64_t)bx1 - ax1, dby, &p) &&
        !__builtin_mul_overflow((int64_t)by1 - ay1, dbx, &q) && !__builtin_sub_overflow(p, q, &n) &&
        !__builtin_mul_overflow(dax, dby, &p) && !__builtin_mul_overflow(day, dbx, &q) &&
        !__builtin_sub_overflow(p, q, &d) && d > -kNarrow && d < kNarrow) {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        x = (int32_t)(ax1 + RoundedQuotient(n, dax, d));
        y = (int32_t)(ay1 + RoundedQuotient(n, day, d));
        return SegmentMeeting::Crossing;
    }
    WideInt num = Cross((int64_t)bx1 - ax1, (int64_t)by1 - ay1, dbx, dby);
    WideInt den = Cross(dax, day, dbx, dby);
    if (den.Sign() < 0) {
        num = -num;
        den = -den;
    }
    x = (int32_t)(ax1 + RoundedRatio(num * dax, den));
    y = (int32_t)(ay1 + RoundedRatio(num * day, den));
    return SegmentMeeting::Crossing;
}

// In doubled coordinates the pixel's sides lie on odd values and the segment's ends on even
// ones, so no end lies on a side and no segment runs along one: the segment meets the open
// square when no axis separates them, and otherwise meets the pixel only through its lower
// left corner, the one corner the pixel holds.
bool SegmentMeetsPixel(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cx, int32_t cy) {
    const int64_t X1 = 2 * (int64_t)x1, Y1 = 2 * (int64_t)y1, X2 = 2 * (int64_t)x2,
                  Y2 = 2 * (int64_t)y2;
    const int64_t L = 2 * (int64_t)cx - 1, R = L + 2, B = 2 * (int64_t)cy - 1, T = B + 2;
    if (std::max(X1, X2) < L || std::min(X1, X2) > R || std::max(Y1, Y2) < B ||
        std::min(Y1, Y2) > T)
        return false;
    const int64_t dx = X2 - X1, dy = Y2 - Y1;
    // The other corners' cross products differ from the lower left one's by twice dx or dy:
    // for components below 2^30 one product and three sums stay exact in 64 bits.
    constexpr uint64_t kSmall = UINT64_C(1) << 30;
    const int64_t px = L - X1, py = B - Y1;
    if ((uint64_t)dx + kSmall < 2 * kSmall && (uint64_t)dy + kSmall < 2 * kSmall &&
        (uint64_t)px + kSmall < 2 * kSmall && (uint64_t)py + kSmall < 2 * kSmall) {
        const int64_t lowerLeft = dx * py - dy * px;
        if (lowerLeft == 0) return true;  // as below
        const int64_t lowerRight = lowerLeft - 2 * dy, upperLeft = lowerLeft + 2 * dx,
                      upperRight = upperLeft - 2 * dy;
        return std::max(std::max(lowerLeft, lowerRight), std::max(upperLeft, upperRight)) > 0 &&
               std::min(std::min(lowerLeft, lowerRight), std::min(upperLeft, upperRight)) < 0;
    }
    int bl = CrossSign(dx, dy, L - X1, B - Y1);
    if (bl == 0) return true;  // through the lower left corner, inside the segment's box
    int br = CrossSign(dx, dy, R - X1, B - Y1);
    int tl = CrossSign(dx, dy, L - X1, T - Y1);
    int tr = CrossSign(dx, dy, R - X1, T - Y1);
    bool pos = bl > 0 || br > 0 || tl > 0 || tr > 0;
    bool neg = bl < 0 || br < 0 || tl < 0 || tr < 0;
    return pos && neg;
}

int64_t SnapRoundCrossings(PointList &list, HotMeetings which) {
    int64_t added = 0;
    {
        RoutedPasses routed;
        FindPasses(list, which, routed);
        // The edges again in the order FindPasses numbered them, which a pointer to the start
        // of each would save at the cost of a word an edge at the peak. New vertices go
        // before the walk's first node.
        Pass *next = routed.passes.data(), *const last = next + routed.passes.size();
        const bool axisPasses = routed.axisApart && !routed.byRow.empty();
        // The number of the next edge routed, held apart from the passes: most edges are
        // walked past on a comparison of two counts.
        int32_t edges = 0, routedEdge = next != last ? next->edge : -1;
        for (PointNode *n = list.head; n && (next != last || axisPasses); n = n->listNext) {
            PointNode *to = n->ringNext;
            if (!to || (to->x == n->x && to->y == n->y)) continue;
            const bool axis = routed.axisApart && IsAxisParallel(n, to);
            if (!axis && edges++ != routedEdge) continue;
            PointNode *at = n;
            const uint16_t tag = n->flags & PointNode::SecondInput;
            auto pass = [&](const Point &p) {
                if (p.x == at->x && p.y == at->y) return;
                PointNode *v = list.AddPoint(p.x, p.y);
                v->flags = tag;
                PointNode::Link(at, v);
                at = v;
                ++added;
            };
            if (axis) {
                if (!axisPasses) continue;
                // The hot centres strictly between its ends, in its direction.
                const bool across = n->y == to->y;
                const std::vector<uint64_t> &line = across ? routed.byRow : routed.byColumn;
                const int32_t at0 = across ? n->y : n->x, from = across ? n->x : n->y,
                              till = across ? to->x : to->y;
                if (!(across ? routed.rows : routed.columns).MayHold(at0)) continue;
                auto first = std::upper_bound(line.begin(), line.end(),
                                              OrderKey(at0, std::min(from, till))),
                     last =
                         std::lower_bound(first, line.end(), OrderKey(at0, std::max(from, till)));
                if (first == last) continue;
                auto passKey = [&](uint64_t key) {
                    pass(across ? Point(MinorOf(key), at0) : Point(at0, MinorOf(key)));
                };
                if (from < till)
                    std::for_each(first, last, passKey);
                else
                    std::for_each(std::make_reverse_iterator(last),
                                  std::make_reverse_iterator(first), passKey);
            } else {
                Pass *end = next;
                while (end != last && end->edge == routedEdge) ++end;
                OrderAlongEdge(next, end, n->x, n->y, to->x, to->y);
                for (; next != end; ++next) pass(Point(next->x, next->y));
                routedEdge = next != last ? next->edge : -1;
            }
            PointNode::Link(at, to);
        }
    }
    // The sort's two buffers take the place of the passes.
    if (added) SortAddedPoints(list, (int32_t)added);
    return added;
}
