// Each ring of a list moved on its own, without merging: the raw offset ring whose turned-over
// parts the quick width check finds by their negative winding. The sound sizing of a region is
// Offset (geometry/outline/sizing.h); this one keeps what Offset merges away.
//
// Contract, with a = |amount| and every edge moved sideways by a, to its right for a positive
// amount (outward for counter-clockwise rings), to its left for a negative one:
// - A corner on the side the edges move towards (where the moved edges get shorter) is the
//   point where its two moved edges meet, however far: a part narrower than 2a turns over,
//   and the region it turned over has the opposite winding of the ring.
// - A corner on the other side keeps that meeting point when its turn is 90 degrees or less
//   (so axis-parallel corners move by exactly (a, a)); a sharper one is cut: its two moved
//   edges end at the vertex's own offset points, joined by one edge, which stays within a of
//   the vertex and adds no loop.
// - Vertices are the exact points rounded to the grid once (half away from zero); consecutive
//   equal vertices are joined; a ring left with fewer than 3 vertices is dropped.
// - Each ring keeps its orientation, so the windings of all output rings add up as the input's
//   did where nothing turned over.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

// Appends the offset of every closed ring of `input` to `output` as rings (rings counted);
// open chains are passed over. The input's nodes are left Visited.
void OffsetEachRing(PointList &input, PointList &output, int32_t amount);
