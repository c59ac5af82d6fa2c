#include "hierarchy/arrays.h"

#include <climits>
#include <string>
#include <vector>

#include "core/db_search.h"
#include "core/message.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"

namespace {

int32_t CentreLow(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
}

// Whether the index holds a single reference equal to `element`. Only references whose item
// meets the centre of the element's placed box can be equal to it.
bool HoldsEqualReference(DBSearch &refs, const SRef &element, const Box &childBox) {
    const Box placed = element.BoundingBox(childBox);
    const int32_t cx = CentreLow(placed.x1, placed.x2), cy = CentreLow(placed.y1, placed.y2);
    const Box probe(cx == INT_MAX ? cx - 1 : cx, cy == INT_MAX ? cy - 1 : cy,
                    cx == INT_MAX ? cx : cx + 1, cy == INT_MAX ? cy : cy + 1);
    for (DBSearchNode *n = refs.FirstInBox(probe); n; n = refs.NextInBox(n, probe)) {
        if (!n->user) continue;
        const SRef &other = *static_cast<const SRef *>(n->user);
        // The order ignores magnification; a differently magnified copy places other geometry.
        if (other.Compare(element) == 0 && other.mag == element.mag) return true;
    }
    return false;
}

// The elements the cell's arrays of present children would become; every reference's
// placements are checked against the coordinate range first.
double ElementsToMake(const LibraryDatabase &lib, Cell &cell) {
    DBSearch *refs = cell.References();
    if (!refs || refs->Count() <= 0) return 0;
    double elements = 0;
    for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
        const SRef *ref = n->IsItem() ? static_cast<const SRef *>(n->user) : nullptr;
        const Cell *child = ref ? PlacedChild(lib, *ref) : nullptr;
        if (!child) continue;
        CheckPlacementInRange(cell, *ref, *child);
        if (!ref->IsArray()) continue;
        const ARef &array = *static_cast<const ARef *>(ref);
        elements += static_cast<double>(array.cols) * static_cast<double>(array.rows);
    }
    return elements;
}

void CheckExpansion(const Cell &cell, double inCell, double inLibrary) {
    std::string makes = "make " + CountText(inCell) + " references";
    if (inLibrary > inCell) makes += " (" + CountText(inLibrary) + " in the library)";
    CheckMemoryLeft("Expanding the arrays of cell " + NameOf(cell), makes,
                    inLibrary * static_cast<double>(ReferenceBytes()));
}

}  // namespace

ArrayExpansion ExpandArraysInCell(LibraryDatabase &lib, Cell &cell) {
    ArrayExpansion done;
    DBSearch *refs = cell.References();
    if (!refs || refs->Count() <= 0) return done;
    const double elements = ElementsToMake(lib, cell);
    CheckExpansion(cell, elements, elements);
    std::vector<SRef *> made;
    for (DBSearchNode *n = refs->First(); n;) {
        const SRef *ref = n->IsItem() ? static_cast<const SRef *>(n->user) : nullptr;
        const Cell *child = ref && ref->IsArray() ? PlacedChild(lib, *ref) : nullptr;
        if (!child) {
            n = refs->Next(n);
            continue;
        }
        for (const SRef &element : ElementsOf(*ref))
            if (!HoldsEqualReference(*refs, element, child->box)) made.push_back(new SRef(element));
        ++done.arrays;
        n = refs->Remove(n);
        delete ref;
    }
    if (done.arrays == 0) return done;
    // Made elements enter only now: they are compared with what the cell held, not each other.
    for (SRef *element : made)
        refs->Insert(element->BoundingBox(lib.cells[element->CellIndex()]->box), element);
    done.references = static_cast<int64_t>(made.size());
    MarkCellChanged(lib, cell);
    return done;
}

ArrayExpansion ExpandArrays(LibraryDatabase &lib) {
    ArrayExpansion total;
    // Counted whole before any cell changes, so a refusal leaves the library as it was.
    double inLibrary = 0, largest = 0;
    const Cell *largestCell = nullptr;
    ForEachCellLoaded(lib, [&](int32_t, Cell &cell) {
        const double elements = ElementsToMake(lib, cell);
        inLibrary += elements;
        if (elements > largest) largest = elements, largestCell = &cell;
    });
    if (largestCell) CheckExpansion(*largestCell, largest, inLibrary);
    ForEachCellLoaded(lib, [&](int32_t, Cell &cell) {
        const ArrayExpansion done = ExpandArraysInCell(lib, cell);
        total.arrays += done.arrays;
        total.references += done.references;
    });
    if (total.arrays == 0) return total;
    PrintMessage("  %d arefs are replaced with %d srefs\n", static_cast<int>(total.arrays),
                 static_cast<int>(total.references));
    return total;
}
