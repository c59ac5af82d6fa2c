// Building closed rings in a PointList from vertices given in ring order: a whole ring from a
// run of points, or a ring vertex by vertex for builders that compute each vertex as they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/points/point_system.h"

// Every vertex is a new node pushed at the list head (so the last one given comes first in
// list order) and linked after the one before it; points grows by one per vertex.
//
// Vertex by vertex: AppendRingVertex links the new node after `last` and moves `last` on to
// it, setting `first` at the first call (both start null); CloseRing links `last` back to
// `first`. Neither touches the list's ring count: a builder counts the ring when its
// contract says so.
inline PointNode *AppendRingVertex(PointList &list, PointNode *&first, PointNode *&last,
                                   const Point &p, uint16_t flags = 0) {
    PointNode *node = list.AddPoint(p.x, p.y);
    node->flags = flags;
    if (first)
        PointNode::Link(last, node);
    else
        first = node;
    last = node;
    return node;
}

inline void CloseRing(PointNode *first, PointNode *last) {
    PointNode::Link(last, first);
}

// One closed ring through the `count` points in order, every node given `flags`; rings + 1.
// Returns the node of the first point (null for no points, when nothing changes).
inline PointNode *AppendRing(PointList &list, const Point *points, size_t count,
                             uint16_t flags = 0) {
    if (count == 0) return nullptr;
    PointNode *first = nullptr, *last = nullptr;
    for (size_t i = 0; i < count; ++i) AppendRingVertex(list, first, last, points[i], flags);
    CloseRing(first, last);
    ++list.rings;
    return first;
}

inline PointNode *AppendRing(PointList &list, const std::vector<Point> &points,
                             uint16_t flags = 0) {
    return AppendRing(list, points.data(), points.size(), flags);
}
