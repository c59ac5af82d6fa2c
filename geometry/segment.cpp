/*
 * Signed point-to-line distance: axis-parallel lines use a plain coordinate difference, other
 * lines divide the cross product by the length.
 */
#include "geometry/segment.h"

#include <cmath>

long double PointLineDistance(const Segment &s, double x, double y) {
    long double px = x, py = y;
    // When the segment runs towards larger x, its right-hand side is below it, so y1 - py is
    // positive there.
    if (s.y1 == s.y2) return s.x2 > s.x1 ? s.y1 - py : py - s.y1;
    if (s.x1 == s.x2) return s.y2 > s.y1 ? px - s.x1 : s.x1 - px;
    long double dx = s.Dx(), dy = s.Dy();
    return (dy * (px - s.x1) - dx * (py - s.y1)) / std::sqrt(dx * dx + dy * dy);
}
