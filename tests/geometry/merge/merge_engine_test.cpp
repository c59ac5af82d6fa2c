#include "geometry/merge/merge_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "geometry/merge/chain_sink.h"
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/outline/polygon_repair.h"
#include "tests/geometry/boolean_oracle.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

const Pts kSquareA = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Pts kSquareB = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};

// First-input rings, second-input rings (tagged), into one list.
void Inputs(PointList &in, const std::vector<Pts> &first, const std::vector<Pts> &second) {
    for (const Pts &r : first) MakeRing(in, r);
    PointList b;
    for (const Pts &r : second) MakeRing(b, r);
    b.SetFlags(PointNode::SecondInput);
    in.Append(b);
}

long double Area(const PointList &l) {
    return l.Area();
}

struct WorkedCase {
    const char *name;
    std::vector<Pts> first, second;
    MergeOp code;
    std::vector<Pts> rings;  // canonical, sorted
    long double area;
};

TEST(MergeEngine, WorkedCases) {
    const WorkedCase cases[] = {
        {"merge of two overlapping squares",
         {kSquareA, kSquareB},
         {},
         MergeOp::OR1,
         {{{0, 0}, {10, 0}, {10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 10}, {0, 10}}},
         175},
        {"AND", {kSquareA}, {kSquareB}, MergeOp::AND, {{{5, 5}, {10, 5}, {10, 10}, {5, 10}}}, 25},
        {"DIFF",
         {kSquareA},
         {kSquareB},
         MergeOp::DIFF,
         {{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}},
         75},
        {"XOR: two rings touching at corners",
         {kSquareA},
         {kSquareB},
         MergeOp::XOR,
         {{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}},
          {{5, 10}, {10, 10}, {10, 5}, {15, 5}, {15, 15}, {5, 15}}},
         150},
        {"OR of identical squares", {kSquareA}, {kSquareA}, MergeOp::OR, {kSquareA}, 100},
        {"OR of identical squares in one input",
         {kSquareA, kSquareA},
         {},
         MergeOp::OR,
         {kSquareA},
         100},
        {"merge of squares sharing an edge",
         {kSquareA, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}},
         {},
         MergeOp::OR1,
         {{{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
         200},
        {"outer square minus inner one: ring and clockwise hole",
         {{{0, 0}, {30, 0}, {30, 30}, {0, 30}}},
         {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
         MergeOp::DIFF,
         {{{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{10, 10}, {10, 20}, {20, 20}, {20, 10}}},
         800},
        {"self-overlap",
         {kSquareA, kSquareB},
         {},
         MergeOp::AND1,
         {{{5, 5}, {10, 5}, {10, 10}, {5, 10}}},
         25},
        {"self-overlap of disjoint squares",
         {kSquareA, {{20, 0}, {30, 0}, {30, 10}, {20, 10}}},
         {},
         MergeOp::AND1,
         {},
         0},
        {"negative region of counter-clockwise rings",
         {kSquareA, kSquareB},
         {},
         MergeOp::NEGATIVE,
         {},
         0},
        {"codes served by the Relational DB only", {kSquareA}, {kSquareB}, MergeOp::DIFF2, {}, 0},
        {"AND of 45-degree triangles, off the Manhattan path",
         {{{0, 0}, {10, 0}, {0, 10}}},
         {{{0, 0}, {10, 0}, {10, 10}}},
         MergeOp::AND,
         {{{0, 0}, {10, 0}, {5, 5}}},
         25},
    };
    // Whatever the caller does with the input afterwards, the result is the same; a consumed
    // input comes back empty.
    for (MergeInput input : {MergeInput::Split, MergeInput::Consumed})
        for (const WorkedCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (input == MergeInput::Consumed ? ", input consumed" : ""));
            PointList in, out;
            Inputs(in, c.first, c.second);
            MergeEngine::Run(&in, &out, c.code, MergeOutput::Rings, input);
            EXPECT_TRUE(oracle::WellFormed(out));
            EXPECT_EQ(AllRings(out), c.rings);
            EXPECT_EQ(Area(out), c.area);
            if (input == MergeInput::Consumed) {
                EXPECT_EQ(in.head, nullptr);
            }
            in.Clear();
            out.Clear();
        }
}

// A list as the printers read it: in list order, each node's point, flags and the list
// positions of its ring neighbours (-1 for none).
std::vector<std::vector<int64_t>> ListShape(const PointList &list) {
    std::unordered_map<const PointNode *, int64_t> at;
    int64_t i = 0;
    for (const PointNode *n = list.head; n; n = n->listNext) at[n] = i++;
    auto place = [&at](const PointNode *n) { return n ? at.at(n) : -1; };
    std::vector<std::vector<int64_t>> shape;
    for (const PointNode *n = list.head; n; n = n->listNext)
        shape.push_back({n->x, n->y, n->flags, place(n->ringNext), place(n->ringPrev)});
    return shape;
}

// The union of `rings` made consuming its input comes out node for node as the one made
// from a copy, and leaves the input empty.
void ExpectConsumedUnionAsCopied(const std::vector<Pts> &rings) {
    PointList kept, consumed, fromKept, fromConsumed;
    for (const Pts &r : rings) {
        MakeRing(kept, r);
        MakeRing(consumed, r);
    }
    SCOPED_TRACE(fixtures::Describe(rings, {}));
    MergeEngine::Run(&kept, &fromKept, MergeOp::OR1, MergeOutput::Rings, MergeInput::Split);
    MergeEngine::Run(&consumed, &fromConsumed, MergeOp::OR1, MergeOutput::Rings,
                     MergeInput::Consumed);
    EXPECT_EQ(consumed.head, nullptr);
    EXPECT_EQ(fromConsumed.points, fromKept.points);
    EXPECT_EQ(ListShape(fromConsumed), ListShape(fromKept));
    kept.Clear();
    fromKept.Clear();
    fromConsumed.Clear();
}

// The union of a layer it may consume is made of the layer's own vertices, and must come out
// as the copies made from a layer that stays: node for node in list order, links and flags
// alike. Random layers of any-angle stars, self-crossing rings of few vertices, 45-degree
// shapes and repeated rings, so that rings cross, touch, overlap and lie on one another.
TEST(MergeEngine, ConsumedUnionComesOutAsTheCopiedOne) {
    std::mt19937 rng(2718);
    std::uniform_int_distribution<int> coord(0, 60), kind(0, 3), count(1, 8), corners(3, 7);
    for (int iter = 0; iter < 400; ++iter) {
        std::vector<Pts> rings;
        for (int k = count(rng); k > 0; --k) {
            switch (kind(rng)) {
                case 0:
                    rings.push_back(fixtures::RandomStar(rng, corners(rng), coord(rng), coord(rng),
                                                         1 + coord(rng) / 2));
                    break;
                case 1: {
                    Pts r;
                    for (int c = corners(rng); c > 0; --c) r.emplace_back(coord(rng), coord(rng));
                    rings.push_back(r);
                    break;
                }
                case 2: {
                    const int x = 2 * (coord(rng) / 2), y = 2 * (coord(rng) / 2),
                              d = 2 + coord(rng);
                    rings.push_back({{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d + d}});
                    break;
                }
                default:
                    if (!rings.empty()) rings.push_back(rings[rng() % rings.size()]);
                    break;
            }
        }
        ExpectConsumedUnionAsCopied(rings);
        if (::testing::Test::HasFailure()) return;
    }
}

// Rings whose corners come mostly from a small lattice meet at its points in crowds: loops of
// the union touch there, with chain ends and vertices the union keeps at one point, where
// passes are paired anew in list order. The consumed union must still come out node for node
// as the copied one. Any-angle rings leave the Relational DB in order; 45-degree triangles and
// diamonds crossing off their corners leave it with the vertices the sweep split at its head.
TEST(MergeEngine, ConsumedUnionPairsCrowdedPointsAsTheCopiedOne) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> lattice(0, 3), free(0, 30), count(6, 14), corners(3, 6),
        coin(0, 3), size(1, 3);
    auto anyAngle = [&]() {
        Pts r;
        for (int c = corners(rng); c > 0; --c) {
            if (coin(rng))
                r.emplace_back(10 * lattice(rng), 10 * lattice(rng));
            else
                r.emplace_back(free(rng), free(rng));
        }
        return r;
    };
    auto fortyFive = [&]() {
        const int x = 4 * lattice(rng), y = 4 * lattice(rng), d = 2 * size(rng);
        switch (coin(rng)) {
            case 0:
                return Pts{{x, y}, {x + 2 * d, y}, {x, y + 2 * d}};
            case 1:
                return Pts{{x, y}, {x, y + 2 * d}, {x - 2 * d, y}};
            case 2:
                return Pts{{x, y}, {x + d, y + d}, {x, y + 2 * d}, {x - d, y + d}};
            default:
                return Pts{{x, y}, {x + 2 * d, y + 2 * d}, {x + 2 * d, y}, {x, y + 2 * d}};
        }
    };
    for (int iter = 0; iter < 800; ++iter) {
        std::vector<Pts> rings;
        for (int k = count(rng); k > 0; --k) rings.push_back(iter % 2 ? fortyFive() : anyAngle());
        ExpectConsumedUnionAsCopied(rings);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(MergeEngine, HoleCutJoinsTheHoleToTheRingAbove) {
    PointList in, out;
    Inputs(in, {{{0, 0}, {30, 0}, {30, 30}, {0, 30}}}, {{{10, 10}, {20, 10}, {20, 20}, {10, 20}}});
    MergeEngine::Run(&in, &out, MergeOp::DIFF, MergeOutput::Rings);
    in.Clear();
    MergeEngine::Run(&out, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    EXPECT_EQ(out.CountRings(), 10);
    EXPECT_EQ(out.rings, 1);
    EXPECT_EQ(Area(out), 800);
    // Up from the hole's top-left vertex to the outer top edge and back down the hole's
    // vertical left edge: no copy of that vertex is needed.
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{0, 0},
                                                {30, 0},
                                                {30, 30},
                                                {10, 30},
                                                {10, 20},
                                                {20, 20},
                                                {20, 10},
                                                {10, 10},
                                                {10, 30},
                                                {0, 30}}}));
    for (const PointNode *n = out.head; n; n = n->listNext)
        EXPECT_FALSE(n->flags & PointNode::HoleStart);
    out.Clear();
}

// Pieces of a chopped region share their borders: the ring above the enclosing one runs its
// lower edge along the enclosing top edge, and may come first on that line (here it starts
// further right, so it entered the scan line later). The hole, whose leftmost vertex starts
// two slanted edges, must still be joined to its own ring, in either list order.
TEST(MergeEngine, HoleCutJoinsTheHoleToItsOwnRingWhereRingsShareABorder) {
    const Pts below = {{-5, 0}, {10, 0}, {10, 10}, {-5, 10}};
    const Pts above = {{0, 10}, {10, 10}, {10, 20}, {0, 20}};
    const Pts hole = {{4, 5}, {6, 7}, {6, 3}};
    for (bool aboveFirst : {false, true}) {
        SCOPED_TRACE(aboveFirst ? "ring above first" : "ring below first");
        PointList list;
        MakeRing(list, aboveFirst ? above : below);
        MakeRing(list, aboveFirst ? below : above);
        MakeRing(list, hole);
        MergeEngine::Run(&list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
        const std::vector<Pts> rings = AllRings(list);
        ASSERT_EQ(rings.size(), 2u);
        EXPECT_TRUE(std::find(rings.begin(), rings.end(), above) != rings.end());
        EXPECT_EQ(Area(list), 150 + 100 - 4);
        EXPECT_TRUE(oracle::WellFormed(list, true));
        list.Clear();
    }
}

TEST(MergeEngine, HoleCutWithoutHolesLeavesTheListAlone) {
    PointList in;
    MakeRing(in, kSquareA);
    PointNode *head = in.head;
    MergeEngine::Run(&in, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    EXPECT_EQ(in.points, 4);
    EXPECT_EQ(in.head, head);
    in.Clear();
}

struct FractureCase {
    const char *name;
    Pts ring;
    int marks;                  // CutDown and CutUp marks set on the ring
    std::vector<Pts> rings[2];  // after code 30, after code 31
};

// The marks come from MarkFractureTurns on the sorted list; the sweep cuts at them, uses
// them up, and the simplified result holds counter-clockwise pieces.
TEST(MergeEngine, FractureCutsAtTheMarkedVertices) {
    const Pts trapezoidDown = {{0, 0}, {20, 0}, {20, 10}, {10, 10}};
    const Pts trapezoidUp = {{0, 0}, {10, 0}, {20, 10}, {0, 10}};
    const std::vector<Pts> zigzag = {{{0, -10}, {10, -10}, {10, 20}, {0, 20}},
                                     {{10, 0}, {20, 0}, {20, 10}, {10, 10}}};
    const std::vector<Pts> notched = {{{0, -10}, {10, -10}, {10, 5}, {0, 0}},
                                      {{0, 10}, {10, 5}, {10, 20}, {0, 20}},
                                      {{10, -10}, {20, -10}, {20, 20}, {10, 20}}};
    const FractureCase cases[] = {
        {"reflex corner of an L: down to the bottom edge",
         {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
         1,
         {{{{0, 0}, {10, 0}, {10, 20}, {0, 20}}, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}},
          {{{0, 0}, {10, 0}, {10, 20}, {0, 20}}, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}}}},
        {"down onto a horizontal edge the vertex reaches through a neighbour",
         trapezoidDown,
         1,
         {{{{0, 0}, {10, 0}, {10, 10}}, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}}, {trapezoidDown}}},
        {"up onto a horizontal edge the vertex reaches through a neighbour",
         trapezoidUp,
         1,
         {{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10, 0}, {20, 10}, {10, 10}}}, {trapezoidUp}}},
        {"a cut up meets the next vertex, which was to cut down",
         {{0, -10}, {10, -10}, {10, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
         2,
         {zigzag, zigzag}},
        {"a doubled vertex cuts both ways",
         {{0, -10}, {20, -10}, {20, 20}, {0, 20}, {0, 10}, {10, 5}, {0, 0}},
         2,
         {notched, notched}},
    };
    for (const FractureCase &c : cases) {
        for (int variant = 0; variant < 2; ++variant) {
            const MergeOp code = variant ? MergeOp::FRACTURE_FLAT : MergeOp::FRACTURE;
            PointList in;
            MakeRing(in, c.ring);
            in.Sort(ComparePointsXY);
            EXPECT_EQ(MarkFractureTurns(in), c.marks) << c.name;
            MergeEngine::Run(&in, nullptr, code, MergeOutput::Rings);
            for (const PointNode *n = in.head; n; n = n->listNext)
                EXPECT_FALSE(n->flags & (PointNode::CutUp | PointNode::CutDown)) << c.name;
            in.Simplify(0);
            EXPECT_EQ(AllRings(in), c.rings[variant]) << c.name << ", code " << 30 + variant;
            in.Clear();
        }
    }
}

// A hole in a square: its left side cuts down and up from its corners, its right side
// too, leaving four rectangles; one list with two rings.
TEST(MergeEngine, FractureCutsAroundAHole) {
    const std::vector<Pts> pieces = {{{0, 0}, {10, 0}, {10, 30}, {0, 30}},
                                     {{10, 0}, {20, 0}, {20, 10}, {10, 10}},
                                     {{10, 20}, {20, 20}, {20, 30}, {10, 30}},
                                     {{20, 0}, {30, 0}, {30, 30}, {20, 30}}};
    for (MergeOp code : {MergeOp::FRACTURE, MergeOp::FRACTURE_FLAT}) {
        PointList in;
        MakeRing(in, {{0, 0}, {30, 0}, {30, 30}, {0, 30}});
        MakeRing(in, {{10, 10}, {10, 20}, {20, 20}, {20, 10}});
        in.Sort(ComparePointsXY);
        EXPECT_EQ(MarkFractureTurns(in), 4);
        MergeEngine::Run(&in, nullptr, code, MergeOutput::Rings);
        in.Simplify(0);
        EXPECT_EQ(AllRings(in), pieces) << CodeOf(code);
        EXPECT_EQ(Area(in), 800);
        in.Clear();
    }
}

TEST(MergeEngine, CrossingBarsAreSplitInTheInput) {
    PointList in, out;
    Inputs(in, {{{0, 10}, {30, 10}, {30, 20}, {0, 20}}}, {{{10, 0}, {20, 0}, {20, 30}, {10, 30}}});
    MergeEngine::Run(&in, &out, MergeOp::AND, MergeOutput::Rings);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{10, 10}, {20, 10}, {20, 20}, {10, 20}}}));
    // Four crossing points, each now a vertex of both bars.
    EXPECT_EQ(in.points, 16);
    EXPECT_EQ(in.CountNodes(), 16);
    in.Clear();
    out.Clear();
}

TEST(MergeEngine, SplitOnlyMakesEveryTouchingPointAVertex) {
    PointList in;
    // A triangle whose apex touches the bottom edge of a square from below, and a bar that
    // crosses the square.
    MakeRing(in, {{0, 0}, {20, 0}, {20, 20}, {0, 20}});
    MakeRing(in, {{5, -10}, {15, -10}, {10, 0}});
    MakeRing(in, {{-5, 8}, {25, 8}, {25, 12}, {-5, 12}});
    MergeEngine::Run(&in, nullptr, MergeOp::SPLIT, MergeOutput::Rings);
    // (10, 0) on the square; (0, 8), (0, 12), (20, 8), (20, 12) on both the square and the bar.
    EXPECT_EQ(in.points, 11 + 1 + 8);
    int onSquareBottom = 0;
    for (const PointNode *n = in.head; n; n = n->listNext)
        if (n->x == 10 && n->y == 0) ++onSquareBottom;
    EXPECT_EQ(onSquareBottom, 2);
    in.Clear();
}

TEST(MergeEngine, EdgeModeReturnsTheKeptEdgesAsChains) {
    PointList in, out;
    Inputs(in, {kSquareA}, {kSquareB});
    MergeEngine::Run(&in, &out, MergeOp::AND, MergeOutput::Edges);
    EXPECT_EQ(out.points, 8);
    long double area = 0;
    for (const PointNode *n = out.head; n; n = n->listNext) {
        if (!n->ringNext) continue;
        EXPECT_FALSE(n->ringPrev);
        EXPECT_FALSE(n->ringNext->ringNext);
        area += (long double)(n->y + n->ringNext->y) * (n->x - n->ringNext->x);
    }
    EXPECT_EQ(area / 2, 25);  // the edges of the intersection, counter-clockwise
    in.Clear();
    out.Clear();
}

// Coordinates at the ends of the int32 range must not meet the sweep's bounds.
TEST(MergeEngine, ExtremeCoordinates) {
    const int32_t lo = INT_MIN, hi = INT_MAX;
    PointList in, out;
    Inputs(in, {{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}},
           {{{lo, 0}, {hi, 0}, {hi, hi}, {lo, hi}}});
    MergeEngine::Run(&in, &out, MergeOp::DIFF, MergeOutput::Rings);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{lo, lo}, {hi, lo}, {hi, 0}, {lo, 0}}}));
    in.Clear();
    out.Clear();
    Inputs(in, {{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}, {{0, 0}, {hi, 0}, {hi, hi}, {0, hi}}},
           {});
    MergeEngine::Run(&in, &out, MergeOp::OR1, MergeOutput::Rings);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}}));
    in.Clear();
    out.Clear();
}

// A sweep that meets the end of an edge it never saw fails rather than walking on, with and
// without splitting.
TEST(MergeEngine, AnEdgeMissingAtItsRemovalIsReported) {
    const MergeOp codes[] = {MergeOp::AND, MergeOp::CUT_HOLES, MergeOp::OR};
    for (MergeOp code : codes) {
        PointList in, out;
        // A square in (x, y) order whose left side is on the line when the vertices of a
        // second square inside it come in the reverse of that order.
        MakeRing(in, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        in.Sort(ComparePointsXY);
        PointList inner;
        MakeRing(inner, {{10, 10}, {20, 10}, {20, 20}, {10, 20}});
        PointNode *left = in.head->listNext;
        inner.tail->listNext = left->listNext;
        left->listNext = inner.head;
        in.points += inner.points;
        inner.head = inner.tail = nullptr;
        inner.points = 0;
        std::vector<const PointNode *> order;
        for (const PointNode *n = in.head; n; n = n->listNext) order.push_back(n);
        try {
            // OR without an output builds the Relational DB, whose sweep keeps its elements
            // in the list links of their left ends.
            MergeEngine::Sweep(&in, code == MergeOp::AND ? &out : nullptr, code,
                               code != MergeOp::CUT_HOLES);
            ADD_FAILURE() << "no error for code " << CodeOf(code);
        } catch (const Error &e) {
            EXPECT_STREQ(e.Message(), "Wrong segment ordering");
            EXPECT_STREQ(e.DomainText(), "DRC");
        }
        // The list comes back linked as it was.
        std::vector<const PointNode *> after;
        for (const PointNode *n = in.head; n && after.size() <= order.size(); n = n->listNext)
            after.push_back(n);
        EXPECT_EQ(after, order) << "code " << CodeOf(code);
        in.Clear();
        out.Clear();
    }
    // A sweep consuming its input hands every vertex back to the pool even when it fails.
    const int64_t inUse = PointSystem::Pool().Count() - PointSystem::FreeList().points;
    PointList in, chains;
    MakeRing(in, kSquareA);
    TwoNodeChainSink sink(chains);
    EXPECT_THROW(
        SweepBooleans(&in, sink, MergeOp::AND, SweepCrossings::Split, MergeInput::Consumed), Error);
    EXPECT_EQ(in.head, nullptr);
    chains.Clear();
    EXPECT_EQ(PointSystem::Pool().Count() - PointSystem::FreeList().points, inUse);
}

TEST(MergeEngine, CodesOutsideTheOperationsAreRefused) {
    const int codes[] = {CodeOf(MergeOp::SIN), 24, 29, 33, 99, -1};
    for (int code : codes) {
        PointList in, out;
        MakeRing(in, kSquareA);
        try {
            MergeEngine::Run(&in, &out, static_cast<MergeOp>(code), MergeOutput::Rings);
            ADD_FAILURE() << "no error for code " << code;
        } catch (const Error &e) {
            EXPECT_STREQ(e.Message(), "Unsupported merge operation code");
        }
        EXPECT_EQ(in.points, 4);
        in.Clear();
    }
}

TEST(MergeEngine, KeptEdgeMarksAndOpenEnds) {
    // EmitKeptEdges: a node's marks give chains in the marked direction and are cleared.
    PointList ring, out;
    PointNode *a = MakeRing(ring, {{0, 0}, {10, 0}, {10, 10}});
    a->flags |= PointNode::KeepNext;                           // (0,0) -> (10,0)
    a->flags |= PointNode::KeepPrev | PointNode::ReversePrev;  // (10,10) -> (0,0) reversed
    MergeEngine::EmitKeptEdges(&ring, &out);
    EXPECT_EQ(a->flags & 0x1E, 0);
    std::vector<Pts> chains;
    for (const PointNode *n = out.head; n; n = n->listNext)
        if (n->ringNext) chains.push_back(fixtures::RingPoints(n));
    std::sort(chains.begin(), chains.end());
    EXPECT_EQ(chains, (std::vector<Pts>{{{0, 0}, {10, 0}}, {{0, 0}, {10, 10}}}));
    ring.Clear();
    out.Clear();

    // JoinOpenEnds pairs open ends within a run of one x in list order.
    PointList l;
    PointNode *c1 = fixtures::MakeChain(l, {{5, 0}, {0, 0}});  // ends at (0,0)
    PointNode *c2 = fixtures::MakeChain(l, {{0, 5}, {5, 5}});  // starts at (0,5)
    (void)c1;
    l.Sort(ComparePointsXY);
    MergeEngine::JoinOpenEnds(&l);
    EXPECT_EQ(c2->ringPrev->x, 0);
    EXPECT_EQ(c2->ringPrev->y, 0);
    l.Clear();
}

TEST(MergeEngine, Comparators) {
    PointList l;
    PointNode *a = l.AddPoint(1, 2), *b = l.AddPoint(1, 3), *c = l.AddPoint(1, 2);
    EXPECT_EQ(ComparePointsXY(a, b), -1);
    EXPECT_EQ(ComparePointsXY(b, a), 0);
    EXPECT_EQ(ComparePointsAfter(b, a), 1);
    EXPECT_EQ(ComparePointsAfter(a, b), 0);
    EXPECT_EQ(ComparePointsXY3(a, c), 0);
    EXPECT_EQ(ComparePointsXY3(b, a), 1);
    PointNode::Link(c, b);  // c starts a chain
    EXPECT_EQ(CompareChainEnds(c, a), -1);
    EXPECT_EQ(CompareChainEnds(a, c), 1);
    EXPECT_EQ(CompareNeighbours(a, b), -1);
    l.Clear();
}

}  // namespace

// Shapes that cross nothing come out of a merge as they went in, however thin: a sliver
// triangle whose third vertex lies 0.06 units from its opposite edge (once lost: its sides
// compared level by rounded heights and cancelled), the same far from the origin, and a
// needle along the int32 diagonal. OR and AND of a layer with itself, and its merge, keep it
// ring for ring.
TEST(MergeEngine, ShapesWithoutCrossingsComeOutUnchanged) {
    const Pts shapes[] = {
        {{0, 0}, {118, 317}, {125, 336}},
        {{13711, 11125}, {13829, 11442}, {13836, 11461}},
        {{INT32_MIN + 10, INT32_MIN + 10}, {INT32_MAX - 10, INT32_MAX - 11}, {0, 1}},
        {{0, 0}, {100000, 1}, {200001, 3}, {100000, 2}},
    };
    for (const Pts &shape : shapes) {
        for (MergeOp code : {MergeOp::OR1, MergeOp::OR, MergeOp::AND}) {
            SCOPED_TRACE(testing::Message() << "code " << CodeOf(code) << " at (" << shape[0].first
                                            << ", " << shape[0].second << ")");
            PointList in, out;
            Inputs(in, {shape},
                   code == MergeOp::OR1 ? std::vector<Pts>{} : std::vector<Pts>{shape});
            MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
            EXPECT_EQ(AllRings(out), std::vector<Pts>{shape});
            in.Clear();
            out.Clear();
        }
    }
}
