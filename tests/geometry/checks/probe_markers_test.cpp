// The probe sweep's marker store against a plain model of what it must lay: random probes in
// random order over several passes, rings as AppendRing and AddBox push them, corner boxes
// found twice; the list it lays is walked node by node (coordinates, ring links both ways,
// flags, counts) ahead of what the list held before. A list that is not closed rings as
// pushed is refused.
#include "geometry/checks/probe_markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "core/error.h"
#include "geometry/checks/edge_pair_region.h"
#include "geometry/points/ring_append.h"

namespace {

// A ring as its nodes come in list order.
using Ring = std::vector<Point>;

struct Probe {
    uint32_t place;
    std::vector<Ring> rings;  // in list order: the ring pushed last first
    bool cornerBox;
};

// Pushes a probe's rings onto `made` as the checks do: rings of 3 to 8 points by AppendRing,
// then, for a corner box, AddBox last. Returns the probe as the model holds it.
Probe PushProbe(std::mt19937 &rng, uint32_t place, bool cornerBox, const Box &box,
                PointList &made) {
    Probe probe{place, {}, cornerBox};
    const int rings = static_cast<int>(rng() % 3) + (cornerBox ? 0 : 1);
    for (int r = 0; r < rings; ++r) {
        std::vector<Point> points(3 + rng() % 6);
        for (Point &p : points)
            p = Point(static_cast<int32_t>(rng() % 2001) - 1000,
                      static_cast<int32_t>(rng() % 2001) - 1000);
        AppendRing(made, points);
        probe.rings.insert(probe.rings.begin(), Ring(points.rbegin(), points.rend()));
    }
    if (cornerBox) {
        made.AddBox(box, 0);
        probe.rings.insert(probe.rings.begin(), Ring{Point(box.x1, box.y2), Point(box.x2, box.y2),
                                                     Point(box.x2, box.y1), Point(box.x1, box.y1)});
    }
    return probe;
}

// What the store must lay for one pass: the probes by place, the last first, a corner box
// equal to one of an earlier place left out.
std::vector<Ring> ModelPass(std::vector<Probe> probes) {
    std::sort(probes.begin(), probes.end(),
              [](const Probe &a, const Probe &b) { return a.place < b.place; });
    std::vector<Ring> seen;
    for (Probe &p : probes) {
        if (!p.cornerBox) continue;
        const Ring &box = p.rings.front();
        if (std::find(seen.begin(), seen.end(), box) != seen.end())
            p.rings.erase(p.rings.begin());
        else
            seen.push_back(box);
    }
    std::vector<Ring> rings;
    for (auto p = probes.rbegin(); p != probes.rend(); ++p)
        rings.insert(rings.end(), p->rings.begin(), p->rings.end());
    return rings;
}

// Walks `list` from its head through `rings`, then what it held before (`before` nodes).
void ExpectLaid(const PointList &list, const std::vector<Ring> &rings, int before, uint32_t seed) {
    const PointNode *n = list.head;
    int points = 0;
    for (size_t r = 0; r < rings.size(); ++r) {
        const Ring &ring = rings[r];
        std::vector<const PointNode *> nodes;
        for (const Point &p : ring) {
            ASSERT_NE(n, nullptr) << "seed " << seed << " ring " << r;
            EXPECT_EQ(n->x, p.x) << "seed " << seed << " ring " << r;
            EXPECT_EQ(n->y, p.y) << "seed " << seed << " ring " << r;
            EXPECT_EQ(n->flags, 0) << "seed " << seed << " ring " << r;
            nodes.push_back(n);
            n = n->listNext;
        }
        // In list order each node's ring next is the node before it, the first's the last.
        const size_t k = nodes.size();
        for (size_t i = 0; i < k; ++i) {
            const PointNode *next = nodes[(i + k - 1) % k], *prev = nodes[(i + 1) % k];
            EXPECT_EQ(nodes[i]->ringNext, next) << "seed " << seed << " ring " << r;
            EXPECT_EQ(nodes[i]->ringPrev, prev) << "seed " << seed << " ring " << r;
        }
        points += static_cast<int>(k);
    }
    int rest = 0;
    for (; n; n = n->listNext) ++rest;
    EXPECT_EQ(rest, before) << "seed " << seed;
    EXPECT_EQ(list.points, points + before) << "seed " << seed;
}

TEST(ProbeMarkers, LaysPassesInPlaceOrderNodeForNode) {
    std::vector<uint32_t> seeds = {1u, 20261215u, std::random_device{}()};
    for (const uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 20; ++round) {
            ProbeMarkers store;
            std::vector<Ring> expected;
            const int passes = 1 + static_cast<int>(rng() % 3);
            for (int pass = 0; pass < passes; ++pass) {
                // Places probed in a random order, each at most once; a few boxes to repeat.
                std::vector<uint32_t> places(rng() % 300);
                std::iota(places.begin(), places.end(), 0u);
                std::shuffle(places.begin(), places.end(), rng);
                places.resize(places.size() / 2);
                const Box boxes[] = {Box(0, 0, 40, 40), Box(-5, 3, 7, 9), Box(10, 10, 11, 50)};
                std::vector<Probe> probes;
                for (uint32_t place : places) {
                    PointList made;
                    const bool cornerBox = rng() % 3 == 0;
                    probes.push_back(PushProbe(rng, place, cornerBox, boxes[rng() % 3], made));
                    store.Take(made, place, cornerBox);
                    ASSERT_EQ(made.head, nullptr);
                    ASSERT_EQ(made.points, 0);
                }
                store.EndPass();
                const std::vector<Ring> passRings = ModelPass(probes);
                expected.insert(expected.begin(), passRings.begin(), passRings.end());
            }
            // The list holds a ring already, which stays behind the markers.
            PointList out;
            out.AddBox(Box(100, 100, 200, 200), 0);
            store.LayInto(out);
            EXPECT_TRUE(store.Empty());
            ExpectLaid(out, expected, 4, seed);
            EXPECT_EQ(out.rings, static_cast<int32_t>(expected.size()) + 1) << "seed " << seed;
            out.Clear();
        }
    }
}

TEST(ProbeMarkers, RefusesOpenChains) {
    PointList made;
    AddPieceRegion(made, Segment(0, 0, 10, 0), Point(0, 5), Point(10, 5), RegionStart::PieceStart,
                   RegionForm::Open);
    ProbeMarkers store;
    EXPECT_THROW(store.Take(made, 0, false), Error);
    made.Clear();
}

}  // namespace
