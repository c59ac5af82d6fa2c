// Random hierarchies for the tests of reference edits: a model of cells (polygons and
// references) kept beside the library built from it, and the model's own flattening onto a
// raster. The flattening shares nothing with the library: placement by the orientation
// formulas, coverage by pixel centres.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "../layoutdb/hierarchy_test_support.h"

namespace random_hierarchy {

constexpr int32_t kKey = 1 * 256;

struct ModelRef {
    int child = 0;
    int32_t x = 0, y = 0;
    int code = 0;
    bool array = false;
    int cols = 1, rows = 1;
    int32_t colStep = 0, rowStep = 0;
};

struct ModelCell {
    std::vector<Ring> polygons;
    std::vector<ModelRef> refs;
};

using Model = std::vector<ModelCell>;
using Pixels = std::set<std::pair<int32_t, int32_t>>;

// (x, y) placed by an orientation code and an offset.
inline Point PlacePoint(Point p, int code, int32_t ox, int32_t oy) {
    int32_t x = p.x, y = p.y;
    switch (code & 7) {
        case 0:
            return Point(ox + x, oy + y);
        case 1:
            return Point(ox - y, oy + x);
        case 2:
            return Point(ox - x, oy - y);
        case 3:
            return Point(ox + y, oy - x);
        case 4:
            return Point(ox - x, oy + y);
        case 5:
            return Point(ox - y, oy - x);
        case 6:
            return Point(ox + x, oy - y);
        default:
            return Point(ox + y, oy + x);
    }
}

// The offsets of every instance a reference makes. The steps lie along the parent's axes;
// for an orientation that turns by 90 or 270 degrees the column and row counts are exchanged.
inline std::vector<Point> InstanceOffsets(const ModelRef &r) {
    std::vector<Point> out;
    const bool odd = (r.code & 1) != 0;
    const int alongX = odd ? r.rows : r.cols, alongY = odd ? r.cols : r.rows;
    for (int i = 0; i < alongX; ++i)
        for (int j = 0; j < alongY; ++j)
            out.push_back(Point(r.x + i * r.colStep, r.y + j * r.rowStep));
    return out;
}

inline bool Inside(const Ring &ring, double px, double py) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point &a = ring[i], &b = ring[j];
        if ((a.y > py) != (b.y > py) &&
            px < (static_cast<double>(b.x) - a.x) * (py - a.y) / (static_cast<double>(b.y) - a.y) +
                     a.x)
            in = !in;
    }
    return in;
}

inline void Cover(const Ring &ring, Pixels &pixels) {
    int32_t x1 = ring[0].x, x2 = ring[0].x, y1 = ring[0].y, y2 = ring[0].y;
    for (const Point &p : ring) {
        x1 = std::min(x1, p.x), x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
    }
    for (int32_t x = x1; x < x2; ++x)
        for (int32_t y = y1; y < y2; ++y)
            if (Inside(ring, x + 0.5, y + 0.5)) pixels.insert({x, y});
}

// The pixels the cell covers, flattened; `skip` (a cell index) places nothing.
inline void Flatten(const Model &model, int cell, const std::vector<std::pair<int, Point>> &chain,
                    int skip, Pixels &pixels) {
    if (cell == skip) return;
    for (const Ring &ring : model[cell].polygons) {
        Ring placed = ring;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            for (Point &p : placed) p = PlacePoint(p, it->first, it->second.x, it->second.y);
        Cover(placed, pixels);
    }
    for (const ModelRef &r : model[cell].refs)
        for (const Point &offset : InstanceOffsets(r)) {
            auto inner = chain;
            inner.push_back({r.code, offset});
            Flatten(model, r.child, inner, skip, pixels);
        }
}

inline Pixels FlattenModel(const Model &model, int top, int skip = -1) {
    Pixels pixels;
    Flatten(model, top, {}, skip, pixels);
    return pixels;
}

// The pixels of the library's flat extraction of the cell.
inline Pixels FlattenLibrary(LibraryDatabase &lib, Cell &top) {
    LayerLists flat;
    lib.ExtractArea(top, top.box, Trans(), {}, flat, false);
    Pixels pixels;
    for (auto &entry : flat)
        for (const Ring &ring : Rings(entry.second)) Cover(ring, pixels);
    return pixels;
}

// A random acyclic hierarchy: cell i places only cells after it, cell 0 is the top, and every
// cell holds at least one polygon (rectangles and L shapes). Arrays come in every orientation.
inline Model RandomModel(std::mt19937 &rng, int cellCount) {
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Model model(static_cast<size_t>(cellCount));
    for (int i = 0; i < cellCount; ++i) {
        ModelCell &cell = model[static_cast<size_t>(i)];
        for (int k = pick(1, 2); k > 0; --k) {
            int32_t x = pick(-8, 8), y = pick(-8, 8), w = pick(1, 6), h = pick(1, 6);
            if (pick(0, 1))
                cell.polygons.push_back(BoxRing(x, y, x + w, y + h));
            else
                cell.polygons.push_back({Point(x, y), Point(x + w + 2, y), Point(x + w + 2, y + 1),
                                         Point(x + 1, y + 1), Point(x + 1, y + h + 1),
                                         Point(x, y + h + 1)});
        }
        if (i + 1 >= cellCount) continue;
        for (int k = pick(0, 3); k > 0; --k) {
            ModelRef r;
            r.child = pick(i + 1, cellCount - 1);
            r.x = pick(-30, 30);
            r.y = pick(-30, 30);
            r.code = pick(0, 7);
            if (pick(0, 3) == 0) {
                r.array = true;
                r.cols = pick(1, 3);
                r.rows = pick(1, 3);
                r.colStep = pick(-12, 12);
                r.rowStep = pick(-12, 12);
            }
            cell.refs.push_back(r);
        }
    }
    return model;
}

inline SRef *NewReference(const ModelRef &r, uint32_t child) {
    if (!r.array) return new SRef(Trans(r.x, r.y, static_cast<uint8_t>(r.code)), child);
    return new ARef(Trans(r.x, r.y, static_cast<uint8_t>(r.code)), child,
                    static_cast<int16_t>(r.cols), static_cast<int16_t>(r.rows), r.colStep,
                    r.rowStep);
}

// The library cells of the model, "C<i>" in slot i, built from the leaves up.
inline void BuildLibrary(LibraryDatabase &lib, const Model &model) {
    for (size_t i = 0; i < model.size(); ++i) lib.NewCell("C" + std::to_string(i));
    for (size_t i = model.size(); i-- > 0;) {
        Cell *cell = lib.cells[i];
        for (const Ring &ring : model[i].polygons) AddPolygon(cell, kKey, ring);
        for (const ModelRef &r : model[i].refs)
            Place(lib, cell, NewReference(r, static_cast<uint32_t>(r.child)));
        cell->flags |= Cell::CellModified;
    }
    lib.name = "RANDOM";
    lib.roots = {0};
    lib.layers = {kKey};
    lib.flags |= LibraryDatabase::CellsUnsaved | LibraryDatabase::NamesDirty;
}

// The cells the top reaches, itself included.
inline std::vector<bool> Reached(const Model &model, int top) {
    std::vector<bool> seen(model.size(), false);
    std::vector<int> open{top};
    seen[static_cast<size_t>(top)] = true;
    while (!open.empty()) {
        int c = open.back();
        open.pop_back();
        for (const ModelRef &r : model[static_cast<size_t>(c)].refs)
            if (!seen[static_cast<size_t>(r.child)]) {
                seen[static_cast<size_t>(r.child)] = true;
                open.push_back(r.child);
            }
    }
    return seen;
}

// References to the cell in the cells the top reaches.
inline int ReferencesBelow(const Model &model, int top, int cell) {
    std::vector<bool> seen = Reached(model, top);
    int count = 0;
    for (size_t c = 0; c < model.size(); ++c)
        if (seen[c])
            for (const ModelRef &r : model[c].refs) count += r.child == cell;
    return count;
}

}  // namespace random_hierarchy
