// The per-layer geometry store of a Cell: adding polygons and boxes, the per-layer indexes,
// copies, boxes and counts, derived layers and expansion into flat layer lists.
#include <unordered_set>

#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/refused_rings.h"

namespace {

// A null or empty set stands for every key; otherwise only the keys it holds pass.
inline bool InSet(const std::set<int32_t> *layers, int32_t key) {
    return !layers || layers->empty() || layers->count(key) != 0;
}

// The outline box of the shape placed at the placement.
inline Box PlacedBox(const Box &outlineBox, const Placement *p) {
    // Outline boxes are relative to the point a shape is placed at, so the placed box is the
    // outline box moved by the placement's (x, y).
    return MovedBox(outlineBox, p->x, p->y);
}

// Compresses the ring at the head of `points` from its lowest-left vertex into a new outline;
// `start` receives the vertex the outline is placed at.
DBPolygon *CompressHeadRing(PointList &points, PointNode *&start) {
    start = PointList::LowestLeft(points.head);
    return CompressPolygon(points, start);
}

// The list takes ownership of the outline, and the new shape gets exactly one placement. No equal
// outline is looked for, unlike AddPolygonShared.
Shape *AppendShape(CPgonList &list, DBPolygon *outline, int32_t x, int32_t y) {
    Shape *shape = list.Add(outline);
    shape->placements.Add(shape, x, y);
    return shape;
}

}  // namespace

// The reference index is kept among the layer indexes under kReferenceKey; null when the cell has
// none.
DBSearch *Cell::References() {
    auto it = indexes.find(kReferenceKey);
    return it == indexes.end() ? nullptr : &it->second;
}

// `indexes` is ordered by key, so a smallest key below kReferenceKey means at least one layer
// index exists. A reference index alone does not count.
bool Cell::HasLayerIndex() const {
    return !indexes.empty() && indexes.begin()->first < kReferenceKey;
}

// The cell's box grows first. Only the shape list changes after that: no layer index is updated
// here.
Shape *Cell::AddBox(const Box &b, int32_t key) {
    box.Merge(b);
    // Sizes are taken in 64 bits and wrapped to 32, so a span wider than INT32_MAX wraps instead
    // of overflowing. For example (-2, 0, 3, 5) gives a 5 by 5 square, and (0, 0, 10, 4) gives a
    // rectangle {10, 4}.
    int32_t w = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(b.x2) - b.x1));
    int32_t h = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(b.y2) - b.y1));
    DBPolygon *outline;
    if (w == h) {
        outline = new DBPolygon(DBPolygon::kSquare);
        outline->values = {w};
    } else {
        outline = new DBPolygon(DBPolygon::kRectangle);
        outline->values = {w, h};
    }
    // The shape is placed at the box's lower-left corner (x1, y1).
    return AppendShape(shapeLists[key], outline, b.x1, b.y1);
}

// The ring is oriented before its box is taken and before it is compressed. `ringBox` hands the
// ring's box back to the caller, and the result is AddRing's.
int Cell::AddPolygon(PointList &points, int32_t key, Shape *&shape, Box &ringBox, int32_t &count) {
    points.Orient();
    ringBox = points.BoundingBox();
    box.Merge(ringBox);
    return AddRing(points, key, shape, count);
}

// Leaves the cell's box alone, which AddPolygon handles. `count` receives the layer's shape count
// after the append, and the result is the top two bits of the new outline's header.
int Cell::AddRing(PointList &points, int32_t key, Shape *&shape, int32_t &count) {
    PointNode *start;
    DBPolygon *outline = CompressHeadRing(points, start);
    CPgonList &list = shapeLists[key];
    shape = AppendShape(list, outline, start->x, start->y);
    count = list.count;
    return static_cast<int>(outline->header >> 30);
}

// FindFirstNotLess finds the first shape not below the new outline in the list's order. An equal
// outline takes the new placement and the duplicate is deleted; otherwise the shape goes in before
// it, so the order holds. The ring is not oriented here, and neither the box nor any index is
// touched.
Placement *Cell::AddPolygonShared(PointList &points, int32_t key) {
    PointNode *start;
    DBPolygon *outline = CompressHeadRing(points, start);
    CPgonList &list = shapeLists[key];
    Shape *shape = list.FindFirstNotLess(outline);
    if (shape && DBPolygonExt::Compare(shape->outline, outline) == 0) {
        delete outline;
    } else {
        shape = list.InsertBefore(shape, outline);
    }
    return shape->placements.Add(shape, start->x, start->y);
}

// Returns 1 when nothing was stored or the cell's box already covered the rings, and 2 when the
// box grew. An empty list returns 1 and does not mark the cell modified.
int Cell::AddPolygons(PointList &points, int32_t key, bool withIndex, RefusedRings *refused) {
    if (!points.head) return 1;
    bool hasContent = !shapeLists.empty() || texts.head;
    bool maintain;
    // Asked for an index, a cell with content but no layer index gets one built first. An empty
    // cell needs none because this layer's index is created below. Otherwise an index is only kept
    // in step where one already exists.
    if (withIndex) {
        maintain = true;
        if (hasContent && !HasLayerIndex()) BuildIndex();
    } else {
        maintain = hasContent && HasLayerIndex();
    }
    // Covers every ring before any is refused; it is narrowed below if some are.
    Box b = points.BoundingBox();
    CPgonList &list = shapeLists[key];
    // The placements the index already holds: the merge of identical outlines below may drop
    // any placement, old or new, so the index is brought in line afterwards.
    std::unordered_set<const void *> indexed;
    DBSearch *index = nullptr;
    if (maintain) {
        // A missing layer index is created with the rings' box; an existing one is kept.
        index = &indexes.try_emplace(key, b).first->second;
        for (DBSearchNode *n = index->First(); n; n = index->Next(n))
            if (n->IsItem() && !IsTextItem(n)) indexed.insert(n->user);
    }
    // Rings are oriented before the list compresses and merges them.
    points.Orient();
    list.AddPointList(points, refused);
    // Refused rings no longer count toward the box that may grow the cell.
    if (refused && !refused->Empty()) b = points.BoundingBox();
    if (maintain) {
        std::unordered_set<const void *> live;
        // Every placement still in the layer after the merge is live, and only those the index
        // lacks are inserted.
        for (Shape *s = list.head; s; s = s->next) {
            Box outlineBox = s->outline->BoundingBox();
            for (Placement *p = s->placements.head; p; p = p->next) {
                live.insert(p);
                if (!indexed.count(p)) index->Insert(PlacedBox(outlineBox, p), p);
            }
        }
        // Index entries whose placement was dropped by the merge go. Remove hands back the
        // following node, so Next is not called on that branch.
        for (DBSearchNode *n = index->First(); n;) {
            if (n->IsItem() && !IsTextItem(n) && !live.count(n->user))
                n = index->Remove(n);
            else
                n = index->Next(n);
        }
    }
    // Set even when every ring was refused.
    flags |= CellModified;
    if (!points.head) {
        // Every ring was refused: the layer is left as it was, without an empty list.
        if (!list.head) shapeLists.erase(key);
        // Texts of the layer share its index, so it is removed only when nothing at all is left in
        // it.
        if (index && index->Count() == 0) indexes.erase(key);
        return 1;
    }
    if (Contains(box, b)) return 1;
    box.Merge(b);
    return 2;
}

// Each layer's index starts from the cell's box, and try_emplace reuses an index already there.
void Cell::BuildIndex() {
    for (auto &entry : shapeLists) {
        DBSearch &index = indexes.try_emplace(entry.first, box).first->second;
        for (Shape *s = entry.second.head; s; s = s->next) {
            Box outlineBox = s->outline->BoundingBox();
            for (Placement *p = s->placements.head; p; p = p->next)
                index.Insert(PlacedBox(outlineBox, p), p);
        }
    }
    for (DListNode *node = texts.head; node; node = node->next) {
        const TextEntry *text = static_cast<const TextEntry *>(node->data);
        DBSearch &index = indexes.try_emplace(text->key, box).first->second;
        // A text goes into the index of its own key as a point box, with its list node as the
        // item. IsTextItem tells these apart from placements.
        index.Insert(Box(text->x, text->y, text->x, text->y), node);
    }
}

// Copies the box, a deep copy of every reference, and the shapes of keys up to 0xFFFF, each
// placement indexed. Texts are not copied. CellLeaf is only ever set on the target, never cleared.
void Cell::CopyIndexed(Cell &source, Cell &target) {
    target.box = source.box;
    DBSearch *refs = source.References();
    if (refs && refs->Count() > 0) {
        DBSearch &copy = target.indexes.try_emplace(kReferenceKey, refs->ItemBox()).first->second;
        for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
            if (!n->IsItem() || !n->user) continue;
            const SRef *ref = static_cast<const SRef *>(n->user);
            // Arrays are copied as ARef, so their counts and steps survive.
            SRef *dup = ref->IsArray() ? new ARef(*static_cast<const ARef *>(ref)) : new SRef(*ref);
            copy.Insert(n->GetBox(), dup);
        }
    }
    for (auto &entry : source.shapeLists) {
        // Keys are ordered, so the first key above 0xFFFF ends the copy of shapes.
        if (entry.first > 0xFFFF) break;
        CPgonList &list = target.shapeLists[entry.first];
        DBSearch &index = target.indexes.try_emplace(entry.first, source.box).first->second;
        for (Shape *s = entry.second.head; s; s = s->next) {
            Shape *dup = list.Add(s->outline->Clone());
            Box outlineBox = s->outline->BoundingBox();
            for (Placement *p = s->placements.head; p; p = p->next)
                index.Insert(PlacedBox(outlineBox, p), dup->placements.Add(dup, p->x, p->y));
        }
    }
    target.flags |= CellModified;
    if (source.flags & CellLeaf) target.flags |= CellLeaf;
}

// Works from the stored placements, not the indexes. Keys are ordered, so derived layers end the
// walk. With nothing found the result is the empty Box.
Box Cell::ShapeBox(const std::set<int32_t> *layers) const {
    Box result;
    for (const auto &entry : shapeLists) {
        if (entry.first >= kFirstDerivedKey) break;
        if (!InSet(layers, entry.first)) continue;
        for (const Shape *s = entry.second.head; s; s = s->next) {
            Box outlineBox = s->outline->BoundingBox();
            for (const Placement *p = s->placements.head; p; p = p->next)
                result.Merge(PlacedBox(outlineBox, p));
        }
    }
    return result;
}

// Uses each layer index's item box, which includes the layer's texts. The reference index is never
// merged, since DropDerivedLayers shows its key lies at or above kFirstDerivedKey.
Box Cell::IndexBox(const std::set<int32_t> *layers) const {
    Box result;
    for (const auto &entry : indexes) {
        if (entry.first >= kFirstDerivedKey) break;
        if (entry.second.Count() <= 0 || !InSet(layers, entry.first)) continue;
        result.Merge(entry.second.ItemBox());
    }
    return result;
}

// Counts each outline's vertices once per placement, so a 4-vertex outline placed 1000 times adds
// 4000. The 64-bit sum is clamped to INT32_MAX.
int32_t Cell::VertexCount(bool derivedOnly) const {
    int64_t total = 0;
    for (const auto &entry : shapeLists) {
        if (derivedOnly && IsLibraryLayer(StoredLayerOfKey(entry.first))) continue;
        for (const Shape *s = entry.second.head; s; s = s->next)
            total += static_cast<int64_t>(s->outline->VertexCount()) * s->placements.count;
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

bool Cell::DropDerivedLayers() {
    bool removed = false;
    // Indexes from kFirstDerivedKey on go except the reference index. Those with keys above
    // kReferenceKey hold reference data, which is freed before clearing.
    for (auto it = indexes.lower_bound(kFirstDerivedKey); it != indexes.end();) {
        if (it->first == kReferenceKey) {
            ++it;
            continue;
        }
        if (it->first > kReferenceKey) FreeReferenceData(it->second);
        it->second.Clear();
        it = indexes.erase(it);
        removed = true;
    }
    for (auto it = shapeLists.lower_bound(kFirstDerivedKey); it != shapeLists.end();) {
        it->second.FreeShapes();
        it = shapeLists.erase(it);
        removed = true;
    }
    return removed;
}

namespace {

// Whether expansion of the layers `from` names stops at this key, and whether it passes over it.
bool StopsExpansion(int32_t key, LayerRange from) {
    // Keys are ordered, so the reference layer ends the walk, and in a Library walk so does the
    // first layer that is not a library layer.
    const int16_t layer = StoredLayerOfKey(key);
    return layer == kReferenceLayer || (from == LayerRange::Library && !IsLibraryLayer(layer));
}

// A Derived walk passes over library layers instead of stopping. Asked layers are matched on the
// key's low 16 bits.
bool SkipsLayer(int32_t key, LayerRange from, const std::set<int32_t> &layers) {
    if (from == LayerRange::Derived && IsLibraryLayer(StoredLayerOfKey(key))) return true;
    return !layers.empty() && !layers.count(key & 0xFFFF);
}

}  // namespace

// Output is filed under the key's low 16 bits, so keys differing only above them are appended into
// one list. Empty shape lists add nothing.
void Cell::ExpandLayers(const std::set<int32_t> &layers, LayerLists &out, LayerRange from) const {
    for (const auto &entry : shapeLists) {
        if (StopsExpansion(entry.first, from)) break;
        if (!entry.second.head || SkipsLayer(entry.first, from, layers)) continue;
        PointList rings;
        entry.second.ExpandInto(rings);
        out[entry.first & 0xFFFF].Append(rings);
    }
}

// Only layers that have an index contribute. A layer with nothing gathered in the window adds no
// entry to `out`.
void Cell::ExpandLayersInBox(const Box &window, const std::set<int32_t> &layers, LayerLists &out,
                             LayerRange from, bool split) {
    for (auto &entry : indexes) {
        if (StopsExpansion(entry.first, from)) break;
        if (entry.second.Count() <= 0 || SkipsLayer(entry.first, from, layers)) continue;
        PointList rings;
        if (GatherPolygonsInBox(entry.second, window, rings, false, split) == 0) continue;
        out[entry.first & 0xFFFF].Append(rings);
    }
}
