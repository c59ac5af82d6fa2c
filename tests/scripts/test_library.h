// The small library of the engine and script tests, built in memory:
//   0 top    layer 3/0 (0,0)-(2000,500); places a at (0,0) and b at (1000,0)
//   1 a      layer 1/0 (0,0)-(100,100) and (50,50)-(150,150), overlapping
//   2 b      layer 2/0 (0,0)-(200,50)
//   3        an empty slot
//   4 lone   layer 1/0 (0,0)-(10,10), a second root
// One database unit per nm; every cell modified and loaded.
#pragma once

#include "core/geom_types.h"
#include "geometry/points/point_system.h"
#include "layoutdb/library_database.h"

namespace test_library {

inline void AddBox(LibraryDatabase &lib, int32_t cell, int32_t key, const Box &box) {
    PointList points;
    points.AddBox(box, 0);
    Cell *c = lib.cells[static_cast<size_t>(cell)];
    c->shapeLists[key].AddPointList(points);
    points.Clear();
    c->box.Merge(box);
    c->flags |= Cell::CellModified;
    lib.layers.insert(key);
}

inline void Place(LibraryDatabase &lib, int32_t parent, int32_t child, int32_t x, int32_t y) {
    Cell *p = lib.cells[static_cast<size_t>(parent)];
    SRef *ref = new SRef(Trans(x, y), static_cast<uint32_t>(child));
    Box placed = ref->BoundingBox(lib.cells[static_cast<size_t>(child)]->box);
    auto it = p->indexes.find(kReferenceKey);
    if (it == p->indexes.end()) it = p->indexes.emplace(kReferenceKey, DBSearch(p->box)).first;
    it->second.Insert(placed, ref);
    p->box.Merge(placed);
    p->flags |= Cell::CellModified;
}

inline void Build(LibraryDatabase &lib) {
    lib.name = "testlib";
    for (const char *name : {"top", "a", "b", "gone", "lone"}) lib.NewCell(name);
    AddBox(lib, 1, 1 * 256, Box(0, 0, 100, 100));
    AddBox(lib, 1, 1 * 256, Box(50, 50, 150, 150));
    AddBox(lib, 2, 2 * 256, Box(0, 0, 200, 50));
    AddBox(lib, 4, 1 * 256, Box(0, 0, 10, 10));
    AddBox(lib, 0, 3 * 256, Box(0, 0, 2000, 500));
    Place(lib, 0, 1, 0, 0);
    Place(lib, 0, 2, 1000, 0);
    lib.cellNames.erase("gone");
    delete lib.cells[3];
    lib.cells[3] = nullptr;
    lib.roots = {0, 4};
    lib.depth = 2;
    lib.flags |= LibraryDatabase::InfoRead | LibraryDatabase::NamesRead |
                 LibraryDatabase::TextsRead | LibraryDatabase::CellsUnsaved |
                 LibraryDatabase::NamesDirty;
}

}  // namespace test_library
