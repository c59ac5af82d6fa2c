// The index-based edge checks against brute force over every pair of edges, on random layers
// with edges at any angle, 45-degree and axis-parallel edges, acute corners, narrow gaps,
// touching and overlapping rings, in all eight orientations.
//
// The oracle works in doubles on the unrounded geometry: an edge f violates the rule against
// an edge e when a stretch of f lies inside the open band beside e (closer than the rule and
// between e's ends) and f runs against e (with e for enclosure). Margins of a few units keep
// the oracle away from the cases that rounding decides either way.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/checks/indexed_checks.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::MakeRing;
using fixtures::Pts;

namespace {

constexpr double kMargin = 3.0;

struct Edge {
    double x1, y1, x2, y2;
};

// Random rings, counter-clockwise.
std::vector<Pts> RandomLayer(std::mt19937 &rng) {
    std::uniform_int_distribution<int> pos(0, 600), kind(0, 4), count(4, 9), size(20, 160);
    std::vector<Pts> rings;
    int n = count(rng);
    for (int i = 0; i < n; ++i) {
        int x = pos(rng), y = pos(rng), k = size(rng);
        switch (kind(rng)) {
            case 0:
                rings.push_back(
                    fixtures::RandomStar(rng, 3 + static_cast<int>(rng() % 6), x, y, k));
                break;
            case 1: {  // a thin acute triangle
                int h = 4 + static_cast<int>(rng() % 30);
                rings.push_back({{x, y}, {x + 2 * k, y + h}, {x + k / 2, y + h + 3}});
                break;
            }
            case 2:  // an octagon with 45-degree sides
                rings.push_back({{x + 10, y},
                                 {x + k, y},
                                 {x + k + 10, y + 10},
                                 {x + k + 10, y + k},
                                 {x + k, y + k + 10},
                                 {x + 10, y + k + 10},
                                 {x, y + k},
                                 {x, y + 10}});
                break;
            case 3: {  // two rectangles a narrow gap apart, sometimes touching or overlapping
                int gap = static_cast<int>(rng() % 12) - 2;
                rings.push_back({{x, y}, {x + k, y}, {x + k, y + k / 2}, {x, y + k / 2}});
                rings.push_back({{x + k + gap, y + 5},
                                 {x + 2 * k, y + 5},
                                 {x + 2 * k, y + k},
                                 {x + k + gap, y + k}});
                break;
            }
            default:  // a 45-degree acute corner
                rings.push_back({{x, y}, {x + k, y}, {x + k, y + k}});
                break;
        }
    }
    return rings;
}

// Orientation code 0-3 rotates by quarter turns, 4-7 mirror first; mirrored rings are
// reversed so that they stay counter-clockwise.
void Orient(std::vector<Pts> &rings, int code) {
    for (Pts &r : rings) {
        for (auto &p : r) {
            int32_t x = p.first, y = p.second;
            if (code >= 4) x = -x;
            for (int k = 0; k < code % 4; ++k) {
                int32_t t = x;
                x = -y;
                y = t;
            }
            p = {x, y};
        }
        if (code >= 4) std::reverse(r.begin(), r.end());
    }
}

std::vector<Edge> EdgesOf(const std::vector<Pts> &rings) {
    std::vector<Edge> edges;
    for (const Pts &r : rings)
        for (size_t i = 0; i < r.size(); ++i) {
            const auto &a = r[i], &b = r[(i + 1) % r.size()];
            edges.push_back({double(a.first), double(a.second), double(b.first), double(b.second)});
        }
    return edges;
}

// The stretch of f inside the band of e on the given side (+1 right, -1 left), as the
// parameter interval of f clipped by the band's four half-planes; length in units.
double StretchInBand(const Edge &e, const Edge &f, int side, double a, double &t0, double &t1) {
    double ex = e.x2 - e.x1, ey = e.y2 - e.y1, len = std::hypot(ex, ey);
    double ux = ex / len, uy = ey / len;
    double nx = uy * side, ny = -ux * side;  // the probed side's normal
    double fx = f.x2 - f.x1, fy = f.y2 - f.y1;
    t0 = 0;
    t1 = 1;
    // along(t) = (f(t) - e.start) . u in (m, len - m); across(t) = . n in (m, a - m)
    auto clip = [&](double v0, double dv, double lo, double hi) {
        // v0 + dv * t in (lo, hi)
        if (dv == 0) {
            if (v0 <= lo || v0 >= hi) t1 = -1;
            return;
        }
        double ta = (lo - v0) / dv, tb = (hi - v0) / dv;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    };
    double ax = f.x1 - e.x1, ay = f.y1 - e.y1;
    clip(ax * ux + ay * uy, fx * ux + fy * uy, kMargin, len - kMargin);
    clip(ax * nx + ay * ny, fx * nx + fy * ny, kMargin, a - kMargin);
    if (t1 <= t0) return 0;
    return (t1 - t0) * std::hypot(fx, fy);
}

double PointSegmentDistance(double px, double py, const Edge &s) {
    double dx = s.x2 - s.x1, dy = s.y2 - s.y1, l2 = dx * dx + dy * dy;
    double t = l2 == 0 ? 0 : ((px - s.x1) * dx + (py - s.y1) * dy) / l2;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(px - (s.x1 + t * dx), py - (s.y1 + t * dy));
}

using Quad4 = std::vector<std::pair<int32_t, int32_t>>;

// The marker rings of `out` as drawn, each from the first of its nodes the list reaches;
// leaves the nodes Visited.
std::vector<Quad4> MarkersOf(PointList &out) {
    std::vector<Quad4> markers;
    for (PointNode *n = out.head; n; n = n->listNext) {
        if (n->flags & PointNode::Visited) continue;
        Quad4 m;
        PointNode *p = n;
        do {
            p->flags |= PointNode::Visited;
            m.push_back(fixtures::Xy(p));
            p = p->ringNext;
        } while (p != n);
        markers.push_back(m);
    }
    return markers;
}

// A marker shows the pair when, in some rotation, its first points lie on f and the rest on
// e: two and two for a quadrilateral; for a triangle (a pair whose stretch on one edge is a
// point) one and two, or two and one.
bool MarkerShows(const Quad4 &m, const Edge &e, const Edge &f) {
    const size_t n = m.size();
    if (n != 3 && n != 4) return false;
    for (size_t r = 0; r < n; ++r) {
        auto on = [&](size_t i, const Edge &g) {
            const auto &p = m[(r + i) % n];
            return PointSegmentDistance(p.first, p.second, g) <= 1.5;
        };
        for (size_t k = n == 4 ? 2 : 1; k <= 2; ++k) {
            bool ok = true;
            for (size_t i = 0; i < n && ok; ++i) ok = on(i, i < k ? f : e);
            if (ok) return true;
        }
    }
    return false;
}

// Clips the segment s to the box [x1, x2] x [y1, y2] (Liang-Barsky); false when nothing of it
// lies inside.
bool ClipToBox(Edge &s, double x1, double y1, double x2, double y2) {
    double t0 = 0, t1 = 1;
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {s.x1 - x1, x2 - s.x1, s.y1 - y1, y2 - s.y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    s = {s.x1 + t0 * dx, s.y1 + t0 * dy, s.x1 + t1 * dx, s.y1 + t1 * dy};
    return true;
}

// Whether the marker is a box (each side axis-parallel, some area), and its extent.
bool IsBox(const Quad4 &m, double &x1, double &y1, double &x2, double &y2) {
    if (m.size() != 4) return false;
    x1 = x2 = m[0].first;
    y1 = y2 = m[0].second;
    for (size_t i = 0; i < 4; ++i) {
        const auto &p = m[i], &q = m[(i + 1) % 4];
        if (p.first != q.first && p.second != q.second) return false;
        x1 = std::min<double>(x1, p.first), x2 = std::max<double>(x2, p.first);
        y1 = std::min<double>(y1, p.second), y2 = std::max<double>(y2, p.second);
    }
    return x1 < x2 && y1 < y2;
}

std::string Describe(const std::vector<Pts> &rings, int a) {
    std::ostringstream s;
    s << "a " << a << ":";
    for (const Pts &r : rings) {
        s << " [";
        for (const auto &p : r) s << " " << p.first << "," << p.second;
        s << " ]";
    }
    return s.str();
}

// The seeds a run draws from: fixed ones, then one new each run, or the one in
// TORVEX_CHECK_SEED alone (to replay a failure).
std::vector<uint32_t> Seeds(std::vector<uint32_t> fixed) {
    if (const char *env = std::getenv("TORVEX_CHECK_SEED"))
        return {static_cast<uint32_t>(std::strtoul(env, nullptr, 10))};
    fixed.push_back(std::random_device{}());
    return fixed;
}

struct Family {
    const char *name;
    void (*check)(const PointList &, DBSearch &, PointList &, int32_t, int32_t, CheckKind);
    int side;       // +1 probes the right of each edge, -1 the left
    int direction;  // -1 reports neighbours running against the edge, +1 with it
};

TEST(IndexedChecksOracle, EveryCloseEdgePairIsReportedAndEveryMarkerIsClose) {
    const Family families[] = {
        {"space", CheckSpaceIndexed, 1, -1},
        {"width", CheckWidthIndexed, -1, -1},
        {"enclosure", CheckEncIndexed, 1, 1},
    };
    for (const uint32_t seed : Seeds({20240611u})) {
        std::mt19937 rng(seed);
        const std::string replay = " (seed " + std::to_string(seed) +
                                   ", replay with TORVEX_CHECK_SEED=" + std::to_string(seed) + ")";
        int reported = 0, required = 0;
        for (int round = 0; round < 60; ++round) {
            std::vector<Pts> rings = RandomLayer(rng);
            Orient(rings, round % 8);
            int a = 6 + static_cast<int>(rng() % 40);
            PointList list;
            for (const Pts &r : rings) MakeRing(list, r);
            DBSearch index(list.BoundingBox());
            IndexSegments(list, index);
            std::vector<Edge> edges = EdgesOf(rings);
            for (const Family &fam : families) {
                PointList out;
                fam.check(list, index, out, a, 1, CheckKind::EdgesOnly);
                const std::vector<Quad4> markers = MarkersOf(out);
                for (const Quad4 &m : markers)
                    ASSERT_TRUE(m.size() == 3 || m.size() == 4) << m.size() << replay;
                EXPECT_EQ(static_cast<int>(markers.size()), out.rings);
                reported += out.rings;

                // Completeness: every pair the oracle finds is shown by some marker.
                for (const Edge &e : edges) {
                    if (std::hypot(e.x2 - e.x1, e.y2 - e.y1) <= 2 * kMargin) continue;
                    for (const Edge &f : edges) {
                        if (f.x1 == e.x1 && f.y1 == e.y1 && f.x2 == e.x2 && f.y2 == e.y2) continue;
                        double t0, t1;
                        double stretch = StretchInBand(e, f, fam.side, a, t0, t1);
                        if (stretch <= kMargin) continue;
                        double ex = e.x2 - e.x1, ey = e.y2 - e.y1;
                        double along = ((f.x2 - f.x1) * ex + (f.y2 - f.y1) * ey) /
                                       std::hypot(ex, ey) * (t1 - t0);
                        if (along * fam.direction <= kMargin) continue;
                        ++required;
                        bool shown = false;
                        for (const Quad4 &m : markers) shown = shown || MarkerShows(m, e, f);
                        EXPECT_TRUE(shown)
                            << fam.name << " missed e (" << e.x1 << "," << e.y1 << ")-(" << e.x2
                            << "," << e.y2 << ") f (" << f.x1 << "," << f.y1 << ")-(" << f.x2 << ","
                            << f.y2 << ") in " << Describe(rings, a) << replay;
                    }
                }
                // Soundness: every marker joins a piece of some edge f to its feet on some edge e
                // with the piece on e's probed side, no farther than the rule (plus rounding). A
                // piece whose feet meet on one grid point may be marked by a box around both: then
                // e passes through the box and f's stretch in it lies on that side within the rule
                // (plus rounding, 1.5 units as for the points).
                for (const Quad4 &m : markers) {
                    bool close = false;
                    double x1, y1, x2, y2;
                    if (IsBox(m, x1, y1, x2, y2)) {
                        x1 -= 1.5, y1 -= 1.5, x2 += 1.5, y2 += 1.5;
                        for (const Edge &e : edges) {
                            Edge ein = e;
                            const double ex = e.x2 - e.x1, ey = e.y2 - e.y1,
                                         len = std::hypot(ex, ey);
                            if (len == 0 || !ClipToBox(ein, x1, y1, x2, y2)) continue;
                            auto across = [&](double px, double py) {
                                return ((px - e.x1) * ey - (py - e.y1) * ex) / len * fam.side;
                            };
                            for (const Edge &f : edges) {
                                Edge fin = f;
                                if (&f == &e || !ClipToBox(fin, x1, y1, x2, y2)) continue;
                                const double a1 = across(fin.x1, fin.y1),
                                             a2 = across(fin.x2, fin.y2);
                                close = close ||
                                        (std::max(a1, a2) > -1.5 && std::min(a1, a2) < a + 1.5);
                            }
                        }
                    }
                    for (const Edge &e : edges) {
                        double ex = e.x2 - e.x1, ey = e.y2 - e.y1, len = std::hypot(ex, ey);
                        if (len == 0) continue;
                        auto across = [&](const std::pair<int32_t, int32_t> &p) {
                            return ((p.first - e.x1) * ey - (p.second - e.y1) * ex) / len *
                                   fam.side;
                        };
                        for (const Edge &f : edges) {
                            if (!MarkerShows(m, e, f)) continue;
                            // A triangle's stretch on f may be one point: then that point alone.
                            const size_t n = m.size();
                            for (size_t r = 0; r < n && !close; ++r) {
                                auto p0 = m[r], p1 = m[n == 4 ? (r + 1) % n : r];
                                close = PointSegmentDistance(p0.first, p0.second, f) <= 1.5 &&
                                        PointSegmentDistance(p1.first, p1.second, f) <= 1.5 &&
                                        across(p0) > -1.5 && across(p0) < a + 1.5 &&
                                        across(p1) > -1.5 && across(p1) < a + 1.5;
                            }
                        }
                        if (close) break;
                    }
                    EXPECT_TRUE(close) << fam.name << " marker at " << m[0].first << ","
                                       << m[0].second << " in " << Describe(rings, a) << replay;
                }
                out.Clear();
            }
            index.Clear();
            list.Clear();
            if (HasFailure()) break;
        }
        // The random layers do come close.
        EXPECT_GT(required, 500) << replay;
        EXPECT_GT(reported, required) << replay;
        if (HasFailure()) break;
    }
}

// Two layers: a stretch of one layer's edge inside the band beside the other layer's edge is
// a violation whichever edge is probed, so it must be shown by a marker joining the two, from
// either side: a vertex can lie past the probes of its own edges (a sharp corner pointing at
// the other edge, or an edge nearly parallel to it whose end alone comes within the rule). The
// random layers overlap freely. Fixed seeds (one whose layout has an edge that its own probe
// meets the other edge with only in a sliver at the probe's far corner, one whose piece beside
// a 45-degree edge was rounded by each of three cuts in turn) and a new one.
TEST(IndexedChecksOracle, TwoLayersShowEveryCloseStretchFromEitherSide) {
    struct TwoLayerFamily {
        const char *name;
        void (*check)(const PointList &, const PointList &, PointList &, int32_t, int32_t,
                      CheckKind);
        int inputSide, otherSide;  // the side of the input's and the other layer's edges probed
        int direction;
    };
    const TwoLayerFamily families[] = {
        {"two-layer space", CheckSpaceBetween, 1, 1, -1},
        {"enclosure", CheckEncBetween, 1, -1, 1},
    };
    for (const uint32_t seed : Seeds({20261214u, 1109661274u, 708429195u})) {
        std::mt19937 rng(seed);
        int required = 0;
        for (int round = 0; round < 80 && !HasFailure(); ++round) {
            std::vector<Pts> first = RandomLayer(rng), second = RandomLayer(rng);
            Orient(first, round % 8);
            Orient(second, round % 8);
            const int a = 6 + static_cast<int>(rng() % 40);
            PointList input, other;
            for (const Pts &r : first) MakeRing(input, r);
            for (const Pts &r : second) MakeRing(other, r);
            const std::vector<Edge> ins = EdgesOf(first), outs = EdgesOf(second);
            for (const TwoLayerFamily &fam : families) {
                for (const CheckKind kind : {CheckKind::EdgesOnly, CheckKind::EdgesAndCorners}) {
                    PointList out;
                    fam.check(input, other, out, a, 1, kind);
                    const std::vector<Quad4> markers = MarkersOf(out);
                    auto need = [&](const std::vector<Edge> &probed,
                                    const std::vector<Edge> &against, int side) {
                        for (const Edge &e : probed) {
                            const double ex = e.x2 - e.x1, ey = e.y2 - e.y1;
                            if (std::hypot(ex, ey) <= 2 * kMargin) continue;
                            for (const Edge &f : against) {
                                double t0, t1;
                                if (StretchInBand(e, f, side, a, t0, t1) <= kMargin) continue;
                                const double along = ((f.x2 - f.x1) * ex + (f.y2 - f.y1) * ey) /
                                                     std::hypot(ex, ey) * (t1 - t0);
                                if (along * fam.direction <= kMargin) continue;
                                ++required;
                                bool shown = false;
                                for (const Quad4 &m : markers)
                                    shown = shown || MarkerShows(m, e, f) || MarkerShows(m, f, e);
                                EXPECT_TRUE(shown)
                                    << fam.name << " kind " << static_cast<int>(kind)
                                    << " missed e (" << e.x1 << "," << e.y1 << ")-(" << e.x2 << ","
                                    << e.y2 << ") f (" << f.x1 << "," << f.y1 << ")-(" << f.x2
                                    << "," << f.y2 << ") seed " << seed
                                    << " (replay with TORVEX_CHECK_SEED=" << seed << ") round "
                                    << round << " in " << Describe(first, a) << " against "
                                    << Describe(second, a);
                            }
                        }
                    };
                    need(ins, outs, fam.inputSide);
                    need(outs, ins, fam.otherSide);
                    out.Clear();
                }
            }
            input.Clear();
            other.Clear();
        }
        EXPECT_GT(required, 200) << "seed " << seed;
        if (HasFailure()) break;
    }
}

// A list as the marker printers read it: each node's point and the list place of its ring
// next, in list order.
std::vector<std::array<int64_t, 3>> ListShape(const PointList &list) {
    std::unordered_map<const PointNode *, int64_t> at;
    int64_t i = 0;
    for (const PointNode *n = list.head; n; n = n->listNext) at[n] = i++;
    std::vector<std::array<int64_t, 3>> shape;
    for (const PointNode *n = list.head; n; n = n->listNext)
        shape.push_back({n->x, n->y, n->ringNext ? at[n->ringNext] : -1});
    return shape;
}

// A layer checked against itself sweeps its own edges as its probes; against a copy of
// itself the probes are a list of their own. Both must give the same markers node for node,
// also where a vertex repeats (an edge with no direction, swept against but not probed) and
// where growing the windows clamps them at the low end of the coordinate range.
TEST(IndexedChecksOracle, LayerAgainstItselfMarksAsAgainstACopy) {
    using Check =
        void (*)(const PointList &, const PointList &, PointList &, int32_t, int32_t, CheckKind);
    const std::pair<const char *, Check> checks[] = {
        {"space", CheckSpaceIndexed}, {"width", CheckWidthIndexed}, {"enclosure", CheckEncIndexed}};
    for (const uint32_t seed : Seeds({20261215u})) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 40; ++round) {
            std::vector<Pts> rings = RandomLayer(rng);
            Orient(rings, round % 8);
            if (round % 3 == 0) rings[0].insert(rings[0].begin() + 1, rings[0][1]);
            // Some layers start a few units from the left end of the coordinate range.
            if (round % 4 == 1) {
                int32_t left = INT32_MAX;
                for (const Pts &r : rings)
                    for (const auto &p : r) left = std::min(left, p.first);
                const int64_t shift = int64_t{INT32_MIN} + 10 - left;
                for (Pts &r : rings)
                    for (auto &p : r) p.first = static_cast<int32_t>(p.first + shift);
            }
            const int32_t a = 6 + static_cast<int32_t>(rng() % 40);
            PointList layer, copy;
            for (const Pts &r : rings) MakeRing(layer, r);
            layer.CopyAll(copy);
            for (const auto &check : checks)
                for (CheckKind kind : {CheckKind::EdgesAndCorners, CheckKind::CornersOnly,
                                       CheckKind::EdgesOnly, CheckKind::ParallelEdgesOnly}) {
                    PointList self, other;
                    check.second(layer, layer, self, a, 1, kind);
                    check.second(layer, copy, other, a, 1, kind);
                    EXPECT_EQ(ListShape(self), ListShape(other))
                        << check.first << " kind " << static_cast<int>(kind) << " rule " << a
                        << " in " << Describe(rings, a) << " (seed " << seed
                        << ", replay with TORVEX_CHECK_SEED=" << seed << ")";
                    self.Clear();
                    other.Clear();
                }
            layer.Clear();
            copy.Clear();
            if (HasFailure()) return;
        }
    }
}

}  // namespace
