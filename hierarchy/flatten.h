// Flattening: instances of small cells, or of the cells in the library's flatten set, replaced
// by the geometry they place, after which those cells are deleted.
//
// An instance is flattened by extracting its child's whole hierarchy, all layers, placed by
// the reference (each element of an array), and adding the result to the parent's shapes;
// texts of the child are not carried over. A parent left without references becomes a leaf.
// References to absent children (free slots, empty cells) are passed over. Sizes are in
// database units; a cell is small when its box is at most `size` wide or at most `size` high.
// Changes stay in memory: cells changed are marked modified and the library flags info dirty,
// names dirty and cells unsaved are set when anything was flattened or deleted; nothing is
// written. Errors of loading and extraction propagate as Error.
//
// FlattenSmall deletes every small cell but the top cells: a small top cell takes in its
// small children as a large cell does, so that the library keeps its roots. FlattenCells
// deletes a flatten-set cell only once its instances went into its parents: a listed cell
// that no cell places is a top cell of its own and is kept whole, and a slot freed by an
// earlier run is not counted again.
#pragma once

#include <cstdint>

class Cell;
class LibraryDatabase;

// Flattens the cell's instances of small children; returns the instances flattened.
int64_t FlattenSmallInCell(LibraryDatabase &lib, Cell &cell, int32_t size);

// "\n<time>Flattenning\n", every top cell and every cell larger than `size` both ways
// flattened, every other small cell deleted, "  %d instances of %d cells are flattened\n" when
// anything was. Returns the number of cells deleted.
int32_t FlattenSmall(LibraryDatabase &lib, int32_t size);

// Flattens the cell's instances of flatten-set cells (arrays element by element); returns the
// instances flattened.
int64_t FlattenGivenInCell(LibraryDatabase &lib, Cell &cell);

// "\n<time>Flattenning given cells\n", the flatten set applied to every cell, its placed cells
// deleted, "  %d instances of %d cells are flattened\n" when anything was. The set is kept.
// Returns the number of cells deleted.
int32_t FlattenCells(LibraryDatabase &lib);
