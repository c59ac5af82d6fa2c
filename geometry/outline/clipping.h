// Cutting polygons by axis-parallel lines: clipping rings in place to a window (optionally
// splitting rings that the clip joined along the border), and chopping rings into pieces no
// larger than a square tile through the merge engine.
#pragma once

#include <cstdint>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"

// Clips every ring of `list` in place to the window (its border counts as inside): outside
// vertices are pulled onto the border, edge crossings become new vertices (pushed at the
// head, no flags). Rings that lay wholly outside disappear. With `split`, rings that now run
// along the border in both directions are split apart there. The point count stays right.
void ClipToBox(PointList &list, const Box &window, bool split);

// The split step for one axis: 0 the vertical borders x = x1 and x = x2, 1 the horizontal
// borders y = y1 and y = y2.
void SplitAtBorder(PointList &list, const Box &window, int axis);

// Appends to `out` the pieces of every ring cut by its own grid of tile x tile squares,
// anchored at the lower-left corner of the ring's box; a ring within one tile is copied
// whole, a ring of zero width or height is dropped. The input is left as it was. Each ring
// is chopped as a region of its own, so holes must already be cut into their rings; the cuts
// are left out of the sweep where that gives the same pieces (hole_slits.h). A tile below 1
// cannot chop: the rings are copied whole. The output's ring count is kept.
void Chop(PointList &list, PointList &out, int32_t tile);

// Cuts the whole list at once by a grid of a x b tiles anchored at (box.x1, box.y1). When
// the box needs a single tile the list is moved into `out` and left empty; otherwise the
// input is left unchanged. A tile side below 1 counts as a single tile.
void ChopInBox(PointList &list, PointList &out, const Box &box, int32_t a, int32_t b);

// Chops the rings of `list`, holes already cut into them, until none has more than `limit`
// vertices: the whole list is chopped by tiles of `tile` (clamped to INT_MAX), the holes the
// cuts open are cut into their pieces, and while a piece is still over the limit the whole
// list is chopped again by a quarter of the tile. Returns the vertex count of the largest
// ring left, or -1 when the tile wore down below one unit first.
int ChopToVertexLimit(PointList &list, int64_t tile, int limit);
