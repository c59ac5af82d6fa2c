// Linking directed chains into rings: junctions of two and more chains, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "geometry/merge/merge_engine.h"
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
