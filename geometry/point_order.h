// Fast stable sorts of a point list into (x, y) order and into chain-end order, giving the
// same list order as PointList::Sort with ComparePointsXY or CompareChainEnds.
#pragma once

#include "geometry/point_system.h"

// With chainEnds, nodes at one point that have a ringNext come before those that have none.
void SortPoints(PointList &list, bool chainEnds);
// The same order for a list whose first `added` nodes are new and whose rest is sorted
// already (what a splitting sweep leaves): the new ones are sorted on their own and merged
// in. Falls back to SortPoints when the rest is out of order.
void SortAddedPoints(PointList &list, int32_t added);
