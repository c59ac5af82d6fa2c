// Placing a child cell through a reference: composed transformations, the window carried into
// the child, array elements meeting a window, and moving or transforming whole point lists.
#pragma once

#include <cstdint>

#include "core/geom_types.h"

class PointList;

// Offset 0, code 0 and magnification within 2^-23 of 1.
bool IsIdentity(const Trans &t);

// Strict on both axes: boxes that only touch do not overlap.
inline bool Overlaps(const Box &a, const Box &b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}
// Inclusive.
inline bool Contains(const Box &outer, const Box &inner) {
    return outer.x1 <= inner.x1 && inner.x2 <= outer.x2 && outer.y1 <= inner.y1 &&
           inner.y2 <= outer.y2;
}
// The larger x1 and y1 and the smaller x2 and y2 of the two.
inline Box Intersection(const Box &a, const Box &b) {
    return Box(a.x1 > b.x1 ? a.x1 : b.x1, a.y1 > b.y1 ? a.y1 : b.y1, a.x2 < b.x2 ? a.x2 : b.x2,
               a.y2 < b.y2 ? a.y2 : b.y2);
}
// The box moved by (dx, dy), wrapping like every other int32 coordinate sum.
Box MovedBox(const Box &box, int32_t dx, int32_t dy);

// The placement of a child reached through `element` from a level placed by `parent`: the
// offset is the element's offset placed by the parent, the codes compose element first, and the
// parent's magnification takes part only when it is not 1.
Trans ComposePlacement(const Trans &parent, const Trans &element);

// A window of the parent level in the coordinates of the child placed by `element`. Through a
// magnification it is widened by kMagnifiedMargin on every side, as it cannot be exact on the
// grid: whoever needs the window's exact edges clips again after placing.
constexpr int kMagnifiedMargin = 2;
Box WindowInChild(const Trans &element, const Box &window);

// The transformation of the array element in column c, row r.
Trans ElementTrans(const ARef &ref, int c, int r);

// Columns [c0, c1] and rows [r0, r1] outside which no element's placed child box can overlap
// the window; callers still test each element inside. Empty when c0 > c1 or r0 > r1.
struct ElementRange {
    int c0, c1, r0, r1;
    bool Empty() const { return c0 > c1 || r0 > r1; }
};
ElementRange ArrayElementRange(const ARef &ref, const Box &childBox, const Box &window);

// Whether the element's placed child box overlaps the window.
bool ElementMeetsWindow(const ARef &ref, int c, int r, const Box &childBox, const Box &window);

// Whether every element of the reference, and the child box it places, lies inside the int32
// coordinate range; computed without wrapping, so a placement that wraps is found out.
bool PlacementInRange(const SRef &ref, const Box &childBox);

// Every vertex moved by (dx, dy).
void MovePoints(PointList &points, int32_t dx, int32_t dy);
// Every vertex placed by t.
void TransformPoints(PointList &points, const Trans &t);
