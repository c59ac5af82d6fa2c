/*
 * Keeps the first kNamedLimit refused rings, with their first vertex and reason, while counting
 * every one. It then prints them for one layer, with coordinates turned from database units into
 * nm.
 */
#include "layoutdb/refused_rings.h"

#include <cmath>

#include "core/message.h"
#include "geometry/points/point_system.h"
#include "layoutdb/layer_key.h"

namespace {

int32_t RoundToNm(int32_t v, double unitsPerNm) {
    const double nm = std::floor(v / unitsPerNm + 0.5);
    // Rounds half up, so v = 7 with 2 units per nm gives floor(3.5 + 0.5) = 4. The negated tests
    // send NaN and anything at or below INT32_MIN to INT32_MIN, and anything at or above INT32_MAX
    // to INT32_MAX.
    if (!(nm > INT32_MIN)) return INT32_MIN;
    if (!(nm < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(nm);
}

}  // namespace

void RefusedRings::Add(const PointNode *first, const char *reason) {
    if (count_ < kNamedLimit) named_.push_back(Ring{first->x, first->y, reason});
    if (count_ < INT32_MAX) ++count_;
}

void ReportRefusedRings(const RefusedRings &refused, int32_t key, double unitsPerNm) {
    if (refused.Empty()) return;
    const int32_t layer = LayerOfKey(key), datatype = DatatypeOfKey(key);
    for (const RefusedRings::Ring &ring : refused.Named())
        PrintMessage("ERROR: DB: %s at (%d, %d)nm on layer (%d %d), not stored\n",
                     ring.reason.c_str(), RoundToNm(ring.x, unitsPerNm),
                     RoundToNm(ring.y, unitsPerNm), layer, datatype);
    // The count printed is the total, not the remainder: 25 refused rings print 20 named lines and
    // then "25 polygons not stored".
    if (refused.Count() <= RefusedRings::kNamedLimit) return;
    PrintMessage("Same warning will not be shown any more\n");
    PrintMessage("  %d polygons not stored on layer (%d %d)\n", refused.Count(), layer, datatype);
}
