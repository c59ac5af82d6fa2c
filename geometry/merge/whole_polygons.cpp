#include "geometry/merge/whole_polygons.h"

#include <algorithm>
#include <utility>

#include "core/radix_sort.h"
#include "geometry/merge/merge_engine.h"

namespace {

constexpr uint16_t kVisited = PointNode::Visited;

// Calls visit(first node, closed) once per ring or chain of the list; Visited marks are set
// during the walk and cleared afterwards.
template <class Visit>
void ForEachRing(PointList &list, Visit visit) {
    for (PointNode *p = list.head; p; p = p->listNext) {
        if (p->flags & kVisited) continue;
        PointNode *q = p;
        do {
            q->flags |= kVisited;
            q = q->ringNext;
        } while (q && q != p);
        for (PointNode *b = p->ringPrev; !q && b && !(b->flags & kVisited); b = b->ringPrev)
            b->flags |= kVisited;
        visit(p, q != nullptr);
    }
    list.MaskFlags(static_cast<uint16_t>(~kVisited));
}

}  // namespace

LayerPolygons::LayerPolygons(PointList &cut) {
    // A hole becomes part of the ring around it.
    cut.MaskFlags(static_cast<uint16_t>(~PointNode::HoleStart));
    MergeEngine::Run(&cut, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    // A vertex of one ring on an edge of another becomes a vertex of both. After the cut,
    // which drops vertices lying on a straight edge. Axis-parallel rings of a merged layer
    // cannot meet so: a corner on another ring's side would lay one of its own sides along
    // that side, and the merge joins or parts rings along a shared side.
    if (cut.Classify() != AngleClass::Manhattan)
        MergeEngine::Run(&cut, nullptr, MergeOp::SPLIT, MergeOutput::Rings);
    corners_.reserve(cut.points > 0 ? static_cast<size_t>(cut.points) : 0);
    ForEachRing(cut, [&](PointNode *first, bool closed) {
        if (!closed) return;
        const auto ring = static_cast<int32_t>(parent_.size());
        parent_.push_back(ring);
        PointNode *q = first;
        do {
            corners_.push_back({q->x, q->y, ring});
            q = q->ringNext;
        } while (q != first);
    });
    auto before = [](const Corner &a, const Corner &b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    };
    // By x, then y, as `before` orders them: a comparison sort is the dearest step here.
    RadixSort(corners_, [](const Corner &c) {
        return uint64_t{static_cast<uint32_t>(c.x) ^ 0x80000000u} << 32 |
               (static_cast<uint32_t>(c.y) ^ 0x80000000u);
    });
    // Rings sharing a point are one polygon; afterwards each point keeps one entry.
    size_t kept = 0;
    for (size_t i = 0; i < corners_.size(); ++i) {
        if (kept > 0 && !before(corners_[kept - 1], corners_[i])) {
            int32_t a = Root(corners_[kept - 1].ring), b = Root(corners_[i].ring);
            if (a != b) parent_[b] = a;
            continue;
        }
        corners_[kept++] = corners_[i];
    }
    corners_.resize(kept);
}

int32_t LayerPolygons::Root(int32_t ring) {
    while (parent_[ring] != ring) {
        parent_[ring] = parent_[parent_[ring]];
        ring = parent_[ring];
    }
    return ring;
}

int32_t LayerPolygons::AtPoint(int32_t x, int32_t y) {
    auto it = std::lower_bound(
        corners_.begin(), corners_.end(), Corner{x, y, 0},
        [](const Corner &a, const Corner &b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    if (it == corners_.end() || it->x != x || it->y != y) return -1;
    return Root(it->ring);
}

int32_t LayerPolygons::Of(const PointNode *node) {
    // Votes of the ring's vertices; a vertex added where another polygon's point happens to
    // lie is outvoted by the ring's own.
    std::vector<std::pair<int32_t, int32_t>> &votes = votes_;
    votes.clear();
    const PointNode *q = node;
    do {
        int32_t polygon = AtPoint(q->x, q->y);
        if (polygon >= 0) {
            auto it = std::find_if(
                votes.begin(), votes.end(),
                [&](const std::pair<int32_t, int32_t> &v) { return v.first == polygon; });
            if (it == votes.end())
                votes.emplace_back(polygon, 1);
            else
                ++it->second;
        }
        q = q->ringNext;
    } while (q && q != node);
    int32_t best = -1, most = 0;
    for (const auto &v : votes)
        if (v.second > most) {
            best = v.first;
            most = v.second;
        }
    return best;
}

std::vector<int32_t> PolygonOfEachEdge(PointList &layer) {
    std::vector<int32_t> polygonAt;
    polygonAt.reserve(layer.points > 0 ? static_cast<size_t>(layer.points) : 0);
    {
        PointList copy;
        layer.CopyAll(copy);
        LayerPolygons polygons(copy);
        copy.Clear();
        // Nodes of open chains, which belong to none, carry Visited.
        for (PointNode *n = layer.head; n; n = n->listNext)
            if (!n->ringPrev)
                for (PointNode *q = n->ringNext ? n : nullptr; q; q = q->ringNext)
                    q->flags |= kVisited;
        // All the points of a ring that the polygons hold are of its polygon, so a node asks
        // for its own point, and only where the hole cut dropped it (a point on a straight
        // edge) for the next of its ring that is there: no map from nodes to rings.
        for (const PointNode *n = layer.head; n; n = n->listNext) {
            if (!n->ringNext) continue;
            int32_t polygon = -1;
            if (!(n->flags & kVisited)) {
                polygon = polygons.AtPoint(n->x, n->y);
                for (const PointNode *q = n->ringNext; polygon < 0 && q != n; q = q->ringNext)
                    polygon = polygons.AtPoint(q->x, q->y);
            }
            polygonAt.push_back(polygon);
        }
    }
    layer.MaskFlags(static_cast<uint16_t>(~kVisited));
    return polygonAt;
}

int TakeWholePolygons(LayerPolygons &polygons, PointList &selected, PointList &rest) {
    if (!selected.head || !rest.head) return 0;
    std::vector<char> taken(static_cast<size_t>(polygons.Count()), 0);
    ForEachRing(selected, [&](PointNode *first, bool closed) {
        int32_t polygon = closed ? polygons.Of(first) : -1;
        if (polygon >= 0) taken[static_cast<size_t>(polygon)] = 1;
    });
    std::vector<PointNode *> move;
    ForEachRing(rest, [&](PointNode *first, bool closed) {
        int32_t polygon = closed ? polygons.Of(first) : -1;
        if (polygon >= 0 && taken[static_cast<size_t>(polygon)]) move.push_back(first);
    });
    for (PointNode *first : move) {
        PointList::CopyRing(selected, first);
        PointList::MarkRingDeleted(first);
        --rest.rings;
    }
    if (!move.empty()) rest.PurgeDeleted();
    return static_cast<int>(move.size());
}
