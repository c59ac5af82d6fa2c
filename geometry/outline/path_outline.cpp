#include "geometry/outline/path_outline.h"

#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/vertex_predicates.h"

namespace {

bool IsAxisParallel(const Point &A, const Point &B) {
    return A.x == B.x || A.y == B.y;
}

Point At(int64_t x, int64_t y) {
    return Point(ClampCoord(x), ClampCoord(y));
}

// The segment from `from` along (dx, dy), the direction shortened (halved) until its end
// stays in the int32 range; only its line is used.
Segment Ray(const Point &from, int64_t dx, int64_t dy) {
    for (;;) {
        int64_t x = from.x + dx, y = from.y + dy;
        if (x == ClampCoord(x) && y == ClampCoord(y))
            return Segment(from.x, from.y, static_cast<int32_t>(x), static_cast<int32_t>(y));
        dx /= 2;
        dy /= 2;
    }
}

// The corner of an oblique segment: its line moved by half, met with the perpendicular
// through `foot` moved by `extension`.
Point ObliqueCorner(const Point &A, const Point &B, const Point &foot, int64_t pdx, int64_t pdy,
                    int32_t half, int32_t extension) {
    Segment side(A.x, A.y, B.x, B.y);
    side.Shift(half);
    Segment cap = Ray(foot, pdx, pdy);
    cap.Shift(extension);
    int32_t x = side.x1, y = side.y1;
    MeetRounded(side, cap, x, y);
    return Point(x, y);
}

}  // namespace

Point PathStartCornerAxis(const Segment &s, int32_t half, int32_t e) {
    if (s.x1 == s.x2) {
        if (s.y2 <= s.y1) return At(int64_t(s.x1) - half, int64_t(s.y1) + e);
        return At(int64_t(s.x1) + half, int64_t(s.y1) - e);
    }
    if (s.x2 < s.x1) return At(int64_t(s.x1) + e, int64_t(s.y1) + half);
    return At(int64_t(s.x1) - e, int64_t(s.y1) - half);
}

Point PathEndCornerAxis(const Segment &s, int32_t half, int32_t e) {
    if (s.x1 == s.x2) {
        if (s.y2 <= s.y1) return At(int64_t(s.x2) - half, int64_t(s.y2) - e);
        return At(int64_t(s.x2) + half, int64_t(s.y2) + e);
    }
    if (s.x2 < s.x1) return At(int64_t(s.x2) - e, int64_t(s.y2) + half);
    return At(int64_t(s.x2) + e, int64_t(s.y2) - half);
}

Point PathStartCorner(const Point &A, const Point &B, int32_t half, int32_t extension) {
    if (IsAxisParallel(A, B))
        return PathStartCornerAxis(Segment(A.x, A.y, B.x, B.y), half, extension);
    // The perpendicular from A whose right-hand side points backward.
    return ObliqueCorner(A, B, A, int64_t(B.y) - A.y, -(int64_t(B.x) - A.x), half, extension);
}

Point PathEndCorner(const Point &A, const Point &B, int32_t half, int32_t extension) {
    if (IsAxisParallel(A, B))
        return PathEndCornerAxis(Segment(A.x, A.y, B.x, B.y), half, extension);
    // The perpendicular from B whose right-hand side points forward.
    return ObliqueCorner(A, B, B, int64_t(A.y) - B.y, -(int64_t(A.x) - B.x), half, extension);
}

Point PathJoinCorner(const Point &P, const Point &Q, const Point &R, int32_t half) {
    Segment in(P.x, P.y, Q.x, Q.y), out(Q.x, Q.y, R.x, R.y);
    in.Shift(half);
    out.Shift(half);
    int32_t x = in.x2, y = in.y2;
    MeetRounded(in, out, x, y);
    return Point(x, y);
}

void PathToPolygon(const PathRecord &path, PointList &list) {
    const std::vector<Point> &P = path.points;
    const size_t n = P.size();
    if (n < 2) return;
    const int32_t half = path.width >> 1;
    int32_t eb = half, ee = half;
    if (path.type == 0) {
        eb = ee = 0;
    } else if (path.type == 3) {
        eb = path.beginExtension;
        ee = path.endExtension;
    }

    PointNode *first = nullptr, *last = nullptr;
    auto add = [&](const Point &c) { AppendRingVertex(list, first, last, c); };
    // Forward along the right side, round the end, back along the left side.
    add(PathStartCorner(P[0], P[1], half, eb));
    for (size_t i = 1; i + 1 < n; ++i) add(PathJoinCorner(P[i - 1], P[i], P[i + 1], half));
    add(PathEndCorner(P[n - 2], P[n - 1], half, ee));
    add(PathStartCorner(P[n - 1], P[n - 2], half, ee));
    for (size_t i = n - 2; i >= 1; --i) add(PathJoinCorner(P[i + 1], P[i], P[i - 1], half));
    add(PathEndCorner(P[1], P[0], half, eb));
    CloseRing(first, last);
}
