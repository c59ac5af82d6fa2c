// Leaf cells: the geometry of every cell that also places other cells moved into one new leaf
// cell, placed once in it at the origin, so that afterwards a cell holds either geometry (a
// leaf) or references.
//
// The new cell is named from the cell's name, an underscore, "torvexh" and the first free
// number from 0 (TOP_torvexh0, or TOP_torvexh1 when that name is taken); it takes a new slot
// at the end of the cell table, its box is the box of the moved geometry, and it is marked
// modified and leaf. The cell keeps its texts and its references and is marked modified.
// Changes stay in memory; errors of loading propagate as Error.
#pragma once

#include <cstdint>

class LibraryDatabase;

// Makes the leaf cell for one cell; false when the cell has no geometry on layers below 256.
bool MakeLeafCell(LibraryDatabase &lib, int32_t cell);

// "\n<time>Creating leaf cells\n", then every non-empty non-leaf cell present before the
// pass; "  %d leaf cells were created\n" and the flags info dirty, names dirty and cells
// unsaved when any was made. Returns the number made.
int32_t CreateLeafCells(LibraryDatabase &lib);
