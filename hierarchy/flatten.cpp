/*
 * Replaces chosen instances by the geometry of their child's whole hierarchy and deletes the cells
 * that are no longer needed. SmallChildren and ListedChildren give the Chosen predicates.
 * CheckFlattening uses them to estimate the vertices before anything changes; FlattenChosen uses
 * them to extract each accepted instance, element by element, into per-layer polygon lists that
 * are added to the parent. FlattenSmall flattens only into the cells that stay and deletes the
 * rest. FlattenCells flattens into every non-leaf cell and hands the flatten set to DeleteUnplaced
 * together with the roots it had before.
 */
#include "hierarchy/flatten.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/db_search.h"
#include "core/message.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"

namespace {

// Small when the width or the height is at most `size`; a 5000 by 20 box is small for size 50. The
// subtraction is done in int64 so wide coordinates cannot overflow.
bool IsSmall(const Box &box, int32_t size) {
    return static_cast<int64_t>(box.x2) - box.x1 <= size ||
           static_cast<int64_t>(box.y2) - box.y1 <= size;
}

using Chosen = std::function<bool(uint32_t, const Cell &)>;

// What flattening the chosen instances of every cell that stays (`stays`, or every cell
// when it is empty) would place, counted before any cell changes; each placement checked
// against the coordinate range.
void CheckFlattening(LibraryDatabase &lib, const Chosen &chosen, const std::vector<bool> &stays) {
    FlatTallies tallies(lib);
    FlatTally total, largest;
    const Cell *largestCell = nullptr;
    for (size_t i = 0; i < lib.cells.size(); ++i) {
        Cell *cell = lib.cells[i];
        // An empty `stays` means every non-leaf cell is counted.
        if (!cell || IsLeafCell(*cell) || (!stays.empty() && !stays[i])) continue;
        DBSearch *refs = cell->References();
        if (!refs || refs->Count() <= 0) continue;
        FlatTally inCell;
        for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
            const SRef *ref = n->IsItem() ? static_cast<const SRef *>(n->user) : nullptr;
            Cell *child = ref ? PlacedChild(lib, *ref) : nullptr;
            if (!child || !chosen(ref->CellIndex(), *child)) continue;
            // Each chosen placement is checked against the coordinate range before it is counted.
            CheckPlacementInRange(*cell, *ref, *child);
            double elements = 1;
            if (ref->IsArray()) {
                const ARef &array = *static_cast<const ARef *>(ref);
                elements = static_cast<double>(array.cols) * static_cast<double>(array.rows);
            }
            inCell.Add(tallies.Whole(*child), elements);
        }
        total.Add(inCell);
        // The cell with the most vertices is kept, so the message can name it.
        if (inCell.vertices > largest.vertices) largest = inCell, largestCell = cell;
    }
    // No cell chose any instance, so there is nothing to check.
    if (!largestCell) return;
    std::string makes = "place " + CountText(largest.polygons) + " polygons with " +
                        CountText(largest.vertices) + " vertices";
    if (total.vertices > largest.vertices)
        makes += " (" + CountText(total.vertices) + " vertices in the library)";
    CheckMemoryLeft("Flattening instances into cell " + NameOf(*largestCell), makes,
                    total.vertices * static_cast<double>(FlatVertexBytes()));
}

// Flattens the cell's instances of the children `chosen` accepts into its shapes, with or
// without keeping per-layer indexes. Returns the instances flattened.
int64_t FlattenChosen(LibraryDatabase &lib, Cell &cell, bool withIndex, const Chosen &chosen) {
    DBSearch *refs = cell.References();
    if (!refs || refs->Count() <= 0) return 0;
    int64_t instances = 0;
    LayerLists gathered;
    const std::set<int32_t> allLayers;
    for (DBSearchNode *n = refs->First(); n;) {
        const SRef *ref = n->IsItem() ? static_cast<const SRef *>(n->user) : nullptr;
        Cell *child = ref ? PlacedChild(lib, *ref) : nullptr;
        if (!child || !chosen(ref->CellIndex(), *child)) {
            n = refs->Next(n);
            continue;
        }
        // Each array element is extracted over the child's whole box and counts as one instance.
        for (const SRef &element : ElementsOf(*ref)) {
            lib.ExtractArea(*child, child->box, element, allLayers, gathered, false);
            ++instances;
        }
        // The node is removed first, and Remove returns the next node, so the reference is freed
        // only after the index no longer holds it.
        n = refs->Remove(n);
        delete ref;
    }
    if (instances == 0) return 0;
    // A parent left with no references loses its reference index and is flagged as a leaf.
    if (refs->Count() <= 0) {
        cell.indexes.erase(kReferenceKey);
        cell.flags |= Cell::CellLeaf;
    }
    // The gathered polygons are added once per layer, after all the extractions.
    for (auto &entry : gathered) cell.AddPolygons(entry.second, entry.first, withIndex);
    MarkCellChanged(lib, cell);
    return instances;
}

void ReportFlattened(LibraryDatabase &lib, int64_t instances, int32_t cells) {
    // Nothing flattened and nothing deleted means no message and no dirty flags.
    if (instances == 0 && cells == 0) return;
    PrintMessage("  %d instances of %d cells are flattened\n", static_cast<int>(instances), cells);
    MarkNamesChanged(lib);
    DBSearch::Report(false);
}

Chosen SmallChildren(int32_t size) {
    return [size](uint32_t, const Cell &child) { return IsSmall(child.box, size); };
}

Chosen ListedChildren(const LibraryDatabase &lib) {
    // Captures lib by reference, so the predicate must not outlive the library.
    return [&lib](uint32_t index, const Cell &) {
        return lib.flattenCells.count(static_cast<int32_t>(index)) != 0;
    };
}

}  // namespace

int64_t FlattenSmallInCell(LibraryDatabase &lib, Cell &cell, int32_t size) {
    return FlattenChosen(lib, cell, true, SmallChildren(size));
}

int32_t FlattenSmall(LibraryDatabase &lib, int32_t size) {
    PrintMessage("\n%sFlattenning\n", TimeStamp());
    LoadPresentCells(lib);
    // Only cells that stay are flattened into: the large ones and every top cell, which no
    // instance could take in, however small.
    const size_t count = lib.cells.size();
    // Top cells always stay, however small they are.
    std::vector<bool> stays = RootCells(lib);
    for (size_t i = 0; i < count; ++i)
        if (lib.cells[i] && !IsSmall(lib.cells[i]->box, size)) stays[i] = true;
    // The estimate runs before any cell changes, so a failing check leaves the library as it was.
    CheckFlattening(lib, SmallChildren(size), stays);
    int64_t instances = 0;
    ForEachCellLoaded(lib, [&](int32_t index, Cell &cell) {
        if (!IsLeafCell(cell) && stays[static_cast<size_t>(index)])
            instances += FlattenSmallInCell(lib, cell, size);
    });
    int32_t deleted = 0;
    for (size_t i = 0; i < count; ++i) {
        // Every cell that does not stay is deleted, whether or not any of its instances were
        // flattened.
        if (!lib.cells[i] || stays[i]) continue;
        DeleteCell(lib, static_cast<int32_t>(i));
        ++deleted;
    }
    ReportFlattened(lib, instances, deleted);
    return deleted;
}

int64_t FlattenGivenInCell(LibraryDatabase &lib, Cell &cell) {
    return FlattenChosen(lib, cell, false, ListedChildren(lib));
}

int32_t FlattenCells(LibraryDatabase &lib) {
    PrintMessage("\n%sFlattenning given cells\n", TimeStamp());
    LoadPresentCells(lib);
    CheckFlattening(lib, ListedChildren(lib), {});
    // Roots are taken before flattening, so DeleteUnplaced judges against the hierarchy as it was.
    const std::vector<bool> rootsBefore = RootCells(lib);
    int64_t instances = 0;
    for (Cell *cell : lib.cells)
        if (cell && !IsLeafCell(*cell)) instances += FlattenGivenInCell(lib, *cell);
    const std::vector<int32_t> listed(lib.flattenCells.begin(), lib.flattenCells.end());
    const int32_t deleted = DeleteUnplaced(lib, listed, rootsBefore);
    ReportFlattened(lib, instances, deleted);
    return deleted;
}
