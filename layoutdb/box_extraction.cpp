#include "layoutdb/box_extraction.h"

#include "core/db_search.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/shape_list.h"

namespace {

// The box of a square or rectangle outline placed at p; false for any other outline and for
// a box beyond the 32-bit range, whose ring would wrap.
bool PlacedBox(const Shape &s, const Placement &p, Box &box) {
    const uint32_t header = s.outline->header;
    if (header != DBPolygon::kSquare && header != DBPolygon::kRectangle) return false;
    const Box b = s.outline->BoundingBox();
    const int64_t x2 = int64_t{p.x} + b.x2, y2 = int64_t{p.y} + b.y2;
    if (b.x2 <= 0 || b.y2 <= 0 || x2 > INT32_MAX || y2 > INT32_MAX) return false;
    box = Box(p.x, p.y, static_cast<int32_t>(x2), static_cast<int32_t>(y2));
    return true;
}

}  // namespace

bool ExtractBoxes(LibraryDatabase &lib, Cell &cell, const Box &window,
                  const std::set<int32_t> &layerSet, std::map<int32_t, std::vector<Box>> &result) {
    if (layerSet.empty() || cell.box.IsEmpty() || !Contains(window, cell.box)) return false;
    LoadCellOnDemand(lib, cell, false);
    if (DBSearch *refs = cell.References(); refs && refs->Count() > 0) return false;
    Box box;
    for (int32_t key : layerSet) {
        auto shapes = cell.shapeLists.find(key);
        if (shapes == cell.shapeLists.end()) continue;
        for (const Shape *s = shapes->second.head; s; s = s->next)
            for (const Placement *p = s->placements.head; p; p = p->next)
                if (!PlacedBox(*s, *p, box)) return false;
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
                if (PlacedBox(*s, *p, box)) boxes.push_back(box);
    }
    return true;
}
