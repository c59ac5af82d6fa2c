// The measures the shape filters select by: the area of a ring, the length of an edge, whether
// an edge lies outside a window, and the line-end test of an edge with its two neighbours.
//
// Contract: coordinates are any int32 values; nothing here overflows. Areas and lengths are
// computed exactly up to the rounding of a long double; the line-end test is exact.
#pragma once

#include <cstdint>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"

// Signed area of the ring through `node`, in square database units: positive when it runs
// counter-clockwise. An open chain has no area here; call it on closed rings only.
long double RingArea(const PointNode *node);

// Euclidean length of the edge from a to b.
long double EdgeLength(const PointNode *a, const PointNode *b);

// Whether the edge from a to b lies outside the window: both ends on or beyond one border line
// and at least one strictly beyond it. An edge along a border line is inside.
bool EdgeOutside(const Box &window, const PointNode *a, const PointNode *b);

// Whether the vector (dx, dy) is at least `length` long (length >= 0).
bool AtLeastLong(int64_t dx, int64_t dy, int32_t length);

// Whether the edge from c to its ring successor n is a line end: c has a ring predecessor p,
// n a ring successor q, the side edges p -> c and n -> q are at least minSide long, and the
// ring turns left by exactly a right angle at both c and n. On a counter-clockwise ring these
// are the short ends of a line; on a clockwise one there are none.
bool IsLineEnd(const PointNode *c, int32_t minSide);
