/*
 * Exercises ring-level PointList operations: jog removal, copying and cloning rings and chains
 * between lists, hole detection and the lowest-left vertex, hole selection, edge offsetting into
 * quads, and rings built from circle polygons. The fixture owns two lists. Most tests build input
 * in a with the fixtures' MakeRing or MakeChain and read the results from b. Copying and selection
 * must leave no Visited marks behind, while IsHole, LowestLeft and CloneRing leave Visited set for
 * their caller. The last test feeds every builder into one list and checks its links both intact
 * and after one back link is cut.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::Canonical;
using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::RingPoints;

namespace {

class RingOpsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        a.Clear();
        b.Clear();
    }
    // TearDown clears both lists even when an ASSERT ends a test early.
    PointList a, b;
};

// Copies must carry no flag bits at all, so marks on the source never leak into a destination.
void ExpectNoMarks(const PointList &l) {
    for (const PointNode *p = l.head; p; p = p->listNext) EXPECT_EQ(p->flags, 0);
}

TEST_F(RingOpsTest, JogFillRemovesShortSteps) {
    struct Case {
        const char *name;
        Pts ring;
        // The step (10,0)->(10,1) is 1 long. Size 2 removes its two ends, while size 1 keeps them,
        // so a step must be shorter than size to go.
        int32_t size;
        int removed;
        Pts result;  // canonical
    } cases[] = {
        {"step up, left turn",
         {{0, 0}, {10, 0}, {10, 1}, {20, 1}, {20, 10}, {0, 10}},
         2,
         2,
         {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
        {"same step, size 1",
         {{0, 0}, {10, 0}, {10, 1}, {20, 1}, {20, 10}, {0, 10}},
         1,
         0,
         {{0, 0}, {10, 0}, {10, 1}, {20, 1}, {20, 10}, {0, 10}}},
        {"step down, right turn: second pass",
         {{0, 1}, {10, 1}, {10, 0}, {20, 0}, {20, 10}, {0, 10}},
         2,
         2,
         {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
        {"first try meets a 45-degree edge, then the second pass",
         {{0, 0}, {10, 0}, {10, 1}, {12, -1}, {20, -1}, {20, 10}, {0, 10}},
         2,
         3,
         {{0, -1}, {20, -1}, {20, 10}, {0, 10}}},
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 5, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"unusable short edge stays",
         {{0, 0}, {10, 0}, {11, 2}, {20, 2}, {20, 10}, {0, 10}},
         5,
         0,
         {{0, 0}, {10, 0}, {11, 2}, {20, 2}, {20, 10}, {0, 10}}},
    };
    for (const Case &c : cases) {
        PointList l;
        MakeRing(l, c.ring);
        long double area = l.Area();
        EXPECT_EQ(l.JogFill(c.size), c.removed) << c.name;
        // JogFill must keep the points counter equal to the nodes still linked after it unlinks
        // some.
        EXPECT_EQ(l.points, l.CountNodes()) << c.name;
        auto rings = AllRings(l);
        ASSERT_EQ(rings.size(), 1u) << c.name;
        // The rings are compared in canonical form, so the node the ring happens to start from
        // after removal does not matter.
        EXPECT_EQ(rings[0], c.result) << c.name;
        EXPECT_EQ(l.Area() > 0, area > 0) << c.name;  // direction kept
        EXPECT_NO_THROW(l.CheckConnectivity()) << c.name;
        l.Clear();
    }
}

TEST_F(RingOpsTest, CopyRingStartsAtTheNodeAndKeepsDirection) {
    PointNode *r = MakeRing(a, {{0, 0}, {5, 0}, {5, 5}, {0, 5}});
    r->flags = PointNode::Marked;
    // The copy starts from the second vertex, so it begins at (5,0), and the Marked flag on the
    // source must not come across.
    PointList::CopyRing(b, r->ringNext);
    EXPECT_EQ(b.points, 4);
    EXPECT_EQ(b.rings, 1);
    const PointNode *first = b.tail;  // pushed first
    EXPECT_EQ(RingPoints(first), (Pts{{5, 0}, {5, 5}, {0, 5}, {0, 0}}));
    ExpectNoMarks(b);
    EXPECT_EQ(first->ringPrev->ringNext, first);
}

TEST_F(RingOpsTest, CopyAllCopiesRingsAndChainsOnceEach) {
    MakeRing(a, {{0, 0}, {5, 0}, {5, 5}});
    // A three-node chain whose middle node comes first in list order.
    PointNode *end = a.AddPoint(2, 2);
    PointNode *start = a.AddPoint(0, 2);
    PointNode *mid = a.AddPoint(1, 3);
    PointNode::Link(start, mid);
    PointNode::Link(mid, end);
    MakeChain(a, {{7, 7}, {8, 8}});
    a.rings = 5;  // stale on purpose: it is added as it stands
    b.rings = 1;
    // CopyAll returns a's ring count as it stands (5), and b's count becomes 1 + 5 = 6. The points
    // are 3 + 3 + 2 = 8.
    EXPECT_EQ(a.CopyAll(b), 5);
    EXPECT_EQ(b.rings, 6);
    EXPECT_EQ(b.points, 8);
    EXPECT_EQ(b.CountNodes(), 8);
    ExpectNoMarks(a);
    // Read the chains back from their starts.
    std::vector<Pts> chains;
    for (const PointNode *p = b.head; p; p = p->listNext) {
        // Only a chain's start lacks a back link, because every ring node has one, so this reads
        // each chain once.
        if (p->ringPrev) continue;
        Pts c;
        for (const PointNode *q = p; q; q = q->ringNext) c.emplace_back(q->x, q->y);
        chains.push_back(c);
    }
    std::sort(chains.begin(), chains.end());
    EXPECT_EQ(chains, (std::vector<Pts>{{{0, 2}, {1, 3}, {2, 2}}, {{7, 7}, {8, 8}}}));
    int ringNodes = 0;
    // The two-node chain contributes no node with both links.
    for (const PointNode *p = b.head; p; p = p->listNext) ringNodes += p->ringNext && p->ringPrev;
    EXPECT_EQ(ringNodes, 3 + 1);  // the ring and the chain's middle node
}

TEST_F(RingOpsTest, CopyMarkedRingsTakesRingsAndChainsWithAMark) {
    PointNode *marked = MakeRing(a, {{0, 0}, {5, 0}, {5, 5}});
    MakeRing(a, {{10, 0}, {15, 0}, {15, 5}});
    PointNode *chain = MakeChain(a, {{0, 9}, {3, 9}, {6, 9}});
    // One mark anywhere on a ring or chain selects all of it: the first ring and the chain give 3
    // + 3 = 6 points, and the unmarked ring stays behind.
    marked->ringNext->flags |= PointNode::Marked;
    chain->ringNext->ringNext->flags |= PointNode::Marked;
    EXPECT_EQ(a.CopyMarkedRings(b), 2);
    EXPECT_EQ(b.rings, 2);
    EXPECT_EQ(b.points, 6);
    // Only the Visited bit is required to be cleared in a. The Marked bits set above are not
    // checked.
    for (const PointNode *p = a.head; p; p = p->listNext)
        EXPECT_EQ(p->flags & PointNode::Visited, 0);
    ExpectNoMarks(b);
}

TEST_F(RingOpsTest, CloneRingMarksTheSourceAndReturnsTheCopyOfTheNode) {
    PointNode *r = MakeRing(a, {{0, 0}, {5, 0}, {5, 5}});
    // Unlike CopyRing, this leaves b's ring count at 0 and returns the copy of the node passed in,
    // not the first node pushed.
    PointNode *copy = PointList::CloneRing(b, r->ringNext);
    EXPECT_EQ(copy->x, 5);
    EXPECT_EQ(copy->y, 0);
    EXPECT_EQ(RingPoints(copy), (Pts{{5, 0}, {5, 5}, {0, 0}}));
    EXPECT_EQ(b.points, 3);
    EXPECT_EQ(b.rings, 0);
    // Each source node is left with exactly Visited set; the last test masks that bit off before
    // CopyAll.
    for (const PointNode *p = a.head; p; p = p->listNext) EXPECT_EQ(p->flags, PointNode::Visited);

    PointNode *single = a.AddPoint(9, 9);
    // A node linked to itself is the smallest ring, and its clone must likewise point to itself
    // both ways.
    PointNode::Link(single, single);
    PointNode *one = PointList::CloneRing(b, single);
    EXPECT_EQ(one->ringNext, one);
    EXPECT_EQ(one->ringPrev, one);
}

TEST_F(RingOpsTest, HolesAndTheReferenceVertex) {
    PointNode *cw = MakeRing(a, {{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    PointNode *hole = PointList::IsHole(cw);
    ASSERT_NE(hole, nullptr);
    // The node returned for this clockwise square is (0,10), not the lowest-left (0,0) that
    // LowestLeft finds below.
    EXPECT_EQ(fixtures::Xy(hole), std::make_pair(0, 10));
    PointNode *low = PointList::LowestLeft(cw->ringNext);
    EXPECT_EQ(fixtures::Xy(low), std::make_pair(0, 0));
    for (const PointNode *p = a.head; p; p = p->listNext)
        EXPECT_EQ(p->flags, PointNode::Visited);  // left for the caller
    // MaskFlags keeps only the bits in its argument, so 0 clears the Visited bits IsHole and
    // LowestLeft left behind.
    a.MaskFlags(0);

    PointNode *ccw = MakeRing(b, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(PointList::IsHole(ccw), nullptr);
    PointNode *single = b.AddPoint(3, 3);
    PointNode::Link(single, single);
    // A one-node ring encloses no area, so it cannot be a hole.
    EXPECT_EQ(PointList::IsHole(single), nullptr);

    // Two coincident lowest-left points: the first met going round from the start.
    PointList dup;
    // (0,0) appears at indices 1 and 3. Starting at (5,5) meets index 1 first, and starting at
    // index 2 meets index 3 first.
    PointNode *d = MakeRing(dup, {{5, 5}, {0, 0}, {4, 1}, {0, 0}, {1, 4}});
    PointNode *firstDup = d->ringNext, *secondDup = firstDup->ringNext->ringNext;
    EXPECT_EQ(PointList::LowestLeft(d), firstDup);
    EXPECT_EQ(PointList::LowestLeft(firstDup->ringNext), secondDup);
    dup.Clear();
}

// A ring through its leftmost point twice (loops meeting there) may turn there once each
// way: only the pass along the lowest edge there tells the direction, and the hole cut starts
// from it (the side up from the point lies between that edge and the highest), whichever
// node the walk starts from.
TEST_F(RingOpsTest, HoleOfARingThroughItsLeftmostPointTwice) {
    struct Case {
        const char *name;
        Pts ring;
        bool hole;
        std::pair<int32_t, int32_t> prev, next;  // the neighbours of the pass, for a hole
    };
    const Case cases[] = {
        {"loops meeting at it, counter-clockwise",
         {{12, 20}, {22, 15}, {16, 19}, {12, 20}, {16, 21}, {22, 25}},
         false,
         {},
         {}},
        {"the same clockwise",
         {{22, 25}, {16, 21}, {12, 20}, {16, 19}, {22, 15}, {12, 20}},
         true,
         {22, 15},
         {22, 25}},
        {"45-degree loops, one with a vertical edge, clockwise",
         {{12, 20}, {16, 24}, {16, 20}, {12, 20}, {16, 16}, {12, 16}},
         true,
         {12, 16},
         {16, 24}},
        {"an island touching its hole there",
         {{0, 0}, {10, 10}, {10, -10}, {0, 0}, {6, -2}, {6, 2}},
         true,
         {10, -10},
         {6, -2}},
        {"a hole touching its ring there",
         {{0, 0}, {6, 2}, {6, -2}, {0, 0}, {10, -10}, {10, 10}},
         false,
         {},
         {}},
    };
    for (const Case &c : cases) {
        for (size_t start = 0; start < c.ring.size(); ++start) {
            PointList l;
            PointNode *node = MakeRing(l, c.ring);
            // MakeRing returns the first vertex, so stepping start times selects the start-th
            // vertex as the walk's beginning.
            for (size_t k = 0; k < start; ++k) node = node->ringNext;
            PointNode *hole = PointList::IsHole(node);
            EXPECT_EQ(hole != nullptr, c.hole) << c.name << " from " << start;
            // The neighbours are compared only when a hole was both expected and found, since the
            // non-hole cases leave prev and next empty.
            if (hole && c.hole) {
                EXPECT_EQ(fixtures::Xy(hole->ringPrev), c.prev) << c.name << " from " << start;
                EXPECT_EQ(fixtures::Xy(hole->ringNext), c.next) << c.name << " from " << start;
            }
            l.Clear();
        }
    }
}

TEST_F(RingOpsTest, SelectHolesMarksOrCopies) {
    MakeRing(a, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // A lone counter-clockwise ring has no holes: the count is 0 and no node is marked.
    EXPECT_EQ(a.SelectHoles(nullptr, false), 0);
    ExpectNoMarks(a);

    MakeRing(a, {{2, 2}, {2, 8}, {8, 8}, {8, 2}});  // the hole, clockwise
    // With no destination, holes are only marked: HoleStart goes on one node, (2,8), and Visited
    // must be gone afterwards.
    EXPECT_EQ(a.SelectHoles(nullptr, false), 1);
    int marks = 0;
    for (const PointNode *p = a.head; p; p = p->listNext) {
        EXPECT_EQ(p->flags & PointNode::Visited, 0);
        if (p->flags & PointNode::HoleStart) {
            ++marks;
            EXPECT_EQ(fixtures::Xy(p), std::make_pair(2, 8));
        }
    }
    EXPECT_EQ(marks, 1);
    a.MaskFlags(0);

    // With a destination, the hole is copied into b starting from (2,8), and b's ring count goes
    // up by one.
    EXPECT_EQ(a.SelectHoles(&b, false), 1);
    ASSERT_EQ(b.rings, 1);
    EXPECT_EQ(RingPoints(b.tail), (Pts{{2, 8}, {8, 8}, {8, 2}, {2, 2}}));
    b.Clear();

    // true copies the rings that are not holes, here the outer square, though the return is still
    // 1.
    EXPECT_EQ(a.SelectHoles(&b, true), 1);
    auto rings = AllRings(b);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0], (Pts{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    ExpectNoMarks(a);
}

TEST_F(RingOpsTest, EdgeOperationsMoveEveryEdge) {
    MakeChain(a, {{0, 0}, {10, 0}});
    // The rightward edge becomes one quad: distance 3 puts it below the edge, at y = -3, that is,
    // to its right.
    a.EdgesToQuads(3, b);
    EXPECT_EQ(b.points, 4);
    EXPECT_EQ(b.rings, 0);
    EXPECT_EQ(RingPoints(b.tail), (Pts{{0, -3}, {10, -3}, {10, 0}, {0, 0}}));
    b.Clear();
    // A negative distance puts the quad above, and the positive doubled area shows it still runs
    // counter-clockwise.
    a.EdgesToQuads(-3, b);
    EXPECT_EQ(RingPoints(b.tail), (Pts{{0, 0}, {10, 0}, {10, 3}, {0, 3}}));
    EXPECT_GT(PointList::SignedArea2(b.tail), 0);

    // ShiftEdges moves the chain's edge in place by 5 to its right, and ExtendEdges(2) then
    // lengthens it by 2 at each end.
    a.ShiftEdges(5);
    const PointNode *start = a.tail;
    EXPECT_EQ(RingPoints(start), (Pts{{0, -5}, {10, -5}}));
    a.ExtendEdges(2);
    EXPECT_EQ(RingPoints(start), (Pts{{-2, -5}, {12, -5}}));
}

TEST_F(RingOpsTest, RingsFromCircles) {
    CircleRecord c;
    c.cx = 10;
    c.cy = 20;
    c.radius = 100;
    c.count = 8;
    CircleToPolygon(c);
    ASSERT_EQ(c.vertices.size(), 8u);

    // Taking the whole circle leaves the ring count at 0, so that count is the caller's to keep.
    a.FromCircle(c, 0, 0);
    EXPECT_EQ(a.points, 8);
    EXPECT_EQ(a.rings, 0);
    Pts whole;
    for (const Point &v : c.vertices) whole.emplace_back(v.x, v.y);
    EXPECT_EQ(RingPoints(a.head), whole);  // appended at the tail: list order is ring order
    EXPECT_EQ(a.head->ringPrev, a.tail);
    a.Clear();

    a.FromCircle(c, 0, 2);  // a quarter: vertices 0 and 1, vertex 2, the centre
    EXPECT_EQ(RingPoints(a.head), (Pts{whole[0], whole[1], whole[2], {10, 20}}));
    a.Clear();

    CircleRecord inner = c;
    inner.radius = 50;
    inner.count = 8;
    CircleToPolygon(inner);
    // The band runs outer vertices 1 to 3 forward, then inner vertices 3 to 1 back, making one
    // closed ring of 6 points.
    a.FromCircleBand(c, inner, 1, 3);
    Pts band{whole[1], whole[2], whole[3]};
    for (int i : {3, 2, 1}) band.emplace_back(inner.vertices[i].x, inner.vertices[i].y);
    EXPECT_EQ(RingPoints(a.head), band);
    EXPECT_EQ(a.points, 6);
    EXPECT_NO_THROW(a.CheckConnectivity());
}

TEST_F(RingOpsTest, EveryBuilderMakesConnectedRings) {
    // A fixed seed keeps every round, and the node chosen for cutting, reproducible.
    std::mt19937 rng(21);
    for (int round = 0; round < 20; ++round) {
        PointList src, all;
        PointNode *star = MakeRing(src, fixtures::RandomStar(rng, 3 + round * 3, 0, 0, 5000));
        src.AddBox(Box(round, round, round + 7, round + 9), round % 2);
        all.AddBox(Box(-round, 0, 3, 4 + round), 0);
        PointList::CopyRing(all, star);
        PointList::CloneRing(all, star);
        // Clears the Visited bits CloneRing left on src before CopyAll walks it.
        src.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
        src.CopyAll(all);
        // 3 - round % 7 runs from 3 down to -3, so quads are built on both sides and at zero
        // distance.
        src.EdgesToQuads(3 - round % 7, all);
        CircleRecord c;
        c.radius = 100 + round;
        c.count = 3 + round;
        CircleToPolygon(c);
        all.FromCircle(c, 0, 0);
        all.FromCircle(c, round, round + 2);
        CircleRecord inner = c;
        inner.radius = 50;
        CircleToPolygon(inner);
        all.FromCircleBand(c, inner, 0, round);
        EXPECT_FALSE(all.HasOpenChains());
        EXPECT_NO_THROW(all.CheckConnectivity()) << round;
        EXPECT_EQ(all.points, all.CountNodes());

        // Cut one ring open anywhere: the check must notice.
        PointNode *victim = all.head;
        // Walks 0 to points - 1 steps down the list to pick the node whose successor's back link
        // is cut.
        for (int k = static_cast<int>(rng() % static_cast<unsigned>(all.points)); k > 0; --k)
            victim = victim->listNext;
        // Only a back link is broken and every forward walk still closes, so the check must look
        // at back links too.
        victim->ringNext->ringPrev = nullptr;
        try {
            all.CheckConnectivity();
            ADD_FAILURE() << "no throw in round " << round;
        } catch (const Error &e) {
            EXPECT_STREQ(e.Message(), "Polygon lost connectivity");
            EXPECT_STREQ(e.DomainText(), "DRC");
        }
        src.Clear();
        all.Clear();
    }
}

}  // namespace
