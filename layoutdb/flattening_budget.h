// The memory budget of flattening. Before an extraction expands the placed shapes of a cell's
// hierarchy into rings, the rings it would make are counted from the stored hierarchy without
// expanding anything; when they would need more memory than the process has left, the
// extraction is refused with an Error instead of being started.
#pragma once

#include <cstdint>
#include <functional>

#include "core/geom_types.h"

class Cell;
class LibraryDatabase;

// What one flattened vertex is counted at: its pooled vertex record and what the operation
// that takes the rings needs beside it. The one figure of the budget; the memory left is read
// when it is needed (MemoryLeftToProcess).
uint64_t FlatVertexBytes();

// Counts the polygons and vertices that extracting the layers for which `selected(key)` is
// true from `cell` and every cell below it inside `window` would make: cells inside the
// window whole, all of a cut cell's own shapes, and every element of an array whose
// elements meet the window in large numbers, so the count is never below what the
// extraction makes. Loads the cells it reaches. Throws Error in domain "DB", naming the
// cell and the counts, when the vertices times FlatVertexBytes exceed the memory left to
// the process; also the errors of loading cells and of a reference cycle.
void CheckFlatteningBudget(LibraryDatabase &lib, Cell &cell, const Box &window,
                           const std::function<bool(int32_t key)> &selected);
