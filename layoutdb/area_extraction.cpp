// Flat extraction of the geometry of a window of a cell through its whole hierarchy, and the
// window queries over the hierarchy: used areas, geometry present, references to one cell.
#include "core/pooled_list.h"
#include "geometry/clipping.h"
#include "geometry/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/hier_iterator.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

namespace {

inline bool Selected(const std::set<int32_t> &layers, int32_t key) {
    return layers.empty() || layers.count(key) != 0;
}

// The child cell a reference item places, or null for a free slot or an empty cell.
Cell *PlacedChild(const LibraryDatabase &lib, const SRef &ref) {
    uint32_t index = ref.CellIndex();
    if (index >= lib.cells.size()) return nullptr;
    Cell *child = lib.cells[index];
    return child && !child->box.IsEmpty() ? child : nullptr;
}

// Calls visit(reference, child) for every reference of the cell meeting the window whose child
// is neither a free slot nor empty, in query order. Deeper than there are cells, some cell
// places itself.
template <class Visit>
void ForEachChildInWindow(const LibraryDatabase &lib, Cell &cell, const Box &window, size_t depth,
                          Visit visit) {
    DBSearch *refs = cell.References();
    if (!refs || refs->Count() <= 0) return;
    for (DBSearchNode *item = refs->FirstInBox(window); item;
         item = refs->NextInBox(item, window)) {
        if (!item->user) continue;
        const SRef &ref = *static_cast<const SRef *>(item->user);
        Cell *child = PlacedChild(lib, ref);
        if (!child) continue;
        if (depth >= lib.cells.size())
            ThrowReferenceCycle(lib, static_cast<int32_t>(ref.CellIndex()));
        visit(ref, *child);
    }
}

// The exact window in the result's coordinates, for the levels reached through a
// magnification, whose own windows are only close to it.
struct ResultWindow {
    Box box;
    bool split;
};

// Places the rings into the result's coordinates; false when nothing of them is left.
bool PlaceRings(PointList &rings, const Trans &trans, bool identity, bool magnified,
                const ResultWindow &exact) {
    if (!identity) TransformPoints(rings, trans);
    if (magnified) ClipToBox(rings, exact.box, exact.split);
    return rings.head != nullptr;
}

// Children append straight onto the result: per layer that is the order of a fresh result
// per child moved on afterwards, without the extra maps.
void Extract(LibraryDatabase &lib, Cell &cell, const Box &window, const Trans &trans,
             const std::set<int32_t> &layers, LayerLists &result, bool split, size_t depth,
             bool magnified, const ResultWindow &exact) {
    LoadCellOnDemand(lib, cell, false);
    bool identity = IsIdentity(trans);
    if (Contains(window, cell.box)) {
        for (auto &entry : cell.shapeLists) {
            if (entry.first >= kReferenceKey) break;
            if (!entry.second.head || !Selected(layers, entry.first)) continue;
            PointList rings;
            entry.second.ExpandInto(rings);
            if (PlaceRings(rings, trans, identity, magnified, exact))
                result[entry.first].Append(rings);
        }
    } else {
        IndexCellOnDemand(cell);
        for (auto &entry : cell.indexes) {
            if (entry.first >= kReferenceKey) break;
            if (entry.second.Count() <= 0 || !Selected(layers, entry.first)) continue;
            PointList rings;
            GatherPolygonsInBox(entry.second, window, rings, false, split);
            if (PlaceRings(rings, trans, identity, magnified, exact))
                result[entry.first].Append(rings);
        }
    }
    ForEachChildInWindow(lib, cell, window, depth, [&](const SRef &ref, Cell &child) {
        if (!ref.IsArray()) {
            Extract(lib, child, WindowInChild(ref, window), ComposePlacement(trans, ref), layers,
                    result, split, depth + 1, magnified || ref.HasMag(), exact);
            return;
        }
        const ARef &array = static_cast<const ARef &>(ref);
        ElementRange range = ArrayElementRange(array, child.box, window);
        for (int c = range.c0; c <= range.c1; ++c) {
            for (int r = range.r0; r <= range.r1; ++r) {
                if (!ElementMeetsWindow(array, c, r, child.box, window)) continue;
                Trans element = ElementTrans(array, c, r);
                Extract(lib, child, WindowInChild(element, window),
                        ComposePlacement(trans, element), layers, result, split, depth + 1,
                        magnified || element.HasMag(), exact);
            }
        }
    });
}

// Whether some level on the way to the item was placed with a magnification.
bool ReachedThroughMagnification(const HierIterator &walk, const Trans &placement) {
    if (placement.HasMag()) return true;
    for (const HierFrame &frame : walk.frames)
        if (frame.trans.HasMag()) return true;
    return false;
}

void MarkUsed(LibraryDatabase &lib, int32_t index, const Box &window, size_t depth) {
    Cell *cell = lib.cells[index];
    if (!cell) return;
    HierNode &node = lib.nodes[index];
    if (cell->flags & Cell::CellMark) {
        if (Contains(node.area, window)) return;
        node.area.Merge(window);
    } else {
        LoadCellOnDemand(lib, *cell, true);
        cell->flags |= Cell::CellMark;
        node.area = window;
    }
    ForEachChildInWindow(lib, *cell, window, depth, [&](const SRef &ref, Cell &child) {
        int32_t childIndex = static_cast<int32_t>(ref.CellIndex());
        if (!ref.IsArray()) {
            MarkUsed(lib, childIndex, WindowInChild(ref, window), depth + 1);
            return;
        }
        // One element meeting the window marks that part of the child; two or more mark all.
        const ARef &array = static_cast<const ARef &>(ref);
        ElementRange range = ArrayElementRange(array, child.box, window);
        int met = 0;
        Trans only;
        for (int c = range.c0; c <= range.c1 && met < 2; ++c) {
            for (int r = range.r0; r <= range.r1 && met < 2; ++r) {
                if (!ElementMeetsWindow(array, c, r, child.box, window)) continue;
                if (++met == 1) only = ElementTrans(array, c, r);
            }
        }
        if (met == 1) MarkUsed(lib, childIndex, WindowInChild(only, window), depth + 1);
        if (met >= 2) MarkUsed(lib, childIndex, child.box, depth + 1);
    });
}

}  // namespace

void LibraryDatabase::ExtractArea(Cell &cell, const Box &window, const Trans &trans,
                                  const std::set<int32_t> &layerSet, LayerLists &result,
                                  bool splitAtBorder) {
    ResultWindow exact{window, splitAtBorder};
    TransformBox(trans, exact.box);
    Extract(*this, cell, window, trans, layerSet, result, splitAtBorder, 0, false, exact);
}

void LibraryDatabase::ExtractAreaByIterator(Cell &cell, const Box &window,
                                            const std::set<int32_t> &layerSet, LayerLists &result,
                                            const SRef *excluded, bool splitAtBorder) {
    LoadCellOnDemand(*this, cell, true);
    HierIterator walk;
    walk.Init(this, &cell, &window, &layerSet, -1);
    walk.excluded = excluded;
    Trans placement;
    int32_t key = 0;
    for (DBSearchNode *item = walk.First(&placement, &key); item;
         key = 0, item = walk.Next(&placement, &key)) {
        if (IsTextItem(item)) continue;
        PointList ring;
        if (!AppendItemInWindow(item, walk.window, splitAtBorder, ring)) continue;
        ResultWindow exact{window, splitAtBorder};
        if (PlaceRings(ring, placement, IsIdentity(placement),
                       ReachedThroughMagnification(walk, placement), exact))
            result[key & 0xFFFF].Append(ring);
    }
}

void LibraryDatabase::MarkUsedArea(int32_t cell, const Box &window) {
    if (cell < 0 || static_cast<size_t>(cell) >= cells.size()) return;
    if (nodes.size() < cells.size()) nodes.resize(cells.size());
    MarkUsed(*this, cell, window, 0);
}

bool LibraryDatabase::HasGeometryInBox(Cell &cell, const Box &window,
                                       const std::set<int32_t> &layerSet) {
    LoadCellOnDemand(*this, cell, true);
    HierIterator walk;
    walk.Init(this, &cell, &window, &layerSet, -1);
    Trans placement;
    int32_t key = 0;
    for (DBSearchNode *item = walk.First(&placement, &key); item;
         key = 0, item = walk.Next(&placement, &key)) {
        if (IsTextItem(item)) continue;
        if (ReachedThroughMagnification(walk, placement)) {
            // Only the window of the top cell is exact.
            PointList ring;
            bool left = AppendItemInWindow(item, walk.window, false, ring) &&
                        PlaceRings(ring, placement, false, true, ResultWindow{window, false});
            ring.Clear();
            if (left) return true;
            continue;
        }
        const Placement *p = static_cast<const Placement *>(item->user);
        uint32_t header = p->shape->outline->header;
        if (header == DBPolygon::kSquare || header == DBPolygon::kRectangle) return true;
        if (Contains(walk.window, item->GetBox())) return true;
        PointList ring;
        bool left = AppendItemInWindow(item, walk.window, false, ring);
        ring.Clear();
        if (left) return true;
    }
    return false;
}

void LibraryDatabase::CollectReferencesInBox(Cell &cell, const Box &window, int32_t target,
                                             SList &found, bool markModified) {
    // Only the reference indexes: no layer key's low 16 bits equal this key.
    const std::set<int32_t> referencesOnly{kReferenceKey};
    HierIterator walk;
    walk.Init(this, &cell, &window, &referencesOnly, target);
    Trans placement;
    int32_t key = HierIterator::kReferenceStart;
    for (DBSearchNode *item = walk.First(&placement, &key); item;
         key = HierIterator::kReferenceStart, item = walk.Next(&placement, &key)) {
        if (markModified) walk.frames.front().cell->flags |= Cell::CellModified;
        SListNode *node = SList::AllocNode();
        node->data = item->user;
        node->next = found.head;
        found.head = node;
        if (!found.tail) found.tail = node;
        ++found.count;
    }
}
