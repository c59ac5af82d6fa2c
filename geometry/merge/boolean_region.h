// Which winding counts a boolean keeps: the one rule every boolean sweep decides its edges
// by, so that the general scan line and the Manhattan path keep the same region.
#pragma once

#include <cstdint>

#include "geometry/merge/merge_engine.h"

// Whether a face with the first input's winding count c1 and the second's c2 lies in the
// region the code keeps. The codes served only by the Relational DB keep nothing.
inline bool InRegion(MergeOp code, int32_t c1, int32_t c2) {
    switch (code) {
        case MergeOp::OR1:
            return c1 > 0;
        case MergeOp::OR:
            return (int64_t)c1 + c2 > 0;
        case MergeOp::AND1:
            return c1 >= 2;
        case MergeOp::AND:
            return c1 > 0 && c2 > 0;
        case MergeOp::DIFF:
            return c1 > 0 && c2 <= 0;
        case MergeOp::XOR:
            return (c1 > 0) != (c2 > 0);
        case MergeOp::NEGATIVE:
            return c1 < 0;
        default:
            return false;
    }
}
