// Integer segment geometry: a Box read as a directed segment, and the distances, points,
// shifts and intersections built on it. Everything computes in extended precision from the
// exact int32 coordinates and rounds back by the rule each operation names.
#pragma once

#include <cstdint>

#include "core/geom_types.h"

// Directed from (x1, y1) to (x2, y2); never normalised. The same layout as a Box.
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
};

// Signed distance of (x, y) from the line through the segment, positive on the right of its
// direction.
long double PointLineDistance(const Segment &s, double x, double y);
