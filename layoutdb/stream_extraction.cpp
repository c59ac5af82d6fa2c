#include "layoutdb/stream_extraction.h"

#include <vector>

#include "layoutdb/db_polygon.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/reference_placement.h"

namespace {

struct TallySink {
    explicit TallySink(const std::function<bool(int32_t)> &s) : selected(s) {}

    const std::function<bool(int32_t)> &selected;
    FlatTally tally;
    bool taking = false;

    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) { taking = selected(key); }
    bool Skips() const { return !taking; }
    // A stream under 2 GB sums whole numbers below 2^53: exact in any order.
    void OnCounts(int vertices, uint32_t placements) {
        tally.polygons += placements;
        tally.vertices += static_cast<double>(placements) * vertices;
    }
};

// Rings of the selected layers, with their tally when a budget judges it as it grows: from
// the first placement the budget refuses on, the rings made are dropped and the rest is only
// counted. Each outline is decoded once, into the vertices every placement of it lays.
struct RingSink {
    RingSink(const std::function<bool(int32_t)> &s, LayerLists &r, FlatBudget *b, RingOrientation o)
        : selected(s), rings(r), budget(b), orientation(o) {}

    const std::function<bool(int32_t)> &selected;
    LayerLists &rings;
    FlatBudget *budget;
    const RingOrientation orientation;
    FlatTally tally;
    bool over = false;
    bool taking = false;
    PointList *list = nullptr;
    // The vertex count of the outline shown last, and its vertices while rings are made.
    int vertexCount = 0;
    std::vector<Point> vertices;

    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) {
        taking = selected(key);
        list = taking && !over ? &rings[key] : nullptr;
    }
    bool Skips() const { return !taking; }
    void SeeOutline(const DBPolygon &o) {
        vertexCount = o.VertexCount();
        if (list) o.Vertices(vertices);
    }
    void OnPlacement(int32_t x, int32_t y) {
        if (budget) {
            // A stream under 2 GB sums whole numbers below 2^53: exact in any order.
            tally.polygons += 1;
            tally.vertices += vertexCount;
            if (over) return;
            if (!budget->Fits(tally.vertices)) {
                over = true;
                list = nullptr;
                rings.Clear();
                return;
            }
        }
        AppendPlacedVertices(vertices, x, y, orientation, *list);
    }
};

}  // namespace

bool StreamGivesWholeCell(const LibraryDatabase &lib, const Cell &cell, const Box &window) {
    return !lib.gz && HoldsNothing(cell) && cell.fileNumber != 0 && cell.refOffset < 0 &&
           !cell.box.IsEmpty() && Contains(window, cell.box);
}

bool CountStreamLayers(LibraryDatabase &lib, Cell &cell,
                       const std::function<bool(int32_t key)> &selected, FlatTally &tally) {
    TallySink sink(selected);
    if (!ReadStreamLayers(lib, cell, sink)) return false;
    tally = sink.tally;
    return true;
}

bool ExpandStreamLayers(LibraryDatabase &lib, Cell &cell,
                        const std::function<bool(int32_t key)> &selected, LayerLists &out,
                        RingOrientation orientation) {
    LayerLists rings;
    RingSink sink(selected, rings, nullptr, orientation);
    if (!ReadStreamLayers(lib, cell, sink)) return false;
    out.AppendFrom(rings);
    return true;
}

StreamExpansion ExpandStreamLayersWithin(LibraryDatabase &lib, Cell &cell,
                                         const std::function<bool(int32_t key)> &selected,
                                         FlatBudget &budget, FlatTally &tally, LayerLists &out,
                                         RingOrientation orientation) {
    LayerLists rings;
    RingSink sink(selected, rings, &budget, orientation);
    if (!ReadStreamLayers(lib, cell, sink)) return StreamExpansion::NeedsLoad;
    tally = sink.tally;
    if (sink.over) return StreamExpansion::OverBudget;
    out.AppendFrom(rings);
    return StreamExpansion::Expanded;
}
