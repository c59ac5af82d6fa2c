// Selection of rings and edges by a range condition on a measure (area, edge length, line-end
// length, vertex count) and the removal of open chains before ring-walking filters.
//
// Glossary:
//   condition  six bounds eq, neq, less, lesseq, greater, greatereq; a bound is set when it is
//              0 or more. eq decides alone when set, else neq, else the range of the upper
//              bound (less before lesseq) and the lower bound (greater before greatereq).
//   scale      the factor a bound is multiplied by before it is compared with a measure in
//              database units (units per nm for lengths, its square for areas).
//   line end   an edge whose both corners are convex right angles with long enough sides
//              (IsLineEnd, geometry/checks/shape_measures.h).
#pragma once

#include <cstdint>

#include "core/geom_types.h"
#include "geometry/checks/polygon_checks.h"
#include "geometry/points/point_system.h"

struct RangeCondition {
    int32_t eq = -1;
    int32_t neq = -1;
    int32_t less = -1;
    int32_t lesseq = -1;
    int32_t greater = -1;
    int32_t greatereq = -1;

    // Every bound exactly -1 (a value below -1 is unset but not missing).
    bool Missing() const;
    // Any bound other than -1.
    bool InUse() const { return !Missing(); }
    // The measured value against the bounds times scale; eq and neq within 2^-23.
    bool Passes(long double value, double scale) const;
    // The count against the bounds as they are.
    bool PassesCount(int64_t count) const;
    // The inclusive integer range of the condition, bounds times scale rounded half away from
    // zero; strict bounds one unit inside. A range with hi below lo means no condition.
    ValueRange ToValueRange(double scale) const;
    // The line-end measure bounds: t1 from eq, neq or the upper bound, t2 from the lower
    // bound, each times scale and 0 when unset.
    double UpperTarget(double scale) const;
    double LowerTarget(double scale) const;
};

// Removes every open chain and lone node from the list, leaving its closed rings.
void DropOpenChains(PointList &list);

// Copies into out, in list order, each ring of `in` (closed rings only) whose signed area
// passes the condition with scale f * f.
void SelectRingsByArea(PointList &in, PointList &out, const RangeCondition &c, double scale);

// Every edge (a node and its ring successor) not outside the window whose length passes the
// condition: with size 0 copied into out as a 2-point chain, else as its bounding box grown
// by size on every side.
void SelectEdgesByLength(PointList &in, PointList &out, const RangeCondition &c, double scale,
                         int32_t size, const Box &window);

// Every line-end edge (sides at least minSide long) not outside the window whose length
// passes the condition, as a 2-point chain.
void SelectLineEnds(PointList &in, PointList &out, const RangeCondition &c, double scale,
                    int32_t minSide, const Box &window);

// For every line end selected as SelectLineEnds does, from c to n: two chains along the sides,
// each from `outer` beyond the line end to `inner` (at most minSide) inside it.
void SelectLineEndSides(PointList &in, PointList &out, const RangeCondition &c, double scale,
                        int32_t minSide, const Box &window, int32_t inner, int32_t outer);

// Copies into out each closed ring of `in` that is not a hole and whose vertex count passes
// the condition.
void SelectRingsByVertexCount(PointList &in, PointList &out, const RangeCondition &c);
