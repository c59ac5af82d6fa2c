// Index-based edge checks for layers with edges at any angle: a box index of a layer's edges,
// the neighbour queries on it (window pieces, the facing distance of a line end, the facing
// neighbours of an edge as edge value segments), and the width, space and enclosure checks
// that probe every edge and corner against the index.
//
// Glossary
//   edge        a PointNode and its ring next; an index item holds the start node.
//   probe quad  for an edge e and a distance d: e and its copy shifted by d (positive to the
//               right of e), counter-clockwise; its window is the Box of its four points.
//   piece       an indexed edge cut to a window (and, for an oblique probe, to its quad).
//   foot        a point projected on the probed edge's line, rounded half away from zero.
//   facing      a piece runs against the probed edge: the foot of its end is strictly nearer
//               (Manhattan) to the edge's start than the foot of its start.
//   kind        0 edges and corners, 1 corners only, 2 edges only, 3 edges only and only
//               neighbours parallel to the edge.
//   mode        0 width and 1 space keep facing pieces, 2 enclosure keeps pieces running with
//               the edge, anything larger keeps every piece.
//
// Contract: the index does not own or copy the geometry; the PointList must stay unchanged
// while the index is in use, and the caller clears the index. Nodes without a ring next
// (the ends of open chains, as edge layers hold) are neither indexed nor probed. Squared
// distances are formed in 64 bits, so any distance in database units is measured. Nothing
// here reports an error: an empty input or index adds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_search.h"
#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

class EdgeValueList;

// The work list of the queries; one is reused from probe to probe (cleared, never shrunk).
using SegmentList = std::vector<Segment>;

// Returned by CollectLineEndNeighbours when nothing faces the edge (INT_MAX - 1).
constexpr int32_t kNoNeighbour = 2147483646;

// Inserts one item per node that has a ring next: the box of the edge, the node as user.
void IndexSegments(const PointList &list, DBSearch &index);

// Appends to `out` the indexed edges whose boxes overlap the window strictly, cut to the
// window, leaving out the query edge itself (same start and end; its reverse is kept) and
// edges that only run along the window's border. Returns how many it appended.
int CollectSegments(DBSearch &index, const Box &window, const Segment &query, SegmentList &out);

// The distance (truncated) from e to the nearest facing piece within d on the side of d
// (positive: right of e), measured from the piece's ends to their feet on e; kNoNeighbour
// when nothing faces e. `work` is the reused work list.
int32_t CollectLineEndNeighbours(DBSearch &index, const Segment &e, int32_t d, SegmentList &work);

// Appends to `out` one segment per facing piece within d of e: from the foot of the piece's
// end to the foot of its start (along e's direction), channel c holding the distance at each
// end (rounded half away from zero). True when `out` holds any segment afterwards.
bool CollectEdgeNeighbours(DBSearch &index, const Segment &e, int32_t d, EdgeValueList &out, int c,
                           SegmentList &work);

// The checks. `input` holds closed rings with the layer's interior on the left of every
// edge; `index` the edges they are checked against (the same layer for width and one-layer
// space, the other layer otherwise); a > 0 is the rule distance and b the least width and
// height of a corner marker. Violations are appended to `out` as counter-clockwise rings
// (points and rings counted): four points between a facing piece and its feet on the edge,
// or a box from a corner to its nearest neighbour point. Only what is strictly closer than a
// is reported.
void CheckWidthIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, int kind);
void CheckSpaceIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, int kind);
// Corners are probed only when the probe of their incoming edge added nothing.
void CheckEncIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a, int32_t b,
                     int kind);

// One edge probe: a four-point marker ring per piece in the probe quad of e (shifted by d)
// that passes the kind and mode tests. Returns the number of rings added.
int CheckEdgePair(const Segment &e, int32_t d, DBSearch &index, PointList &out, int kind, int mode,
                  SegmentList &work);

// One corner probe: q runs from the corner point outwards; at most one marker box from the
// corner to its nearest neighbour point whose squared distance is below `limit`, widened to
// at least b on each axis. Returns whether a box was added.
bool CheckCornerPair(const Segment &q, int32_t d, int64_t limit, DBSearch &index, PointList &out,
                     int32_t b, int mode, SegmentList &work);
