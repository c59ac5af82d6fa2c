// What the hierarchy passes share: the child a reference places, loading and deleting cells,
// which cells may be exploded, box areas, identity references and the rebuilding of a
// reference index that lost items.
//
// Glossary.
//   absent child   a reference whose cell slot is free (a deleted cell) or whose cell has an
//                  empty box: it places nothing, and every pass passes over it untouched.
//   explodable     a cell whose instances may be replaced by its own references: it has
//                  references and no geometry of its own (so promoting its references loses
//                  nothing). Leaf cells are never explodable.
//   root           a cell that no cell of the library places.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/geom_types.h"

class Cell;
class DBSearch;
class LibraryDatabase;

// The cell the reference places, or null for an absent child.
Cell *PlacedChild(const LibraryDatabase &lib, const SRef &ref);

// Loads a cell none of whose data is in memory (without per-layer indexes).
void EnsureLoaded(LibraryDatabase &lib, Cell &cell);

// Frees the cell with everything it holds and leaves its slot free. Its name stays in the
// name map, so generated names never take it again.
void DeleteCell(LibraryDatabase &lib, int32_t index);

bool IsLeafCell(const Cell &cell);
// Shapes on any key below the reference index.
bool HoldsGeometry(const Cell &cell);
bool IsExplodable(const Cell &cell);

// (x2 - x1) * (y2 - y1) in extended precision; 0 for an empty box.
long double BoxArea(const Box &box);

// The cell's reference index, created with the cell's box as its extent when missing.
DBSearch &ReferenceIndexOf(Cell &cell);

// Places `child` once in `parent` at the origin, unrotated and unmagnified; the item's box is
// the child's box.
void AddIdentityReference(Cell &parent, int32_t child, const Box &childBox);

// The elements of a reference: itself for a single reference, one single reference per
// element (columns outer, rows inner) for an array.
std::vector<SRef> ElementsOf(const SRef &ref);

// By cell index: the present cells that no present cell places.
std::vector<bool> RootCells(const LibraryDatabase &lib);
// By cell index: the given cells and every cell they reach through references.
std::vector<bool> ReachableFrom(const LibraryDatabase &lib, const std::vector<bool> &starts);

// Throws Error (domain "DB") naming both cells when an element of `ref` in `parent`, or the
// child box it places, lies outside the int32 coordinate range: expanded, it would wrap.
void CheckPlacementInRange(const Cell &parent, const SRef &ref, const Cell &child);

// The cell's name for messages.
std::string NameOf(const Cell &cell);

// Calls visit(index, cell) for every present, non-empty cell of the slots the table has when
// it starts (cells added meanwhile are not visited), each loaded first.
void ForEachCellLoaded(LibraryDatabase &lib, const std::function<void(int32_t, Cell &)> &visit);

// Loads every present, non-empty cell none of whose data is in memory.
void LoadPresentCells(LibraryDatabase &lib);

// Deletes each cell of `candidates` that was placed when `rootsBefore` was taken and is placed
// by no present cell now: its instances all went into its parents. Returns the number deleted.
int32_t DeleteUnplaced(LibraryDatabase &lib, const std::vector<int32_t> &candidates,
                       const std::vector<bool> &rootsBefore);
