#include "layoutdb/parent_boxes.h"

#include <algorithm>

#include "core/db_search.h"
#include "core/error.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

namespace {

bool Live(const LibraryDatabase &lib, int32_t cell) {
    return cell >= 0 && static_cast<size_t>(cell) < lib.cells.size() && lib.cells[cell];
}

// The references of every cell in memory for the walk: those of cells that hold nothing are
// read, and let go again when the object goes unless the cell was changed meanwhile.
class ReferencesRead {
  public:
    explicit ReferencesRead(LibraryDatabase &lib) : lib_(lib) {
        try {
            for (Cell *cell : lib_.cells) {
                if (!cell || !HoldsNothing(*cell) || cell->fileNumber == 0 || cell->refOffset < 0)
                    continue;
                read_.push_back(cell);
                lib_.LoadReferences(cell);
            }
            lib_.CloseCellData();
        } catch (const Error &) {
            Release();
            throw;
        }
    }
    ~ReferencesRead() { Release(); }
    ReferencesRead(const ReferencesRead &) = delete;
    ReferencesRead &operator=(const ReferencesRead &) = delete;

  private:
    void Release() {
        for (Cell *cell : read_)
            if (!(cell->flags & Cell::CellModified)) cell->ClearLayers();
        read_.clear();
    }
    LibraryDatabase &lib_;
    std::vector<Cell *> read_;
};

// For each cell, the cells whose references place it, each once.
std::vector<std::vector<int32_t>> ParentsOf(LibraryDatabase &lib) {
    std::vector<std::vector<int32_t>> parents(lib.cells.size());
    for (size_t p = 0; p < lib.cells.size(); ++p) {
        Cell *cell = lib.cells[p];
        DBSearch *refs = cell ? cell->References() : nullptr;
        if (!refs) continue;
        for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
            if (!n->IsItem() || !n->user) continue;
            const int32_t child = static_cast<int32_t>(static_cast<SRef *>(n->user)->CellIndex());
            if (!Live(lib, child)) continue;
            // A parent's references are all seen in a row: it can only be the last entered.
            std::vector<int32_t> &of = parents[static_cast<size_t>(child)];
            if (of.empty() || of.back() != static_cast<int32_t>(p))
                of.push_back(static_cast<int32_t>(p));
        }
    }
    return parents;
}

}  // namespace

bool CoverPlacedChildren(LibraryDatabase &lib, Cell &cell) {
    DBSearch *refs = cell.References();
    if (!refs || refs->Count() <= 0) return false;
    std::vector<Cell *> &cells = lib.cells;
    Box placed;
    SList held;
    for (DBSearchNode *n = refs->First(); n;) {
        if (!n->IsItem() || !n->user) {
            n = refs->Next(n);
            continue;
        }
        SRef *ref = static_cast<SRef *>(n->user);
        uint32_t child = ref->CellIndex();
        // References to free slots and empty cells are passed over.
        if (child >= cells.size() || !cells[child] || cells[child]->box.IsEmpty()) {
            n = refs->Next(n);
            continue;
        }
        Box b = ref->BoundingBox(cells[child]->box);
        placed.Merge(b);
        if (b == n->GetBox()) {
            n = refs->Next(n);
            continue;
        }
        SListNode *keep = SList::AllocNode();
        keep->data = ref;
        keep->next = held.head;
        held.head = keep;
        if (!held.tail) held.tail = keep;
        ++held.count;
        n = refs->Remove(n);
    }
    for (SListNode *k = held.head; k; k = k->next) {
        SRef *ref = static_cast<SRef *>(k->data);
        refs->Insert(ref->BoundingBox(cells[ref->CellIndex()]->box), ref);
    }
    held.Clear();
    if (refs->ItemBox() != placed) {
        // The items' box only ever grows: a fresh index holds exactly the present items.
        DBSearch fresh(refs->Extent());
        refs->ReinsertAll(fresh);
        refs->Clear();
        *refs = std::move(fresh);
    }
    if (!Contains(cell.box, placed) && !placed.IsEmpty()) {
        cell.box.Merge(placed);
        return true;
    }
    return false;
}

void CoverGrownCells(LibraryDatabase &lib, const std::vector<int32_t> &grown) {
    // Nothing places a root while the roots are those of the present hierarchy.
    const bool allRoots = std::all_of(grown.begin(), grown.end(), [&](int32_t c) {
        return !Live(lib, c) || std::find(lib.roots.begin(), lib.roots.end(), c) != lib.roots.end();
    });
    if (allRoots && !lib.hierarchyChanged) return;

    ReferencesRead read(lib);
    const std::vector<std::vector<int32_t>> parents = ParentsOf(lib);
    const size_t count = lib.cells.size();
    // The grown cells and every cell above them, and how many of each one's children among
    // them are still to be covered: a cell is covered after all of those.
    enum : uint8_t { kOut, kGrown, kAbove };
    std::vector<uint8_t> role(count, kOut);
    std::vector<int32_t> reached;
    for (int32_t c : grown) {
        if (!Live(lib, c) || role[static_cast<size_t>(c)] != kOut) continue;
        role[static_cast<size_t>(c)] = kGrown;
        reached.push_back(c);
    }
    for (size_t k = 0; k < reached.size(); ++k) {
        for (int32_t p : parents[static_cast<size_t>(reached[k])]) {
            if (role[static_cast<size_t>(p)] == kAbove) continue;
            if (role[static_cast<size_t>(p)] == kOut) reached.push_back(p);
            role[static_cast<size_t>(p)] = kAbove;
        }
    }
    std::vector<int32_t> pending(count, 0);
    for (int32_t c : reached)
        for (int32_t p : parents[static_cast<size_t>(c)]) ++pending[static_cast<size_t>(p)];
    std::vector<int32_t> ready;
    for (int32_t c : reached)
        if (pending[static_cast<size_t>(c)] == 0) ready.push_back(c);
    bool grew = false;
    while (!ready.empty()) {
        const int32_t c = ready.back();
        ready.pop_back();
        if (role[static_cast<size_t>(c)] == kAbove)
            grew = CoverPlacedChildren(lib, *lib.cells[static_cast<size_t>(c)]) || grew;
        for (int32_t p : parents[static_cast<size_t>(c)])
            if (--pending[static_cast<size_t>(p)] == 0) ready.push_back(p);
    }
    if (grew) MarkInfoChanged(lib);
}
