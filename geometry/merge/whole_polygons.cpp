#include "geometry/merge/whole_polygons.h"

#include <algorithm>
#include <utility>

#include "core/radix_sort.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_order.h"
#include "geometry/points/wide_int.h"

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

// A closed ring of a layer: its box and a node of it.
struct RingBox {
    int32_t x1, y1, x2, y2;
    PointNode *first;
    bool outline;  // counter-clockwise
};

int32_t GroupOf(std::vector<int32_t> &group, int32_t ring) {
    while (group[ring] != ring) {
        group[ring] = group[group[ring]];
        ring = group[ring];
    }
    return ring;
}

// Joins into one group (`group` as a union-find forest) every two rings whose boxes meet,
// touching included, and lists each such pair once in `meetings`. The plane is cut into horizontal
// strips a few mean box heights tall and each strip swept in x order on its own, so that a box is
// held open beside few others.
void JoinMeetingBoxes(const std::vector<RingBox> &boxes, std::vector<int32_t> &group,
                      std::vector<std::pair<int32_t, int32_t>> &meetings) {
    if (boxes.size() < 2) return;
    int64_t heights = 0, bottom = boxes[0].y1;
    for (const RingBox &b : boxes) {
        heights += int64_t{b.y2} - b.y1;
        bottom = std::min<int64_t>(bottom, b.y1);
    }
    const int64_t strip = 4 * heights / static_cast<int64_t>(boxes.size()) + 1;
    struct Entry {
        uint32_t strip;
        int32_t ring;
    };
    std::vector<Entry> entries;
    entries.reserve(boxes.size() + boxes.size() / 2);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const auto last = static_cast<uint32_t>((boxes[i].y2 - bottom) / strip);
        for (auto s = static_cast<uint32_t>((boxes[i].y1 - bottom) / strip); s <= last; ++s)
            entries.push_back({s, static_cast<int32_t>(i)});
    }
    RadixSort(entries, [&boxes](const Entry &e) {
        return uint64_t{e.strip} << 32 |
               (static_cast<uint32_t>(boxes[static_cast<size_t>(e.ring)].x1) ^ 0x80000000u);
    });
    std::vector<int32_t> open;
    uint32_t current = 0;
    for (const Entry &e : entries) {
        if (e.strip != current) {
            open.clear();
            current = e.strip;
        }
        const RingBox &b = boxes[static_cast<size_t>(e.ring)];
        size_t kept = 0;
        for (int32_t o : open) {
            const RingBox &c = boxes[static_cast<size_t>(o)];
            if (c.x2 < b.x1) continue;
            open[kept++] = o;
            // A pair held in several strips counts in the first of them.
            if (c.y1 <= b.y2 && b.y1 <= c.y2 &&
                static_cast<uint32_t>((std::max(b.y1, c.y1) - bottom) / strip) == e.strip) {
                meetings.emplace_back(o, e.ring);
                const int32_t p = GroupOf(group, o), q = GroupOf(group, e.ring);
                if (p != q) group[static_cast<size_t>(q)] = p;
            }
        }
        open.resize(kept);
        open.push_back(e.ring);
    }
}

// Whether a vertex of ring `a` lies on ring `b` (on a vertex or an edge of it).
bool VertexOn(const RingBox &a, const RingBox &b) {
    const PointNode *p = a.first;
    do {
        if (b.x1 <= p->x && p->x <= b.x2 && b.y1 <= p->y && p->y <= b.y2) {
            const PointNode *u = b.first;
            do {
                const PointNode *v = u->ringNext;
                if (std::min(u->x, v->x) <= p->x && p->x <= std::max(u->x, v->x) &&
                    std::min(u->y, v->y) <= p->y && p->y <= std::max(u->y, v->y) &&
                    CrossIsZero(int64_t{v->x} - u->x, int64_t{v->y} - u->y, int64_t{p->x} - u->x,
                                int64_t{p->y} - u->y))
                    return true;
                u = v;
            } while (u != b.first);
        }
        p = p->ringNext;
    } while (p != a.first);
    return false;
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
    RadixSort(corners_, [](const Corner &c) { return PointKey(c.x, c.y); });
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
    // The rings of one polygon have boxes that meet (a hole lies inside its outline's box, and
    // rings meeting at a point both hold it), so a ring whose box meets no other ring's is a
    // polygon of its own, and only the rings of groups of meeting boxes with a hole among them
    // go through the hole cut and the split, whose sweeps are the dearest steps here. Neither
    // reaches past the boxes of the rings it is given, so a group's rings make the polygons
    // they make among the whole layer.
    std::vector<RingBox> boxes;
    ForEachRing(layer, [&boxes](PointNode *first, bool closed) {
        if (!closed) return;
        RingBox box{first->x, first->y, first->x, first->y, first, false};
        WideInt area;
        const PointNode *q = first;
        do {
            const PointNode *n = q->ringNext;
            area = area + AreaTerm(q->x, q->y, n->x, n->y);
            box.x1 = std::min(box.x1, n->x);
            box.y1 = std::min(box.y1, n->y);
            box.x2 = std::max(box.x2, n->x);
            box.y2 = std::max(box.y2, n->y);
            q = n;
        } while (q != first);
        box.outline = area.Sign() > 0;
        boxes.push_back(box);
    });
    std::vector<int32_t> group(boxes.size());
    for (size_t i = 0; i < group.size(); ++i) group[i] = static_cast<int32_t>(i);
    std::vector<int32_t> touching(group);
    std::vector<std::pair<int32_t, int32_t>> meetings;
    JoinMeetingBoxes(boxes, group, meetings);
    // A group of outlines alone has no hole to cut: its rings are one polygon exactly where
    // they meet at points, as the split would find.
    std::vector<char> cut(boxes.size(), 0);
    for (size_t i = 0; i < boxes.size(); ++i)
        if (!boxes[i].outline)
            cut[static_cast<size_t>(GroupOf(group, static_cast<int32_t>(i)))] = 1;
    auto toCut = [&](size_t ring) {
        return cut[static_cast<size_t>(GroupOf(group, static_cast<int32_t>(ring)))] != 0;
    };
    for (const auto &m : meetings) {
        const RingBox &a = boxes[static_cast<size_t>(m.first)];
        const RingBox &b = boxes[static_cast<size_t>(m.second)];
        if (toCut(static_cast<size_t>(m.first))) continue;
        const int32_t p = GroupOf(touching, m.first), q = GroupOf(touching, m.second);
        if (p != q && (VertexOn(a, b) || VertexOn(b, a))) touching[static_cast<size_t>(q)] = p;
    }
    // The polygon of each ring: all the points of a ring that the polygons hold are of its
    // polygon, and only a point on a straight edge may be dropped by the hole cut.
    std::vector<int32_t> polygonOf(boxes.size(), -1);
    {
        PointList crowded;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (toCut(i)) PointList::CopyRing(crowded, boxes[i].first);
        LayerPolygons polygons(crowded);
        crowded.Clear();
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (!toCut(i)) {
                polygonOf[i] = polygons.Count() + GroupOf(touching, static_cast<int32_t>(i));
                continue;
            }
            const PointNode *q = boxes[i].first;
            do {
                polygonOf[i] = polygons.AtPoint(q->x, q->y);
                q = q->ringNext;
            } while (polygonOf[i] < 0 && q != boxes[i].first);
        }
    }
    // Nodes of open chains, which belong to none, carry Visited; a node of a closed ring
    // holds its ring's number in place of its ring link until the edges are numbered, which
    // spares a map from nodes to rings.
    for (PointNode *n = layer.head; n; n = n->listNext)
        if (!n->ringPrev)
            for (PointNode *q = n->ringNext ? n : nullptr; q; q = q->ringNext) q->flags |= kVisited;
    for (size_t i = 0; i < boxes.size(); ++i) {
        PointNode *q = boxes[i].first;
        do {
            q->ringPrev = reinterpret_cast<PointNode *>(i);
            q = q->ringNext;
        } while (q != boxes[i].first);
    }
    std::vector<int32_t> polygonAt;
    polygonAt.reserve(layer.points > 0 ? static_cast<size_t>(layer.points) : 0);
    for (const PointNode *n = layer.head; n; n = n->listNext)
        if (n->ringNext)
            polygonAt.push_back(
                n->flags & kVisited ? -1 : polygonOf[reinterpret_cast<size_t>(n->ringPrev)]);
    for (const RingBox &box : boxes) {
        PointNode *q = box.first;
        do {
            q->ringNext->ringPrev = q;
            q = q->ringNext;
        } while (q != box.first);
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
