// A big flat cell's stream written by tiles, and the tile index stored after it: what lets a
// window of the cell read only the records of the tiles it meets, instead of the whole stream
// (each engine of a distributed run pays only for its own areas).
//
// Contract. A stream may hold a layer in several records, which a reader appends. Written by
// tiles, each layer gets a grid of its own over the grid origin (the cell's lower-left corner
// when written), sized to its placements; the layer's records follow one another, one per tile
// that holds a placement, rows bottom-up and columns left to right, then one record of its
// wide placements. A placement goes to the tile of its placed box's lower-left corner, or to
// the wide record when its box is wider or taller than a tile (TileOfPlacedBox; reader and
// writer share it, TileGrid::TileOfPlacedBox). Texts follow every layer, as they always do.
// Whatever reads a stream whole reads such a stream as any other.
//
// The index is a block right after the stream's end, outside the stream: no reader of the
// stream sees it, and a library without it reads as before. Host byte order, 32-bit words:
//   8 bytes  FF 7F "tiles" 01: the first two are layer 32767, which no stream can start with
//   word     N, the body's length in words
//   word     CRC-32 of the body's bytes
//   body     the stream's length; the number of layers; per layer its key, grid origin x
//            and y, columns, rows, tile width and height, reach in x and y (the widest and
//            tallest box of its tiles), placements and vertices (each as low and high word),
//            then columns * rows + 2 offsets from the stream's start: tile t's record runs
//            from offset t to offset t + 1 (empty when they are equal), the wide record last.
// ReadStreamTiles refuses anything else after the magic (a cut block, a wrong CRC, counts or
// offsets that do not fit the stream) with "Damaged tile index"; the windows that read tiles
// (layoutdb/stream_layers.h) refuse a tile that is not one record of its layer whose boxes lie
// in the tile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geom_types.h"
#include "layoutdb/flat_boxes.h"
#include "layoutdb/flat_outlines.h"

class BinaryFile;
class Cell;
class CPgonList;

// Most tiles a grid has on a side.
constexpr int32_t kMaxStreamTilesPerSide = 1024;

// A grid of tiles over a layer: where a placement goes and which tiles a window visits.
struct TileGrid {
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t columns = 1;
    int32_t rows = 1;
    int64_t tileWidth = 1;
    int64_t tileHeight = 1;
    // The widest and the tallest placed box of the tiles (the wide placements aside): how far
    // left and down of a window a placement that meets it can start.
    int64_t reachX = 0;
    int64_t reachY = 0;

    // The wide placements come after the tiles, as one more.
    int32_t Tiles() const { return columns * rows; }
    int32_t TileAt(int32_t column, int32_t row) const { return row * columns + column; }
    // Clamped to the grid.
    int32_t ColumnOf(int64_t x) const { return Clamped((x - originX) / tileWidth, columns); }
    int32_t RowOf(int64_t y) const { return Clamped((y - originY) / tileHeight, rows); }
    // The tile of a placement whose placed box is `box`: Tiles() for a wide one.
    int32_t TileOfPlacedBox(const Box &box) const {
        const int64_t w = int64_t{box.x2} - box.x1, h = int64_t{box.y2} - box.y1;
        if (w < 0 || h < 0 || w > tileWidth || h > tileHeight) return Tiles();
        return TileAt(ColumnOf(box.x1), RowOf(box.y1));
    }

  private:
    static int32_t Clamped(int64_t v, int32_t count) {
        return static_cast<int32_t>(v < 0 ? 0 : v < count ? v : count - 1);
    }
};

// A grid of about `perTile` of the placements a tile over the box (at most
// kMaxStreamTilesPerSide a side), its reach still 0.
TileGrid GridOver(const Box &box, uint64_t placements, uint64_t perTile);

// The grid of a layer written by tiles: over the cell's box, sized to the layer's placements
// (its boxes and the placements of its other shapes).
TileGrid LayerTileGrid(const Box &cellBox, uint64_t placements);

// The tile of a flat box on a grid: Tiles() for a wide one.
int32_t TileOfFlatBox(const TileGrid &grid, const FlatBox &box);

// Puts a layer's boxes into the order WriteLayerByTiles writes them in: by tile of `grid`, the
// wide ones last, each tile in stream order (flat_boxes.h), repeats dropped. The cut of a big
// load into tiles is a counting sort with small sorts inside the tiles, where sorting the
// whole layer into stream order and then by tile took two passes over it and its copies.
void SortFlatBoxesByTile(std::vector<FlatBox> &boxes, const TileGrid &grid);
// The same for boxes gathered in pieces, put into `sorted` (what it held goes); each piece is
// freed once its boxes are placed. Placing them straight from the pieces spares the copy that
// joining them first would take.
void SortFlatBoxesByTile(FlatBoxPieces &pieces, const TileGrid &grid, std::vector<FlatBox> &sorted);

struct StreamTileLayer {
    int32_t key = 0;
    TileGrid grid;
    uint64_t placements = 0;
    uint64_t vertices = 0;
    // grid.Tiles() + 2 offsets from the stream's start.
    std::vector<uint32_t> offsets;
};

struct StreamTiles {
    // Ascending keys.
    std::vector<StreamTileLayer> layers;
};

// Writes one layer's records by tiles, over the layer's grid on `box` (LayerTileGrid), at the
// file's position, where `dataStart` is the stream's start: the boxes (in the order of
// SortFlatBoxesByTile on that grid) and then the shapes of `others`. Appends the layer to
// `tiles`. Throws Error "Boxes out of tile order" (LIBOUT) for boxes in another order.
// `outlines`, when given, are the layer's other shapes in place of those of `others`, which
// then holds none.
void WriteLayerByTiles(BinaryFile &file, int32_t dataStart, int32_t key,
                       const std::vector<FlatBox> &boxes, const CPgonList &others, const Box &box,
                       StreamTiles &tiles, const FlatOutlines *outlines = nullptr);

// Throws Error "Damaged tile index" (LIBIN).
[[noreturn]] void ThrowDamagedTileIndex();

// Writes the index of the stream that ran from `dataStart` to `dataEnd`, at the file's
// position, which must be `dataEnd`.
void WriteStreamTiles(BinaryFile &file, const StreamTiles &tiles, int32_t dataStart,
                      int32_t dataEnd);

// The index after the cell's stream in the open data file (which it repositions), or null
// when none follows the stream. Throws Error "Damaged tile index" (LIBIN) as above.
std::unique_ptr<StreamTiles> ReadStreamTiles(BinaryFile &file, const Cell &cell);
