// The level walk of the hierarchy handler: top-down over the order list, each instance given
// the cell of its environment, variants filled and processed right after their base cell, the
// environment stored in the cells, the inverse polygons, and the merging of variants that
// ended up identical (see hierarchy/handler.h for the words).
#include <algorithm>
#include <cmath>
#include <string>

#include "core/clock.h"
#include "core/db_search.h"
#include "core/message.h"
#include "core/process_memory.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "hierarchy/handler.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

namespace {

bool HasReferences(Cell &cell) {
    // True only when the cell has a reference index holding at least one item.
    DBSearch *refs = cell.References();
    return refs && refs->Count() > 0;
}

// Region minus covering, holes cut, appended to out. The covering rings run any way round:
// reversed, every counter-clockwise one subtracts.
void AppendUncovered(PointList &covering, const Box &region, PointList &out) {
    // The covering list is emptied whether or not anything is left over. When the covering hides
    // the whole region, the merge result is empty and nothing is appended to out.
    covering.Orient();
    covering.ReverseAll();
    covering.AddBox(region, 0);
    PointList result;
    MergeEngine::Run(&covering, &result, MergeOp::OR1, MergeOutput::Rings);
    covering.Clear();
    if (!result.head) return;
    MergeEngine::Run(&result, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    out.Append(result);
}

// The tile size along one side: the side cut into ceil(side / size) tiles, rounded up to the
// grid.
int64_t TileSize(int64_t side, int64_t size, int64_t grid) {
    // For example, a side of 2500 with size 1000 gives 3 tiles of 834, which becomes 900 on a grid
    // of 100. Three tiles of 900 reach past 2500, so the caller clips the last tile.
    const int64_t count = (side + size - 1) / size;
    int64_t tile = (side + count - 1) / count;
    if (grid > 0 && tile % grid != 0) tile = (tile / grid + 1) * grid;
    return tile;
}

// Every cell with references is inverted tile by tile, and a tile that nothing covers adds its
// whole rectangle: counted for all such cells before the walk writes any of them.
void CheckInverseTiles(LibraryDatabase &lib, int32_t splitSize) {
    // A cell counts only when its box is not empty and its reference index has items. Each such
    // cell adds ceil(w / size) * ceil(h / size) tiles, so a 2500 by 1200 box with size 1000 adds
    // 6. The estimate reserves four vertices per tile, one rectangle each.
    if (splitSize <= 0) return;
    double tiles = 0, largest = 0;
    const Cell *largestCell = nullptr;
    for (Cell *cell : lib.cells) {
        if (!cell || cell->box.IsEmpty()) continue;
        DBSearch *refs = cell->References();
        if (!refs || refs->Count() <= 0) continue;
        const double w = static_cast<double>(cell->box.x2) - cell->box.x1;
        const double h = static_cast<double>(cell->box.y2) - cell->box.y1;
        const double inCell = std::ceil(w / splitSize) * std::ceil(h / splitSize);
        tiles += inCell;
        if (inCell > largest) largest = inCell, largestCell = cell;
    }
    if (!largestCell) return;
    std::string makes = "make " + CountText(largest) + " tiles";
    if (tiles > largest) makes += " (" + CountText(tiles) + " in the library)";
    CheckMemoryLeft("Inverting cell " + NameOf(*largestCell), makes,
                    tiles * 4 * static_cast<double>(FlatVertexBytes()));
}

// Each instance records the instances its window meets, and an environment not met before is
// kept until its cell is processed, so one cell's instances may keep every pair of them. The
// pairs are counted before the first instance is processed, only as far as memory could hold
// them: nested overlapping arrays are refused after that many steps instead of being walked.
void CheckEnvironments(LibraryDatabase &lib, int32_t c, int32_t margin) {
    // With fewer than two instances no pair of instances can form.
    DBSearch *refs = lib.cells[c]->References();
    if (!refs || refs->Count() <= 1) return;
    const double perNeighbour = static_cast<double>(ReferenceBytes());
    // Twice what memory holds now, so that memory others free before the check cannot let
    // a count cut short pass.
    const double enough = 2 * static_cast<double>(MemoryLeftToProcess()) / perNeighbour + 1;
    double pairs = 0;
    // Pairs are ordered, so two instances whose windows meet each other count twice. Instances
    // whose op box is empty are skipped, as ProcessCell skips them.
    for (DBSearchNode *n = refs->First(); n && pairs <= enough; n = refs->Next(n)) {
        if (!n->IsItem() || !n->user) continue;
        const SRef &ref = *static_cast<const SRef *>(n->user);
        const uint32_t ci = ref.CellIndex();
        if (ci >= lib.cells.size() || ci >= lib.nodes.size() || !lib.cells[ci] ||
            lib.nodes[ci].area.IsEmpty())
            continue;
        // The window is the instance's op box placed in the parent and grown by the margin.
        const Box window = GrownBox(ref.BoundingBox(lib.nodes[ci].area), margin);
        for (DBSearchNode *m = refs->FirstInBox(window); m && pairs <= enough;
             m = refs->NextInBox(m, window))
            if (m != n) ++pairs;
    }
    const std::string makes = pairs > enough
                                  ? "record more than " + CountText(pairs) + " neighbour references"
                                  : "record " + CountText(pairs) + " neighbour references";
    // The estimate passed on is the pair count times the bytes of one reference.
    CheckMemoryLeft("Processing the instances in cell " + NameOf(*lib.cells[c]), makes,
                    pairs * perNeighbour);
}

}  // namespace

bool HierarchyHandler::IsLeaf(int32_t cell) const {
    // An empty slot counts as not a leaf.
    const Cell *c = library->cells[cell];
    return c && (c->flags & Cell::CellLeaf) != 0;
}

HierarchyHandler::Registry *HierarchyHandler::RegistryOf(int32_t cell) {
    // Returns null when no instance has registered the cell. It never creates a registry, unlike
    // the registries_[base] lookup in AssignVariant.
    auto it = registries_.find(cell);
    return it == registries_.end() ? nullptr : &it->second;
}

int64_t &HierarchyHandler::EnvironmentCount(int32_t cell) {
    // The vector grows with zeros to reach any slot, so new variant slots at the end of the table
    // can be written.
    if (environmentCounts_.size() <= static_cast<size_t>(cell))
        environmentCounts_.resize(static_cast<size_t>(cell) + 1, 0);
    return environmentCounts_[cell];
}

void HierarchyHandler::WriteAndUnload(int32_t index) {
    LibraryDatabase &lib = *library;
    Cell *cell = lib.cells[index];
    // Cells that were not modified are only unloaded. In mode 0 the box of a modified cell is
    // grown over its derived-layer items after the cell has been written.
    if (!cell) return;
    if (cell->flags & Cell::CellModified) {
        WriteCellStream(lib, *cell);
        if (!Inverse()) {
            // The leaf covers its environment, so that windows over it find what it carries.
            for (auto &entry : cell->indexes)
                if (StoredLayerOfKey(entry.first) > kLastLibraryLayer && entry.second.Count() > 0)
                    cell->box.Merge(entry.second.ItemBox());
        }
    }
    cell->ClearLayers();
}

void HierarchyHandler::ProcessLevels() {
    LibraryDatabase &lib = *library;
    // The tile check runs before the walk writes any cell.
    if (Inverse()) CheckInverseTiles(lib, splitSize);
    // k counts loop turns, including skipped slots, and is printed in the level messages. position
    // is advanced by each branch instead; ProcessGenerated moves it past the variants it inserts.
    int32_t k = 1;
    int32_t level = 0;
    bool leafStarted = false;
    for (size_t position = 0; position < lib.order.size(); ++k) {
        const int32_t c = lib.order[position];
        Cell *cell = lib.cells[c];
        if (!cell) {
            ++position;
            continue;
        }
        // Once the first leaf has been met, no further level messages are printed. The level rises
        // by one per message, even when a node's level is higher by more than one.
        if (!leafStarted) {
            if (IsLeaf(c)) {
                leafStarted = true;
                ++level;
                PrintMessage("%s(%d) Leaf Level Started...\n", TimeStamp(), k);
            } else if (lib.nodes[c].level > level) {
                ++level;
                PrintMessage("%s(%d) Level %d Started...\n", TimeStamp(), k, level);
            }
        }
        // An excluded cell is not processed, but it is still written and unloaded below when the
        // run is inverse or the cell is a leaf.
        if (lib.excludeCells.count(c)) {
            ++position;
            PrintMessage("excluding cell %s\n", cell->name ? cell->name->c_str() : "");
        } else if (RegistryOf(c)) {
            ProcessGenerated(position);
        } else {
            // The inverse polygons are gathered before ProcessCell re-points the references and
            // are added to resultLayer only afterwards.
            PointList inverse;
            if (Inverse()) GatherInverse(c, inverse);
            // Without a registry no environment was stored in the cell, so it adds nothing to the
            // processing count.
            EnvironmentCount(c) = 0;
            if (HasReferences(*cell)) ProcessCell(c);
            ++position;
            if (Inverse()) cell->AddPolygons(inverse, resultLayer, false);
            inverse.Clear();
        }
        // In inverse mode every visited cell is written and unloaded; otherwise only leaves are,
        // and cells with references stay loaded.
        if (Inverse() || IsLeaf(c)) WriteAndUnload(c);
    }
    if (!Inverse()) return;
    // In inverse mode, every library layer key above the library layers is dropped, except the
    // reference key. The info is marked changed only when some key was removed.
    bool removed = false;
    for (auto it = lib.layers.begin(); it != lib.layers.end();) {
        if (LayerOfKey(*it) > kLastLibraryLayer && *it != kReferenceKey) {
            it = lib.layers.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) MarkInfoChanged(lib);
}

void HierarchyHandler::ProcessCell(int32_t c) {
    LibraryDatabase &lib = *library;
    DBSearch *refs = lib.cells[c]->References();
    if (!refs) return;
    // In inverse mode the cell's inverse, gathered first, has counted them already.
    if (!Inverse()) CheckEnvironments(lib, c, areaMargin);
    // Re-pointings are applied only after the loop, so every InstanceEnvironment call in it sees
    // the references with their original targets.
    std::vector<std::pair<SRef *, int32_t>> repoint;
    for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
        if (!n->IsItem() || !n->user) continue;
        SRef &ref = *static_cast<SRef *>(n->user);
        const uint32_t ci = ref.CellIndex();
        // Instances whose target is out of range, an empty slot, excluded, or has an empty op box
        // keep their target and register no environment.
        if (ci >= lib.cells.size() || !lib.cells[ci] ||
            lib.excludeCells.count(static_cast<int32_t>(ci)))
            continue;
        if (lib.nodes[ci].area.IsEmpty()) continue;
        VariantRecord record = InstanceEnvironment(c, ref, static_cast<int32_t>(ci));
        AssignVariant(c, static_cast<int32_t>(ci), ref, record, repoint);
    }
    // Only the index bits are replaced; the array bit of the cell field is kept.
    for (const auto &change : repoint)
        change.first->cell =
            (change.first->cell & SRef::kArrayBit) | static_cast<uint32_t>(change.second);
}

void HierarchyHandler::AssignVariant(int32_t parent, int32_t child, SRef &ref,
                                     VariantRecord &record,
                                     std::vector<std::pair<SRef *, int32_t>> &repoint) {
    LibraryDatabase &lib = *library;
    // Instances are registered under the base cell, so an instance already pointing at a variant
    // joins the same registry as its base.
    const int32_t base = lib.nodes[child].origin;
    const int32_t placed = static_cast<int32_t>(ref.CellIndex());
    Registry &registry = registries_[base];
    auto &records = registry.records;
    // The first environment met keeps the placed cell as its carrier, and the instance is left
    // unchanged.
    if (registry.counter == 0) {
        registry.counter = 1;
        record.cell = placed;
        records.push_back(std::move(record));
        return;
    }
    // The records stay sorted by CompareVariantRecords, so a binary search finds an equal
    // environment or the position for a new one.
    auto at = std::lower_bound(records.begin(), records.end(), record,
                               [](const VariantRecord &a, const VariantRecord &b) {
                                   return CompareVariantRecords(a, b) < 0;
                               });
    // An equal environment re-points the instance to its carrier only when that carrier differs
    // from the cell now placed.
    if (at != records.end() && CompareVariantRecords(*at, record) == 0) {
        if (at->cell != placed) {
            repoint.emplace_back(&ref, at->cell);
            lib.AddVariantNode(parent, placed, at->cell);
            MarkCellChanged(lib, *lib.cells[parent]);
        }
        return;
    }
    // The raised counter is the number passed to UniqueCellName, so the third distinct environment
    // of a base asks for number 3 with variantSuffix.
    ++registry.counter;
    std::string name;
    const Cell *baseCell = lib.cells[base];
    lib.UniqueCellName(baseCell && baseCell->name ? *baseCell->name : std::string(), variantSuffix,
                       registry.counter, name);
    const int32_t variant = lib.NewCell(name);
    MarkNamesChanged(lib);
    record.cell = variant;
    // Inserting at the search position keeps the records sorted. The new cell's origin is set to
    // the base so that later passes know which cell it was copied from.
    records.insert(at, std::move(record));
    lib.AddVariantNode(parent, placed, variant);
    lib.nodes[variant].origin = base;
    repoint.emplace_back(&ref, variant);
    MarkCellChanged(lib, *lib.cells[parent]);
}

void HierarchyHandler::ProcessGenerated(size_t &position) {
    LibraryDatabase &lib = *library;
    const int32_t c = lib.order[position];
    ++position;
    Cell &base = *lib.cells[c];
    Registry &registry = *RegistryOf(c);
    // The message is printed only for a base with 501 or more distinct environments, its box given
    // in rounded nanometres.
    if (registry.counter >= 501) {
        const double unit = lib.unitsPerNm;
        PrintMessage("  %d cells generated from %s (%dX%d)nm\n", registry.counter,
                     base.name ? base.name->c_str() : "",
                     static_cast<int>(
                         std::floor((static_cast<double>(base.box.x2) - base.box.x1) / unit + 0.5)),
                     static_cast<int>(std::floor(
                         (static_cast<double>(base.box.y2) - base.box.y1) / unit + 0.5)));
    }
    // Each variant is inserted into the order list right after the base. For a base at position 5
    // with two variants, they take positions 6 and 7, and position ends at 8.
    for (VariantRecord &record : registry.records) {
        const int32_t v = record.cell;
        if (v != c) {
            lib.order.insert(lib.order.begin() + static_cast<std::ptrdiff_t>(position), v);
            ++position;
            // The variant receives the base's indexed contents. It gets links to its children when
            // the base places any, before its own instances are processed.
            Cell::CopyIndexed(base, *lib.cells[v]);
            if (HasReferences(base)) lib.AddCellLinks(v);
        }
        // The base's own record, carried by the base itself, is stored here too, but the base is
        // processed only after all its variants.
        AddEnvironment(record, v);
        if (v == c) continue;
        Cell &variant = *lib.cells[v];
        PointList inverse;
        if (Inverse()) GatherInverse(v, inverse);
        // A variant with references has its instances processed and its derived layers dropped,
        // and it counts no environment vertices. A variant without references counts its full
        // vertex count.
        if (HasReferences(variant)) {
            ProcessCell(v);
            variant.DropDerivedLayers();
            EnvironmentCount(v) = 0;
        } else {
            EnvironmentCount(v) = variant.VertexCount(true);
        }
        if (Inverse()) {
            variant.DropDerivedLayers();
            variant.AddPolygons(inverse, resultLayer, false);
        }
        inverse.Clear();
        if (Inverse() || IsLeaf(v)) WriteAndUnload(v);
    }
    PointList inverse;
    if (Inverse()) GatherInverse(c, inverse);
    if (HasReferences(base)) {
        ProcessCell(c);
        base.DropDerivedLayers();
        EnvironmentCount(c) = 0;
    } else {
        if (Inverse()) base.DropDerivedLayers();
        EnvironmentCount(c) = base.VertexCount(true);
    }
    // The base gets its inverse polygons last, after its variants have been filled, processed and
    // possibly written.
    if (Inverse()) base.AddPolygons(inverse, resultLayer, true);
    inverse.Clear();
    // In mode 0 the registry of a non-leaf base is kept, because FinishGenerated needs its
    // records.
    if (Inverse() || IsLeaf(c)) registries_.erase(c);
}

void HierarchyHandler::AddEnvironment(VariantRecord &record, int32_t index) {
    LibraryDatabase &lib = *library;
    Cell &cell = *lib.cells[index];
    // The neighbours go into the second reference index, which is created when absent with the
    // cell box grown by the margin. Each neighbour is copied and indexed with the box of the cell
    // it places, or an empty box when that slot is empty.
    if (!record.neighbours.empty()) {
        DBSearch &refs =
            cell.indexes.try_emplace(kSecondReferenceKey, GrownBox(cell.box, areaMargin))
                .first->second;
        for (const SRef &neighbour : record.neighbours) {
            const Cell *placed = lib.cells[neighbour.CellIndex()];
            SRef *copy = new SRef(neighbour);
            refs.Insert(copy->BoundingBox(placed ? placed->box : Box()), copy);
        }
        record.neighbours.clear();
    }
    // A leaf's environment layers are also registered in the library, and the leaf is marked
    // changed.
    const bool leaf = IsLeaf(index);
    for (LayerEntry &entry : record.layers) {
        // Environment geometry of key L is stored under L | kFirstDerivedKey.
        const int32_t key = entry.key | kFirstDerivedKey;
        if (leaf) {
            AddStoredLayer(lib, key);
            MarkCellChanged(lib, cell);
        }
        CPgonList &shapes = cell.shapeLists[key];
        DBSearch &items = cell.indexes.try_emplace(key, cell.box).first->second;
        for (EnvironmentShape &shape : entry.shapes) {
            const Box outlineBox = shape.outline->BoundingBox();
            // Ownership of the outline moves to the shape list. Each placement is indexed with the
            // outline's box moved to that placement.
            Shape *stored = shapes.Add(shape.outline.release());
            for (const Point &at : shape.placements) {
                Placement *placement = stored->placements.Add(stored, at.x, at.y);
                items.Insert(MovedBox(outlineBox, at.x, at.y), placement);
            }
        }
    }
    // The record is emptied, so storing the same record a second time adds nothing.
    record.layers.clear();
}

void HierarchyHandler::GatherInverse(int32_t index, PointList &out) {
    LibraryDatabase &lib = *library;
    Cell &cell = *lib.cells[index];
    IndexCellOnDemand(cell);
    if (cell.box.IsEmpty()) return;
    PointList covering;
    // For a leaf, only its own geometry on keys below the reference key covers its box.
    if (IsLeaf(index)) {
        for (auto &entry : cell.indexes)
            if (entry.first < kReferenceKey) GatherPolygons(entry.second, covering, false);
        AppendUncovered(covering, cell.box, out);
        return;
    }
    // Overlapping children cross one another in the merge as their instances meet in the
    // environments that follow.
    CheckEnvironments(lib, index, areaMargin);
    // The placed children and the neighbours, as rectangles.
    std::vector<DBSearch *> placed;
    // The covering uses the reference index and whichever index follows it in key order, each item
    // as its rectangle.
    auto refs = cell.indexes.find(kReferenceKey);
    if (refs != cell.indexes.end()) {
        placed.push_back(&refs->second);
        if (std::next(refs) != cell.indexes.end()) placed.push_back(&std::next(refs)->second);
    }
    // Only mode 1 adds the cell's own geometry to the covering; higher modes use only the placed
    // rectangles.
    const bool withOwn = mode == 1;
    const int64_t w = int64_t{cell.box.x2} - cell.box.x1, h = int64_t{cell.box.y2} - cell.box.y1;
    // A cell with no split size, or one no larger than the split size on either side, is inverted
    // in a single merge.
    if (splitSize <= 0 || (w <= splitSize && h <= splitSize)) {
        if (withOwn)
            for (auto &entry : cell.indexes)
                if (entry.first < kReferenceKey) GatherPolygons(entry.second, covering, false);
        for (DBSearch *index : placed)
            for (DBSearchNode *n = index->First(); n; n = index->Next(n))
                if (n->IsItem()) covering.AddBox(n->GetBox(), 0);
        AppendUncovered(covering, cell.box, out);
        return;
    }
    // Tile sides are rounded up to a grid of 100 nm in database units. nx and ny count tiles of
    // exactly splitSize, so with larger tile sides the trailing tiles may start at or past the box
    // edge and are skipped. A side of 2500 gives tiles at 0, 900 and 1800, the last one clipped to
    // 700.
    const int64_t grid = static_cast<int64_t>(100 * lib.unitsPerNm);
    const int64_t tileW = TileSize(w, splitSize, grid), tileH = TileSize(h, splitSize, grid);
    const int64_t nx = (w + splitSize - 1) / splitSize, ny = (h + splitSize - 1) / splitSize;
    for (int64_t i = 0; i < nx; ++i) {
        for (int64_t j = 0; j < ny; ++j) {
            const int64_t x1 = cell.box.x1 + i * tileW, y1 = cell.box.y1 + j * tileH;
            const int64_t x2 = std::min<int64_t>(x1 + tileW, cell.box.x2);
            const int64_t y2 = std::min<int64_t>(y1 + tileH, cell.box.y2);
            if (x1 >= x2 || y1 >= y2) continue;
            const Box tile(static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                           static_cast<int32_t>(x2), static_cast<int32_t>(y2));
            if (withOwn)
                for (auto &entry : cell.indexes)
                    if (entry.first < kReferenceKey)
                        GatherPolygonsInBox(entry.second, tile, covering, false, false);
            for (DBSearch *index : placed)
                for (DBSearchNode *n = index->FirstInBox(tile); n; n = index->NextInBox(n, tile))
                    if (Overlaps(n->GetBox(), tile)) covering.AddBox(n->GetBox(), 0);
            // A tile that nothing touches is added whole, without a merge.
            if (!covering.head) {
                out.AddBox(tile, 0);
                continue;
            }
            AppendUncovered(covering, tile, out);
        }
    }
}

int32_t HierarchyHandler::FinishGenerated() {
    LibraryDatabase &lib = *library;
    auto &order = lib.order;
    auto it = order.rbegin();
    // Trailing leaves in the order list have their origin reset to themselves and are never
    // settled.
    for (; it != order.rend() && IsLeaf(*it); ++it) lib.nodes[*it].origin = *it;
    int32_t deleted = 0;
    // The references of one cell pointed at the cells their targets stand for, its box
    // recomputed from them; the sorted references when asked.
    auto settle = [&](int32_t k, std::vector<SRef> *listed) {
        Cell &cell = *lib.cells[k];
        cell.box = Box();
        DBSearch *refs = cell.References();
        if (!refs) return;
        std::vector<SRef *> moved;
        for (DBSearchNode *n = refs->First(); n;) {
            if (!n->IsItem() || !n->user) {
                n = refs->Next(n);
                continue;
            }
            SRef *ref = static_cast<SRef *>(n->user);
            const uint32_t target = ref->CellIndex();
            const int32_t stands =
                target < lib.nodes.size() ? lib.nodes[target].origin : static_cast<int32_t>(target);
            if (stands != static_cast<int32_t>(target)) {
                ref->cell = (ref->cell & SRef::kArrayBit) | static_cast<uint32_t>(stands);
                MarkCellChanged(lib, cell);
                moved.push_back(ref);
                n = refs->Remove(n);
            } else {
                n = refs->Next(n);
            }
            const Cell *child = lib.cells[ref->CellIndex()];
            if (child && !child->box.IsEmpty()) cell.box.Merge(ref->BoundingBox(child->box));
            if (listed) listed->push_back(*ref);
        }
        // A re-pointed reference is indexed again with the box of the cell it now places.
        for (SRef *ref : moved) {
            const Cell *child = lib.cells[ref->CellIndex()];
            refs->Insert(ref->BoundingBox(child ? child->box : Box()), ref);
        }
        if (listed)
            std::sort(listed->begin(), listed->end(),
                      [](const SRef &a, const SRef &b) { return CompareReferences(a, b) < 0; });
    };
    // The walk runs from the end of the order list toward the front. A parent is therefore settled
    // after its children have set their origins, so its references move to the variants that
    // survive.
    for (; it != order.rend(); ++it) {
        const int32_t i = *it;
        if (!lib.cells[i]) continue;
        Registry *registry = RegistryOf(i);
        // A cell without a registry whose origin is another cell has that origin reset. Its
        // references are not settled on this visit.
        if (!registry) {
            if (lib.nodes[i].origin != i)
                lib.nodes[i].origin = i;
            else
                settle(i, nullptr);
            continue;
        }
        std::set<int32_t> carriers;
        for (const VariantRecord &record : registry->records) carriers.insert(record.cell);
        const int32_t counter = registry->counter;
        registries_.erase(i);
        std::vector<std::pair<int32_t, std::vector<SRef>>> done;
        for (int32_t k : carriers) {
            if (!lib.cells[k]) continue;
            std::vector<SRef> listed;
            // With a single environment the carrier is only settled. Otherwise its sorted
            // references are compared with those of the carriers already kept.
            settle(k, counter > 1 ? &listed : nullptr);
            if (counter <= 1) continue;
            int32_t same = k;
            for (const auto &earlier : done) {
                if (earlier.second.size() != listed.size()) continue;
                bool equal = true;
                for (size_t r = 0; equal && r < listed.size(); ++r)
                    equal = CompareReferences(earlier.second[r], listed[r]) == 0;
                if (equal) {
                    same = earlier.first;
                    break;
                }
            }
            // For carriers {7, 12, 15} where 12 lists the same references as 7, origin[12] becomes
            // 7 and 12 is deleted. Parents settled later then point at 7.
            lib.nodes[k].origin = same;
            if (same != k) {
                DeleteCell(lib, k);
                ++deleted;
            } else {
                done.emplace_back(k, std::move(listed));
            }
        }
    }
    return deleted;
}
