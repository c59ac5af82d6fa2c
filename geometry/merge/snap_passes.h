// The passes of snap rounding: which edges are routed through the centres of which hot
// pixels, as the search (snap_passes.cpp) finds them for the routing (snap_rounding.cpp).
//
// Contract: FindPasses numbers the edges as GatherEdges (snap_cells.h) does and hands back
// each routed edge's passes side by side, the edges in rising order, which OrderAlongEdge
// puts in the order the edge passes them; a hot pixel is a rounded meeting or a pixel of a
// vertex or grid meeting a bent edge passes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/radix_sort.h"
#include "geometry/merge/snap_cells.h"
#include "geometry/merge/snap_rounding.h"
#include "geometry/points/point_system.h"

namespace snap_detail {

// An edge routed through the centre of a hot pixel.
struct Pass {
    int32_t edge, x, y;
};

// The centres the routed edges pass, grouped by edge (see RoutedPasses::passes), empty when
// no meeting is hot. When the axis-parallel edges were left out of the search (see
// GatherEdges), the edges numbered are the others, and an axis-parallel edge passes the hot
// centres strictly inside it, listed in byRow as OrderKey(y, x) and in byColumn as
// OrderKey(x, y), rising.
struct RoutedPasses {
    // Grouped by edge in rising order of the edges, those of each not yet in order.
    Scratch<Pass> passes;
    bool axisApart = false;
    std::vector<uint64_t> byRow, byColumn;
    MajorSieve rows, columns;  // of byRow and byColumn
};

// The passes of the routed edges through hot pixels. What else it needs is gone when it
// returns, before the new vertices take their memory.
void FindPasses(PointList &list, HotMeetings which, RoutedPasses &routed);

// Puts the passes from begin to end, all of the edge (x1, y1)-(x2, y2), in the order the edge
// passes them from its first end.
void OrderAlongEdge(Pass *begin, Pass *end, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace snap_detail
