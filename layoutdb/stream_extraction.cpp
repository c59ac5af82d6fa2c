#include "layoutdb/stream_extraction.h"

#include <vector>

#include "layoutdb/db_polygon.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/shape_list.h"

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
// counted. Oriented rings are oriented one at a time, each once the next placement has
// copied it, so that every copy is made from the ring as it was decoded.
struct RingSink {
    RingSink(const std::function<bool(int32_t)> &s, LayerLists &r, FlatBudget *b, RingOrientation o)
        : selected(s), rings(r), budget(b), orient(o == RingOrientation::CounterClockwise) {}

    const std::function<bool(int32_t)> &selected;
    LayerLists &rings;
    FlatBudget *budget;
    const bool orient;
    FlatTally tally;
    bool over = false;
    bool taking = false;
    PointList *list = nullptr;
    // The scratch outline shown last, and its last placement and ring (null before its first).
    const DBPolygon *outline = nullptr;
    PointNode *placed = nullptr;
    int32_t placedX = 0, placedY = 0;

    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) {
        Settle();
        taking = selected(key);
        list = taking && !over ? &rings[key] : nullptr;
    }
    bool Skips() const { return !taking; }
    void SeeOutline(const DBPolygon &o) {
        Settle();
        outline = &o;
    }
    // Decoded once per shape; every further placement moves the ring of the one before.
    void OnPlacement(int32_t x, int32_t y) {
        if (budget) {
            // A stream under 2 GB sums whole numbers below 2^53: exact in any order.
            tally.polygons += 1;
            tally.vertices += outline->VertexCount();
            if (over) return;
            if (!budget->Fits(tally.vertices)) {
                over = true;
                list = nullptr;
                placed = nullptr;
                rings.Clear();
                return;
            }
        }
        if (placed) {
            PointNode *moved = AppendMovedRing(placed, Wrap32(static_cast<int64_t>(x) - placedX),
                                               Wrap32(static_cast<int64_t>(y) - placedY), *list);
            Settle();
            placed = moved;
        } else {
            placed = outline->AppendPlaced(x, y, *list);
        }
        placedX = x;
        placedY = y;
    }
    // Orients the last ring made, which no placement copies any more.
    void Settle() {
        if (placed && orient) OrientRing(placed);
        placed = nullptr;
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
    sink.Settle();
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
    sink.Settle();
    tally = sink.tally;
    if (sink.over) return StreamExpansion::OverBudget;
    out.AppendFrom(rings);
    return StreamExpansion::Expanded;
}
