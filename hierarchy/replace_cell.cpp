/*
 * Edits references across the cell table while keeping cells in memory only as far as each step
 * needs them. CellsBelow and Containers read references through a WalkReads object. It records
 * each cell it reads and unloads that cell when it is destroyed, unless the cell was marked
 * modified meanwhile. ReplaceCell and RemoveCell first collect the containers, then read each in
 * full with LoadForEditing, and only then change reference items. A failed read therefore throws
 * before any item has changed. ReferenceGraphLoad reads references for the whole table and keeps
 * them for the lifetime of the object.
 */
#include "hierarchy/replace_cell.h"

#include <algorithm>
#include <string>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/parent_boxes.h"

namespace {

const char *NameText(const Cell *cell) {
    // A null cell or an unnamed cell gives an empty string, so message building never dereferences
    // null.
    return cell && cell->name ? cell->name->c_str() : "";
}

Cell *LiveCell(const LibraryDatabase &lib, int64_t index) {
    // Taking int64 lets a negative int32 through to the same range check, which rejects it.
    if (index < 0 || static_cast<uint64_t>(index) >= lib.cells.size()) return nullptr;
    return lib.cells[static_cast<size_t>(index)];
}

Cell &RequireCell(const LibraryDatabase &lib, int64_t index) {
    Cell *cell = LiveCell(lib, index);
    // A free slot is rejected exactly like an out-of-range index.
    if (!cell) throw Error("Cell id invalid", ErrorDomain::Db);
    return *cell;
}

// The cells a walk read for their references alone; they are unloaded again when it ends,
// unless they were changed meanwhile.
class WalkReads {
  public:
    explicit WalkReads(LibraryDatabase &lib) : lib_(lib) {}
    ~WalkReads() { Release(); }
    WalkReads(const WalkReads &) = delete;
    WalkReads &operator=(const WalkReads &) = delete;

    void NeedReferences(Cell &cell) {
        // Only a cell that holds nothing and has a stream is read. Cells with data in memory,
        // fileNumber 0 or a negative refOffset are neither read nor recorded, so Release never
        // unloads data it did not read.
        if (!HoldsNothing(cell) || cell.fileNumber == 0 || cell.refOffset < 0) return;
        // Entered first, so that a read failing half-way is unloaded too.
        loaded_.push_back(&cell);
        lib_.LoadReferences(&cell);
    }

    // Release also runs from the destructor, so it must not throw. loaded_ is cleared, so a second
    // call unloads nothing again.
    void Release() noexcept {
        for (Cell *cell : loaded_)
            if (!(cell->flags & Cell::CellModified)) cell->ClearLayers();
        loaded_.clear();
        try {
            lib_.CloseCellData();
        } catch (const Error &) {
            // Nothing was written through it: there is nothing to lose.
        }
    }

  private:
    LibraryDatabase &lib_;
    std::vector<Cell *> loaded_;
};

template <typename Visit>
void ForEachReference(Cell &cell, Visit visit) {
    DBSearch *refs = cell.References();
    // A cell without a reference index, or with an empty one, visits nothing.
    if (!refs || refs->Count() <= 0) return;
    for (DBSearchNode *n = refs->First(); n; n = refs->Next(n))
        if (n->IsItem() && n->user) visit(*static_cast<SRef *>(n->user));
}

// One flag per slot: the parent and every cell it reaches (every cell for kEveryCell).
std::vector<char> CellsBelow(LibraryDatabase &lib, int32_t parent, WalkReads &reads) {
    std::vector<char> below(lib.cells.size(), 0);
    // With kEveryCell every present slot is flagged and nothing is read here.
    if (parent == kEveryCell) {
        for (size_t i = 0; i < below.size(); ++i) below[i] = lib.cells[i] != nullptr;
        return below;
    }
    // This only validates the parent: an invalid one throws before any cell is read.
    RequireCell(lib, parent);
    std::vector<int32_t> open{parent};
    below[static_cast<size_t>(parent)] = 1;
    while (!open.empty()) {
        // Each cell is flagged before it is pushed, so it is popped once, and its references are
        // read just before its children are examined.
        Cell &cell = *lib.cells[static_cast<size_t>(open.back())];
        open.pop_back();
        reads.NeedReferences(cell);
        ForEachReference(cell, [&](const SRef &ref) {
            const uint32_t child = ref.CellIndex();
            // Out-of-range children, cells already flagged and free slots are skipped, which also
            // ends cycles.
            if (child >= below.size() || below[child] || !lib.cells[child]) return;
            below[child] = 1;
            open.push_back(static_cast<int32_t>(child));
        });
    }
    return below;
}

// The flagged cells holding a reference to the target, in slot order.
std::vector<int32_t> Containers(LibraryDatabase &lib, const std::vector<char> &below,
                                uint32_t target, WalkReads &reads) {
    std::vector<int32_t> found;
    for (size_t i = 0; i < below.size(); ++i) {
        if (!below[i]) continue;
        Cell &cell = *lib.cells[i];
        // Under kEveryCell, CellsBelow read nothing, so the references are read here.
        reads.NeedReferences(cell);
        bool holds = false;
        ForEachReference(cell,
                         [&](const SRef &ref) { holds = holds || ref.CellIndex() == target; });
        if (holds) found.push_back(static_cast<int32_t>(i));
    }
    return found;
}

}  // namespace

void LoadForEditing(LibraryDatabase &lib, Cell &cell) {
    // A cell is left alone when it has unsaved edits, already holds shapes, has no file or has no
    // data start.
    if ((cell.flags & Cell::CellModified) || !cell.shapeLists.empty() || cell.fileNumber == 0 ||
        cell.dataStart < 0)
        return;
    // Anything already held, such as references a walk read, is cleared so that the full read
    // starts from an empty cell.
    cell.ClearLayers();
    lib.LoadCell(&cell, false);
}

bool ReachesCell(LibraryDatabase &lib, int32_t from, int32_t target) {
    WalkReads reads(lib);
    const std::vector<char> below = CellsBelow(lib, from, reads);
    // A negative or out-of-range target gives false. An invalid `from` throws through RequireCell
    // unless it is kEveryCell.
    return target >= 0 && static_cast<size_t>(target) < below.size() &&
           below[static_cast<size_t>(target)];
}

int32_t ReplaceCell(LibraryDatabase &lib, int32_t parent, int32_t oldCell, int32_t newCell) {
    RequireCell(lib, oldCell);
    const Cell &replacement = RequireCell(lib, newCell);
    WalkReads reads(lib);
    const std::vector<int32_t> containers =
        Containers(lib, CellsBelow(lib, parent, reads), static_cast<uint32_t>(oldCell), reads);
    // With no container, nothing is read for editing and nothing changes.
    if (containers.empty()) return 0;
    // Replacing a cell by itself skips the cycle test, but the matching items are still
    // re-inserted and counted.
    if (newCell != oldCell) {
        const std::vector<char> reached = CellsBelow(lib, newCell, reads);
        for (int32_t c : containers) {
            // If B places A and A holds oldCell, replacing oldCell by B in A would make A place B,
            // which places A.
            if (!reached[static_cast<size_t>(c)]) continue;
            std::string message = std::string("Replacing cell ") + NameText(lib.cells[oldCell]) +
                                  " by " + NameText(&replacement) + " in " +
                                  NameText(lib.cells[c]) + " would make a reference cycle";
            throw Error(message.c_str(), ErrorDomain::Db);
        }
    }
    // Every container is read before any item changes, so a failed read leaves all references as
    // they were.
    for (int32_t c : containers) LoadForEditing(lib, *lib.cells[static_cast<size_t>(c)]);

    int32_t count = 0;
    std::vector<int32_t> grown;
    for (int32_t c : containers) {
        Cell &cell = *lib.cells[static_cast<size_t>(c)];
        DBSearch *refs = cell.References();
        if (!refs) continue;
        // Re-pointed items are taken out and put back with the new cell's placed box, so that
        // window queries find what the new cell covers; an empty new cell places nothing.
        std::vector<SRef *> moved;
        // Each turn advances either through Next or through the node that Remove returns, never
        // both.
        for (DBSearchNode *n = refs->First(); n;) {
            SRef *ref = n->IsItem() ? static_cast<SRef *>(n->user) : nullptr;
            if (!ref || ref->CellIndex() != static_cast<uint32_t>(oldCell)) {
                n = refs->Next(n);
                continue;
            }
            // Only the cell index changes and the array bit is kept: an array reference to cell 5,
            // re-pointed to 9, stays an array reference to 9.
            ref->cell = static_cast<uint32_t>(newCell) | (ref->cell & SRef::kArrayBit);
            ++count;
            // With an empty replacement the item stays where it is, under its old box.
            if (replacement.box.IsEmpty()) {
                n = refs->Next(n);
                continue;
            }
            moved.push_back(ref);
            n = refs->Remove(n);
        }
        const Box before = cell.box;
        // Items are re-inserted only after the scan, so the scan never meets them a second time.
        for (SRef *ref : moved) {
            const Box placed = ref->BoundingBox(replacement.box);
            refs->Insert(placed, ref);
            // The container's box only grows: it does not shrink even when oldCell covered more
            // than newCell.
            cell.box.Merge(placed);
        }
        // The grown containers are gathered so that CoverGrownCells can extend the boxes of the
        // cells above them in one call.
        if (cell.box != before) grown.push_back(c);
        MarkCellChanged(lib, cell);
    }
    CoverGrownCells(lib, grown);
    return count;
}

int32_t RemoveCell(LibraryDatabase &lib, int32_t parent, int32_t cell) {
    // The removed cell is needed only for its name in the printed lines.
    const Cell &removed = RequireCell(lib, cell);
    WalkReads reads(lib);
    const std::vector<int32_t> containers =
        Containers(lib, CellsBelow(lib, parent, reads), static_cast<uint32_t>(cell), reads);
    for (int32_t c : containers) LoadForEditing(lib, *lib.cells[static_cast<size_t>(c)]);

    int32_t count = 0;
    for (int32_t c : containers) {
        Cell &container = *lib.cells[static_cast<size_t>(c)];
        DBSearch *refs = container.References();
        if (!refs) continue;
        for (DBSearchNode *n = refs->First(); n;) {
            SRef *ref = n->IsItem() ? static_cast<SRef *>(n->user) : nullptr;
            if (!ref || ref->CellIndex() != static_cast<uint32_t>(cell)) {
                n = refs->Next(n);
                continue;
            }
            // The line is printed while the item is still live, before it is removed and freed.
            PrintMessage("\t%s %s %d %d %d\n", NameText(&removed), NameText(&container), ref->x,
                         ref->y, ref->code);
            n = refs->Remove(n);
            // The removed reference is freed here once it is out of the index.
            delete ref;
            ++count;
        }
        // A cell left with nothing covers nothing: it is an empty cell from now on.
        if (refs->Count() <= 0 && !HoldsGeometry(container) && !container.texts.head)
            container.box = Box();
        MarkCellChanged(lib, container);
    }
    return count;
}

void ForgetCell(LibraryDatabase &lib, int32_t cell) {
    // The erase-remove idiom drops every occurrence of the cell, not just the first one.
    lib.roots.erase(std::remove(lib.roots.begin(), lib.roots.end(), cell), lib.roots.end());
    lib.order.erase(std::remove(lib.order.begin(), lib.order.end(), cell), lib.order.end());
    lib.excludeCells.erase(cell);
    lib.explodeCells.erase(cell);
    lib.flattenCells.erase(cell);
    // Links are kept on both sides. Erasing the cell from each parent's children and from each
    // child's parents leaves no dangling link to the slot.
    if (static_cast<size_t>(cell) < lib.nodes.size()) {
        HierNode &node = lib.nodes[static_cast<size_t>(cell)];
        for (const auto &entry : node.parents)
            if (static_cast<size_t>(entry.first) < lib.nodes.size())
                lib.nodes[static_cast<size_t>(entry.first)].children.erase(cell);
        for (int32_t child : node.children)
            if (static_cast<size_t>(child) < lib.nodes.size())
                lib.nodes[static_cast<size_t>(child)].parents.erase(cell);
        // The node entry itself stays in the vector, so the indexes of other nodes do not shift.
        node.parents.clear();
        node.children.clear();
    }
}

ReferenceGraphLoad::ReferenceGraphLoad(LibraryDatabase &lib) : lib_(lib) {
    try {
        for (Cell *cell : lib_.cells) {
            if (!cell || !HoldsNothing(*cell) || cell->fileNumber == 0 || cell->refOffset < 0)
                continue;
            // The cell is recorded before it is read, so a read that fails part-way is unloaded
            // too.
            loaded_.push_back(cell);
            lib_.LoadReferences(cell);
        }
        // The data files are closed once, after every read.
        lib_.CloseCellData();
    } catch (const Error &) {
        // The constructor rethrows, so the destructor will not run. Everything read so far is
        // unloaded here, whether or not it was modified.
        for (Cell *cell : loaded_) cell->ClearLayers();
        throw;
    }
}

ReferenceGraphLoad::~ReferenceGraphLoad() {
    // Unlike WalkReads, this does not close the cell data; that was done at the end of
    // construction.
    for (Cell *cell : loaded_)
        if (!(cell->flags & Cell::CellModified)) cell->ClearLayers();
}
