/*
 * Replaces chosen instances in a parent cell by the child's own references, each composed with the
 * instance's placement, then deletes the cells that are no longer needed. Each per-cell selector
 * (large, marked or overlapping) builds a predicate and hands it to ExplodeChosen. ExplodeChosen
 * lists the accepted references in the parent's index, checks memory for what promotion will
 * create, unlinks the listed references and passes them to Promote, which inserts the composed
 * references. The library passes call PrepareWalk and then walk lib.order in reverse. Cell marks
 * are shared state: ExplodeSparse and ExplodeManual set them to pick children and clear them
 * before they return.
 */
#include "hierarchy/explode.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/db_search.h"
#include "core/message.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

namespace {

// Gives the placements a reference stands for: 1 for a single reference, cols times rows for an
// array (4 by 3 gives 12), multiplied in double so a huge array cannot overflow.
double Elements(const SRef &ref) {
    if (!ref.IsArray()) return 1;
    const ARef &array = static_cast<const ARef &>(ref);
    return static_cast<double>(array.cols) * static_cast<double>(array.rows);
}

// The references promoting the listed instances would make, counted before the parent changes.
void CheckPromotion(LibraryDatabase &lib, const Cell &parent, const std::vector<SRef *> &listed) {
    double made = 0;
    // Caches, per child cell index, the element count of that cell's placed references, so a cell
    // listed many times has its index walked only once.
    std::unordered_map<uint32_t, double> perInstance;
    for (const SRef *r : listed) {
        auto known = perInstance.emplace(r->CellIndex(), 0.0);
        // Only true on the first insertion, so the child's references are counted once.
        if (known.second) {
            DBSearch *grand = lib.cells[r->CellIndex()]->References();
            for (DBSearchNode *n = grand ? grand->First() : nullptr; n; n = grand->Next(n)) {
                const SRef *g = n->IsItem() ? static_cast<const SRef *>(n->user) : nullptr;
                if (g && PlacedChild(lib, *g)) known.first->second += Elements(*g);
            }
        }
        // A child whose placed references total 5 elements, placed by a 2 by 2 array, adds 20.
        made += known.first->second * Elements(*r);
    }
    // Runs before any reference is removed, so a failing check leaves the parent unchanged.
    CheckMemoryLeft("Exploding instances in cell " + NameOf(parent),
                    "make " + CountText(made) + " references",
                    made * static_cast<double>(ReferenceBytes()));
}

// Puts the references of each listed instance's cell into the parent in its place and frees
// the listed references. Returns the instances exploded (array elements one by one).
int64_t Promote(LibraryDatabase &lib, Cell &parent, const std::vector<SRef *> &listed) {
    int64_t instances = 0;
    DBSearch &refs = ReferenceIndexOf(parent);
    for (SRef *r : listed) {
        // One SRef per element of r; these are the placements each promoted reference is composed
        // with.
        const std::vector<SRef> placements = ElementsOf(*r);
        instances += static_cast<int64_t>(placements.size());
        DBSearch *grand = lib.cells[r->CellIndex()]->References();
        std::vector<SRef *> made;
        for (DBSearchNode *n = grand ? grand->First() : nullptr; n; n = grand->Next(n)) {
            const SRef *g = n->IsItem() ? static_cast<const SRef *>(n->user) : nullptr;
            if (!g || !PlacedChild(lib, *g)) continue;
            // Every element of every placed reference of the child is crossed with every placement
            // of r: 3 elements under a 2 by 2 array make 12 new references.
            for (const SRef &element : ElementsOf(*g))
                for (const SRef &placement : placements)
                    made.push_back(
                        new SRef(ComposePlacement(placement, element), element.CellIndex()));
        }
        // New references are indexed by the box of their cell as placed by them, and the index
        // keeps the pointer.
        for (SRef *m : made) refs.Insert(m->BoundingBox(lib.cells[m->CellIndex()]->box), m);
        // ExplodeChosen has already unlinked r from the index, so freeing it here leaves no
        // dangling item.
        delete r;
    }
    if (instances) MarkCellChanged(lib, parent);
    return instances;
}

// Explodes the instances of explodable children that `chosen` accepts, given the item's box.
int64_t ExplodeChosen(LibraryDatabase &lib, Cell &cell,
                      const std::function<bool(const SRef &, const Cell &, const Box &)> &chosen) {
    // A cell with no reference index or an empty one explodes nothing.
    DBSearch *refs = cell.References();
    if (!refs || refs->Count() <= 0) return 0;
    // Accepts only item nodes whose child is placed and explodable, and only then asks `chosen`,
    // passing the node's placed box.
    auto isChosen = [&](DBSearchNode *n) {
        SRef *ref = n->IsItem() ? static_cast<SRef *>(n->user) : nullptr;
        Cell *child = ref ? PlacedChild(lib, *ref) : nullptr;
        return child && IsExplodable(*child) && chosen(*ref, *child, n->GetBox());
    };
    std::vector<SRef *> listed;
    for (DBSearchNode *n = refs->First(); n; n = refs->Next(n))
        if (isChosen(n)) listed.push_back(static_cast<SRef *>(n->user));
    // Nothing accepted means no memory check and no change.
    if (listed.empty()) return 0;
    CheckPromotion(lib, cell, listed);
    // A second walk with the same predicate unlinks the listed nodes; Remove returns the next
    // node, so the walk continues without reading a removed one.
    for (DBSearchNode *n = refs->First(); n;) n = isChosen(n) ? refs->Remove(n) : refs->Next(n);
    return Promote(lib, cell, listed);
}

// Null slots in lib.cells are skipped; only the CellMark bit is cleared.
void ClearMarks(LibraryDatabase &lib) {
    for (Cell *cell : lib.cells)
        if (cell) cell->flags &= static_cast<uint16_t>(~Cell::CellMark);
}

void ReportRemoved(LibraryDatabase &lib, int64_t instances, int32_t cells) {
    // The cells the instances left were marked as they changed.
    MarkInfoChanged(lib);
    PrintMessage("  %d insts and %d cells were removed\n", static_cast<int>(instances), cells);
}

// The hierarchy rebuilt and sorted; returns the roots as they are now.
std::vector<bool> PrepareWalk(LibraryDatabase &lib) {
    LoadPresentCells(lib);
    lib.BuildHierarchy();
    lib.SortTopologically(0);
    lib.CollectRoots();
    return RootCells(lib);
}

// Exploding 1 and 3: children before parents, then the cells no root reaches any more go.
int32_t ExplodeAndPrune(LibraryDatabase &lib, const char *title,
                        const std::function<int64_t(Cell &)> &inCell) {
    PrintMessage("\n%s%s\n", TimeStamp(), title);
    // Roots are captured before anything is exploded, and later reachability is judged against
    // them.
    const std::vector<bool> roots = PrepareWalk(lib);
    const size_t count = lib.cells.size();
    int64_t instances = 0;
    for (auto it = lib.order.rbegin(); it != lib.order.rend(); ++it) {
        Cell *cell = lib.cells[*it];
        // Leaf cells hold no references, so they are skipped.
        if (cell && !IsLeafCell(*cell)) instances += inCell(*cell);
    }
    // When nothing was exploded, nothing is deleted and nothing is reported.
    if (instances == 0) return 0;
    // Computed after the explosions: a cell whose only instances were exploded is no longer
    // reached and is deleted below.
    const std::vector<bool> reached = ReachableFrom(lib, roots);
    int32_t deleted = 0;
    for (size_t i = 0; i < count; ++i) {
        Cell *cell = lib.cells[i];
        if (!cell || reached[i]) continue;
        DBSearch *refs = cell->References();
        // A deleted cell with no references gets the warning.
        if (!refs || refs->Count() <= 0) PrintMessage("Warning: unreferenced leaf cell removed\n");
        DeleteCell(lib, static_cast<int32_t>(i));
        ++deleted;
    }
    ReportRemoved(lib, instances, deleted);
    return deleted;
}

}  // namespace

int64_t ExplodeLargeInCell(LibraryDatabase &lib, Cell &cell, float rate) {
    // A parent of 100 by 100 at rate 0.7 gives a threshold of 7000, so an 80 by 90 placed box
    // (7200) is exploded.
    const long double threshold = BoxArea(cell.box) * rate;
    return ExplodeChosen(lib, cell, [threshold](const SRef &, const Cell &, const Box &placed) {
        return BoxArea(placed) >= threshold;
    });
}

int64_t ExplodeMarkedInCell(LibraryDatabase &lib, Cell &cell) {
    return ExplodeChosen(lib, cell, [](const SRef &, const Cell &child, const Box &) {
        return (child.flags & Cell::CellMark) != 0;
    });
}

bool MarkSparse(Cell &cell, float rate) {
    // A cell that is not explodable is never marked and its index is not read.
    if (!IsExplodable(cell)) return false;
    DBSearch &refs = *cell.References();
    long double covered = 0;
    for (DBSearchNode *n = refs.First(); n; n = refs.Next(n))
        if (n->IsItem()) covered += BoxArea(n->GetBox());
    // A 100 by 100 box at rate 0.5 with 3000 covered gives 5000 > 3000, so the cell is marked.
    if (!(BoxArea(cell.box) * rate > covered)) return false;
    cell.flags |= Cell::CellMark;
    return true;
}

int64_t ExplodeOverlappingInCell(LibraryDatabase &lib, Cell &cell, float rate) {
    DBSearch *refs = cell.References();
    if (!refs || refs->Count() <= 0) return 0;
    auto explodable = [&lib](const SRef *ref) {
        const Cell *child = ref ? PlacedChild(lib, *ref) : nullptr;
        return child && IsExplodable(*child);
    };
    struct Item {
        const SRef *ref;
        Box box;
    };
    // Explodable references and their boxes are gathered before any box query runs.
    std::vector<Item> items;
    for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
        const SRef *ref = n->IsItem() ? static_cast<const SRef *>(n->user) : nullptr;
        if (explodable(ref)) items.push_back({ref, n->GetBox()});
    }
    // An instance once listed takes no further part, as if it had left the index.
    std::unordered_set<const SRef *> listed;
    for (const Item &item : items) {
        if (listed.count(item.ref)) continue;
        const long double a = BoxArea(item.box);
        bool partnered = false;
        // Only references whose boxes meet the item's box are candidates.
        for (DBSearchNode *n = refs->FirstInBox(item.box); n; n = refs->NextInBox(n, item.box)) {
            const SRef *other = static_cast<const SRef *>(n->user);
            if (other == item.ref || listed.count(other) || !explodable(other)) continue;
            const Box box = n->GetBox();
            const long double common = BoxArea(Intersection(item.box, box));
            // The overlap must exceed `rate` of both boxes: a 10 by 10 and a 10 by 8 sharing 60 at
            // rate 0.5 pass, since 60 > 50 and 60 > 40.
            if (common > rate * a && common > rate * BoxArea(box)) {
                listed.insert(other);
                partnered = true;
            }
        }
        // An item is listed only when it found at least one partner.
        if (partnered) listed.insert(item.ref);
    }
    if (listed.empty()) return 0;
    // ExplodeChosen walks the index again and accepts a reference by pointer.
    return ExplodeChosen(lib, cell, [&listed](const SRef &ref, const Cell &, const Box &) {
        return listed.count(&ref) != 0;
    });
}

int32_t ExplodeLarge(LibraryDatabase &lib, float rate) {
    return ExplodeAndPrune(lib, "Exploding 1",
                           [&](Cell &cell) { return ExplodeLargeInCell(lib, cell, rate); });
}

int32_t ExplodeOverlapping(LibraryDatabase &lib, float rate) {
    return ExplodeAndPrune(lib, "Exploding 3",
                           [&](Cell &cell) { return ExplodeOverlappingInCell(lib, cell, rate); });
}

int32_t ExplodeSparse(LibraryDatabase &lib, float rate) {
    PrintMessage("\n%sExploding 2\n", TimeStamp());
    const std::vector<bool> roots = PrepareWalk(lib);
    // Clears stale marks so that only cells judged in this walk select children.
    ClearMarks(lib);
    int64_t instances = 0;
    std::vector<int32_t> marked;
    for (auto it = lib.order.rbegin(); it != lib.order.rend(); ++it) {
        Cell *cell = lib.cells[*it];
        if (!cell || IsLeafCell(*cell)) continue;
        // A cell's marked children are exploded first, and only then is the cell itself judged,
        // with the references it now holds.
        instances += ExplodeMarkedInCell(lib, *cell);
        if (MarkSparse(*cell, rate)) marked.push_back(*it);
    }
    // Marks are cleared even when nothing was exploded.
    ClearMarks(lib);
    if (instances == 0) return 0;
    // Only cells marked sparse are candidates for deletion, judged against the roots from before
    // the walk.
    const int32_t deleted = DeleteUnplaced(lib, marked, roots);
    ReportRemoved(lib, instances, deleted);
    return deleted;
}

int32_t ExplodeManual(LibraryDatabase &lib) {
    ClearMarks(lib);
    std::vector<int32_t> marked;
    for (int32_t c : lib.explodeCells) {
        // Indices outside lib.cells are skipped.
        if (c < 0 || static_cast<size_t>(c) >= lib.cells.size()) continue;
        Cell *cell = lib.cells[c];
        if (!cell || cell->box.IsEmpty()) continue;
        // The cell is loaded before IsExplodable is asked about it.
        EnsureLoaded(lib, *cell);
        if (!IsExplodable(*cell)) continue;
        cell->flags |= Cell::CellMark;
        marked.push_back(c);
    }
    // With no marked cell, nothing is printed and nothing changes.
    if (marked.empty()) return 0;
    PrintMessage("\n%sExploding Manual\n", TimeStamp());
    LoadPresentCells(lib);
    // The roots are taken from the existing hierarchy, without rebuilding it as the other passes
    // do.
    const std::vector<bool> roots = RootCells(lib);
    int64_t instances = 0;
    for (Cell *cell : lib.cells) {
        if (!cell || cell->box.IsEmpty() || IsLeafCell(*cell)) continue;
        // References promoted from a listed cell may place listed cells again.
        for (int64_t n; (n = ExplodeMarkedInCell(lib, *cell)) != 0;) instances += n;
    }
    ClearMarks(lib);
    if (instances == 0) return 0;
    const int32_t deleted = DeleteUnplaced(lib, marked, roots);
    ReportRemoved(lib, instances, deleted);
    return deleted;
}
