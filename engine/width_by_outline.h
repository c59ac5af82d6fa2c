// The edges-only width check (check kinds 2 and 3) of a layer of closed rings, run once per
// distinct outline: layers of repeated shapes (arrays of contacts, a placed cell's polygons)
// are checked at the cost of their distinct shapes, and each outline's markers are repeated
// at every place it occurs.
//
// Contract: the markers are those of CheckWidthWithinPolygons (geometry/checks/indexed_checks.h)
// on the whole layer, as a set of rings; only their order in the result differs. That holds
// because that check pairs only edges of the same polygon and a merged layer's polygons do not
// overlap.
#pragma once

#include <cstdint>

#include "geometry/checks/check_kind.h"
#include "geometry/points/point_system.h"

// `layer` holds merged closed rings (holes clockwise); it is consumed (left empty). The
// markers are appended to `result`; a and b as CheckWidthIndexed takes them.
void CheckWidthByOutline(PointList &layer, PointList &result, int32_t a, int32_t b, CheckKind kind);
