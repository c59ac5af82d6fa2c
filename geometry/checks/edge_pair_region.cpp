#include "geometry/checks/edge_pair_region.h"

#include <algorithm>
#include <cstdlib>

#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

// Twice the signed area of the quadrilateral v, exactly: positive when counter-clockwise.
WideInt QuadArea2(const Point (&v)[4]) {
    WideInt sum;
    for (int i = 1; i < 3; ++i)
        sum += Cross((int64_t)v[i].x - v[0].x, (int64_t)v[i].y - v[0].y,
                     (int64_t)v[i + 1].x - v[0].x, (int64_t)v[i + 1].y - v[0].y);
    return sum;
}

// The region of the piece c of b within the band beside a, if it marks one.
bool EmitPiece(const Segment &a, const Segment &b, const Segment &c, int32_t dist, PointList &out,
               RegionForm form) {
    Point fs = a.Foot(Point(c.x1, c.y1)), fe = a.Foot(Point(c.x2, c.y2));
    const RegionStart start = dist >= 1 ? RegionStart::PieceEnd : RegionStart::PieceStart;
    // An edge running the same way as a has its outside turned away from a: what lies
    // between is inside its polygon, and the ring would run clockwise, taking area away from
    // the true violations once the markers are merged. Twice the area of the ring from the
    // piece's end; the ring from its start is the same one reversed.
    const Point v[4] = {Point(c.x2, c.y2), Point(c.x1, c.y1), fs, fe};
    const WideInt area2 = QuadArea2(v);
    if (start == RegionStart::PieceEnd ? area2.Sign() < 0 : area2.Sign() > 0) return false;
    if (area2.Sign() == 0) {
        // A ring on one line has no area to mark. A piece square to a, or shrunk to a point,
        // marks nothing; the other edges at the corner take what lies there. An edge parallel
        // to a and facing it less than a unit away has its piece or its feet rounded onto one
        // line: the violation is real, and it is marked as the strip one grid step wide beside
        // the piece, towards the gap (from a piece on a's line or behind it, to the checked
        // side; from one beyond, back towards a).
        if (c.x1 == c.x2 && c.y1 == c.y2) return false;
        if (CrossSign(a.Dx(), a.Dy(), b.Dx(), b.Dy()) != 0 ||
            DotSign(a.Dx(), a.Dy(), b.Dx(), b.Dy()) >= 0)
            return false;
        const int64_t nx = dist >= 1 ? a.Dy() : -a.Dy(), ny = dist >= 1 ? -a.Dx() : a.Dx();
        const int side = CrossSign(a.Dx(), a.Dy(), (int64_t)c.x1 + c.x2 - 2 * (int64_t)a.x1,
                                   (int64_t)c.y1 + c.y2 - 2 * (int64_t)a.y1);
        const int toward = (dist >= 1 ? side < 0 : side > 0) ? -1 : 1;
        const bool alongX = (nx < 0 ? -nx : nx) >= (ny < 0 ? -ny : ny);
        const int32_t sx = alongX ? (nx > 0 ? toward : -toward) : 0;
        const int32_t sy = alongX ? 0 : (ny > 0 ? toward : -toward);
        fs = Point(ClampCoord((int64_t)c.x1 + sx), ClampCoord((int64_t)c.y1 + sy));
        fe = Point(ClampCoord((int64_t)c.x2 + sx), ClampCoord((int64_t)c.y2 + sy));
        const Point w[4] = {Point(c.x2, c.y2), Point(c.x1, c.y1), fs, fe};
        const WideInt strip = QuadArea2(w);
        AddPieceRegion(out, c, fs, fe,
                       strip.Sign() > 0 ? RegionStart::PieceEnd : RegionStart::PieceStart, form);
        return true;
    }
    AddPieceRegion(out, c, fs, fe, start, form);
    return true;
}

// Whether a point on the line of s, the copy of a 45-degree edge a moved by the rule rounded
// on each axis (Segment::Shift), lies strictly closer to a than the rule: the copy moves m =
// round(w / sqrt(2)) on each axis, m sqrt(2) from a, which is under w where the rounding went
// down (w = 30: m = 21, 29.7 from a).
bool NearCopy(const Segment &a, const Segment &s, int32_t dist) {
    const int64_t dx = a.Dx(), dy = a.Dy();
    if (dx == 0 || (dx != dy && dx != -dy)) return false;
    // A copy clamped to the coordinate range has not moved by the rule.
    const int64_t mx = int64_t{s.x1} - a.x1, my = int64_t{s.y1} - a.y1;
    if (mx != int64_t{s.x2} - a.x2 || my != int64_t{s.y2} - a.y2 ||
        std::llabs(mx) != std::llabs(my))
        return false;
    const uint64_t m = static_cast<uint64_t>(std::llabs(mx));
    const uint64_t w = static_cast<uint64_t>(std::llabs(int64_t{dist}));
    return 2 * m * m < w * w;
}

// What lies on the band's far side where that side is nearer than the rule (NearCopy): the
// clip leaves out what only touches the band's border, though every point of the far side is
// a violation there. An edge running along it against a marks its piece across from a, as an
// edge just inside the band would; an edge leaving one of its vertices there for beyond the
// band marks the box of that vertex and its foot on a (exact: the foot is the vertex moved
// back by the copy's move).
bool EmitOnNearFarSide(const Segment &a, const Segment &s, const Segment &b, int32_t dist,
                       PointList &out, RegionForm form) {
    const int sideOfA = CrossSign(s.Dx(), s.Dy(), int64_t{a.x1} - s.x1, int64_t{a.y1} - s.y1);
    auto side = [&s](int32_t x, int32_t y) {
        return CrossSign(s.Dx(), s.Dy(), int64_t{x} - s.x1, int64_t{y} - s.y1);
    };
    const int side1 = side(b.x1, b.y1), side2 = side(b.x2, b.y2);
    if ((side1 != 0 && side2 != 0) || !NearCopy(a, s, dist)) return false;
    // Places along a, compared exactly: p lies before q when (q - p) . a > 0.
    auto before = [&a](int32_t px, int32_t py, int32_t qx, int32_t qy) {
        return DotSign(a.Dx(), a.Dy(), int64_t{qx} - px, int64_t{qy} - py) > 0;
    };
    if (side1 == 0 && side2 == 0) {
        if (DotSign(a.Dx(), a.Dy(), b.Dx(), b.Dy()) >= 0) return false;
        // b runs back along a: its piece across from a starts at b's start or the copy's end,
        // whichever comes first along a, and ends at b's end or the copy's start.
        Segment c = b;
        if (before(s.x2, s.y2, b.x1, b.y1)) c.x1 = s.x2, c.y1 = s.y2;
        if (before(b.x2, b.y2, s.x1, s.y1)) c.x2 = s.x1, c.y2 = s.y1;
        // Spans meeting in one point only are the ends' business (the corner checks).
        if (!before(c.x2, c.y2, c.x1, c.y1)) return false;
        return EmitPiece(a, b, c, dist, out, form);
    }
    // One end v on the far side, the other beyond it; v's foot within a's span.
    const bool first = side1 == 0;
    const Point v = first ? Point(b.x1, b.y1) : Point(b.x2, b.y2);
    const int other = first ? side2 : side1;
    if (other == sideOfA || before(v.x, v.y, s.x1, s.y1) || before(s.x2, s.y2, v.x, v.y))
        return false;
    // Only an edge turning its outside to a bounds a space there: a's side of b's line holds
    // the foot strictly on b's checked side.
    const Point f(ClampCoord(int64_t{v.x} - (int64_t{s.x1} - a.x1)),
                  ClampCoord(int64_t{v.y} - (int64_t{s.y1} - a.y1)));
    const int turn = CrossSign(b.Dx(), b.Dy(), int64_t{f.x} - b.x1, int64_t{f.y} - b.y1);
    if (dist >= 1 ? turn >= 0 : turn <= 0) return false;
    if (form == RegionForm::Open) {
        AddPieceRegion(out, Segment(v.x, v.y, v.x, v.y), f, f, RegionStart::PieceStart, form);
    } else {
        Box box(v.x, v.y, v.x, v.y);
        box.Extend(f.x, f.y);
        out.AddBox(box, 0);
    }
    return true;
}

bool EmitOneWay(const Segment &a, const Segment &b, int32_t dist, PointList &out, RegionForm form) {
    Segment s = a.Shifted(dist);
    const Quad q = Quad::BesideEdge(a, s, dist >= 1);
    Segment c = b;
    if (!q.ClipSegment(c)) return EmitOnNearFarSide(a, s, b, dist, out, form);
    // The clip rounds its crossings to the grid: a sloped edge just beyond the band (a
    // 45-degree edge less than a unit past the rounded shifted line) can come back as a piece
    // of that line. Such an edge is at least at the rule: where the line lies nearer than the
    // rule (NearCopy), the next line through grid points beyond it does not.
    auto onShifted = [&s](int32_t x, int32_t y) {
        return CrossSign(s.Dx(), s.Dy(), (int64_t)x - s.x1, (int64_t)y - s.y1) == 0;
    };
    if (onShifted(c.x1, c.y1) && onShifted(c.x2, c.y2) && !onShifted(b.x1, b.y1)) return false;
    return EmitPiece(a, b, c, dist, out, form);
}

// Whether the band's clip of either edge takes the exact span within the closed band (the
// quad's crossing products stay below 2^62, Quad::ClipSegment), so that an edge with no point
// in a closed region around the band is surely not clipped into it. Coordinates and rule
// below 2^28 keep every quad corner below 2^29 and every product below 2^61.
bool ClipIsExactSpan(const Segment &a, const Segment &b, int32_t dist) {
    constexpr int64_t kLimit = int64_t{1} << 28;
    auto small = [](int64_t v) { return v < kLimit && v > -kLimit; };
    return dist != 0 && small(dist) && small(a.x1) && small(a.y1) && small(a.x2) && small(a.y2) &&
           small(b.x1) && small(b.y1) && small(b.x2) && small(b.y2);
}

// Whether the boxes of a and b lie farther apart than |dist| on some axis: the band beside
// either edge is the parallelogram from it to its copy moved by at most |dist| on each axis
// (Segment::Shift), which then holds no point of the other.
bool BoxesApart(const Segment &a, const Segment &b, int32_t dist) {
    const int64_t w = dist < 0 ? -int64_t{dist} : dist;
    return std::max<int64_t>(b.x1, b.x2) < std::min<int64_t>(a.x1, a.x2) - w ||
           std::min<int64_t>(b.x1, b.x2) > std::max<int64_t>(a.x1, a.x2) + w ||
           std::max<int64_t>(b.y1, b.y2) < std::min<int64_t>(a.y1, a.y2) - w ||
           std::min<int64_t>(b.y1, b.y2) > std::max<int64_t>(a.y1, a.y2) + w;
}

// Whether both ends of b lie strictly behind a, away from its checked side: the band lies on
// that side of a's line, closed, and one of the clip's half-planes is exactly that one.
bool Behind(const Segment &a, const Segment &b, int32_t dist) {
    if (a.x1 == a.x2 && a.y1 == a.y2) return false;
    auto side = [&](int32_t x, int32_t y) {
        const int c = CrossSign(a.Dx(), a.Dy(), int64_t{x} - a.x1, int64_t{y} - a.y1);
        return dist >= 1 ? c > 0 : c < 0;
    };
    return side(b.x1, b.y1) && side(b.x2, b.y2);
}

bool Parallel(const Segment &a, const Segment &b) {
    if (a.y1 == a.y2 && b.y1 == b.y2) return true;
    if (a.x1 == a.x2 && b.x1 == b.x2) return true;
    return CrossSign(a.Dx(), a.Dy(), b.Dx(), b.Dy()) == 0;
}

}  // namespace

void AddPieceRegion(PointList &out, const Segment &p, const Point &fs, const Point &fe,
                    RegionStart start, RegionForm form) {
    const Point ps(p.x1, p.y1), pe(p.x2, p.y2);
    PointNode *n[4];
    if (start == RegionStart::PieceEnd) {
        n[0] = out.AddPoint(pe), n[1] = out.AddPoint(ps), n[2] = out.AddPoint(fs);
        n[3] = out.AddPoint(fe);
    } else {
        n[0] = out.AddPoint(ps), n[1] = out.AddPoint(pe), n[2] = out.AddPoint(fe);
        n[3] = out.AddPoint(fs);
    }
    if (form == RegionForm::Closed) {
        for (int i = 0; i < 4; ++i) PointNode::Link(n[i], n[(i + 1) % 4]);
        ++out.rings;
    } else {
        PointNode::Link(n[0], n[1]);
        PointNode::Link(n[2], n[3]);
    }
}

bool AddPieceHull(PointList &out, const Segment &p, const Point &fs, const Point &fe) {
    Point v[4] = {Point(p.x1, p.y1), Point(p.x2, p.y2), fs, fe};
    // Points on one axis-parallel line, or on the corners of their box (an axis-parallel
    // piece and its feet), are marked by the box.
    bool sameX = true, sameY = true, corners = true;
    int32_t x1 = v[0].x, x2 = v[0].x, y1 = v[0].y, y2 = v[0].y;
    for (const Point &q : v) {
        sameX = sameX && q.x == v[0].x, sameY = sameY && q.y == v[0].y;
        x1 = std::min(x1, q.x), x2 = std::max(x2, q.x), y1 = std::min(y1, q.y);
        y2 = std::max(y2, q.y);
    }
    for (const Point &q : v)
        corners = corners && (q.x == x1 || q.x == x2) && (q.y == y1 || q.y == y2);
    if (sameX || sameY || corners) return false;
    std::sort(v, v + 4,
              [](const Point &a, const Point &b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    auto turn = [](const Point &o, const Point &a, const Point &b) {
        return CrossSign((int64_t)a.x - o.x, (int64_t)a.y - o.y, (int64_t)b.x - o.x,
                         (int64_t)b.y - o.y);
    };
    // Lower and upper chains of the monotone hull, exact turns.
    Point hull[8];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        while (n >= 2 && turn(hull[n - 2], hull[n - 1], v[i]) <= 0) --n;
        hull[n++] = v[i];
    }
    for (int i = 2, lower = n + 1; i >= 0; --i) {
        while (n >= lower && turn(hull[n - 2], hull[n - 1], v[i]) <= 0) --n;
        hull[n++] = v[i];
    }
    --n;  // the first point closes the chain
    if (n < 3) {
        // One sloped line from v[0] to v[3], which lie apart in x: the strip above it.
        const Point &a = v[0], &b = v[3];
        hull[0] = a, hull[1] = b;
        hull[2] = Point(b.x, ClampCoord((int64_t)b.y + 1));
        hull[3] = Point(a.x, ClampCoord((int64_t)a.y + 1));
        n = 4;
    }
    AppendRing(out, hull, (size_t)n);
    return true;
}

bool EmitEdgePairViolation(const Segment &a, const Segment &b, int32_t dist, PointList &out,
                           RegionForm form, bool symmetric) {
    const bool sure = ClipIsExactSpan(a, b, dist);
    if (sure && BoxesApart(a, b, dist)) return false;
    bool added = !(sure && Behind(a, b, dist)) && EmitOneWay(a, b, dist, out, form);
    if (symmetric && !Parallel(a, b))
        added = (!(sure && Behind(b, a, dist)) && EmitOneWay(b, a, dist, out, form)) || added;
    return added;
}
