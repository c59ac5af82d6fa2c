// Visiting each ring of a point list once, in list order, as the file writers do: a ring is
// reached from its first vertex met, and open chains are told apart from closed rings.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

// Whether the ring through `start` is closed. Marks every vertex of its ring, or of its whole
// chain, Visited and counts them in `size`; the caller clears the marks when done.
inline bool WalkRing(PointNode *start, int64_t &size) {
    size = 0;
    PointNode *node = start;
    while (node && !(node->flags & PointNode::Visited)) {
        node->flags |= PointNode::Visited;
        ++size;
        node = node->ringNext;
    }
    if (node == start) return true;
    for (node = start->ringPrev; node && !(node->flags & PointNode::Visited); node = node->ringPrev)
        node->flags |= PointNode::Visited;
    return false;
}
