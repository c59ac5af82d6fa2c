// Edge value segments: gap filling, interpolation, overlaying in start order, coalescing and
// combining two channels.
#include "geometry/edges/edge_values.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace {

// A segment and its values in one channel.
struct Piece {
    int32_t x1, y1, x2, y2;
    // The channel's values at the piece's start and end. They are plain ints here, so a test can
    // pass out-of-range numbers and see what the segment stores.
    int vs, ve;
    // All six members must match, which lets EXPECT_EQ compare whole vectors of pieces. The stream
    // operator below lets gtest print the pieces that differ.
    bool operator==(const Piece &o) const {
        return std::tie(x1, y1, x2, y2, vs, ve) == std::tie(o.x1, o.y1, o.x2, o.y2, o.vs, o.ve);
    }
};

std::ostream &operator<<(std::ostream &os, const Piece &p) {
    return os << "(" << p.x1 << "," << p.y1 << ")-(" << p.x2 << "," << p.y2 << ") " << p.vs << "->"
              << p.ve;
}

// Appends one new segment per piece, in the order given and without sorting. Only channel c gets
// values, so each test reads back the channel it filled.
void Fill(EdgeValueList &list, const std::vector<Piece> &pieces, int c) {
    for (const Piece &p : pieces) {
        auto *s = new EdgeValueSeg(p.x1, p.y1, p.x2, p.y2);
        s->SetValues(c, p.vs, p.ve);
        list.Append(s);
    }
}

std::vector<Piece> Read(const EdgeValueList &list, int c) {
    std::vector<Piece> out;
    // Walks the raw links from head rather than trusting Count, so broken next pointers show up as
    // missing or extra pieces.
    for (const SListNode *n = list.list.head; n; n = n->next) {
        const EdgeValueSeg *s = EdgeValueList::Seg(n);
        out.push_back({s->x1, s->y1, s->x2, s->y2, s->start[c], s->end[c]});
    }
    return out;
}

// Builds an input list in the pieces' own order, flagged ascending or descending, and merges it
// into a fresh output. It also checks that the output keeps the direction flag and that Count
// agrees with the number of linked nodes.
std::vector<Piece> Merge(const std::vector<Piece> &in, uint8_t descending, int c = 0) {
    EdgeValueList input, output;
    input.descending = descending;
    Fill(input, in, c);
    input.MergeSorted(output, c);
    EXPECT_EQ(output.descending, descending);
    int counted = 0;
    for (const SListNode *n = output.list.head; n; n = n->next) ++counted;
    EXPECT_EQ(counted, output.Count());
    return Read(output, c);
}

// Split covers the whole edge. Stretches with no piece get the fill value in the channel, and the
// pieces given stay as they are. In the descending case the gaps run from 100 down to 80 and from
// 60 down to 0.
TEST(EdgeValues, SplitFillsTheGaps) {
    struct Case {
        const char *name;
        std::vector<Piece> in;
        Segment edge;
        std::vector<Piece> out;
    } cases[] = {
        {"empty", {}, Segment(0, 0, 100, 0), {{0, 0, 100, 0, 40, 40}}},
        {"inside",
         {{20, 0, 50, 0, 7, 7}},
         Segment(0, 0, 100, 0),
         {{0, 0, 20, 0, 40, 40}, {20, 0, 50, 0, 7, 7}, {50, 0, 100, 0, 40, 40}}},
        {"between and after",
         {{0, 0, 10, 0, 1, 1}, {30, 0, 40, 0, 2, 2}},
         Segment(0, 0, 40, 0),
         {{0, 0, 10, 0, 1, 1}, {10, 0, 30, 0, 40, 40}, {30, 0, 40, 0, 2, 2}}},
        {"descending",
         {{80, 0, 60, 0, 5, 5}},
         Segment(100, 0, 0, 0),
         {{100, 0, 80, 0, 40, 40}, {80, 0, 60, 0, 5, 5}, {60, 0, 0, 0, 40, 40}}},
    };
    for (const Case &c : cases) {
        EdgeValueList list;
        Fill(list, c.in, 0);
        // 40 is the value each gap piece carries at both ends; channel 0 is the one filled.
        list.Split(c.edge, 40, 0);
        EXPECT_EQ(Read(list, 0), c.out) << c.name;
        EXPECT_EQ(list.Count(), static_cast<int32_t>(c.out.size())) << c.name;
    }
}

// Values vary linearly with distance along the segment. At 25 of 100 from 10 to 30 the value is 10
// + 20 * 0.25 = 15. With 30 to 10 it is 25. On the slanted 0-50 segment, (3,4) is 5 of length 50,
// giving 5.
TEST(EdgeValues, InterpolationAndStoredRange) {
    EdgeValueSeg s(0, 0, 100, 0);
    s.SetValues(2, 10, 30);
    EXPECT_EQ(Interpolate(s, Point(25, 0), 2), 15);
    EXPECT_EQ(Interpolate(s, Point(0, 0), 2), 10);
    EXPECT_EQ(Interpolate(s, Point(100, 0), 2), 30);
    s.SetValues(1, 30, 10);
    EXPECT_EQ(Interpolate(s, Point(25, 0), 1), 25);
    EdgeValueSeg slanted(0, 0, 30, 40);
    slanted.SetValues(0, 0, 50);
    EXPECT_EQ(Interpolate(slanted, Point(3, 4), 0), 5);
    // Values saturate rather than wrap to a small distance.
    s.SetValues(3, 70000, -5);
    EXPECT_EQ(s.start[3], 65535);
    EXPECT_EQ(s.end[3], 0);
}

// Where pieces overlap, the output keeps the smaller value on each stretch and splits the larger
// piece around it. Output pieces come in start order whatever the input order.
TEST(EdgeValues, MergeKeepsTheSmallerValuePerStretch) {
    struct Case {
        const char *name;
        std::vector<Piece> in;
        uint8_t descending;
        std::vector<Piece> out;
    } cases[] = {
        {"short one smaller",
         {{0, 0, 100, 0, 8, 8}, {0, 0, 40, 0, 5, 5}},
         0,
         {{0, 0, 40, 0, 5, 5}, {40, 0, 100, 0, 8, 8}}},
        {"other order",
         {{0, 0, 40, 0, 5, 5}, {0, 0, 100, 0, 8, 8}},
         0,
         {{0, 0, 40, 0, 5, 5}, {40, 0, 100, 0, 8, 8}}},
        {"longer one smaller at the last cursor",
         {{0, 0, 40, 0, 5, 5}, {0, 0, 100, 0, 3, 3}},
         0,
         {{0, 0, 100, 0, 3, 3}}},
        {"longer one larger",
         {{0, 0, 40, 0, 5, 5}, {0, 0, 100, 0, 8, 8}},
         0,
         {{0, 0, 40, 0, 5, 5}, {40, 0, 100, 0, 8, 8}}},
        {"same span", {{0, 0, 50, 0, 9, 9}, {0, 0, 50, 0, 4, 6}}, 0, {{0, 0, 50, 0, 4, 6}}},
        {"starts inside",
         {{0, 0, 100, 0, 8, 8}, {30, 0, 60, 0, 2, 2}},
         0,
         {{0, 0, 30, 0, 8, 8}, {30, 0, 60, 0, 2, 2}, {60, 0, 100, 0, 8, 8}}},
        {"disjoint with a gap",
         {{50, 0, 60, 0, 2, 2}, {0, 0, 10, 0, 1, 1}},
         0,
         {{0, 0, 10, 0, 1, 1}, {50, 0, 60, 0, 2, 2}}},
        {"unsorted, overlapping the tail",
         {{60, 0, 100, 0, 9, 9}, {0, 0, 80, 0, 4, 4}},
         0,
         {{0, 0, 80, 0, 4, 4}, {80, 0, 100, 0, 9, 9}}},
        {"descending",
         {{100, 0, 0, 0, 8, 8}, {100, 0, 60, 0, 5, 5}, {30, 0, 0, 0, 1, 1}},
         1,
         {{100, 0, 60, 0, 5, 5}, {60, 0, 30, 0, 8, 8}, {30, 0, 0, 0, 1, 1}}},
        {"ramps cut where they cross",
         {{0, 0, 100, 0, 0, 100}, {0, 0, 100, 0, 50, 50}},
         0,
         {{0, 0, 100, 0, 0, 100}}},
    };
    // Each case runs through Merge, so the direction flag and link count are checked as well.
    for (const Case &c : cases) EXPECT_EQ(Merge(c.in, c.descending), c.out) << c.name;
}

// Neighbours are joined only when one ends where the next starts and the values keep the same
// slope. 10 to 20 over 50 followed by 20 to 30 over 50 gives one piece from 10 to 30. A change in
// slope or a gap keeps them apart.
TEST(EdgeValues, CoalesceJoinsOnlyLinearContinuations) {
    struct Case {
        const char *name;
        std::vector<Piece> in;
        std::vector<Piece> out;
    } cases[] = {
        {"one ramp", {{0, 0, 50, 0, 10, 20}, {50, 0, 100, 0, 20, 30}}, {{0, 0, 100, 0, 10, 30}}},
        {"kinked",
         {{0, 0, 50, 0, 10, 20}, {50, 0, 100, 0, 20, 20}},
         {{0, 0, 50, 0, 10, 20}, {50, 0, 100, 0, 20, 20}}},
        {"flat run of three",
         {{0, 0, 10, 0, 4, 4}, {10, 0, 20, 0, 4, 4}, {20, 0, 30, 0, 4, 4}},
         {{0, 0, 30, 0, 4, 4}}},
        {"gap between",
         {{0, 0, 10, 0, 4, 4}, {20, 0, 30, 0, 4, 4}},
         {{0, 0, 10, 0, 4, 4}, {20, 0, 30, 0, 4, 4}}},
    };
    for (const Case &c : cases) {
        EdgeValueList list;
        Fill(list, c.in, 1);
        list.Coalesce(1);
        EXPECT_EQ(Read(list, 1), c.out) << c.name;
        EXPECT_EQ(list.Count(), static_cast<int32_t>(c.out.size())) << c.name;
        // After nodes are dropped, tail must still name the last node and end the chain.
        ASSERT_NE(list.list.tail, nullptr);
        EXPECT_EQ(list.list.tail->next, nullptr);
    }
}

// Channel 1 of right is copied into channel 0 of left. Left is cut at both lists' breaks (20 and
// 40), giving three pieces. Left's channel-0 values, including its ramp, survive, and each piece
// takes right's channel-1 value for its stretch.
TEST(EdgeValues, MergeChannelCutsAtEitherListsBreaks) {
    EdgeValueList left, right;
    Fill(left, {{0, 0, 40, 0, 5, 5}, {40, 0, 100, 0, 10, 30}}, 0);
    Fill(right, {{0, 0, 20, 0, 7, 7}, {20, 0, 100, 0, 9, 9}}, 1);
    left.MergeChannel(right, 0, 1);
    EXPECT_EQ(
        Read(left, 0),
        (std::vector<Piece>{{0, 0, 20, 0, 5, 5}, {20, 0, 40, 0, 5, 5}, {40, 0, 100, 0, 10, 30}}));
    EXPECT_EQ(
        Read(left, 1),
        (std::vector<Piece>{{0, 0, 20, 0, 7, 7}, {20, 0, 40, 0, 9, 9}, {40, 0, 100, 0, 9, 9}}));
    EXPECT_EQ(left.Count(), 3);
}

// Random overlays against a sample-by-sample minimum: at every integer point the merged
// list carries the smallest value of the inputs covering it (up to rounding).
TEST(EdgeValues, MergeMatchesPointwiseMinimum) {
    // A fixed seed keeps the 300 rounds reproducible.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(0, 50), val(0, 40), count(1, 6), dir(0, 1);
    for (int round = 0; round < 300; ++round) {
        bool desc = dir(rng) == 1;
        std::vector<Piece> in;
        int n = count(rng);
        for (int i = 0; i < n; ++i) {
            int a = pos(rng), b = pos(rng);
            if (a == b) continue;
            // Orients every piece along the list direction: ascending pieces have x1 < x2,
            // descending ones x1 > x2.
            if ((a > b) != desc) std::swap(a, b);
            int v = val(rng);
            in.push_back({a, 0, b, 0, v, v});
        }
        if (in.empty()) continue;
        std::vector<Piece> out = Merge(in, desc ? 1 : 0);
        for (int x = 0; x <= 50; ++x) {
            // best is the smallest flat value of any input touching x, ends included. interior
            // says whether x lies strictly inside some input.
            int best = -1;
            bool interior = false;
            for (const Piece &p : in) {
                int lo = std::min(p.x1, p.x2), hi = std::max(p.x1, p.x2);
                if (x > lo && x < hi) interior = true;
                if (x >= lo && x <= hi && (best < 0 || p.vs < best)) best = p.vs;
            }
            if (!interior) continue;  // breaks and ends are shared by neighbours
            bool covered = false;
            for (const Piece &p : out) {
                int lo = std::min(p.x1, p.x2), hi = std::max(p.x1, p.x2);
                if (x > lo && x < hi) {
                    covered = true;
                    // Pieces here are flat, so their start value stands for the whole piece.
                    EXPECT_EQ(p.vs, best) << "round " << round << " x " << x;
                }
            }
            bool onBreak = false;
            for (const Piece &p : out) onBreak = onBreak || p.x1 == x || p.x2 == x;
            // An interior input point must be inside some output piece or exactly on an output
            // break.
            EXPECT_TRUE(covered || onBreak) << "round " << round << " x " << x;
        }
        for (size_t i = 1; i < out.size(); ++i) {
            // Consecutive output pieces must not overlap: in an ascending list each starts at or
            // after the previous one's end, and the reverse holds when descending.
            bool ordered = desc ? out[i].x1 <= out[i - 1].x2 : out[i].x1 >= out[i - 1].x2;
            EXPECT_TRUE(ordered) << "round " << round;
        }
    }
}

}  // namespace
