#include "layoutdb/stream_tiles.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/binary_file.h"
#include "core/error.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/shape_list.h"

namespace {

// About this many placements share a tile: a window then reads little it does not meet, while
// a record's own bytes (layer, datatype, count, outlines) stay a small part of a tile's.
constexpr uint64_t kPlacementsPerTile = 16;

constexpr unsigned char kMagic[8] = {0xFF, 0x7F, 't', 'i', 'l', 'e', 's', 1};
constexpr int kLayerWords = 13;
// Words of a body beyond which no index is believed (a gigabyte).
constexpr uint64_t kMaxBodyWords = uint64_t{1} << 28;

uint32_t Low(uint64_t v) {
    return static_cast<uint32_t>(v);
}

uint32_t High(uint64_t v) {
    return static_cast<uint32_t>(v >> 32);
}

// One placement of an outline other than a box, placed in its tile's run. Each shape owns its
// outline: placements of one outline are those of one shape. A flat outline is the first record
// of its run instead, which all the run's placements share.
struct PlacedShape {
    const DBPolygon *outline;
    const int32_t *record;
    int32_t x, y;
};

}  // namespace

TileGrid GridOver(const Box &box, uint64_t placements, uint64_t perTile) {
    TileGrid grid;
    const int32_t side = static_cast<int32_t>(std::min<double>(
        kMaxStreamTilesPerSide,
        std::max(1.0, std::ceil(std::sqrt(static_cast<double>(placements) / perTile)))));
    grid.originX = box.x1;
    grid.originY = box.y1;
    grid.columns = grid.rows = side;
    const int64_t width = std::max<int64_t>(1, int64_t{box.x2} - box.x1);
    const int64_t height = std::max<int64_t>(1, int64_t{box.y2} - box.y1);
    grid.tileWidth = (width + side - 1) / side;
    grid.tileHeight = (height + side - 1) / side;
    return grid;
}

TileGrid LayerTileGrid(const Box &cellBox, uint64_t placements) {
    return GridOver(cellBox, placements, kPlacementsPerTile);
}

int32_t TileOfFlatBox(const TileGrid &grid, const FlatBox &b) {
    return grid.TileOfPlacedBox(MovedBox(Box(0, 0, b.w, b.h), b.x, b.y));
}

void SortFlatBoxesByTile(FlatBoxPieces &pieces, const TileGrid &grid,
                         std::vector<FlatBox> &sorted) {
    size_t n = 0;
    for (const std::vector<FlatBox> &piece : pieces) n += piece.size();
    std::vector<FlatBox> byTile(n);
    if (n > 0) {
        const size_t tiles = static_cast<size_t>(grid.Tiles()) + 1;
        // The array needs no clearing: every entry is written before it is read.
        std::unique_ptr<uint32_t[]> tileOf(new uint32_t[n]);
        std::vector<uint32_t> end(tiles + 1, 0);
        size_t i = 0;
        for (const std::vector<FlatBox> &piece : pieces) {
            for (const FlatBox &b : piece) {
                tileOf[i] = static_cast<uint32_t>(TileOfFlatBox(grid, b));
                ++end[tileOf[i++] + 1];
            }
        }
        for (size_t t = 1; t <= tiles; ++t) end[t] += end[t - 1];
        // Placing a box moves its tile's start on: once all are placed, end[t] is where tile t
        // ends.
        i = 0;
        for (std::vector<FlatBox> &piece : pieces) {
            for (const FlatBox &b : piece) byTile[end[tileOf[i++]]++] = b;
            std::vector<FlatBox>().swap(piece);
        }
        tileOf.reset();
        // Each tile sorted where it lies and moved down over the repeats dropped before it.
        FlatBox *out = byTile.data();
        for (size_t t = 0, begin = 0; t < tiles; begin = end[t], ++t) {
            FlatBox *first = byTile.data() + begin, *last = byTile.data() + end[t];
            last = SortFlatBoxRange(first, last);
            out = out == first ? last : std::copy(first, last, out);
        }
        byTile.resize(static_cast<size_t>(out - byTile.data()));
    }
    FlatBoxPieces().swap(pieces);
    sorted.swap(byTile);
}

void SortFlatBoxesByTile(std::vector<FlatBox> &boxes, const TileGrid &grid) {
    FlatBoxPieces pieces(1);
    pieces[0].swap(boxes);
    SortFlatBoxesByTile(pieces, grid, boxes);
}

void ThrowDamagedTileIndex() {
    throw Error("Damaged tile index", ErrorDomain::LibIn);
}

void WriteLayerByTiles(BinaryFile &file, int32_t dataStart, int32_t key,
                       const std::vector<FlatBox> &boxes, const CPgonList &others, const Box &box,
                       StreamTiles &tiles, const FlatOutlines *outlines) {
    StreamTileLayer layer;
    layer.key = key;
    // The other shapes' placements, gathered in a single walk of their list before the grid,
    // which their number sizes, is known: a shape lies apart from the next in memory, so that
    // each walk waits on memory at every shape.
    struct Gathered {
        const DBPolygon *outline;
        const int32_t *record;
        Box outlineBox;
        int32_t x, y;
        int vertices;
    };
    std::vector<Gathered> gathered;
    gathered.reserve(outlines ? outlines->Sorted().size() : static_cast<size_t>(others.count));
    if (outlines) {
        // Decoded once per run of one outline.
        const std::vector<const int32_t *> &sorted = outlines->Sorted();
        const int32_t *first = nullptr;
        Box outlineBox;
        int vertices = 0;
        for (const int32_t *r : sorted) {
            if (!first || !SameFlatOutline(r, first)) {
                first = r;
                outlineBox = FlatOutlineBox(r);
                vertices = FlatOutlineVertices(r);
            }
            gathered.push_back(
                {nullptr, first, outlineBox, FlatOutlineX(r), FlatOutlineY(r), vertices});
        }
    }
    for (const Shape *s = others.head; s; s = s->next) {
        // The next shape's successor, outline and placements are asked for one shape ahead:
        // the outline's box below would wait on memory otherwise.
        if (const Shape *n = s->next) {
            __builtin_prefetch(n->next);
            __builtin_prefetch(n->outline);
            __builtin_prefetch(n->placements.head);
        }
        const Box outlineBox = s->outline->BoundingBox();
        const int vertices = s->outline->VertexCount();
        for (const Placement *p = s->placements.head; p; p = p->next)
            gathered.push_back({s->outline, nullptr, outlineBox, p->x, p->y, vertices});
    }
    TileGrid &grid = layer.grid;
    grid = LayerTileGrid(box, boxes.size() + gathered.size());
    const int32_t tileCount = grid.Tiles();

    // Each placement's tile, and the reach and counts of the layer on the way.
    auto place = [&](const Box &placed, int vertices) {
        const int32_t t = grid.TileOfPlacedBox(placed);
        if (t < tileCount) {
            grid.reachX = std::max<int64_t>(grid.reachX, int64_t{placed.x2} - placed.x1);
            grid.reachY = std::max<int64_t>(grid.reachY, int64_t{placed.y2} - placed.y1);
        }
        ++layer.placements;
        layer.vertices += static_cast<uint64_t>(vertices);
        return static_cast<uint32_t>(t);
    };
    // The boxes come in tile order: each tile's run is found by counting.
    std::vector<uint32_t> boxStart(static_cast<size_t>(tileCount) + 2, 0);
    uint32_t previous = 0;
    for (const FlatBox &b : boxes) {
        const uint32_t t = place(MovedBox(Box(0, 0, b.w, b.h), b.x, b.y), 4);
        if (t < previous) throw Error("Boxes out of tile order", ErrorDomain::LibOut);
        previous = t;
        ++boxStart[t + 1];
    }
    for (size_t t = 1; t < boxStart.size(); ++t) boxStart[t] += boxStart[t - 1];
    // The placements go into tile order straight from where they were gathered, stably, so
    // that stream order stays inside a tile; their tiles are kept on the way, as the count of
    // each tile must be known before the first is placed.
    std::vector<uint32_t> shapeStart(static_cast<size_t>(tileCount) + 2, 0);
    std::unique_ptr<PlacedShape[]> shapes(new PlacedShape[gathered.size()]);
    {
        std::unique_ptr<uint32_t[]> tileOf(new uint32_t[gathered.size()]);
        for (size_t i = 0; i < gathered.size(); ++i) {
            const Gathered &g = gathered[i];
            tileOf[i] = place(MovedBox(g.outlineBox, g.x, g.y), g.vertices);
            ++shapeStart[tileOf[i] + 1];
        }
        for (size_t t = 1; t < shapeStart.size(); ++t) shapeStart[t] += shapeStart[t - 1];
        std::vector<uint32_t> next(shapeStart.begin(), shapeStart.end() - 1);
        // Every entry of `shapes` is written before it is read: it needs no clearing.
        for (size_t i = 0; i < gathered.size(); ++i) {
            const Gathered &g = gathered[i];
            shapes[next[tileOf[i]]++] = PlacedShape{g.outline, g.record, g.x, g.y};
        }
    }
    std::vector<Gathered>().swap(gathered);

    layer.offsets.resize(static_cast<size_t>(tileCount) + 2);
    for (int32_t t = 0; t <= tileCount; ++t) {
        layer.offsets[t] = static_cast<uint32_t>(file.Tell() - dataStart);
        const FlatBox *b0 = boxes.data() + boxStart[t];
        const FlatBox *b1 = boxes.data() + boxStart[t + 1];
        const PlacedShape *s0 = shapes.get() + shapeStart[t];
        const PlacedShape *s1 = shapes.get() + shapeStart[t + 1];
        if (b0 == b1 && s0 == s1) continue;
        uint32_t count = BoxOutlineCount(b0, b1);
        const auto same = [](const PlacedShape &a, const PlacedShape &b) {
            return a.outline == b.outline && a.record == b.record;
        };
        for (const PlacedShape *s = s0; s != s1; ++s)
            if (s == s0 || !same(*s, s[-1])) ++count;
        file.WriteInt16(StoredLayerOfKey(key));
        file.PutByte(static_cast<uint8_t>(DatatypeOfKey(key)));
        file.WriteUnsigned(count);
        WriteBoxShapes(file, b0, b1);
        for (const PlacedShape *s = s0; s != s1;) {
            const PlacedShape *run = s + 1;
            while (run != s1 && same(*run, *s)) ++run;
            if (s->record)
                WriteFlatOutline(file, s->record);
            else
                s->outline->Write(file);
            file.WriteUnsigned(static_cast<uint32_t>(run - s));
            int32_t px = 0, py = 0;
            for (; s != run; ++s) WritePlacementStep(file, s->x, s->y, px, py);
        }
    }
    layer.offsets[tileCount + 1] = static_cast<uint32_t>(file.Tell() - dataStart);
    tiles.layers.push_back(std::move(layer));
}

void WriteStreamTiles(BinaryFile &file, const StreamTiles &tiles, int32_t dataStart,
                      int32_t dataEnd) {
    std::vector<uint32_t> body;
    body.push_back(static_cast<uint32_t>(dataEnd - dataStart));
    body.push_back(static_cast<uint32_t>(tiles.layers.size()));
    for (const StreamTileLayer &layer : tiles.layers) {
        const TileGrid &g = layer.grid;
        const uint32_t words[kLayerWords] = {static_cast<uint32_t>(layer.key),
                                             static_cast<uint32_t>(g.originX),
                                             static_cast<uint32_t>(g.originY),
                                             static_cast<uint32_t>(g.columns),
                                             static_cast<uint32_t>(g.rows),
                                             static_cast<uint32_t>(g.tileWidth),
                                             static_cast<uint32_t>(g.tileHeight),
                                             static_cast<uint32_t>(g.reachX),
                                             static_cast<uint32_t>(g.reachY),
                                             Low(layer.placements),
                                             High(layer.placements),
                                             Low(layer.vertices),
                                             High(layer.vertices)};
        body.insert(body.end(), words, words + kLayerWords);
        body.insert(body.end(), layer.offsets.begin(), layer.offsets.end());
    }
    const uint32_t bytes = static_cast<uint32_t>(body.size() * sizeof(uint32_t));
    file.WriteBytes(kMagic, sizeof kMagic);
    file.WriteInt32(static_cast<int32_t>(body.size()));
    file.WriteInt32(static_cast<int32_t>(
        crc32(0L, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(bytes))));
    file.WriteBytes(body.data(), static_cast<int>(bytes));
}

std::unique_ptr<StreamTiles> ReadStreamTiles(BinaryFile &file, const Cell &cell) {
    if (!file.Seek(cell.dataEnd)) return nullptr;
    unsigned char magic[sizeof kMagic];
    const int got = file.ReadBytes(magic, sizeof magic);
    // Whatever follows a stream without an index is another stream or the file's end, and no
    // stream starts with the magic's first two bytes.
    if (got < 2 || magic[0] != kMagic[0] || magic[1] != kMagic[1]) return nullptr;
    if (got < static_cast<int>(sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        ThrowDamagedTileIndex();
    int32_t words, crc;
    if (!file.ReadInt32(words) || !file.ReadInt32(crc)) ThrowDamagedTileIndex();
    const uint64_t n = static_cast<uint32_t>(words);
    if (n < 2 || n > kMaxBodyWords ||
        (!file.Gzip() &&
         n * sizeof(uint32_t) > static_cast<uint64_t>(file.FileSize() - file.Tell())))
        ThrowDamagedTileIndex();
    std::vector<uint32_t> body(n);
    const int bytes = static_cast<int>(n * sizeof(uint32_t));
    if (file.ReadBytes(body.data(), bytes) != bytes) ThrowDamagedTileIndex();
    if (crc32(0L, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(bytes)) !=
        static_cast<uint32_t>(crc))
        ThrowDamagedTileIndex();

    const uint32_t length = static_cast<uint32_t>(int64_t{cell.dataEnd} - cell.dataStart);
    if (body[0] != length) ThrowDamagedTileIndex();
    auto tiles = std::make_unique<StreamTiles>();
    const uint64_t layers = body[1];
    size_t at = 2;
    uint32_t end = 0;
    int64_t lastKey = -1;
    for (uint64_t k = 0; k < layers; ++k) {
        if (n - at < kLayerWords) ThrowDamagedTileIndex();
        const uint32_t *w = &body[at];
        // Stored layers, each once, in ascending order.
        if (w[0] >= static_cast<uint32_t>(kReferenceKey) || int64_t{w[0]} <= lastKey)
            ThrowDamagedTileIndex();
        lastKey = w[0];
        if (w[3] < 1 || w[3] > kMaxStreamTilesPerSide || w[4] < 1 ||
            w[4] > kMaxStreamTilesPerSide || w[5] < 1 || w[6] < 1 || w[7] > w[5] || w[8] > w[6])
            ThrowDamagedTileIndex();
        StreamTileLayer layer;
        layer.key = static_cast<int32_t>(w[0]);
        TileGrid &g = layer.grid;
        g.originX = static_cast<int32_t>(w[1]);
        g.originY = static_cast<int32_t>(w[2]);
        g.columns = static_cast<int32_t>(w[3]);
        g.rows = static_cast<int32_t>(w[4]);
        g.tileWidth = w[5];
        g.tileHeight = w[6];
        g.reachX = w[7];
        g.reachY = w[8];
        layer.placements = w[9] | uint64_t{w[10]} << 32;
        layer.vertices = w[11] | uint64_t{w[12]} << 32;
        at += kLayerWords;
        const size_t offsets = static_cast<size_t>(g.Tiles()) + 2;
        if (n - at < offsets) ThrowDamagedTileIndex();
        layer.offsets.assign(body.begin() + at, body.begin() + at + offsets);
        at += offsets;
        // The layers' records follow one another inside the stream.
        for (uint32_t offset : layer.offsets) {
            if (offset < end || offset > length) ThrowDamagedTileIndex();
            end = offset;
        }
        tiles->layers.push_back(std::move(layer));
    }
    if (at != n) ThrowDamagedTileIndex();
    return tiles;
}
