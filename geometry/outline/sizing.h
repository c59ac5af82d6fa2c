// Sizing: a set of polygons grown (positive amount) or shrunk (negative) by a distance in
// database units, and the chamfered sizing of the sizing-based spacing and width checks.
//
// Contract of the sizing (Offset, and SizeCheckRing per ring), with a = |amount|:
// - Manhattan input: growing gives exactly the dilation by the square [-a, a]^2, shrinking
//   exactly the erosion by it.
// - Any input: grow(P, a) contains P dilated by the disc of radius a and lies inside P dilated
//   by the disc of radius a*sqrt(2); shrink(P, a) contains P eroded by the disc of radius
//   a*sqrt(2) and lies inside P eroded by the disc of radius a; sqrt(2) units of rounding
//   either way (a moved edge is shifted by a vector rounded to the grid, up to sqrt(2)/2 off
//   along its normal, and the merge rounds crossings of moved edges by as much again).
// - Edges move along their normals; right-angle corners stay square; a convex corner (a
//   reflex one when shrinking) keeps the meeting point of its moved edges, except that an
//   acute one is cut by the `corner square` of half-size a around the input vertex. So on
//   input whose edges are all longer than 2a the moved edges and cut corners are the result.
// - Holes and gaps narrower than 2a close when growing; parts narrower than 2a vanish when
//   shrinking. The cost does not grow with the amount.
// The result is merged: filled rings counter-clockwise, holes clockwise, no overlaps.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

// What the rings handed to Offset stand for.
enum class SizingInput {
    // Rings sized as they lie: counter-clockwise ones, overlapping or not, when growing;
    // merged ones (as the merge engine gives them) when shrinking, or overlaps count as edges.
    Rings,
    // The merge engine's rings (no overlaps, holes clockwise): never merged again.
    Merged,
    // The region where the rings' winding is above zero, overlapping or not: merged first,
    // except when growing rings that are all counter-clockwise axis-parallel rectangles,
    // whose grown boxes already unite into the dilation of their union.
    Union,
};

// Sizes the rings of `input` by `amount` and appends the merged result to `output` (adding
// its rings to the count); `kind` says what the rings stand for. Open chains and rings
// without area are passed over. With `corners` (every caller) acute corners are cut by the
// corner square; without, they keep their full miter (outside the bounds above). The input
// stays in place with Visited set on its ring nodes, except for a union, which may leave it
// empty or with whatever its merge left (its vertices back in the pool as soon as the sizing
// has read them); the caller clears it.
void Offset(PointList &input, PointList &output, int32_t amount, bool corners,
            SizingInput kind = SizingInput::Rings);

// The sizing of the sizing-based checks: every ring on its own, its right-angle corners
// first replaced by one-unit chamfers that move one unit further (amount + 1), sized with the
// contract above and appended merged to `output`. A filled ring gives its sized region
// counter-clockwise; a hole ring gives the hole sized the other way (shrunk when the amount
// grows), clockwise, so the windings of all outputs add up as the rings' did. Results of
// different rings may overlap. The input's nodes are left Visited.
void SizeCheckRing(PointList &input, PointList &output, int32_t amount, bool corners);

// Moves each acute vertex that the sizing would turn outward (shrinking a convex one,
// growing a reflex one) and that has an edge shorter than |amount| to the foot of the
// perpendicular from the short edge's far end; simplifies the list when any moved.
// Returns the number moved.
int FixAcuteRing(PointList &list, int32_t amount);
// The same around the one ring through `node`.
int FixAcuteOneRing(PointList &list, PointNode *node, int32_t amount);

// Copies the ring through `ringNode` into `local`, replacing each right-angle corner that
// the sizing would push outward by a one-unit chamfer whose first vertex is Marked. Marks
// the input ring Visited.
void CutRightCorners(PointNode *ringNode, PointList &local, bool shrink);

// The plain moved-vertex ring of one ring: each vertex where its moved edges meet, the ring
// reversed when shrinking turned most of its edges round. Raw: it may cross itself and is
// no sizing of the region when edges are shorter than the amount.
void OffsetRing(PointNode *ringNode, PointList &output, int32_t amount);
