// Line ends: the short end edges of lines that stop between two convex right-angle corners,
// what lies in front of and beside them, and the hammerhead rings built over them.
//
// Glossary
//   end edge   e from n to its ring next q; p is n's ring previous, r q's ring next, so the
//              line's sides are p->n and q->r and the line lies on the left of e.
//   width      |e| rounded half away from zero.
//   front      the distance to the nearest facing edge in front of e (outward), searched over e
//              lengthened by half the front reach at both ends.
//   side       at corner n (q) the distance outward from the side's line, searched from half
//              the side reach along the side to as far beyond the corner.
//   none       kNoNeighbour: nothing within the reach, or the reach below 2.
//
// Contract: the tests are exact on the integer coordinates and all squares are formed in 64
// bits. Nodes lacking a ring neighbour (open chains) are never line ends. The index must hold
// the edges of the list and stay unchanged while in use. Nothing here reports.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_search.h"
#include "geometry/edges/edge_index.h"
#include "geometry/points/point_system.h"

struct LineEnd {
    PointNode *n = nullptr;
    PointNode *q = nullptr;
    int32_t width = 0;
    int32_t front = kNoNeighbour;
    int32_t sideN = kNoNeighbour;
    int32_t sideQ = kNoNeighbour;
};

// The line ends of `list` in list order: |e| <= maxWidth, both sides at least minSide long,
// convex right angles at n and q; each measured against `index` with the front reach and the
// side reach.
void FindLineEnds(PointList &list, DBSearch &index, int32_t maxWidth, int32_t minSide,
                  int32_t frontReach, int32_t sideReach, std::vector<LineEnd> &out);

// The hammerhead over the end edge n->q: the rectangle from extN before n to extQ beyond q
// along e, from `beyond` outside e to the smaller depth inside, and where the depths differ a
// step beside the deeper side reaching to its depth. Counter-clockwise rings pushed into out.
void AddHammerhead(PointList &out, const LineEnd &end, int32_t beyond, int32_t depthN,
                   int32_t depthQ, int32_t extN, int32_t extQ);
