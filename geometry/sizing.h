// Sizing: every edge of a set of rings moved outward (positive amount) or inward (negative)
// and the rings rebuilt from the moved edges, with acute corners cut by a square around the
// input vertex; plus the chamfered sizing of the sizing-based spacing and width checks.
#pragma once

#include <cstdint>

#include "geometry/point_system.h"
#include "geometry/segment.h"

// The results are raw: rings that may overlap each other and themselves, or run reversed.
// Callers merge them (MergeEngine code 0 or their own code) before using them.

// Sizes every ring of `input` by `amount` and appends one sized ring per input ring to the
// tail of `output` (the output's ring count is left alone). With `corners`, acute vertices
// are moved first (FixAcuteRing) and acute corners are cut by the corner square. The input
// stays in place with Visited set on its nodes; the caller clears it.
void Offset(PointList &input, PointList &output, int32_t amount, bool corners);

// The sizing of the sizing-based checks: per ring, right-angle corners become one-unit
// chamfers that are moved one unit further (amount + 1), then the ring is sized on its own
// and appended to `output`. The input's nodes are left Visited.
void SizeCheckRing(PointList &input, PointList &output, int32_t amount, bool corners);

// Appends the vertices of a cut corner at input vertex V (neighbours S and N) to `local`
// and moves `last` (and sets `first` for the ring's first node): the moved edges `ep`
// (ending at the sized vertex) and `en` are met with the sides of the square of half-size
// `a` > 0 around V. `shrink` selects the variant for a negative amount.
void OffsetCorner(PointList &local, int32_t a, PointNode *&first, PointNode *&last,
                  const PointNode *S, const PointNode *V, const PointNode *N, const Segment &ep,
                  const Segment &en, bool shrink);

// Removes each Marked (flipped) edge whose neighbours are not flipped and whose neighbour
// lines meet on the far side; clears every mark.
void RemoveFlippedEdges(PointList &local, int32_t amount);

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

// Sizes the ring through `ringNode` (a copy made by CutRightCorners), chamfer edges by
// amount + 1, and appends the result to `output`.
void SizeRingForCheck(const PointNode *ringNode, PointList &output, int32_t amount);

// The plain sizing of one ring: sized vertices only (no corner cut, no flip removal), the
// ring reversed when shrinking turned most of its edges round.
void OffsetRing(PointNode *ringNode, PointList &output, int32_t amount);
