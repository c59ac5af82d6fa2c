// The orders of vertices: the comparators every sort and sweep uses, and fast stable sorts of
// a point list into (x, y) order and into chain-end order, giving the same list order as
// PointList::Sort with ComparePointsXY or CompareChainEnds.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

// With chainEnds, nodes at one point that have a ringNext come before those that have none.
// A long list is sorted a range of x at a time (SortPointsInRanges), which holds the sort's
// entries of one range at its peak instead of the whole list's.
void SortPoints(PointList &list, bool chainEnds);
// The same order, sorting at most `entriesAtOnce` nodes at a time where the spread of x allows.
void SortPointsInRanges(PointList &list, bool chainEnds, int64_t entriesAtOnce);
// The same order for a list whose first `added` nodes are new and whose rest is sorted
// already (what a splitting sweep leaves): the new ones are sorted on their own and merged
// in. Falls back to SortPoints when the rest is out of order.
void SortAddedPoints(PointList &list, int32_t added);

// The point (x, y) as one word whose unsigned order is the order by x, then y, each coordinate
// biased so that unsigned order is signed order: what radix sorts and sorted keys of points use.
inline uint64_t PointKey(int32_t x, int32_t y) {
    return uint64_t{static_cast<uint32_t>(x) ^ 0x80000000u} << 32 |
           (static_cast<uint32_t>(y) ^ 0x80000000u);
}

// Comparators of two vertices; a negative result puts the first one first.
int ComparePointsXY(const PointNode *a, const PointNode *b);     // -1 or 0
int ComparePointsAfter(const PointNode *a, const PointNode *b);  // 1 or 0
int ComparePointsXY3(const PointNode *a, const PointNode *b);    // -1, 0 or 1
// By x, y; at one point the starts of outgoing chains (nodes with a ringNext) come first.
int CompareChainEnds(const PointNode *a, const PointNode *b);
// By x, y, then by where the ring neighbours lie.
int CompareNeighbours(const PointNode *a, const PointNode *b);
