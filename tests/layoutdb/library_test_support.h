// Cell content put together by hand for the library tests: rectangles, texts and references.
#pragma once

#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "layoutdb_test_support.h"

// A rectangle shape with one placement on the cell's layer key; the cell's box grows by it.
inline void AddRectangle(Cell *cell, int32_t key, Box b) {
    DBPolygon *outline = new DBPolygon(DBPolygon::kRectangle);
    outline->values = {b.x2 - b.x1, b.y2 - b.y1};
    Shape *shape = cell->shapeLists[key].Add(outline);
    shape->placements.Add(shape, b.x1, b.y1);
    cell->box.Merge(b);
}

inline void AddText(Cell *cell, int32_t key, int32_t x, int32_t y, int32_t textIndex) {
    DListNode *node = DList::AllocNode();
    node->next = node->prev = nullptr;
    node->data = new TextEntry{x, y, key, textIndex};
    cell->texts.Append(node);
    cell->box.Extend(x, y);
}

inline void AddReference(LibraryDatabase &lib, Cell *cell, SRef *ref) {
    DBSearch &index = cell->indexes.try_emplace(kReferenceKey, Box()).first->second;
    index.Insert(ref->BoundingBox(lib.cells[ref->CellIndex()]->box), ref);
}

inline std::vector<const SRef *> References(Cell *cell) {
    std::vector<const SRef *> out;
    auto it = cell->indexes.find(kReferenceKey);
    if (it == cell->indexes.end()) return out;
    for (DBSearchNode *n = it->second.First(); n; n = it->second.Next(n))
        if (n->IsItem()) out.push_back(static_cast<const SRef *>(n->user));
    return out;
}
