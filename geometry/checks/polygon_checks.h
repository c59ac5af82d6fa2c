// Vertex and edge checks of a layer (off-grid vertices, right-angle turns, non-axis and
// non-45-degree edges, acute vertices) reported as markers, edges or lone vertices, and the
// selection of rectangles by their side lengths.
#pragma once

#include <climits>
#include <cstdint>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"

// A condition on a length: lo <= v <= hi, or the opposite when negated. A range with
// lo > hi is unset (no condition).
struct ValueRange {
    int32_t lo = INT32_MAX;
    int32_t hi = 0;
    bool negated = false;

    ValueRange() = default;
    ValueRange(int32_t alo, int32_t ahi, bool anegated = false)
        : lo(alo), hi(ahi), negated(anegated) {}
    bool IsSet() const { return lo <= hi; }
    bool Passes(int64_t v) const { return (lo <= v && v <= hi) != negated; }
};

// Markers are square rings (x - h, y - h, x + h, y + h) with h = size >> 1 around the vertex,
// appended with AddBox; edges are two-node chains pushed at the head of the output; lone
// vertices are single unlinked nodes. A window, when given, limits the vertices tested
// (borders included).

// Every vertex whose x or y is not a multiple of grid gets a marker. A grid below 1 finds
// nothing.
bool CheckOffgrid(PointList &list, PointList &out, int32_t grid, int32_t size, const Box *window);
// The outgoing edge of every vertex where a ring turns by exactly 90 degrees.
bool CheckTurn90(PointList &list, PointList &out);
// With skew, the edges that are not axis-parallel; without it, those that are.
bool CheckNon90(PointList &list, PointList &out, bool skew);
// A marker at the start of every edge that is neither axis-parallel nor at 45 degrees.
bool CheckNon45(PointList &list, PointList &out, int32_t size, const Box *window);
// Which acute vertices a check looks for: convex ones (the ring turns left), reflex ones (it
// turns right), or all of them, zero-degree spikes included.
enum class AcuteVertices : uint8_t { Convex, Reflex, All };

// Acute vertices of the kind, reported as markers when size is not 0, as lone vertices when
// it is; only answered when out is null.
bool CheckAcute(PointList &list, PointList *out, AcuteVertices kind, int32_t size,
                const Box *window);
// The same around the ring through `node`, without a window.
bool CheckAcuteRing(PointNode *node, PointList *out, AcuteVertices kind, int32_t size);

// Copies every four-vertex axis-parallel ring whose side lengths meet the conditions: none
// set selects every one; only range1 needs one side in range1; both need one side in each.
void SelectRectangles(PointList &list, PointList &out, const ValueRange &range1,
                      const ValueRange &range2);
