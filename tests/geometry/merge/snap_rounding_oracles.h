// Oracles of the snap rounding tests, sharing nothing with the code under test: small
// coordinates, plain int64 fractions and slab integration.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/boolean_oracle.h"
#include "tests/geometry/ring_fixtures.h"

namespace snap_oracles {

using fixtures::MakeRing;
using fixtures::Pts;

struct Seg {
    int64_t x1, y1, x2, y2;
    bool operator<(const Seg &o) const {
        return std::tie(x1, y1, x2, y2) < std::tie(o.x1, o.y1, o.x2, o.y2);
    }
    bool operator==(const Seg &o) const {
        return std::tie(x1, y1, x2, y2) == std::tie(o.x1, o.y1, o.x2, o.y2);
    }
};

inline int Sign(int64_t v) {
    return (v > 0) - (v < 0);
}
inline int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return ax * by - ay * bx;
}
inline int Orient(const Seg &s, int64_t px, int64_t py) {
    return Sign(Cross(s.x2 - s.x1, s.y2 - s.y1, px - s.x1, py - s.y1));
}

// floor(n / d + 1/2) for d > 0.
inline int64_t RoundFraction(int64_t n, int64_t d) {
    int64_t a = 2 * n + d, b = 2 * d;
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Whether the segments cross at one point inside both, and where (as fractions).
inline bool ProperCrossing(const Seg &a, const Seg &b, int64_t &xn, int64_t &yn, int64_t &den) {
    int d1 = Orient(a, b.x1, b.y1), d2 = Orient(a, b.x2, b.y2);
    int d3 = Orient(b, a.x1, a.y1), d4 = Orient(b, a.x2, a.y2);
    if (d1 * d2 >= 0 || d3 * d4 >= 0) return false;
    int64_t dax = a.x2 - a.x1, day = a.y2 - a.y1, dbx = b.x2 - b.x1, dby = b.y2 - b.y1;
    den = Cross(dax, day, dbx, dby);
    int64_t num = Cross(b.x1 - a.x1, b.y1 - a.y1, dbx, dby);
    if (den < 0) den = -den, num = -num;
    xn = a.x1 * den + dax * num;
    yn = a.y1 * den + day * num;
    return true;
}

// p strictly inside the segment (on it, not an end).
inline bool InsideOf(const Seg &s, int64_t px, int64_t py) {
    if (Orient(s, px, py) != 0) return false;
    if ((px == s.x1 && py == s.y1) || (px == s.x2 && py == s.y2)) return false;
    return px >= std::min(s.x1, s.x2) && px <= std::max(s.x1, s.x2) && py >= std::min(s.y1, s.y2) &&
           py <= std::max(s.y1, s.y2);
}

// Every edge of the list, each once, with the input it belongs to.
inline std::vector<Seg> EdgesOf(const PointList &list, int input = -1) {
    std::vector<Seg> out;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        const PointNode *m = n->ringNext;
        if (!m || (m->x == n->x && m->y == n->y)) continue;
        if (input >= 0 && ((n->flags & PointNode::SecondInput) != 0) != (input == 1)) continue;
        out.push_back({n->x, n->y, m->x, m->y});
    }
    return out;
}

// Which meetings of two edges, besides common ends and equal segments, a check lets pass.
enum class Allowed {
    None,
    Touching,  // an end on another edge's inside or a partial overlap, as where a region
               // touches itself
    OnGrid,    // touching, and crossings on grid points, which the scan line splits exactly
};

// The first pair of edges that meet in a way not allowed. Empty when none.
inline std::string FirstBadMeeting(const std::vector<Seg> &edges, Allowed allowed = Allowed::None) {
    for (size_t i = 0; i < edges.size(); ++i) {
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const Seg &a = edges[i], &b = edges[j];
            int64_t xn, yn, den;
            bool crossing = ProperCrossing(a, b, xn, yn, den) &&
                            !(allowed == Allowed::OnGrid && xn % den == 0 && yn % den == 0);
            bool bad = crossing || (allowed == Allowed::None &&
                                    (InsideOf(a, b.x1, b.y1) || InsideOf(a, b.x2, b.y2) ||
                                     InsideOf(b, a.x1, a.y1) || InsideOf(b, a.x2, a.y2)));
            if (bad)
                return "(" + std::to_string(a.x1) + "," + std::to_string(a.y1) + ")-(" +
                       std::to_string(a.x2) + "," + std::to_string(a.y2) + ") meets (" +
                       std::to_string(b.x1) + "," + std::to_string(b.y1) + ")-(" +
                       std::to_string(b.x2) + "," + std::to_string(b.y2) + ")";
        }
    }
    return "";
}

// The exact area of the region of `code` by slab integration: between consecutive event
// abscissae (vertices and crossings) no two edges cross, so ordering them at the slab's middle
// gives the winding counts of each band. Long double carries the crossing abscissae: with
// coordinates below 2^12 each is off by under 2^-50 units, so the area is good to far better
// than 1e-6 square units.
inline long double ExactArea(const PointList &ref, MergeOp code) {
    std::vector<Seg> e[2] = {EdgesOf(ref, 0), EdgesOf(ref, 1)};
    std::vector<long double> xs;
    for (auto &l : e)
        for (const Seg &s : l) xs.push_back(s.x1), xs.push_back(s.x2);
    std::vector<Seg> all = e[0];
    all.insert(all.end(), e[1].begin(), e[1].end());
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            int64_t xn, yn, den;
            if (ProperCrossing(all[i], all[j], xn, yn, den)) xs.push_back((long double)xn / den);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    long double area = 0;
    struct Piece {
        long double ya, yb, ym;
        int input, dir;
    };
    std::vector<Piece> pieces;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
        long double xa = xs[k], xb = xs[k + 1], xm = (xa + xb) / 2;
        pieces.clear();
        for (int input = 0; input < 2; ++input)
            for (const Seg &s : e[input]) {
                if (s.x1 == s.x2 || std::min(s.x1, s.x2) > xa || std::max(s.x1, s.x2) < xb)
                    continue;
                auto at = [&](long double x) {
                    return s.y1 + (long double)(s.y2 - s.y1) * (x - s.x1) / (s.x2 - s.x1);
                };
                pieces.push_back({at(xa), at(xb), at(xm), input, s.x2 > s.x1 ? 1 : -1});
            }
        std::sort(pieces.begin(), pieces.end(),
                  [](const Piece &a, const Piece &b) { return a.ym < b.ym; });
        int c[2] = {0, 0};
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            c[pieces[i].input] += pieces[i].dir;
            if (oracle::Region(code, c[0], c[1]))
                area += ((pieces[i + 1].ya - pieces[i].ya) + (pieces[i + 1].yb - pieces[i].yb)) /
                        2 * (xb - xa);
        }
    }
    return area;
}

inline long double Length(const Seg &s) {
    return std::hypot((long double)(s.x2 - s.x1), (long double)(s.y2 - s.y1));
}

inline void Fill(PointList &list, const std::vector<Pts> &rings, bool second) {
    PointList part;
    for (const Pts &r : rings) MakeRing(part, r);
    if (second) part.SetFlags(PointNode::SecondInput);
    list.Append(part);
}
}  // namespace snap_oracles
