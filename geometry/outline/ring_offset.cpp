/*
 * Offsets every closed ring of the input on its own and appends the result to the output without
 * merging. Each unvisited closed ring is marked Visited and read into an array with consecutive
 * repeated vertices removed, so every edge has a length. Each vertex then yields one or two moved
 * points from the right normals of its two edges, chosen by exact turn and sharpness tests. The
 * moved points are rounded to the grid, consecutive duplicates are joined, and a ring with at
 * least 3 points left is appended.
 */
#include "geometry/outline/ring_offset.h"

#include <cmath>
#include <vector>

#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/vertex_predicates.h"

namespace {

struct Vec {
    long double x, y;
};

// The unit normal on the right of the direction from a to b.
Vec RightNormal(const PointNode *a, const PointNode *b) {
    const long double dx = static_cast<long double>(b->x) - a->x,
                      dy = static_cast<long double>(b->y) - a->y;
    // The length is never zero: equal neighbours were removed before any normal is taken.
    const long double len = std::sqrt(dx * dx + dy * dy);
    return {dy / len, -dx / len};
}

Point Rounded(long double x, long double y) {
    return Point(ClampCoord(RoundHalfAway(x)), ClampCoord(RoundHalfAway(y)));
}

}  // namespace

void OffsetEachRing(PointList &input, PointList &output, int32_t amount) {
    const long double a = amount;
    std::vector<const PointNode *> ring;
    std::vector<Point> moved;
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & PointNode::Visited) || !IsClosedRing(start)) continue;
        // The ring without repeated vertices, which have no direction.
        ring.clear();
        PointNode *p = start;
        do {
            p->flags |= PointNode::Visited;
            if (ring.empty() || ring.back()->x != p->x || ring.back()->y != p->y) ring.push_back(p);
            p = p->ringNext;
        } while (p != start);
        // The ring closes on itself, so a last vertex equal to the first is a repeat as well.
        while (ring.size() > 1 && ring.back()->x == ring.front()->x &&
               ring.back()->y == ring.front()->y)
            ring.pop_back();
        const size_t n = ring.size();
        if (n < 3) continue;
        moved.clear();
        // Rounding can map neighbouring corners to one grid point; only the first is kept.
        auto add = [&](const Point &q) {
            if (moved.empty() || !(moved.back() == q)) moved.push_back(q);
        };
        for (size_t i = 0; i < n; ++i) {
            const PointNode *prev = ring[(i + n - 1) % n], *v = ring[i], *next = ring[(i + 1) % n];
            const Vec n1 = RightNormal(prev, v), n2 = RightNormal(v, next);
            // Exact integer predicates decide the corner's side and sharpness.
            const int64_t d1x = int64_t{v->x} - prev->x, d1y = int64_t{v->y} - prev->y;
            const int64_t d2x = int64_t{next->x} - v->x, d2y = int64_t{next->y} - v->y;
            const long double cross =
                static_cast<long double>(d1x) * d2y - static_cast<long double>(d1y) * d2x;
            const long double dot =
                static_cast<long double>(d1x) * d2x + static_cast<long double>(d1y) * d2y;
            // Moving right, a left turn (cross > 0) opens the corner; moving left, a right turn.
            const bool opening = amount > 0 ? cross > 0 : cross < 0;
            // Straight through: both normals are equal, so the single moved point is enough.
            if (cross == 0 && dot > 0) {
                add(Rounded(v->x + a * n1.x, v->y + a * n1.y));
            } else if ((opening && dot < 0) || cross == 0) {
                add(Rounded(v->x + a * n1.x, v->y + a * n1.y));
                add(Rounded(v->x + a * n2.x, v->y + a * n2.y));
            } else {
                // The meeting point of the moved edges: v + a (n1 + n2) / (1 + n1.n2).
                const long double k = a / (1 + n1.x * n2.x + n1.y * n2.y);
                add(Rounded(v->x + k * (n1.x + n2.x), v->y + k * (n1.y + n2.y)));
            }
        }
        while (moved.size() > 1 && moved.back() == moved.front()) moved.pop_back();
        if (moved.size() < 3) continue;
        AppendRing(output, moved);
    }
}
