// LayerLists: flat geometry of several layers, one point list per layer key in key order; what
// extraction delivers and the layer operations take.
#pragma once

#include <cstdint>
#include <map>

#include "geometry/points/point_system.h"

// How the rings an extraction delivers run: as the stored outlines give them, or each made
// counter-clockwise as PointList::Orient makes it, rings counted, for a caller that would
// orient them next.
enum class RingOrientation { AsStored, CounterClockwise };

// Owns the vertices of its lists: whatever is still held when it is cleared or destroyed goes
// back to the vertex pool. Hand lists on by moving them out (PointList's move) or AppendFrom.
class LayerLists : public std::map<int32_t, PointList> {
  public:
    LayerLists() = default;
    LayerLists(const LayerLists &) = delete;
    LayerLists &operator=(const LayerLists &) = delete;
    ~LayerLists() { Clear(); }

    // For every layer of source in key order, moves its vertices onto the end of the same layer
    // here (created when missing). The source lists are left empty but keep their entries.
    void AppendFrom(LayerLists &source);
    // Frees every list's vertices and removes every entry.
    void Clear();
    // Whether no list holds a vertex.
    bool NoPoints() const;
};
