// Rings of one merged layer taken as whole polygons: an outline goes with its holes and with
// the rings it meets at a point, whichever list the relation put each in.
#include "geometry/merge/whole_polygons.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

namespace {

using fixtures::AllRings;
using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;

// Counter-clockwise outlines, clockwise holes.
const Pts kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const Pts kHole = {{20, 20}, {20, 80}, {80, 80}, {80, 20}};
const Pts kIsland = {{40, 40}, {60, 40}, {60, 60}, {40, 60}};  // in the hole
const Pts kApart = {{300, 0}, {400, 0}, {400, 100}, {300, 100}};
const Pts kCornerToCorner = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
// Its tip lies on the square's right side, between two of its vertices.
const Pts kTipOnSide = {{100, 50}, {180, 10}, {190, 90}};
// Its vertex (1152, 1308) lies on the triangle's side from (1164, 1431) to (1148, 1267), at
// no vertex of the triangle: two parts of a real layout the merge left as two rings.
const Pts kTriangle = {{1148, 1267}, {1283, 1353}, {1164, 1431}};
const Pts kOnTriangle = {{1152, 1308}, {1087, 1436}, {1066, 1338}, {1102, 1281}};
// Any-angle sides and a hole whose sides meet none of the outline's.
const Pts kSlanted = {{0, 0}, {97, 13}, {83, 111}, {-11, 89}};
const Pts kSlantedHole = {{30, 30}, {21, 62}, {57, 71}, {64, 35}};

TEST(TakeWholePolygons, MovesTheRingsOfEveryPolygonWithARingSelected) {
    struct Case {
        const char *what;
        std::vector<Pts> selected, rest;
        size_t moved;  // rings of `rest` that go to `selected`
    } cases[] = {
        {"a hole goes with its outline", {kSquare}, {kHole}, 1},
        {"an outline goes with its hole", {kHole}, {kSquare}, 1},
        {"an island in the hole is a polygon of its own", {kSquare}, {kHole, kIsland}, 1},
        {"the island's hole-mate stays", {kIsland}, {kSquare, kHole}, 0},
        {"polygons apart stay apart", {kSquare}, {kApart}, 0},
        {"rings meeting corner to corner", {kSquare}, {kCornerToCorner}, 1},
        {"a tip on a side", {kTipOnSide}, {kSquare, kApart}, 1},
        {"a tip on a side of a polygon with a hole", {kTipOnSide}, {kSquare, kHole, kApart}, 2},
        {"a hole and a tip on its outline", {kHole}, {kSquare, kTipOnSide}, 2},
        {"a vertex on a slanted side", {kTriangle}, {kOnTriangle}, 1},
        {"and the other way", {kOnTriangle}, {kTriangle}, 1},
        {"a slanted outline with its hole", {kSlantedHole}, {kSlanted}, 1},
        {"nothing selected moves nothing", {}, {kSquare, kHole}, 0},
    };
    for (const Case &c : cases) {
        PointList selected, rest, expectSelected, expectRest;
        for (const Pts &r : c.selected) MakeRing(selected, r), MakeRing(expectSelected, r);
        // The rings expected to move are the first `moved` of `rest`.
        for (size_t i = 0; i < c.rest.size(); ++i) {
            MakeRing(rest, c.rest[i]);
            MakeRing(i < c.moved ? expectSelected : expectRest, c.rest[i]);
        }
        PointList layer;
        selected.CopyAll(layer);
        rest.CopyAll(layer);
        LayerPolygons polygons(layer);
        layer.Clear();
        EXPECT_EQ(TakeWholePolygons(polygons, selected, rest), static_cast<int>(c.moved)) << c.what;
        EXPECT_EQ(AllRings(selected), AllRings(expectSelected)) << c.what;
        EXPECT_EQ(AllRings(rest), AllRings(expectRest)) << c.what;
        EXPECT_EQ(selected.rings, expectSelected.rings) << c.what;
        EXPECT_EQ(rest.rings, expectRest.rings) << c.what;
        EXPECT_EQ(selected.points, selected.CountNodes()) << c.what;
        EXPECT_EQ(rest.points, rest.CountNodes()) << c.what;
        for (PointList *l : {&selected, &rest, &expectSelected, &expectRest}) l->Clear();
    }
}

// The polygon of each edge as LayerPolygons over a copy of the whole layer gives it, node by
// node: the definition PolygonOfEachEdge must keep while it reads only some rings.
std::vector<int32_t> PolygonsOverTheWholeLayer(PointList &layer) {
    PointList copy;
    layer.CopyAll(copy);
    LayerPolygons polygons(copy);
    copy.Clear();
    std::vector<int32_t> out;
    for (const PointNode *n = layer.head; n; n = n->listNext) {
        if (!n->ringNext) continue;
        const PointNode *q = n->ringNext;
        while (q && q != n) q = q->ringNext;
        int32_t polygon = -1;
        // An open chain belongs to none; a closed ring asks from the node on.
        if (q) {
            do {
                polygon = polygons.AtPoint(q->x, q->y);
                q = q->ringNext;
            } while (polygon < 0 && q != n);
        }
        out.push_back(polygon);
    }
    return out;
}

// Every node's place, coordinates, links and flags, to see the layer left as it was.
std::vector<std::pair<const PointNode *, std::vector<intptr_t>>> Snapshot(const PointList &l) {
    std::vector<std::pair<const PointNode *, std::vector<intptr_t>>> out;
    for (const PointNode *n = l.head; n; n = n->listNext)
        out.push_back({n,
                       {n->x, n->y, reinterpret_cast<intptr_t>(n->ringNext),
                        reinterpret_cast<intptr_t>(n->ringPrev), n->flags}});
    return out;
}

// The numbers of two layouts name the same parts: equal in one exactly where equal in the
// other, -1 exactly where -1.
::testing::AssertionResult SamePartition(const std::vector<int32_t> &got,
                                         const std::vector<int32_t> &want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "edge counts differ";
    std::map<int32_t, int32_t> forth, back;
    for (size_t i = 0; i < got.size(); ++i) {
        const int32_t g = forth.emplace(got[i], want[i]).first->second;
        const int32_t w = back.emplace(want[i], got[i]).first->second;
        if ((got[i] < 0) != (want[i] < 0) || g != want[i] || w != got[i])
            return ::testing::AssertionFailure()
                   << "edge " << i << ": " << got[i] << " where the whole layer has " << want[i];
    }
    return ::testing::AssertionSuccess();
}

TEST(PolygonOfEachEdge, GroupsRingsAsTheWholeLayerDoes) {
    // Fixed layers: holes, islands, rings meeting at a point or a tip on a side, polygons
    // apart, lone rings and an open chain.
    const std::vector<std::vector<Pts>> layers = {
        {kSquare, kHole, kIsland, kApart},
        {kSquare, kCornerToCorner, kTipOnSide, kApart},
        {kSquare, kHole, kTipOnSide},
        {kTriangle, kOnTriangle, kSlanted, kSlantedHole},
        {kApart},
        {},
    };
    for (size_t i = 0; i < layers.size(); ++i) {
        PointList layer;
        for (const Pts &r : layers[i]) MakeRing(layer, r);
        MakeChain(layer, {{500, 500}, {600, 520}, {650, 600}});
        const auto before = Snapshot(layer);
        EXPECT_TRUE(SamePartition(PolygonOfEachEdge(layer), PolygonsOverTheWholeLayer(layer)))
            << "layer " << i;
        EXPECT_EQ(Snapshot(layer), before) << "layer " << i;
        layer.Clear();
    }
    // Merged random octagons and any-angle triangles, dense enough for holes, rings meeting at
    // points rounding made and rings whose boxes meet without touching.
    std::vector<unsigned> seeds = {1, 2, 3, 4};
    seeds.push_back(std::random_device{}());
    for (unsigned seed : seeds)
        for (bool octagons : {true, false}) {
            std::mt19937 rng(seed);
            auto pick = [&rng](int lo, int hi) {
                return lo + static_cast<int32_t>(rng() % static_cast<unsigned>(hi - lo + 1));
            };
            PointList raw, layer;
            for (int s = 0; s < 400; ++s) {
                const int32_t cx = pick(0, 5000), cy = pick(0, 5000);
                Pts ring;
                if (octagons) {
                    const int32_t r = pick(30, 150), a = r * 414 / 1000;
                    ring = {{cx + r, cy - a}, {cx + r, cy + a}, {cx + a, cy + r}, {cx - a, cy + r},
                            {cx - r, cy + a}, {cx - r, cy - a}, {cx - a, cy - r}, {cx + a, cy - r}};
                } else {
                    for (int k = 0; k < 3; ++k)
                        ring.push_back({cx + pick(-120, 120), cy + pick(-120, 120)});
                    const int64_t cross =
                        int64_t{ring[1].first - ring[0].first} * (ring[2].second - ring[0].second) -
                        int64_t{ring[1].second - ring[0].second} * (ring[2].first - ring[0].first);
                    if (cross == 0) continue;
                    if (cross < 0) std::swap(ring[1], ring[2]);
                }
                MakeRing(raw, ring);
            }
            MergeEngine::Run(&raw, &layer, MergeOp::OR1, MergeOutput::Rings);
            raw.Clear();
            const auto before = Snapshot(layer);
            EXPECT_TRUE(SamePartition(PolygonOfEachEdge(layer), PolygonsOverTheWholeLayer(layer)))
                << "seed " << seed << (octagons ? ", octagons" : ", triangles");
            EXPECT_EQ(Snapshot(layer), before) << "seed " << seed;
            layer.Clear();
        }
}

}  // namespace
