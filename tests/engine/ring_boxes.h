// The rings of a point list seen as their bounding boxes, for the engine tests whose
// polygons are rectangles.
#pragma once

#include <vector>

#include "core/geom_types.h"
#include "tests/geometry/ring_fixtures.h"

// One box per ring, in the sorted order of the canonical rings.
inline std::vector<Box> RingBoxes(const PointList &list) {
    std::vector<Box> boxes;
    for (const fixtures::Pts &ring : fixtures::AllRings(list)) {
        Box box;
        for (const auto &point : ring) box.Extend(point.first, point.second);
        boxes.push_back(box);
    }
    return boxes;
}
