// Array expansion: every array reference of a library replaced by single references to its
// elements, so that later passes and the hierarchy handler meet single placements only.
//
// Element (column i, row j) of an array at (x0, y0) is placed at x0 + i * column step,
// y0 + j * row step for even orientation codes and at x0 + j * column step, y0 + i * row step
// for odd ones, with the array's orientation and magnification. An element that equals a
// single reference the cell already held (same cell, offset, orientation and magnification)
// is dropped as a duplicate; elements are not compared with one another, so two overlapping
// arrays keep both copies. Arrays of absent children (free slots, empty cells) stay as they
// are. Unloaded cells are loaded first. Changes stay in memory: cells changed are marked
// modified and the library's cells-unsaved flag is set; nothing is written. Errors of loading
// propagate as Error.
#pragma once

#include <cstdint>

class Cell;
class LibraryDatabase;

struct ArrayExpansion {
    int64_t arrays = 0;
    int64_t references = 0;
};

// The arrays of one cell replaced; the new references are in its reference index.
ArrayExpansion ExpandArraysInCell(LibraryDatabase &lib, Cell &cell);

// Every non-empty cell; prints "  %d arefs are replaced with %d srefs" when any array was
// replaced, nothing otherwise.
ArrayExpansion ExpandArrays(LibraryDatabase &lib);
