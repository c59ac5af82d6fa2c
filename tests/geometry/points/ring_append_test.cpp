/*
 * Checks that AppendRing, and AppendRingVertex followed by CloseRing, build the same closed,
 * doubly linked ring in a PointList. Each node must carry the given flags and be pushed at the
 * list head. ExpectRing walks the ring forward from its first node, checking coordinates, flags
 * and that each forward link is mirrored by a back link, then checks that the list order is the
 * ring reversed. Only the whole-ring call is expected to add to the ring count, and an empty input
 * must return null and leave the list as it was.
 */
#include "geometry/points/ring_append.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every node's ring neighbours in both directions, its flags, and the list order.
void ExpectRing(const PointList &list, const PointNode *first, const std::vector<Point> &ring,
                uint16_t flags, const char *name) {
    const size_t n = ring.size();
    const PointNode *p = first;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(Point(p->x, p->y), ring[i]) << name << " vertex " << i;
        EXPECT_EQ(p->flags, flags) << name;
        EXPECT_EQ(p->ringNext->ringPrev, p) << name;
        p = p->ringNext;
    }
    EXPECT_EQ(p, first) << name << ": the ring closes after its last vertex";
    // Pushed at the head: list order runs backwards from the last vertex.
    std::vector<Point> listOrder;
    for (const PointNode *q = list.head; q; q = q->listNext) listOrder.emplace_back(q->x, q->y);
    EXPECT_EQ(listOrder, std::vector<Point>(ring.rbegin(), ring.rend())) << name;
}

TEST(RingAppend, WholeRingsAndRingsVertexByVertex) {
    struct Case {
        const char *name;
        std::vector<Point> ring;
        uint16_t flags;
    };
    const Case cases[] = {
        {"one vertex", {{3, 4}}, 0},
        {"two vertices", {{0, 0}, {5, 5}}, 0},
        {"triangle, tagged", {{0, 0}, {10, 0}, {0, 10}}, PointNode::SecondInput},
        {"repeated vertex", {{0, 0}, {4, 0}, {4, 0}, {4, 4}}, 0},
    };
    for (const Case &c : cases) {
        PointList whole;
        // Starting from 2 shows that AppendRing adds one to the existing count instead of setting
        // it: 2 becomes 3.
        whole.rings = 2;
        const PointNode *first = AppendRing(whole, c.ring, c.flags);
        ExpectRing(whole, first, c.ring, c.flags, c.name);
        EXPECT_EQ(whole.rings, 3) << c.name;
        EXPECT_EQ(whole.points, static_cast<int32_t>(c.ring.size())) << c.name;
        whole.Clear();

        // The vertex form builds the same ring and leaves the count to its caller.
        PointList byVertex;
        // Both begin null, and the calls carry them between vertices; ExpectRing then requires
        // start to be the first vertex.
        PointNode *start = nullptr, *last = nullptr;
        for (const Point &p : c.ring) AppendRingVertex(byVertex, start, last, p, c.flags);
        // Without this, the last vertex's forward link never returns to start, and the closing
        // check in ExpectRing fails.
        CloseRing(start, last);
        ExpectRing(byVertex, start, c.ring, c.flags, c.name);
        EXPECT_EQ(byVertex.rings, 0) << c.name;
        byVertex.Clear();
    }

    PointList empty;
    EXPECT_EQ(AppendRing(empty, std::vector<Point>()), nullptr);
    EXPECT_EQ(empty.head, nullptr);
    EXPECT_EQ(empty.rings, 0);
}

}  // namespace
