/*
 * Turns the shape items of a per-layer index into point lists. Each item's user pointer is a
 * Placement whose shape holds the outline, and AppendOutline does the work for all entry points.
 * Squares and rectangles go in as their placed item box. Other outlines are decoded, moved to the
 * placement and clipped to a window only when the window does not contain them. TakePolygonsInBox
 * additionally unlinks what it appends from the shapes and the index.
 */
#include "layoutdb/index_gather.h"

#include "core/message.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/shape_list.h"

namespace {

inline bool IsBoxOutline(const DBPolygon *outline) {
    return outline->header == DBPolygon::kSquare || outline->header == DBPolygon::kRectangle;
}

// An outline placed at (x, y) with the placed box `box`: a square or rectangle as its box
// (cut to the window when asked), any other outline as a ring clipped to the window unless it
// lies inside. False when nothing of it is left.
bool AppendOutline(const DBPolygon &outline, int32_t x, int32_t y, const Box &box,
                   const Box *window, bool clipBoxes, bool split, bool tag, PointList &points) {
    if (IsBoxOutline(&outline)) {
        // Uses the item box, which is already placed, so no decoding is needed. A box outline
        // counts as appended whatever the intersection leaves.
        points.AddBox(window && clipBoxes ? Intersection(box, *window) : box, tag ? 1 : 0);
        return true;
    }
    PointList ring;
    outline.ToPointList(ring);
    MovePoints(ring, x, y);
    // Clipping is skipped when the window contains the placed box, since nothing could be cut.
    if (window && !Contains(*window, box)) {
        ClipToBox(ring, *window, split);
        if (!ring.head) return false;
    }
    // Rings are tagged with SecondInput, boxes through AddBox's flag 1.
    if (tag) ring.SetFlags(PointNode::SecondInput);
    points.Append(ring);
    return true;
}

// Appends one item's geometry; false when nothing of it is left.
bool AppendItem(const DBSearchNode *item, const Box *window, bool clipBoxes, bool split, bool tag,
                PointList &points) {
    const Placement *placement = static_cast<const Placement *>(item->user);
    return AppendOutline(*placement->shape->outline, placement->x, placement->y, item->GetBox(),
                         window, clipBoxes, split, tag, points);
}

}  // namespace

bool AppendItemInWindow(const DBSearchNode *item, const Box &window, bool split,
                        PointList &points) {
    return AppendItem(item, &window, true, split, false, points);
}

bool AppendPlacedOutline(const DBPolygon &outline, int32_t x, int32_t y, const Box &box,
                         const Box &window, bool split, PointList &points) {
    return AppendOutline(outline, x, y, box, &window, true, split, false, points);
}

int32_t GatherPolygons(DBSearch &index, PointList &points, bool tag) {
    int32_t count = 0;
    for (DBSearchNode *node = index.First(); node; node = index.Next(node)) {
        if (!node->IsItem() || IsTextItem(node)) continue;
        // No window here, so every outline goes in whole and every item is counted.
        if (AppendItem(node, nullptr, false, false, tag, points)) ++count;
    }
    return count;
}

int32_t GatherPolygonsInBox(DBSearch &index, const Box &window, PointList &points, bool tag,
                            bool split) {
    int32_t count = 0;
    for (DBSearchNode *item = index.FirstInBox(window); item;
         item = index.NextInBox(item, window)) {
        if (IsTextItem(item)) continue;
        if (AppendItem(item, &window, true, split, tag, points)) ++count;
    }
    return count;
}

int32_t TakePolygonsInBox(DBSearch &index, const Box &window, CPgonList &shapes, PointList &points,
                          bool tag) {
    int32_t count = 0;
    DBSearchNode *item = index.FirstInBox(window);
    while (item) {
        // Squares and rectangles are taken whole.
        if (IsTextItem(item) || !AppendItem(item, &window, false, false, tag, points)) {
            item = index.NextInBox(item, window);
            continue;
        }
        ++count;
        Placement *placement = static_cast<Placement *>(item->user);
        Shape *shape = placement->shape;
        shape->placements.Unlink(placement);
        // The outline is freed only when the last placement of its shape is taken.
        if (shape->placements.count == 0) {
            DBPolygon *outline = shape->outline;
            shapes.Unlink(shape);
            delete outline;
        }
        // Removing may move any node: continue only from what Remove returns.
        DBSearchNode *next = index.Remove(item);
        // The node Remove returns is used directly only if it is an item meeting the window;
        // otherwise the walk goes on from it with NextInBox.
        if (next && next->IsItem() && Overlaps(next->GetBox(), window))
            item = next;
        else
            item = next ? index.NextInBox(next, window) : nullptr;
    }
    return count;
}

void DumpReferences(Cell &cell) {
    DBSearch *refs = cell.References();
    if (!refs) return;
    for (DBSearchNode *node = refs->First(); node; node = refs->Next(node)) {
        if (!node->IsItem() || !node->user) continue;
        const SRef *ref = static_cast<const SRef *>(node->user);
        PrintMessage("  %d: (%d, %d):%d\n", static_cast<int>(ref->CellIndex()), ref->x, ref->y,
                     ref->code);
    }
}
