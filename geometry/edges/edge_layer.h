// Edge layers: lists of directed 2-point chains, each an edge with its shape on the left, and
// the moves made on them edge by edge.
//
// Contract: a node that has a ring next starts an edge. The moves below compute every edge
// from the coordinates it had before the call and move each node once: a list holding closed
// rings or longer chains, whose nodes two edges share, is first taken apart into one 2-point
// chain per edge. Nothing here reports.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

// Replaces every ring and chain by one 2-point chain (copies) per edge, in ring direction;
// a list of 2-point chains only is left as it is.
void SplitIntoEdges(PointList &list);
// Every edge moved by d along its right-hand normal.
void ShiftEdgeLayer(PointList &list, int32_t d);
// Every edge lengthened by d at both ends.
void ExtendEdgeLayer(PointList &list, int32_t d);
// Every edge's start moved to the point startBeyond before it on its line, its end to the
// point endBeyond after it (negative: inside the edge).
void ExtendEdgeLayerEnds(PointList &list, int32_t startBeyond, int32_t endBeyond);
