/*
 * Implements the geometry value types: merging boxes, applying and inverting a placement,
 * reference bounding boxes and their order, and unit snapping. Trans::Apply scales, then orients
 * by one of eight codes, then offsets. It works in 64-bit intermediates and narrows them with
 * Wrap, so overflow wraps rather than being undefined. TransformBox and both BoundingBox methods
 * push box corners through Apply. CompareRefNodes lets list code sort references through
 * SRef::Compare.
 */
#include "core/geom_types.h"

#include <cmath>

#include "core/pooled_list.h"

const int OrientationCompose[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 7, 4, 5, 6}, {2, 3, 0, 1, 6, 7, 4, 5},
    {3, 0, 1, 2, 5, 6, 7, 4}, {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2},
    {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0},
};

void Box::Merge(const Box &o) {
    // An empty box adds nothing. An empty target is replaced by o whole rather than compared, so a
    // degenerate box such as x1 == x2 does not stretch the result.
    if (o.IsEmpty()) return;
    if (IsEmpty()) {
        *this = o;
        return;
    }
    if (o.x1 < x1) x1 = o.x1;
    if (o.y1 < y1) y1 = o.y1;
    if (o.x2 > x2) x2 = o.x2;
    if (o.y2 > y2) y2 = o.y2;
}

namespace {
// Wrapping int32 result of 64-bit arithmetic: offsets near the limits stay defined.
inline int32_t Wrap(int64_t v) {
    // Keeps the low 32 bits: 2^31 becomes INT_MIN, and 2^32 + 5 becomes 5.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}
// A product beyond 64 bits (a wild magnification from a file) or NaN gives 0, as the
// unchecked conversion does on x86, without its undefined behaviour.
inline int32_t ScaleRound(int32_t v, double m) {
    // Halves round upward: 3 * 1.5 = 4.5 gives 5, and -3 * 1.5 = -4.5 gives -4.
    double r = std::floor(static_cast<double>(v) * m + 0.5);
    // Written as a negated range test so that NaN, which fails both comparisons, also returns 0.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0;
    return Wrap(static_cast<int64_t>(r));
}
}  // namespace

bool Trans::HasMag() const {
    return std::fabs(static_cast<double>(mag) - 1.0) > kMagEpsilon;
}

void Trans::Apply(int32_t &px, int32_t &py) const {
    int64_t sx = px, sy = py;
    // At unit magnification, scaling is skipped and coordinates pass through exactly.
    if (HasMag()) {
        sx = ScaleRound(px, mag);
        sy = ScaleRound(py, mag);
    }
    int64_t X = x, Y = y, rx, ry;
    // Example: code 1 with offset (10,10) takes (2,0) to (10 - 0, 10 + 2) = (10,12), a quarter
    // turn counter-clockwise. Codes above 7 fall to the default branch and place without
    // orientation.
    switch (code) {
        case 1:
            rx = X - sy;
            ry = Y + sx;
            break;
        case 2:
            rx = X - sx;
            ry = Y - sy;
            break;
        case 3:
            rx = X + sy;
            ry = Y - sx;
            break;
        case 4:
            rx = X - sx;
            ry = Y + sy;
            break;
        case 5:
            rx = X - sy;
            ry = Y - sx;
            break;
        case 6:
            rx = X + sx;
            ry = Y - sy;
            break;
        case 7:
            rx = X + sy;
            ry = Y + sx;
            break;
        default:
            rx = X + sx;
            ry = Y + sy;
            break;
    }
    px = Wrap(rx);
    py = Wrap(ry);
}

void Trans::Invert() {
    if (HasMag()) {
        // The inverse of p -> R(m*p) + t is p -> R^-1(p)/m - R^-1(t)/m. Here the offset is divided
        // by mag first; the switch below then applies -R^-1 to it. Reflections (4-7) and the half
        // turn are their own inverses and keep their code; 90 and 270 degrees swap.
        mag = 1.0f / mag;
        x = ScaleRound(x, mag);
        y = ScaleRound(y, mag);
    }
    int64_t X = x, Y = y;
    switch (code) {
        case 1:
            x = Wrap(-Y);
            y = Wrap(X);
            code = 3;
            break;
        case 2:
            // For a half turn, -R^-1(t) equals t, so nothing changes.
            break;
        case 3:
            x = Wrap(Y);
            y = Wrap(-X);
            code = 1;
            break;
        case 4:
            y = Wrap(-Y);
            break;
        case 5:
            x = Wrap(Y);
            y = Wrap(X);
            break;
        case 6:
            x = Wrap(-X);
            break;
        case 7:
            x = Wrap(-Y);
            y = Wrap(-X);
            break;
        default:
            x = Wrap(-X);
            y = Wrap(-Y);
            // This branch also resets any code above 7 to 0, matching Apply's default.
            code = 0;
            break;
    }
}

void TransformBox(const Trans &t, Box &box) {
    int32_t ax = box.x1, ay = box.y1, bx = box.x2, by = box.y2;
    t.Apply(ax, ay);
    t.Apply(bx, by);
    // Each axis is reordered because a rotation or reflection can swap which corner is lower. With
    // code 2, (0,0)-(2,3) maps to (0,0) and (-2,-3), giving the box (-2,-3)-(0,0).
    box.x1 = ax < bx ? ax : bx;
    box.x2 = ax < bx ? bx : ax;
    box.y1 = ay < by ? ay : by;
    box.y2 = ay < by ? by : ay;
}

Box SRef::BoundingBox(const Box &cellBox) const {
    // Starts from the empty sentinel box, so the two Extends leave the corners ordered.
    Box out;
    int32_t ax = cellBox.x1, ay = cellBox.y1, bx = cellBox.x2, by = cellBox.y2;
    Apply(ax, ay);
    Apply(bx, by);
    out.Extend(ax, ay);
    out.Extend(bx, by);
    return out;
}

int SRef::Compare(const SRef &o) const {
    // Cast to signed so that an ARef, with bit 31 set, sorts before every SRef.
    int32_t a = static_cast<int32_t>(cell), b = static_cast<int32_t>(o.cell);
    if (a != b) return a < b ? -1 : 1;
    if (x != o.x) return x < o.x ? -1 : 1;
    if (y != o.y) return y < o.y ? -1 : 1;
    if (code != o.code) return code < o.code ? -1 : 1;
    if (!IsArray()) return 0;
    // Equal cell words mean equal array bits, so o is an ARef as well whenever this is one.
    const ARef &p = static_cast<const ARef &>(*this);
    const ARef &q = static_cast<const ARef &>(o);
    if (p.cols != q.cols) return p.cols < q.cols ? -1 : 1;
    if (p.rows != q.rows) return p.rows < q.rows ? -1 : 1;
    if (p.colStep != q.colStep) return p.colStep < q.colStep ? -1 : 1;
    if (p.rowStep != q.rowStep) return p.rowStep < q.rowStep ? -1 : 1;
    return 0;
}

Point ARef::ElementOffset(int c, int r) const {
    int64_t dx, dy;
    // For odd codes the indices trade steps. Example: code 1, colStep 100, rowStep 50, c = 2, r =
    // 1 gives dx = 100 and dy = 100.
    if (code & 1) {
        dx = static_cast<int64_t>(r) * colStep;
        dy = static_cast<int64_t>(c) * rowStep;
    } else {
        dx = static_cast<int64_t>(c) * colStep;
        dy = static_cast<int64_t>(r) * rowStep;
    }
    return Point(Wrap(x + dx), Wrap(y + dy));
}

Box ARef::BoundingBox(const Box &cellBox) const {
    Box out = SRef::BoundingBox(cellBox);
    if (!IsArray()) return out;
    // The array's box is the union of the first element's box and the last-column, last-row
    // element's box. That element has the same orientation and magnification, with only its offset
    // moved.
    Trans far = *this;
    Point o = ElementOffset(cols - 1, rows - 1);
    far.x = o.x;
    far.y = o.y;
    int32_t ax = cellBox.x1, ay = cellBox.y1, bx = cellBox.x2, by = cellBox.y2;
    far.Apply(ax, ay);
    far.Apply(bx, by);
    out.Extend(ax, ay);
    out.Extend(bx, by);
    return out;
}

int CompareRefNodes(const SListNode *a, const SListNode *b) {
    return static_cast<const SRef *>(a->data)->Compare(*static_cast<const SRef *>(b->data));
}

double SnapUnit(double factor) {
    // Values are tried in order and the first within kMagEpsilon wins: 0.1000000001 snaps to 0.1,
    // while 0.3 stays 0.3.
    static const double kValues[] = {1.0, 10.0, 0.1, 2.0, 0.5};
    for (double v : kValues) {
        if (std::fabs(factor - v) <= kMagEpsilon) return v;
    }
    return factor;
}
