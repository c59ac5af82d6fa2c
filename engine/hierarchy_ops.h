// The hierarchy commands of the engine, each a free function over the engine bound by one row
// of the script's command table.
//
// Cell editing: the cell structure of the current library changed in memory, saved by the next
// library update. They print no headline. Every one stops the run (status 1) without a
// library, on a name that is unknown or names a deleted cell (a free slot is absent
// everywhere), and with "ERROR: <domain>: <message>" on a caught Error. A stored library is
// read first, so that an edit never stands for the whole library.
//   CreateCell        a new empty cell, a root; its index. A name that is empty, holds a
//                     line break or is a live cell's stops the run; a deleted cell's name is
//                     taken over
//   RenameCell        the cell's new name, under the same rules; 1
//   AddInstance       the child placed once in the parent at (x, y) with orientation ori (low
//                     byte; codes above 7 place like 0), the parent and the cells above it
//                     grown to cover it; 1. An empty child places nothing and
//                     gives 0 after a warning; a placement that would make the child place
//                     itself, or lie outside the coordinates, stops the run
//   ReplaceCellNamed  the references to one cell below the parent re-pointed to another; 1
//   RemoveCellNamed   the references to the cell below the parent removed; with an empty
//                     parent name from every cell of the library, and the cell deleted (it
//                     stops being the working cell); 1
//
// The cell sets: three sets of cell indexes that steer hierarchy processing, held by the open
// library (LibraryDatabase::excludeCells, explodeCells, flattenCells), empty when it is opened
// and never stored. A set holds each cell once.
//   exclude set   cells level processing of the hierarchy handler leaves alone
//   explode set   cells whose instances the handler's manual explode pass explodes
//   flatten set   cells whose instances FlattenListedCells flattens into their parents
// ExcludeCell, ExplodeCell and FlattenCell read the library's directory files not yet read,
// then add the named cell to their set; a name that names no present cell (unknown, or a
// deleted cell's free slot) prints "Warning: <Exclude|Explode|Flatten> Cell %s doesn't exist !"
// and changes nothing. The Reset commands empty their set. FlattenListedCells runs the flatten
// pass (hierarchy/flatten.h) when the flatten set is not empty, leaving the set as it is and
// the changes unsaved until the library is updated. They print no headline but the pass's.
// Without a library each stops the run with "ERROR: Library not assigned"; an Error (reading
// the directory files, loading or flattening cells) prints "ERROR: <domain>: <message>" and
// stops the run with status 1.
//
// The hierarchy handler: the handler and its inverse (hierarchy/handler.h) build a
// HierarchyHandler from the Tech
// settings (rates and geoLevel as they are; flattenSize, splitSize and a positive areaMargin in
// nm converted to database units; areaMargin 0 or below kept, so -1 and below select the
// statistics-only runs), read the library's directory files first, and save what they changed
// themselves. A missing library, or any Error of the run, prints its line and ends the process
// with status 1.
//
//   HierarchyHandling  variants for distinct instance environments; headline always ("\n%s"
//                      alone for a negative areaMargin)
//   HierarchyInverse   the same walk with areaMargin 0, every processed cell receiving the
//                      polygons of the area its geometry and surroundings leave uncovered on
//                      {layer datatype}; script mode 0 subtracts a cell's own geometry, any
//                      other mode only placed cells. A negative mode or a layer no cell can
//                      store is refused before anything is touched. The working cell's box
//                      becomes the area box first, unless that box is empty.
//   RemoveEnvLayers    (hierarchical engines only) the environment layers and references of
//                      every leaf cell, loaded or not, and the environment keys of the layer
//                      table; cells on disk are rewritten at once, loaded ones wait for
//                      UpdateLibrary like the layer table.
#pragma once

#include <cstdint>

class API;

// ---- cell editing ----
int32_t CreateCell(API &api, const char *cname);
int32_t RenameCell(API &api, const char *cname1, const char *cname2);
int32_t AddInstance(API &api, const char *cname, const char *pname, int32_t x, int32_t y,
                    int32_t ori);
int32_t ReplaceCellNamed(API &api, const char *cname1, const char *cname2, const char *pname);
int32_t RemoveCellNamed(API &api, const char *cname, const char *pname);

// ---- cell sets ----
void ExcludeCell(API &api, const char *cname);
void ResetExcludeCells(API &api);
void ExplodeCell(API &api, const char *cname);
void ResetExplodeCells(API &api);
void FlattenCell(API &api, const char *cname);
void ResetFlattenCells(API &api);
void FlattenListedCells(API &api);

// ---- hierarchy handler ----
void HierarchyHandling(API &api);
void HierarchyInverse(API &api, int32_t layer1, int32_t datatype1, int32_t mode);
void RemoveEnvLayers(API &api);
