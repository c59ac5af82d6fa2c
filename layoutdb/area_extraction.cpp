// Flat extraction of the geometry of a window of a cell through its whole hierarchy, and the
// window queries over the hierarchy: used areas, geometry present, references to one cell.
#include "core/pooled_list.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/hier_iterator.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/stream_extraction.h"
#include "layoutdb/stream_layers.h"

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

// The references of a cell that meet a window and place a child that is neither a free slot
// nor empty, one at a time in query order: the cursor of one level of a walk that keeps its
// levels on a stack of its own, so that no depth of hierarchy reaches the program stack.
class ChildCursor {
  public:
    ChildCursor(Cell &cell, const Box &window) : refs_(cell.References()), window_(window) {
        if (refs_ && refs_->Count() <= 0) refs_ = nullptr;
    }

    // The next reference and its child; false after the last.
    bool Next(const LibraryDatabase &lib, const SRef *&ref, Cell *&child) {
        if (!refs_) return false;
        for (;;) {
            item_ = started_ ? refs_->NextInBox(item_, window_) : refs_->FirstInBox(window_);
            started_ = true;
            if (!item_) return false;
            if (!item_->user) continue;
            ref = static_cast<const SRef *>(item_->user);
            child = PlacedChild(lib, *ref);
            if (child) return true;
        }
    }

  private:
    DBSearch *refs_;
    Box window_;
    DBSearchNode *item_ = nullptr;
    bool started_ = false;
};

// The array elements meeting a window, column by column, from a given element on.
class ElementCursor {
  public:
    ElementCursor() = default;
    ElementCursor(const ARef &array, const Box &childBox, const Box &window)
        : array_(&array),
          childBox_(childBox),
          window_(window),
          range_(ArrayElementRange(array, childBox, window)),
          c_(range_.c0),
          r_(range_.r0) {}

    bool Next(Trans &element) {
        if (!array_) return false;
        for (; c_ <= range_.c1; ++c_, r_ = range_.r0) {
            for (; r_ <= range_.r1; ++r_) {
                if (!ElementMeetsWindow(*array_, c_, r_, childBox_, window_)) continue;
                element = ElementTrans(*array_, c_, r_++);
                return true;
            }
        }
        array_ = nullptr;
        return false;
    }

  private:
    const ARef *array_ = nullptr;
    Box childBox_;
    Box window_;
    ElementRange range_{0, -1, 0, -1};
    int c_ = 0, r_ = 0;
};

// Deeper than there are cells, some cell places itself.
void CheckDepth(const LibraryDatabase &lib, size_t depth, const SRef &ref) {
    if (depth > lib.cells.size()) ThrowReferenceCycle(lib, static_cast<int32_t>(ref.CellIndex()));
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
    // Scaled onto the grid, neighbouring vertices may meet and small rings collapse to lines
    // or points, which no stored polygon can hold.
    if (!identity && trans.HasMag()) rings.Simplify(0);
    return rings.head != nullptr;
}

// One cell's own geometry in the window, appended per layer to the result. A window that cuts
// a cell not in memory takes only the layers it asks from the stream (layoutdb/stream_layers.h).
void ExtractOwn(LibraryDatabase &lib, Cell &cell, const Box &window, const Trans &trans,
                const std::set<int32_t> &layers, LayerLists &result, bool split, bool magnified,
                const ResultWindow &exact) {
    bool identity = IsIdentity(trans);
    if (StreamLayers *read = StreamLayersInWindow(
            lib, cell, window, [&layers](int32_t key) { return Selected(layers, key); })) {
        for (const auto &entry : read->layers) {
            if (!Selected(layers, entry.first)) continue;
            PointList rings;
            GatherStreamLayerInBox(entry.second, window, rings, split);
            if (PlaceRings(rings, trans, identity, magnified, exact))
                result[entry.first].Append(rings);
        }
        return;
    }
    LoadCellOnDemand(lib, cell, false);
    if (Contains(window, cell.box)) {
        for (auto &entry : cell.shapeLists) {
            if (entry.first >= kReferenceKey) break;
            if (!entry.second.head || !Selected(layers, entry.first)) continue;
            PointList rings;
            entry.second.ExpandInto(rings);
            if (PlaceRings(rings, trans, identity, magnified, exact))
                result[entry.first].Append(rings);
        }
        return;
    }
    IndexCellOnDemand(cell);
    for (auto &entry : cell.indexes) {
        if (entry.first >= kReferenceKey) break;
        if (entry.second.Count() <= 0 || !Selected(layers, entry.first)) continue;
        PointList rings;
        GatherPolygonsInBox(entry.second, window, rings, false, split);
        if (PlaceRings(rings, trans, identity, magnified, exact)) result[entry.first].Append(rings);
    }
}

// One level of the extraction walk: a placed cell, its window and where its references stand.
struct ExtractLevel {
    ExtractLevel(Cell *c, const Box &w, const Trans &t, bool m)
        : cell(c), window(w), trans(t), magnified(m), children(*c, w) {}

    Cell *cell;
    Box window;
    Trans trans;
    bool magnified;
    ChildCursor children;
    // The array being entered element by element, when the last reference was one.
    const SRef *array = nullptr;
    Cell *arrayChild = nullptr;
    ElementCursor elements;
};

// Per layer: the rings of a cell itself, then those of each reference in query order, each
// reference's subtree complete before the next, array elements column by column.
void Extract(LibraryDatabase &lib, Cell &top, const Box &window, const Trans &trans,
             const std::set<int32_t> &layers, LayerLists &result, bool split,
             const ResultWindow &exact) {
    std::vector<ExtractLevel> levels;
    auto enter = [&](Cell &cell, const Box &w, const Trans &t, bool magnified) {
        ExtractOwn(lib, cell, w, t, layers, result, split, magnified, exact);
        levels.emplace_back(&cell, w, t, magnified);
    };
    enter(top, window, trans, false);
    while (!levels.empty()) {
        ExtractLevel &level = levels.back();
        Trans element;
        if (level.array && level.elements.Next(element)) {
            CheckDepth(lib, levels.size(), *level.array);
            const Box w = WindowInChild(element, level.window);
            const Trans t = ComposePlacement(level.trans, element);
            enter(*level.arrayChild, w, t, level.magnified || element.HasMag());
            continue;
        }
        level.array = nullptr;
        const SRef *ref;
        Cell *child;
        if (!level.children.Next(lib, ref, child)) {
            levels.pop_back();
            continue;
        }
        if (ref->IsArray()) {
            level.array = ref;
            level.arrayChild = child;
            level.elements =
                ElementCursor(static_cast<const ARef &>(*ref), child->box, level.window);
            continue;
        }
        CheckDepth(lib, levels.size(), *ref);
        const Box w = WindowInChild(*ref, level.window);
        const Trans t = ComposePlacement(level.trans, *ref);
        enter(*child, w, t, level.magnified || ref->HasMag());
    }
}

// Whether some level on the way to the item was placed with a magnification.
bool ReachedThroughMagnification(const HierIterator &walk, const Trans &placement) {
    return placement.HasMag() || walk.magnified;
}

// Marks a cell used in a window; false when an earlier use covers it already, and its
// children need no visit.
bool MarkCell(LibraryDatabase &lib, int32_t index, const Box &window) {
    Cell *cell = lib.cells[index];
    if (!cell) return false;
    HierNode &node = lib.nodes[index];
    if (cell->flags & Cell::CellMark) {
        if (Contains(node.area, window)) return false;
        node.area.Merge(window);
    } else {
        LoadCellOnDemand(lib, *cell, true);
        cell->flags |= Cell::CellMark;
        node.area = window;
    }
    return true;
}

struct MarkLevel {
    Box window;
    ChildCursor children;
};

void MarkUsed(LibraryDatabase &lib, int32_t top, const Box &window) {
    std::vector<MarkLevel> levels;
    auto enter = [&](int32_t index, const Box &w) {
        if (MarkCell(lib, index, w))
            levels.push_back(MarkLevel{w, ChildCursor(*lib.cells[index], w)});
    };
    enter(top, window);
    while (!levels.empty()) {
        const SRef *ref;
        Cell *child;
        if (!levels.back().children.Next(lib, ref, child)) {
            levels.pop_back();
            continue;
        }
        CheckDepth(lib, levels.size(), *ref);
        const Box w = levels.back().window;
        int32_t childIndex = static_cast<int32_t>(ref->CellIndex());
        if (!ref->IsArray()) {
            enter(childIndex, WindowInChild(*ref, w));
            continue;
        }
        // One element meeting the window marks that part of the child; two or more mark all.
        ElementCursor elements(static_cast<const ARef &>(*ref), child->box, w);
        Trans only, second;
        if (!elements.Next(only)) continue;
        if (elements.Next(second))
            enter(childIndex, child->box);
        else
            enter(childIndex, WindowInChild(only, w));
    }
}

}  // namespace

void LibraryDatabase::ExtractArea(Cell &cell, const Box &window, const Trans &trans,
                                  const std::set<int32_t> &layerSet, LayerLists &result,
                                  bool splitAtBorder, RingOrientation orientation) {
    const auto selected = [&layerSet](int32_t key) { return Selected(layerSet, key); };
    ResultWindow exact{window, splitAtBorder};
    TransformBox(trans, exact.box);
    const bool identity = IsIdentity(trans);
    if (StreamGivesWholeCell(*this, cell, window)) {
        FlatTally tally;
        FlatBudget budget;
        LayerLists own;
        // Only rings placed as they are keep the direction they are read in: a placement may
        // mirror them.
        const RingOrientation read = identity ? orientation : RingOrientation::AsStored;
        StreamExpansion expansion =
            ExpandStreamLayersWithin(*this, cell, selected, budget, tally, own, read);
        if (expansion == StreamExpansion::OverBudget) {
            // Judged again on the whole count, with nothing made held any more: this throws
            // unless memory came free meanwhile.
            CheckFlatTally(cell, tally);
            expansion = ExpandStreamLayers(*this, cell, selected, own, read)
                            ? StreamExpansion::Expanded
                            : StreamExpansion::NeedsLoad;
        }
        if (expansion == StreamExpansion::Expanded) {
            for (auto &entry : own) {
                if (!PlaceRings(entry.second, trans, identity, false, exact)) continue;
                if (read != orientation) entry.second.Orient();
                result[entry.first].Append(entry.second);
            }
            return;
        }
    }
    CheckFlatteningBudget(*this, cell, window, selected);
    Extract(*this, cell, window, trans, layerSet, result, splitAtBorder, exact);
    if (orientation == RingOrientation::CounterClockwise)
        for (auto &entry : result) entry.second.Orient();
}

void LibraryDatabase::ExtractAreaByIterator(Cell &cell, const Box &window,
                                            const std::set<int32_t> &layerSet, LayerLists &result,
                                            const SRef *excluded, bool splitAtBorder) {
    LoadCellOnDemand(*this, cell, true);
    CheckFlatteningBudget(*this, cell, window, [&layerSet](int32_t key) {
        return layerSet.empty() || layerSet.count(key & 0xFFFF) != 0;
    });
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
    MarkUsed(*this, cell, window);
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
