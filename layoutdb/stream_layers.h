// Layers of a stored cell read for windows, without loading the cell: what an extraction of a
// window that cuts a big flat cell needs (an engine of a distributed run takes one area after
// another), instead of every shape of every layer as shapes, placements and index items.
//
// Contract: the layers asked are read from the cell's stream into flat records that the stored
// cell keeps (Cell::streamLayers) while nothing of it is loaded: per layer the outlines and, per
// placement, its placed box, bucketed by a grid of tiles (layoutdb/stream_tiles.h). A window
// visits the tiles its items can start in and the wide placements, and tests each record's
// box, so its cost follows what it meets, not the cell; nothing else is built.
// A stream with a tile index (layoutdb/stream_tiles.h) is read tile by tile: a window reads
// the tiles of the layers it asks that it can meet and no other; a tile once read stays. A
// stream without one is read whole, once per layer set: a layer once read stays for the
// windows that follow; a layer asked later costs one more pass over the stream that takes only
// the new layers. The records answer only while the stored cell holds nothing in memory and
// its stream is the one read: a cell loaded, or written to another stream, is read afresh.
// Texts are not read: no window extracts them.
//
// A window gives the rings a full load gives, the same set: each placement once, clipped the
// same way (layoutdb/index_gather.h), in tile order instead of the index's.
//
// Only cells without references take this path: their windows need nothing but their own
// layers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/geom_types.h"
#include "layoutdb/stream_tiles.h"

class Cell;
class DBPolygon;
class LibraryDatabase;
class PointList;

// One layer of the stream, read flat.
struct StreamLayer {
    StreamLayer();
    ~StreamLayer();
    StreamLayer(StreamLayer &&) noexcept;
    StreamLayer &operator=(StreamLayer &&) noexcept;

    // One placement: its placed box, where it stands and its outline (an index into
    // `outlines`, or for a square or rectangle, which is all in its box, none of them).
    struct Record {
        Box box;
        int32_t x;
        int32_t y;
        uint32_t outline;
    };
    // Where a tile's records lie in `records`.
    struct Span {
        uint32_t begin = 0;
        uint32_t end = 0;
    };
    std::vector<std::unique_ptr<DBPolygon>> outlines;
    std::vector<Record> records;
    TileGrid grid;
    // grid.Tiles() + 1 spans, the wide placements' last.
    std::vector<Span> tiles;
    // Per span, whether it was read; empty when the layer was read whole.
    std::vector<uint8_t> tileRead;
    // Placements and their vertices, for every window's flattening budget.
    double polygons = 0;
    double vertices = 0;
};

// What the stored cell keeps of its stream between windows: the stream it was read from and
// the cell's box then (the grid of its tiles), the keys that stream holds (known after the first
// pass, or from its tile index) and the layers read.
struct StreamLayers {
    int16_t fileNumber = 0;
    int32_t dataStart = -1;
    int32_t dataEnd = -1;
    Box box;
    std::set<int32_t> storedKeys;
    std::map<int32_t, StreamLayer> layers;
    // The stream's tile index; null when it has none.
    std::unique_ptr<StreamTiles> tiles;
};

// The stream's layers for which `selected(key)` holds, read as above for the window, when the
// window cuts the stored cell and the cell has a stream, no references and nothing in memory;
// null otherwise, when the caller loads the cell itself. Throws the errors of loading the cell
// and of its tile index (with the cell's name); a failed read drops the records.
StreamLayers *StreamLayersInWindow(LibraryDatabase &lib, Cell &cell, const Box &window,
                                   const std::function<bool(int32_t key)> &selected);

// Appends the layer's placements that overlap the window (strictly, as an index query), each
// clipped to it (split as the clip's border split); returns how many were appended. The layer
// must have been read for a window that holds this one.
int32_t GatherStreamLayerInBox(const StreamLayer &layer, const Box &window, PointList &points,
                               bool split);
