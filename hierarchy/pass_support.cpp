/*
 * Implements the helpers that the hierarchy passes share over the library's cell table. They
 * resolve a reference to its child, load and delete cells, classify cells by their shape lists and
 * reference index, and walk the reference graph. RootCells and ReachableFrom both go through
 * ForEachChild, which reads each cell's index under kReferenceKey and skips free slots.
 * DeleteUnplaced compares the roots it finds now with a snapshot, so the caller must take
 * rootsBefore with RootCells before the pass changes any references.
 */
#include "hierarchy/pass_support.h"

#include "core/db_search.h"
#include "core/error.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

Cell *PlacedChild(const LibraryDatabase &lib, const SRef &ref) {
    const uint32_t index = ref.CellIndex();
    if (index >= lib.cells.size()) return nullptr;
    Cell *child = lib.cells[index];
    // A free slot and a cell with an empty box both give null, so callers treat them alike.
    return child && !child->box.IsEmpty() ? child : nullptr;
}

void EnsureLoaded(LibraryDatabase &lib, Cell &cell) {
    LoadCellOnDemand(lib, cell, false);
}

void DeleteCell(LibraryDatabase &lib, int32_t index) {
    // Negative and out-of-range indexes are ignored. Deleting an already free slot deletes null,
    // which is a no-op in C++.
    if (index < 0 || static_cast<size_t>(index) >= lib.cells.size()) return;
    delete lib.cells[index];
    lib.cells[index] = nullptr;
}

bool IsLeafCell(const Cell &cell) {
    return (cell.flags & Cell::CellLeaf) != 0;
}

bool HoldsGeometry(const Cell &cell) {
    for (const auto &entry : cell.shapeLists) {
        // Only keys below kReferenceKey count. The early exit relies on the entries being visited
        // in ascending key order.
        if (entry.first >= kReferenceKey) break;
        // A list counts only when its head is non-null, so a key with an emptied list is not
        // geometry.
        if (entry.second.head) return true;
    }
    return false;
}

bool IsExplodable(const Cell &cell) {
    auto it = cell.indexes.find(kReferenceKey);
    // The checks short-circuit, so the shape lists are scanned only for a non-leaf cell that has
    // at least one reference.
    return !IsLeafCell(cell) && it != cell.indexes.end() && it->second.Count() > 0 &&
           !HoldsGeometry(cell);
}

long double BoxArea(const Box &box) {
    if (box.IsEmpty()) return 0.0L;
    // Widening before subtracting keeps the sides from overflowing int32: x1 = -2,000,000,000 and
    // x2 = 2,000,000,000 give 4,000,000,000. The square of that, 1.6e19, would also overflow
    // int64, so the product is taken in long double.
    return static_cast<long double>(static_cast<int64_t>(box.x2) - box.x1) *
           static_cast<long double>(static_cast<int64_t>(box.y2) - box.y1);
}

DBSearch &ReferenceIndexOf(Cell &cell) {
    // try_emplace builds a DBSearch from cell.box only when the key is absent. An existing index
    // is returned as it is, whatever its extent.
    return cell.indexes.try_emplace(kReferenceKey, cell.box).first->second;
}

void AddIdentityReference(Cell &parent, int32_t child, const Box &childBox) {
    ReferenceIndexOf(parent).Insert(childBox, new SRef(Trans(), static_cast<uint32_t>(child)));
}

std::vector<SRef> ElementsOf(const SRef &ref) {
    std::vector<SRef> elements;
    if (!ref.IsArray()) {
        elements.push_back(ref);
        return elements;
    }
    const ARef &array = static_cast<const ARef &>(ref);
    // The reservation is made only when both counts are positive. A zero or negative count then
    // never becomes a huge size_t product, and the loops add nothing.
    if (array.cols > 0 && array.rows > 0)
        elements.reserve(static_cast<size_t>(array.cols) * static_cast<size_t>(array.rows));
    for (int c = 0; c < array.cols; ++c)
        for (int r = 0; r < array.rows; ++r)
            elements.emplace_back(ElementTrans(array, c, r), array.CellIndex());
    return elements;
}

namespace {

// Calls f(child index) for every reference of the cell to a present cell.
template <class F>
void ForEachChild(const LibraryDatabase &lib, const Cell &cell, F f) {
    auto it = cell.indexes.find(kReferenceKey);
    if (it == cell.indexes.end()) return;
    // First and Next are called through a non-const reference, but the loop only reads the items.
    DBSearch &refs = const_cast<DBSearch &>(it->second);
    for (DBSearchNode *n = refs.First(); n; n = refs.Next(n)) {
        // Nodes that are not items, and items without a payload, are skipped.
        if (!n->IsItem() || !n->user) continue;
        const uint32_t child = static_cast<const SRef *>(n->user)->CellIndex();
        // Unlike PlacedChild, this also reports a child whose box is empty; only out-of-range
        // children and free slots are left out.
        if (child < lib.cells.size() && lib.cells[child]) f(child);
    }
}

}  // namespace

std::vector<bool> RootCells(const LibraryDatabase &lib) {
    std::vector<bool> placed(lib.cells.size(), false);
    for (const Cell *cell : lib.cells)
        if (cell) ForEachChild(lib, *cell, [&](uint32_t child) { placed[child] = true; });
    std::vector<bool> roots(lib.cells.size(), false);
    // Free slots are never roots.
    for (size_t i = 0; i < lib.cells.size(); ++i) roots[i] = lib.cells[i] && !placed[i];
    return roots;
}

std::vector<bool> ReachableFrom(const LibraryDatabase &lib, const std::vector<bool> &starts) {
    std::vector<bool> reached(lib.cells.size(), false);
    // starts may be shorter or longer than the table. Extra entries are ignored, and free slots
    // never start a walk.
    for (size_t i = 0; i < starts.size() && i < reached.size(); ++i)
        reached[i] = starts[i] && lib.cells[i];
    std::vector<uint32_t> pending;
    for (size_t i = 0; i < reached.size(); ++i)
        if (reached[i]) pending.push_back(static_cast<uint32_t>(i));
    // This is a depth-first walk with an explicit stack. A cell is marked before it is pushed, so
    // each enters pending at most once and cycles end.
    while (!pending.empty()) {
        const uint32_t c = pending.back();
        pending.pop_back();
        // The slot is non-null here, because only present starts and present children are ever
        // pushed.
        ForEachChild(lib, *lib.cells[c], [&](uint32_t child) {
            if (reached[child]) return;
            reached[child] = true;
            pending.push_back(child);
        });
    }
    return reached;
}

void ForEachCellLoaded(LibraryDatabase &lib, const std::function<void(int32_t, Cell &)> &visit) {
    // visit may add cells (SplitCell does), so the slot is read again by index on each turn
    // instead of being held through an iterator.
    const size_t count = lib.cells.size();
    for (size_t i = 0; i < count; ++i) {
        Cell *cell = lib.cells[i];
        if (!cell || cell->box.IsEmpty()) continue;
        EnsureLoaded(lib, *cell);
        visit(static_cast<int32_t>(i), *cell);
    }
}

void LoadPresentCells(LibraryDatabase &lib) {
    ForEachCellLoaded(lib, [](int32_t, Cell &) {});
}

int32_t DeleteUnplaced(LibraryDatabase &lib, const std::vector<int32_t> &candidates,
                       const std::vector<bool> &rootsBefore) {
    const std::vector<bool> rootsNow = RootCells(lib);
    int32_t deleted = 0;
    for (int32_t c : candidates) {
        // Out-of-range and already deleted candidates are skipped. A duplicate candidate is
        // therefore deleted and counted once.
        if (c < 0 || static_cast<size_t>(c) >= rootsNow.size() || !lib.cells[c]) continue;
        // A candidate beyond the snapshot, such as a cell added after it, counts as not placed
        // before and is kept.
        const bool wasPlaced = static_cast<size_t>(c) < rootsBefore.size() && !rootsBefore[c];
        if (!wasPlaced || !rootsNow[c]) continue;
        DeleteCell(lib, c);
        ++deleted;
    }
    return deleted;
}

std::string NameOf(const Cell &cell) {
    // An unnamed cell shows as "?".
    return cell.name ? *cell.name : std::string("?");
}

void CheckPlacementInRange(const Cell &parent, const SRef &ref, const Cell &child) {
    if (PlacementInRange(ref, child.box)) return;
    const std::string message =
        "Cell " + NameOf(parent) + " places " + NameOf(child) + " beyond the coordinate range";
    throw Error(message.c_str(), ErrorDomain::Db);
}
