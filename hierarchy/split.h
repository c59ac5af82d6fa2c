// Cell splitting: the geometry of every cell larger than a size cut into grid tiles that
// become new leaf cells, each placed once in the cell at the origin, so that later processing
// handles bounded pieces.
//
// With w and h the width and height of the cell's geometry box B (layers below the reference
// index), a cell is split when w or h exceeds size + slack, slack being 1000 nm worth of
// database units, 1000 / (DB units per nm) truncated. It is cut into nx = ceil(w / size)
// columns and ny = ceil(h / size) rows; the tile width ceil(w / nx) is rounded up to the
// 100 nm grid (100 * DB units per nm, truncated), the tile height likewise, so that tile
// borders of different cells line up. Tiles start at B's lower-left corner, columns outer,
// rows inner; the last ones may reach beyond B. Each tile's geometry of layers below 256,
// clipped to the tile (each polygon one ring, so a hole the border cuts open stays a hole),
// becomes a leaf cell named from the cell's name, an underscore,
// "torvexh" and a number (the first free one from k, k counting the tiles made for the cell
// from 0); tiles without geometry make no cell. The cell then holds its references, texts and
// the tile references, and is marked modified and no longer leaf; its geometry on other keys
// below the reference index is dropped with the rest.
//
// A grid that truncates to 0 (fewer than 0.01 DB units per nm) throws Error "Database unit too
// coarse for the 100 nm tile grid" in domain "Hierarhy Handler" before anything is changed.
// Errors of loading, extraction and writing propagate as Error.
#pragma once

#include <cstdint>

class LibraryDatabase;

// Splits one cell into tiles of at most about `size` database units. With writeNow each tile
// is written to the library's cell data files at once and unloaded (the open data file is
// closed before the first), otherwise tiles stay in memory with their indexes, marked
// modified. Returns the number of tile cells made.
int32_t SplitCell(LibraryDatabase &lib, int32_t cell, int32_t size, bool writeNow);

// "\n<time>Splitting\n", then every non-empty cell present before the pass split in memory;
// "  %d cells are created by splitting\n", the flags info dirty, names dirty and cells
// unsaved, and the memory lines of the search trees and the vertex store when any tile was
// made. Returns the number of tiles made.
int32_t SplitCells(LibraryDatabase &lib, int32_t size);
