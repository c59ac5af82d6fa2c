// The width, space and enclosure checks of layers with edges at any angle: every edge and
// corner is probed against the edge index (geometry/edges/edge_index.h) of the layer it is
// checked against, and every piece found strictly closer than the rule becomes a marker.
//
// Glossary (the probe's words are the edge index's)
//   kind        which pairs are marked (CheckKind); ParallelEdgesOnly probes only
//               neighbours parallel to the edge.
//   mode        which pieces a probe keeps (ProbeMode).
//
// Contract: `input` holds closed rings with the layer's interior on the left of every edge; the
// edges it is checked against (the same layer for width and one-layer space, the other layer
// otherwise) come as a PointList or as an index built by IndexSegments, left unchanged either way;
// a > 0 is the rule distance (width rules may arrive negative: the magnitude counts, 0 checks
// nothing) and b the least width and height of a box marker. Violations are appended to `out` as
// counter-clockwise rings (points and rings counted): four points between a facing piece and its
// feet on the edge (a box around both where the feet meet on one grid point, the piece as drawn
// running against the edge), or a box from a corner to its nearest neighbour point (of several at
// the same distance the least in (x, y) order; a box that two corners find, each the other's
// nearest, once).
// Only what is strictly closer than a is reported; an edge on the probed edge's own line (two
// layers abutting, distance 0) lies on the probe's border and is no space, as in the sweeps. Two
// edges of width or one-layer space meeting at a corner sharper than a right angle on the checked
// side (a convex corner for width, a notch for space) give the triangle of AddAcuteCornerMarker
// instead of rings by their feet. Nothing here reports an error.
//
// How the checks find a probe's neighbours: a sweep of their own over the probes sorted by x,
// keeping the edges whose boxes reach the current slab of windows, and within the slab a
// second window moving up in y, instead of one index query per probe; each probe then tests
// the same pieces the index would give it (CutToWindow). The scan line of geometry/merge does
// not fit: it moves through the vertices of one list and keeps edges that it may split where
// they cross, while a probe is a window at any place beside an edge, the edges of two layers
// cross freely, and nothing may be split. The markers are those of the single probes below,
// in the sweep's order.
#pragma once

#include <cstdint>

#include "core/db_search.h"
#include "geometry/checks/check_kind.h"
#include "geometry/checks/probe_markers.h"
#include "geometry/edges/edge_index.h"
#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

void CheckWidthIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, CheckKind kind);
void CheckSpaceIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, CheckKind kind);
// Where the probe of a corner's incoming edge added something, the corner is marked only to a
// corner of the other layer that no edge probe pairs it with: each past both edges of the other.
void CheckEncIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a, int32_t b,
                     CheckKind kind);
void CheckWidthIndexed(const PointList &input, const PointList &against, PointList &out, int32_t a,
                       int32_t b, CheckKind kind);
// Width of one merged layer of closed rings (outlines counter-clockwise, holes clockwise, as the
// merge gives them; open chains are paired with everything), checked against itself: as
// CheckWidthIndexed, but an edge is paired only with edges of its own polygon (its outline and
// holes, and rings meeting it at a point). Markers in the same order; `layer` is left as it is.
void CheckWidthWithinPolygons(PointList &layer, PointList &out, int32_t a, int32_t b,
                              CheckKind kind);
void CheckSpaceIndexed(const PointList &input, const PointList &against, PointList &out, int32_t a,
                       int32_t b, CheckKind kind);
// The same markers held in `out` until the caller lays them (ProbeMarkers::LayInto), after the
// layers have gone back to the pool, say.
void CheckWidthWithinPolygons(PointList &layer, ProbeMarkers &out, int32_t a, int32_t b,
                              CheckKind kind);
void CheckSpaceIndexed(const PointList &input, const PointList &against, ProbeMarkers &out,
                       int32_t a, int32_t b, CheckKind kind);
void CheckEncIndexed(const PointList &input, const PointList &against, PointList &out, int32_t a,
                     int32_t b, CheckKind kind);

// The probes of the vertex r alone (r has a ring next other than itself), its neighbours
// asked from the index: its edge and the corner after it, as the checks probe every vertex.
// Returns whether the corner's box was added (the last marker). The checks leave out a corner
// box equal to one that a vertex before in the input found: two corners each nearest to the
// other find one violation.
bool ProbeVertexIndexed(const PointNode *r, DBSearch &index, PointList &out, int32_t a, int32_t b,
                        CheckKind kind, ProbeMode mode, SegmentList &work);

// One edge probe: a four-point marker ring per piece in the probe quad of e (shifted by d)
// that passes the kind and mode tests (a box widened to b where the piece's feet meet). Returns
// the number of rings added.
int CheckEdgePair(const Segment &e, int32_t d, int32_t b, DBSearch &index, PointList &out,
                  CheckKind kind, ProbeMode mode, SegmentList &work);

// The marker of two edges meeting at a corner sharper than a right angle (in ends where next
// starts): the triangle from the corner to where each edge leaves the other's band of
// `amount` (or ends, or stops facing it), counter-clockwise, as four points with the corner
// twice. Near a right angle the feet of one edge on the other fall within a unit of the
// corner, so the facing test cannot pair them. False, adding nothing, when the angle is not
// acute or the triangle has no area.
bool AddAcuteCornerMarker(const Segment &in, const Segment &next, int32_t amount, PointList &out);

// One corner probe: q runs from the corner point outwards; at most one marker box from the
// corner to its nearest neighbour point whose squared distance is below `limit`, widened to
// at least b on each axis. Returns whether a box was added.
bool CheckCornerPair(const Segment &q, int32_t d, int64_t limit, DBSearch &index, PointList &out,
                     int32_t b, ProbeMode mode, SegmentList &work);

// Two-layer space and enclosure: the probes of CheckSpaceIndexed or CheckEncIndexed, then, for
// the edges kinds 0 and 2, each edge of `against` probed beside it (outside it for space, inside
// for enclosure) for the stretches of the input's edges nearer than the rule that the probes
// of their own edges pass by (a vertex past them, a stretch beyond the end of a short edge):
// the piece of each input edge whose own probe finds nothing of that edge, or only a sliver
// whose feet meet on one point of the input edge while the piece is longer, is marked with
// its feet on it, counter-clockwise (a widened box where the feet leave no area). A pair
// that the own probe marks along the input edge is not marked again. These markers come
// first in `out`.
void CheckSpaceBetween(const PointList &input, const PointList &against, PointList &out, int32_t a,
                       int32_t b, CheckKind kind);
void CheckEncBetween(const PointList &input, const PointList &against, PointList &out, int32_t a,
                     int32_t b, CheckKind kind);
// The same markers held in `out` until the caller lays them.
void CheckSpaceBetween(const PointList &input, const PointList &against, ProbeMarkers &out,
                       int32_t a, int32_t b, CheckKind kind);
void CheckEncBetween(const PointList &input, const PointList &against, ProbeMarkers &out, int32_t a,
                     int32_t b, CheckKind kind);
