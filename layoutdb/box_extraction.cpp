#include "layoutdb/box_extraction.h"

#include "core/db_search.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/shape_list.h"
#include "layoutdb/stream_extraction.h"

namespace {

// The box of a square or rectangle outline placed at (x, y); false for any other outline and
// for a box beyond the 32-bit range, whose ring would wrap.
bool PlacedBox(const DBPolygon &outline, int32_t x, int32_t y, Box &box) {
    const uint32_t header = outline.header;
    if (header != DBPolygon::kSquare && header != DBPolygon::kRectangle) return false;
    // Squares and rectangles are never extended outlines: the plain box, without a virtual
    // call.
    const Box b = outline.DBPolygon::BoundingBox();
    const int64_t x2 = int64_t{x} + b.x2, y2 = int64_t{y} + b.y2;
    if (b.x2 <= 0 || b.y2 <= 0 || x2 > INT32_MAX || y2 > INT32_MAX) return false;
    box = Box(x, y, static_cast<int32_t>(x2), static_cast<int32_t>(y2));
    return true;
}

// A shape on an asked layer that is no box: the stream read stops there.
struct NotBoxes {};

// The boxes of the asked layers of a stream, in stream order.
struct BoxSink {
    explicit BoxSink(const std::set<int32_t> &s) : layerSet(s) {}

    const std::set<int32_t> &layerSet;
    std::map<int32_t, std::vector<Box>> boxes;
    std::vector<Box> *list = nullptr;
    const DBPolygon *outline = nullptr;

    void OnText(int32_t, int32_t, int32_t, uint32_t) {}
    void OnShapes(int32_t key) { list = layerSet.count(key) ? &boxes[key] : nullptr; }
    void SeeOutline(const DBPolygon &o) { outline = &o; }
    void OnPlacement(int32_t x, int32_t y) {
        if (!list) return;
        Box box;
        if (!PlacedBox(*outline, x, y, box)) throw NotBoxes();
        list->push_back(box);
    }
};

// ExtractBoxes of a cell read from its stream (layoutdb/stream_extraction.h).
bool ExtractStreamBoxes(LibraryDatabase &lib, Cell &cell, const std::set<int32_t> &layerSet,
                        std::map<int32_t, std::vector<Box>> &result) {
    BoxSink sink(layerSet);
    try {
        // A stream with references all the same is declined as a loaded cell with them is.
        if (!ReadStreamLayers(lib, cell, sink)) return false;
    } catch (const NotBoxes &) {
        return false;
    }
    FlatTally tally;
    for (const auto &entry : sink.boxes) {
        tally.polygons += static_cast<double>(entry.second.size());
        tally.vertices += 4.0 * static_cast<double>(entry.second.size());
    }
    CheckFlatTally(cell, tally);
    for (auto &entry : sink.boxes) {
        std::vector<Box> &boxes = result[entry.first];
        if (boxes.empty())
            boxes = std::move(entry.second);
        else
            boxes.insert(boxes.end(), entry.second.begin(), entry.second.end());
    }
    return true;
}

}  // namespace

bool ExtractBoxes(LibraryDatabase &lib, Cell &cell, const Box &window,
                  const std::set<int32_t> &layerSet, std::map<int32_t, std::vector<Box>> &result) {
    if (layerSet.empty() || cell.box.IsEmpty() || !Contains(window, cell.box)) return false;
    if (StreamGivesWholeCell(lib, cell, window))
        return ExtractStreamBoxes(lib, cell, layerSet, result);
    LoadCellOnDemand(lib, cell, false);
    if (DBSearch *refs = cell.References(); refs && refs->Count() > 0) return false;
    Box box;
    for (int32_t key : layerSet) {
        auto shapes = cell.shapeLists.find(key);
        if (shapes == cell.shapeLists.end()) continue;
        for (const Shape *s = shapes->second.head; s; s = s->next)
            for (const Placement *p = s->placements.head; p; p = p->next)
                if (!PlacedBox(*s->outline, p->x, p->y, box)) return false;
    }
    CheckFlatteningBudget(lib, cell, window,
                          [&layerSet](int32_t key) { return layerSet.count(key) != 0; });
    for (int32_t key : layerSet) {
        auto shapes = cell.shapeLists.find(key);
        if (shapes == cell.shapeLists.end()) continue;
        size_t count = 0;
        for (const Shape *s = shapes->second.head; s; s = s->next) count += s->placements.count;
        std::vector<Box> &boxes = result[key];
        boxes.reserve(boxes.size() + count);
        for (const Shape *s = shapes->second.head; s; s = s->next)
            for (const Placement *p = s->placements.head; p; p = p->next)
                if (PlacedBox(*s->outline, p->x, p->y, box)) boxes.push_back(box);
    }
    return true;
}
