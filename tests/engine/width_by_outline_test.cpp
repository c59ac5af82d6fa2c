// The edges-only width check per distinct outline against the same check on the whole layer:
// a cell of random shapes (axis-parallel, 45-degree and any-angle, some with holes) placed as
// arrays in all eight orientations gives the same markers both ways; any-angle polygons whose
// holes are cut in along slits ending off the grid give no markers that their edges as merged
// do not.
#include "engine/width_by_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "core/db_search.h"
#include "geometry/checks/checks.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/ring_append.h"

namespace {

using Ring = std::vector<std::pair<int32_t, int32_t>>;

// Every ring of the list in one spelling, as a sorted multiset.
std::vector<Ring> Rings(const PointList &list) {
    std::vector<Ring> rings;
    std::map<const PointNode *, bool> seen;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        if (seen[n]) continue;
        Ring r;
        const PointNode *p = n;
        do {
            seen[p] = true;
            r.emplace_back(p->x, p->y);
            p = p->ringNext;
        } while (p && p != n);
        // The least of its rotations: a marker may repeat a vertex.
        Ring best = r;
        for (size_t i = 1; i < r.size(); ++i) {
            std::rotate(r.begin(), r.begin() + 1, r.end());
            best = std::min(best, r);
        }
        rings.push_back(best);
    }
    std::sort(rings.begin(), rings.end());
    return rings;
}

// Orientation code k: negate x for 4-7, then rotate by k % 4 quarter turns.
Point Oriented(const Point &p, int k) {
    int32_t x = k >= 4 ? -p.x : p.x, y = p.y;
    for (int i = 0; i < k % 4; ++i) {
        const int32_t t = x;
        x = -y;
        y = t;
    }
    return Point(x, y);
}

TEST(CheckWidthByOutline, SameMarkersAsTheWholeLayerOnArraysInEveryOrientation) {
    std::mt19937 rng(21);
    std::vector<std::vector<Point>> cell;
    for (int i = 0; i < 30; ++i) {
        const int32_t x = (i % 6) * 300, y = (i / 6) * 300;
        const int32_t w = 30 + static_cast<int32_t>(rng() % 200),
                      h = 20 + static_cast<int32_t>(rng() % 200);
        switch (i % 4) {
            case 0:
                cell.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
                break;
            case 1:  // 45-degree cut corner
                cell.push_back(
                    {{x, y}, {x + w, y}, {x + w, y + h / 2}, {x + w - h / 2, y + h}, {x, y + h}});
                break;
            case 2:  // any angle
                cell.push_back({{x, y}, {x + w, y + 7}, {x + w - 13, y + h}, {x + 5, y + h - 3}});
                break;
            default:  // a frame: a hole, clockwise, with a narrow side
                cell.push_back({{x, y}, {x + 240, y}, {x + 240, y + 240}, {x, y + 240}});
                cell.push_back(
                    {{x + 20, y + 30}, {x + 20, y + 200}, {x + 215, y + 200}, {x + 215, y + 30}});
                break;
        }
    }
    PointList flat, layer;
    std::vector<Point> placed;
    for (int k = 0; k < 8; ++k)
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 2; ++row) {
                const Point at(k * 8000 + col * 2000 + 20000, row * 2000 + 20000);
                for (const auto &s : cell) {
                    placed.clear();
                    for (const Point &p : s) {
                        const Point o = Oriented(p, k);
                        placed.emplace_back(o.x + at.x, o.y + at.y);
                    }
                    // A mirror turns a ring round: keep outer rings counter-clockwise.
                    if (k >= 4) std::reverse(placed.begin(), placed.end());
                    AppendRing(flat, placed);
                }
            }
    MergeEngine::Run(&flat, &layer, MergeOp::OR1, MergeOutput::Rings);
    flat.Clear();
    for (CheckKind kind : {CheckKind::EdgesOnly, CheckKind::ParallelEdgesOnly}) {
        SCOPED_TRACE(static_cast<int>(kind));
        PointList whole, byOutline, wholeMarkers, outlineMarkers;
        layer.CopyAll(whole);
        layer.CopyAll(byOutline);
        DBSearch index(whole.BoundingBox());
        IndexSegments(whole, index);
        CheckWidthIndexed(whole, index, wholeMarkers, 60, 1, kind);
        index.Clear();
        whole.Clear();
        CheckWidthByOutline(byOutline, outlineMarkers, 60, 1, kind);
        EXPECT_EQ(nullptr, byOutline.head);
        const std::vector<Ring> expected = Rings(wholeMarkers);
        EXPECT_GT(expected.size(), 48u);
        EXPECT_EQ(expected, Rings(outlineMarkers));
        EXPECT_EQ(wholeMarkers.points, outlineMarkers.points);
        wholeMarkers.Clear();
        outlineMarkers.Clear();
    }
    layer.Clear();
}

// One polygon: its outline, then its holes, each in either direction.
using Polygon = std::vector<std::vector<Point>>;

struct SlitCase {
    const char *name;
    std::vector<Polygon> polygons;
    // Corners of just over a right angle beside which a slit up from a hole ends.
    std::vector<Point> corners;
};

// The polygons merged; holes left out when `solid`.
void MergedLayer(const SlitCase &c, bool solid, PointList &layer) {
    PointList flat;
    for (const Polygon &polygon : c.polygons)
        for (size_t i = 0; i < polygon.size() && (i == 0 || !solid); ++i) {
            std::vector<Point> ring = polygon[i];
            long double area2 = 0;
            for (size_t j = 0; j < ring.size(); ++j) {
                const Point &p = ring[j], &q = ring[(j + 1) % ring.size()];
                area2 += static_cast<long double>(p.x) * q.y - static_cast<long double>(q.x) * p.y;
            }
            // Outlines counter-clockwise, holes clockwise.
            if ((area2 > 0) != (i == 0)) std::reverse(ring.begin(), ring.end());
            AppendRing(flat, ring);
        }
    MergeEngine::Run(&flat, &layer, MergeOp::OR1, MergeOutput::Rings);
    flat.Clear();
}

// The markers of a merged layer as the check commands make them: the edges-only width per
// distinct outline, the rest by the one entry of the rule.
std::vector<Ring> CommandMarkers(PointList &layer, CheckRelation relation, CheckKind kind) {
    PointList copy, markers;
    layer.CopyAll(copy);
    if (relation == CheckRelation::Width && !ChecksCorners(kind))
        CheckWidthByOutline(copy, markers, 60, 1, kind);
    else
        CheckOneLayer(CheckRule{relation, 60, kind, 1}, copy, markers);
    copy.Clear();
    std::vector<Ring> rings = Rings(markers);
    markers.Clear();
    return rings;
}

// The markers with a vertex within the rule of `corner` (in x and in y).
std::vector<Ring> Near(const std::vector<Ring> &markers, const Point &corner) {
    std::vector<Ring> near;
    for (const Ring &r : markers)
        if (std::any_of(r.begin(), r.end(), [&](const std::pair<int32_t, int32_t> &p) {
                return std::abs(p.first - corner.x) < 60 && std::abs(p.second - corner.y) < 60;
            }))
            near.push_back(r);
    return near;
}

// A slit's foot is rounded to the grid: on an edge at any angle it bent that edge by a fraction
// of a unit, which turned a corner of just over a right angle beside it acute, and the width
// per outline marked it. Near those corners each check marks with the holes what it marks
// without them, and the width per outline marks what the width of the whole layer does. In
// "real vertex" the first polygon's foot rounds to a vertex the second has there: both cut
// into one outline, and only the second's corner is acute. In "vertex on the bent edge" the
// bend puts a vertex of the hole above on a straight line and the merge drops it.
TEST(CheckWidthByOutline, SlitsEndingOffTheGridBendNoEdgeChecked) {
    const std::vector<Point> outlineA = {{26, 178}, {16, 476}, {14, 524}, {710, 554}, {662, 194}};
    const std::vector<Point> outlineB = {{26, 178},  {16, 476},  {14, 524},
                                         {710, 554}, {723, 254}, {662, 194}};
    const std::vector<Point> holeLeft = {{90, 454}, {98, 254}, {596, 266}, {624, 476}};
    const std::vector<Point> holeSmall = {{90, 454}, {98, 254}, {400, 260}, {420, 470}};
    const std::vector<Point> holeRight = {{605, 470}, {640, 460}, {640, 300}, {620, 300}};
    auto moved = [](std::vector<Point> ring, int32_t dx) {
        for (Point &p : ring) p.x += dx;
        return ring;
    };
    std::vector<Point> vertexA = moved(outlineA, 1000);
    vertexA.insert(vertexA.begin() + 3, Point(1090, 527));
    // A slit up to a hole's edge beside a horizontal one, which the bend left straight.
    const Polygon collinear = {
        {{496, 511}, {1137, 492}, {1130, 1069}, {507, 1071}},
        {{818, 615}, {679, 609}, {671, 585}, {809, 591}},
        {{915, 750}, {635, 736}, {640, 645}, {670, 645}, {774, 635}, {776, 647}, {913, 649}}};
    const std::vector<SlitCase> cases = {
        {"foot rounded out", {{outlineA, holeLeft}}, {{14, 524}}},
        {"foot rounded in", {{outlineB, holeRight}}, {{710, 554}}},
        {"two feet on one edge", {{outlineB, holeSmall, holeRight}}, {{14, 524}, {710, 554}}},
        {"real vertex",
         {{outlineA, holeLeft}, {vertexA, moved(holeLeft, 1000)}},
         {{14, 524}, {1014, 524}}},
        {"vertex on the bent edge", {collinear}, {}},
    };
    for (const SlitCase &c : cases) {
        SCOPED_TRACE(c.name);
        PointList holed, solid;
        MergedLayer(c, false, holed);
        MergedLayer(c, true, solid);
        for (CheckRelation relation : {CheckRelation::Width, CheckRelation::Space})
            for (CheckKind kind :
                 {CheckKind::EdgesAndCorners, CheckKind::EdgesOnly, CheckKind::ParallelEdgesOnly}) {
                SCOPED_TRACE(static_cast<int>(kind));
                const std::vector<Ring> withHoles = CommandMarkers(holed, relation, kind);
                const std::vector<Ring> without = CommandMarkers(solid, relation, kind);
                for (const Point &corner : c.corners)
                    EXPECT_EQ(Near(without, corner), Near(withHoles, corner))
                        << corner.x << "," << corner.y;
                if (relation == CheckRelation::Space || ChecksCorners(kind)) continue;
                PointList whole, wholeMarkers;
                holed.CopyAll(whole);
                CheckWidthWithinPolygons(whole, wholeMarkers, 60, 1, kind);
                whole.Clear();
                EXPECT_EQ(Rings(wholeMarkers), withHoles);
                wholeMarkers.Clear();
            }
        holed.Clear();
        solid.Clear();
    }
}

// Random quadrilaterals with holes, every corner moved off its box by a few units, so that
// nearly every slit ends off the grid and corners lie near right angles: per outline as on the
// whole layer, on a fixed seed and a fresh one.
TEST(CheckWidthByOutline, SameMarkersAsTheWholeLayerWithHolesAtAnyAngle) {
    for (uint32_t seed : {7u, std::random_device{}()}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto jitter = [&rng] { return static_cast<int32_t>(rng() % 25) - 12; };
        auto in = [&rng](int32_t from, int32_t to) {
            return from + static_cast<int32_t>(rng() % static_cast<uint32_t>(to - from + 1));
        };
        PointList flat, layer;
        for (int i = 0; i < 400; ++i) {
            const int32_t x = (i % 20) * 1500, y = (i / 20) * 1500;
            const int32_t w = in(300, 900), h = in(300, 900);
            AppendRing(flat, std::vector<Point>{{x + jitter(), y + jitter()},
                                                {x + w + jitter(), y + jitter()},
                                                {x + w + jitter(), y + h + jitter()},
                                                {x + jitter(), y + h + jitter()}});
            // Holes clockwise, at least 46 inside the outline (70 less a jitter on each).
            const int32_t x1 = x + 70 + in(0, w / 3), y1 = y + 70 + in(0, h / 3);
            const int32_t x2 = std::min(x + w - 70, x1 + in(30, 300)),
                          y2 = std::min(y + h - 70, y1 + in(30, 300));
            if (x2 - x1 < 30 || y2 - y1 < 30) continue;
            AppendRing(flat, std::vector<Point>{{x1 + jitter(), y1 + jitter()},
                                                {x1 + jitter(), y2 + jitter()},
                                                {x2 + jitter(), y2 + jitter()},
                                                {x2 + jitter(), y1 + jitter()}});
        }
        MergeEngine::Run(&flat, &layer, MergeOp::OR1, MergeOutput::Rings);
        flat.Clear();
        for (CheckKind kind : {CheckKind::EdgesOnly, CheckKind::ParallelEdgesOnly}) {
            SCOPED_TRACE(static_cast<int>(kind));
            PointList whole, byOutline, wholeMarkers, outlineMarkers;
            layer.CopyAll(whole);
            layer.CopyAll(byOutline);
            CheckWidthWithinPolygons(whole, wholeMarkers, 60, 1, kind);
            whole.Clear();
            CheckWidthByOutline(byOutline, outlineMarkers, 60, 1, kind);
            EXPECT_EQ(Rings(wholeMarkers), Rings(outlineMarkers));
            wholeMarkers.Clear();
            outlineMarkers.Clear();
        }
        layer.Clear();
    }
}

}  // namespace
