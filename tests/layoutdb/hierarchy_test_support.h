// Helpers of the hierarchy and extraction tests: cells, shapes and references built in memory
// through the library API, rings in a canonical form, and region comparison by the merge engine.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/geom_types.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"
#include "library_test_support.h"

using Ring = std::vector<Point>;
using RingSet = std::vector<Ring>;

inline Cell *NewCellAt(LibraryDatabase &lib, const std::string &name) {
    return lib.cells[static_cast<size_t>(lib.NewCell(name))];
}

// A library in a scratch directory holding one cell.
struct OneCellLibrary {
    TempDir dir;
    LibraryDatabase lib{dir.Path(), 0};
    Cell *cell = NewCellAt(lib, "CELL");
};

inline int32_t IndexOf(const LibraryDatabase &lib, const Cell *cell) {
    for (size_t i = 0; i < lib.cells.size(); ++i)
        if (lib.cells[i] == cell) return static_cast<int32_t>(i);
    return -1;
}

// One polygon through the vertices, stored with shared outlines; the cell's box grows.
inline void AddPolygon(Cell *cell, int32_t key, const Ring &vertices) {
    PointList points;
    AddRing(points, vertices);
    cell->AddPolygons(points, key, false);
    points.Clear();
}

// Inserts the reference into the parent's reference index with the child's placed box and
// grows the parent's box by it. Children must be complete before their parents.
inline SRef *Place(LibraryDatabase &lib, Cell *parent, SRef *ref) {
    Box placed = ref->BoundingBox(lib.cells[ref->CellIndex()]->box);
    parent->indexes.try_emplace(kReferenceKey, Box()).first->second.Insert(placed, ref);
    parent->box.Merge(placed);
    return ref;
}

inline SRef *PlaceSRef(LibraryDatabase &lib, Cell *parent, const Cell *child, int32_t x, int32_t y,
                       int code = 0, float mag = 1.0f) {
    return Place(lib, parent,
                 new SRef(Trans(x, y, static_cast<uint8_t>(code), mag),
                          static_cast<uint32_t>(IndexOf(lib, child))));
}

inline ARef *PlaceARef(LibraryDatabase &lib, Cell *parent, const Cell *child, int32_t x, int32_t y,
                       int code, int cols, int rows, int32_t colStep, int32_t rowStep) {
    ARef *ref = new ARef(Trans(x, y, static_cast<uint8_t>(code)),
                         static_cast<uint32_t>(IndexOf(lib, child)), static_cast<int16_t>(cols),
                         static_cast<int16_t>(rows), colStep, rowStep);
    Place(lib, parent, ref);
    return ref;
}

// The ring turned counter-clockwise and started at its lowest-left vertex.
inline Ring Canonical(Ring ring) {
    long double area = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point &a = ring[i], &b = ring[(i + 1) % ring.size()];
        area += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
    }
    if (area < 0) std::reverse(ring.begin(), ring.end());
    auto lowest = std::min_element(ring.begin(), ring.end(), [](const Point &a, const Point &b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    std::rotate(ring.begin(), lowest, ring.end());
    return ring;
}

inline bool RingLess(const Ring &a, const Ring &b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const Point &p, const Point &q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
}

// Every ring of the list in canonical form, sorted.
inline RingSet Rings(const PointList &list) {
    RingSet out;
    std::set<const PointNode *> seen;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        if (seen.count(n)) continue;
        Ring ring;
        const PointNode *p = n;
        do {
            seen.insert(p);
            ring.push_back(Point(p->x, p->y));
            p = p->ringNext;
        } while (p && p != n);
        out.push_back(Canonical(ring));
    }
    std::sort(out.begin(), out.end(), RingLess);
    return out;
}

inline RingSet Rings(const std::vector<Ring> &rings) {
    RingSet out;
    for (const Ring &r : rings) out.push_back(Canonical(r));
    std::sort(out.begin(), out.end(), RingLess);
    return out;
}

inline Ring BoxRing(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {Point(x1, y1), Point(x2, y1), Point(x2, y2), Point(x1, y2)};
}

// The union of loose rings (turned counter-clockwise first): outer rings counter-clockwise,
// holes clockwise. The input is consumed.
inline void Merged(PointList &rings, PointList &out) {
    rings.Orient();
    MergeEngine::Run(&rings, &out, MergeOp::OR1, MergeOutput::Rings);
    rings.Clear();
}

// Whether the loose rings cover the merged region; both lists are consumed.
inline bool SameRegion(PointList &rings, PointList &region) {
    PointList both, diff;
    Merged(rings, both);
    region.SetFlags(PointNode::SecondInput);
    both.Append(region);
    MergeEngine::Run(&both, &diff, MergeOp::XOR, MergeOutput::Rings);
    bool same = diff.Area() == 0;
    both.Clear();
    diff.Clear();
    return same;
}

// The region of the loose rings cut to the window; the rings are consumed.
inline void CutToWindow(PointList &rings, const Box &window, PointList &out) {
    PointList both;
    Merged(rings, both);
    both.AddBox(window, 1);
    MergeEngine::Run(&both, &out, MergeOp::AND, MergeOutput::Rings);
    both.Clear();
}
