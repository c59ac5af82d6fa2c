// Randomised booleans checked against the winding numbers of their inputs at sample points.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/polygon_repair.h"
#include "geometry/points/wide_int.h"
#include "tests/geometry/boolean_oracle.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::Area2;
using fixtures::Describe;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

Pts RandomRect(std::mt19937 &rng, int grid) {
    std::uniform_int_distribution<int> c(0, grid);
    int x1 = c(rng), x2 = c(rng), y1 = c(rng), y2 = c(rng);
    if (x1 == x2) x2 = x1 == grid ? x1 - 1 : x1 + 1;
    if (y1 == y2) y2 = y1 == grid ? y1 - 1 : y1 + 1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// Counter-clockwise shapes with axis-parallel and 45-degree edges on even coordinates, so
// that every crossing of their edges is a grid point.
Pts Random45(std::mt19937 &rng, int grid) {
    std::uniform_int_distribution<int> c(0, grid / 2), kind(0, 5), size(1, grid / 6);
    int x = 2 * c(rng), y = 2 * c(rng), k = 2 * size(rng);
    switch (kind(rng)) {
        case 0:
            return {{x, y}, {x + k, y}, {x, y + k}};
        case 1:
            return {{x, y}, {x + k, y + k}, {x, y + k}};
        case 2:
            return {{x + k, y}, {x + k, y + k}, {x, y + k}};
        case 3:
            return {{x, y}, {x + k, y}, {x + k, y + k}};
        case 4:
            return {{x, y - k}, {x + k, y}, {x, y + k}, {x - k, y}};
        default: {
            int d = k, w = 2 * k + 2 * size(rng), h = 2 * k + 2 * size(rng);
            return {{x + d, y},         {x + w - d, y}, {x + w, y + d}, {x + w, y + h - d},
                    {x + w - d, y + h}, {x + d, y + h}, {x, y + h - d}, {x, y + d}};
        }
    }
}

void Fill(PointList &list, const std::vector<Pts> &rings, bool second) {
    PointList part;
    for (const Pts &r : rings) MakeRing(part, r);
    if (second) part.SetFlags(PointNode::SecondInput);
    list.Append(part);
}

// Compares the result's winding with the code's region over the sample grid; `ref` holds
// the inputs (its second input tagged).
::testing::AssertionResult MatchesRegion(const PointList &ref, const PointList &out, MergeOp code,
                                         double dy) {
    Box box = ref.BoundingBox();
    for (int i = box.x1 - 1; i <= box.x2; ++i) {
        for (int j = box.y1 - 1; j <= box.y2; ++j) {
            double px = i + 0.5, py = j + dy;
            int c1 = oracle::Winding(ref, px, py, 0), c2 = oracle::Winding(ref, px, py, 1);
            int want = oracle::Region(code, c1, c2) ? 1 : 0;
            int got = oracle::Winding(out, px, py);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "code " << CodeOf(code) << " at (" << px << ", " << py << "): winding "
                       << got << ", expected " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

// Parameter: 45-degree shapes on a grid of 24 rather than rectangles on a grid of 16.
class MergeOracle : public ::testing::TestWithParam<bool> {
  protected:
    const bool diagonal = GetParam();
    const int grid = diagonal ? 24 : 16;
    // Sample rows a quarter off the grid miss every 45-degree line through grid points.
    const double dy = diagonal ? 0.25 : 0.5;

    // One to `most` random shapes.
    std::vector<Pts> Shapes(std::mt19937 &rng, int most) {
        std::vector<Pts> v;
        for (int k = std::uniform_int_distribution<int>(1, most)(rng); k > 0; --k)
            v.push_back(diagonal ? Random45(rng, grid) : RandomRect(rng, grid));
        return v;
    }
};

// Direct sweeps (codes 2-9) and the merge (code 0) on overlapping inputs.
TEST_P(MergeOracle, DirectCodesMatchTheWindingRegion) {
    std::mt19937 rng(diagonal ? 4501 : 1201);
    const MergeOp codes[] = {MergeOp::OR1,  MergeOp::OR,  MergeOp::AND1,    MergeOp::AND,
                             MergeOp::DIFF, MergeOp::XOR, MergeOp::NEGATIVE};
    for (int iter = 0; iter < 500; ++iter) {
        std::vector<Pts> a = Shapes(rng, 6), b = Shapes(rng, 6);
        // Now and then a copy or a neighbour of a ring of the other input.
        if (iter % 5 == 0) b.push_back(a[0]);
        for (MergeOp code : codes) {
            PointList in, out;
            Fill(in, a, false);
            if (code != MergeOp::OR1 && code != MergeOp::AND1 && code != MergeOp::NEGATIVE)
                Fill(in, b, true);
            MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
            EXPECT_TRUE(oracle::WellFormed(out)) << Describe(a, b) << " code " << CodeOf(code);
            EXPECT_TRUE(MatchesRegion(in, out, code, dy)) << Describe(a, b);
            in.Clear();
            out.Clear();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The Relational DB of two inputs (each may overlap itself) and every boolean extraction.
TEST_P(MergeOracle, RelationalExtractionMatchesTheWindingRegion) {
    std::mt19937 rng(diagonal ? 777 : 31);
    for (int iter = 0; iter < 400; ++iter) {
        std::vector<Pts> a = Shapes(rng, 6), b = Shapes(rng, 6);
        if (iter % 4 == 0) b.push_back(a[0]);
        PointList db, ref;
        Fill(db, a, false);
        Fill(db, b, true);
        Fill(ref, a, false);
        Fill(ref, b, true);
        MergeEngine::BuildRelationalDB(&db);
        for (int c = CodeOf(MergeOp::OR1); c <= CodeOf(MergeOp::XOR); ++c) {
            const MergeOp code = static_cast<MergeOp>(c);
            PointList out;
            MergeEngine::ExtractBoolean(&db, &out, code, MergeOutput::Rings);
            EXPECT_TRUE(oracle::WellFormed(out)) << Describe(a, b) << " code " << CodeOf(code);
            EXPECT_TRUE(MatchesRegion(ref, out, code, dy)) << Describe(a, b);
            out.Clear();
        }
        ref.Clear();
        db.Clear();
        if (::testing::Test::HasFailure()) return;
    }
}

// The Relational DB of one input overlapping itself: its union and its overlap, from the
// marks of a scan line that sees no second input.
TEST_P(MergeOracle, RelationalExtractionOfOneInputMatchesTheWindingRegion) {
    std::mt19937 rng(diagonal ? 778 : 32);
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<Pts> a = Shapes(rng, 8);
        if (iter % 4 == 0) a.push_back(a[0]);
        PointList db, ref;
        Fill(db, a, false);
        Fill(ref, a, false);
        MergeEngine::BuildRelationalDB(&db);
        for (MergeOp code : {MergeOp::OR1, MergeOp::AND1}) {
            PointList out;
            MergeEngine::ExtractBoolean(&db, &out, code, MergeOutput::Rings);
            EXPECT_TRUE(oracle::WellFormed(out)) << Describe(a, {}) << " code " << CodeOf(code);
            EXPECT_TRUE(MatchesRegion(ref, out, code, dy)) << Describe(a, {});
            out.Clear();
        }
        ref.Clear();
        db.Clear();
        if (::testing::Test::HasFailure()) return;
    }
}

// Holes cut into their enclosing rings: the region stays the same and no hole is left.
TEST_P(MergeOracle, HoleCutKeepsTheRegion) {
    std::mt19937 rng(diagonal ? 5 : 6);
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<Pts> a = {{{-2, -2}, {grid + 2, -2}, {grid + 2, grid + 2}, {-2, grid + 2}}};
        std::vector<Pts> b = Shapes(rng, 6);
        PointList in, holes, ref;
        Fill(in, a, false);
        Fill(in, b, true);
        MergeEngine::Run(&in, &holes, MergeOp::DIFF, MergeOutput::Rings);
        in.Clear();
        Fill(ref, a, false);
        Fill(ref, b, true);
        MergeEngine::Run(&holes, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
        EXPECT_TRUE(MatchesRegion(ref, holes, MergeOp::DIFF, dy)) << Describe(a, b);
        bool marked = false;
        for (const PointNode *n = holes.head; n; n = n->listNext)
            marked = marked || (n->flags & PointNode::HoleStart);
        EXPECT_FALSE(marked);
        EXPECT_TRUE(oracle::WellFormed(holes, true)) << Describe(a, b);
        if (::testing::Test::HasFailure()) return;
        EXPECT_EQ(holes.SelectHoles(nullptr, false), 0) << Describe(a, b);
        holes.MaskFlags(static_cast<uint16_t>(~PointNode::HoleStart));
        ref.Clear();
        holes.Clear();
        if (::testing::Test::HasFailure()) return;
    }
}

// Merged layers cut at their x-turning vertices: the pieces cover the merged region once,
// and the full fracture leaves no piece with a vertex where the boundary turns in x.
TEST_P(MergeOracle, FractureKeepsTheRegionInTurnFreePieces) {
    std::mt19937 rng(diagonal ? 3030 : 3131);
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<Pts> a = Shapes(rng, 8);
        for (MergeOp code : {MergeOp::FRACTURE, MergeOp::FRACTURE_FLAT}) {
            PointList in, merged, ref;
            Fill(in, a, false);
            Fill(ref, a, false);
            MergeEngine::Run(&in, &merged, MergeOp::OR1, MergeOutput::Rings);
            in.Clear();
            merged.Sort(ComparePointsXY);
            if (MarkFractureTurns(merged) > 0) {
                MergeEngine::Run(&merged, nullptr, code, MergeOutput::Rings);
                merged.MaskFlags(0);
                merged.Simplify(0);
            }
            EXPECT_TRUE(oracle::WellFormed(merged)) << Describe(a, {}) << " code " << CodeOf(code);
            EXPECT_TRUE(MatchesRegion(ref, merged, MergeOp::OR1, dy)) << Describe(a, {});
            if (code == MergeOp::FRACTURE) {
                EXPECT_EQ(MarkFractureTurns(merged), 0) << Describe(a, {});
            }
            ref.Clear();
            merged.Clear();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Any-angle crossings are rounded to the grid, so no exact oracle applies; the results must
// still be well-formed rings whose areas obey the set identities up to the rounding, which
// moves a boundary by at most about half a unit.
TEST(MergeAnyAngle, RandomTrianglesKeepTheAreaIdentities) {
    std::mt19937 rng(2024);
    for (int iter = 0; iter < 10; ++iter) {
        std::uniform_int_distribution<int> pos(0, 1500), off(-100, 100);
        std::vector<Pts> layer[2];
        for (auto &l : layer) {
            for (int k = 0; k < 120; ++k) {
                int x = pos(rng), y = pos(rng);
                l.push_back({{x + off(rng), y + off(rng)},
                             {x + off(rng), y + off(rng)},
                             {x + off(rng), y + off(rng)}});
            }
        }
        // Area and perimeter of the result of `code` on the given layers.
        auto run = [&](MergeOp code, const std::vector<Pts> &a, const std::vector<Pts> *b,
                       long double &perimeter) {
            PointList in, out;
            Fill(in, a, false);
            if (b) Fill(in, *b, true);
            in.Orient();
            MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
            EXPECT_TRUE(oracle::WellFormed(out)) << "code " << CodeOf(code);
            long double area = out.Area();
            perimeter = 0;
            for (const PointNode *n = out.head; n; n = n->listNext)
                perimeter +=
                    std::hypot((double)n->ringNext->x - n->x, (double)n->ringNext->y - n->y);
            in.Clear();
            out.Clear();
            return area;
        };
        long double pa, pb, po, pn, px, pd, pe;
        long double a = run(MergeOp::OR1, layer[0], nullptr, pa);
        long double b = run(MergeOp::OR1, layer[1], nullptr, pb);
        long double o = run(MergeOp::OR, layer[0], &layer[1], po);
        long double n = run(MergeOp::AND, layer[0], &layer[1], pn);
        long double x = run(MergeOp::XOR, layer[0], &layer[1], px);
        long double d = run(MergeOp::DIFF, layer[0], &layer[1], pd);
        long double e = run(MergeOp::DIFF, layer[1], &layer[0], pe);
        long double tolerance = 0.05L * (pa + pb + po + pn + px + pd + pe);
        EXPECT_NEAR((double)(o + n), (double)(a + b), (double)tolerance);
        EXPECT_NEAR((double)x, (double)(o - n), (double)tolerance);
        EXPECT_NEAR((double)(d + e), (double)x, (double)tolerance);
        EXPECT_GT(n, 0);
        if (::testing::Test::HasFailure()) return;
    }
}

// Distance from (px, py) to the segment a-b.
double SegmentDistance(double px, double py, const PointNode *a, const PointNode *b) {
    double dx = (double)b->x - a->x, dy = (double)b->y - a->y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - a->x) * dx + (py - a->y) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(a->x + t * dx - px, a->y + t * dy - py);
}

// Any-angle booleans against the exact winding region of their inputs: rounding crossings to
// the grid moves the result's boundary by about a unit at most, so every sample point
// farther than two units from each input edge must lie inside the result exactly when the
// code's region holds it. The inputs mix random triangles (slivers included) with the hard
// cases: copies, shared and collinear overlapping edges, shapes touching at a vertex, and
// self-crossing bow ties.
TEST(MergeAnyAngle, RandomShapesMatchTheExactRegionAwayFromEdges) {
    const MergeOp codes[] = {MergeOp::OR1, MergeOp::OR, MergeOp::AND, MergeOp::DIFF, MergeOp::XOR};
    constexpr int kField = 300;
    for (uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pos(0, kField), off(-60, 60), pick(0, 9);
        std::vector<Pts> layer[2];
        for (auto &l : layer) {
            for (int k = 0; k < 40; ++k) {
                int x = pos(rng), y = pos(rng);
                l.push_back({{x + off(rng), y + off(rng)},
                             {x + off(rng), y + off(rng)},
                             {x + off(rng), y + off(rng)}});
            }
        }
        for (int k = 0; k < 12; ++k) {
            const Pts &t = layer[0][k];
            switch (pick(rng) % 4) {
                case 0:  // a copy in the other layer
                    layer[1].push_back(t);
                    break;
                case 1:  // the same edge, the other way round, extended along its line
                    layer[1].push_back({t[1],
                                        t[0],
                                        {t[0].first - (t[1].first - t[0].first),
                                         t[0].second - (t[1].second - t[0].second) + 37}});
                    break;
                case 2:  // touching at a corner
                    layer[0].push_back({t[2],
                                        {t[2].first + off(rng), t[2].second + 70},
                                        {t[2].first + 70, t[2].second + off(rng)}});
                    break;
                default:  // a self-crossing bow tie
                    layer[k % 2].push_back(
                        {t[0], t[1], {t[0].first, t[1].second}, {t[1].first, t[0].second}});
            }
        }
        for (MergeOp code : codes) {
            PointList in, out, ref;
            for (PointList *l : {&in, &ref}) {
                Fill(*l, layer[0], false);
                if (code != MergeOp::OR1) Fill(*l, layer[1], true);
                l->Orient();
            }
            MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
            EXPECT_TRUE(oracle::WellFormed(out)) << "seed " << seed << " code " << CodeOf(code);
            int checked = 0;
            for (int i = -60; i <= kField + 60 && !::testing::Test::HasFailure(); i += 3) {
                for (int j = -60; j <= kField + 60; j += 3) {
                    double px = i + 0.37, py = j + 0.61;
                    bool nearEdge = false;
                    for (const PointNode *a = ref.head; a && !nearEdge; a = a->listNext)
                        nearEdge = a->ringNext && SegmentDistance(px, py, a, a->ringNext) < 2;
                    if (nearEdge) continue;
                    ++checked;
                    int c1 = oracle::Winding(ref, px, py, 0);
                    int c2 = oracle::Winding(ref, px, py, 1);
                    bool want = oracle::Region(code, c1, c2);
                    int got = oracle::Winding(out, px, py);
                    if (got != (want ? 1 : 0)) {
                        ADD_FAILURE()
                            << "seed " << seed << " code " << CodeOf(code) << " at (" << px << ", "
                            << py << "): winding " << got << ", expected " << want;
                        break;
                    }
                }
            }
            EXPECT_GT(checked, 5000);
            in.Clear();
            out.Clear();
            ref.Clear();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Booleans of small fixtures, their holes then cut into the rings around them as every saved
// layer has them, against the exact winding region of their inputs at every half-unit sample
// farther than a unit and a half from each input edge: a snap-rounded edge stays within half
// a unit's diagonal (0.71) of its input, so no such sample may change sides. No hole may be
// left uncut: a writer would give it out as a polygon of its own.
TEST(MergeAnyAngle, FixturesMatchTheExactRegionWithHolesCut) {
    struct Case {
        const char *name;
        std::vector<Pts> layer[2];
    };
    const Case cases[] = {
        // The OR has two holes meeting at the leftmost point of both, which the hole cut
        // once split apart instead of joining to the ring around them.
        {"five triangles",
         {{{{4, 129}, {82, 189}, {61, 135}},
           {{24, 161}, {-7, 215}, {93, 220}},
           {{0, 165}, {300, 197}, {300, 193}}},
          {{{300, 143}, {0, 167}, {300, 173}}, {{85, 176}, {29, 219}, {49, 295}}}}},
        // The same in its simplest form: the difference is one ring through that point twice.
        {"holes meeting at their leftmost point",
         {{{{0, 0}, {40, 0}, {40, 40}, {0, 40}}},
          {{{10, 20}, {30, 21}, {30, 24}}, {{10, 20}, {30, 16}, {30, 19}}}}},
    };
    const MergeOp codes[] = {MergeOp::OR1, MergeOp::OR, MergeOp::AND, MergeOp::DIFF, MergeOp::XOR};
    for (const Case &c : cases) {
        for (MergeOp code : codes) {
            PointList in, out, ref;
            for (PointList *l : {&in, &ref}) {
                Fill(*l, c.layer[0], false);
                Fill(*l, c.layer[1], true);
                l->Orient();
            }
            MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
            EXPECT_TRUE(oracle::WellFormed(out)) << c.name << " code " << CodeOf(code);
            MergeEngine::Run(&out, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
            EXPECT_TRUE(oracle::WellFormed(out, true)) << c.name << " code " << CodeOf(code);
            EXPECT_EQ(out.SelectHoles(nullptr, false), 0) << c.name << " code " << CodeOf(code);
            out.MaskFlags(static_cast<uint16_t>(~PointNode::HoleStart));
            Box box = ref.BoundingBox();
            int wrong = 0;
            std::ostringstream first;
            for (int i = 2 * box.x1 - 4; i <= 2 * box.x2 + 4; ++i) {
                for (int j = 2 * box.y1 - 4; j <= 2 * box.y2 + 4; ++j) {
                    double px = i / 2.0 + 0.13, py = j / 2.0 + 0.29;
                    bool nearEdge = false;
                    for (const PointNode *a = ref.head; a && !nearEdge; a = a->listNext)
                        nearEdge = a->ringNext && SegmentDistance(px, py, a, a->ringNext) < 1.5;
                    if (nearEdge) continue;
                    bool want = oracle::Region(code, oracle::Winding(ref, px, py, 0),
                                               oracle::Winding(ref, px, py, 1));
                    int got = oracle::Winding(out, px, py);
                    if (got != (want ? 1 : 0) && wrong++ == 0)
                        first << " first at (" << px << ", " << py << "): winding " << got
                              << ", expected " << want;
                }
            }
            EXPECT_EQ(wrong, 0) << c.name << " code " << CodeOf(code) << first.str();
            in.Clear();
            out.Clear();
            ref.Clear();
        }
    }
}

// The result in list order, each node with where its ring goes on.
std::vector<std::vector<int32_t>> NodesInOrder(const PointList &list) {
    std::vector<std::vector<int32_t>> v;
    for (const PointNode *n = list.head; n; n = n->listNext)
        v.push_back({n->x, n->y, n->ringNext ? n->ringNext->x : INT32_MIN,
                     n->ringNext ? n->ringNext->y : INT32_MIN});
    return v;
}

int64_t VerticesInUse() {
    return PointSystem::Pool().Count() - PointSystem::FreeList().points;
}

// A sweep that hands its vertices back as it passes them must decide exactly what a sweep
// keeping them decides, node for node, and leave no vertex out of the pool. Mixed inputs
// take the general sweep: any-angle triangles and bow ties (snap-rounded, then split where
// they touch), 45-degree shapes, rectangles sharing edges with them, and copies.
TEST(MergeConsumed, ConsumedInputGivesTheSameResultAndEveryVertexBack) {
    const MergeOp codes[] = {MergeOp::OR,   MergeOp::AND,      MergeOp::DIFF, MergeOp::XOR,
                             MergeOp::AND1, MergeOp::NEGATIVE, MergeOp::OR1};
    std::mt19937 rng(606);
    std::uniform_int_distribution<int> pos(0, 200), off(-40, 40), kind(0, 4);
    for (int iter = 0; iter < 40; ++iter) {
        std::vector<Pts> layer[2];
        for (auto &l : layer) {
            for (int k = 0; k < 30; ++k) {
                int x = pos(rng), y = pos(rng);
                switch (kind(rng)) {
                    case 0:
                        l.push_back({{x + off(rng), y + off(rng)},
                                     {x + off(rng), y + off(rng)},
                                     {x + off(rng), y + off(rng)}});
                        break;
                    case 1:  // a bow tie
                        l.push_back({{x, y}, {x + 30, y + 17}, {x, y + 17}, {x + 30, y}});
                        break;
                    case 2:
                        l.push_back(Random45(rng, 200));
                        break;
                    case 3:
                        l.push_back(RandomRect(rng, 200));
                        break;
                    default:  // a copy of an earlier shape of either layer
                        if (!layer[0].empty()) l.push_back(layer[0][x % layer[0].size()]);
                }
            }
        }
        for (MergeOp code : codes) {
            const int64_t before = VerticesInUse();
            PointList kept, consumed, keptOut, consumedOut;
            for (PointList *l : {&kept, &consumed}) {
                Fill(*l, layer[0], false);
                Fill(*l, layer[1], code != MergeOp::AND1 && code != MergeOp::NEGATIVE);
            }
            MergeEngine::Run(&kept, &keptOut, code, MergeOutput::Rings, MergeInput::Split);
            MergeEngine::Run(&consumed, &consumedOut, code, MergeOutput::Rings,
                             MergeInput::Consumed);
            EXPECT_EQ(NodesInOrder(consumedOut), NodesInOrder(keptOut))
                << Describe(layer[0], layer[1]) << " code " << CodeOf(code);
            EXPECT_EQ(consumed.head, nullptr);
            EXPECT_EQ(consumed.points, 0);
            // Clearing a list that holds every vertex in use trusts its count.
            EXPECT_EQ(consumedOut.points, consumedOut.CountNodes()) << "code " << CodeOf(code);
            EXPECT_EQ(keptOut.points, keptOut.CountNodes()) << "code " << CodeOf(code);
            kept.Clear();
            keptOut.Clear();
            consumedOut.Clear();
            EXPECT_EQ(VerticesInUse(), before) << "code " << CodeOf(code);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The union of one input drops repeated vertices and takes the angle class that chooses
// snap rounding from what is left, in one walk; told that no ring repeats a vertex, it takes
// the class alone. The same rings with vertices doubled, and without, told so, must give the
// same result node for node, for sets of Manhattan and 45-degree rings with any-angle ones
// among them or not: the class chooses how snap rounding goes.
TEST(MergeRepeats, DoubledVerticesGiveWhatRingsToldFreeOfRepeatsGive) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> pos(0, 200), off(-40, 40), kind(0, 2), doubled(0, 3);
    for (int iter = 0; iter < 60; ++iter) {
        std::vector<Pts> plain, repeated;
        const bool slanted = iter % 3 == 0;  // else Manhattan and 45 degrees only
        for (int k = 0; k < 25; ++k) {
            Pts ring;
            switch (slanted ? kind(rng) : 1 + kind(rng) % 2) {
                case 0: {
                    const int x = pos(rng), y = pos(rng);
                    ring = {{x, y}, {x + off(rng), y + off(rng)}, {x + off(rng), y + off(rng)}};
                    break;
                }
                case 1:
                    ring = Random45(rng, 200);
                    break;
                default:
                    ring = RandomRect(rng, 200);
            }
            Pts kept;
            for (const auto &p : ring)
                if (kept.empty() || kept.back() != p) kept.push_back(p);
            while (kept.size() > 1 && kept.back() == kept.front()) kept.pop_back();
            if (kept.size() < 3 || Area2(kept) == 0) continue;
            Pts twice;
            for (const auto &p : kept) {
                twice.push_back(p);
                if (doubled(rng) == 0) twice.push_back(p);
            }
            plain.push_back(kept);
            repeated.push_back(twice);
        }
        PointList a, b, outA, outB;
        Fill(a, repeated, false);
        Fill(b, plain, false);
        MergeEngine::Run(&a, &outA, MergeOp::OR1, MergeOutput::Rings, MergeInput::Consumed);
        MergeEngine::Run(&b, &outB, MergeOp::OR1, MergeOutput::Rings, MergeInput::Consumed,
                         RepeatedVertices::None);
        EXPECT_EQ(NodesInOrder(outA), NodesInOrder(outB)) << Describe(plain, {});
        a.Clear();
        b.Clear();
        outA.Clear();
        outB.Clear();
        if (::testing::Test::HasFailure()) return;
    }
}

// A Manhattan or 45-degree shape turned by 45 degrees (and grown by the square root of two):
// (x, y) becomes (x - y, x + y). Every line of the result has an even constant when the
// shape lay on even coordinates, so crossings of shapes so made stay grid points.
Pts Turned(const Pts &ring) {
    Pts out;
    for (const auto &p : ring) out.emplace_back(p.first - p.second, p.first + p.second);
    return out;
}

// The squares of an n by n checkerboard of `cell` units from (x, y): those touching only at
// corners.
std::vector<Pts> Checkerboard(int32_t x, int32_t y, int n, int32_t cell) {
    std::vector<Pts> v;
    for (int i = 0; i < n; ++i)
        for (int j = (i % 2); j < n; j += 2) {
            int32_t x1 = x + i * cell, y1 = y + j * cell;
            v.push_back({{x1, y1}, {x1 + cell, y1}, {x1 + cell, y1 + cell}, {x1, y1 + cell}});
        }
    return v;
}

// Frames nested in each other, each touching the one around it at points: a square of
// half-width r about (cx, cy), the diamond of radius r / 2 whose leftmost point lies on the
// square's left side, the square inscribed in that diamond (its corners on the diamond's
// sides), and so on. Exclusive-or one at a time makes each a hole or an island of the last.
std::vector<Pts> NestedFrames(int32_t cx, int32_t cy, int32_t r, int depth) {
    std::vector<Pts> v;
    for (int k = 0; k < depth && r >= 4; ++k) {
        if (k % 2 == 0) {
            v.push_back({{cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}});
        } else {
            cx -= r / 2;
            v.push_back({{cx - r / 2, cy}, {cx, cy - r / 2}, {cx + r / 2, cy}, {cx, cy + r / 2}});
            r /= 4;
        }
    }
    return v;
}

// The ring under one of the eight orientations (0-7) about (c, c), turned back to its
// direction when mirrored.
Pts Oriented(const Pts &ring, int orientation, int32_t c) {
    Pts out;
    for (const auto &p : ring) {
        int32_t x = p.first - c, y = p.second - c;
        if (orientation & 4) std::swap(x, y);
        if (orientation & 1) x = -x;
        if (orientation & 2) y = -y;
        out.emplace_back(x + c, y + c);
    }
    int flips = (orientation & 1) + ((orientation >> 1) & 1) + ((orientation >> 2) & 1);
    if (flips % 2) std::reverse(out.begin(), out.end());
    return out;
}

// Whether the sample (X, Y) / 1024 lies on the segment a-b exactly.
bool OnSegment(int64_t X, int64_t Y, const std::pair<int32_t, int32_t> &a,
               const std::pair<int32_t, int32_t> &b) {
    int64_t ax = 1024 * int64_t{a.first}, ay = 1024 * int64_t{a.second};
    int64_t bx = 1024 * int64_t{b.first}, by = 1024 * int64_t{b.second};
    if (CrossSign(bx - ax, by - ay, X - ax, Y - ay) != 0) return false;
    return std::min(ax, bx) <= X && X <= std::max(ax, bx) && std::min(ay, by) <= Y &&
           Y <= std::max(ay, by);
}

// Edges p-q and r-s cross at a point inside both.
bool CrossProperly(const std::pair<int32_t, int32_t> &p, const std::pair<int32_t, int32_t> &q,
                   const std::pair<int32_t, int32_t> &r, const std::pair<int32_t, int32_t> &s) {
    auto side = [](const std::pair<int32_t, int32_t> &a, const std::pair<int32_t, int32_t> &b,
                   const std::pair<int32_t, int32_t> &c) {
        return CrossSign(int64_t{b.first} - a.first, int64_t{b.second} - a.second,
                         int64_t{c.first} - a.first, int64_t{c.second} - a.second);
    };
    int a = side(p, q, r), b = side(p, q, s), c = side(r, s, p), d = side(r, s, q);
    return a * b < 0 && c * d < 0;
}

// The boolean `code` of two layers, its holes then cut in as a saved layer has them, checked
// as written polygons: each ring well-formed, of positive area, crossing no edge of its own or
// of another ring, and at every sample off the rings winding 0 or 1 on its own, the rings
// together covering the code's region once. With `snapped` crossings were rounded to the
// grid: the region is compared only at samples farther than a unit and a half from each input
// edge (a snap-rounded edge stays within half a unit's diagonal, 0.71, of its input). The
// cut rings are left in `keep` when given, for a further boolean.
::testing::AssertionResult SavedRingsValid(const std::vector<Pts> (&layer)[2], MergeOp code,
                                           bool snapped, PointList *keep = nullptr) {
    PointList in, out, ref;
    for (PointList *l : {&in, &ref}) {
        Fill(*l, layer[0], false);
        if (code != MergeOp::OR1) Fill(*l, layer[1], true);
    }
    auto fail = [&](const std::string &what) {
        in.Clear();
        out.Clear();
        ref.Clear();
        return ::testing::AssertionFailure()
               << "code " << CodeOf(code) << ": " << what << "; " << Describe(layer[0], layer[1]);
    };
    try {
        MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
        if (auto r = oracle::WellFormed(out); !r) return fail(r.message());
        MergeEngine::Run(&out, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    } catch (const Error &e) {
        return fail(e.Message());
    }
    if (auto r = oracle::WellFormed(out, true); !r) return fail(std::string("cut: ") + r.message());
    std::vector<Pts> rings = fixtures::AllRings(out);
    std::vector<PointList> each(rings.size());
    for (size_t k = 0; k < rings.size(); ++k) {
        if (Area2(rings[k]) <= 0) return fail("ring of area " + std::to_string(Area2(rings[k])));
        MakeRing(each[k], rings[k]);
    }
    for (size_t k = 0; k < rings.size(); ++k)
        for (size_t i = 0; i < rings[k].size(); ++i)
            for (size_t l = k; l < rings.size(); ++l)
                for (size_t j = l == k ? i + 1 : 0; j < rings[l].size(); ++j) {
                    const Pts &a = rings[k], &b = rings[l];
                    if (CrossProperly(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()])) {
                        std::ostringstream s;
                        s << "edges cross at (" << a[i].first << ", " << a[i].second << ") and ("
                          << b[j].first << ", " << b[j].second << ")";
                        for (PointList &e : each) e.Clear();
                        return fail(s.str());
                    }
                }
    std::string wrong;
    Box box = ref.BoundingBox();
    for (int64_t X = 1024 * int64_t{box.x1} - 2048 + 37;
         X <= 1024 * int64_t{box.x2} + 2048 && wrong.empty(); X += 512) {
        for (int64_t Y = 1024 * int64_t{box.y1} - 2048 + 301; Y <= 1024 * int64_t{box.y2} + 2048;
             Y += 512) {
            bool onEdge = false;
            for (const Pts &r : rings)
                for (size_t i = 0; i < r.size() && !onEdge; ++i)
                    onEdge = OnSegment(X, Y, r[i], r[(i + 1) % r.size()]);
            if (onEdge) continue;
            // Dyadic samples and small coordinates: the winding's products are exact.
            double px = X / 1024.0, py = Y / 1024.0;
            int total = 0;
            for (size_t k = 0; k < each.size() && wrong.empty(); ++k) {
                int w = oracle::Winding(each[k], px, py);
                total += w;
                if (w != 0 && w != 1)
                    wrong = "ring " + std::to_string(k) + " winds " + std::to_string(w);
            }
            bool nearInput = false;
            for (const PointNode *a = ref.head; a && snapped && !nearInput; a = a->listNext)
                nearInput = a->ringNext && SegmentDistance(px, py, a, a->ringNext) < 1.5;
            bool want = oracle::Region(code, oracle::Winding(ref, px, py, 0),
                                       oracle::Winding(ref, px, py, 1));
            if (wrong.empty() && (total > 1 || (!nearInput && total != (want ? 1 : 0))))
                wrong = "rings wind " + std::to_string(total) + ", region " + (want ? "1" : "0");
            if (!wrong.empty()) {
                std::ostringstream s;
                s << " at (" << px << ", " << py << ")";
                wrong += s.str();
                break;
            }
        }
    }
    for (PointList &e : each) e.Clear();
    if (!wrong.empty()) return fail(wrong);
    in.Clear();
    ref.Clear();
    if (keep)
        *keep = std::move(out);
    else
        out.Clear();
    return ::testing::AssertionSuccess();
}

// Exclusive-or of the rings one at a time, each step's rings (holes cut in) the next one's
// first layer, every step checked as SavedRingsValid does; the last step's rings in `acc`.
::testing::AssertionResult XorChain(const std::vector<Pts> &chain, bool snapped, PointList &acc) {
    for (const Pts &ring : chain) {
        std::vector<Pts> step[2] = {fixtures::AllRings(acc), {ring}};
        acc.Clear();
        if (auto r = SavedRingsValid(step, MergeOp::XOR, snapped, &acc); !r) return r;
    }
    return ::testing::AssertionSuccess();
}

// Adversarial layers for the ring output: checkerboards touching at corners, nested frames
// touching at points, both also turned by 45 degrees, and random shapes on a grid so small
// that their vertices, edges and crossings coincide all the time; any-angle and odd
// 45-degree ones make crossings off the grid, which snap rounding moves. Every boolean of
// them, holes cut in, must be valid written polygons covering the exact region.
TEST(MergeSavedRings, AdversarialLayersGiveValidPolygonsOfTheRegion) {
    const MergeOp codes[] = {MergeOp::OR1, MergeOp::OR, MergeOp::AND, MergeOp::DIFF, MergeOp::XOR};
    enum class Family { Checkerboard, Frames, Grid45, GridAnyAngle, Odd45, Fans };
    std::mt19937 rng(90210);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 480; ++iter) {
        const Family family = static_cast<Family>(iter % 6);
        std::vector<Pts> layer[2];
        bool snapped = false;
        switch (family) {
            case Family::Checkerboard: {
                int n = pick(2, 4), cell = 2 * pick(1, 2);
                layer[0] = Checkerboard(0, 0, n, cell);
                int m = pick(0, 1) * cell, side = n * cell;
                switch (pick(0, 2)) {
                    case 0:  // a frame around it, flush or a cell away
                        layer[1].push_back(
                            {{-m, -m}, {side + m, -m}, {side + m, side + m}, {-m, side + m}});
                        break;
                    case 1:  // the board moved by a cell: its complement, and more
                        layer[1] = Checkerboard(cell, pick(0, 1) * cell, n, cell);
                        break;
                    default:  // the diamond through the middles of its sides
                        layer[1].push_back(
                            {{0, side / 2}, {side / 2, 0}, {side, side / 2}, {side / 2, side}});
                }
                break;
            }
            case Family::Frames: {
                // Exclusive-or one shape at a time, each step's rings (holes cut in) the
                // next one's first layer, then every code against a last layer: nested
                // frames, whose holes and islands touch at their leftmost points and at
                // corners on sides; a box whose octagonal hole holds triangles touching it
                // at its vertices (the leftmost first); or a box with a row of diamond holes
                // touching each other and the box at their leftmost and rightmost points.
                std::vector<Pts> chain;
                switch (pick(0, 2)) {
                    case 0:
                        chain = NestedFrames(0, 0, 64, pick(3, 5));
                        layer[1] = NestedFrames(32, 32, 32, pick(1, 3));
                        break;
                    case 1: {
                        chain.push_back({{-8, -8}, {24, -8}, {24, 24}, {-8, 24}});
                        chain.push_back({{4, 0},
                                         {12, 0},
                                         {16, 4},
                                         {16, 12},
                                         {12, 16},
                                         {4, 16},
                                         {0, 12},
                                         {0, 4}});
                        int k = 2 * pick(1, 2);
                        const Pts island = {{0, 12}, {k, 12 - k}, {k, 12}};
                        for (int o = 0; o < 8; ++o)
                            if (o == 0 || pick(0, 2) == 0) chain.push_back(Oriented(island, o, 8));
                        layer[1] = {Oriented({{4, 4}, {12, 4}, {12, 12}, {4, 12}}, 0, 8)};
                        break;
                    }
                    default: {
                        int n = pick(2, 5);
                        chain.push_back({{0, -8}, {8 * n, -8}, {8 * n, 8}, {0, 8}});
                        for (int i = 0; i < n; ++i) {
                            int32_t cx = 8 * i + 4, cy = pick(0, 3) ? 0 : 4 * pick(-1, 1);
                            chain.push_back(
                                {{cx - 4, cy}, {cx, cy - 4}, {cx + 4, cy}, {cx, cy + 4}});
                        }
                        layer[1] = {{{4, -4}, {8 * n - 4, -4}, {8 * n - 4, 4}, {4, 4}}};
                    }
                }
                if (pick(0, 1)) {
                    for (Pts &ring : chain) ring = Turned(ring);
                    for (Pts &ring : layer[1]) ring = Turned(ring);
                }
                PointList acc;
                ASSERT_TRUE(XorChain(chain, false, acc)) << "case " << iter;
                layer[0] = fixtures::AllRings(acc);
                acc.Clear();
                break;
            }
            case Family::Grid45:
                for (auto &l : layer)
                    for (int k = pick(1, 6); k > 0; --k) {
                        if (pick(0, 2)) {
                            l.push_back(Random45(rng, 12));
                            continue;
                        }
                        Pts rect = RandomRect(rng, 6);
                        for (auto &p : rect) p = {2 * p.first, 2 * p.second};
                        l.push_back(rect);
                    }
                break;
            case Family::GridAnyAngle:
                snapped = true;
                for (auto &l : layer)
                    for (int k = pick(1, 5); k > 0; --k) {
                        Pts t;
                        for (int v = pick(3, 4); v > 0; --v) t.emplace_back(pick(0, 8), pick(0, 8));
                        l.push_back(t);
                    }
                break;
            case Family::Fans: {
                // A frame, then triangles sharing a corner inside it, exclusive-or one at a
                // time, each step's rings the next one's first layer: rings through that
                // point several times, as islands in the hole or as holes in them.
                snapped = true;
                std::vector<Pts> chain = {{{-8, -8}, {24, -8}, {24, 24}, {-8, 24}},
                                          {{-4, -4}, {20, -4}, {20, 20}, {-4, 20}}};
                std::pair<int32_t, int32_t> apex(pick(0, 16), pick(0, 16));
                for (int k = pick(2, 4); k > 0; --k) {
                    Pts t = {apex, {pick(0, 16), pick(0, 16)}, {pick(0, 16), pick(0, 16)}};
                    if (Area2(t) < 0) std::swap(t[1], t[2]);
                    if (Area2(t) != 0) (k == 1 ? layer[1] : chain).push_back(t);
                }
                PointList acc;
                ASSERT_TRUE(XorChain(chain, true, acc)) << "case " << iter;
                layer[0] = fixtures::AllRings(acc);
                acc.Clear();
                break;
            }
            default:  // 45-degree shapes on odd and even coordinates
                snapped = true;
                for (auto &l : layer)
                    for (int k = pick(1, 6); k > 0; --k) {
                        Pts s = Random45(rng, 12);
                        int dx = pick(0, 1), dy = pick(0, 1);
                        for (auto &p : s) p = {p.first + dx, p.second + dy};
                        l.push_back(s);
                    }
        }
        if ((family == Family::Checkerboard || family == Family::Grid45 ||
             family == Family::Odd45) &&
            pick(0, 1))
            for (auto &l : layer)
                for (Pts &ring : l) ring = Turned(ring);
#ifdef TORVEX_EMULATED
        // Under the 32-bit emulator the oracle's exact arithmetic takes a hundred times its
        // native time: every seventh case, which still meets each family in turn (seven and
        // six share no factor); the native builds check them all.
        if (iter % 7 != 0) continue;
#endif
        for (MergeOp code : codes) {
            EXPECT_TRUE(SavedRingsValid(layer, code, snapped)) << "case " << iter;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Fixtures of the random layers above that once failed, each built by exclusive-or one ring
// at a time and then met by every code, in all eight orientations.
TEST(MergeSavedRings, FixturesGiveValidPolygonsOfTheRegion) {
    struct Case {
        const char *name;
        std::vector<Pts> chain, last;
        bool snapped;
        std::vector<Pts> first = {};  // rings of the first layer besides the chain's
    };
    const Pts box = {{0, 0}, {40, 0}, {40, 40}, {0, 40}},
              hole = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    const Case cases[] = {
        // The union of the island gave one ring through its leftmost point twice, and the
        // hole test read the inner pass there: the island was cut into the ring around the
        // hole as if it were a hole, across the hole.
        {"island of two loops meeting at its leftmost point",
         {box, hole, {{12, 20}, {22, 15}, {16, 19}}, {{12, 20}, {16, 21}, {22, 25}}},
         {{{50, 50}, {52, 50}, {52, 52}}},
         true},
        {"hole of two loops meeting at its leftmost point",
         {box, {{12, 20}, {22, 15}, {16, 19}}, {{12, 20}, {16, 21}, {22, 25}}},
         {hole},
         true},
        {"45-degree island of two loops meeting at its leftmost point",
         {box, hole, {{12, 20}, {16, 20}, {16, 24}}, {{12, 20}, {12, 16}, {16, 16}}},
         {{{12, 12}, {28, 12}, {28, 28}}},
         false},
        // A bow tie crossing itself at (6, 5), where snap rounding leads two more rings:
        // the union's loops touch there, and its extraction followed the bow tie straight
        // through the point, across another loop's pass.
        {"loops touching where a bow tie crosses itself",
         {},
         {},
         true,
         {{{2, 2}, {3, 3}, {6, 6}},
          {{2, 1}, {8, 7}, {2, 3}, {8, 6}},
          {{1, 6}, {8, 2}, {1, 2}, {8, 5}}}},
    };
    const MergeOp codes[] = {MergeOp::OR1, MergeOp::OR, MergeOp::AND, MergeOp::DIFF, MergeOp::XOR};
    for (const Case &c : cases) {
        for (int o = 0; o < 8; ++o) {
            std::vector<Pts> chain, last;
            for (const Pts &ring : c.chain) chain.push_back(Oriented(ring, o, 20));
            for (const Pts &ring : c.last) last.push_back(Oriented(ring, o, 20));
            PointList acc;
            ASSERT_TRUE(XorChain(chain, c.snapped, acc)) << c.name << ", orientation " << o;
            std::vector<Pts> layer[2] = {fixtures::AllRings(acc), last};
            for (const Pts &ring : c.first) layer[0].push_back(Oriented(ring, o, 20));
            acc.Clear();
            for (MergeOp code : codes)
                EXPECT_TRUE(SavedRingsValid(layer, code, c.snapped))
                    << c.name << ", orientation " << o;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MergeOracle, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Diagonal" : "Manhattan");
                         });

}  // namespace
