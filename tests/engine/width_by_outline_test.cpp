// The edges-only width check per distinct outline against the same check on the whole layer:
// a cell of random shapes (axis-parallel, 45-degree and any-angle, some with holes) placed as
// arrays in all eight orientations gives the same markers both ways.
#include "engine/width_by_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "core/db_search.h"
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

}  // namespace
