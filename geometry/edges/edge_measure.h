// What edge extraction and edge bias measure along an edge: the distance to the nearest facing
// edge on each side, piece by piece, and the cutting of the edge into those pieces on its
// ring, each piece's start node carrying the piece's edge value.
//
// Contract: the indexes hold the edges measured against and must stay unchanged while in use.
// A reach below 2 searches nothing on its side; where nothing faces the edge within the reach
// the piece carries the reach itself (stored as 16 bits, saturating). Nothing here reports.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_search.h"
#include "geometry/edges/edge_index.h"
#include "geometry/edges/edge_values.h"
#include "geometry/points/point_system.h"

// Fills `out` (emptied first) with pieces covering e from its start to its end, channel 0
// holding the distance to the facing edges of `inside` on e's left (within reach g), channel 1
// that to the facing edges of `outside` on its right (within reach h).
void MeasureEdgeDistances(DBSearch &inside, DBSearch &outside, const Segment &e, int32_t g,
                          int32_t h, EdgeValueList &out, SegmentList &work);

// The mean of a piece's channel-c values at its two ends, rounded down.
int32_t PieceDistance(const EdgeValueSeg &piece, int c);

// Cuts the edge from `start` to its ring next `end` at every piece end short of the edge's
// end: one new node (flags 0) per cut, pushed at the head of `list` and linked into the ring.
// Piece i's start node takes values[i] as its edge value (SetEdgeValue).
void CutEdgeAtPieces(PointList &list, PointNode *start, PointNode *end, const EdgeValueList &pieces,
                     const std::vector<int32_t> &values);
