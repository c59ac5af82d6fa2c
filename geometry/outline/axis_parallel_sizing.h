// The sizing of axis-parallel rings without the general construction: growing as the union
// of the region's rectangles grown by the amount, shrinking by the offset rings built straight
// from the nodes in integers. Both give exactly what the general construction gives for such
// rings (the dilation and erosion by the square), for a few times fewer instructions.
//
// Contract: each returns false, with its input as it came, where it does not apply (a
// slanted edge, a coordinate that would leave the 32-bit range, or, when shrinking, a fold
// back or pieces that overlap so heavily that the general construction joins them in
// bands); true with the merged result appended to `output`.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

namespace sizing_detail {

// Grows axis-parallel `material` (emptied) by the square of half-size a and appends the
// merged result to `output`: the union of the region's rectangles grown by a. With `merged`
// the material is the merge engine's output already. False, with `material` untouched, when
// a coordinate would leave the 32-bit range. (Shrinking takes the offset rings instead, see
// ShrinkAxisParallel: the complement's fracture runs thin columns through every gap, and grown
// by a they overlap so much that the erosion as the complement of their union costs several
// times more.)
bool GrowAxisParallel(PointList &material, int32_t a, bool cut, bool merged, PointList &output);

// Grows `input` by a when every one of its nodes lies on a rectangle ring (see
// RectangleRing): the dilation of their union is then the union of the grown boxes, one
// merge with no fracture. False, with nothing changed, otherwise (or when a grown box would
// leave the 32-bit range); true with the result appended to `output` and the input's nodes
// Visited, or with `consume` the input emptied before the merge, whose vertices take its
// place in the pool.
bool GrowRectangleRings(PointList &input, int32_t a, bool consume, PointList &output);

// Shrinks the axis-parallel rings of `input` by a and appends the merged result to `output`,
// building exactly the offset rings of the general construction (see SizeWalked and
// MeetingVertices) straight from the nodes: every corner of an axis-parallel ring is a right
// angle, so a right turn of the walk loses a on each of its edges and a moved vertex is the
// vertex plus a times the sum of its edges' right normals, all in integers. False, with the
// input as it came, when a ring has a slanted edge or folds back on itself, when a
// coordinate would leave the 32-bit range, or when the pieces overlap so heavily that the
// general construction joins them in bands; true with the input's nodes Visited, or with
// `consume` the input emptied before the merge, whose vertices take its place in the pool.
bool ShrinkAxisParallel(PointList &input, int32_t a, bool consume, PointList &output);

}  // namespace sizing_detail
