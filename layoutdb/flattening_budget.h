// The memory budget of work that multiplies what a library stores: flattening, array expansion,
// exploding, splitting. Before such work expands placed shapes or references, what it would
// make is counted from the stored hierarchy without expanding anything (in doubles, which
// neither overflow nor lose a count that could fit in memory); when that would need more memory
// than the process has left, the work is refused with an Error naming the cell and the counts
// instead of being started.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/geom_types.h"
// CheckMemoryLeft and CountText, the refusal and the counts of every budget.
#include "core/process_memory.h"

class Cell;
class LibraryDatabase;

// What one flattened vertex is counted at: its pooled vertex record and what the operation
// that takes the rings needs beside it. The one figure of the budget; the memory left is read
// when it is needed (MemoryLeftToProcess).
uint64_t FlatVertexBytes();

// What one reference made by a pass is counted at: the reference, its index item and what the
// pass holds beside it while making it.
uint64_t ReferenceBytes();

// What one rectangle a load keeps flat is counted at: its box, and the box's copy while the
// boxes are sorted for writing.
uint64_t FlatBoxBytes();

// What one more placement of a stored shape is counted at: its pooled record.
uint64_t PlacementBytes();

// Polygons and vertices that a cell places with everything below it, all layers, every
// instance and array element expanded.
struct FlatTally {
    double polygons = 0;
    double vertices = 0;
    void Add(const FlatTally &t, double times = 1) {
        polygons += t.polygons * times;
        vertices += t.vertices * times;
    }
};

// The tallies of whole cells, each cell walked once for the lifetime of the object. Loads the
// cells it reaches; throws the error of a reference cycle.
class FlatTallies {
  public:
    explicit FlatTallies(LibraryDatabase &lib);
    ~FlatTallies();
    FlatTally Whole(Cell &cell);

  private:
    struct Counter;
    std::unique_ptr<Counter> counter_;
};

// Counts the polygons and vertices that extracting the layers for which `selected(key)` is
// true from `cell` and every cell below it inside `window` would make: cells inside the
// window whole, all of a cut cell's own shapes, and every element of an array whose
// elements meet the window in large numbers, so the count is never below what the
// extraction makes. Loads the cells it reaches. Throws Error in domain "DB", naming the
// cell and the counts, when the vertices times FlatVertexBytes exceed the memory left to
// the process; also the errors of loading cells and of a reference cycle.
void CheckFlatteningBudget(LibraryDatabase &lib, Cell &cell, const Box &window,
                           const std::function<bool(int32_t key)> &selected);
// The same judgement of a tally counted by the caller, of what extracting from `cell` makes.
void CheckFlatTally(const Cell &cell, const FlatTally &tally);

// The judgement of CheckFlatTally made of a count as it grows, for a caller that makes what it
// counts as it counts it: every count up to one that CheckFlatTally accepts fits. The memory
// left is read once, when a count first needs it (`memoryLeft`, MemoryLeftToProcess but for
// tests), so what was made by then weighs on it as it would on a later CheckFlatTally.
class FlatBudget {
  public:
    explicit FlatBudget(uint64_t (*memoryLeft)() = nullptr);
    // Whether `vertices` flattened vertices fit; once false, false for every larger count.
    bool Fits(double vertices) {
        const double bytes = vertices * perVertex_;
        return bytes <= affordable_ || (!asked_ && FitsAsked(bytes));
    }

  private:
    bool FitsAsked(double bytes);

    uint64_t (*memoryLeft_)();
    double perVertex_;
    double affordable_;
    bool asked_ = false;
};
