// What the plane-sweep check tests share: one check run on rings given as tables, rings
// shown in a failure message, and a layout read back as its directed edges for the oracles.
// Markers are compared as rings (fixtures::AllRings); points handed to Covered are in half
// units, so that a point between two grid lines is exact.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/checks/check_sweeps.h"
#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

namespace check_sweeps_fixtures {

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

enum class Check { Space, Space2, Width, Enc, Space45, Space45Two, Width45 };

// The first layer's rings, then the second layer's (tagged), joined and sorted as the callers
// hand them over.
inline void BuildInput(PointList &in, const std::vector<Pts> &first,
                       const std::vector<Pts> &second) {
    PointList b;
    for (const Pts &r : second) MakeRing(b, r);
    b.SetFlags(PointNode::SecondInput);
    for (const Pts &r : first) MakeRing(in, r);
    in.Append(b);
    in.Sort(ComparePointsXY);
}

inline void RunCheck(Check c, PointList &in, PointList &out, int32_t dist, CheckKind kind) {
    switch (c) {
        case Check::Space:
            SweepSpaceManhattan(in, out, dist, 1, RegionForm::Closed, kind, false);
            break;
        case Check::Space2:
            SweepSpaceManhattan(in, out, dist, 1, RegionForm::Closed, kind, true);
            break;
        case Check::Width:
            SweepWidthManhattan(in, out, -dist, 1, RegionForm::Closed, kind);
            break;
        case Check::Enc:
            SweepEnc(in, out, dist, 1, RegionForm::Closed, kind);
            break;
        case Check::Space45:
            SweepSpace45(in, out, dist, 1, RegionForm::Closed, kind, false);
            break;
        case Check::Space45Two:
            SweepSpace45(in, out, dist, 1, RegionForm::Closed, kind, true);
            break;
        case Check::Width45:
            SweepWidth45(in, out, -dist, 1, RegionForm::Closed, kind);
            break;
    }
}

inline std::vector<Pts> Check1(Check c, const std::vector<Pts> &first,
                               const std::vector<Pts> &second, int32_t dist, CheckKind kind,
                               int *ringCount = nullptr) {
    PointList in, out;
    BuildInput(in, first, second);
    RunCheck(c, in, out, dist, kind);
    std::vector<Pts> rings = AllRings(out);
    if (ringCount) *ringCount = out.rings;
    in.Clear();
    out.Clear();
    return rings;
}

inline std::string Show(const std::vector<Pts> &rings) {
    std::ostringstream s;
    for (const Pts &r : rings) {
        s << "[";
        for (auto &p : r) s << " (" << p.first << "," << p.second << ")";
        s << " ]";
    }
    return s.str();
}

inline Pts Rect(int x1, int y1, int x2, int y2) {
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}
inline Pts BoxRing(int x1, int y1, int x2, int y2) {
    return Rect(x1, y1, x2, y2);
}

// The kinds by short names, so that the cases stay one line each.
inline constexpr CheckKind kBoth = CheckKind::EdgesAndCorners, kCorners = CheckKind::CornersOnly,
                           kEdges = CheckKind::EdgesOnly, kParallel = CheckKind::ParallelEdgesOnly;

struct Edge {
    int32_t x1, y1, x2, y2;  // directed, interior on the left
};

struct Layout {
    std::vector<std::vector<Edge>> rings;
    std::vector<Edge> edges;
};

inline Layout ReadLayout(const PointList &list) {
    Layout lay;
    std::vector<const PointNode *> seen;
    for (const PointNode *p = list.head; p; p = p->listNext) {
        if (p->flags & PointNode::Visited) continue;
        std::vector<Edge> ring;
        const PointNode *q = p;
        do {
            const_cast<PointNode *>(q)->flags |= PointNode::Visited;
            seen.push_back(q);
            ring.push_back({q->x, q->y, q->ringNext->x, q->ringNext->y});
            q = q->ringNext;
        } while (q != p);
        lay.rings.push_back(ring);
        lay.edges.insert(lay.edges.end(), ring.begin(), ring.end());
    }
    for (const PointNode *q : seen) const_cast<PointNode *>(q)->flags &= ~PointNode::Visited;
    return lay;
}

// Inside or on the border of a marker ring (half units), by crossing parity and border test.
inline bool InRing(const Pts &r, int64_t hx, int64_t hy) {
    bool in = false;
    for (size_t i = 0; i < r.size(); ++i) {
        int64_t x1 = 2 * (int64_t)r[i].first, y1 = 2 * (int64_t)r[i].second;
        int64_t x2 = 2 * (int64_t)r[(i + 1) % r.size()].first,
                y2 = 2 * (int64_t)r[(i + 1) % r.size()].second;
        int64_t cross = (x2 - x1) * (hy - y1) - (y2 - y1) * (hx - x1);
        if (cross == 0 && std::min(x1, x2) <= hx && hx <= std::max(x1, x2) &&
            std::min(y1, y2) <= hy && hy <= std::max(y1, y2))
            return true;
        if ((y1 > hy) != (y2 > hy)) {
            long double xc = x1 + (long double)(hy - y1) * (x2 - x1) / (y2 - y1);
            if (hx < xc) in = !in;
        }
    }
    return in;
}

inline bool Covered(const std::vector<Pts> &markers, int64_t hx, int64_t hy) {
    for (const Pts &m : markers)
        if (InRing(m, hx, hy)) return true;
    return false;
}

}  // namespace check_sweeps_fixtures
