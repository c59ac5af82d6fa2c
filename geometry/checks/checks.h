// The check commands' geometry, one entry per rule: what the engine hands over is the merged
// layers of one area, what comes back is the markers, closed regions appended to `markers`.
// The rules that measure a distance (width, space on one layer, space between two layers,
// enclosure) choose their algorithm here and nowhere else, by the layers' angle class: the
// Manhattan or the 45-degree plane sweep, or for edges at any other angle the probes of the
// indexed checks. The facing-edge and the quick checks are here too, so that a command only
// gathers its layers and counts what it gets.
//
// Contract: distances and the grid step are in database units; a rule with a distance of 0
// or less marks nothing of what the distance decides (an enclosure still marks the inner
// polygons leaving the enclosing layer). Every entry uses up its input layers: they are
// empty on return. Nothing here throws but the merge engine's own errors.
#pragma once

#include <cstdint>

#include "core/geom_types.h"
#include "geometry/checks/check_kind.h"
#include "geometry/checks/edge_pair_region.h"
#include "geometry/points/point_system.h"

// What a rule measures.
enum class CheckRelation : uint8_t { Width, Space, SpaceBetween, Enclosure };

struct CheckRule {
    CheckRelation relation;
    int32_t distance;  // marked when nearer than this
    CheckKind kind;
    int32_t grid;  // one nanometre: the step a marker is widened by where it has no area
};

// The kind a check command's integer names: a negative kind acts as 0, one above 3 as 2.
CheckKind CheckKindOf(int32_t kind);

// Whether two layers are checked by one plane sweep, which needs only the regions of their
// merges (MergeOutput's region form), rather than rings the probes read: both Manhattan.
bool SweptTogether(const PointList &a, const PointList &b);

// Width or space on one merged layer. `layer` must hold closed rings unless open chains are
// what the caller means to check (a temp layer); with an edges-only kind and only closed
// rings the caller may check each distinct outline once instead (CheckWidthByOutline).
void CheckOneLayer(const CheckRule &rule, PointList &layer, PointList &markers);

// Space between two merged layers: only pairs of one edge of each are marked; where the
// layers overlap nothing is marked (an AND finds it).
void CheckSpaceBetweenLayers(const CheckRule &rule, PointList &first, PointList &second,
                             PointList &markers);

// Enclosure of the merged `inner` layer by the merged `outer` one: an inner polygon leaving
// `outer` is marked whole, as merged and drawn; one inside it has its margins measured.
// `drawnOuter`, when it holds anything, is the enclosing layer as drawn, which then decides
// what is inside (merging it alone would round its crossings apart from the inner layer's
// edges); it is used up.
void CheckEnclosure(const CheckRule &rule, PointList &inner, PointList &outer,
                    PointList &drawnOuter, PointList &markers);

// The facing-edge checks: for every edge of `layer`, each edge within `distance` on its
// outer side (space, `outward`) or its inner side (width) that runs against it is marked by
// the region between it and its projection. `area` bounds the edge index.
void CheckFacingEdges(PointList &layer, int32_t distance, int32_t grid, bool outward,
                      const Box &area, PointList &markers);
// The facing-edge enclosure: inner polygons leaving `outer` are marked whole; the edges of
// those inside are measured outward against the edges of `outer` running along them.
void CheckFacingEnclosure(PointList &inner, PointList &outer, int32_t distance, int32_t grid,
                          const Box &area, PointList &markers);

// The quick checks, which size instead of measuring edge pairs, `half` being half the
// command's amount: space marks the reflex corners and where the rings grown by `half`
// overlap, width the convex corners and where the rings shrunk by `half` turn over; both
// leave out corners outside `area`. The quick enclosure marks where `inner` grown by
// `amount` leaves `outer`.
void QuickSpace(PointList &layer, int32_t half, const Box &area, PointList &markers);
void QuickWidth(PointList &layer, int32_t half, const Box &area, PointList &markers);
void QuickEnclosure(PointList &inner, PointList &outer, int32_t amount, PointList &markers);
