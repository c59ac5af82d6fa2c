// Rings built from the vertices of circle polygons: whole circles, sectors and bands.
#include <cstddef>

#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

namespace {

// A node at (x, y) appended at the list's tail and linked after `last`.
PointNode *AppendLinked(PointList &list, PointNode *last, const Point &p) {
    PointNode *n = NewPoint(p.x, p.y);
    AppendPoint(list, n);
    PointNode::Link(last, n);
    return n;
}

// Index modulo n in 0..n-1.
int Wrap(int i, int n) {
    int m = i % n;
    return m < 0 ? m + n : m;
}

}  // namespace

void PointList::FromCircle(const CircleRecord &circle, int start, int end) {
    const int n = static_cast<int>(circle.vertices.size());
    if (n == 0) return;
    const int s = Wrap(start, n);
    int e = Wrap(end, n);
    if (e == 0) e = n;
    const bool whole = s == 0 && e == n;
    // Vertices s up to e - 1, going round once at most.
    int steps = Wrap(e - s, n);
    if (steps == 0) steps = n;
    PointNode *first = nullptr, *last = nullptr;
    for (int k = 0; k < steps; ++k) {
        last = AppendLinked(*this, last, circle.vertices[static_cast<size_t>(Wrap(s + k, n))]);
        if (!first) first = last;
    }
    if (!whole) {
        last = AppendLinked(*this, last, circle.vertices[static_cast<size_t>(Wrap(e, n))]);
        last = AppendLinked(*this, last, Point(circle.cx, circle.cy));
    }
    PointNode::Link(last, first);
}

void PointList::FromCircleBand(const CircleRecord &outer, const CircleRecord &inner, int start,
                               int end) {
    const int n = static_cast<int>(outer.vertices.size());
    if (n == 0 || inner.vertices.size() != outer.vertices.size()) return;
    const int s = Wrap(start, n);
    const int steps = Wrap(end - s, n);
    PointNode *first = nullptr, *last = nullptr;
    for (int k = 0; k <= steps; ++k) {
        last = AppendLinked(*this, last, outer.vertices[static_cast<size_t>(Wrap(s + k, n))]);
        if (!first) first = last;
    }
    for (int k = steps; k >= 0; --k)
        last = AppendLinked(*this, last, inner.vertices[static_cast<size_t>(Wrap(s + k, n))]);
    PointNode::Link(last, first);
}
