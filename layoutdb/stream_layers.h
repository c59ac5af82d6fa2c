// Layers of a stored cell read for windows, without loading the cell: what an extraction of a
// window that cuts a big flat cell needs (an engine of a distributed run takes one area after
// another), instead of every shape of every layer and their indexes.
//
// Contract: the layers are read from the cell's stream into a cell of their own that the
// stored cell keeps (Cell::streamLayers) while nothing of it is loaded: the shapes, texts and
// per-layer indexes of the layers asked so far, each index built in stream order, so that it
// is the very index a full load would build for that layer and its window queries return the
// same items in the same order. A layer once read stays for the windows that follow; a layer
// asked later is read by one more pass over the stream that takes only the new layers. The
// copy answers only while the stored cell holds nothing in memory and its stream is the one
// read: a cell loaded, or written to another stream, is read afresh.
//
// Only cells without references take this path: their windows need nothing but their own
// layers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "core/geom_types.h"
#include "layoutdb/library_database.h"

// What the stored cell keeps of its stream between windows: the stream it was read from, the
// keys that stream holds (known after the first pass) and those read, the cell they were read
// into, and per key read its placements and their vertices, which every window's flattening
// budget counts.
struct StreamLayers {
    struct Count {
        double polygons = 0;
        double vertices = 0;
    };

    int16_t fileNumber = 0;
    int32_t dataStart = -1;
    int32_t dataEnd = -1;
    Box box;
    std::set<int32_t> storedKeys;
    std::set<int32_t> readKeys;
    Cell layers;
    std::map<int32_t, Count> counts;
};

// The stream's layers for which `selected(key)` holds, read as above, when the
// window cuts the stored cell and the cell has a stream, no references and nothing in memory;
// null otherwise, when the caller loads the cell itself. Throws the errors of loading the
// cell (with the cell's name); a failed read drops the copy.
StreamLayers *StreamLayersInWindow(LibraryDatabase &lib, Cell &cell, const Box &window,
                                   const std::function<bool(int32_t key)> &selected);
