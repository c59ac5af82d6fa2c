#include "geometry/points/point_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "geometry/points/point_order.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::RingPoints;

namespace {

// Releases the pool around each test so pool sizes and reuse are predictable.
class PointSystemTest : public ::testing::Test {
  protected:
    void SetUp() override { PointSystem::ReleaseAll(); }
    void TearDown() override {
        list.Clear();
        PointSystem::ReleaseAll();
    }
    PointList list;
};

std::string Captured(void (*fn)(PointList &), PointList &l) {
    testing::internal::CaptureStdout();
    fn(l);
    return testing::internal::GetCapturedStdout();
}

TEST_F(PointSystemTest, RecordIsPackedToTheSumOfItsFields) {
    EXPECT_EQ(sizeof(PointNode), 2 * sizeof(int32_t) + 3 * sizeof(void *) + sizeof(uint16_t));
    EXPECT_EQ(PointSystem::Pool().RecordSize(), static_cast<int>(sizeof(PointNode)));
}

// A long list goes back in address order; the pool starts again from its first record only
// once no vertex is in use, and never hands out one that still is.
TEST_F(PointSystemTest, LongListsComeBackInAddressOrderAndLiveVerticesStayPut) {
    const int n = PointSystem::kOrderedClear + 500;
    PointList first, live, second;
    for (int i = 0; i < n; ++i) first.AddPoint(i, 0);
    for (int i = 0; i < 3; ++i) live.AddPoint(-1, -i);
    for (int i = 0; i < n; ++i) second.AddPoint(i, 1);
    const int64_t bytes = PointSystem::Pool().BytesAllocated();

    // The list runs from the newest node down; what comes back runs up.
    first.Clear();
    PointList again;
    const PointNode *previous = nullptr;
    for (int i = 0; i < n; ++i) {
        const PointNode *node = again.AddPoint(i, 2);
        EXPECT_LT(previous, node);
        previous = node;
    }
    // With `live` in use nothing may start again: every node taken now is new or was freed.
    second.Clear();
    again.Clear();
    PointList more;
    for (int i = 0; i < 3 * n; ++i) {
        const PointNode *node = more.AddPoint(i, 3);
        for (const PointNode *p = live.head; p; p = p->listNext) ASSERT_NE(node, p);
    }
    int i = 0;
    for (const PointNode *p = live.head; p; p = p->listNext, ++i) {
        EXPECT_EQ(p->x, -1);
        EXPECT_EQ(p->y, -(2 - i));
    }
    // Everything free: the next node is the pool's first record, and the pool kept its size.
    live.Clear();
    more.Clear();
    EXPECT_EQ(list.AddPoint(5, 5), PointSystem::Pool().At(0));
    EXPECT_GE(PointSystem::Pool().BytesAllocated(), bytes);
}

// Over several pool blocks, whose places in memory the allocator picks, a list in scrambled
// order still comes back lowest address first and whole: exactly its nodes, once each.
TEST_F(PointSystemTest, ScrambledListsOverSeveralBlocksComeBackInAddressOrder) {
    const int n = 3 * PointSystem::kRecordsPerBlock + 123;
    PointList keep, scrambled;
    keep.AddPoint(0, 0);
    std::vector<PointNode *> nodes;
    for (int i = 0; i < n; ++i) nodes.push_back(scrambled.AddPoint(i, 0));
    // Relinked in a fixed permutation (a stride prime to n), so the list order is not the
    // pool's order in any block.
    const size_t stride = 7919;
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[(i * stride) % n]->listNext =
            i + 1 < nodes.size() ? nodes[((i + 1) * stride) % n] : nullptr;
    scrambled.head = nodes[0];
    scrambled.tail = nodes[((nodes.size() - 1) * stride) % n];
    std::set<const PointNode *> freed(nodes.begin(), nodes.end());
    scrambled.Clear();
    PointList again;
    const PointNode *previous = nullptr;
    for (int i = 0; i < n; ++i) {
        const PointNode *node = again.AddPoint(i, 1);
        ASSERT_LT(previous, node);
        ASSERT_EQ(freed.erase(node), 1u);
        previous = node;
    }
    EXPECT_TRUE(freed.empty());
    again.Clear();
    keep.Clear();
}

TEST_F(PointSystemTest, ReportPrintsOnlyOnceThePoolHoldsAKilobyte) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(PointSystem::Report(false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    list.AddPoint(1, 2);
    int kb = static_cast<int>(int64_t{PointSystem::kRecordsPerBlock} * sizeof(PointNode) / 1024);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PointSystem::Report(true), kb);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(PointSystem::Report(false), kb);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::to_string(kb) + " kbytes allocated for Point System\n");
}

TEST_F(PointSystemTest, ClearRecyclesNodesAndClearingTheFreeListReleasesThePool) {
    PointNode *a = list.AddPoint(1, 1);
    PointNode *b = list.AddPoint(2, 2);
    list.reserved[4] = 7;
    list.rings = 3;
    list.Clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.points, 0);
    EXPECT_EQ(list.rings, 0);
    EXPECT_EQ(list.reserved[4], 0);
    // The spliced nodes come back first, in the cleared list's order.
    EXPECT_EQ(PointSystem::Alloc(), b);
    EXPECT_EQ(PointSystem::Alloc(), a);

    PointList empty;
    empty.Clear();
    EXPECT_EQ(empty.head, nullptr);

    EXPECT_GT(PointSystem::Pool().BytesAllocated(), 0);
    PointSystem::FreeList().Clear();
    EXPECT_EQ(PointSystem::Pool().BytesAllocated(), 0);
    EXPECT_EQ(PointSystem::FreeList().head, nullptr);
}

TEST_F(PointSystemTest, ThePoolGoesBackOnlyWhenNoNodeIsInUse) {
    for (int i = 0; i < 3 * PointSystem::kRecordsPerBlock; ++i) list.AddPoint(i, -i);
    PointList kept;
    PointNode *held = kept.AddPoint(7, 8);
    list.Clear();
    // One node in use keeps every block, and the node itself.
    EXPECT_FALSE(ReleasePoolWhenUnused());
    EXPECT_GE(PointSystem::Pool().BlocksAllocated(), 3);
    EXPECT_EQ(kept.head, held);
    EXPECT_EQ(held->x, 7);
    EXPECT_EQ(held->y, 8);
    kept.Clear();
    EXPECT_TRUE(ReleasePoolWhenUnused());
    EXPECT_EQ(PointSystem::Pool().BytesAllocated(), 0);
    EXPECT_EQ(PointSystem::FreeList().head, nullptr);
    // Nodes come from fresh blocks afterwards, and a pool never filled goes back as well.
    list.AddPoint(1, 2);
    EXPECT_EQ(PointSystem::Pool().Count(), 1);
    list.Clear();
    EXPECT_TRUE(ReleasePoolWhenUnused());
    EXPECT_TRUE(ReleasePoolWhenUnused());
}

TEST_F(PointSystemTest, MovingAHeaderZeroesTheSourceAndAppendLinksAfterTheTail) {
    MakeRing(list, {{0, 0}, {1, 0}, {1, 1}});
    list.reserved[2] = 9;
    PointNode *h = list.head;
    PointList moved(std::move(list));
    EXPECT_EQ(moved.head, h);
    EXPECT_EQ(moved.points, 3);
    EXPECT_EQ(moved.rings, 1);
    EXPECT_EQ(moved.reserved[2], 9);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.points, 0);
    EXPECT_EQ(list.reserved[2], 0);

    // Assigning over a list gives its old nodes back to the pool.
    PointList other;
    PointNode *old = other.AddPoint(5, 5);
    other = std::move(moved);
    EXPECT_EQ(other.head, h);
    EXPECT_EQ(PointSystem::Alloc(), old);

    PointList second;
    MakeRing(second, {{3, 3}, {4, 3}, {4, 4}, {3, 4}});
    PointNode *secondTail = second.tail;
    other.Append(second);
    EXPECT_EQ(other.points, 7);
    EXPECT_EQ(other.rings, 2);
    EXPECT_EQ(other.tail, secondTail);
    EXPECT_EQ(other.CountNodes(), 7);
    EXPECT_EQ(second.head, nullptr);
    EXPECT_EQ(second.points, 0);

    PointList empty;
    empty.Append(other);
    EXPECT_EQ(empty.points, 7);
    EXPECT_EQ(empty.CountNodes(), 7);
    empty.Clear();
}

TEST_F(PointSystemTest, AddBoxBuildsACounterClockwiseRingInReverseListOrder) {
    list.AddBox(Box(0, 0, 10, 5), 0);
    EXPECT_EQ(list.points, 4);
    EXPECT_EQ(list.rings, 1);
    const PointNode *first = list.tail;  // pushed first
    EXPECT_EQ(RingPoints(first), (Pts{{0, 0}, {10, 0}, {10, 5}, {0, 5}}));
    Pts listOrder;
    for (const PointNode *p = list.head; p; p = p->listNext) listOrder.emplace_back(p->x, p->y);
    EXPECT_EQ(listOrder, (Pts{{0, 5}, {10, 5}, {10, 0}, {0, 0}}));
    EXPECT_EQ(PointList::SignedArea2(first), 100);
    for (const PointNode *p = list.head; p; p = p->listNext) {
        EXPECT_EQ(p->flags, 0);
        EXPECT_EQ(p->ringNext->ringPrev, p);
    }

    PointList tagged;
    tagged.AddBox(Box(0, 0, 1, 1), 1);
    for (const PointNode *p = tagged.head; p; p = p->listNext)
        EXPECT_EQ(p->flags, PointNode::SecondInput);
    tagged.Clear();
}

TEST_F(PointSystemTest, ClassificationOfRingsAndLists) {
    struct Case {
        const char *name;
        Pts ring;
        bool manhattan, is45;
        AngleClass cls;
    } cases[] = {
        {"box", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true, true, AngleClass::Manhattan},
        {"octagon-ish",
         {{0, 0}, {4, 0}, {6, 2}, {6, 6}, {0, 6}},
         false,
         true,
         AngleClass::FortyFive},
        {"any angle", {{0, 0}, {4, 0}, {5, 3}, {0, 3}}, false, false, AngleClass::AnyAngle},
        // Diagonal steps of either sign against each other, and one step short of 45 degrees.
        {"diamond", {{0, 0}, {2, -2}, {4, 0}, {2, 2}}, false, true, AngleClass::FortyFive},
        {"near 45", {{0, 0}, {5, 4}, {0, 4}}, false, false, AngleClass::AnyAngle},
        // Steps of 2^32 - 1, beyond int32.
        {"diagonal of the whole range",
         {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}},
         false,
         true,
         AngleClass::FortyFive},
        {"any angle across the whole range",
         {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX - 1}, {INT32_MIN, INT32_MAX}},
         false,
         false,
         AngleClass::AnyAngle},
        // A repeated point is a zero-length edge, which counts as 45 degrees.
        {"repeated point",
         {{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}},
         true,
         true,
         AngleClass::FortyFive},
    };
    for (const Case &c : cases) {
        PointList l;
        PointNode *n = MakeRing(l, c.ring);
        EXPECT_EQ(PointList::IsManhattanRing(n), c.manhattan) << c.name;
        EXPECT_EQ(l.IsManhattan(), c.manhattan) << c.name;
        EXPECT_EQ(PointList::Is45Ring(n), c.is45) << c.name;
        EXPECT_EQ(l.Is45(), c.is45) << c.name;
        EXPECT_EQ(PointList::ClassifyRing(n), c.cls) << c.name;
        EXPECT_EQ(l.Classify(), c.cls) << c.name;
        l.Clear();
    }
    // A list takes the worst of its rings.
    MakeRing(list, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    MakeRing(list, {{0, 0}, {4, 0}, {6, 2}, {6, 6}});
    EXPECT_EQ(list.Classify(), AngleClass::FortyFive);
}

TEST_F(PointSystemTest, MeasuresOfRingsAndLists) {
    EXPECT_EQ(list.BoundingBox(), Box::Empty());
    EXPECT_FALSE(list.HasPointOutside(Box(0, 0, 1, 1)));

    PointNode *a = MakeRing(list, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    PointNode *b = MakeRing(list, {{20, -5}, {25, -5}, {25, 0}});
    PointNode *single = list.AddPoint(7, 7);
    PointNode::Link(single, single);
    EXPECT_EQ(PointList::RingSize(a), 4);
    EXPECT_EQ(PointList::RingSize(single), 1);
    EXPECT_EQ(PointList::RingBox(b), Box(20, -5, 25, 0));
    EXPECT_EQ(list.BoundingBox(), Box(0, -5, 25, 10));
    EXPECT_FALSE(list.HasPointOutside(Box(0, -5, 25, 10)));  // the border is inside
    EXPECT_TRUE(list.HasPointOutside(Box(0, -4, 25, 10)));
    EXPECT_EQ(list.CountNodes(), 8);
    EXPECT_FALSE(list.HasOpenChains());
    EXPECT_EQ(list.Area(), 100 + 12.5L);

    MakeChain(list, {{0, 0}, {1, 1}});
    EXPECT_TRUE(list.HasOpenChains());
}

TEST_F(PointSystemTest, AreasAreExactAcrossTheWholeCoordinateRange) {
    // Twice the area is 2^63: beyond int64, exact in extended precision.
    PointNode *big = MakeRing(list, {{-(1 << 30), -(1 << 30)},
                                     {1 << 30, -(1 << 30)},
                                     {1 << 30, 1 << 30},
                                     {-(1 << 30), 1 << 30}});
    EXPECT_EQ(PointList::SignedArea2(big), 9223372036854775808.0L);
    // A clockwise sliver far out: its terms are near 2^62 and cancel to -1.
    PointList sliver;
    PointNode *s = MakeRing(sliver, {{0, 0}, {2147483647, 2147483646}, {2147483646, 2147483645}});
    EXPECT_EQ(PointList::SignedArea2(s), -1);
    EXPECT_EQ(sliver.Area(), -0.5L);
    sliver.Orient();
    EXPECT_EQ(PointList::SignedArea2(sliver.head), 1);
    // The full range: twice the area is 2 (2^32 - 1)^2, which long double rounds once.
    PointList full;
    PointNode *f = MakeRing(
        full, {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}});
    long double side = 4294967295.0L;
    EXPECT_EQ(PointList::SignedArea2(f), 2 * side * side);
    sliver.Clear();
    full.Clear();
}

TEST_F(PointSystemTest, OrientMakesEveryRandomRingCounterClockwise) {
    std::mt19937 rng(11);
    std::vector<PointNode *> starts;
    for (int i = 0; i < 200; ++i) {
        Pts pts = fixtures::RandomStar(rng, 3 + i % 40, (i % 20) * 1000, (i / 20) * 1000, 400);
        if (i % 2) std::reverse(pts.begin(), pts.end());
        starts.push_back(MakeRing(list, pts));
    }
    PointList flat;  // zero area: keeps its direction
    PointNode *z = MakeRing(flat, {{0, 0}, {5, 0}, {10, 0}, {5, 0}});
    list.rings = 0;
    list.Orient();
    EXPECT_EQ(list.rings, 200);
    for (PointNode *s : starts) {
        long double a = PointList::SignedArea2(s);
        if (a != 0) {
            EXPECT_GT(a, 0);
        }
    }
    for (const PointNode *p = list.head; p; p = p->listNext)
        ASSERT_EQ(p->flags & PointNode::Visited, 0);
    Pts before = RingPoints(z);
    flat.Orient();
    EXPECT_EQ(RingPoints(z), before);
    EXPECT_NO_THROW(list.CheckConnectivity());
    flat.Clear();
}

TEST_F(PointSystemTest, ReversingTwiceIsIdentity) {
    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) MakeRing(list, fixtures::RandomStar(rng, 3 + i, i * 100, 0, 40));
    MakeChain(list, {{0, 0}, {1, 2}, {3, 3}});
    std::vector<std::pair<PointNode *, PointNode *>> links;
    for (PointNode *p = list.head; p; p = p->listNext) {
        PointNode *next = p->ringNext, *prev = p->ringPrev;
        links.emplace_back(next, prev);
    }

    list.ReverseAll();
    size_t i = 0;
    for (PointNode *p = list.head; p; p = p->listNext, ++i) {
        EXPECT_EQ(p->ringNext, links[i].second);
        EXPECT_EQ(p->ringPrev, links[i].first);
    }
    list.ReverseAll();
    i = 0;
    for (PointNode *p = list.head; p; p = p->listNext, ++i) {
        EXPECT_EQ(p->ringNext, links[i].first);
        EXPECT_EQ(p->ringPrev, links[i].second);
    }

    PointList one;
    PointNode *r = MakeRing(one, {{0, 0}, {3, 0}, {3, 3}, {0, 3}});
    PointList::ReverseRing(r);
    EXPECT_EQ(RingPoints(r), (Pts{{0, 0}, {0, 3}, {3, 3}, {3, 0}}));
    PointList::ReverseRing(r);
    EXPECT_EQ(RingPoints(r), (Pts{{0, 0}, {3, 0}, {3, 3}, {0, 3}}));
    one.Clear();
}

TEST_F(PointSystemTest, ReverseChainsReversesEachEdgeOnceWhateverItsListOrder) {
    // Start pushed first (end first in list order) and end pushed first.
    PointNode *s1 = MakeChain(list, {{0, 0}, {10, 0}});
    PointNode *e1 = s1->ringNext;
    PointNode *e2 = list.AddPoint(5, 5);
    PointNode *s2 = list.AddPoint(0, 5);
    PointNode::Link(s2, e2);
    list.ReverseChains();
    EXPECT_EQ(e1->ringNext, s1);
    EXPECT_EQ(e1->ringPrev, nullptr);
    EXPECT_EQ(s1->ringNext, nullptr);
    EXPECT_EQ(e2->ringNext, s2);
    EXPECT_EQ(s2->ringPrev, e2);
    EXPECT_EQ(e2->ringPrev, nullptr);
}

TEST_F(PointSystemTest, CheckConnectivityReportsEachBreak) {
    for (int i = 0; i < 10; ++i) list.AddBox(Box(i * 10, 0, i * 10 + 5, 5), i % 2);
    std::mt19937 rng(3);
    MakeRing(list, fixtures::RandomStar(rng, 25, 500, 500, 100));
    EXPECT_NO_THROW(list.CheckConnectivity());

    struct Case {
        const char *expect;
        void (*breakIt)(PointNode *a, PointNode *b, PointNode *c, PointNode *d);
    } cases[] = {
        {"Polygon lost connectivity",
         [](PointNode *, PointNode *b, PointNode *, PointNode *) { b->ringNext = nullptr; }},
        {"Polygon lost connectivity",
         [](PointNode *, PointNode *, PointNode *c, PointNode *) { c->ringPrev = nullptr; }},
        {"Polygon lost backward connectivity",
         [](PointNode *a, PointNode *, PointNode *c, PointNode *) { c->ringPrev = a; }},
        // A 6: a -> b -> c -> d -> b; the walk from a re-enters without coming back.
        {"Polygon is in loop",
         [](PointNode *, PointNode *b, PointNode *, PointNode *d) { d->ringNext = b; }},
    };
    for (const Case &c : cases) {
        PointList l;
        PointNode *a = MakeRing(l, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
        PointNode *b = a->ringNext, *cc = b->ringNext, *d = cc->ringNext;
        // Walk from a: it must be first in list order.
        c.breakIt(a, b, cc, d);
        PointList ordered;
        for (PointNode *n : {d, cc, b, a}) {
            n->listNext = ordered.head;
            ordered.head = n;
            if (!ordered.tail) ordered.tail = n;
        }
        ordered.points = 4;
        l.head = l.tail = nullptr;
        l.points = 0;
        try {
            ordered.CheckConnectivity();
            ADD_FAILURE() << "no throw for " << c.expect;
        } catch (const Error &e) {
            EXPECT_STREQ(e.Message(), c.expect);
            EXPECT_STREQ(e.DomainText(), "DRC");
            EXPECT_EQ(e.Code(), 0);
        }
        for (const PointNode *p = ordered.head; p; p = p->listNext)
            EXPECT_EQ(p->flags & PointNode::Visited, 0) << c.expect;
        ordered.Clear();
    }
}

TEST_F(PointSystemTest, CountRingsRecomputesCountsAndReturnsTheLargestRing) {
    MakeRing(list, {{0, 0}, {1, 0}, {1, 1}});
    MakeRing(list, {{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}});
    list.points = 99;
    list.rings = 0;
    EXPECT_EQ(list.CountRings(), 5);
    EXPECT_EQ(list.points, 8);
    EXPECT_EQ(list.rings, 2);
    for (const PointNode *p = list.head; p; p = p->listNext) EXPECT_EQ(p->flags, 0);
}

TEST_F(PointSystemTest, SplitOpenChainsMovesOnlyChainEnds) {
    PointNode *s = MakeChain(list, {{0, 0}, {1, 0}, {2, 0}});
    PointNode *mid = s->ringNext, *end = mid->ringNext;
    MakeRing(list, {{5, 5}, {6, 5}, {6, 6}});
    PointList lines;
    list.SplitOpenChains(lines);
    EXPECT_EQ(lines.points, 2);
    EXPECT_EQ(list.points, 4);
    EXPECT_EQ(list.CountNodes(), 4);
    EXPECT_EQ(lines.CountNodes(), 2);
    // The end comes first in list order, so the start is pushed onto `lines` last.
    EXPECT_EQ(lines.head, s);
    EXPECT_EQ(lines.tail, end);
    EXPECT_EQ(list.tail, mid);
    EXPECT_EQ(list.tail->listNext, nullptr);
    EXPECT_EQ(s->ringNext, mid);  // ring links untouched
    lines.Clear();
}

TEST_F(PointSystemTest, SnapToGridRoundsHalfUpToTheGrid) {
    struct Case {
        int32_t grid, in, out;
    } cases[] = {
        {5, 7, 5},     {5, 8, 10}, {5, -7, -5}, {5, -8, -10}, {5, 10, 10},
        {5, -15, -15}, {2, 1, 2},  {2, -1, 0},  {5, 0, 0},    {1000, INT_MAX, INT_MAX},
    };
    for (const Case &c : cases) {
        PointList l;
        l.AddPoint(c.in, c.in);
        l.SnapToGrid(c.grid);
        EXPECT_EQ(l.head->x, c.out) << c.grid << " " << c.in;
        EXPECT_EQ(l.head->y, c.out) << c.grid << " " << c.in;
        l.Clear();
    }
}

TEST_F(PointSystemTest, SetAndMaskFlagsAndPurgeDeleted) {
    PointNode *a = list.AddPoint(0, 0);
    PointNode *b = list.AddPoint(1, 0);
    PointNode *c = list.AddPoint(2, 0);
    list.SetFlags(PointNode::Visited | PointNode::Marked);
    list.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    EXPECT_EQ(b->flags, PointNode::Marked);
    a->flags |= PointNode::Deleted;
    c->flags |= PointNode::Deleted;
    EXPECT_EQ(list.PurgeDeleted(), 2);
    EXPECT_EQ(list.head, b);
    EXPECT_EQ(list.tail, b);
    EXPECT_EQ(list.points, 1);
    EXPECT_EQ(b->listNext, nullptr);
}

TEST_F(PointSystemTest, DropCollinearRemovesStraightPointsAndSpikes) {
    // (5,0) is straight, (10,5)->(10,8)->(10,5) is a spike tip at (10,8).
    MakeRing(list, {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 8}, {10, 5}, {10, 10}, {0, 10}});
    PointList tiny;
    MakeRing(tiny, {{1, 1}, {2, 2}});
    list.DropCollinear();
    tiny.DropCollinear();
    EXPECT_EQ(tiny.points, 0);
    EXPECT_EQ(tiny.head, nullptr);
    EXPECT_EQ(list.points, list.CountNodes());
    auto rings = fixtures::AllRings(list);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0], (Pts{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

TEST_F(PointSystemTest, SimplifyExactAndWithinTolerance) {
    // Exact: a spike and a straight point go, the corners stay.
    PointNode *r = MakeRing(list, {{0, 0}, {10, 0}, {15, 0}, {10, 0}, {10, 10}, {5, 10}, {0, 10}});
    EXPECT_EQ(list.Simplify(0), 3);
    EXPECT_EQ(list.points, 4);
    EXPECT_EQ(list.CountNodes(), 4);
    EXPECT_EQ(list.rings, 1);
    EXPECT_EQ(fixtures::Canonical(r), (Pts{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));

    // Tolerance 1: (10,1) lies 1 off the chord (0,0)->(20,0) and shares no x or y with its
    // ends, so it goes.
    PointList l;
    PointNode *s = MakeRing(l, {{0, 0}, {10, 1}, {20, 0}, {20, 10}, {0, 10}});
    EXPECT_EQ(l.Simplify(1), 1);
    EXPECT_EQ(fixtures::Canonical(s), (Pts{{0, 0}, {20, 0}, {20, 10}, {0, 10}}));
    l.Clear();

    // The L corner (20,0) lies 1 off the chord (0,0)->(20,1) but shares x with its end: kept.
    PointList el;
    PointNode *e = MakeRing(el, {{0, 0}, {20, 0}, {20, 1}, {30, 1}, {30, 10}, {0, 10}});
    EXPECT_EQ(el.Simplify(1), 0);
    EXPECT_EQ(PointList::RingSize(e), 6);
    el.Clear();

    // Three collinear points: the ring collapses and all its nodes go.
    PointList flat;
    MakeRing(flat, {{0, 0}, {5, 5}, {10, 10}});
    EXPECT_EQ(flat.Simplify(0), 3);
    EXPECT_EQ(flat.rings, 0);
    EXPECT_EQ(flat.points, 0);
    EXPECT_EQ(flat.head, nullptr);
}

// Straight and nearly straight vertices across the whole coordinate range, whose products of
// steps pass 2^64: a straight one goes, one a unit off the line stays.
TEST_F(PointSystemTest, SimplifyTellsStraightVerticesAcrossTheWholeRange) {
    constexpr int32_t kLo = INT32_MIN, kHi = INT32_MAX;
    struct Case {
        const char *name;
        Pts ring, want;
    } cases[] = {
        {"on the diagonal, midway",
         {{kLo, kLo}, {-1, -1}, {kHi - 1, kHi - 1}, {kLo, kHi}},
         {{kLo, kLo}, {kHi - 1, kHi - 1}, {kLo, kHi}}},
        {"a unit off the diagonal, midway",
         {{kLo, kLo}, {-1, 0}, {kHi - 1, kHi - 1}, {kLo, kHi}},
         {{kLo, kLo}, {-1, 0}, {kHi - 1, kHi - 1}, {kLo, kHi}}},
        {"on the diagonal, near its end",
         {{kLo, kLo}, {kHi - 2, kHi - 2}, {kHi - 1, kHi - 1}, {kLo, kHi}},
         {{kLo, kLo}, {kHi - 1, kHi - 1}, {kLo, kHi}}},
        // Products of steps near 2^64 whose difference, the cross product, is 1.
        {"a turn of cross product 1",
         {{kLo, kLo}, {kHi - 2, kHi - 3}, {kHi - 1, kHi - 2}, {kLo, kHi}},
         {{kLo, kLo}, {kHi - 2, kHi - 3}, {kHi - 1, kHi - 2}, {kLo, kHi}}},
    };
    for (const Case &c : cases) {
        PointList l;
        MakeRing(l, c.ring);
        MakeRing(list, c.want);
        l.Simplify(0);
        EXPECT_EQ(fixtures::AllRings(l), fixtures::AllRings(list)) << c.name;
        list.Clear();
        l.Clear();
    }
}

// Rings on a 4 x 4 grid, full of straight points, spikes and doubled vertices, with their
// vertices listed in random order, so that a pass deletes nodes both ahead of its walk and
// behind it and straightens turns it has passed already. Whatever the order, Simplify leaves
// no straight turn and no deleted node, counts what it removed, and a second call finds
// nothing; the turns are checked here by their own cross products.
TEST_F(PointSystemTest, SimplifyLeavesNoStraightTurnInAnyListOrder) {
    auto straight = [](const PointNode *a, const PointNode *b, const PointNode *c) {
        const int64_t ux = int64_t{b->x} - a->x, uy = int64_t{b->y} - a->y;
        const int64_t vx = int64_t{c->x} - a->x, vy = int64_t{c->y} - a->y;
        return ux * vy - uy * vx == 0;
    };
    std::mt19937 rng(23);
    for (int trial = 0; trial < 400; ++trial) {
        PointList l;
        const int ringCount = 1 + static_cast<int>(rng() % 4);
        std::vector<std::vector<PointNode *>> rings(ringCount);
        std::vector<int> order;
        for (int k = 0; k < ringCount; ++k) order.insert(order.end(), 3 + rng() % 10, k);
        std::shuffle(order.begin(), order.end(), rng);
        for (int k : order)
            rings[k].push_back(
                l.AddPoint(static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4)));
        for (auto &ring : rings)
            for (size_t i = 0; i < ring.size(); ++i)
                PointNode::Link(ring[i], ring[(i + 1) % ring.size()]);
        l.rings = ringCount;
        const int before = l.points;

        const int removed = l.Simplify(0);
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_EQ(removed, before - l.CountNodes());
        EXPECT_EQ(l.points, l.CountNodes());
        for (const PointNode *n = l.head; n; n = n->listNext) {
            EXPECT_FALSE(n->flags & PointNode::Deleted);
            EXPECT_FALSE(straight(n->ringPrev, n, n->ringNext));
            if (!n->listNext) {
                EXPECT_EQ(l.tail, n);
            }
        }
        EXPECT_EQ(static_cast<size_t>(l.rings), fixtures::AllRings(l).size());
        EXPECT_EQ(l.Simplify(0), 0);
        l.Clear();
    }
}

// Simplify as its contract reads: pass after pass over the list in order, each node's ring
// simplified from it exactly and collapsed rings deleted, until a pass removes nothing. On
// rings and open chains of a 3 x 3 grid, Simplify leaves the same nodes, in the same list
// order and ring links, and counts the same. The lists come in the orders that decide where
// a deleted node lies from the walk: at random; sorted by point, as a sweep makes rings; as
// rings walked and pushed at the head, a node's ring successor right before it; and so with
// some nodes moved into a tail sorted by point, as linked chain ends follow extracted rings.
// Long lists take the pass's search for nodes deleted behind it and its drop of those left
// stretch by stretch.
TEST_F(PointSystemTest, SimplifyMatchesPassesRepeatedUntilNothingChanges) {
    auto reference = [](PointList &l) {
        int total = 0;
        for (int removed = -1; removed != 0;) {
            removed = 0;
            for (PointNode *p = l.head; p; p = p->listNext) {
                if (p->flags & PointNode::Deleted) continue;
                const int r = PointList::SimplifyRing(p, 0);
                if (r > 0) removed += r;
                if (r < 0) {
                    PointList::MarkRingDeleted(p);
                    --l.rings;
                    removed += -r + (p->ringNext != p ? 1 : 0);
                }
            }
            l.PurgeDeleted();
            total += removed;
        }
        return total;
    };
    // Every node as its coordinates and the list positions of its ring neighbours.
    auto describe = [](const PointList &l) {
        std::map<const PointNode *, int> at;
        for (const PointNode *n = l.head; n; n = n->listNext)
            at.emplace(n, static_cast<int>(at.size()));
        auto index = [&](const PointNode *n) { return n ? at.at(n) : -1; };
        std::vector<std::vector<int>> d;
        for (const PointNode *n = l.head; n; n = n->listNext)
            d.push_back({n->x, n->y, index(n->ringNext), index(n->ringPrev)});
        d.push_back({index(l.tail), l.points, l.rings});
        return d;
    };
    enum class Order { Random, Sorted, PushedRings, PushedRingsSortedTail };
    struct Case {
        Order order;
        int maxRings;  // 1 up to this many
        int trials;
    };
    const Case cases[] = {{Order::Random, 5, 600},        {Order::Sorted, 5, 600},
                          {Order::PushedRings, 5, 600},   {Order::PushedRingsSortedTail, 5, 600},
                          {Order::Random, 1000, 6},       {Order::Sorted, 1000, 12},
                          {Order::PushedRings, 1000, 12}, {Order::PushedRingsSortedTail, 1000, 12}};
    for (const Case &c : cases) {
        for (int trial = 0; trial < c.trials; ++trial) {
            PointList lists[2];
            for (PointList &l : lists) {
                std::mt19937 rng(trial);
                const int ringCount =
                    c.maxRings > 5 ? c.maxRings : 1 + static_cast<int>(rng() % c.maxRings);
                std::vector<std::vector<PointNode *>> rings(ringCount);
                auto point = [&rng](PointList &to) {
                    const int32_t x = static_cast<int32_t>(rng() % 3);
                    return to.AddPoint(x, static_cast<int32_t>(rng() % 3));
                };
                if (c.order == Order::Random || c.order == Order::Sorted) {
                    std::vector<int> order;
                    for (int k = 0; k < ringCount; ++k)
                        order.insert(order.end(), 3 + rng() % 12, k);
                    std::shuffle(order.begin(), order.end(), rng);
                    for (int k : order) rings[k].push_back(point(l));
                    if (c.order == Order::Sorted) l.Sort(ComparePointsXY);
                } else {
                    PointList tail;
                    for (auto &ring : rings) {
                        const int size = 3 + static_cast<int>(rng() % 12);
                        for (int i = 0; i < size; ++i)
                            ring.push_back(point(
                                c.order == Order::PushedRingsSortedTail && rng() % 8 == 0 ? tail
                                                                                          : l));
                    }
                    tail.Sort(ComparePointsXY);
                    l.Append(tail);
                }
                for (auto &ring : rings) {
                    const bool open = rng() % 4 == 0;
                    for (size_t i = 0; i + (open ? 1 : 0) < ring.size(); ++i)
                        PointNode::Link(ring[i], ring[(i + 1) % ring.size()]);
                }
                l.rings = ringCount;
            }
            SCOPED_TRACE("order " + std::to_string(static_cast<int>(c.order)) + ", rings up to " +
                         std::to_string(c.maxRings) + ", trial " + std::to_string(trial));
            EXPECT_EQ(lists[0].Simplify(0), reference(lists[1]));
            EXPECT_EQ(describe(lists[0]), describe(lists[1]));
            for (PointList &l : lists) l.Clear();
        }
    }
}

TEST_F(PointSystemTest, SimplifyRingCountsAndCollapse) {
    PointList two;
    PointNode *t = MakeRing(two, {{0, 0}, {1, 1}});
    EXPECT_EQ(PointList::SimplifyRing(t, 0), -1);
    two.Clear();

    // Collinear points within any tolerance: the chord grows until the ring has closed.
    PointList thin;
    PointNode *p = MakeRing(thin, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(PointList::SimplifyRing(p, 1), -3);
    EXPECT_EQ(p->ringNext->x, 3);
    EXPECT_EQ(p->ringNext->ringNext, p);
    thin.Clear();
}

TEST_F(PointSystemTest, SortsAreStableAndAgree) {
    // Keys by x; y records input position.
    auto byX = [](const PointNode *a, const PointNode *b) {
        return a->x < b->x ? -1 : (a->x > b->x ? 1 : 0);
    };
    auto lessX = [](const PointNode *a, const PointNode *b) { return a->x < b->x ? -1 : 0; };
    std::mt19937 rng(9);
    for (int n : {0, 1, 2, 3, 5, 17, 64, 1000}) {
        for (int method = 0; method < 4; ++method) {
            PointList l;
            std::vector<std::pair<int32_t, int32_t>> expect;
            for (int i = 0; i < n; ++i) {
                int32_t key = static_cast<int32_t>(rng() % 7);
                // AddPoint pushes at the head: build in reverse so list order is i = 0, 1, ...
                expect.emplace_back(key, i);
            }
            for (int i = n - 1; i >= 0; --i) l.AddPoint(expect[i].first, expect[i].second);
            std::stable_sort(expect.begin(), expect.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            switch (method) {
                case 0:
                    l.Sort(byX);
                    break;
                case 1:
                    l.Sort(lessX);
                    break;
                case 2:
                    l.MergeSort(byX);
                    break;
                case 3:
                    PointList::QuickSort(l.head, l.tail, byX);
                    break;
            }
            Pts got;
            for (const PointNode *p = l.head; p; p = p->listNext) got.emplace_back(p->x, p->y);
            EXPECT_EQ(got, expect) << "n=" << n << " method=" << method;
            if (n) {
                EXPECT_EQ(l.tail->listNext, nullptr);
                EXPECT_EQ(l.tail->x, expect.back().first);
                EXPECT_EQ(l.tail->y, expect.back().second);
            }
            EXPECT_TRUE(PointList::IsSorted(l.head, byX));
            EXPECT_EQ(l.points, n);
            l.Clear();
        }
    }
    EXPECT_TRUE(PointList::IsSorted(nullptr, byX));
    list.AddPoint(1, 0);
    list.AddPoint(2, 0);
    EXPECT_FALSE(PointList::IsSorted(list.head, byX));
}

TEST_F(PointSystemTest, QuickSortOfAChainKeepsWhatFollowsIt) {
    for (int x : {9, 3, 5, 1, 7}) list.AddPoint(x, 0);  // list order 7 1 5 3 9
    PointNode *first = list.head;
    PointNode *last = first->listNext->listNext->listNext;  // 3
    PointList::QuickSort(first, last, [](const PointNode *a, const PointNode *b) {
        return a->x < b->x ? -1 : (a->x > b->x ? 1 : 0);
    });
    list.head = first;
    std::vector<int> got;
    for (const PointNode *p = list.head; p; p = p->listNext) got.push_back(p->x);
    EXPECT_EQ(got, (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(last->x, 7);
}

TEST_F(PointSystemTest, CompareOrdersByReservedKeyRingsPointsThenCoordinates) {
    PointList a, b;
    MakeRing(a, {{0, 0}, {1, 0}, {1, 1}});
    MakeRing(b, {{0, 0}, {1, 0}, {1, 1}});
    EXPECT_EQ(PointList::Compare(a, b), 0);
    b.head->y = 2;
    EXPECT_EQ(PointList::Compare(a, b), -1);
    EXPECT_EQ(PointList::Compare(b, a), 1);
    b.head->x = -1;
    EXPECT_EQ(PointList::Compare(a, b), 1);  // x decides before y
    b.points = 2;
    EXPECT_EQ(PointList::Compare(a, b), 1);
    b.rings = 2;
    EXPECT_EQ(PointList::Compare(a, b), -1);
    a.reserved[4] = 1;
    EXPECT_EQ(PointList::Compare(a, b), 1);
    b.points = 3;
    a.Clear();
    b.Clear();
}

TEST_F(PointSystemTest, PrintersWriteRingsAndNodes) {
    PointNode *r = MakeRing(list, {{1, 2}, {3, 4}, {5, 6}});
    r->flags = PointNode::Marked;
    PointNode *c = MakeChain(list, {{7, 8}, {9, 10}});
    testing::internal::CaptureStdout();
    PointList::PrintRing(r, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(1, 2, 2)\n(3, 4, 0)\n\n");
    testing::internal::CaptureStdout();
    PointList::PrintRing(c, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(7, 8, 0)\n(9, 10, 0)\nNULL\n\n");
    testing::internal::CaptureStdout();
    list.PrintNodes(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(9, 10, 0) <- (7, 8, 0)\n(7, 8, 0) -> (9, 10, 0)\n(5, 6, 0) -> (1, 2, 2)\n\n");
    PointList rings;
    MakeRing(rings, {{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(Captured([](PointList &l) { l.PrintRings(); }, rings),
              "Polygon:\n  (0, 1, 0)\n  (0, 0, 0)\n  (1, 0, 0)\n\n");
    for (const PointNode *p = rings.head; p; p = p->listNext) EXPECT_EQ(p->flags, 0);
    rings.Clear();
}

}  // namespace
