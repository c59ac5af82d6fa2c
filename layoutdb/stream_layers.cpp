#include "layoutdb/stream_layers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/error.h"
#include "layoutdb/cell_stream.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

StreamLayer::StreamLayer() = default;
StreamLayer::~StreamLayer() = default;
StreamLayer::StreamLayer(StreamLayer &&) noexcept = default;
StreamLayer &StreamLayer::operator=(StreamLayer &&) noexcept = default;

namespace {

// About this many records share a tile: a window then tests few it does not meet.
constexpr int64_t kRecordsPerTile = 16;
constexpr int32_t kMaxTilesPerSide = 1024;

// A square or rectangle is all in its placed box: its records share this one outline instead of
// holding their own.
constexpr uint32_t kBoxOutline = UINT32_MAX;

bool IsBoxOutline(const DBPolygon &outline) {
    return outline.header == DBPolygon::kSquare || outline.header == DBPolygon::kRectangle;
}

const DBPolygon &BoxOutline() {
    static const DBPolygon box(DBPolygon::kRectangle);
    return box;
}

// Whether the records were read from the stream the cell has now. Not its box: a box grows by
// what is saved to a temp DB while the stream stays as it was.
bool ReadFromCurrentStream(const StreamLayers &read, const Cell &cell) {
    return read.fileNumber == cell.fileNumber && read.dataStart == cell.dataStart &&
           read.dataEnd == cell.dataEnd;
}

bool HoldsNothing(const Cell &cell) {
    return cell.indexes.empty() && cell.shapeLists.empty() && !cell.texts.head;
}

// Takes the placements of the shape records of the keys not read yet that are selected; notes
// every key with shapes on the first pass.
struct RecordsReader {
    RecordsReader(StreamLayers &r, const std::function<bool(int32_t)> &s, bool first)
        : read(r), selected(s), firstPass(first) {}

    StreamLayers &read;
    const std::function<bool(int32_t)> &selected;
    bool firstPass;
    std::map<int32_t, StreamLayer> taken;
    StreamLayer *layer = nullptr;
    Box outlineBox;
    uint32_t outlineIndex = 0;
    int vertices = 0;

    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) {
        if (firstPass) read.storedKeys.insert(key);
        layer = !read.layers.count(key) && selected(key) ? &taken[key] : nullptr;
    }
    bool KeepsOutlines() const { return layer != nullptr; }
    void OnOutline(std::unique_ptr<DBPolygon> outline) {
        if (!layer) return;
        outlineBox = outline->BoundingBox();
        vertices = outline->VertexCount();
        if (IsBoxOutline(*outline)) {
            outlineIndex = kBoxOutline;
            return;
        }
        outlineIndex = static_cast<uint32_t>(layer->outlines.size());
        layer->outlines.push_back(std::move(outline));
    }
    void OnPlacement(int32_t x, int32_t y) {
        if (!layer) return;
        layer->records.push_back({MovedBox(outlineBox, x, y), x, y, outlineIndex});
        layer->polygons += 1;
        layer->vertices += vertices;
    }
};

int32_t Clamp(int64_t v, int32_t hi) {
    return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(v, hi)));
}

int32_t ColumnOf(const StreamLayer &layer, int64_t x) {
    return Clamp((x - layer.grid.x1) / layer.tileWidth, layer.columns - 1);
}

int32_t RowOf(const StreamLayer &layer, int64_t y) {
    return Clamp((y - layer.grid.y1) / layer.tileHeight, layer.rows - 1);
}

// Sorts the records by the tile of their lower-left corner, stream order kept inside a tile.
void Bucket(StreamLayer &layer, const Box &grid) {
    const int64_t tiles =
        std::max<int64_t>(1, static_cast<int64_t>(layer.records.size()) / kRecordsPerTile);
    const int32_t side = static_cast<int32_t>(
        std::min<int64_t>(kMaxTilesPerSide, std::ceil(std::sqrt(static_cast<double>(tiles)))));
    layer.grid = grid;
    layer.columns = layer.rows = side;
    const int64_t width = std::max<int64_t>(1, int64_t{grid.x2} - grid.x1);
    const int64_t height = std::max<int64_t>(1, int64_t{grid.y2} - grid.y1);
    layer.tileWidth = (width + side - 1) / side;
    layer.tileHeight = (height + side - 1) / side;
    std::vector<uint32_t> tileOf(layer.records.size());
    layer.tileStart.assign(static_cast<size_t>(side) * side + 1, 0);
    for (size_t i = 0; i < layer.records.size(); ++i) {
        const Box &b = layer.records[i].box;
        layer.reachX = std::max<int64_t>(layer.reachX, int64_t{b.x2} - b.x1);
        layer.reachY = std::max<int64_t>(layer.reachY, int64_t{b.y2} - b.y1);
        tileOf[i] = static_cast<uint32_t>(RowOf(layer, b.y1)) * side +
                    static_cast<uint32_t>(ColumnOf(layer, b.x1));
        ++layer.tileStart[tileOf[i] + 1];
    }
    for (size_t t = 1; t < layer.tileStart.size(); ++t)
        layer.tileStart[t] += layer.tileStart[t - 1];
    std::vector<StreamLayer::Record> sorted(layer.records.size());
    std::vector<uint32_t> next(layer.tileStart.begin(), layer.tileStart.end() - 1);
    for (size_t i = 0; i < layer.records.size(); ++i) sorted[next[tileOf[i]]++] = layer.records[i];
    layer.records.swap(sorted);
}

}  // namespace

StreamLayers *StreamLayersInWindow(LibraryDatabase &lib, Cell &cell, const Box &window,
                                   const std::function<bool(int32_t key)> &selected) {
    if (!HoldsNothing(cell) || cell.fileNumber == 0 || cell.refOffset >= 0 || cell.box.IsEmpty() ||
        Contains(window, cell.box)) {
        return nullptr;
    }
    std::unique_ptr<StreamLayers> &read = cell.streamLayers;
    const bool firstPass = !read || !ReadFromCurrentStream(*read, cell);
    if (firstPass) {
        read = std::make_unique<StreamLayers>();
        read->fileNumber = cell.fileNumber;
        read->dataStart = cell.dataStart;
        read->dataEnd = cell.dataEnd;
        read->box = cell.box;
    } else {
        // Every key the stream holds is known: a pass is needed only for one not read yet.
        bool missing = false;
        for (int32_t key : read->storedKeys)
            if (!read->layers.count(key) && selected(key)) missing = true;
        if (!missing) return read.get();
    }
    RecordsReader reader(*read, selected, firstPass);
    try {
        lib.OpenCellData(&cell);
        ReadLayerRecords(lib.dataFile, cell.dataEnd, reader);
    } catch (const Error &e) {
        read.reset();
        RethrowForCell(e, cell);
    }
    for (auto &entry : reader.taken) {
        Bucket(entry.second, read->box);
        read->layers.emplace(entry.first, std::move(entry.second));
    }
    return read.get();
}

int32_t GatherStreamLayerInBox(const StreamLayer &layer, const Box &window, PointList &points,
                               bool split) {
    if (layer.records.empty()) return 0;
    // A record meets the window only if its lower-left corner lies less than the reach left of
    // and below the window, and before its right and top edges.
    const int32_t c0 = ColumnOf(layer, int64_t{window.x1} - layer.reachX);
    const int32_t c1 = ColumnOf(layer, int64_t{window.x2} - 1);
    const int32_t r0 = RowOf(layer, int64_t{window.y1} - layer.reachY);
    const int32_t r1 = RowOf(layer, int64_t{window.y2} - 1);
    int32_t count = 0;
    for (int32_t r = r0; r <= r1; ++r) {
        const size_t rowStart = static_cast<size_t>(r) * layer.columns;
        const uint32_t begin = layer.tileStart[rowStart + c0];
        const uint32_t end = layer.tileStart[rowStart + c1 + 1];
        for (uint32_t i = begin; i < end; ++i) {
            const StreamLayer::Record &record = layer.records[i];
            if (!Overlaps(record.box, window)) continue;
            const DBPolygon &outline =
                record.outline == kBoxOutline ? BoxOutline() : *layer.outlines[record.outline];
            if (AppendPlacedOutline(outline, record.x, record.y, record.box, window, split, points))
                ++count;
        }
    }
    return count;
}
