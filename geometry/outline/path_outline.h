// Path outlines: a centre line with a width and end extensions turned into one closed ring
// with square joins along both sides and square caps at both ends.
#pragma once

#include <cstdint>
#include <vector>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

struct PathRecord {
    std::vector<Point> points;  // the centre line, at least two points
    // 0 no extension, 3 the explicit extensions below, any other value half the width.
    int16_t type = 0;
    int32_t width = 0;  // full width; each side gets width >> 1
    int32_t beginExtension = 0;
    int32_t endExtension = 0;
};

// Appends the outline as one counter-clockwise ring of 2n new vertices (n centre points),
// each pushed at the head, so the start corner on the left side ends up as the list head;
// points + 2n, rings unchanged. A path of fewer than two points adds nothing.
void PathToPolygon(const PathRecord &path, PointList &list);

// A + half * right - extension * forward, for the segment A -> B.
Point PathStartCorner(const Point &A, const Point &B, int32_t half, int32_t extension);
// B + half * right + extension * forward.
Point PathEndCorner(const Point &A, const Point &B, int32_t half, int32_t extension);
// Where the lines P -> Q and Q -> R, each moved by half to its right, meet. For parallel
// lines (a straight continuation or a reversal) Q moved by half to the right of P -> Q.
Point PathJoinCorner(const Point &P, const Point &Q, const Point &R, int32_t half);
// The two corners of an axis-parallel segment, in integer arithmetic (a zero-length segment
// counts as vertical).
Point PathStartCornerAxis(const Segment &segment, int32_t half, int32_t extension);
Point PathEndCornerAxis(const Segment &segment, int32_t half, int32_t extension);
