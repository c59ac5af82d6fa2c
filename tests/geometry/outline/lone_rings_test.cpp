// Lone rings: which rings a merge hands back as they are (checked against the merge engine
// itself on random rings) and which boxes stand apart.
#include "geometry/outline/lone_rings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using namespace fixtures;

namespace {

std::vector<Point> Points(const Pts &pts) {
    std::vector<Point> v;
    for (const auto &p : pts) v.emplace_back(p.first, p.second);
    return v;
}

Pts Reversed(Pts pts) {
    std::reverse(pts.begin(), pts.end());
    return pts;
}

// The ring without the vertices on the line of their neighbours, canonical.
Pts WithoutCollinear(const Pts &pts) {
    PointList list;
    MakeRing(list, pts);
    list.Simplify(0);
    Pts out = list.head ? Canonical(list.head) : Pts{};
    list.Clear();
    return out;
}

}  // namespace

TEST(LoneRings, SimpleRingWayByCase) {
    struct Case {
        const char *name;
        Pts ring;
        SimpleRing way;
    } cases[] = {
        {"triangle", {{0, 0}, {10, 0}, {0, 10}}, SimpleRing::CounterClockwise},
        {"sliver triangle", {{0, 0}, {100, 1}, {50, 1}}, SimpleRing::CounterClockwise},
        {"octagon with a vertex on an edge's line",
         {{3, 0}, {5, 0}, {7, 0}, {10, 3}, {10, 7}, {7, 10}, {3, 10}, {0, 7}, {0, 3}},
         SimpleRing::CounterClockwise},
        {"L shape",
         {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}},
         SimpleRing::CounterClockwise},
        {"L shape clockwise", Reversed({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}),
         SimpleRing::Clockwise},
        {"L shape across the whole range",
         {{INT32_MIN, INT32_MIN},
          {INT32_MAX, INT32_MIN},
          {INT32_MAX, 0},
          {0, 0},
          {0, INT32_MAX},
          {INT32_MIN, INT32_MAX}},
         SimpleRing::CounterClockwise},
        {"triangle across the whole range clockwise",
         {{INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}},
         SimpleRing::Clockwise},
        {"straight on across the whole range",
         {{INT32_MIN, 0}, {0, 0}, {INT32_MAX, 0}, {0, INT32_MAX}},
         SimpleRing::CounterClockwise},
        {"folds back across the whole range",
         {{INT32_MIN, 0}, {INT32_MAX, 0}, {0, 0}, {0, INT32_MAX}},
         SimpleRing::No},
        {"notched square clockwise, its lowest vertex beside the notch",
         Reversed({{0, 0}, {4, 0}, {5, 3}, {6, 0}, {10, 0}, {10, 10}, {0, 10}}),
         SimpleRing::Clockwise},
        {"folds back", {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, SimpleRing::No},
        {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, SimpleRing::No},
        {"pentagram, left turns only", {{0, 0}, {10, 6}, {-2, 6}, {8, 0}, {4, 10}}, SimpleRing::No},
        {"touches itself at a vertex",
         {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}},
         SimpleRing::No},
        {"vertex on a far edge",
         {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 0}, {0, 4}},
         SimpleRing::No},
        {"collinear overlap",
         {{0, 0}, {10, 0}, {10, 5}, {6, 5}, {6, 0}, {3, 0}, {3, 5}, {0, 5}},
         SimpleRing::No},
    };
    for (const Case &c : cases) EXPECT_EQ(SimpleRingWay(Points(c.ring)), c.way) << c.name;
    std::vector<Point> many;
    for (int i = 0; i < static_cast<int>(kMaxCheckedVertices) + 1; ++i)
        many.emplace_back(static_cast<int32_t>(1000 * std::cos(i * 0.19)),
                          static_cast<int32_t>(1000 * std::sin(i * 0.19)));
    EXPECT_EQ(SimpleRingWay(many), SimpleRing::No) << "more vertices than are checked";
}

// Whenever a ring is called simple, a merge of it alone gives it back (without vertices on
// their neighbours' line) when it runs counter-clockwise, and nothing when clockwise; it is
// told to have such vertices exactly when dropping them leaves fewer.
TEST(LoneRings, TheMergeKeepsWhatIsCalledSimple) {
    std::mt19937 rng(7919);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int simple = 0;
    for (int round = 0; round < 3000; ++round) {
        Pts ring;
        const int n = pick(3, 12);
        if (round % 3 == 0) {
            ring = RandomStar(rng, n, 0, 0, pick(2, 200));
        } else {
            // Corners anywhere near, often crossing, touching or on one line.
            for (int i = 0; i < n; ++i) ring.push_back({pick(-6, 6) * 3, pick(-6, 6) * 3});
        }
        if (round % 2) ring = Reversed(ring);
        Pts distinct;
        for (const auto &p : ring)
            if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
        while (distinct.size() > 1 && distinct.back() == distinct.front()) distinct.pop_back();
        const std::vector<Point> points = Points(distinct);
        bool straight = false;
        const SimpleRing way = SimpleRingWay(points.data(), points.size(), &straight);
        if (way == SimpleRing::No) continue;
        ++simple;
        EXPECT_EQ(straight, WithoutCollinear(distinct).size() < distinct.size())
            << "round " << round;
        PointList list, merged;
        MakeRing(list, distinct);
        MergeEngine::Run(&list, &merged, MergeOp::OR1, MergeOutput::Rings, MergeInput::Consumed);
        const std::vector<Pts> got = AllRings(merged);
        merged.Clear();
        const std::vector<Pts> want = way == SimpleRing::CounterClockwise
                                          ? std::vector<Pts>{WithoutCollinear(distinct)}
                                          : std::vector<Pts>{};
        EXPECT_EQ(got, want) << "round " << round << " " << Describe(got, want);
    }
    EXPECT_GT(simple, 1000);
}

// Every quicker test agrees with the test of every pair of edges, on rings monotone in x
// whose two chains nearly meet, rounded near-convex rings, and small fixtures of the ways a
// monotone ring can meet itself.
TEST(LoneRings, SimpleRingWayAgreesWithEveryPair) {
    struct Case {
        const char *name;
        Pts ring;
    } cases[] = {
        {"chains touch at a vertex", {{0, 0}, {5, 2}, {10, 0}, {10, 4}, {5, 2}, {0, 4}}},
        {"vertex of one chain on the other",
         {{0, 0}, {5, 3}, {10, 0}, {10, 6}, {6, 3}, {4, 3}, {0, 6}}},
        {"chains cross", {{0, 0}, {4, 5}, {10, 0}, {10, 3}, {0, 3}}},
        {"collinear overlap of the chains", {{0, 0}, {3, 2}, {7, 2}, {10, 0}, {8, 2}, {2, 2}}},
        {"spike along the lower chain", {{0, 0}, {10, 1}, {4, 1}, {10, 3}, {0, 3}}},
        {"vertical edges at both ends", {{0, 0}, {5, -1}, {10, 0}, {10, 4}, {5, 5}, {0, 4}}},
        {"vertical edges at both ends, crossed",
         {{0, 4}, {5, 2}, {10, 0}, {10, 4}, {5, 2}, {0, 0}}},
        {"vertical edges at the ends, one straight on",
         {{0, 0}, {5, 1}, {10, 0}, {10, 2}, {10, 4}, {5, 3}, {0, 4}}},
        {"ends swapped with a shared left end", {{0, 0}, {5, 2}, {10, 4}, {10, 0}, {5, 1}}},
        {"repeated x within the chains", {{0, 0}, {5, 1}, {5, 2}, {10, 0}, {10, 5}, {0, 5}}},
        {"upper chain below the lower", {{0, 0}, {5, 4}, {10, 0}, {5, 1}}},
        {"slight right turns, clockwise",
         Reversed({{0, 0}, {3, -2}, {6, -3}, {7, -3}, {9, -2}, {12, 0}, {9, 3}, {3, 3}})},
        {"whole range", {{INT32_MIN, 0}, {0, INT32_MIN}, {INT32_MAX, 0}, {0, 1}, {-1, INT32_MAX}}},
        {"whole range, a vertex on the far chain",
         {{INT32_MIN, INT32_MIN}, {0, 0}, {INT32_MAX, INT32_MIN}, {1, 0}, {-1, 0}}},
    };
    auto agree = [](const Pts &ring, const std::string &name) {
        const std::vector<Point> points = Points(ring);
        bool straight = false, pairsStraight = false;
        const SimpleRing way = SimpleRingWay(points.data(), points.size(), &straight);
        const SimpleRing pairs =
            SimpleRingWay(points.data(), points.size(), &pairsStraight, RingTest::EveryPair);
        EXPECT_EQ(way, pairs) << name;
        if (way != SimpleRing::No && pairs != SimpleRing::No) {
            EXPECT_EQ(straight, pairsStraight) << name;
        }
        return pairs;
    };
    for (const Case &c : cases) {
        agree(c.ring, c.name);
        agree(Reversed(c.ring), std::string(c.name) + " reversed");
    }
    std::mt19937 rng(104729);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int simple = 0;
    for (int round = 0; round < 20000; ++round) {
        Pts ring;
        if (round % 2 == 0) {
            // A circle or a grown triangle's arcs, rounded to the grid, with a unit of jitter.
            const int n = pick(3, 40), radius = pick(3, 300);
            std::vector<double> a(static_cast<size_t>(n));
            for (double &t : a) t = std::uniform_real_distribution<double>(0, 2 * M_PI)(rng);
            std::sort(a.begin(), a.end());
            for (double t : a)
                ring.push_back(
                    {static_cast<int32_t>(std::lround(radius * std::cos(t))) + pick(-1, 1),
                     static_cast<int32_t>(std::lround(radius * std::sin(t))) + pick(-1, 1)});
        } else {
            // Two chains over a few shared or repeated x, often crossing, touching or on one
            // line, with vertical edges at either end or not.
            const int width = pick(2, 12), rise = pick(1, 6), fall = pick(1, 6);
            const int low = pick(-3, 3), high = pick(-3, 3);
            ring.push_back({0, low});
            for (int i = 0; i < rise; ++i) ring.push_back({pick(0, width), pick(-4, 4)});
            std::sort(ring.begin() + 1, ring.end());
            ring.push_back({width, pick(-4, 4)});
            if (pick(0, 1)) ring.push_back({width, pick(-4, 4)});
            Pts back;
            for (int i = 0; i < fall; ++i) back.push_back({pick(0, width), pick(-4, 4)});
            std::sort(back.rbegin(), back.rend());
            ring.insert(ring.end(), back.begin(), back.end());
            if (pick(0, 1)) ring.push_back({0, high});
        }
        if (round % 4 >= 2) ring = Reversed(ring);
        Pts distinct;
        for (const auto &p : ring)
            if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
        while (distinct.size() > 1 && distinct.back() == distinct.front()) distinct.pop_back();
        if (distinct.size() < 3) continue;
        simple += agree(distinct, "round " + std::to_string(round)) != SimpleRing::No;
    }
    EXPECT_GT(simple, 3000);
}

TEST(LoneRings, MarkApartByCase) {
    struct Case {
        const char *name;
        std::vector<Box> boxes;
        std::vector<char> apart;
    } cases[] = {
        {"one box", {Box(0, 0, 10, 10)}, {1}},
        {"two units between", {Box(0, 0, 10, 10), Box(12, 0, 20, 10)}, {1, 1}},
        {"one unit between", {Box(0, 0, 10, 10), Box(11, 0, 20, 10)}, {0, 0}},
        {"one unit between, diagonally", {Box(0, 0, 10, 10), Box(11, 11, 20, 20)}, {0, 0}},
        {"two units between, diagonally", {Box(0, 0, 10, 10), Box(12, 12, 20, 20)}, {1, 1}},
        {"inside another",
         {Box(0, 0, 100, 100), Box(40, 40, 50, 50), Box(200, 0, 210, 9)},
         {0, 0, 1}},
        {"far apart, one much wider",
         {Box(-1000000, 0, 1000000, 5), Box(0, 100, 3, 103), Box(0, -100, 3, -97)},
         {1, 1, 1}},
        {"a point box on a side", {Box(0, 0, 10, 10), Box(10, 5, 10, 5)}, {0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<char> apart;
        EXPECT_TRUE(MarkApart(c.boxes, apart)) << c.name;
        EXPECT_EQ(apart, c.apart) << c.name;
    }
}

// Against every pair, on random fields dense and sparse, some with thousands of boxes so that
// cells gather many and a box meets boxes of a cell entered long before; a crowd too big to
// look through is given up as a whole.
TEST(LoneRings, MarkApartAgreesWithEveryPair) {
    std::mt19937 rng(104723);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 200; ++round) {
        const bool many = round % 10 == 9;
        const int n = many ? pick(500, 3000) : pick(1, 60),
                  field = many ? pick(1500, 4000) : pick(20, round % 4 ? 2000 : 200000),
                  size = pick(0, 80);
        std::vector<Box> boxes;
        for (int i = 0; i < n; ++i) {
            const int x = pick(0, field), y = pick(0, field);
            boxes.push_back(Box(x, y, x + pick(0, size), y + pick(0, size)));
        }
        std::vector<char> want(boxes.size(), 1), got;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Box &a = boxes[i], &b = boxes[j];
                if (b.x1 <= a.x2 + 1 && a.x1 <= b.x2 + 1 && b.y1 <= a.y2 + 1 && a.y1 <= b.y2 + 1)
                    want[i] = want[j] = 0;
            }
        ASSERT_TRUE(MarkApart(boxes, got)) << "round " << round;
        EXPECT_EQ(got, want) << "round " << round;
    }
    std::vector<Box> crowd(3000, Box(0, 0, 10, 10));
    std::vector<char> apart;
    EXPECT_FALSE(MarkApart(crowd, apart));
    EXPECT_EQ(apart, std::vector<char>(crowd.size(), 0));
}

// The look gives up exactly when the pairs sharing cells outnumber 16 per box and 1024: m
// equal boxes of side 10 fall in cells of 11 or 12 (about their mean side and 2), each in four,
// so 4 m (m - 1) / 2 pairs, which 27 boxes keep under the budget and 28 pass. Both the dense
// count and the sparse sort of cells (a box far off makes the grid sparse) judge so.
TEST(LoneRings, MarkApartGivesUpAtTheBudget) {
    for (bool sparse : {false, true})
        for (size_t m : {27, 28}) {
            std::vector<Box> boxes(m, Box(0, 0, 10, 10));
            if (sparse) boxes.push_back(Box(1000000, 0, 1000000, 0));
            std::vector<char> apart;
            const bool looked = MarkApart(boxes, apart);
            EXPECT_EQ(looked, m == 27) << m << (sparse ? " sparse" : " dense");
            std::vector<char> want(boxes.size(), 0);
            if (sparse && looked) want.back() = 1;
            EXPECT_EQ(apart, want) << m << (sparse ? " sparse" : " dense");
        }
}
