/*
 * Records changes as flag bits on cells and on the library. WriteLibraryUpdate then reads the bits
 * to pick which files to write, and in what order. The naming functions keep cellNames in step,
 * each cell pointing at its map key.
 */
#include "layoutdb/library_changes.h"

#include "layoutdb/cell_stream_writer.h"
#include "layoutdb/library_database.h"

void MarkCellChanged(LibraryDatabase &lib, Cell &cell) {
    cell.flags |= Cell::CellModified;
    lib.flags |= LibraryDatabase::CellsUnsaved;
}

void MarkHierarchyChanged(LibraryDatabase &lib) {
    lib.hierarchyChanged = true;
    lib.flags |= LibraryDatabase::CellsUnsaved;
}

void MarkNamesChanged(LibraryDatabase &lib) {
    lib.flags |= LibraryDatabase::NamesDirty | LibraryDatabase::InfoDirty;
}

void MarkInfoChanged(LibraryDatabase &lib) {
    lib.flags |= LibraryDatabase::InfoDirty;
}

void MarkTextsChanged(LibraryDatabase &lib) {
    lib.flags |= LibraryDatabase::TextsDirty;
}

void MarkCellStored(Cell &cell) {
    // Clears only CellModified; the mask is cut to the cell flags' 16 bits.
    cell.flags &= static_cast<uint16_t>(~Cell::CellModified);
}

void WriteCellStream(LibraryDatabase &lib, Cell &cell) {
    lib.OpenCellDataForWrite(&cell);
    ComposeCellStream(lib, cell);
    MarkCellStored(cell);
}

void WriteLibraryUpdate(LibraryDatabase &lib, LibraryUpdate update) {
    // Read before any save, because the Run case adds to it once cells are written.
    bool info = (lib.flags & LibraryDatabase::InfoDirty) != 0;
    switch (update) {
        case LibraryUpdate::Run:
            if (lib.flags & LibraryDatabase::CellsUnsaved) {
                // Saved cells change what the info file records, so the info file is written after
                // them.
                lib.SaveCells();
                info = true;
            }
            break;
        case LibraryUpdate::Pass:
            lib.SaveCells();
            break;
        case LibraryUpdate::DroppedPass:
            // The dropped pass closes the data file and clears CellsUnsaved rather than saving.
            lib.CloseCellData();
            ForgetUnsavedCells(lib);
            break;
        case LibraryUpdate::StreamsMoved:
            info = true;
            break;
    }
    const bool pass = update == LibraryUpdate::Pass || update == LibraryUpdate::DroppedPass;
    if (info) {
        lib.WriteInfo();
        // The parents file is written only on passes, and only together with the info file.
        if (pass) lib.WriteParents();
    }
    if (lib.flags & LibraryDatabase::NamesDirty) lib.WriteNames();
    if (update == LibraryUpdate::Run && (lib.flags & LibraryDatabase::TextsDirty)) lib.WriteTexts();
}

void MarkHierarchyBuilt(LibraryDatabase &lib) {
    lib.hierarchyChanged = false;
}

void ForgetUnsavedCells(LibraryDatabase &lib) {
    lib.flags &= ~LibraryDatabase::CellsUnsaved;
}

bool AddStoredLayer(LibraryDatabase &lib, int32_t key) {
    // A key already stored returns false and marks nothing.
    if (!lib.layers.insert(key).second) return false;
    MarkInfoChanged(lib);
    return true;
}

void ReleaseCellName(LibraryDatabase &lib, int32_t cell) {
    auto it = lib.cellNames.find(*lib.cells[static_cast<size_t>(cell)]->name);
    if (it == lib.cellNames.end()) return;
    for (size_t i = 0; i < lib.cells.size(); ++i) {
        const Cell *other = lib.cells[i];
        // Matches by the key's address, since cells point at the map's own key string. The first
        // other cell holding it takes the entry over.
        if (other && static_cast<int32_t>(i) != cell && other->name == &it->first) {
            it->second = static_cast<int32_t>(i);
            return;
        }
    }
    lib.cellNames.erase(it);
}

bool FreeDeletedCellName(LibraryDatabase &lib, const std::string &name) {
    auto it = lib.cellNames.find(name);
    if (it == lib.cellNames.end()) return true;
    for (const Cell *cell : lib.cells)
        if (cell && cell->name == &it->first) return false;
    lib.cellNames.erase(it);
    return true;
}

void GiveCellName(LibraryDatabase &lib, int32_t cell, const std::string &name) {
    // emplace leaves an existing entry, index included, unchanged, so the name must be free
    // beforehand.
    lib.cells[static_cast<size_t>(cell)]->name = &lib.cellNames.emplace(name, cell).first->first;
    MarkNamesChanged(lib);
}
