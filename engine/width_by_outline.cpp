#include "engine/width_by_outline.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "core/radix_sort.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_order.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/shape_list.h"

namespace {

std::vector<uint64_t> SortedPoints(const PointList &list) {
    std::vector<uint64_t> keys;
    keys.reserve(list.points > 0 ? static_cast<size_t>(list.points) : 0);
    for (const PointNode *n = list.head; n; n = n->listNext) keys.push_back(PointKey(n->x, n->y));
    RadixSort(keys, [](uint64_t k) { return k; });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The points of the layer as merged and those its hole cuts added (sorted keys of both).
struct HoleCutPoints {
    std::vector<uint64_t> drawn, feet;
};

// Cuts the holes of `layer` into the rings around them, keeping the feet of the slits that
// are no point of the layer as merged. A slit runs up from a hole to the edge above and its
// foot is rounded to the grid: off the line of an edge at another angle than 0, 45 or 90
// degrees it bends that edge, which the merge restoring the hole keeps, and the bend can
// sharpen a corner beside it past a right angle.
HoleCutPoints CutHolesFindingFeet(PointList &layer) {
    const bool mayBend =
        layer.Classify() == AngleClass::AnyAngle && layer.SelectHoles(nullptr, false) > 0;
    HoleCutPoints points;
    if (mayBend) points.drawn = SortedPoints(layer);
    MergeEngine::Run(&layer, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    if (mayBend) {
        const std::vector<uint64_t> cut = SortedPoints(layer);
        std::set_difference(cut.begin(), cut.end(), points.drawn.begin(), points.drawn.end(),
                            std::back_inserter(points.feet));
    }
    return points;
}

// The points of `drawn` strictly inside the segment from a to b, in order from a.
std::vector<Point> DrawnOn(const Point &a, const Point &b, const std::vector<uint64_t> &drawn) {
    std::vector<Point> on;
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    auto first =
        std::lower_bound(drawn.begin(), drawn.end(),
                         PointKey(std::min(a.x, b.x), std::numeric_limits<int32_t>::min()));
    auto last = std::upper_bound(drawn.begin(), drawn.end(),
                                 PointKey(std::max(a.x, b.x), std::numeric_limits<int32_t>::max()));
    for (auto it = first; it != last; ++it) {
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(*it >> 32) ^ 0x80000000u);
        const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(*it) ^ 0x80000000u);
        const int64_t px = int64_t{x} - a.x, py = int64_t{y} - a.y;
        const int64_t along = px * dx + py * dy;
        if (px * dy - py * dx == 0 && along > 0 && along < dx * dx + dy * dy) on.emplace_back(x, y);
    }
    std::sort(on.begin(), on.end(), [&](const Point &p, const Point &q) {
        return (int64_t{p.x} - a.x) * dx + (int64_t{p.y} - a.y) * dy <
               (int64_t{q.x} - a.x) * dx + (int64_t{q.y} - a.y) * dy;
    });
    return on;
}

// How `outline` placed at `at` goes back to the layer as merged: for each bend, a vertex
// that is a foot (the merge keeps one only off the line of its neighbours), its key, the
// number of vertices to put back in its place and their keys: those of the layer that the
// bent edges ran through straight, which the merge dropped. Keys relative to `at`; empty
// when there is no bend.
std::vector<uint64_t> RepairAt(const PointList &outline, const Placement &at,
                               const HoleCutPoints &points) {
    std::vector<uint64_t> repair;
    for (const PointNode *n = outline.head; n; n = n->listNext) {
        const Point f(n->x + at.x, n->y + at.y);
        if (!std::binary_search(points.feet.begin(), points.feet.end(), PointKey(f.x, f.y)))
            continue;
        const PointNode *p = n->ringPrev, *q = n->ringNext;
        std::vector<Point> back = DrawnOn(Point(p->x + at.x, p->y + at.y), f, points.drawn);
        const std::vector<Point> after = DrawnOn(f, Point(q->x + at.x, q->y + at.y), points.drawn);
        back.insert(back.end(), after.begin(), after.end());
        repair.push_back(PointKey(n->x, n->y));
        repair.push_back(back.size());
        for (const Point &v : back) repair.push_back(PointKey(v.x - at.x, v.y - at.y));
    }
    return repair;
}

// The outline back as merged, as RepairAt says (read in the same list order): each bend
// bypassed, the vertices dropped beside it put back, and its neighbours joined by the edge
// the slit had split.
void Unbend(PointList &outline, const std::vector<uint64_t> &repair) {
    size_t i = 0;
    for (PointNode *n = outline.head; n && i < repair.size(); n = n->listNext) {
        if (PointKey(n->x, n->y) != repair[i]) continue;
        PointNode *prev = n->ringPrev;
        const size_t count = repair[i + 1];
        for (size_t j = 0; j < count; ++j) {
            const uint64_t k = repair[i + 2 + j];
            PointNode *added =
                outline.AddPoint(static_cast<int32_t>(static_cast<uint32_t>(k >> 32) ^ 0x80000000u),
                                 static_cast<int32_t>(static_cast<uint32_t>(k) ^ 0x80000000u));
            PointNode::Link(prev, added);
            prev = added;
        }
        PointNode::Link(prev, n->ringNext);
        n->flags |= PointNode::Deleted;
        i += 2 + count;
    }
    outline.PurgeDeleted();
}

}  // namespace

void CheckWidthByOutline(PointList &layer, PointList &result, int32_t a, int32_t b,
                         CheckKind kind) {
    // A polygon with holes is one outline once its holes are cut into it.
    const HoleCutPoints cutPoints = CutHolesFindingFeet(layer);
    CPgonList shapes;
    shapes.AddPointList(layer);
    layer.Clear();
    for (Shape *shape = shapes.head; shape; shape = shape->next) {
        // The outline at its reference vertex (0, 0), its holes restored by the merge, and
        // its markers with the bends the outline has at some placement taken out.
        auto merged = [shape](PointList &outline) {
            PointList cut;
            shape->outline->ToPointList(cut);
            MergeEngine::Run(&cut, &outline, MergeOp::OR1, MergeOutput::Rings);
            cut.Clear();
        };
        PointList outline;
        merged(outline);
        std::map<std::vector<uint64_t>, PointList> unbent;
        std::vector<std::vector<uint64_t>> repairOf;
        if (!cutPoints.feet.empty())
            for (Placement *at = shape->placements.head; at; at = at->next) {
                repairOf.push_back(RepairAt(outline, *at, cutPoints));
                const std::vector<uint64_t> &repair = repairOf.back();
                if (repair.empty() || unbent.count(repair)) continue;
                PointList copy;
                merged(copy);
                Unbend(copy, repair);
                CheckWidthIndexed(copy, copy, unbent[repair], a, b, kind);
                copy.Clear();
            }
        PointList markers;
        CheckWidthIndexed(outline, outline, markers, a, b, kind);
        outline.Clear();
        size_t i = 0;
        for (Placement *at = shape->placements.head; at; at = at->next, ++i) {
            PointList &own =
                repairOf.empty() || repairOf[i].empty() ? markers : unbent[repairOf[i]];
            if (!own.head) continue;
            PointList copy;
            own.CopyAll(copy);
            for (PointNode *n = copy.head; n; n = n->listNext) {
                n->x += at->x;
                n->y += at->y;
            }
            result.Append(copy);
        }
        markers.Clear();
        for (auto &entry : unbent) entry.second.Clear();
    }
    shapes.FreeShapes();
}
