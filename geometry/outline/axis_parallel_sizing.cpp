#include "geometry/outline/axis_parallel_sizing.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/polygon_repair.h"
#include "geometry/outline/sizing_internal.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/vertex_predicates.h"

namespace sizing_detail {

namespace {

// The box of the rings in `list`, or false for an empty list.
bool BoxOf(const PointList &list, int64_t &x1, int64_t &y1, int64_t &x2, int64_t &y2) {
    x1 = y1 = INT64_MAX;
    x2 = y2 = INT64_MIN;
    for (const PointNode *p = list.head; p; p = p->listNext) {
        x1 = std::min<int64_t>(x1, p->x), x2 = std::max<int64_t>(x2, p->x);
        y1 = std::min<int64_t>(y1, p->y), y2 = std::max<int64_t>(y2, p->y);
    }
    return list.head != nullptr;
}

bool FitsCoord(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Appends to `output` the merged union of `boxes`, each widened in place by a on every side
// (the array may come back empty), and of the rings of `others` (emptied), which are merged
// already or lie apart from the boxes.
void UniteGrownBoxes(std::vector<Box> &boxes, int32_t a, PointList &others, PointList &output) {
    // Grown far beyond their spacing, the rectangles overlap so much that one merge of them
    // all would meet crossings far beyond their number: then they are joined a few at a time
    // (neighbours in the order given join first).
    long double sum = 0;
    int64_t bx1 = INT64_MAX, by1 = INT64_MAX, bx2 = INT64_MIN, by2 = INT64_MIN;
    for (const Box &b : boxes) {
        const int64_t x1 = int64_t{b.x1} - a, y1 = int64_t{b.y1} - a;
        const int64_t x2 = int64_t{b.x2} + a, y2 = int64_t{b.y2} + a;
        sum += static_cast<long double>(x2 - x1) * (y2 - y1);
        bx1 = std::min(bx1, x1), by1 = std::min(by1, y1);
        bx2 = std::max(bx2, x2), by2 = std::max(by2, y2);
    }
    const bool heavy =
        !boxes.empty() && sum > 8 * static_cast<long double>(bx2 - bx1) * (by2 - by1);
    for (Box &b : boxes) b = Box(b.x1 - a, b.y1 - a, b.x2 + a, b.y2 + a);
    PointList result;
    if (!heavy) {
        // The boxes enter the sweep as its edge records, never as rings of vertices.
        std::vector<Box> none;
        if (!ManhattanBooleanWithBoxes(boxes, none, others, &result, MergeOp::OR1)) {
            PointList all;
            for (const Box &b : boxes) all.AddBox(b, 0);
            all.Append(others);
            MergeInto(all, result, MergeOp::OR1);
        }
        output.Append(result);
        return;
    }
    constexpr int32_t kLeafPoints = 512;
    std::vector<PointList> level;
    PointList leaf;
    for (size_t i = 0; i < boxes.size(); ++i) {
        leaf.AddBox(boxes[i], 0);
        if (leaf.points >= kLeafPoints || i + 1 == boxes.size()) {
            level.emplace_back();
            MergeInto(leaf, level.back(), MergeOp::OR1);
        }
    }
    if (others.head) {
        level.emplace_back();
        MergeInto(others, level.back(), MergeOp::OR1);
    }
    JoinPairwise(level, result);
    output.Append(result);
}

// Appends to `output` the merged region `region` (emptied), axis-parallel, grown by the
// square of half-size a: the region is cut into rectangles by vertical lines through its
// turning vertices, and the dilation of a union is the union of the dilations, so each
// rectangle simply becomes its box widened by a on every side. A piece that is no rectangle
// (none is expected) is sized the general way on its own, which keeps the union exact.
void GrowRectangles(PointList &region, int32_t a, bool cut, PointList &output) {
    FractureV(region, 0);
    std::vector<Box> boxes;
    PointList others;
    for (PointNode *start = region.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        std::vector<Pt> v = ReadRing(start);
        if (v.size() < 3 || SignedArea2(v) == 0) continue;
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (const Pt &p : v) {
            x1 = std::min(x1, p.x), x2 = std::max(x2, p.x);
            y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
        }
        if (v.size() == 4 && SignedArea2(v) > 0 && AxisParallel(v)) {
            boxes.push_back(Box(x1, y1, x2, y2));
        } else {
            RingSet store;
            store.pts = std::move(v);
            store.EndRing();
            std::vector<WalkedRing> walked;
            walked.push_back(Walk(store, 0, {}, true, a, a));
            Settle(walked, store);
            SizeWalked(walked, store, true, a, cut, others);
        }
    }
    region.Clear();
    UniteGrownBoxes(boxes, a, others, output);
}

// Whether the box widened by a on every side stays in the 32-bit range (the general
// construction clamps what leaves it).
bool FitsGrown(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t a) {
    return FitsCoord(x1 - a) && FitsCoord(y1 - a) && FitsCoord(x2 + a) && FitsCoord(y2 + a);
}

}  // namespace

bool GrowAxisParallel(PointList &material, int32_t a, bool cut, bool merged, PointList &output) {
    int64_t x1, y1, x2, y2;
    if (!BoxOf(material, x1, y1, x2, y2)) return true;
    if (!FitsGrown(x1, y1, x2, y2, a)) return false;
    PointList region;
    if (merged)
        region.Append(material);
    else
        MergeInto(material, region, MergeOp::OR1);
    GrowRectangles(region, a, cut, output);
    return true;
}

namespace {

// The box of the ring through `p` when it is a counter-clockwise axis-parallel rectangle
// (four edges, none empty, turning between the axes); false otherwise. `first` tells whether
// `p` is the ring's lowest corner in (x, y) order, so that a walk over the list takes each
// rectangle once.
bool RectangleRing(const PointNode *p, Box &box, bool &first) {
    const PointNode *q[4] = {p, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4; ++i)
        if (!(q[i] = q[i - 1]->ringNext)) return false;
    if (q[3]->ringNext != p) return false;
    bool horizontal[4];
    int64_t area2 = 0;
    for (int i = 0; i < 4; ++i) {
        const PointNode *s = q[i], *t = q[(i + 1) % 4];
        if ((s->x == t->x) == (s->y == t->y)) return false;
        horizontal[i] = s->y == t->y;
        area2 += int64_t{s->x} * t->y - int64_t{t->x} * s->y;
    }
    for (int i = 0; i < 4; ++i)
        if (horizontal[i] == horizontal[(i + 1) % 4]) return false;
    if (area2 <= 0) return false;
    box = Box(std::min(q[0]->x, q[2]->x), std::min(q[0]->y, q[2]->y), std::max(q[0]->x, q[2]->x),
              std::max(q[0]->y, q[2]->y));
    first = p->x == box.x1 && p->y == box.y1;
    return true;
}

}  // namespace

bool GrowRectangleRings(PointList &input, int32_t a, bool consume, PointList &output) {
    std::vector<Box> boxes;
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    for (const PointNode *p = input.head; p; p = p->listNext) {
        Box b;
        bool first = false;
        if (!RectangleRing(p, b, first)) return false;
        if (!first) continue;
        boxes.push_back(b);
        x1 = std::min<int64_t>(x1, b.x1), y1 = std::min<int64_t>(y1, b.y1);
        x2 = std::max<int64_t>(x2, b.x2), y2 = std::max<int64_t>(y2, b.y2);
    }
    if (boxes.empty() || !FitsGrown(x1, y1, x2, y2, a)) return false;
    if (consume)
        input.Clear();
    else
        for (PointNode *p = input.head; p; p = p->listNext) p->flags |= kVisited;
    PointList none;
    UniteGrownBoxes(boxes, a, none, output);
    return true;
}

bool ShrinkAxisParallel(PointList &input, int32_t a, bool consume, PointList &output) {
    int64_t bx1, by1, bx2, by2;
    if (!BoxOf(input, bx1, by1, bx2, by2)) return true;
    if (!FitsGrown(bx1, by1, bx2, by2, a)) return false;
    std::vector<PointNode *> starts;
    auto giveUp = [&] {
        for (PointNode *s : starts) {
            PointNode *p = s;
            do {
                p->flags &= ~kVisited;
                p = p->ringNext;
            } while (p != s);
        }
        return false;
    };
    std::vector<Pt> v, dir;
    std::vector<int8_t> turn;
    // The offset rings one after another, ring k ending before ringEnds[k]: 8 bytes a vertex
    // while the input is still held, made into nodes once it has gone back to the pool.
    std::vector<Point> rings;
    std::vector<size_t> ringEnds;
    long double pieceArea = 0;  // the summed boxes of the edge pieces, as PiecesOverlapHeavily
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        starts.push_back(start);
        // The walk runs backward: the complement is the material being grown.
        v.clear();
        PointNode *p = start;
        do {
            p->flags |= kVisited;
            const Pt q{p->x, p->y};
            if (v.empty() || v.back() != q) v.push_back(q);
            p = p->ringPrev;
        } while (p != start);
        while (v.size() > 1 && v.back() == v.front()) v.pop_back();
        const size_t n = v.size();
        if (n < 3 || !AxisParallel(v) || SignedArea2(v) == 0) {
            if (n >= 3 && !AxisParallel(v)) return giveUp();
            continue;
        }
        // Unit direction of each edge, the turn at each vertex (+1 left, -1 right, 0 straight
        // on) and the box.
        dir.resize(n);
        turn.resize(n);
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (size_t i = 0; i < n; ++i) {
            const Pt &s = v[i], &t = v[i + 1 == n ? 0 : i + 1];
            dir[i] = Pt{(t.x > s.x) - (t.x < s.x), (t.y > s.y) - (t.y < s.y)};
            x1 = std::min(x1, s.x), x2 = std::max(x2, s.x);
            y1 = std::min(y1, s.y), y2 = std::max(y2, s.y);
            const int64_t w = std::abs(int64_t{t.x} - s.x) + 2 * int64_t{a};
            const int64_t h = std::abs(int64_t{t.y} - s.y) + 2 * int64_t{a};
            pieceArea += static_cast<long double>(w) * static_cast<long double>(h);
        }
        for (size_t i = 0; i < n; ++i) {
            const Pt &u = dir[i == 0 ? n - 1 : i - 1], &w = dir[i];
            turn[i] = static_cast<int8_t>(u.x * w.y - u.y * w.x);
            // A fold back has no right angle: the general construction takes it.
            if (turn[i] == 0 && u.x * w.x + u.y * w.y < 0) return giveUp();
        }
        // A part the shrinking removes whole, no wider than 2a somewhere, is left out.
        if (SignedArea2(v) < 0 && std::min(int64_t{x2} - x1, int64_t{y2} - y1) <= 2 * int64_t{a})
            continue;
        // Whether edge i outlasts what its moved copy loses at right turns, with two to spare.
        auto longEdge = [&](size_t i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            const int64_t len =
                std::abs(int64_t{v[j].x} - v[i].x) + std::abs(int64_t{v[j].y} - v[i].y);
            return len > ((turn[i] < 0) + (turn[j] < 0)) * int64_t{a} + 2;
        };
        // The offset ring, written backward (the ring reversed, as shrinking takes it).
        const size_t ringStart = rings.size();
        auto put = [&](const Pt &q) {
            if (rings.size() == ringStart || rings.back().x != q.x || rings.back().y != q.y)
                rings.push_back(Point(q.x, q.y));
        };
        for (size_t i = n; i-- > 0;) {
            const Pt &u = dir[i == 0 ? n - 1 : i - 1], &w = dir[i], &V = v[i];
            // The right normal of (dx, dy) is (dy, -dx).
            const Pt E1{V.x + u.y * a, V.y - u.x * a}, E2{V.x + w.y * a, V.y - w.x * a};
            const Pt T{E1.x + w.y * a, E1.y - w.x * a};
            if (turn[i] > 0) {
                // A left turn: the corner piece is the square up to the meeting point.
                put(E2), put(T), put(E1);
            } else if (turn[i] == 0) {
                put(E1);
            } else if (longEdge(i == 0 ? n - 1 : i - 1) && longEdge(i)) {
                put(T);
            } else {
                put(E2), put(V), put(E1);
            }
        }
        while (rings.size() - ringStart > 1 && rings.back().x == rings[ringStart].x &&
               rings.back().y == rings[ringStart].y)
            rings.pop_back();
        ringEnds.push_back(rings.size());
    }
    if (ringEnds.empty()) return true;
    const long double whole = static_cast<long double>(bx2 - bx1 + 2 * int64_t{a}) *
                              static_cast<long double>(by2 - by1 + 2 * int64_t{a});
    if (pieceArea > 8 * whole) return giveUp();
    if (consume) input.Clear();
    PointList list;
    for (size_t k = 0, from = 0; k < ringEnds.size(); from = ringEnds[k++])
        AppendRing(list, rings.data() + from, ringEnds[k] - from);
    std::vector<Point>().swap(rings);
    PointList result;
    MergeInto(list, result, MergeOp::OR1);
    output.Append(result);
    return true;
}

}  // namespace sizing_detail
