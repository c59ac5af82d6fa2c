// The region a width, space or enclosure check marks between two facing edges: the piece of
// the facing edge that lies within the rule beside the checked edge, closed by the feet of its
// ends on the checked edge's line. The plane sweeps (check_width_space.cpp, check_45.cpp,
// check_enclosure.cpp), the indexed checks and the facing-edge commands all write it here.
//
// Contract: the region is four new nodes pushed at the head of `out` (points counted): a
// closed ring, counted in rings, or for RegionForm::Open its two stretches along the edges,
// the piece and its feet, as two directed two-node chains (no ring counted). Feet are rounded
// to the grid once (Segment::Foot), clip crossings once (Quad::ClipSegment); every side test
// is exact. Nothing is thrown.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

enum class RegionForm : uint8_t { Closed, Open };

// Which end of the piece the ring starts from: the piece's end (end, start, foot of start,
// foot of end), or its start, which is the same ring the other way round (start, end, foot of
// end, foot of start). The caller picks the one that runs counter-clockwise.
enum class RegionStart : uint8_t { PieceEnd, PieceStart };

// The region of the piece p with the feet fs of its start and fe of its end.
void AddPieceRegion(PointList &out, const Segment &p, const Point &fs, const Point &fe,
                    RegionStart start, RegionForm form);

// The marker of a piece p and its feet whose ring rounding left without area or running
// clockwise, where they do not all lie on one axis-parallel line or on the corners of their
// box: the counter-clockwise hull of the four points, or, all on one sloped line, their stretch
// thickened by one grid step. A closed ring with area, counted. False, adding nothing, for the
// others, which the caller marks as their box widened to a visible size.
bool AddPieceHull(PointList &out, const Segment &p, const Point &fs, const Point &fe);

// The region of edge b inside the band of width |dist| beside edge a (right of a for a
// positive dist, left for a negative one): b clipped to the band and closed by the feet of the
// clipped ends on a's line. Nothing is added where b runs the same way as a (what lies between
// is inside b's polygon, and the ring would run clockwise) or where b only reaches the band's
// far line by the rounding of the clip. No ring without area is added: where rounding puts
// the four points on one line, a piece square to a adds nothing, and an edge parallel to a less
// than a unit away adds the strip one grid step wide beside its piece. With `symmetric`,
// non-parallel edges are also tried the other way round. True when a region was added.
bool EmitEdgePairViolation(const Segment &a, const Segment &b, int32_t dist, PointList &out,
                           RegionForm form, bool symmetric);
