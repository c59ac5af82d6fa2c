// Fast stable sorts of a point list into (x, y) order and into chain-end order, giving the
// same list order as PointList::Sort with ComparePointsXY or CompareChainEnds.
#pragma once

#include "geometry/point_system.h"

// With chainEnds, nodes at one point that have a ringNext come before those that have none.
void SortPoints(PointList &list, bool chainEnds);
