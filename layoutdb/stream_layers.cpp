#include "layoutdb/stream_layers.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "core/error.h"
#include "layoutdb/cell_stream.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

StreamLayer::StreamLayer() = default;
StreamLayer::~StreamLayer() = default;
StreamLayer::StreamLayer(StreamLayer &&) noexcept = default;
StreamLayer &StreamLayer::operator=(StreamLayer &&) noexcept = default;

namespace {

// About this many records share a tile of a stream read whole: a window then tests few it does
// not meet.
constexpr uint64_t kRecordsPerTile = 16;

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

// Turns the outlines and placements of a shape record into records of one layer.
struct RecordTaker {
    StreamLayer *layer = nullptr;
    Box outlineBox;
    uint32_t outlineIndex = 0;
    int vertices = 0;

    void TakeOutline(std::unique_ptr<DBPolygon> outline) {
        outlineBox = outline->BoundingBox();
        vertices = outline->VertexCount();
        if (IsBoxOutline(*outline)) {
            outlineIndex = kBoxOutline;
            return;
        }
        outlineIndex = static_cast<uint32_t>(layer->outlines.size());
        layer->outlines.push_back(std::move(outline));
    }
    const StreamLayer::Record &TakePlacement(int32_t x, int32_t y) {
        layer->records.push_back({MovedBox(outlineBox, x, y), x, y, outlineIndex});
        return layer->records.back();
    }
};

// Takes the placements of the shape records of the keys not read yet that are selected; notes
// every key with shapes on the first pass.
struct RecordsReader : RecordTaker {
    RecordsReader(StreamLayers &r, const std::function<bool(int32_t)> &s, bool first)
        : read(r), selected(s), firstPass(first) {}

    StreamLayers &read;
    const std::function<bool(int32_t)> &selected;
    bool firstPass;
    std::map<int32_t, StreamLayer> taken;

    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) {
        if (firstPass) read.storedKeys.insert(key);
        layer = !read.layers.count(key) && selected(key) ? &taken[key] : nullptr;
    }
    bool KeepsOutlines() const { return layer != nullptr; }
    void OnOutline(std::unique_ptr<DBPolygon> outline) {
        if (layer) TakeOutline(std::move(outline));
    }
    void OnPlacement(int32_t x, int32_t y) {
        if (!layer) return;
        TakePlacement(x, y);
        layer->polygons += 1;
        layer->vertices += vertices;
    }
};

// Takes the one record of a tile, which must be of the tile's layer and hold only placements
// that go to that tile, within the grid's reach: a window finds them only there.
struct TileReader : RecordTaker {
    int32_t key = 0;
    int32_t tile = 0;

    void OnText(int32_t, int32_t, int32_t, uint32_t) { ThrowDamagedTileIndex(); }
    void OnShapes(int32_t k) {
        if (k != key) ThrowDamagedTileIndex();
    }
    void OnOutline(std::unique_ptr<DBPolygon> outline) { TakeOutline(std::move(outline)); }
    void OnPlacement(int32_t x, int32_t y) {
        const TileGrid &grid = layer->grid;
        const Box &b = TakePlacement(x, y).box;
        if (grid.TileOfPlacedBox(b) != tile) ThrowDamagedTileIndex();
        if (tile < grid.Tiles() &&
            (int64_t{b.x2} - b.x1 > grid.reachX || int64_t{b.y2} - b.y1 > grid.reachY))
            ThrowDamagedTileIndex();
    }
};

// Sorts the records by the tile of their box, stream order kept inside a tile.
void Bucket(StreamLayer &layer, const Box &box) {
    TileGrid &grid = layer.grid;
    grid = GridOver(box, layer.records.size(), kRecordsPerTile);
    const int32_t tiles = grid.Tiles();
    std::vector<uint32_t> tileOf(layer.records.size());
    std::vector<uint32_t> start(static_cast<size_t>(tiles) + 2, 0);
    for (size_t i = 0; i < layer.records.size(); ++i) {
        const Box &b = layer.records[i].box;
        tileOf[i] = static_cast<uint32_t>(grid.TileOfPlacedBox(b));
        if (tileOf[i] < static_cast<uint32_t>(tiles)) {
            grid.reachX = std::max<int64_t>(grid.reachX, int64_t{b.x2} - b.x1);
            grid.reachY = std::max<int64_t>(grid.reachY, int64_t{b.y2} - b.y1);
        }
        ++start[tileOf[i] + 1];
    }
    for (size_t t = 1; t < start.size(); ++t) start[t] += start[t - 1];
    layer.tiles.resize(static_cast<size_t>(tiles) + 1);
    for (int32_t t = 0; t <= tiles; ++t) layer.tiles[t] = {start[t], start[t + 1]};
    std::vector<StreamLayer::Record> sorted(layer.records.size());
    for (size_t i = 0; i < layer.records.size(); ++i) sorted[start[tileOf[i]]++] = layer.records[i];
    layer.records.swap(sorted);
}

// The tiles of a grid that hold what meets the window, and the wide placements: a record meets
// it only if its lower-left corner lies less than the reach left of and below the window, and
// before its right and top edges.
template <class Visit>
void TilesMeeting(const TileGrid &grid, const Box &window, Visit visit) {
    const int32_t c0 = grid.ColumnOf(int64_t{window.x1} - grid.reachX);
    const int32_t c1 = grid.ColumnOf(int64_t{window.x2} - 1);
    const int32_t r0 = grid.RowOf(int64_t{window.y1} - grid.reachY);
    const int32_t r1 = grid.RowOf(int64_t{window.y2} - 1);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) visit(grid.TileAt(c, r));
    visit(grid.Tiles());
}

// Reads the tiles of the selected layers of the index that the window can meet and that were
// not read yet.
void ReadTilesInWindow(BinaryFile &file, const Cell &cell, StreamLayers &read, const Box &window,
                       const std::function<bool(int32_t key)> &selected) {
    for (const StreamTileLayer &index : read.tiles->layers) {
        if (!selected(index.key)) continue;
        StreamLayer &layer = read.layers[index.key];
        if (layer.tiles.empty()) {
            layer.grid = index.grid;
            layer.tiles.resize(static_cast<size_t>(index.grid.Tiles()) + 1);
            layer.tileRead.assign(layer.tiles.size(), 0);
            layer.polygons = static_cast<double>(index.placements);
            layer.vertices = static_cast<double>(index.vertices);
        }
        TileReader reader;
        reader.layer = &layer;
        reader.key = index.key;
        LayerRecordScratch scratch;
        TilesMeeting(layer.grid, window, [&](int32_t t) {
            if (layer.tileRead[t]) return;
            layer.tileRead[t] = 1;
            const int64_t begin = int64_t{cell.dataStart} + index.offsets[t];
            const int64_t end = int64_t{cell.dataStart} + index.offsets[t + 1];
            const uint32_t first = static_cast<uint32_t>(layer.records.size());
            if (begin < end) {
                int16_t stored;
                if (!file.Seek(begin) || !file.ReadInt16(stored)) ThrowDamagedTileIndex();
                if (stored != StoredLayerOfKey(index.key)) ThrowDamagedTileIndex();
                reader.tile = t;
                ReadLayerRecord(file, stored, reader, end, scratch);
                if (file.Tell() != end) ThrowDamagedTileIndex();
            }
            layer.tiles[t] = {first, static_cast<uint32_t>(layer.records.size())};
        });
    }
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
    try {
        if (firstPass) {
            read = std::make_unique<StreamLayers>();
            read->fileNumber = cell.fileNumber;
            read->dataStart = cell.dataStart;
            read->dataEnd = cell.dataEnd;
            read->box = cell.box;
            // A gzip file would be read from its start for every step back.
            if (!lib.gz) {
                lib.OpenCellData(&cell);
                read->tiles = ReadStreamTiles(lib.dataFile, cell);
                if (read->tiles)
                    for (const StreamTileLayer &layer : read->tiles->layers)
                        read->storedKeys.insert(layer.key);
            }
        }
        if (read->tiles) {
            lib.OpenCellData(&cell);
            ReadTilesInWindow(lib.dataFile, cell, *read, window, selected);
            return read.get();
        }
        if (!firstPass) {
            // Every key the stream holds is known: a pass is needed only for one not read yet.
            bool missing = false;
            for (int32_t key : read->storedKeys)
                if (!read->layers.count(key) && selected(key)) missing = true;
            if (!missing) return read.get();
        }
        RecordsReader reader(*read, selected, firstPass);
        lib.OpenCellData(&cell);
        ReadLayerRecords(lib.dataFile, cell.dataEnd, reader);
        for (auto &entry : reader.taken) {
            Bucket(entry.second, read->box);
            read->layers.emplace(entry.first, std::move(entry.second));
        }
    } catch (const Error &e) {
        read.reset();
        RethrowForCell(e, cell);
    }
    return read.get();
}

int32_t GatherStreamLayerInBox(const StreamLayer &layer, const Box &window, PointList &points,
                               bool split) {
    if (layer.records.empty()) return 0;
    int32_t count = 0;
    TilesMeeting(layer.grid, window, [&](int32_t t) {
        assert(layer.tileRead.empty() || layer.tileRead[t]);
        for (uint32_t i = layer.tiles[t].begin; i < layer.tiles[t].end; ++i) {
            const StreamLayer::Record &record = layer.records[i];
            if (!Overlaps(record.box, window)) continue;
            const DBPolygon &outline =
                record.outline == kBoxOutline ? BoxOutline() : *layer.outlines[record.outline];
            if (AppendPlacedOutline(outline, record.x, record.y, record.box, window, split, points))
                ++count;
        }
    });
    return count;
}
