// What of one loaded cell a window keeps, walked once for every writer that writes a cell
// restricted to the area where it is used (the GDSII and the OASIS writer).
//
// Contract: the cell's geometry is loaded and indexed (LibraryDatabase::LoadCell with
// indexes). A cell whose box lies inside the window is kept whole: every shape of every
// passing layer in ascending key order with all its placements, then every text of a passing
// layer, then every reference. Otherwise only what meets the window is kept, one placement
// at a time: a placed outline whose box lies inside the window, or one crossing the window
// border whose outline (clipped to the window) keeps some area, in index order per layer;
// texts lying in the window; then references. In both cases references go through the
// cell's reference index: a reference to a cell outside the library or one without area
// is dropped; an array is cut down to the block of columns and rows whose placed elements
// meet the window strictly (touching is not meeting), a single reference when that block is
// one element, nothing when it is empty; an array all of whose elements meet the window comes
// out unchanged. Nothing is clipped: what is kept is handed on whole. Throws nothing of its
// own.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/geom_types.h"

class Cell;
class DBPolygon;
class LibraryDatabase;
struct TextEntry;

// What the walk hands on, in the order above. Layer keys are the cell's own (a writer maps
// them itself).
class CellWindowSink {
  public:
    virtual ~CellWindowSink() = default;
    // One stored outline with the placements kept: all of the shape's when the cell is kept
    // whole, exactly one otherwise.
    virtual void Shape(int32_t key, const DBPolygon &outline,
                       const std::vector<Point> &placements) = 0;
    virtual void Text(const TextEntry &text) = 0;
    // A single reference, or an array reference (IsArray) already cut down to the window.
    virtual void Reference(const SRef &ref) = 0;
};

// Walks `cell` of `library` restricted to `window`; an empty `filter` passes every layer.
void WalkCellInWindow(const LibraryDatabase &library, Cell &cell, const Box &window,
                      const std::set<int32_t> &filter, CellWindowSink &sink);
