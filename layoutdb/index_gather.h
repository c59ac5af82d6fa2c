// Polygons of a cell's per-layer index as point lists: all items, the items meeting a window
// (clipped to it), or taken out of the index; and the printout of a reference index.
#pragma once

#include <cstdint>

#include "core/db_search.h"
#include "core/geom_types.h"

class Cell;
class CPgonList;
class DBPolygon;
class PointList;

// Whether an index item is a text: its box is a single point.
inline bool IsTextItem(const DBSearchNode *item) {
    return item->lo[0] == item->hi[0] && item->lo[1] == item->hi[1];
}

// Appends the geometry of one shape item clipped to the window: a square or rectangle as its
// item box cut to the window, any other outline decoded at its placement and clipped unless it
// lies inside. False, appending nothing, when nothing is left.
bool AppendItemInWindow(const DBSearchNode *item, const Box &window, bool split, PointList &points);

// The same for an outline placed at (x, y) whose placed box is `box`.
bool AppendPlacedOutline(const DBPolygon &outline, int32_t x, int32_t y, const Box &box,
                         const Box &window, bool split, PointList &points);

// Appends every non-text item, in walk order, as one closed ring at its placement; with tag
// every new vertex carries SecondInput. Returns the number of items appended.
int32_t GatherPolygons(DBSearch &index, PointList &points, bool tag);

// The same for the items overlapping the window, each clipped to it (split as the clip's
// border split). Items whose clipped ring vanished are neither appended nor counted.
int32_t GatherPolygonsInBox(DBSearch &index, const Box &window, PointList &points, bool tag,
                            bool split);

// Like GatherPolygonsInBox without the split, but every item appended is taken: its placement
// leaves its shape, a shape left without placements leaves `shapes` (its outline freed), and
// the item leaves the index. Returns the number taken.
int32_t TakePolygonsInBox(DBSearch &index, const Box &window, CPgonList &shapes, PointList &points,
                          bool tag);

// Prints "  <cell>: (<x>, <y>):<code>" for every item of the cell's reference index.
void DumpReferences(Cell &cell);
