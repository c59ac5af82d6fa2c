// The layers of a stored flat cell taken whole straight from its stream, for an operation that
// takes them once: loading the cell would build its shapes, placements and outlines only to
// expand them, and they would stay in memory beside the operation's own data to its end.
//
// Contract: taken only where a load would give the same (StreamGivesWholeCell): a cell that
// holds nothing in memory, has a stream in a plain data file (a gzip file is read from its start
// for every step back), lists no references and lies whole in the window. A pass reads the
// stream's layer records in stream order, the order a load builds the cell's shape lists in, so
// the rings and boxes read equal those the loaded cell gives, in the same order. Nothing of the
// cell changes. A damaged stream throws what loading the cell throws, with the cell's name
// added, and the caller is given nothing. A stream with a tile index (layoutdb/stream_tiles.h)
// is read only where the index lays the layers asked, and after its last layer: the records of
// the other layers are not read, and damage there goes unseen, as by a window read by tiles.
// An index that does not match its stream is passed over, the whole stream read.
#pragma once

#include <cstdint>
#include <functional>

#include "core/error.h"
#include "core/geom_types.h"
#include "layoutdb/cell_stream.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"

// Whether the cell's own layers are to be read from its stream as above for the window.
bool StreamGivesWholeCell(const LibraryDatabase &lib, const Cell &cell, const Box &window);

// Reads the cell's layer records from its stream into the sink (cell_stream.h); false, after
// reading them, when the stream holds a reference block all the same: then only a load gives
// the cell, and the caller drops what the sink took and loads it.
template <class Sink>
bool ReadStreamLayers(LibraryDatabase &lib, Cell &cell, Sink &sink) {
    try {
        lib.OpenCellData(&cell);
        return !ReadLayerRecords(lib.dataFile, cell.dataEnd, sink);
    } catch (const Error &e) {
        RethrowForCell(e, cell);
    }
}

// The placements and vertices of the layers for which `selected(key)` holds, as the flattening
// budget counts a loaded cell's (CheckFlatTally); false when only a load gives the cell.
bool CountStreamLayers(LibraryDatabase &lib, Cell &cell,
                       const std::function<bool(int32_t key)> &selected, FlatTally &tally);

// One ring per placement of those layers, under their keys, as CPgonList::ExpandInto gives
// the loaded cell's lists, each oriented as `orientation` says; false, with `out` left as it
// was, when only a load gives the cell.
bool ExpandStreamLayers(LibraryDatabase &lib, Cell &cell,
                        const std::function<bool(int32_t key)> &selected, LayerLists &out,
                        RingOrientation orientation = RingOrientation::AsStored);

// What one read of a stream by ExpandStreamLayersWithin gave.
enum class StreamExpansion {
    NeedsLoad,   // only a load gives the cell; nothing is given
    OverBudget,  // the budget refused the count: only the tally is given
    Expanded,    // the rings and the tally are given
};

// ExpandStreamLayers and CountStreamLayers in one read of the stream, for an operation that
// would count before it expands: the rings are made while `budget` takes the vertices counted
// so far, and from the first count it refuses they are dropped and the rest is only counted.
// `tally` gets what CountStreamLayers gives and `out` what ExpandStreamLayers gives, each only
// when the result says so. A damaged stream throws what either throws.
StreamExpansion ExpandStreamLayersWithin(LibraryDatabase &lib, Cell &cell,
                                         const std::function<bool(int32_t key)> &selected,
                                         FlatBudget &budget, FlatTally &tally, LayerLists &out,
                                         RingOrientation orientation = RingOrientation::AsStored);
