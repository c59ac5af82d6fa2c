// FixAcuteRing and FixAcuteOneRing (geometry/outline/sizing.h): acute vertices with a short
// edge moved to the foot of the perpendicular before a sizing would turn them outward.
#include <cstdint>

#include "geometry/outline/sizing.h"
#include "geometry/outline/sizing_internal.h"
#include "geometry/points/rounding.h"
#include "geometry/points/vertex_predicates.h"
#include "geometry/points/wide_int.h"

namespace {

using sizing_detail::Magnitude;

bool IsRingNode(const PointNode *n) {
    return n->ringNext && n->ringPrev;
}

// |(dx, dy)|^2 < limit^2 for a limit of at most 2^31, exactly.
bool ShorterThan(int64_t dx, int64_t dy, int64_t limit) {
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    if (dx >= limit || dy >= limit) return false;
    return dx * dx + dy * dy < limit * limit;
}

WideInt SquaredLength(int64_t dx, int64_t dy) {
    return WideInt::Product(dx, dx) + WideInt::Product(dy, dy);
}

// The foot of the perpendicular from the far end of the short leg onto the long leg's line
// (through p along (lx, ly)), where (sx, sy) is the short leg.
void FootOnLine(const PointNode *p, int64_t lx, int64_t ly, int64_t sx, int64_t sy, int32_t &x,
                int32_t &y) {
    WideInt dot = WideInt::Product(lx, sx) + WideInt::Product(ly, sy);
    long double t = dot.ToLongDouble() / SquaredLength(lx, ly).ToLongDouble();
    x = ClampCoord(RoundHalfAway(p->x + lx * t));
    y = ClampCoord(RoundHalfAway(p->y + ly * t));
}

// One vertex of FixAcuteRing; true when it moved.
bool FixAcuteVertex(PointNode *p, int32_t amount) {
    if (!IsRingNode(p) || amount == 0) return false;
    const PointNode *next = p->ringNext, *prev = p->ringPrev;
    int64_t ex = int64_t(next->x) - p->x, ey = int64_t(next->y) - p->y;
    int64_t fx = int64_t(prev->x) - p->x, fy = int64_t(prev->y) - p->y;
    if (DotSign(ex, ey, fx, fy) <= 0) return false;
    int m = CrossSign(ex, ey, fx, fy);
    if (!((m > 0 && amount < 0) || (m < 0 && amount > 0))) return false;
    int64_t limit = Magnitude(amount);
    if (amount == INT32_MIN) ++limit;
    if (!ShorterThan(fx, fy, limit) && !ShorterThan(ex, ey, limit)) return false;
    int32_t x, y;
    if (SquaredLength(fx, fy) <= SquaredLength(ex, ey)) {
        // The incoming edge is the shorter: stand it upright on the outgoing one.
        if (ex == 0) {
            x = p->x, y = prev->y;
        } else if (ey == 0) {
            x = prev->x, y = p->y;
        } else {
            FootOnLine(p, ex, ey, fx, fy, x, y);
        }
    } else if (fx == 0) {
        x = p->x, y = next->y;
    } else if (fy == 0) {
        x = next->x, y = p->y;
    } else {
        FootOnLine(p, fx, fy, ex, ey, x, y);
    }
    p->x = x;
    p->y = y;
    return true;
}

}  // namespace

int FixAcuteRing(PointList &list, int32_t amount) {
    int moved = 0;
    for (PointNode *p = list.head; p; p = p->listNext)
        if (FixAcuteVertex(p, amount)) ++moved;
    if (moved) list.Simplify(0);
    return moved;
}

int FixAcuteOneRing(PointList &list, PointNode *node, int32_t amount) {
    int moved = 0;
    PointNode *p = node;
    do {
        if (FixAcuteVertex(p, amount)) ++moved;
        p = p->ringNext;
    } while (p && p != node);
    if (moved) list.Simplify(0);
    return moved;
}
