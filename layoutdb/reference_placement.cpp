#include "layoutdb/reference_placement.h"

#include <cstdint>

#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"

namespace {

inline int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Indexes i in [0, count) with lo + i*step < windowHi and windowLo < hi + i*step, widened by
// one on each side so that rounding at the ends never loses an element.
void AxisRange(int64_t lo, int64_t hi, int64_t windowLo, int64_t windowHi, int64_t step, int count,
               int &first, int &last) {
    // The step must lie strictly between a and b.
    int64_t a = windowLo - hi, b = windowHi - lo;
    int64_t i0, i1;
    if (step == 0) {
        i0 = 0;
        i1 = (a < 0 && 0 < b) ? count - 1 : -1;
    } else if (step > 0) {
        i0 = FloorDiv(a, step) + 1;
        i1 = CeilDiv(b, step) - 1;
    } else {
        i0 = FloorDiv(b, step) + 1;
        i1 = CeilDiv(a, step) - 1;
    }
    if (i0 > i1) {
        first = 0;
        last = -1;
        return;
    }
    --i0;
    ++i1;
    first = static_cast<int>(i0 < 0 ? 0 : i0);
    last = static_cast<int>(i1 > count - 1 ? count - 1 : i1);
}

}  // namespace

bool IsIdentity(const Trans &t) {
    return t.x == 0 && t.y == 0 && t.code == 0 && !t.HasMag();
}

Box MovedBox(const Box &box, int32_t dx, int32_t dy) {
    return Box(Wrap(static_cast<int64_t>(box.x1) + dx), Wrap(static_cast<int64_t>(box.y1) + dy),
               Wrap(static_cast<int64_t>(box.x2) + dx), Wrap(static_cast<int64_t>(box.y2) + dy));
}

Trans ComposePlacement(const Trans &parent, const Trans &element) {
    Trans t = element;
    parent.Apply(t.x, t.y);
    t.code = static_cast<uint8_t>(OrientationCompose[element.code & 7][parent.code & 7]);
    t.mag = parent.HasMag() ? element.mag * parent.mag : element.mag;
    return t;
}

Box WindowInChild(const Trans &element, const Box &window) {
    Trans inverse = element;
    inverse.Invert();
    Box child = window;
    TransformBox(inverse, child);
    if (element.HasMag()) {
        // Scaled back, the window's edges fall between grid points and each rounding can move
        // them inwards: widened, the child's window never loses what the parent's window meets.
        auto widen = [](int32_t v, int d) { return ClampCoord(int64_t{v} + d); };
        child = Box(widen(child.x1, -kMagnifiedMargin), widen(child.y1, -kMagnifiedMargin),
                    widen(child.x2, kMagnifiedMargin), widen(child.y2, kMagnifiedMargin));
    }
    return child;
}

Trans ElementTrans(const ARef &ref, int c, int r) {
    Trans t = ref;
    Point o = ref.ElementOffset(c, r);
    t.x = o.x;
    t.y = o.y;
    return t;
}

ElementRange ArrayElementRange(const ARef &ref, const Box &childBox, const Box &window) {
    ElementRange range{0, -1, 0, -1};
    if (ref.cols <= 0 || ref.rows <= 0) return range;
    // Element offsets only shift the placed box of the first element.
    Box first = childBox;
    TransformBox(ElementTrans(ref, 0, 0), first);
    int xFirst, xLast, yFirst, yLast;
    bool odd = (ref.code & 1) != 0;
    // Even codes step columns along x and rows along y; odd codes the other way round.
    AxisRange(first.x1, first.x2, window.x1, window.x2, ref.colStep, odd ? ref.rows : ref.cols,
              xFirst, xLast);
    AxisRange(first.y1, first.y2, window.y1, window.y2, ref.rowStep, odd ? ref.cols : ref.rows,
              yFirst, yLast);
    if (odd) {
        range = {yFirst, yLast, xFirst, xLast};
    } else {
        range = {xFirst, xLast, yFirst, yLast};
    }
    return range;
}

bool ElementMeetsWindow(const ARef &ref, int c, int r, const Box &childBox, const Box &window) {
    Box placed = childBox;
    TransformBox(ElementTrans(ref, c, r), placed);
    return Overlaps(placed, window);
}

void MovePoints(PointList &points, int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return;
    for (PointNode *n = points.head; n; n = n->listNext) {
        n->x = Wrap(static_cast<int64_t>(n->x) + dx);
        n->y = Wrap(static_cast<int64_t>(n->y) + dy);
    }
}

void TransformPoints(PointList &points, const Trans &t) {
    for (PointNode *n = points.head; n; n = n->listNext) {
        int32_t x = n->x, y = n->y;
        t.Apply(x, y);
        n->x = x;
        n->y = y;
    }
}

namespace {

// (sx, sy) under the orientation code alone, as Trans::Apply turns it.
void Orient(int code, double sx, double sy, double &rx, double &ry) {
    switch (code) {
        case 1:
            rx = -sy, ry = sx;
            break;
        case 2:
            rx = -sx, ry = -sy;
            break;
        case 3:
            rx = sy, ry = -sx;
            break;
        case 4:
            rx = -sx, ry = sy;
            break;
        case 5:
            rx = -sy, ry = -sx;
            break;
        case 6:
            rx = sx, ry = -sy;
            break;
        case 7:
            rx = sy, ry = sx;
            break;
        default:
            rx = sx, ry = sy;
            break;
    }
}

}  // namespace

bool PlacementInRange(const SRef &ref, const Box &childBox) {
    // Offsets of the extreme elements: a lattice's extremes are at its corners.
    double x0 = ref.x, x1 = ref.x, y0 = ref.y, y1 = ref.y;
    if (ref.IsArray()) {
        const ARef &a = static_cast<const ARef &>(ref);
        const bool odd = (a.code & 1) != 0;
        const double xFar = static_cast<double>((odd ? a.rows : a.cols) - 1) * a.colStep;
        const double yFar = static_cast<double>((odd ? a.cols : a.rows) - 1) * a.rowStep;
        (xFar < 0 ? x0 : x1) += xFar;
        (yFar < 0 ? y0 : y1) += yFar;
    }
    const double m = ref.HasMag() ? static_cast<double>(ref.mag) : 1.0;
    double bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
    if (!childBox.IsEmpty()) {
        bx0 = by0 = 1e300;
        bx1 = by1 = -1e300;
        for (int corner = 0; corner < 4; ++corner) {
            double rx, ry;
            Orient(ref.code, m * (corner & 1 ? childBox.x2 : childBox.x1),
                   m * (corner & 2 ? childBox.y2 : childBox.y1), rx, ry);
            bx0 = rx < bx0 ? rx : bx0, bx1 = rx > bx1 ? rx : bx1;
            by0 = ry < by0 ? ry : by0, by1 = ry > by1 ? ry : by1;
        }
    }
    auto inRange = [](double v) { return v >= INT32_MIN && v <= INT32_MAX; };
    return inRange(x0) && inRange(x1) && inRange(y0) && inRange(y1) && inRange(x0 + bx0) &&
           inRange(x1 + bx1) && inRange(y0 + by0) && inRange(y1 + by1);
}
