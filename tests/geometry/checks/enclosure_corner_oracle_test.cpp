// Enclosure near a notch of the enclosing layer, through the check's one entry (CheckEnclosure)
// so that each angle class takes its own path, against a brute-force oracle that shares
// nothing with the probes: exact integer squared distances from every inner vertex to every
// enclosing edge. An inner vertex nearer than the rule to an enclosing edge must be held,
// with the edge's nearest point (a unit of rounding around it), by some marker's bounding box;
// where only corners are checked, an inner vertex nearer than the rule to an enclosing vertex
// (the nearest point of an edge at its end).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "geometry/checks/checks.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

constexpr int32_t kRule = 30;

// One of the eight orientations: a quarter turn code % 4 times after a mirror in x for codes 4
// to 7, the ring reversed where mirrored so that its inside stays on the left.
Pts Turned(int code, Pts ring) {
    for (auto &p : ring) {
        if (code >= 4) p.first = -p.first;
        for (int k = 0; k < code % 4; ++k) p = {-p.second, p.first};
    }
    if (code >= 4) std::reverse(ring.begin(), ring.end());
    return ring;
}

// The nearest point of the segment a-b to v, exactly: numerators over a common denominator,
// and the squared distance as a fraction over the same denominator (num2 / den).
struct Nearest {
    int64_t x, y, den;  // the point (x / den, y / den)
    int64_t dist2num;   // squared distance times den
    bool atEnd;         // the nearest point is an end of the segment
};

Nearest NearestOnSegment(std::pair<int32_t, int32_t> v, std::pair<int32_t, int32_t> a,
                         std::pair<int32_t, int32_t> b) {
    const int64_t dx = int64_t{b.first} - a.first, dy = int64_t{b.second} - a.second;
    const int64_t len2 = dx * dx + dy * dy;
    const int64_t vx = int64_t{v.first} - a.first, vy = int64_t{v.second} - a.second;
    const int64_t dot = dx * vx + dy * vy;
    if (dot <= 0 || dot >= len2) {
        const auto &e = dot <= 0 ? a : b;
        const int64_t ex = int64_t{v.first} - e.first, ey = int64_t{v.second} - e.second;
        return {e.first, e.second, 1, ex * ex + ey * ey, true};
    }
    const int64_t cross = dx * vy - dy * vx;
    return {a.first * len2 + dot * dx, a.second * len2 + dot * dy, len2, cross * cross, false};
}

// Whether some marker's bounding box holds v, and the point n within a unit each way.
bool Held(const std::vector<Pts> &markers, std::pair<int32_t, int32_t> v, const Nearest &n) {
    for (const Pts &m : markers) {
        int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
        for (const auto &p : m) {
            x1 = std::min<int64_t>(x1, p.first), x2 = std::max<int64_t>(x2, p.first);
            y1 = std::min<int64_t>(y1, p.second), y2 = std::max<int64_t>(y2, p.second);
        }
        if (v.first < x1 || v.first > x2 || v.second < y1 || v.second > y2) continue;
        if (n.x >= (x1 - 1) * n.den && n.x <= (x2 + 1) * n.den && n.y >= (y1 - 1) * n.den &&
            n.y <= (y2 + 1) * n.den)
            return true;
    }
    return false;
}

struct Case {
    const char *name;
    Pts outer, inner;
};

// The inner vertex (36,105) lies 28.44 from the enclosing layer's notch at (8,100), past both
// edges at the notch and past both of its own edges, while its incoming edge is marked against
// the top edge: that marker must not stand for the corner. With the top edge at 160 no edge is
// marked. Any angle (the klayout cross-check's layout), 45 degrees and axis-parallel.
TEST(EnclosureCornerOracle, AnInnerVertexNearANotchIsMarkedBesideAnotherMarkedEdge) {
    const Case cases[] = {
        {"any angle, top edge marked",
         {{8, -100}, {200, -100}, {200, 140}, {0, 140}, {0, 121}, {8, 100}},
         {{36, 105}, {80, 80}, {80, 120}}},
        {"any angle, top edge at 160",
         {{8, -100}, {200, -100}, {200, 160}, {0, 160}, {0, 121}, {8, 100}},
         {{36, 105}, {80, 80}, {80, 120}}},
        {"45 degrees, top edge marked",
         {{8, -100}, {200, -100}, {200, 140}, {-50, 140}, {-50, 92}, {0, 92}, {8, 100}},
         {{36, 105}, {80, 105}, {80, 120}, {51, 120}}},
        {"45 degrees, top edge at 170",
         {{8, -100}, {200, -100}, {200, 170}, {-50, 170}, {-50, 92}, {0, 92}, {8, 100}},
         {{36, 105}, {80, 105}, {80, 120}, {51, 120}}},
        {"axis-parallel, top edge marked",
         {{8, -100}, {200, -100}, {200, 140}, {-50, 140}, {-50, 100}, {8, 100}},
         {{36, 105}, {80, 105}, {80, 120}, {36, 120}}},
    };
    int required = 0;
    for (const Case &c : cases)
        for (int code = 0; code < 8; ++code)
            for (const CheckKind kind : {CheckKind::EdgesAndCorners, CheckKind::CornersOnly}) {
                const Pts outer = Turned(code, c.outer), inner = Turned(code, c.inner);
                PointList in, out, drawn, markers;
                MakeRing(in, inner);
                MakeRing(out, outer);
                CheckEnclosure(CheckRule{CheckRelation::Enclosure, kRule, kind, 1}, in, out, drawn,
                               markers);
                const std::vector<Pts> found = AllRings(markers);
                markers.Clear();
                const std::string what = std::string(c.name) + ", orientation " +
                                         std::to_string(code) + ", kind " +
                                         std::to_string(static_cast<int>(kind));
                for (const auto &v : inner)
                    for (size_t i = 0; i < outer.size(); ++i) {
                        const Nearest n =
                            NearestOnSegment(v, outer[i], outer[(i + 1) % outer.size()]);
                        if (n.dist2num >= int64_t{kRule} * kRule * n.den ||
                            (kind == CheckKind::CornersOnly && !n.atEnd))
                            continue;
                        ++required;
                        EXPECT_TRUE(Held(found, v, n))
                            << what << ": vertex (" << v.first << "," << v.second
                            << ") nearer than the rule to the edge from (" << outer[i].first << ","
                            << outer[i].second << ")";
                    }
            }
    // The oracle finds a pair in every run: at least the vertex near the notch.
    EXPECT_GE(required, 5 * 8 * 2);
}

}  // namespace
