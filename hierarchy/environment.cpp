// The environment of one instance: op boxes, neighbours, flattened neighbour geometry, the
// parent's own environment and the canonical record (see hierarchy/handler.h for the words).
#include <algorithm>
#include <cmath>

#include "core/db_search.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"
#include "hierarchy/handler.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

// Move and destruction are defaulted member-wise; the outline is held through its smart pointer
// and released with the shape.
EnvironmentShape::EnvironmentShape() = default;
EnvironmentShape::EnvironmentShape(EnvironmentShape &&) noexcept = default;
EnvironmentShape &EnvironmentShape::operator=(EnvironmentShape &&) noexcept = default;
EnvironmentShape::~EnvironmentShape() = default;

namespace {

template <class T>
int Order(const T &a, const T &b) {
    // Needs only operator<: Order(2, 5) is -1, Order(5, 2) is 1, equal when neither is less.
    return a < b ? -1 : b < a ? 1 : 0;
}

long double Area(const Box &b) {
    // An empty box has area 0 rather than a product of inverted extents.
    if (b.IsEmpty()) return 0;
    // long double, because each extent can reach 2^32 and the product would overflow int64.
    return (static_cast<long double>(b.x2) - b.x1) * (static_cast<long double>(b.y2) - b.y1);
}

// A placement of the parent's frame taken into the child's frame through `toChild` (the
// inverse of the instance): offset mapped, codes composed (the placement's first), and the
// magnification multiplied when the inverse has one.
template <class R>
R IntoFrame(const R &placement, const Trans &toChild) {
    R result = placement;
    // Apply maps the placement's offset through the inverse.
    toChild.Apply(result.x, result.y);
    // Orientation codes index the table by their low three bits, the placement's code as first
    // operand.
    result.code = static_cast<uint8_t>(OrientationCompose[placement.code & 7][toChild.code & 7]);
    // Without a magnification in the inverse, the placement's own one is kept.
    if (toChild.HasMag()) result.mag = placement.mag * toChild.mag;
    return result;
}

int CompareShapes(const EnvironmentShape &a, const EnvironmentShape &b) {
    // Outline first, then placement count, then placements pairwise by x and then y; shapes
    // compare equal only when every part matches.
    if (int c = CompareOutlines(a.outline.get(), b.outline.get())) return c;
    if (int c = Order(a.placements.size(), b.placements.size())) return c;
    for (size_t i = 0; i < a.placements.size(); ++i) {
        if (int c = Order(a.placements[i].x, b.placements[i].x)) return c;
        if (int c = Order(a.placements[i].y, b.placements[i].y)) return c;
    }
    return 0;
}

int CompareLayerEntries(const LayerEntry &a, const LayerEntry &b) {
    // Key first, then shape count, then shapes in sequence, so equal entries need their shapes in
    // the same order.
    if (int c = Order(a.key, b.key)) return c;
    if (int c = Order(a.shapes.size(), b.shapes.size())) return c;
    for (size_t i = 0; i < a.shapes.size(); ++i)
        if (int c = CompareShapes(a.shapes[i], b.shapes[i])) return c;
    return 0;
}

// The rings as canonical shapes: each outline from its lowest-left vertex, sorted, identical
// outlines sharing one shape. The list is emptied.
std::vector<EnvironmentShape> CanonicalShapes(PointList &rings) {
    CPgonList shapes;
    shapes.AddPointList(rings);
    rings.Clear();
    std::vector<EnvironmentShape> result;
    for (Shape *s = shapes.head; s; s = s->next) {
        EnvironmentShape shape;
        // The outline changes owner: the EnvironmentShape takes it and the Shape's pointer is
        // nulled so the list no longer holds it.
        shape.outline.reset(s->outline);
        s->outline = nullptr;
        // Each placement of an identical outline becomes one (x, y) entry of the shared shape.
        for (const Placement *p = s->placements.head; p; p = p->next)
            shape.placements.emplace_back(p->x, p->y);
        result.push_back(std::move(shape));
    }
    // Unlink returns the following shape, emptying the list before it leaves scope.
    for (Shape *s = shapes.head; s;) s = shapes.Unlink(s);
    return result;
}

// A copy of the list's rings.
void CopyRings(PointList &from, PointList &to) {
    from.CopyAll(to);
    // The source's flags are masked to 0 after the copy, so own rings copied again later in
    // TrimEnvironment start without flags.
    from.MaskFlags(0);
}

}  // namespace

int CompareReferences(const SRef &a, const SRef &b) {
    // SRef::Compare ignores magnification, so magnification breaks ties; references equal here are
    // the duplicates std::unique drops in InstanceEnvironment.
    if (int c = a.Compare(b)) return c;
    return Order(a.mag, b.mag);
}

int CompareVariantRecords(const VariantRecord &a, const VariantRecord &b) {
    // Sizes are compared before any content, so a record with fewer neighbours orders first
    // whatever they are.
    if (int c = Order(a.neighbours.size(), b.neighbours.size())) return c;
    if (int c = Order(a.layers.size(), b.layers.size())) return c;
    for (size_t i = 0; i < a.neighbours.size(); ++i)
        if (int c = CompareReferences(a.neighbours[i], b.neighbours[i])) return c;
    for (size_t i = 0; i < a.layers.size(); ++i)
        if (int c = CompareLayerEntries(a.layers[i], b.layers[i])) return c;
    return 0;
}

bool IsGeneratedLeafName(const std::string &name) {
    size_t end = name.size();
    auto dropDigits = [&] {
        while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    };
    auto endsWith = [&](const char *s) {
        const size_t n = std::char_traits<char>::length(s);
        return end >= n && name.compare(end - n, n, s) == 0;
    };
    // Trailing digits are dropped, then each "_torvex" with the digits before it. Example:
    // "inv_torvexh3_torvex12" drops "12", then "_torvex" and "3", leaving "inv_torvexh", which
    // ends in "_torvexh" with end 11 > 8; "_torvexh" alone has end 8 and fails.
    dropDigits();
    while (endsWith("_torvex")) {
        end -= 7;
        dropDigits();
    }
    // The suffix after an underscore and at least one character of a base name.
    return end > 8 && endsWith("_torvexh");
}

void MergeLayersInto(LayerLists &source, LayerLists &target) {
    for (auto &entry : source) {
        PointList &rings = entry.second;
        if (!rings.head) continue;
        // Each layer is oriented, united with OR1, has its holes cut in place (null output) and is
        // appended to target under the same key; the source layer is emptied either way.
        rings.Orient();
        PointList merged;
        MergeEngine::Run(&rings, &merged, MergeOp::OR1, MergeOutput::Rings);
        rings.Clear();
        if (!merged.head) continue;
        MergeEngine::Run(&merged, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
        target[entry.first].Append(merged);
    }
}

void TrimEnvironment(LayerLists &environment, LayerLists &own, int32_t margin, LayerLists &result) {
    PointList zone;
    // The zone takes copies of every own layer together, so environment on any layer is kept near
    // own geometry on any op layer.
    for (auto &entry : own) {
        entry.second.Orient();
        CopyRings(entry.second, zone);
    }
    if (margin != 0 && zone.head) {
        // Grown by twice the margin, united, shrunk back by one: the own geometry grown by the
        // margin with gaps narrower than twice the margin closed.
        PointList grown, merged, shrunk;
        // Example: margin 4 grows by 8, unites, then shrinks by 4, a net growth of 4.
        Offset(zone, grown, 2 * margin, true);
        zone.Clear();
        MergeEngine::Run(&grown, &merged, MergeOp::OR1, MergeOutput::Rings);
        grown.Clear();
        Offset(merged, shrunk, -margin, true);
        merged.Clear();
        zone.Append(shrunk);
    }
    for (auto &entry : environment) {
        PointList &env = entry.second;
        // A layer with no environment, or an empty zone, contributes nothing and its list is
        // emptied.
        if (!env.head || !zone.head) {
            env.Clear();
            continue;
        }
        // Taken through mirroring placements a ring may run clockwise; it must add, not cut.
        env.Orient();
        PointList operands, kept;
        CopyRings(zone, operands);
        // The environment is flagged as the second operand and joined after the zone copy, so AND
        // keeps the environment inside the zone.
        env.SetFlags(PointNode::SecondInput);
        operands.Append(env);
        MergeEngine::Run(&operands, &kept, MergeOp::AND, MergeOutput::Rings);
        operands.Clear();
        if (!kept.head) continue;
        auto mine = own.find(entry.first);
        // Own geometry of the same layer is then subtracted as second operand of DIFF, leaving
        // only what lies around the instance's own shapes.
        if (mine != own.end() && mine->second.head) {
            PointList ownCopy, rest;
            CopyRings(mine->second, ownCopy);
            ownCopy.SetFlags(PointNode::SecondInput);
            kept.Append(ownCopy);
            MergeEngine::Run(&kept, &rest, MergeOp::DIFF, MergeOutput::Rings);
            kept.Clear();
            kept.Append(rest);
        }
        if (!kept.head) continue;
        // Holes are cut in place; a layer left empty adds no entry to result.
        MergeEngine::Run(&kept, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
        if (kept.head) result[entry.first].Append(kept);
    }
    zone.Clear();
}

void HierarchyHandler::ComputeLayerBoxes() {
    LibraryDatabase &lib = *library;
    // nodes is grown to one entry per cell, never shrunk.
    if (lib.nodes.size() < lib.cells.size()) lib.nodes.resize(lib.cells.size());
    // A cell reads its children's boxes, so walking order backwards gives complete boxes only when
    // order lists every parent before its children.
    for (auto it = lib.order.rbegin(); it != lib.order.rend(); ++it) {
        const int32_t i = *it;
        Cell *cell = lib.cells[i];
        HierNode &node = lib.nodes[i];
        // origin is the cell's own index; NeighbourSearch reports it as a found neighbour's cell.
        node.origin = i;
        node.area = Box();
        node.area2 = Box();
        if (!cell) continue;
        IndexCellOnDemand(*cell);
        Box own = cell->IndexBox(&opLayers);
        if (!own.IsEmpty()) node.area.Merge(own);
        // Without distinct op-layer sets area2 starts as the same own box; either way the
        // children's boxes are merged in below.
        node.area2 = setsDiffer ? cell->IndexBox(&opLayers2) : node.area;
        DBSearch *refs = cell->References();
        if (!refs) continue;
        for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
            if (!n->IsItem() || !n->user) continue;
            const SRef *ref = static_cast<const SRef *>(n->user);
            const uint32_t child = ref->CellIndex();
            // Out-of-range or absent children add nothing.
            if (child >= lib.nodes.size() || !lib.cells[child]) continue;
            const HierNode &c = lib.nodes[child];
            // Each child box enters placed through the reference, so area covers the op geometry
            // of the whole subtree in the cell's frame.
            if (!c.area.IsEmpty()) node.area.Merge(ref->BoundingBox(c.area));
            if (!c.area2.IsEmpty()) node.area2.Merge(ref->BoundingBox(c.area2));
        }
    }
}

namespace {

// The descent below the parent of one instance, recording its neighbours. A level is a cell
// placed in the parent's frame; a level that cannot reach the child's op-layer geometry is left
// whole, and an enclosing instance is tested once per descent, only when something inside it
// failed to reach.
class NeighbourSearch {
  public:
    NeighbourSearch(HierarchyHandler &h, LibraryDatabase &lib, Cell &child, const Trans &toChild,
                    std::vector<SRef> &found)
        : h_(h), lib_(lib), child_(child), toChild_(toChild), found_(found) {}

    void FromParent(Cell &parent, const Box &window, const SRef &skipped) {
        // skipped_ is compared by address with index items, so ref must be the very object held in
        // the parent's index.
        skipped_ = &skipped;
        // The parent's own level uses self -1 and the identity placement.
        VisitReferences(parent, -1, Trans(), window);
    }

  private:
    // Done: the element was recorded or searched through; Climb: it failed to reach, leaving the
    // decision to the enclosing level.
    enum class Outcome { Done, Climb };

    // Whether the cell placed by `placement`, its op box 2 grown by the margin, reaches the
    // child's op-layer geometry.
    bool Reaches(int32_t cell, const Trans &placement) {
        // Op box 2 of the whole subtree, grown by the margin; an empty box never reaches.
        Box b = GrownBox(lib_.nodes[cell].area2, h_.areaMargin);
        if (b.IsEmpty()) return false;
        // The box moves from the parent's frame into the child's before the geometry lookup.
        TransformBox(IntoFrame(placement, toChild_), b);
        return lib_.HasGeometryInBox(child_, b, h_.opLayers);
    }

    // Whether the cell holds, inside the window, a shape of op layers 2 that is more than a
    // point.
    bool HasShapeInWindow(Cell &cell, const Box &window) {
        for (auto &entry : cell.indexes) {
            // Layer indexes sort below kReferenceKey, so the first reference key ends the layer
            // scan.
            if (entry.first >= kReferenceKey) break;
            // An empty opLayers2 admits every layer; otherwise the key's low 16 bits must be in
            // the set.
            if (!h_.opLayers2.empty() && !h_.opLayers2.count(entry.first & 0xFFFF)) continue;
            DBSearch &index = entry.second;
            for (DBSearchNode *item = index.FirstInBox(window); item;
                 item = index.NextInBox(item, window)) {
                if (IsTextItem(item)) continue;
                // An item wholly inside the window counts without clipping.
                if (Contains(window, item->GetBox())) return true;
                PointList ring;
                // Otherwise the item is clipped to the window; the clipped ring is discarded and
                // only whether something remained counts.
                const bool left = AppendItemInWindow(item, window, false, ring);
                ring.Clear();
                if (left) return true;
            }
        }
        return false;
    }

    Outcome Visit(int32_t cellIndex, const Trans &placement, const Box &window) {
        Cell &cell = *lib_.cells[cellIndex];
        LoadCellOnDemand(lib_, cell, true);
        IndexCellOnDemand(cell);
        if (HasShapeInWindow(cell, window)) {
            // In inverse mode a shape in the window suffices; otherwise a level whose shapes
            // cannot reach the child's geometry reports Climb and is not recorded.
            if (!h_.Inverse() && !Reaches(cellIndex, placement)) return Outcome::Climb;
            // The neighbour is recorded with its placement in the parent's frame.
            found_.emplace_back(placement, static_cast<uint32_t>(lib_.nodes[cellIndex].origin));
            return Outcome::Done;
        }
        // A level without shapes in the window is searched through its own references.
        return VisitReferences(cell, cellIndex, placement, window) ? Outcome::Done : Outcome::Climb;
    }

    // False when the level is to be left: something inside failed to reach and so did the
    // level's own instance. `self` is -1 for the parent's own level, where the instance to be
    // processed is passed over.
    bool VisitReferences(Cell &cell, int32_t self, const Trans &placement, const Box &window) {
        const bool top = self < 0;
        bool tested = false;
        // Reference indexes start at kReferenceKey and run while IsReferenceIndexKey holds.
        for (auto it = cell.indexes.lower_bound(kReferenceKey); it != cell.indexes.end(); ++it) {
            if (!IsReferenceIndexKey(it->first)) break;
            DBSearch &index = it->second;
            for (DBSearchNode *item = index.FirstInBox(window); item;
                 item = index.NextInBox(item, window)) {
                if (!item->user || (top && item->user == skipped_)) continue;
                const SRef &ref = *static_cast<const SRef *>(item->user);
                const uint32_t childIndex = ref.CellIndex();
                // Children out of range, absent or with an empty box are passed over.
                if (childIndex >= lib_.cells.size() || !lib_.cells[childIndex] ||
                    lib_.cells[childIndex]->box.IsEmpty())
                    continue;
                std::vector<Trans> elements;
                if (ref.IsArray()) {
                    const ARef &array = static_cast<const ARef &>(ref);
                    // Only array elements whose placed box meets the window are visited.
                    for (int c = 0; c < array.cols; ++c)
                        for (int r = 0; r < array.rows; ++r)
                            if (ElementMeetsWindow(array, c, r, lib_.cells[childIndex]->box,
                                                   window))
                                elements.push_back(ElementTrans(array, c, r));
                } else {
                    elements.push_back(ref);
                }
                for (const Trans &element : elements) {
                    // Each element is visited with its placement composed into the parent's frame
                    // and the window taken into the child's frame.
                    if (Visit(static_cast<int32_t>(childIndex),
                              ComposePlacement(placement, element),
                              WindowInChild(element, window)) == Outcome::Done)
                        continue;
                    // At the parent's own level failures are ignored; below it the level's own
                    // instance is tested once, on the first failure. If it reaches, later failures
                    // pass; if not, the rest of the level is abandoned.
                    if (top || tested) continue;
                    tested = true;
                    if (!Reaches(self, placement)) return false;
                }
            }
        }
        return true;
    }

    HierarchyHandler &h_;
    LibraryDatabase &lib_;
    Cell &child_;
    // Held by value: the inverse of the instance, mapping the parent's frame into the child's.
    Trans toChild_;
    std::vector<SRef> &found_;
    const SRef *skipped_ = nullptr;
};

}  // namespace

void HierarchyHandler::CollectNeighbours(int32_t parent, const Box &window, const SRef &ref,
                                         int32_t child, std::vector<SRef> &found) {
    // The inverse of the instance maps parent coordinates into the child's frame.
    Trans toChild = ref;
    toChild.Invert();
    NeighbourSearch search(*this, *library, *library->cells[child], toChild, found);
    search.FromParent(*library->cells[parent], window, ref);
}

bool HierarchyHandler::ShouldFlattenNeighbour(int32_t child, const SRef &ref, int32_t cell,
                                              const SRef &neighbour, const Box &window) {
    const Cell &c = *library->cells[child];
    const Cell &d = *library->cells[cell];
    const long double childArea = Area(c.box), cellArea = Area(d.box);
    // A leaf child always flattens outside inverse mode; in it the larger cell flattens, and equal
    // areas go by cell index. Example: equal areas, ref cell 7, neighbour cell 9: flattened.
    if (IsLeaf(child)) {
        if (!Inverse()) return true;
        return cellArea > childArea ||
               (cellArea == childArea && ref.CellIndex() <= neighbour.CellIndex());
    }
    // Non-leaf children flatten nothing when mode is above 1.
    if (mode > 1) return false;
    // A neighbour cell with at least five times the child's box area is flattened, e.g. 100
    // against 20.
    if (cellArea >= 5 * childArea) return true;
    if (d.name && IsGeneratedLeafName(*d.name)) return true;
    // The window shrunk back by the margin is the instance's placed op box up to clamping; a
    // neighbour covering it is flattened.
    const Box inner = GrownBox(window, -areaMargin);
    return Contains(neighbour.BoundingBox(d.box), inner);
}

void HierarchyHandler::BuildLayerSignature(int32_t child, LayerLists &environment,
                                           VariantRecord &record) {
    // Without geometry, record.layers stays empty.
    if (environment.NoPoints()) return;
    LayerLists result;
    // Non-leaf children and inverse mode keep the merged environment whole; a leaf otherwise keeps
    // only what lies near its own op geometry, minus that geometry.
    if (!IsLeaf(child) || Inverse()) {
        MergeLayersInto(environment, result);
    } else {
        LayerLists own;
        library->cells[child]->ExpandLayers(opLayers, own, LayerRange::Library);
        TrimEnvironment(environment, own, areaMargin, result);
    }
    for (auto &entry : result) {
        if (!entry.second.head) continue;
        entry.second.Orient();
        LayerEntry layer;
        layer.key = entry.first;
        layer.shapes = CanonicalShapes(entry.second);
        // Layers whose geometry vanished add no entry.
        if (!layer.shapes.empty()) record.layers.push_back(std::move(layer));
    }
}

VariantRecord HierarchyHandler::InstanceEnvironment(int32_t parent, const SRef &ref,
                                                    int32_t child) {
    LibraryDatabase &lib = *library;
    Cell &p = *lib.cells[parent];
    Cell &c = *lib.cells[child];
    // The window is the instance's placed op box grown by the margin, in the parent's frame.
    const Box window = GrownBox(ref.BoundingBox(lib.nodes[child].area), areaMargin);
    Trans toChild = ref;
    toChild.Invert();

    VariantRecord record;
    LayerLists environment;
    std::vector<SRef> found;
    CollectNeighbours(parent, window, ref, child, found);
    for (const SRef &neighbour : found) {
        const int32_t cell = static_cast<int32_t>(neighbour.CellIndex());
        Cell &d = *lib.cells[cell];
        // The neighbour's placement taken into the child's frame.
        const SRef placed = IntoFrame(neighbour, toChild);
        if (ShouldFlattenNeighbour(child, ref, cell, neighbour, window)) {
            Trans back = neighbour;
            back.Invert();
            // The window is taken into the neighbour cell's frame, so only its geometry inside the
            // window is expanded before being placed into the child's frame.
            Box inCell = window;
            TransformBox(back, inCell);
            LoadCellOnDemand(lib, d, true);
            IndexCellOnDemand(d);
            LayerLists taken;
            d.ExpandLayersInBox(inCell, opLayers2, taken, LayerRange::Library, false);
            for (auto &entry : taken) TransformPoints(entry.second, placed);
            environment.AppendFrom(taken);
        } else if (Inverse() && IsLeaf(child)) {
            // In inverse mode a leaf keeps an unflattened neighbour only as its placed box clipped
            // to the child's box, on the layer of the neighbour's first index key modulo 0x10000.
            Box b = d.box;
            TransformBox(placed, b);
            b = Intersection(b, c.box);
            if (!b.IsEmpty() && !d.indexes.empty())
                environment[d.indexes.begin()->first % 0x10000].AddBox(b, 0);
        } else {
            // Otherwise it stays a reference in the child's frame.
            record.neighbours.push_back(placed);
        }
    }
    // Sorted and deduplicated with the magnification-aware order, so equal environments give equal
    // records.
    std::sort(record.neighbours.begin(), record.neighbours.end(),
              [](const SRef &a, const SRef &b) { return CompareReferences(a, b) < 0; });
    record.neighbours.erase(
        std::unique(record.neighbours.begin(), record.neighbours.end(),
                    [](const SRef &a, const SRef &b) { return CompareReferences(a, b) == 0; }),
        record.neighbours.end());

    // What the parent received from its own parents passes on to the child.
    LayerLists inherited;
    // Derived geometry of the parent inside the window is mapped into the child's frame with the
    // same inverse.
    p.ExpandLayersInBox(window, opLayers2, inherited, LayerRange::Derived, false);
    for (auto &entry : inherited) TransformPoints(entry.second, toChild);
    environment.AppendFrom(inherited);

    BuildLayerSignature(child, environment, record);
    return record;
}

Box GrownBox(Box b, int32_t d) {
    // Empty boxes pass unchanged; a negative d shrinks.
    if (b.IsEmpty()) return b;
    // int64 arithmetic with ClampCoord saturates instead of wrapping: x2 = INT32_MAX - 1 grown by
    // 5 stays at INT32_MAX.
    return Box(ClampCoord(int64_t{b.x1} - d), ClampCoord(int64_t{b.y1} - d),
               ClampCoord(int64_t{b.x2} + d), ClampCoord(int64_t{b.y2} + d));
}
