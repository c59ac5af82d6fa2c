#include "geometry/points/packed_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A list as Unpack must give it back: per node in list order its place, flags and the places
// of its ring neighbours, then the header.
struct Shape {
    std::vector<std::vector<int64_t>> nodes;
    std::vector<int32_t> header;
    bool operator==(const Shape &o) const { return nodes == o.nodes && header == o.header; }
};

Shape ShapeOf(const PointList &list, uint16_t flagMask) {
    std::map<const PointNode *, int64_t> place;
    int64_t i = 0;
    for (const PointNode *p = list.head; p; p = p->listNext) place[p] = i++;
    Shape s;
    for (const PointNode *p = list.head; p; p = p->listNext)
        s.nodes.push_back(
            {p->x, p->y, p->flags & flagMask, place.at(p->ringNext), place.at(p->ringPrev)});
    s.header = {list.points, list.rings};
    s.header.insert(s.header.end(), list.reserved, list.reserved + 5);
    return s;
}

// How a case lays its rings: each ring's nodes in a row following its next or its previous
// links, every other ring the other way round, or all nodes shuffled.
enum class Order : uint8_t { RowsAlongNext, RowsAlongPrev, Mixed, Shuffled };

// Random closed rings of 1 to 9 nodes laid in `order`; with `stray`, one node of the middle
// ring takes a flag the others lack; with `visited`, some nodes carry the walk mark.
void BuildRings(PointList &list, std::mt19937 &rng, int rings, Order order, bool stray,
                bool visited) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<PointNode *> laid;
    for (int r = 0; r < rings; ++r) {
        const int n = pick(1, 9);
        std::vector<PointNode *> ring;
        for (int k = 0; k < n; ++k) {
            PointNode *p = NewPoint(pick(-1000000, 1000000), pick(INT32_MIN, INT32_MAX));
            p->flags = PointNode::SecondInput;
            if (visited && pick(0, 2) == 0) p->flags |= PointNode::Visited;
            ring.push_back(p);
        }
        for (int k = 0; k < n; ++k) PointNode::Link(ring[k], ring[(k + 1) % n]);
        if (stray && r == rings / 2) ring[static_cast<size_t>(n - 1)]->flags |= PointNode::Marked;
        const bool backward =
            order == Order::RowsAlongPrev || (order == Order::Mixed && r % 2 == 1);
        if (backward) std::reverse(ring.begin(), ring.end());
        laid.insert(laid.end(), ring.begin(), ring.end());
    }
    if (order == Order::Shuffled) std::shuffle(laid.begin(), laid.end(), rng);
    for (PointNode *p : laid) AppendPoint(list, p);
    list.rings = rings;
    list.reserved[0] = 7;
    list.reserved[4] = -3;
}

// Lists of every layout: Pack leaves each as it was, Unpack rebuilds it node for node without
// the walk marks, and lists of rings in rows take 8 bytes a node and 4 a ring, the rest 14.
TEST(PackedList, RebuildsEveryListNodeForNode) {
    struct Case {
        const char *name;
        int rings;
        Order order;
        bool stray, visited, runs;
    };
    const Case cases[] = {
        {"no ring", 0, Order::RowsAlongNext, false, false, true},
        {"one ring along next", 1, Order::RowsAlongNext, false, false, true},
        {"rings along next", 40, Order::RowsAlongNext, false, false, true},
        {"rings along prev, some visited", 40, Order::RowsAlongPrev, false, true, true},
        {"rings turned either way", 40, Order::Mixed, false, false, false},
        {"a node flagged apart", 40, Order::RowsAlongPrev, true, false, false},
        {"nodes shuffled", 40, Order::Shuffled, false, true, false},
    };
    std::mt19937 rng(20261214);
    const uint16_t unvisited = static_cast<uint16_t>(~PointNode::Visited);
    for (const Case &c : cases) {
        for (int round = 0; round < 20; ++round) {
            const std::string label = std::string(c.name) + " round " + std::to_string(round);
            PointList list;
            BuildRings(list, rng, c.rings, c.order, c.stray, c.visited);
            const Shape before = ShapeOf(list, 0xffff);
            PackedList packed;
            packed.Pack(list);
            EXPECT_EQ(ShapeOf(list, 0xffff), before) << label;
            const size_t nodes = static_cast<size_t>(list.points);
            const size_t rings = static_cast<size_t>(c.rings);
            if (c.runs)
                EXPECT_EQ(packed.Bytes(), 8 * nodes + 4 * rings) << label;
            else
                EXPECT_EQ(packed.Bytes(), 14 * nodes) << label;
            list.Clear();
            PointList rebuilt;
            packed.Unpack(rebuilt);
            EXPECT_EQ(ShapeOf(rebuilt, 0xffff), [&] {
                Shape s = before;
                for (std::vector<int64_t> &n : s.nodes) n[2] &= unvisited;
                return s;
            }()) << label;
            EXPECT_EQ(packed.Bytes(), 0u) << label;
            rebuilt.Clear();
        }
    }
}

}  // namespace
