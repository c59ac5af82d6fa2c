// Ring repairs around the merge engine: the marks and doubled vertices of the vertical
// fracture, finding and splitting rings that cross themselves, and moving acute vertices a
// short way along an edge.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

// Marks every vertex where the boundary turns in x: CutUp where the cut goes up into the
// polygon, CutDown where it goes down; a vertex where the boundary reverses its x direction
// is doubled (the twin goes right after it in list order), one copy marked each way.
// Returns the number of marks set.
int MarkFractureTurns(PointList &list);

// Cuts every ring in place by vertical lines through its x-turning vertices (variant 0: every
// cut; 1: no cut onto a horizontal edge meeting the vertex). False, with the list left
// sorted but otherwise unchanged, for an empty list or one without such vertices; otherwise
// the flags are cleared, the rings simplified and the answer is true.
bool FractureV(PointList &list, int variant);

// True when two edges of the list cross each other away from their end points, or a ring
// passes twice through one of its vertices (a figure-eight touching itself at a corner). A
// corner lying on another edge is neither. The input is not changed (the test runs on a copy).
bool HasCoincidentPoints(PointList &list);

// Appends a lone vertex at every such point, once each, to the tail of `out`; true when there is
// any. The list is consumed: its order is changed and its rings hold the crossing vertices, so the
// caller only clears it.
bool ListCoincidentPoints(PointList &list, PointList &out);

// Splits the rings in place at such points (a crossing of two edges of one ring gives two
// rings touching there, and so does a corner the ring passes twice; of two rings, one ring). Every
// flag is cleared; true when anything was split.
bool SplitAtCoincidentPoints(PointList &list);

// Moves acute vertices by `distance` along one of their edges where that leaves the angle
// no longer acute: left turns first (trying the outgoing edge, then the incoming one), then
// right turns (the incoming edge first). Returns the number moved; the caller merges.
int FixSmallAcute(PointList &list, int32_t distance);
