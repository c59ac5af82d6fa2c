// Reference evaluation for the merge engine tests: winding numbers of rings at sample points
// and the region each boolean code keeps, plus the shape checks every merged result passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/error.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

namespace oracle {

// Winding number at (px, py) of the rings of one input (0 first, 1 second) or of all (-1).
inline int Winding(const PointList &list, double px, double py, int input = -1) {
    int w = 0;
    for (const PointNode *a = list.head; a; a = a->listNext) {
        const PointNode *b = a->ringNext;
        if (!b) continue;
        if (input >= 0 && ((a->flags & PointNode::SecondInput) != 0) != (input == 1)) continue;
        double ax = a->x, ay = a->y, bx = b->x, by = b->y;
        double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
        if (ay <= py && py < by && side > 0) ++w;
        if (by <= py && py < ay && side < 0) --w;
    }
    return w;
}

// The region of each boolean code from the winding counts of the two inputs.
inline bool Region(MergeOp code, int c1, int c2) {
    switch (code) {
        case MergeOp::OR1:
            return c1 > 0;
        case MergeOp::OR2:
            return c2 > 0;
        case MergeOp::OR:
            return c1 + c2 > 0;
        case MergeOp::AND1:
            return c1 >= 2;
        case MergeOp::AND2:
            return c2 >= 2;
        case MergeOp::AND:
            return c1 > 0 && c2 > 0;
        case MergeOp::DIFF:
            return c1 > 0 && c2 <= 0;
        case MergeOp::DIFF2:
            return c2 > 0 && c1 <= 0;
        case MergeOp::XOR:
            return (c1 > 0) != (c2 > 0);
        case MergeOp::NEGATIVE:
            return c1 < 0;
        default:
            return false;
    }
}

// Closed, linked both ways, and (unless the rings carry hole cuts, whose coincident edges
// meet at straight angles) no vertex on the line through its neighbours.
inline ::testing::AssertionResult WellFormed(PointList &out, bool cuts = false) {
    for (PointNode *n = out.head; n; n = n->listNext) {
        if (!n->ringNext || !n->ringPrev)
            return ::testing::AssertionFailure()
                   << "open chain at (" << n->x << ", " << n->y << ")";
        if (cuts) continue;
        const PointNode *p = n->ringPrev, *q = n->ringNext;
        long double c =
            (long double)(n->x - p->x) * (q->y - n->y) - (long double)(n->y - p->y) * (q->x - n->x);
        if (c == 0)
            return ::testing::AssertionFailure()
                   << "collinear vertex at (" << n->x << ", " << n->y << ")";
    }
    try {
        out.CheckConnectivity();
    } catch (const Error &e) {
        return ::testing::AssertionFailure() << e.Message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace oracle
