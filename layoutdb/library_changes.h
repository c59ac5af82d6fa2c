// The write gate of an open library: the one way code outside layoutdb records what it changed,
// so that the next update (engine's UpdateLibrary) writes exactly that and nothing else.
//
// Contract: every edit of a cell's geometry, references or texts, of the cell names, of the
// hierarchy or of the set of stored layers goes through one of these marks right after it is
// made. The marks only set bits; nothing is written until the update. Loaders and the writers
// themselves (layoutdb, the cell loader's transaction) keep their own bookkeeping.
#pragma once

#include <cstdint>
#include <string>

class Cell;
class LibraryDatabase;

// The cell's stored stream no longer holds it: the update writes the cell anew.
void MarkCellChanged(LibraryDatabase &lib, Cell &cell);
// References were added, replaced or removed somewhere: roots, levels and boxes are rebuilt
// by the update, and the cells marked changed are written.
void MarkHierarchyChanged(LibraryDatabase &lib);
// Cells were added, renamed or deleted: the names file goes with the next info file.
void MarkNamesChanged(LibraryDatabase &lib);
// Something the info file holds (cell boxes and streams, depth, layers) changed.
void MarkInfoChanged(LibraryDatabase &lib);
// The texts file goes with the next info file.
void MarkTextsChanged(LibraryDatabase &lib);
// The library now stores the layer key; true when it did not before (the info file lists it).
bool AddStoredLayer(LibraryDatabase &lib, int32_t key);

// The other side of the gate: what is stored again, or given up.
// The cell's stored stream holds it: written just now, read afresh, or its edits dropped.
void MarkCellStored(Cell &cell);
// Writes the cell's layers and references as its stream at the data file's end
// (layoutdb/cell_stream_writer.h) and marks it stored; the data file is left open for the
// next cell.
void WriteCellStream(LibraryDatabase &lib, Cell &cell);
// Roots, levels and boxes were rebuilt from the references in memory.
void MarkHierarchyBuilt(LibraryDatabase &lib);
// The run's cell edits are not to be saved (closed and dropped by the caller).
void ForgetUnsavedCells(LibraryDatabase &lib);

// The update: what the marks left goes to the library's files, in the order that commits it
// (cell streams, then the info file with the names and texts it commits, then those alone).
// The callers differ only in which cells they still owe and when the info file is due.
enum class LibraryUpdate {
    // The end of a run (UpdateLibrary): the unsaved cells, and the info file when they were
    // saved or it is marked; the names and texts files when marked.
    Run,
    // A hierarchy pass that wrote its cells as it went: every cell still modified, and the
    // info and parents files when the info is marked; the names file when marked.
    Pass,
    // The same for a pass whose cell edits are given up: the data file closed and the edits
    // forgotten instead of saved.
    DroppedPass,
    // Cells were written back in place of their streams (a repair): the info file, always.
    StreamsMoved,
};
void WriteLibraryUpdate(LibraryDatabase &lib, LibraryUpdate update);

// Cell naming. The name map keys the cells' names; a cell points at its key.
// The cell gives up its name: a cell sharing the key (names read twice from a names file)
// takes the entry over, else the entry goes.
void ReleaseCellName(LibraryDatabase &lib, int32_t cell);
// The name's entry goes when no live cell holds it (a deleted cell's name); false, changing
// nothing, when a live cell holds it.
bool FreeDeletedCellName(LibraryDatabase &lib, const std::string &name);
// The cell takes the name, which no cell may hold; the names file is marked for the update.
void GiveCellName(LibraryDatabase &lib, int32_t cell, const std::string &name);
