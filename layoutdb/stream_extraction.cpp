#include "layoutdb/stream_extraction.h"

#include <memory>
#include <vector>

#include "layoutdb/db_polygon.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/stream_tiles.h"

namespace {

// Whether a read through the tile index is past the last layer, where only texts may follow
// (and a reference block), and whether shapes turned up there all the same: then the index
// leaves out a layer that the stream holds.
struct PastLayers {
    bool textsOnly = false;
    bool stray = false;

    void SeeShapes() { stray = stray || textsOnly; }
};

struct TallySink {
    explicit TallySink(const std::function<bool(int32_t)> &s) : selected(s) {}

    const std::function<bool(int32_t)> &selected;
    FlatTally tally;
    bool taking = false;
    PastLayers past;

    void Restart() {
        tally = FlatTally();
        taking = false;
        past = PastLayers();
    }
    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) {
        past.SeeShapes();
        taking = selected(key);
    }
    bool Skips() const { return !taking; }
    // A stream under 2 GB sums whole numbers below 2^53: exact in any order.
    void OnCounts(int vertices, uint32_t placements) {
        tally.polygons += placements;
        tally.vertices += static_cast<double>(placements) * vertices;
    }
};

// Rings of the selected layers, with their tally when a budget judges it as it grows: from
// the first placement the budget refuses on, the rings made are dropped and the rest is only
// counted. Each outline is decoded once, into the vertices every placement of it lays.
struct RingSink {
    RingSink(const std::function<bool(int32_t)> &s, LayerLists &r, FlatBudget *b, RingOrientation o)
        : selected(s), rings(r), budget(b), orientation(o) {}

    const std::function<bool(int32_t)> &selected;
    LayerLists &rings;
    FlatBudget *budget;
    const RingOrientation orientation;
    FlatTally tally;
    bool over = false;
    bool taking = false;
    PointList *list = nullptr;
    // The vertex count of the outline shown last, and its vertices while rings are made.
    int vertexCount = 0;
    std::vector<Point> vertices;
    PastLayers past;

    // Back to the start of a read, nothing made.
    void Restart() {
        rings.Clear();
        tally = FlatTally();
        over = taking = false;
        list = nullptr;
        past = PastLayers();
    }
    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) {
        past.SeeShapes();
        taking = selected(key);
        list = taking && !over ? &rings[key] : nullptr;
    }
    bool Skips() const { return !taking; }
    void SeeOutline(const DBPolygon &o) {
        vertexCount = o.VertexCount();
        if (list) o.Vertices(vertices);
    }
    void OnPlacement(int32_t x, int32_t y) {
        if (budget) {
            // A stream under 2 GB sums whole numbers below 2^53: exact in any order.
            tally.polygons += 1;
            tally.vertices += vertexCount;
            if (over) return;
            if (!budget->Fits(tally.vertices)) {
                over = true;
                list = nullptr;
                rings.Clear();
                return;
            }
        }
        AppendPlacedVertices(vertices, x, y, orientation, *list);
    }
};

enum class IndexedRead { Read, NeedsLoad, Unread };

// The selected layers' records into the sink through the stream's tile index, which tells where
// each layer's records lie: only the spans of the selected layers are read, then what follows
// the last layer (the texts, and a reference block if one is there all the same), so that the
// sink is told what a read of the whole stream tells it: the selected spans are read in stream
// order. The index is trusted for the keys of the spans it lets pass unread, as a window read
// by tiles trusts it. Unread, the sink told something or not, when the stream has no index, or
// one that does not lay its layers end to end from the stream's start, or when shapes follow
// the last layer or anything read throws: a read of the whole stream then judges the stream.
template <class Sink>
IndexedRead ReadIndexedLayers(LibraryDatabase &lib, Cell &cell,
                              const std::function<bool(int32_t)> &selected, Sink &sink) {
    try {
        lib.OpenCellData(&cell);
        const std::unique_ptr<StreamTiles> tiles = ReadStreamTiles(lib.dataFile, cell);
        if (!tiles) return IndexedRead::Unread;
        uint32_t laid = 0;
        for (const StreamTileLayer &layer : tiles->layers) {
            if (layer.offsets.front() != laid) return IndexedRead::Unread;
            laid = layer.offsets.back();
        }
        BinaryFile &file = lib.dataFile;
        const int64_t start = cell.dataStart;
        for (const StreamTileLayer &layer : tiles->layers) {
            if (!selected(layer.key) || layer.offsets.front() == layer.offsets.back()) continue;
            if (!file.Seek(start + layer.offsets.front()) ||
                ReadLayerRecords(file, start + layer.offsets.back(), sink))
                return IndexedRead::Unread;
        }
        sink.past.textsOnly = true;
        if (!file.Seek(start + laid)) return IndexedRead::Unread;
        const bool references = ReadLayerRecords(file, cell.dataEnd, sink);
        if (sink.past.stray) return IndexedRead::Unread;
        return references ? IndexedRead::NeedsLoad : IndexedRead::Read;
    } catch (const Error &) {
        return IndexedRead::Unread;
    }
}

// ReadStreamLayers for the selected layers, through the tile index where it answers.
template <class Sink>
bool ReadSelectedLayers(LibraryDatabase &lib, Cell &cell,
                        const std::function<bool(int32_t)> &selected, Sink &sink) {
    switch (ReadIndexedLayers(lib, cell, selected, sink)) {
        case IndexedRead::Read:
            return true;
        case IndexedRead::NeedsLoad:
            return false;
        case IndexedRead::Unread:
            break;
    }
    sink.Restart();
    return ReadStreamLayers(lib, cell, sink);
}

}  // namespace

bool StreamGivesWholeCell(const LibraryDatabase &lib, const Cell &cell, const Box &window) {
    return !lib.gz && HoldsNothing(cell) && cell.fileNumber != 0 && cell.refOffset < 0 &&
           !cell.box.IsEmpty() && Contains(window, cell.box);
}

bool CountStreamLayers(LibraryDatabase &lib, Cell &cell,
                       const std::function<bool(int32_t key)> &selected, FlatTally &tally) {
    TallySink sink(selected);
    if (!ReadSelectedLayers(lib, cell, selected, sink)) return false;
    tally = sink.tally;
    return true;
}

bool ExpandStreamLayers(LibraryDatabase &lib, Cell &cell,
                        const std::function<bool(int32_t key)> &selected, LayerLists &out,
                        RingOrientation orientation) {
    LayerLists rings;
    RingSink sink(selected, rings, nullptr, orientation);
    if (!ReadSelectedLayers(lib, cell, selected, sink)) return false;
    out.AppendFrom(rings);
    return true;
}

StreamExpansion ExpandStreamLayersWithin(LibraryDatabase &lib, Cell &cell,
                                         const std::function<bool(int32_t key)> &selected,
                                         FlatBudget &budget, FlatTally &tally, LayerLists &out,
                                         RingOrientation orientation) {
    LayerLists rings;
    RingSink sink(selected, rings, &budget, orientation);
    if (!ReadSelectedLayers(lib, cell, selected, sink)) return StreamExpansion::NeedsLoad;
    tally = sink.tally;
    if (sink.over) return StreamExpansion::OverBudget;
    out.AppendFrom(rings);
    return StreamExpansion::Expanded;
}
