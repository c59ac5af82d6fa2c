/*
 * Computes the measures the shape filters test: ring area as half the doubled signed area, edge
 * length from long double differences, the per-border window test, and a right-angle line-end test
 * made from integer dot and cross products.
 */
#include "geometry/checks/shape_measures.h"

#include <cmath>

#include "geometry/points/vertex_predicates.h"

long double RingArea(const PointNode *node) {
    return PointList::SignedArea2(node) / 2;
}

long double EdgeLength(const PointNode *a, const PointNode *b) {
    const long double dx = static_cast<long double>(b->x) - a->x;
    const long double dy = static_cast<long double>(b->y) - a->y;
    return std::sqrt(dx * dx + dy * dy);
}

bool EdgeOutside(const Box &w, const PointNode *a, const PointNode *b) {
    if (a->x <= w.x1 && b->x <= w.x1 && (a->x < w.x1 || b->x < w.x1)) return true;
    if (a->x >= w.x2 && b->x >= w.x2 && (a->x > w.x2 || b->x > w.x2)) return true;
    if (a->y <= w.y1 && b->y <= w.y1 && (a->y < w.y1 || b->y < w.y1)) return true;
    return a->y >= w.y2 && b->y >= w.y2 && (a->y > w.y2 || b->y > w.y2);
}

bool AtLeastLong(int64_t dx, int64_t dy, int32_t length) {
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    // If either component reaches length, no squaring is needed; otherwise (3, 4) against 5
    // compares 9 + 16 with 25 and passes.
    if (dx >= length || dy >= length) return true;
    // Both below length <= 2^31: the squares and their sum fit.
    return dx * dx + dy * dy >= int64_t(length) * length;
}

bool IsLineEnd(const PointNode *c, int32_t minSide) {
    const PointNode *p = c->ringPrev, *n = c->ringNext;
    // A chain node that lacks a neighbour on either side cannot be a line end.
    if (!p || !n) return false;
    const PointNode *q = n->ringNext;
    if (!q) return false;
    if (!AtLeastLong(int64_t(c->x) - p->x, int64_t(c->y) - p->y, minSide) ||
        !AtLeastLong(int64_t(q->x) - n->x, int64_t(q->y) - n->y, minSide))
        return false;
    // At c: (p - c).(n - c) = 0 and (n - c) x (p - c) > 0; the same at n with c and q.
    return DotAt(c, p, n) == 0 && CrossAt(c, n, p) > 0 && DotAt(n, c, q) == 0 &&
           CrossAt(n, q, c) > 0;
}
