#include "hierarchy/split.h"

#include <climits>
#include <cmath>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/error.h"
#include "core/message.h"
#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"

namespace {

// The geometry box: the items of every index below the reference index.
Box GeometryBox(const Cell &cell) {
    Box box;
    for (const auto &entry : cell.indexes) {
        if (entry.first >= kReferenceKey) break;
        if (entry.second.Count() > 0) box.Merge(entry.second.ItemBox());
    }
    return box;
}

// The tile side for an extent cut into `pieces`: ceil(extent / pieces), rounded up to the grid.
int64_t TileSide(int64_t extent, int64_t pieces, int64_t grid) {
    int64_t side = (extent + pieces - 1) / pieces;
    if (side % grid == 0) return side;
    int64_t rounded =
        static_cast<int64_t>(std::floor(static_cast<double>(side) / grid + 0.5)) * grid;
    return rounded < side ? rounded + grid : rounded;
}

// Frees the indexes below the reference index and every shape list.
void DropGeometry(Cell &cell) {
    for (auto it = cell.indexes.begin(); it != cell.indexes.end() && it->first < kReferenceKey;) {
        it->second.Clear();
        it = cell.indexes.erase(it);
    }
    cell.FreeShapes();
}

}  // namespace

int32_t SplitCell(LibraryDatabase &lib, int32_t index, int32_t size, bool writeNow) {
    Cell *cell = lib.cells[index];
    IndexCellOnDemand(*cell);
    const Box b = GeometryBox(*cell);
    if (b.IsEmpty() || size <= 0) return 0;
    const int64_t grid = static_cast<int64_t>(100.0 * lib.unitsPerNm);
    if (grid <= 0)
        throw Error("Database unit too coarse for the 100 nm tile grid",
                    ErrorDomain::HierarchyHandler);
    const int64_t slack = static_cast<int64_t>(1000.0 / lib.unitsPerNm);
    const int64_t w = static_cast<int64_t>(b.x2) - b.x1, h = static_cast<int64_t>(b.y2) - b.y1;
    if (w <= size + slack && h <= size + slack) return 0;
    const int64_t nx = static_cast<int64_t>(std::ceil(static_cast<double>(w) / size));
    const int64_t ny = static_cast<int64_t>(std::ceil(static_cast<double>(h) / size));
    // Each tile with geometry becomes a cell placed by the one split, and each tile is one
    // query: refused before the cell changes when the tiles could not all be held.
    const double tiles = static_cast<double>(nx) * static_cast<double>(ny);
    CheckMemoryLeft("Splitting cell " + NameOf(*cell), "make " + CountText(tiles) + " tiles",
                    tiles * static_cast<double>(sizeof(Cell) + ReferenceBytes()));
    const int64_t tileW = TileSide(w, nx, grid), tileH = TileSide(h, ny, grid);
    const std::string base = *cell->name;
    const std::set<int32_t> allLayers;
    int32_t made = 0;
    for (int64_t i = 0; i < nx; ++i) {
        for (int64_t j = 0; j < ny; ++j) {
            const int64_t x = b.x1 + i * tileW, y = b.y1 + j * tileH;
            const Box tile(ClampCoord(x), ClampCoord(y), ClampCoord(x + tileW),
                           ClampCoord(y + tileH));
            LayerLists pieces;
            // Unsplit along the border: a ring split there could leave part of a hole as a
            // ring of its own, which storing turns into a polygon.
            cell->ExpandLayersInBox(tile, allLayers, pieces, LayerRange::Library, false);
            if (pieces.NoPoints()) continue;
            std::string name;
            lib.UniqueCellName(base, "torvexh", made, name);
            const int32_t tileIndex = lib.NewCell(name);
            Cell *piece = lib.cells[tileIndex];
            cell = lib.cells[index];
            for (auto &entry : pieces) piece->AddPolygons(entry.second, entry.first, !writeNow);
            piece->flags |= Cell::CellLeaf;
            MarkCellChanged(lib, *piece);
            if (writeNow) {
                if (made == 0) lib.CloseCellData();
                WriteCellStream(lib, *piece);
                piece->ClearLayers();
            }
            AddIdentityReference(*cell, tileIndex, piece->box);
            ++made;
        }
    }
    if (made == 0) return 0;
    DropGeometry(*cell);
    // Text items went with the indexes; the texts themselves stay with the cell.
    if (cell->texts.head) cell->BuildIndex();
    cell->flags &= static_cast<uint16_t>(~Cell::CellLeaf);
    MarkCellChanged(lib, *cell);
    return made;
}

int32_t SplitCells(LibraryDatabase &lib, int32_t size) {
    PrintMessage("\n%sSplitting\n", TimeStamp());
    int32_t made = 0;
    ForEachCellLoaded(lib,
                      [&](int32_t index, Cell &) { made += SplitCell(lib, index, size, false); });
    if (made == 0) return 0;
    PrintMessage("  %d cells are created by splitting\n", made);
    MarkNamesChanged(lib);
    DBSearch::Report(false);
    PointSystem::Report(false);
    return made;
}
