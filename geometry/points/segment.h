// Integer segment geometry: a Box read as a directed segment, the quadrilateral between an
// edge and its shifted copy, and circle vertices. Everything computes in extended precision
// from the exact int32 coordinates and rounds back by the rule each operation names.
#pragma once

#include <cstdint>
#include <vector>

#include "core/geom_types.h"

// Axis-parallel and 45-degree cases never take a square root: they divide by this instead.
constexpr double kSqrt2 = 1.4142135623730951;

// Directed from (x1, y1) to (x2, y2); never normalised. The same layout as a Box. The right-hand
// normal is (dy, -dx) / len: a positive distance moves to the right of the direction of travel.
struct Segment {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    Segment() = default;
    Segment(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2)
        : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}
    explicit Segment(const Box &b) : x1(b.x1), y1(b.y1), x2(b.x2), y2(b.y2) {}
    Box AsBox() const { return Box(x1, y1, x2, y2); }

    int64_t Dx() const { return static_cast<int64_t>(x2) - x1; }
    int64_t Dy() const { return static_cast<int64_t>(y2) - y1; }
    bool operator==(const Segment &o) const {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
    bool operator!=(const Segment &o) const { return !(*this == o); }

    // The foot of p on the segment's line (beyond its ends too), rounded half away from zero;
    // exact for an axis-parallel segment.
    Point Foot(const Point &p) const;
    // Foot(a) and Foot(b), the segment's squared length taken once for both.
    void Feet(const Point &a, const Point &b, Point &fa, Point &fb) const;
    // Squared distance from the point to the segment (the foot rounded half away from zero).
    long double Distance2(int32_t px, int32_t py) const;
    // The point at distance d from the start towards the end (half away from zero).
    void PointFromStart(int32_t d, int32_t &x, int32_t &y) const;
    // The point on the line at distance d outside the start (atEnd 0) or the end (atEnd 1);
    // a negative d lies inside.
    void PointBeyond(int32_t d, int atEnd, int32_t &x, int32_t &y) const;
    // Lengthens the segment by d at both ends.
    void Extend(int32_t d);
    // Moves the segment by d along its right-hand normal.
    void Shift(int32_t d);
    Segment Shifted(int32_t d) const {
        Segment s = *this;
        s.Shift(d);
        return s;
    }
    // 1 with the crossing point (rounded up), 0 when collinear (no point), -1 when the two do
    // not meet. The point is written only for 1.
    int Intersect(const Segment &b, int32_t &x, int32_t &y) const;
    // The two crossings of the line with the circle; false when the line misses or touches it
    // (p and q untouched) or when the rounded crossings coincide.
    bool IntersectCircle(const Point &centre, int32_t r, Point &p, Point &q) const;
    // 1 left, -1 right, 0 on the line or not ahead of the end.
    int SideOf(const Point &p) const;
    // Clips the segment to the box in place; true when a piece remains that does not lie
    // along the box's border. It may be partly clipped when false: pass a copy.
    bool OverlapsBox(const Box &box);
    // Inline: the probes of the checks ask it of every neighbour they cut.
    Box BoundingBox() const {
        return Box(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
    }
};

// Signed distance of (x, y) from the line through the segment, positive on the right of its
// direction.
long double PointLineDistance(const Segment &s, double x, double y);

// Intersection of the two infinite lines; false when they are parallel (a zero-length
// segment is parallel to every line), with both outputs set to 0. Callers round up.
bool LineIntersection(const Segment &a, const Segment &b, double &x, double &y);

// Edges p0->p1, p1->p2, p2->p3, p3->p0, built counter-clockwise by callers.
struct Quad {
    Point p[4];

    // The quad between edge e and `shifted`, its copy moved along the normal, lying right of
    // e when `right` (e shifted by a positive distance) and left otherwise; counter-clockwise
    // either way, e's points first (e runs backwards in it when right).
    static Quad BesideEdge(const Segment &e, const Segment &shifted, bool right);

    // 2 strictly inside, 1 inside or on the border, 0 outside.
    int Contains(int32_t x, int32_t y) const;
    // Replaces the segment by its piece inside the quad, ordered from the end nearer its
    // start; a segment through a quad vertex keeps the piece it runs through the quad. False,
    // with the segment unchanged, when no such piece exists (a touch at one point) or the
    // segment lies on the line of a quad edge.
    bool ClipSegment(Segment &s) const;
    // The same, keeping only the span [from, to] (0 <= from < to <= 1) of s's parameter as
    // well, whose bounds come from a cut that cannot be exact (a distance from a line): the
    // piece's ends are rounded once from s, never a rounded cut clipped again.
    bool ClipSegment(Segment &s, long double from, long double to) const;
};

// A circle and its polygon: on entry the requested vertex count, on return the count made
// (3 or 4 times a power of two) and the vertices, counter-clockwise from angle 0.
struct CircleRecord {
    int32_t cx = 0, cy = 0, radius = 0, count = 0;
    std::vector<Point> vertices;
};

void CircleToPolygon(CircleRecord &circle);
