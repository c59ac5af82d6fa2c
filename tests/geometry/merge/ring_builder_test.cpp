// Linking directed chains into rings: junctions of two and more chains, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/merge/ring_pairing.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

// Every edge of every ring as its own two-node chain, in list order as given.
void AsEdges(PointList &list, const std::vector<Pts> &rings) {
    for (const Pts &r : rings)
        for (size_t i = 0; i < r.size(); ++i) MakeChain(list, {r[i], r[(i + 1) % r.size()]});
}

struct JunctionCase {
    const char *name;
    std::vector<Pts> rings;
};

TEST(RingBuilder, JunctionsKeepTouchingRegionsApart) {
    const JunctionCase cases[] = {
        {"two squares touching at one corner",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}},
        {"the same the other way round",
         {{{10, 0}, {20, 0}, {20, 10}, {10, 10}}, {{0, 10}, {10, 10}, {10, 20}, {0, 20}}}},
        // A fan of three triangles around the origin: three chains arrive and three leave.
        {"three triangles meeting at a point",
         {{{0, 0}, {10, 0}, {10, 5}}, {{0, 0}, {-5, 10}, {-10, 5}}, {{0, 0}, {-5, -10}, {5, -10}}}},
        {"four 45-degree triangles meeting at a point",
         {{{0, 0}, {10, 0}, {10, 10}},
          {{0, 0}, {0, 10}, {-10, 10}},
          {{0, 0}, {-10, 0}, {-10, -10}},
          {{0, 0}, {0, -10}, {10, -10}}}},
    };
    for (const JunctionCase &c : cases) {
        SCOPED_TRACE(c.name);
        PointList list, reversed;
        AsEdges(list, c.rings);
        std::vector<Pts> want;
        for (const Pts &r : c.rings) {
            PointList one;
            MakeRing(one, r);
            want.push_back(AllRings(one)[0]);
            one.Clear();
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(MergeEngine::BuildRings(&list, true), 0);
        EXPECT_EQ(AllRings(list), want);
        // List order does not matter: the same chains in the opposite order.
        std::vector<Pts> backwards(c.rings.rbegin(), c.rings.rend());
        AsEdges(reversed, backwards);
        MergeEngine::BuildRings(&reversed, true);
        EXPECT_EQ(AllRings(reversed), want);
        list.Clear();
        reversed.Clear();
    }
}

// Two arrivals and two departures at a point, each arrival given with the departure that
// keeps the pieces of the region touching there apart; `chainOrderJoins` when the
// cross-product rule on the first of each takes the other departure in some order.
struct FourEdgeCase {
    const char *name;
    EdgeDirection backs[2], outs[2];  // outs[i] is where backs[i] goes on
    bool chainOrderJoins;
};

TEST(RingBuilder, TurnLeftPairsFourEdgesByTheirDirectionsAlone) {
    const FourEdgeCase cases[] = {
        {"two squares touching at a corner", {{0, -1}, {0, 1}}, {{-1, 0}, {1, 0}}, false},
        // The side of a square runs straight through the point; a 45-degree wedge outside it
        // has its corner there.
        {"a wedge's corner on a straight side", {{0, -1}, {1, 1}}, {{0, 1}, {1, -1}}, true},
        // A hole's corner on the outer boundary, all four edges within 170 degrees.
        {"a hole's corner on the boundary, crowded",
         {{-1, -10}, {-3, 10}},
         {{-10, 1}, {-1, 12}},
         true},
        {"a hole's corner on a straight side", {{0, -1}, {-8, 4}}, {{-8, -4}, {0, 1}}, false},
    };
    auto same = [](const EdgeDirection &a, const EdgeDirection &b) {
        return a.x == b.x && a.y == b.y;
    };
    for (const FourEdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        bool joined = false;
        // Every order the caller's chain ends may come in.
        for (int order = 0; order < 4; ++order) {
            const int b0 = order & 1, o0 = (order >> 1) & 1;
            std::vector<EdgeDirection> backs = {c.backs[b0], c.backs[1 - b0]};
            std::vector<EdgeDirection> outs = {c.outs[o0], c.outs[1 - o0]};
            std::vector<int> pick;
            PairAtPoint(outs, backs, pick, PointPairing::TurnLeft);
            for (int i = 0; i < 2; ++i) {
                const EdgeDirection &want = c.outs[i == 0 ? b0 : 1 - b0];
                ASSERT_GE(pick[i], 0);
                EXPECT_TRUE(same(outs[pick[i]], want)) << "order " << order << ", arrival " << i;
            }
            PairAtPoint(outs, backs, pick, PointPairing::ChainOrder);
            if (!same(outs[pick[0]], c.outs[b0])) joined = true;
        }
        EXPECT_EQ(joined, c.chainOrderJoins);
    }
}

TEST(RingBuilder, LongerChainsAreJoinedAndSimplified) {
    PointList list;
    MakeChain(list, {{0, 0}, {5, 0}, {10, 0}, {10, 10}});
    MakeChain(list, {{10, 10}, {0, 10}, {0, 0}});
    EXPECT_EQ(MergeEngine::BuildRings(&list, true), 1);  // (5, 0) lies on the bottom edge
    EXPECT_EQ(AllRings(list), (std::vector<Pts>{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}));
    EXPECT_EQ(list.points, 4);
    list.Clear();
}

TEST(RingBuilder, Failures) {
    struct Case {
        const char *name;
        std::vector<Pts> chains;
        const char *printed;
    };
    const Case cases[] = {
        {"a chain end left alone",
         {{{0, 0}, {10, 0}, {10, 10}}},
         "Program Error: lost connection at (0, 0)\n"},
        {"a triangle with a second chain leaving one corner",
         {{{0, 0}, {10, 0}}, {{10, 0}, {0, 10}}, {{0, 10}, {0, 0}}, {{0, 0}, {5, 20}}},
         "Program Error: wrong connection condition at (0, 0)\n"},
        {"a vertex without links",
         {{{-1, 0}}, {{0, 0}, {10, 0}}, {{10, 0}, {0, 0}}},
         "Program Error: lost connection at (-1, 0)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PointList list;
        for (const Pts &p : c.chains) MakeChain(list, p);
        testing::internal::CaptureStdout();
        try {
            MergeEngine::BuildRings(&list, false);
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_STREQ(e.Message(), "Polygon connection failed");
            EXPECT_STREQ(e.DomainText(), "DRC");
            EXPECT_EQ(e.Code(), 0);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // The list is still whole, so the caller can clear it.
        EXPECT_EQ(list.CountNodes(), list.points);
        list.Clear();
    }
}

// A ring that re-enters itself like the digit 6 is caught by the connectivity check.
TEST(RingBuilder, CheckedBuildFindsALoop) {
    PointList list;
    PointNode *a = MakeRing(list, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    PointNode *b = a->ringNext, *d = b->ringNext->ringNext;
    d->ringNext = b;
    // The walk must start at a: put it first in list order, as the sort will.
    try {
        MergeEngine::BuildRings(&list, true);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.Message(), "Polygon is in loop");
        EXPECT_STREQ(e.DomainText(), "DRC");
    }
    list.Clear();
}

TEST(RingBuilder, QuietLinkingLeavesOpenPathsOpen) {
    PointList list;
    MakeChain(list, {{0, 0}, {10, 0}});
    MakeChain(list, {{10, 0}, {20, 0}});
    MakeChain(list, {{20, 0}, {20, 10}});
    testing::internal::CaptureStdout();
    MergeEngine::ConnectQuiet(&list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One open chain (0,0) -> (20,0) -> (20,10): the point on the straight run is dropped.
    EXPECT_EQ(list.points, 3);
    int starts = 0, ends = 0;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        starts += !n->ringPrev;
        ends += !n->ringNext;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    list.Clear();
}

}  // namespace
