// The plane-sweep checks on random axis-parallel layouts, against brute-force edge-pair
// oracles: every facing pair closer than the rule is covered, and every marker is bounded by
// such a pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/geometry/checks/check_sweeps_fixtures.h"

using namespace check_sweeps_fixtures;

namespace {

// Winding number of the layout at a point given in half units (2x, 2y), never on an edge.
int Winding(const Layout &lay, int64_t hx, int64_t hy) {
    int w = 0;
    for (const Edge &e : lay.edges) {
        if (e.x1 != e.x2) continue;
        if (2 * (int64_t)e.x1 <= hx) continue;
        int64_t y1 = 2 * (int64_t)e.y1, y2 = 2 * (int64_t)e.y2;
        if (y1 < y2 && y1 < hy && hy < y2) w -= 1;  // up: interior to the west
        if (y2 < y1 && y2 < hy && hy < y1) w += 1;
    }
    return w;
}

// Euclidean distance squared between two axis-parallel segments.
int64_t SegDist2(const Edge &a, const Edge &b) {
    auto gap = [](int64_t lo1, int64_t hi1, int64_t lo2, int64_t hi2) -> int64_t {
        if (hi1 < lo2) return lo2 - hi1;
        if (hi2 < lo1) return lo1 - hi2;
        return 0;
    };
    int64_t dx =
        gap(std::min(a.x1, a.x2), std::max(a.x1, a.x2), std::min(b.x1, b.x2), std::max(b.x1, b.x2));
    int64_t dy =
        gap(std::min(a.y1, a.y2), std::max(a.y1, a.y2), std::min(b.y1, b.y2), std::max(b.y1, b.y2));
    return dx * dx + dy * dy;
}

struct Violation {
    // The region between two facing edges: sample points in half units.
    std::vector<std::pair<int64_t, int64_t>> samples;
};

// Facing pairs strictly closer than d: for space, outsides facing; for width, insides.
// Returns the sample points (mid-height of the gap at several positions along the overlap)
// that lie in the checked region (outside the layer for space, inside for width).
std::vector<std::pair<int64_t, int64_t>> FacingSamples(const Layout &lay, int32_t d, bool width) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const Edge &a : lay.edges)
        for (const Edge &b : lay.edges) {
            bool ah = a.y1 == a.y2, bh = b.y1 == b.y2;
            if (ah != bh) continue;
            // a's checked side normal: space outward (right of travel), width inward (left).
            if (ah) {
                // a horizontal, b horizontal, b on a's checked side, running opposite.
                int sideA = (a.x2 > a.x1) ? -1 : 1;  // outward normal y for space
                if (width) sideA = -sideA;
                int64_t gapY = (int64_t)b.y1 - a.y1;
                if (gapY * sideA <= 0 || std::llabs(gapY) >= d) continue;
                if ((a.x2 > a.x1) == (b.x2 > b.x1)) continue;
                int64_t lo = std::max(std::min(a.x1, a.x2), std::min(b.x1, b.x2));
                int64_t hi = std::min(std::max(a.x1, a.x2), std::max(b.x1, b.x2));
                if (lo >= hi) continue;
                for (int k = 1; k < 8; k += 2)
                    out.push_back({lo * 2 + (hi - lo) * 2 * k / 8, (int64_t)a.y1 + b.y1});
            } else {
                int sideA = (a.y2 > a.y1) ? 1 : -1;  // outward normal x for space
                if (width) sideA = -sideA;
                int64_t gapX = (int64_t)b.x1 - a.x1;
                if (gapX * sideA <= 0 || std::llabs(gapX) >= d) continue;
                if ((a.y2 > a.y1) == (b.y2 > b.y1)) continue;
                int64_t lo = std::max(std::min(a.y1, a.y2), std::min(b.y1, b.y2));
                int64_t hi = std::min(std::max(a.y1, a.y2), std::max(b.y1, b.y2));
                if (lo >= hi) continue;
                for (int k = 1; k < 8; k += 2)
                    out.push_back({(int64_t)a.x1 + b.x1, lo * 2 + (hi - lo) * 2 * k / 8});
            }
        }
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (auto &s : out) {
        // Samples on an odd half-unit line may sit on an edge: nudge them off the grid.
        int w = Winding(lay, s.first | 1, s.second | 1);
        if ((w != 0) == width) kept.push_back(s);
    }
    return kept;
}

// A marker is sound when two boundary edges closer than the rule bound it: its box lies
// within the box of the pair, grown by the marker growth.
bool Sound(const Layout &lay, const Pts &marker, int32_t d, int32_t grow) {
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    for (auto &p : marker) {
        x1 = std::min<int64_t>(x1, p.first), x2 = std::max<int64_t>(x2, p.first);
        y1 = std::min<int64_t>(y1, p.second), y2 = std::max<int64_t>(y2, p.second);
    }
    for (size_t i = 0; i < lay.edges.size(); ++i)
        for (size_t j = 0; j < lay.edges.size(); ++j) {
            if (i == j) continue;
            const Edge &a = lay.edges[i], &b = lay.edges[j];
            if (SegDist2(a, b) >= (int64_t)d * d) continue;
            int64_t bx1 = std::min({a.x1, a.x2, b.x1, b.x2}) - grow;
            int64_t bx2 = std::max({a.x1, a.x2, b.x1, b.x2}) + grow;
            int64_t by1 = std::min({a.y1, a.y2, b.y1, b.y2}) - grow;
            int64_t by2 = std::max({a.y1, a.y2, b.y1, b.y2}) + grow;
            if (bx1 <= x1 && x2 <= bx2 && by1 <= y1 && y2 <= by2) return true;
        }
    return false;
}

TEST(CheckSweeps, RandomManhattanAgainstBruteForce) {
    std::mt19937 rng(20261212);
    for (int trial = 0; trial < 300; ++trial) {
        std::uniform_int_distribution<int> count(1, 12), coord(0, 200), size(2, 60);
        PointList raw, merged;
        int n = count(rng);
        for (int k = 0; k < n; ++k) {
            int x = coord(rng), y = coord(rng);
            MakeRing(raw, Rect(x, y, x + size(rng), y + size(rng)));
        }
        MergeEngine::Run(&raw, &merged, MergeOp::OR1, MergeOutput::Rings);
        merged.Sort(ComparePointsXY);
        Layout lay = ReadLayout(merged);
        int32_t d = std::uniform_int_distribution<int>(1, 40)(rng);
        for (bool width : {false, true}) {
            PointList out;
            if (width)
                SweepWidthManhattan(merged, out, -d, 1, RegionForm::Closed, kBoth);
            else
                SweepSpaceManhattan(merged, out, d, 1, RegionForm::Closed, kBoth, false);
            std::vector<Pts> markers = AllRings(out);
            EXPECT_EQ(out.rings, (int)markers.size());
            for (auto &s : FacingSamples(lay, d, width))
                EXPECT_TRUE(Covered(markers, s.first, s.second))
                    << (width ? "width" : "space") << " trial " << trial << " d " << d
                    << " sample (" << s.first / 2.0 << "," << s.second / 2.0 << ")";
            for (const Pts &m : markers)
                EXPECT_TRUE(Sound(lay, m, d, 1))
                    << (width ? "width" : "space") << " trial " << trial << " marker " << Show({m});
            out.Clear();
        }
        merged.Clear();
        if (HasFailure()) break;
    }
}

// Random axis-parallel enclosures: every enclosed edge facing an enclosing edge closer than
// the rule, with no edge between, is covered; every marker is bounded by such a pair or is a
// copied ring; an enclosed polygon is copied whole exactly when part of it lies outside the
// enclosing layer (by a raster of cell centres); no pair is reported twice; and the input
// comes back empty, its vertices in the markers or freed.
TEST(CheckSweeps, RandomEnclosureAgainstBruteForce) {
    // A fixed seed, and a fresh one each run (the message names it).
    for (uint32_t seed : {uint32_t{20261213}, uint32_t{std::random_device{}()}}) {
        std::mt19937 rng(seed);
        for (int trial = 0; trial < 300; ++trial) {
            std::uniform_int_distribution<int> coord(0, 120), size(4, 80), count(1, 6);
            PointList rawA, rawB, inner, outer;
            for (int k = count(rng); k > 0; --k) {
                int x = coord(rng), y = coord(rng);
                MakeRing(rawB, Rect(x, y, x + size(rng) + 20, y + size(rng) + 20));
            }
            for (int k = count(rng) + 2; k > 0; --k) {
                int x = coord(rng) + 5, y = coord(rng) + 5;
                MakeRing(rawA, Rect(x, y, x + size(rng) / 2 + 1, y + size(rng) / 2 + 1));
            }
            MergeEngine::Run(&rawA, &inner, MergeOp::OR1, MergeOutput::Rings);
            MergeEngine::Run(&rawB, &outer, MergeOp::OR1, MergeOutput::Rings);
            Layout layIn = ReadLayout(inner), layOut = ReadLayout(outer), all = layIn;
            all.edges.insert(all.edges.end(), layOut.edges.begin(), layOut.edges.end());
            std::vector<Pts> innerRings = AllRings(inner);
            int32_t d = std::uniform_int_distribution<int>(1, 30)(rng);
            outer.SetFlags(PointNode::SecondInput);
            inner.Append(outer);
            inner.Sort(ComparePointsXY);
            PointList out;
            const int64_t inUse = PointSystem::Pool().Count() - PointSystem::FreeList().points;
            const int32_t joined = inner.points;
            SweepEnc(inner, out, d, 1, RegionForm::Closed, kEdges);
            // The input is spent: every vertex of both layers is either a marker's now or back
            // in the pool, none lost and none freed twice.
            EXPECT_TRUE(!inner.head && !inner.tail && inner.points == 0 && inner.rings == 0);
            EXPECT_EQ(PointSystem::Pool().Count() - PointSystem::FreeList().points,
                      inUse - joined + out.points);
            std::vector<Pts> markers = AllRings(out);
            std::string what = "seed " + std::to_string(seed) + " trial " + std::to_string(trial) +
                               " d " + std::to_string(d);
            // A box can be the region of a horizontal pair and of a vertical pair at once, never
            // more.
            for (size_t i = 2; i < markers.size(); ++i)
                EXPECT_FALSE(markers[i - 2] == markers[i])
                    << what << " repeated " << Show({markers[i]});
            // Copied whole exactly when some cell of its polygon lies outside the enclosing layer:
            // a polygon is an outline with its holes, joined with the rings it meets at a point.
            // Hole rings are not judged themselves: a hole is copied when its own edges face out
            // of the enclosing layer, which the raster of its inside cannot tell.
            const size_t nr = innerRings.size();
            std::vector<int64_t> area2(nr, 0);
            std::vector<size_t> group(nr);
            for (size_t k = 0; k < nr; ++k) {
                const Pts &r = innerRings[k];
                for (size_t i = 0; i < r.size(); ++i)
                    area2[k] += (int64_t)r[i].first * r[(i + 1) % r.size()].second -
                                (int64_t)r[(i + 1) % r.size()].first * r[i].second;
                group[k] = k;
            }
            auto root = [&](size_t k) {
                while (group[k] != k) k = group[k];
                return k;
            };
            auto join = [&](size_t a, size_t b) { group[root(a)] = root(b); };
            auto onRing = [](const Pts &r, int64_t x, int64_t y) {
                for (size_t i = 0; i < r.size(); ++i) {
                    int64_t x1 = r[i].first, y1 = r[i].second;
                    int64_t x2 = r[(i + 1) % r.size()].first, y2 = r[(i + 1) % r.size()].second;
                    if ((x2 - x1) * (y - y1) == (y2 - y1) * (x - x1) && std::min(x1, x2) <= x &&
                        x <= std::max(x1, x2) && std::min(y1, y2) <= y && y <= std::max(y1, y2))
                        return true;
                }
                return false;
            };
            for (size_t a = 0; a < nr; ++a) {
                for (size_t b = 0; b < nr; ++b)
                    for (const auto &v : innerRings[a])
                        if (a != b && onRing(innerRings[b], v.first, v.second)) join(a, b);
                if (area2[a] > 0) continue;
                // A hole belongs to the smallest outline around it.
                size_t best = nr;
                for (size_t b = 0; b < nr; ++b)
                    if (area2[b] > 0 &&
                        InRing(innerRings[b], 2 * (int64_t)innerRings[a][0].first,
                               2 * (int64_t)innerRings[a][0].second) &&
                        (best == nr || area2[b] < area2[best]))
                        best = b;
                if (best < nr) join(a, best);
            }
            std::vector<char> outside(nr, 0);
            for (size_t k = 0; k < nr; ++k) {
                const Pts &r = innerRings[k];
                if (area2[k] < 0) continue;
                bool out = false;
                for (int64_t hx = -1; hx < 420 && !out; hx += 2)
                    for (int64_t hy = -1; hy < 420 && !out; hy += 2)
                        if (Winding(layIn, hx, hy) != 0 && InRing(r, hx, hy) &&
                            Winding(layOut, hx, hy) == 0)
                            out = true;
                if (out) outside[root(k)] = 1;
            }
            for (size_t k = 0; k < nr; ++k) {
                if (area2[k] < 0) continue;
                const Pts &r = innerRings[k];
                bool copied = std::find(markers.begin(), markers.end(), r) != markers.end();
                EXPECT_EQ(copied, outside[root(k)] != 0) << what << " ring " << Show({r});
            }
            // Facing pairs (enclosed edge, enclosing edge on its outer side running the same way),
            // sampled where nothing lies between them.
            for (const Edge &e : layIn.edges)
                for (const Edge &t : layOut.edges) {
                    bool horizontal = e.y1 == e.y2;
                    if (horizontal != (t.y1 == t.y2)) continue;
                    // Outer side of e: below a rightward edge, above a leftward one, right of an
                    // upward one, left of a downward one.
                    int64_t ea = horizontal ? e.y1 : e.x1, ta = horizontal ? t.y1 : t.x1;
                    int64_t e1 = horizontal ? e.x1 : e.y1, e2 = horizontal ? e.x2 : e.y2;
                    int64_t t1 = horizontal ? t.x1 : t.y1, t2 = horizontal ? t.x2 : t.y2;
                    if ((e2 > e1) != (t2 > t1)) continue;
                    int side = (e2 > e1) == horizontal ? -1 : 1;
                    int64_t gap = (ta - ea) * side;
                    if (gap <= 0 || gap >= d) continue;
                    int64_t lo = std::max(std::min(e1, e2), std::min(t1, t2));
                    int64_t hi = std::min(std::max(e1, e2), std::max(t1, t2));
                    for (int k = 1; k < 8 && lo < hi; k += 2) {
                        int64_t along = 2 * lo + (hi - lo) * 2 * k / 8, across = ea + ta;
                        // Another edge across the gap, or on either line there, shields the pair
                        // (edges on one line have no order the pair could rely on).
                        bool shielded = false;
                        auto shield = [&](const Edge &o) {
                            if ((o.y1 == o.y2) != horizontal || &o == &e || &o == &t) return;
                            int64_t oa = 2 * (int64_t)(horizontal ? o.y1 : o.x1);
                            int64_t o1 = 2 * (int64_t)(horizontal ? o.x1 : o.y1);
                            int64_t o2 = 2 * (int64_t)(horizontal ? o.x2 : o.y2);
                            if (std::min(o1, o2) <= along && along <= std::max(o1, o2) &&
                                std::min(2 * ea, 2 * ta) <= oa && oa <= std::max(2 * ea, 2 * ta))
                                shielded = true;
                        };
                        for (const Edge &o : layIn.edges) shield(o);
                        for (const Edge &o : layOut.edges) shield(o);
                        if (shielded) continue;
                        int64_t hx = horizontal ? along : across, hy = horizontal ? across : along;
                        EXPECT_TRUE(Covered(markers, hx, hy))
                            << what << " sample (" << hx / 2.0 << "," << hy / 2.0 << ")";
                    }
                }
            for (const Pts &m : markers)
                if (std::find(innerRings.begin(), innerRings.end(), m) == innerRings.end()) {
                    EXPECT_TRUE(Sound(all, m, d, 1)) << what << " marker " << Show({m});
                }
            out.Clear();
            inner.Clear();
            if (HasFailure()) break;
        }
    }
}

}  // namespace
