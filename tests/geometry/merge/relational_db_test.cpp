// The Relational DB: side states, relation selection of rings and edges, and the decisions
// on repeated vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

const Pts kUnit = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// A Relational DB of one ring per input.
void BuildDB(PointList &db, const Pts &first, const Pts &second) {
    MakeRing(db, first);
    PointList b;
    MakeRing(b, second);
    b.SetFlags(PointNode::SecondInput);
    db.Append(b);
    MergeEngine::BuildRelationalDB(&db);
}

int Selected(PointList &db, MergeOp code, bool negate) {
    PointList out;
    MergeEngine::SelectByRelation(&db, &out, code, negate);
    int rings = out.CountRings() > 0 ? out.rings : 0;
    out.Clear();
    return rings;
}

struct RelationCase {
    const char *name;
    Pts first, second;
    // Rings of the first input kept by SIN, SOUT, TIN, TOUT, OVER, INSIDE, OUTSIDE.
    int sin, sout, tin, tout, over, inside, outside;
};

TEST(RelationalDB, RingSelection) {
    const RelationCase cases[] = {
        {"touching along an edge",
         kUnit,
         {{10, 0}, {20, 0}, {20, 10}, {10, 10}},
         0,
         0,
         0,
         1,
         0,
         0,
         1},
        {"strictly inside",
         {{5, 5}, {10, 5}, {10, 10}, {5, 10}},
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         1,
         0,
         0,
         0,
         1,
         1,
         0},
        {"inside, sharing part of an edge from inside",
         {{0, 5}, {10, 5}, {10, 10}, {0, 10}},
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         0,
         0,
         1,
         0,
         1,
         1,
         0},
        {"half over", kUnit, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 0, 0, 0, 0, 1, 0, 0},
        {"enclosing the other",
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         {{5, 5}, {10, 5}, {10, 10}, {5, 10}},
         0,
         0,
         0,
         0,
         1,
         0,
         0},
        {"apart", kUnit, {{20, 0}, {30, 0}, {30, 10}, {20, 10}}, 0, 1, 0, 0, 0, 0, 1},
        {"identical", kUnit, kUnit, 0, 0, 1, 0, 1, 1, 0},
    };
    const MergeOp codes[] = {MergeOp::SIN,  MergeOp::SOUT,   MergeOp::TIN,    MergeOp::TOUT,
                             MergeOp::OVER, MergeOp::INSIDE, MergeOp::OUTSIDE};
    for (const RelationCase &c : cases) {
        SCOPED_TRACE(c.name);
        PointList db;
        BuildDB(db, c.first, c.second);
        const int want[] = {c.sin, c.sout, c.tin, c.tout, c.over, c.inside, c.outside};
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE("code " + std::to_string(CodeOf(codes[i])));
            EXPECT_EQ(Selected(db, codes[i], false), want[i]);
            EXPECT_EQ(Selected(db, codes[i], true), 1 - want[i]);
            // The odd code asks the same of the second input against the first.
            PointList swapped;
            BuildDB(swapped, c.second, c.first);
            const MergeOp other = static_cast<MergeOp>(CodeOf(codes[i]) + 1);
            EXPECT_EQ(Selected(swapped, other, false), want[i]);
            swapped.Clear();
        }
        // Reading the DB leaves no walk marks behind.
        for (const PointNode *n = db.head; n; n = n->listNext)
            EXPECT_FALSE(n->flags & PointNode::Visited);
        db.Clear();
    }
}

// A ring that holds a ring of the other input and touches another from outside overlaps that
// input: the touching edge, which also closes the stretch holding the inner ring, does not make
// it a touching-outside ring.
TEST(RelationalDB, HoldingAndTouchingIsNotOutside) {
    PointList db, second;
    MakeRing(db, {{0, 0}, {20, 0}, {20, 20}, {0, 20}});
    MakeRing(second, {{5, 5}, {10, 5}, {10, 10}, {5, 10}});
    MakeRing(second, {{0, 20}, {20, 20}, {20, 30}, {0, 30}});
    second.SetFlags(PointNode::SecondInput);
    db.Append(second);
    MergeEngine::BuildRelationalDB(&db);
    EXPECT_EQ(Selected(db, MergeOp::OVER, false), 1);
    EXPECT_EQ(Selected(db, MergeOp::TOUT, false), 0);
    EXPECT_EQ(Selected(db, MergeOp::OUTSIDE, false), 0);
    // Edge by edge the touching edge still lies outside.
    PointList out;
    MergeEngine::SelectEdgesByRelation(&db, &out, MergeOp::OUTSIDE, false);
    EXPECT_EQ(out.points, 8);
    out.Clear();
    db.Clear();
}

// The second input's first edges enter the line at a column where edges of the first leave
// it below them, around them and above them: the ring holding them is over the second input
// all the same, and the rings that end there are not.
TEST(RelationalDB, SecondInputStartingWhereRingsOfTheFirstEnd) {
    const Pts hold = {{5, 0}, {30, 0}, {30, 40}, {5, 40}};
    const Pts inner = {{10, 18}, {14, 18}, {14, 22}, {10, 22}};
    const std::vector<Pts> ending[] = {
        {},
        {{{0, -10}, {10, -10}, {10, -5}, {0, -5}}},
        {{{0, 45}, {10, 45}, {10, 50}, {0, 50}}},
        {{{0, -10}, {10, -10}, {10, -5}, {0, -5}}, {{0, 45}, {10, 45}, {10, 50}, {0, 50}}},
        {{{6, 2}, {10, 2}, {10, 8}, {6, 8}}, {{6, 30}, {10, 30}, {10, 35}, {6, 35}}},
    };
    for (size_t k = 0; k < std::size(ending); ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        PointList db, second;
        MakeRing(db, hold);
        for (const Pts &r : ending[k]) MakeRing(db, r);
        MakeRing(second, inner);
        second.SetFlags(PointNode::SecondInput);
        db.Append(second);
        MergeEngine::BuildRelationalDB(&db);
        PointList out;
        MergeEngine::SelectByRelation(&db, &out, MergeOp::OVER, false);
        EXPECT_EQ(AllRings(out), std::vector<Pts>{hold});
        out.Clear();
        MergeEngine::SelectByRelation(&db, &out, MergeOp::OUTSIDE, false);
        std::vector<Pts> apart = ending[k];
        std::sort(apart.begin(), apart.end());
        EXPECT_EQ(AllRings(out), apart);
        out.Clear();
        db.Clear();
    }
}

TEST(RelationalDB, SelectedRingsAreSimplifiedCopies) {
    PointList db, out;
    // A collinear point on the bottom edge.
    BuildDB(db, {{5, 5}, {7, 5}, {10, 5}, {10, 10}, {5, 10}}, {{0, 0}, {20, 0}, {20, 20}, {0, 20}});
    int before = db.points;
    MergeEngine::SelectByRelation(&db, &out, MergeOp::SIN, false);
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{5, 5}, {10, 5}, {10, 10}, {5, 10}}}));
    EXPECT_EQ(db.points, before);
    db.Clear();
    out.Clear();
}

// Repeated vertices leave zero-length edges that would carry no side states: they are
// dropped when the DB is built, so the relations still see every edge of the ring.
TEST(RelationalDB, RepeatedVerticesDoNotHideARing) {
    const Pts inner = {{5, 5}, {10, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 10}, {5, 10}};
    const Pts outer = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    const MergeOp codes[] = {MergeOp::SIN, MergeOp::TIN, MergeOp::INSIDE, MergeOp::OVER};
    const int want[] = {1, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        PointList db;
        BuildDB(db, inner, outer);
        EXPECT_EQ(db.points, 8);
        EXPECT_EQ(Selected(db, codes[i], false), want[i]) << "code " << CodeOf(codes[i]);
        db.Clear();
    }
}

TEST(RelationalDB, EdgeSelection) {
    PointList db, out;
    BuildDB(db, kUnit, {{5, 5}, {15, 5}, {15, 15}, {5, 15}});
    // The two pieces of the first square's edges that run inside the second square.
    MergeEngine::SelectEdgesByRelation(&db, &out, MergeOp::SIN, false);
    std::vector<Pts> edges;
    for (const PointNode *n = out.head; n; n = n->listNext)
        if (n->ringNext) edges.push_back(fixtures::RingPoints(n));
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<Pts>{{{10, 5}, {10, 10}}, {{10, 10}, {5, 10}}}));
    EXPECT_EQ(out.points, 4);
    out.Clear();
    // Strictly outside, edge by edge: the other four pieces.
    MergeEngine::SelectEdgesByRelation(&db, &out, MergeOp::SOUT, false);
    EXPECT_EQ(out.points, 8);
    out.Clear();
    db.Clear();

    // A square around the other: no edge of it is inside, but in ring mode it is not
    // strictly outside either, since it holds the other input.
    BuildDB(db, {{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{5, 5}, {10, 5}, {10, 10}, {5, 10}});
    MergeEngine::SelectEdgesByRelation(&db, &out, MergeOp::SOUT, false);
    EXPECT_EQ(out.points, 8);
    out.Clear();
    EXPECT_EQ(Selected(db, MergeOp::SOUT, false), 0);
    db.Clear();
}

// The boolean extractions read one DB any number of times.
TEST(RelationalDB, BooleanExtraction) {
    struct Case {
        MergeOp code;
        std::vector<Pts> rings;
    };
    const Case cases[] = {
        {MergeOp::OR1, {kUnit}},
        {MergeOp::OR2, {{{5, 5}, {15, 5}, {15, 15}, {5, 15}}}},
        {MergeOp::OR, {{{0, 0}, {10, 0}, {10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 10}, {0, 10}}}},
        {MergeOp::AND, {{{5, 5}, {10, 5}, {10, 10}, {5, 10}}}},
        {MergeOp::DIFF, {{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}}},
        {MergeOp::DIFF2, {{{5, 10}, {10, 10}, {10, 5}, {15, 5}, {15, 15}, {5, 15}}}},
        {MergeOp::XOR,
         {{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}},
          {{5, 10}, {10, 10}, {10, 5}, {15, 5}, {15, 15}, {5, 15}}}},
        {MergeOp::AND1, {}},
    };
    PointList db;
    BuildDB(db, kUnit, {{5, 5}, {15, 5}, {15, 15}, {5, 15}});
    for (const Case &c : cases) {
        PointList out;
        MergeEngine::ExtractBoolean(&db, &out, c.code, MergeOutput::Rings);
        EXPECT_EQ(AllRings(out), c.rings) << "code " << CodeOf(c.code);
        out.Clear();
    }
    db.Clear();

    // Identical squares: OR and AND give the square, XOR and DIFF nothing.
    BuildDB(db, kUnit, kUnit);
    const MergeOp codes[] = {MergeOp::OR, MergeOp::AND, MergeOp::XOR, MergeOp::DIFF};
    const size_t rings[] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        PointList out;
        MergeEngine::ExtractBoolean(&db, &out, codes[i], MergeOutput::Rings);
        EXPECT_EQ(AllRings(out).size(), rings[i]) << "code " << CodeOf(codes[i]);
        out.Clear();
    }
    db.Clear();
}

// Layers of rectangles apart from each other within a layer, as merged layers are: a rectangle
// of the first overlaps the second layer exactly when it shares area with one of its
// rectangles, and then OVER keeps it and OUTSIDE drops it.
TEST(RelationalDB, OverAndOutsideOnRandomRectangles) {
    std::mt19937 rng(77);
    struct Rect {
        int x1, y1, x2, y2;
    };
    auto overlap = [](const Rect &a, const Rect &b) {
        return std::min(a.x2, b.x2) > std::max(a.x1, b.x1) &&
               std::min(a.y2, b.y2) > std::max(a.y1, b.y1);
    };
    auto layer = [&](int count) {
        std::uniform_int_distribution<int> c(0, 30), d(1, 8);
        std::vector<Rect> v;
        for (int tries = 0; (int)v.size() < count && tries < 200; ++tries) {
            int x = c(rng), y = c(rng);
            Rect r{x, y, x + d(rng), y + d(rng)};
            bool clear = true;
            for (const Rect &o : v)
                clear = clear && !overlap(Rect{r.x1 - 1, r.y1 - 1, r.x2 + 1, r.y2 + 1}, o);
            if (clear) v.push_back(r);
        }
        return v;
    };
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<Rect> a = layer(10), b = layer(14);
        PointList db, second;
        for (const Rect &r : a)
            MakeRing(db, {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}});
        for (const Rect &r : b)
            MakeRing(second, {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}});
        second.SetFlags(PointNode::SecondInput);
        db.Append(second);
        MergeEngine::BuildRelationalDB(&db);
        std::vector<Pts> over, outside, want;
        PointList out;
        MergeEngine::SelectByRelation(&db, &out, MergeOp::OVER, false);
        over = AllRings(out);
        out.Clear();
        MergeEngine::SelectByRelation(&db, &out, MergeOp::OUTSIDE, true);
        outside = AllRings(out);
        out.Clear();
        for (const Rect &r : a) {
            bool hit = false;
            for (const Rect &o : b) hit = hit || overlap(r, o);
            if (hit) want.push_back({{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}});
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(over, want) << "iteration " << iter;
        EXPECT_EQ(outside, want) << "iteration " << iter;
        db.Clear();
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
