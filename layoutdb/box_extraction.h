// The flat geometry of a window as plain boxes, for operations that take rectangles without
// building vertex records. Taken only where the boxes are exactly the rings ExtractArea would
// give: a cell without references lying whole in the window, placed as it stands, whose every
// shape on the asked layers is a square or rectangle outline; anywhere else the caller
// extracts rings.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/geom_types.h"

class Cell;
class LibraryDatabase;

// One box per placed shape of each key of `layerSet` (not empty) in `cell`, appended under
// its key to `result`, when the cell qualifies as above and no box would leave the 32-bit
// range; false, with nothing appended, otherwise. Loads the cell; throws what ExtractArea
// throws for the flattening budget and for loading.
bool ExtractBoxes(LibraryDatabase &lib, Cell &cell, const Box &window,
                  const std::set<int32_t> &layerSet, std::map<int32_t, std::vector<Box>> &result);
