// The one composer of a cell's stored stream, and of the layer records that make it up: every
// writer of a cell's stream (an update, a load, a temp DB copied in, a repair, a hierarchy
// pass) puts its bytes down here, so that layoutdb/cell_stream.h reads back what each wrote.
//
// A stream is the cell's layer records in ascending key order (its own shapes, with flat
// boxes merged into the records of their keys, or a layer's records tile by tile), its texts,
// then any layer records copied in, then the reference block: layer 16384 and the references,
// each delta-coded against the one before. A stream written by tiles has its tile index right
// after its end (layoutdb/stream_tiles.h).
#pragma once

#include <cstdint>
#include <vector>

#include "layoutdb/flat_boxes.h"
#include "layoutdb/flat_outlines.h"

class ARef;
class BinaryFile;
class Cell;
class CPgonList;
class LibraryDatabase;
struct StreamTiles;

// What a stream holds besides the cell's own layers, texts and reference index.
struct StreamParts {
    // More shapes of the cell's layers, sorted (flat_boxes.h), while the cell's own lists hold
    // no square or rectangle.
    const FlatBoxLayers *boxes = nullptr;
    // More shapes of the cell's layers other than boxes, sorted (flat_outlines.h), on keys
    // whose own lists hold none.
    const FlatOutlineLayers *outlines = nullptr;
    // When given, each layer is written by tiles over the cell's box and indexed here, and the
    // index goes after the stream.
    StreamTiles *tiles = nullptr;
    // Layer records copied after the cell's own, whole, from the file's position (a temp DB
    // checked by CheckTempDB).
    BinaryFile *records = nullptr;
    // The references of the block, in this order, instead of the cell's reference index.
    const std::vector<ARef> *references = nullptr;
};

// Writes the cell's stream at the end of the library's data file opened for it
// (LibraryDatabase::OpenCellDataForWrite) and points the cell at it; marks nothing
// (WriteCellStream in layoutdb/library_changes.h also marks the cell stored). Throws Error
// (LIBOUT) "Layer 16384 cannot be stored in a cell" before any byte for a layer that would
// read back as the reference block, "Cell id invalid" for a reference out of the table, and
// what writing the data file throws.
void ComposeCellStream(LibraryDatabase &lib, Cell &cell, const StreamParts &parts = StreamParts());

// One layer record of `key` at the file's position: the flat boxes, when given, and then the
// shapes, or the flat outlines in their place when given (a temp DB's records are these, back
// to back).
void WriteLayerRecord(BinaryFile &file, int32_t key, const CPgonList &shapes,
                      const std::vector<FlatBox> *boxes = nullptr,
                      const FlatOutlines *outlines = nullptr);
