// The 45-degree space and width sweeps: the range-tree variant against the list-based one,
// cases pinned as regions, and random 45-degree layouts against a brute-force oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/geometry/checks/check_sweeps_fixtures.h"

using namespace check_sweeps_fixtures;

// ---- The range-tree variant of the 45-degree space sweep against the list-based one ----

namespace {

// The union of a check's markers, as sorted rings, so that repeats and splits of the same
// region compare equal.
std::vector<Pts> Region(PointList &out) {
    PointList merged;
    MergeEngine::Run(&out, &merged, MergeOp::OR1, MergeOutput::Rings);
    std::vector<Pts> rings = AllRings(merged);
    std::sort(rings.begin(), rings.end());
    merged.Clear();
    return rings;
}

// The two sweeps' regions on one sorted layer, edges only (kind 2): the tree variant keeps no
// gap markers and bounds its corner scan differently, so only the edge pairs must agree.
void ExpectSameAsList(PointList &in, int32_t dist, const Box &area, const std::string &what) {
    PointList a, b;
    SweepSpace45(in, a, dist, 1, RegionForm::Closed, kEdges, false);
    SweepSpace45Tree(in, area, b, dist, 1, RegionForm::Closed, kEdges);
    EXPECT_EQ(Show(Region(a)), Show(Region(b))) << what << " dist " << dist;
}

Pts Triangle45(int x, int y, int s, int orient) {
    switch (orient & 3) {
        case 0:
            return {{x, y}, {x + s, y}, {x, y + s}};
        case 1:
            return {{x, y}, {x + s, y}, {x + s, y + s}};
        case 2:
            return {{x + s, y}, {x + s, y + s}, {x, y + s}};
        default:
            return {{x, y}, {x + s, y + s}, {x, y + s}};
    }
}
Pts Octagon(int x, int y, int s, int c) {
    return {{x + c, y},         {x + s - c, y}, {x + s, y + c}, {x + s, y + s - c},
            {x + s - c, y + s}, {x + c, y + s}, {x, y + s - c}, {x, y + c}};
}

}  // namespace

TEST(CheckSweeps, Space45TreeMatchesListTable) {
    struct TreeCase {
        const char *name;
        std::vector<Pts> rings;
        int32_t dist;
    };
    auto pair = [](int c) {
        return std::vector<Pts>{{{0, 0}, {100, 0}, {0, 100}}, {{c, 0}, {c, c}, {0, c}}};
    };
    const TreeCase cases[] = {
        {"diagonal pair at 113", pair(113), 10},
        {"diagonal pair at 114", pair(114), 10},
        {"diagonal pair, wide rule", pair(113), 60},
        {"octagons side by side", {Octagon(0, 0, 100, 30), Octagon(130, 20, 100, 30)}, 40},
        {"octagon over a bar", {Octagon(0, 60, 100, 30), Rect(-50, 0, 150, 40)}, 35},
        {"triangles facing", {Triangle45(0, 0, 80, 1), Triangle45(90, 0, 80, 3)}, 25},
        {"slope beside a column", {Triangle45(0, 0, 80, 2), Rect(90, -20, 110, 120)}, 30},
        {"rect pair", {Rect(0, 0, 100, 50), Rect(199, 0, 299, 50)}, 100},
    };
    for (const TreeCase &c : cases) {
        PointList in;
        BuildInput(in, c.rings, {});
        ExpectSameAsList(in, c.dist, Box(0, 0, 0, 0), c.name);
        ExpectSameAsList(in, c.dist, Box(-1000, -1000, 1000, 1000), c.name);
        in.Clear();
    }
    // Corners alone: the corner pair of two octagons is found by both.
    PointList in, out;
    BuildInput(in, {Octagon(0, 0, 100, 30), Octagon(130, 130, 100, 30)}, {});
    SweepSpace45Tree(in, Box(0, 0, 0, 0), out, 200, 1, RegionForm::Closed, kCorners);
    EXPECT_GT(out.rings, 0);
    in.Clear();
    out.Clear();
}

// ---- 45-degree layouts: cases pinned as regions, and random layouts against an oracle ----

namespace {

// The union of the expected rings, in the form Region gives.
std::vector<Pts> RegionOf(const std::vector<Pts> &rings) {
    PointList l;
    for (const Pts &r : rings) MakeRing(l, r);
    return Region(l);
}

}  // namespace

// What the 45-degree space sweeps mark, as the union of their markers (edges only). Each row
// holds for the list-based sweep and the range-tree one alike.
TEST(CheckSweeps, Space45RegionTable) {
    struct RegionCase {
        const char *name;
        std::vector<Pts> rings;
        int32_t dist;
        std::vector<Pts> region;
    };
    const RegionCase cases[] = {
        // A right side whose foot ends a slope, facing a left side 10 away over their whole
        // common height.
        {"vertical gap beside a slope",
         {{{44, 234}, {98, 180}, {98, 234}}, Rect(108, 181, 130, 209)},
         23,
         {Rect(98, 181, 108, 209)}},
        // Two parallel 45-degree edges 38.2 apart at a rule of 40; a small triangle lies
        // between them in y where the later one starts, but beside the gap. The triangle's
        // left side lies 2.1 below the first slope, which began left of the window.
        {"45-degree pair with another edge between in y",
         {{{94, 41}, {145, 92}, {94, 92}},
          {{140, 33}, {152, 21}, {164, 33}, {152, 45}},
          {{134, 65}, {147, 65}, {134, 78}}},
         40,
         {{{113, 60}, {140, 33}, {152, 45}, {147, 50}, {147, 65}, {140, 65}, {140, 57}, {125, 72}},
          {{133, 80}, {134, 78}, {147, 65}},
          {{118, 65}, {134, 65}, {134, 78}, {131, 78}},
          {{126, 73}, {134, 65}, {134, 78}, {133, 80}}}},
        // A left side under a slope whose left end is in the window and whose right end lies
        // beyond the sweep line: 10.6 from the slope at its top. The bottom edge beside it
        // faces away from the slope and takes nothing from the region.
        {"left side under a slope running past it",
         {{{0, 0}, {60, 60}, {0, 60}}, Rect(35, 5, 45, 20)},
         40,
         {{{5, 5}, {35, 5}, {35, 20}, {45, 20}, {45, 45}, {35, 35}, {35, 31}, {33, 33}}}},
    };
    for (const RegionCase &c : cases) {
        PointList in;
        BuildInput(in, c.rings, {});
        for (bool tree : {false, true}) {
            PointList out;
            if (tree)
                SweepSpace45Tree(in, Box(0, 0, 0, 0), out, c.dist, 1, RegionForm::Closed, kEdges);
            else
                SweepSpace45(in, out, c.dist, 1, RegionForm::Closed, kEdges, false);
            EXPECT_EQ(Show(Region(out)), Show(RegionOf(c.region)))
                << c.name << (tree ? " (tree)" : " (list)");
            out.Clear();
        }
        in.Clear();
    }
}

namespace {

// The oracle works in doubles on the layout's edges and shares nothing with the sweeps.
struct DPt {
    double x, y;
};

double PointSegDist(DPt p, DPt a, DPt b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}
DPt From(const Edge &e, int end) {
    return end ? DPt{(double)e.x2, (double)e.y2} : DPt{(double)e.x1, (double)e.y1};
}

// The segments p-q and e cross or come within eps of each other.
bool Meets(DPt p, DPt q, const Edge &e, double eps) {
    DPt a = From(e, 0), b = From(e, 1);
    auto side = [](DPt o, DPt u, DPt v) {
        return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
    };
    double d1 = side(p, q, a), d2 = side(p, q, b), d3 = side(a, b, p), d4 = side(a, b, q);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return PointSegDist(a, p, q) < eps || PointSegDist(b, p, q) < eps ||
           PointSegDist(p, a, b) < eps || PointSegDist(q, a, b) < eps;
}

double EdgeDist(const Edge &a, const Edge &b) {
    if (Meets(From(a, 0), From(a, 1), b, 0)) return 0;
    return std::min({PointSegDist(From(a, 0), From(b, 0), From(b, 1)),
                     PointSegDist(From(a, 1), From(b, 0), From(b, 1)),
                     PointSegDist(From(b, 0), From(a, 0), From(a, 1)),
                     PointSegDist(From(b, 1), From(a, 0), From(a, 1))});
}

// Signed distance of p to the right of e's line (the outside of a layer edge).
double RightOf(const Edge &e, DPt p) {
    double dx = e.x2 - e.x1, dy = e.y2 - e.y1;
    return ((p.x - e.x1) * dy - (p.y - e.y1) * dx) / std::hypot(dx, dy);
}

// Inside the ring or within tol of its border.
bool NearRing(const Pts &r, DPt p, double tol) {
    bool in = false;
    for (size_t i = 0; i < r.size(); ++i) {
        DPt a{(double)r[i].first, (double)r[i].second};
        DPt b{(double)r[(i + 1) % r.size()].first, (double)r[(i + 1) % r.size()].second};
        if ((a.x != b.x || a.y != b.y) && PointSegDist(p, a, b) <= tol) return true;
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in = !in;
    }
    return in;
}

struct Gap {
    DPt at;
    Edge a, b;
};

// Points that must be marked: between two parallel edges that face each other across the
// outside closer than the rule with nothing between, the midpoint of a sample on b and its
// foot on a. Samples keep 1.5 units away from the rule and from the ends of both edges, where
// the grid rounding of the band and of the feet decides.
std::vector<Gap> ParallelGaps(const Layout &lay, int32_t d) {
    std::vector<Gap> out;
    for (size_t i = 0; i < lay.edges.size(); ++i)
        for (size_t j = 0; j < lay.edges.size(); ++j) {
            const Edge &a = lay.edges[i], &b = lay.edges[j];
            if (i == j ||
                (int64_t)(a.x2 - a.x1) * (b.y2 - b.y1) != (int64_t)(a.y2 - a.y1) * (b.x2 - b.x1))
                continue;
            double dx = a.x2 - a.x1, dy = a.y2 - a.y1, len = std::hypot(dx, dy);
            double blen = std::hypot(b.x2 - b.x1, b.y2 - b.y1);
            for (int k = 1; k < 16; k += 2) {
                if (blen * k / 16 < 1.5 || blen * (16 - k) / 16 < 1.5) continue;
                DPt q{b.x1 + (b.x2 - b.x1) * k / 16.0, b.y1 + (b.y2 - b.y1) * k / 16.0};
                double s = RightOf(a, q);
                double t = ((q.x - a.x1) * dx + (q.y - a.y1) * dy) / (len * len);
                if (s < 0.5 || s > d - 1.5 || t * len < 1.5 || (1 - t) * len < 1.5) continue;
                DPt f{a.x1 + t * dx, a.y1 + t * dy};
                if (RightOf(b, f) < 0.5) continue;
                bool clear = true;
                for (size_t e = 0; e < lay.edges.size() && clear; ++e)
                    clear = e == i || e == j || !Meets(q, f, lay.edges[e], 1e-9);
                if (clear) out.push_back({{(q.x + f.x) / 2, (q.y + f.y) / 2}, a, b});
            }
        }
    return out;
}

// A marker is sound when it lies within the box of two edges closer than the rule, grown by
// grow and a unit of rounding; the rule gets the 0.71 units by which the band of a sloped
// edge, shifted on the grid, can reach past it.
bool SoundAnyAngle(const Layout &lay, const Pts &marker, int32_t d, int32_t grow) {
    double x1 = 1e18, y1 = 1e18, x2 = -1e18, y2 = -1e18;
    for (auto &p : marker) {
        x1 = std::min<double>(x1, p.first), x2 = std::max<double>(x2, p.first);
        y1 = std::min<double>(y1, p.second), y2 = std::max<double>(y2, p.second);
    }
    double g = grow + 1;
    for (size_t i = 0; i < lay.edges.size(); ++i)
        for (size_t j = 0; j < lay.edges.size(); ++j) {
            const Edge &a = lay.edges[i], &b = lay.edges[j];
            if (i == j || EdgeDist(a, b) >= d + 0.75) continue;
            if (std::min({a.x1, a.x2, b.x1, b.x2}) - g <= x1 &&
                x2 <= std::max({a.x1, a.x2, b.x1, b.x2}) + g &&
                std::min({a.y1, a.y2, b.y1, b.y2}) - g <= y1 &&
                y2 <= std::max({a.y1, a.y2, b.y1, b.y2}) + g)
                return true;
        }
    return false;
}

Pts Diamond(int x, int y, int s) {
    return {{x + s, y}, {x + 2 * s, y + s}, {x + s, y + 2 * s}, {x, y + s}};
}

// A random 45-degree layout in one of the eight orientations, merged and sorted: triangles,
// octagons, diamonds, rectangles and square frames (holes), and always two 45-degree
// triangles facing each other across a gap near the rule with small shapes strewn around
// it, so that shapes lying between others in y, but beside their gap, are common.
void Random45Layout(std::mt19937 &rng, int orient, int32_t d, PointList &merged) {
    std::uniform_int_distribution<int> count(1, 8), coord(0, 160), size(4, 50), pick(0, 10);
    PointList raw;
    int n = count(rng);
    for (int k = 0; k < n; ++k) {
        int x = coord(rng), y = coord(rng), s = size(rng), p = pick(rng);
        if (p < 4)
            MakeRing(raw, Triangle45(x, y, s, p));
        else if (p < 6)
            MakeRing(raw, Octagon(x, y, s, s / 3));
        else if (p < 8)
            MakeRing(raw, Diamond(x, y, s / 2 + 1));
        else if (p < 10)
            MakeRing(raw, Rect(x, y, x + s, y + size(rng)));
        else
            for (const Pts &bar :
                 {Rect(x, y, x + s + 6, y + 3), Rect(x, y + s + 3, x + s + 6, y + s + 6),
                  Rect(x, y, x + 3, y + s + 6), Rect(x + s + 3, y, x + s + 6, y + s + 6)})
                MakeRing(raw, bar);
    }
    // The facing pair: hypotenuses on x + y = x0 + y0 + s and x + y = that + gap, and small
    // shapes in the strip between their lines, just past the ends of the second one.
    int x0 = coord(rng), y0 = coord(rng), s = size(rng);
    int gap = std::uniform_int_distribution<int>(1, 2 * d)(rng);
    int s2 = size(rng), shift = std::uniform_int_distribution<int>(-s2, s)(rng);
    int x2 = x0 + shift, y2 = y0 + s + gap - s2 - shift;
    MakeRing(raw, Triangle45(x0, y0, s, 0));
    MakeRing(raw, Triangle45(x2, y2, s2, 2));
    std::uniform_int_distribution<int> past(0, 8), in(0, gap), small(2, 8);
    for (int k = std::uniform_int_distribution<int>(0, 3)(rng); k > 0; --k) {
        int t = past(rng), m = in(rng), e = small(rng);
        int x = rng() % 2 ? x2 + s2 + t - m : x2 - t - m;
        int y = x == x2 + s2 + t - m ? y2 - t - m : y2 + s2 + t - m;
        if (rng() % 2)
            MakeRing(raw, Rect(x - e, y - e, x, y));
        else
            MakeRing(raw, Triangle45(x - e, y - e, e, pick(rng)));
    }
    for (PointNode *p = raw.head; p; p = p->listNext) {
        int32_t x = p->x, y = p->y;
        if (orient & 1) std::swap(x, y);
        if (orient & 2) x = -x;
        if (orient & 4) y = -y;
        p->x = x;
        p->y = y;
    }
    // Mirrors turn the rings clockwise: turn them back.
    if (orient == 1 || orient == 2 || orient == 4 || orient == 7)
        for (PointNode *p = raw.head; p; p = p->listNext) {
            PointNode *next = p->ringNext;
            p->ringNext = p->ringPrev;
            p->ringPrev = next;
        }
    MergeEngine::Run(&raw, &merged, MergeOp::OR1, MergeOutput::Rings);
    merged.Sort(ComparePointsXY);
}

std::string ShowEdge(const Edge &e) {
    std::ostringstream s;
    s << "(" << e.x1 << "," << e.y1 << ")-(" << e.x2 << "," << e.y2 << ")";
    return s.str();
}

}  // namespace

// Both 45-degree space sweeps on random layouts: every gap between parallel facing edges
// closer than the rule is marked, and every marker runs counter-clockwise and lies between
// two edges closer than the rule.
TEST(CheckSweeps, Random45AgainstBruteForce) {
    std::mt19937 rng(4545);
    for (int trial = 0; trial < 700; ++trial) {
        PointList merged;
        int32_t d = std::uniform_int_distribution<int>(1, 40)(rng);
        Random45Layout(rng, trial % 8, d, merged);
        Layout lay = ReadLayout(merged);
        std::vector<Gap> gaps = ParallelGaps(lay, d);
        for (bool tree : {false, true}) {
            PointList out;
            if (tree)
                SweepSpace45Tree(merged, Box(-200, -200, 200, 200), out, d, 1, RegionForm::Closed,
                                 kBoth);
            else
                SweepSpace45(merged, out, d, 1, RegionForm::Closed, kBoth, false);
            std::vector<Pts> markers = AllRings(out);
            const char *which = tree ? "tree" : "list";
            for (const Gap &g : gaps) {
                bool covered = false;
                for (size_t m = 0; m < markers.size() && !covered; ++m)
                    covered = NearRing(markers[m], g.at, 0.75);
                EXPECT_TRUE(covered)
                    << which << " trial " << trial << " d " << d << " gap at (" << g.at.x << ","
                    << g.at.y << ") between " << ShowEdge(g.a) << " and " << ShowEdge(g.b);
                if (!covered) break;
            }
            for (const Pts &m : markers) {
                EXPECT_TRUE(SoundAnyAngle(lay, m, d, 1))
                    << which << " trial " << trial << " d " << d << " marker " << Show({m});
                // A clockwise marker would take area away from the others once merged.
                int64_t area2 = 0;
                for (size_t i = 0; i < m.size(); ++i)
                    area2 += (int64_t)m[i].first * m[(i + 1) % m.size()].second -
                             (int64_t)m[(i + 1) % m.size()].first * m[i].second;
                EXPECT_GE(area2, 0) << which << " trial " << trial << " marker " << Show({m});
            }
            out.Clear();
        }
        if (HasFailure()) std::cout << "layout " << Show(AllRings(merged)) << "\n";
        merged.Clear();
        if (HasFailure()) break;
    }
}
