// A brute-force oracle of the edge pairs a width or space check must mark, exact in integers,
// sharing nothing with the checks: every ordered pair of edges is sampled, and each sample
// point of one edge that lies strictly closer than the rule on the checked side of the other,
// facing it with no edge between, yields a point the markers must reach.
//
// Contract: rings are closed with the interior on the left of every edge; coordinates lie
// within +-kLimit and the rule within 2..kLimit, so that every product below fits in 64 bits
// (the largest, a foot's side test, stays under 2^51): no wider integer is needed, and the
// oracle is the same on 32-bit hosts. Samples keep 1.5 units from the rule's far line and
// from both ends of the measured edge, and 0.5 from its line: there the grid rounding of the
// check's cuts and feet decides, not the geometry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "geometry/points/point_system.h"

namespace edge_pair_oracle {

constexpr int32_t kLimit = 1024;
// Samples per edge; a power of two keeps the scaled points on an integer grid.
constexpr int64_t kSteps = 16;

struct Edge {
    int32_t x1, y1, x2, y2;  // directed, interior on the left
    bool second;             // of the second layer in a two-layer check
};

// The edges of every ring of the list (open chains are left out).
inline std::vector<Edge> EdgesOf(const PointList &list) {
    std::vector<Edge> edges;
    for (const PointNode *p = list.head; p; p = p->listNext)
        if (p->ringNext)
            edges.push_back({p->x, p->y, p->ringNext->x, p->ringNext->y,
                             (p->flags & PointNode::SecondInput) != 0});
    return edges;
}

inline bool InRange(const std::vector<Edge> &edges, int32_t d) {
    if (d < 2 || d > kLimit) return false;
    for (const Edge &e : edges)
        for (int32_t c : {e.x1, e.y1, e.x2, e.y2})
            if (std::abs(c) > kLimit) return false;
    return true;
}

enum class Side { Outside, Inside };  // space and width

struct Violation {
    Edge a, b;      // b's sample faces a within the rule
    double mx, my;  // halfway between the sample and its foot on a
};

inline int Sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// Whether the closed segment from q to its foot f on a meets edge e. q is given scaled by
// kSteps (Q); f = a1 + da * D / (kSteps * |da|^2). The segment runs along a's normal n, so
// the side of e's ends is taken against the line through Q along n.
inline bool FootPathMeets(const Edge &a, int64_t Qx, int64_t Qy, int64_t D, const Edge &e) {
    const int64_t dax = (int64_t)a.x2 - a.x1, day = (int64_t)a.y2 - a.y1;
    const int64_t nx = -day, ny = dax;
    auto sideOfPath = [&](int64_t x, int64_t y) {
        return Sign(nx * (kSteps * y - Qy) - ny * (kSteps * x - Qx));
    };
    const int o1 = sideOfPath(e.x1, e.y1), o2 = sideOfPath(e.x2, e.y2);
    if (o1 * o2 > 0) return false;
    const int64_t dex = (int64_t)e.x2 - e.x1, dey = (int64_t)e.y2 - e.y1;
    const int64_t la = dax * dax + day * day;
    // q's side of e's line, and f's, both scaled by positive factors.
    const int o3 = Sign(dex * (Qy - kSteps * e.y1) - dey * (Qx - kSteps * e.x1));
    const int64_t base = dex * ((int64_t)a.y1 - e.y1) - dey * ((int64_t)a.x1 - e.x1);
    const int o4 = Sign(kSteps * la * base + D * (dex * day - dey * dax));
    if (o1 == 0 && o2 == 0) return true;  // along the path: counted as standing between
    return o3 * o4 <= 0;
}

// Every sample of a violating ordered pair (a measured, b facing it). twoLayer pairs only
// edges of different layers.
inline std::vector<Violation> FindViolations(const std::vector<Edge> &edges, int32_t d, Side side,
                                             bool twoLayer) {
    std::vector<Violation> out;
    const int64_t S = kSteps;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = 0; j < edges.size(); ++j) {
            const Edge &a = edges[i], &b = edges[j];
            if (i == j || (twoLayer && a.second == b.second)) continue;
            const int64_t dax = (int64_t)a.x2 - a.x1, day = (int64_t)a.y2 - a.y1;
            const int64_t dbx = (int64_t)b.x2 - b.x1, dby = (int64_t)b.y2 - b.y1;
            // A space or a width lies between edges running against each other.
            if (dax * dbx + day * dby >= 0) continue;
            const int64_t la = dax * dax + day * day, lb = dbx * dbx + dby * dby;
            for (int64_t k = 1; k < S; ++k) {
                if (4 * k * k * lb < 9 * S * S || 4 * (S - k) * (S - k) * lb < 9 * S * S) continue;
                const int64_t Qx = S * b.x1 + k * dbx, Qy = S * b.y1 + k * dby;
                const int64_t rx = Qx - S * a.x1, ry = Qy - S * a.y1;
                // H = S * |da| * h, h the sample's distance on the checked side of a's line.
                const int64_t cross = dax * ry - day * rx;
                const int64_t H = side == Side::Outside ? -cross : cross;
                if (H <= 0 || 4 * H * H < S * S * la) continue;
                if (4 * H * H >= S * S * (2 * d - 3) * (2 * d - 3) * la) continue;
                // D = S * |da|^2 * t, t the foot's place along a from 0 to 1.
                const int64_t D = dax * rx + day * ry, Dend = S * la - D;
                if (D <= 0 || Dend <= 0 || 4 * D * D < 9 * S * S * la ||
                    4 * Dend * Dend < 9 * S * S * la)
                    continue;
                // The foot must lie on b's checked side: b turns that side to a.
                const int64_t fx = S * a.x1 * la + dax * D, fy = S * a.y1 * la + day * D;
                const int64_t fc = dbx * (fy - Qy * la) - dby * (fx - Qx * la);
                if (side == Side::Outside ? fc >= 0 : fc <= 0) continue;
                bool clear = true;
                for (size_t e = 0; e < edges.size() && clear; ++e)
                    clear = e == i || e == j || !FootPathMeets(a, Qx, Qy, D, edges[e]);
                if (!clear) continue;
                const double qx = (double)Qx / S, qy = (double)Qy / S;
                const double fxd = (double)fx / (double)(S * la),
                             fyd = (double)fy / (double)(S * la);
                out.push_back({a, b, (qx + fxd) / 2, (qy + fyd) / 2});
            }
        }
    return out;
}

// Distance from (px, py) to the segment p-q.
inline double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Whether a marker ring holds the point or passes within tol of it. The tolerance absorbs the
// grid rounding of a marker's corners (cuts and feet, each at most sqrt(2)/2 off); the point
// lies at least a quarter unit inside the true region, far beyond the doubles' error.
inline bool Reaches(const std::vector<std::pair<int32_t, int32_t>> &ring, double px, double py,
                    double tol) {
    bool in = false;
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto &p = ring[i], &q = ring[(i + 1) % ring.size()];
        if (SegmentDistance(px, py, p.first, p.second, q.first, q.second) <= tol) return true;
        if ((p.second > py) != (q.second > py) &&
            px < p.first + (py - p.second) * (q.first - p.first) / (double)(q.second - p.second))
            in = !in;
    }
    return in;
}

}  // namespace edge_pair_oracle
