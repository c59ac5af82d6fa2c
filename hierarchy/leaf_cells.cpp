#include "hierarchy/leaf_cells.h"

#include <string>

#include "core/clock.h"
#include "core/message.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"

namespace {

// Frees the per-layer indexes (those below the reference index); the items point into shape
// lists and texts that stay where they are.
void DropLayerIndexes(Cell &cell) {
    for (auto it = cell.indexes.begin(); it != cell.indexes.end() && it->first < kReferenceKey;) {
        it->second.Clear();
        it = cell.indexes.erase(it);
    }
}

}  // namespace

bool MakeLeafCell(LibraryDatabase &lib, int32_t index) {
    Cell *cell = lib.cells[index];
    IndexCellOnDemand(*cell);
    const Box moved = cell->IndexBox(nullptr);
    if (moved.IsEmpty()) return false;
    std::string name;
    lib.UniqueCellName(*cell->name, "torvexh", 0, name);
    const int32_t leafIndex = lib.NewCell(name);
    Cell *leaf = lib.cells[leafIndex];
    leaf->box = moved;
    for (auto it = cell->shapeLists.begin();
         it != cell->shapeLists.end() && it->first < kReferenceKey;) {
        SpliceList(it->second, leaf->shapeLists[it->first]);
        it = cell->shapeLists.erase(it);
    }
    // Index items of texts point into the cell's own text list, which stays: both sides get
    // their indexes anew rather than sharing items.
    DropLayerIndexes(*cell);
    leaf->BuildIndex();
    if (cell->texts.head) cell->BuildIndex();
    AddIdentityReference(*cell, leafIndex, moved);
    leaf->flags |= Cell::CellLeaf;
    cell->flags &= static_cast<uint16_t>(~Cell::CellLeaf);
    MarkCellChanged(lib, *leaf);
    MarkCellChanged(lib, *cell);
    return true;
}

int32_t CreateLeafCells(LibraryDatabase &lib) {
    PrintMessage("\n%sCreating leaf cells\n", TimeStamp());
    int32_t made = 0;
    ForEachCellLoaded(lib, [&](int32_t index, Cell &cell) {
        if (!IsLeafCell(cell) && MakeLeafCell(lib, index)) ++made;
    });
    if (made == 0) return 0;
    PrintMessage("  %d leaf cells were created\n", made);
    MarkNamesChanged(lib);
    return made;
}
