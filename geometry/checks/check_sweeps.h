// The plane-sweep width, space and enclosure checks: evaluators of the one scan line
// (geometry/merge/sweep.h) that pair each edge with the facing edges and corners within the rule
// distance on its checked side and append violation markers to an output list.
//
// Glossary
//   dist      the rule in database units: positive for space and enclosure (the checked
//             side is outside the edges), minus the width for width (inside); w = |dist|.
//   grow      the least half-size of corner and gap markers (one nanometre in database
//             units at the callers).
//   kind      which pairs are marked (check_kind.h); ParallelEdgesOnly marks as EdgesOnly
//             does.
//   tag       a vertex's SecondInput flag: in a two-layer run the second layer's vertices
//             carry it, and only pairs of different tags count; nothing of either layer
//             stands between such a pair, as in the index-based checks.
//   window    the processed vertices whose x lies within w of the sweep line, by (y, x).
//   spanning  window edges that pass across the y of the vertex being handled.
//   reach     trunc(sqrt(2) * w): how far in y a 45-degree edge within w can lie.
//   marker    a violation: the counter-clockwise four-point region between an edge and the
//             part of a facing edge strictly closer than the rule (edge_pair_region.h), or a
//             Box around a corner pair or a gap (widened to at least grow on each side of a
//             thin axis).
//
// Contract: `in` holds closed rings with the layer's interior on the left of every edge
// (merged, counter-clockwise outlines and clockwise holes), its list in ComparePointsXY
// order; the second layer's vertices of a two-layer run carry SecondInput. The space and
// width sweeps read `in` and change nothing of it but flag 0x0002 (Marked); SweepEnc consumes
// `in`: it comes back empty, the enclosed polygons leaving the enclosing layer gone to `out`
// in their own nodes. Each marker adds its vertices at the head of
// `out` (points counted) and counts one ring; RegionForm::Open writes an edge-pair region as
// two open two-point chains instead (not counted as a ring). Squared distances are formed in 64
// bits, so any int32 rule is measured. Only what is strictly closer than the rule is reported, and
// an edge lying on the line of the edge it is measured from (two layers abutting, distance 0)
// is not clipped into its band: where layers touch or overlap is the booleans' business, not a
// space. The space and width sweeps can report the same region more than once, the enclosure sweep
// reports each pair of edges once. Nothing is thrown for valid input; input whose
// edges cross may throw "Wrong segment ordering" (DRC) as the scan line does.
#pragma once

#include <cstdint>

#include "core/geom_types.h"
#include "geometry/checks/check_kind.h"
#include "geometry/checks/edge_pair_region.h"
#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

// trunc(sqrt(2) * |dist|), in 64 bits.
int64_t Reach45(int32_t dist);

// Spacing of axis-parallel data; one layer or, with twoLayer, between the two layers only.
void SweepSpaceManhattan(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                         CheckKind kind, bool twoLayer);
// Width of axis-parallel data; dist is minus the width.
void SweepWidthManhattan(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                         CheckKind kind);
// Enclosure of the untagged (enclosed) layer by the tagged (enclosing) one, axis-parallel
// data, dist > 0. An enclosed polygon found leaving the enclosing layer is copied whole;
// `in` comes back empty.
void SweepEnc(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
              CheckKind kind);

// Spacing of data with axis-parallel and 45-degree edges.
void SweepSpace45(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                  CheckKind kind, bool twoLayer);
// SweepSpace45 of one layer with the window's rising edges in a range tree; area gives the
// tree's first y range (y1, y2).
void SweepSpace45Tree(PointList &in, const Box &area, PointList &out, int32_t dist, int32_t grow,
                      RegionForm form, CheckKind kind);
// Width of data with axis-parallel and 45-degree edges; dist is minus the width. Edges at
// other angles are measured too, but facing partners further than the 45-degree reach in y
// are not looked for (the index-based checks cover such layers).
void SweepWidth45(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                  CheckKind kind);
