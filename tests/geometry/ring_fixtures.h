// Small builders and readers of PointList rings shared by the geometry tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"

namespace fixtures {

using Pts = std::vector<std::pair<int32_t, int32_t>>;

// An open chain in the given order; nodes pushed at the head. Returns its first node.
inline PointNode *MakeChain(PointList &list, const Pts &pts) {
    PointNode *first = nullptr, *last = nullptr;
    for (const auto &p : pts) AppendRingVertex(list, first, last, Point(p.first, p.second));
    return first;
}

// A closed ring in the given order; nodes pushed at the head, rings + 1.
inline PointNode *MakeRing(PointList &list, const Pts &pts) {
    std::vector<Point> points;
    for (const auto &p : pts) points.emplace_back(p.first, p.second);
    return AppendRing(list, points);
}

// A node's coordinates as a pair (packed fields cannot bind to references).
inline std::pair<int32_t, int32_t> Xy(const PointNode *n) {
    int32_t x = n->x, y = n->y;
    return {x, y};
}

// The ring's points from `node` along ringNext.
inline Pts RingPoints(const PointNode *node) {
    Pts out;
    const PointNode *p = node;
    do {
        out.push_back(Xy(p));
        p = p->ringNext;
    } while (p && p != node);
    return out;
}

// The ring's points rotated to start at its lowest-left point, for order-only comparisons.
inline Pts Canonical(const PointNode *node) {
    Pts pts = RingPoints(node);
    size_t best = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i] < pts[best]) best = i;
    Pts out(pts.begin() + static_cast<std::ptrdiff_t>(best), pts.end());
    out.insert(out.end(), pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(best));
    return out;
}

// Every ring of a list, canonical, sorted: a picture of the list independent of node order.
// Two inputs' rings as text, for the trace of a failing random case.
inline std::string Describe(const std::vector<Pts> &a, const std::vector<Pts> &b) {
    std::ostringstream s;
    for (int in = 0; in < 2; ++in) {
        s << (in ? " second:" : "first:");
        for (const Pts &r : in ? b : a) {
            s << " [";
            for (auto &p : r) s << "(" << p.first << "," << p.second << ")";
            s << "]";
        }
    }
    return s.str();
}

inline std::vector<Pts> AllRings(const PointList &list) {
    std::vector<Pts> rings;
    std::unordered_set<const PointNode *> seen;
    for (const PointNode *p = list.head; p; p = p->listNext) {
        if (seen.count(p)) continue;
        const PointNode *q = p;
        do {
            seen.insert(q);
            q = q->ringNext;
        } while (q && q != p);
        rings.push_back(Canonical(p));
    }
    std::sort(rings.begin(), rings.end());
    return rings;
}

// Twice the signed area of a ring given by its points, exactly, positive counter-clockwise.
inline int64_t Area2(const Pts &ring) {
    int64_t sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto &p = ring[i], &q = ring[(i + 1) % ring.size()];
        sum += int64_t{p.first} * q.second - int64_t{q.first} * p.second;
    }
    return sum;
}

// A star-shaped simple polygon of n vertices around (cx, cy), counter-clockwise.
inline Pts RandomStar(std::mt19937 &rng, int n, int32_t cx, int32_t cy, int32_t radius) {
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), scale(0.2, 1.0);
    std::vector<double> a(static_cast<size_t>(n));
    for (double &v : a) v = angle(rng);
    std::sort(a.begin(), a.end());
    Pts pts;
    for (double v : a) {
        double r = radius * scale(rng);
        pts.emplace_back(cx + static_cast<int32_t>(std::lround(r * std::cos(v))),
                         cy + static_cast<int32_t>(std::lround(r * std::sin(v))));
    }
    return pts;
}

// Every node in list order: coordinates, marks and the list places of its ring neighbours;
// equal pictures mean the very same list, node for node.
struct NodeRecord {
    int32_t x, y;
    uint16_t flags;
    int64_t next, prev;
    bool operator==(const NodeRecord &o) const {
        return x == o.x && y == o.y && flags == o.flags && next == o.next && prev == o.prev;
    }
};

inline std::vector<NodeRecord> Picture(const PointList &list) {
    std::unordered_map<const PointNode *, int64_t> place;
    int64_t i = 0;
    for (const PointNode *p = list.head; p; p = p->listNext) place[p] = i++;
    auto at = [&](const PointNode *n) { return n ? place.at(n) : -1; };
    std::vector<NodeRecord> out;
    for (const PointNode *p = list.head; p; p = p->listNext)
        out.push_back({p->x, p->y, p->flags, at(p->ringNext), at(p->ringPrev)});
    return out;
}

// The first place where two pictures differ, for a failure message.
inline size_t FirstDifference(const std::vector<NodeRecord> &a, const std::vector<NodeRecord> &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

}  // namespace fixtures
