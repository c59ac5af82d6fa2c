// What the walks through a library's hierarchy share: loading a cell when a walk reaches it,
// and the report of a hierarchy in which a cell places itself.
#pragma once

#include <cstdint>

class Cell;
class LibraryDatabase;

// Whether nothing of the cell is in memory: no index, shape list or text. Such a cell stands as
// its stream says.
bool HoldsNothing(const Cell &cell);
// Loads a cell that holds nothing in memory but has a stream in the data files.
void LoadCellOnDemand(LibraryDatabase &lib, Cell &cell, bool withIndex);
// Builds the per-layer indexes of a cell that has shapes or texts but none of them.
void IndexCellOnDemand(Cell &cell);

// Throws Error "Reference cycle through cell <name>" in domain "DB".
[[noreturn]] void ThrowReferenceCycle(const LibraryDatabase &lib, int32_t cell);
