// The Manhattan booleans against the general scan line on the same axis-parallel input: the
// same rings vertex for vertex, an empty XOR of the two results, and the winding region of
// the inputs on a raster of cell centres; plus the fixtures that pin the conventions down.
#include "geometry/merge/manhattan_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_order.h"
#include "tests/geometry/boolean_oracle.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::Describe;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

const MergeOp kCodes[] = {MergeOp::OR1,  MergeOp::OR,  MergeOp::AND1,    MergeOp::AND,
                          MergeOp::DIFF, MergeOp::XOR, MergeOp::NEGATIVE};

void Fill(PointList &list, const std::vector<Pts> &first, const std::vector<Pts> &second) {
    PointList b;
    for (const Pts &r : second) MakeRing(b, r);
    b.SetFlags(PointNode::SecondInput);
    for (const Pts &r : first) MakeRing(list, r);
    list.Append(b);
}

// The general scan line's rings for the code, reached below the dispatch of MergeEngine::Run:
// the Relational DB for OR1, the boolean sweep and ring linking for the others.
void GeneralRings(PointList &in, PointList &out, MergeOp code) {
    if (code == MergeOp::OR1) {
        MergeEngine::BuildRelationalDB(&in);
        MergeEngine::ExtractBoolean(&in, &out, code, MergeOutput::Rings);
        return;
    }
    SortPoints(in, false);
    PointList chains;
    MergeEngine::Sweep(&in, &chains, code, true);
    if (chains.head) MergeEngine::BuildRings(&chains, false);
    out.Append(chains);
}

// Cell centres of the inputs' box (and a cell around it), every one on small inputs, a
// grid of about 40 x 40 of them on large ones, 15 x 15 on inputs split into thousands of
// vertices (each sample walks every vertex): the result's winding is 1 where the code's
// region is, else 0.
::testing::AssertionResult MatchesRaster(const PointList &in, const PointList &out, MergeOp code) {
    Box box = in.BoundingBox();
    const int across = in.points > 2000 ? 15 : 40;
    int stepX = std::max(1, (box.x2 - box.x1) / across),
        stepY = std::max(1, (box.y2 - box.y1) / across);
    for (int i = box.x1 - 1; i <= box.x2; i += stepX)
        for (int j = box.y1 - 1; j <= box.y2; j += stepY) {
            double px = i + 0.5, py = j + 0.5;
            bool want = oracle::Region(code, oracle::Winding(in, px, py, 0),
                                       oracle::Winding(in, px, py, 1));
            int got = oracle::Winding(out, px, py);
            if (got != (want ? 1 : 0))
                return ::testing::AssertionFailure() << "at (" << px << ", " << py << "): winding "
                                                     << got << ", expected " << want;
        }
    return ::testing::AssertionSuccess();
}

// Each node in list order with its ring successor.
std::vector<Pts> Walk(const PointList &list) {
    std::vector<Pts> nodes;
    for (const PointNode *n = list.head; n; n = n->listNext)
        nodes.push_back({fixtures::Xy(n), fixtures::Xy(n->ringNext)});
    return nodes;
}

// Both results as the two inputs of the general XOR: nothing may remain.
bool XorEmpty(const PointList &a, const PointList &b) {
    PointList in, out;
    PointList copyB;
    const_cast<PointList &>(a).CopyAll(in);
    const_cast<PointList &>(b).CopyAll(copyB);
    copyB.SetFlags(PointNode::SecondInput);
    in.Append(copyB);
    GeneralRings(in, out, MergeOp::XOR);
    bool empty = out.head == nullptr;
    in.Clear();
    out.Clear();
    return empty;
}

// Compares both paths on one input for every code, and the input each leaves split; a
// consumed input gives the same rings in the same order and comes back empty.
void CompareAllCodes(const std::vector<Pts> &a, const std::vector<Pts> &b) {
    for (MergeOp code : kCodes) {
        SCOPED_TRACE("code " + std::to_string(CodeOf(code)) + ": " + Describe(a, b));
        PointList in, general, manhattan, split, consumed;
        Fill(in, a, b);
        Fill(split, a, b);
        ASSERT_TRUE(ManhattanBoolean(in, &manhattan, code));
        if (code != MergeOp::OR1) {
            MergeEngine::Run(&split, nullptr, MergeOp::SPLIT, MergeOutput::Rings);
            EXPECT_EQ(AllRings(in), AllRings(split));
        }
        split.Clear();
        Fill(split, a, b);
        ASSERT_TRUE(ManhattanBoolean(split, &consumed, code, MergeInput::Consumed));
        EXPECT_EQ(split.head, nullptr);
        EXPECT_EQ(split.points, 0);
        EXPECT_EQ(Walk(consumed), Walk(manhattan));
        consumed.Clear();
        EXPECT_TRUE(MatchesRaster(in, manhattan, code));
        EXPECT_TRUE(oracle::WellFormed(manhattan));
        GeneralRings(in, general, code);
        if (code != MergeOp::OR1) {
            EXPECT_EQ(AllRings(manhattan), AllRings(general));
            // The order callers walk and print the rings in.
            EXPECT_EQ(Walk(manhattan), Walk(general));
        }
        EXPECT_EQ(manhattan.points, general.points);
        EXPECT_EQ(manhattan.Area(), general.Area());
        EXPECT_TRUE(PointList::IsSorted(manhattan.head, ComparePointsXY));
        EXPECT_TRUE(XorEmpty(manhattan, general));
        in.Clear();
        general.Clear();
        manhattan.Clear();
    }
}

Pts Rect(int x1, int y1, int x2, int y2) {
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}
Pts Reversed(Pts r) {
    std::reverse(r.begin(), r.end());
    return r;
}

// What the random inputs are made of.
enum class Kind {
    Rects,         // overlapping and touching rectangles, sides from one unit up
    Oriented,      // rectangles of either orientation: negative and cancelling windings
    Frames,        // rectangles with a clockwise hole ring inside: holes, nested holes
    Checkerboard,  // unit cells of a grid, each present or not: corner touches everywhere
    Jagged,        // rectangles with extra vertices on their sides and collinear runs
};

std::vector<Pts> RandomShapes(std::mt19937 &rng, Kind kind, int grid, int least, int most) {
    std::uniform_int_distribution<int> c(0, grid), count(least, most), coin(0, 1);
    auto rect = [&](int &x1, int &y1, int &x2, int &y2) {
        x1 = c(rng), x2 = c(rng), y1 = c(rng), y2 = c(rng);
        if (x1 == x2) x2 = x1 == grid ? x1 - 1 : x1 + 1;
        if (y1 == y2) y2 = y1 == grid ? y1 - 1 : y1 + 1;
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
    };
    std::vector<Pts> v;
    if (kind == Kind::Checkerboard) {
        for (int i = 0; i < grid; ++i)
            for (int j = 0; j < grid; ++j)
                if (coin(rng)) v.push_back(Rect(i, j, i + 1, j + 1));
        return v;
    }
    for (int k = count(rng); k > 0; --k) {
        int x1, y1, x2, y2;
        rect(x1, y1, x2, y2);
        switch (kind) {
            case Kind::Rects:
                v.push_back(Rect(x1, y1, x2, y2));
                break;
            case Kind::Oriented:
                v.push_back(coin(rng) ? Rect(x1, y1, x2, y2) : Reversed(Rect(x1, y1, x2, y2)));
                break;
            case Kind::Frames:
                v.push_back(Rect(x1, y1, x2, y2));
                if (x2 - x1 >= 3 && y2 - y1 >= 3) {
                    std::uniform_int_distribution<int> hx(x1 + 1, x2 - 1), hy(y1 + 1, y2 - 1);
                    int a = hx(rng), b = hx(rng), e = hy(rng), f = hy(rng);
                    if (a != b && e != f)
                        v.push_back(Reversed(
                            Rect(std::min(a, b), std::min(e, f), std::max(a, b), std::max(e, f))));
                }
                break;
            default: {
                // Runs on along each side: a vertex in the middle of the bottom and left side,
                // a repeated corner direction on the top.
                int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
                Pts r = {{x1, y1}};
                if (mx != x1) r.push_back({mx, y1});
                r.push_back({x2, y1});
                r.push_back({x2, y2});
                if (mx != x1 && mx != x2) r.push_back({mx, y2});
                r.push_back({x1, y2});
                if (my != y1 && my != y2) r.push_back({x1, my});
                v.push_back(r);
            }
        }
    }
    return v;
}

struct RandomCase {
    const char *name;
    Kind kind;
    int grid, least, most, iterations;
    uint32_t seed;
    int32_t shift = 0;  // added to every coordinate
};

void Shift(std::vector<Pts> &rings, int32_t d) {
    for (Pts &r : rings)
        for (auto &p : r) p = {p.first + d, p.second + d};
}

TEST(ManhattanBoolean, MatchesTheGeneralSweepOnRandomAxisParallelInput) {
    const RandomCase cases[] = {
        {"small rectangles on a tight grid", Kind::Rects, 6, 1, 5, 300, 11},
        {"many rectangles", Kind::Rects, 40, 1, 30, 60, 12},
        {"both orientations", Kind::Oriented, 10, 1, 8, 200, 13},
        {"frames with holes", Kind::Frames, 16, 1, 6, 200, 14},
        {"checkerboards", Kind::Checkerboard, 5, 0, 0, 100, 15},
        {"collinear vertices", Kind::Jagged, 12, 1, 6, 200, 16},
        // Enough edges (over 256) for the sorts of long lists, around zero and far below it.
        {"hundreds of rectangles across zero", Kind::Rects, 300, 80, 100, 2, 17, -150},
        {"hundreds of rectangles far below zero", Kind::Oriented, 300, 80, 100, 2, 18, -2000000000},
    };
    for (const RandomCase &t : cases) {
        SCOPED_TRACE(t.name);
        std::mt19937 rng(t.seed);
        for (int iter = 0; iter < t.iterations; ++iter) {
            std::vector<Pts> a = RandomShapes(rng, t.kind, t.grid, t.least, t.most);
            std::vector<Pts> b = RandomShapes(rng, t.kind, t.grid, t.least, t.most);
            Shift(a, t.shift);
            Shift(b, t.shift);
            // Now and then coincident copies across the inputs and within one.
            if (iter % 4 == 0 && !a.empty()) b.push_back(a[0]);
            if (iter % 7 == 0 && !a.empty()) a.push_back(a[0]);
            CompareAllCodes(a, b);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The conventions, on fixtures small enough to read: expected rings canonical (from the
// lowest-left vertex), counter-clockwise filled, clockwise holes.
TEST(ManhattanBoolean, KeepsTheRingConventionsOfTheEngine) {
    struct Case {
        const char *name;
        MergeOp code;
        std::vector<Pts> a, b;
        std::vector<Pts> rings;
    };
    const Case cases[] = {
        {"side by side: one ring, no vertex where the sides met",
         MergeOp::OR1,
         {Rect(0, 0, 2, 2), Rect(2, 0, 4, 2)},
         {},
         {Rect(0, 0, 4, 2)}},
        {"corner touch: two rings, each edge into the corner turns left",
         MergeOp::OR1,
         {Rect(0, 0, 2, 2), Rect(2, 2, 4, 4)},
         {},
         {Rect(0, 0, 2, 2), Rect(2, 2, 4, 4)}},
        {"holes meeting at a corner: one clockwise ring through the corner twice",
         MergeOp::DIFF,
         {Rect(0, 0, 6, 6)},
         {Rect(1, 1, 3, 3), Rect(3, 3, 5, 5)},
         {Rect(0, 0, 6, 6), {{1, 1}, {1, 3}, {3, 3}, {3, 5}, {5, 5}, {5, 3}, {3, 3}, {3, 1}}}},
        {"a hole reaching the outer corner is a notch",
         MergeOp::DIFF,
         {Rect(0, 0, 4, 4)},
         {Rect(2, 2, 4, 4)},
         {{{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}}},
        {"coincident rings: XOR is empty",
         MergeOp::XOR,
         {Rect(0, 0, 3, 3)},
         {Rect(0, 0, 3, 3)},
         {}},
        {"clockwise ring: negative winding only",
         MergeOp::NEGATIVE,
         {Reversed(Rect(0, 0, 2, 2)), Rect(1, 0, 3, 2)},
         {},
         {Rect(0, 0, 1, 2)}},
        {"self-overlap of three rectangles",
         MergeOp::AND1,
         {Rect(0, 0, 4, 1), Rect(1, 0, 2, 3), Rect(3, 0, 5, 1)},
         {},
         {Rect(1, 0, 2, 1), Rect(3, 0, 4, 1)}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        PointList in, out;
        Fill(in, t.a, t.b);
        ASSERT_TRUE(ManhattanBoolean(in, &out, t.code));
        std::vector<Pts> want;
        for (const Pts &r : t.rings) {
            PointList one;
            MakeRing(one, r);
            want.push_back(fixtures::Canonical(one.head));
            one.Clear();
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(AllRings(out), want);
        in.Clear();
        out.Clear();
        // The same through the engine's entry point, which dispatches here.
        Fill(in, t.a, t.b);
        MergeEngine::Run(&in, &out, t.code, MergeOutput::Rings);
        EXPECT_EQ(AllRings(out), want);
        in.Clear();
        out.Clear();
    }
}

// Shapes that meet no other shape, one in each cell of a grid (or none): a rectangle apart
// from the cell's sides, with a clockwise hole ring inside, or with vertices on its sides;
// on `touching`, cells of a checkerboard, which meet only at corners. Shuffled.
std::vector<Pts> SeparateShapes(std::mt19937 &rng, int cells, bool touching) {
    const int size = 10;
    std::uniform_int_distribution<int> kind(0, 4), at(1, size - 1);
    std::vector<Pts> v;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            int x = i * size, y = j * size;
            if (touching) {
                if ((i + j) % 2 == 0) v.push_back(Rect(x, y, x + size, y + size));
                continue;
            }
            int x1 = x + at(rng), x2 = x + at(rng), y1 = y + at(rng), y2 = y + at(rng);
            if (x1 > x2) std::swap(x1, x2);
            if (y1 > y2) std::swap(y1, y2);
            if (x2 - x1 < 4 || y2 - y1 < 4) continue;
            switch (kind(rng)) {
                case 0:
                    break;
                case 1:
                    v.push_back(Rect(x1, y1, x2, y2));
                    break;
                case 2:
                    v.push_back(Rect(x1, y1, x2, y2));
                    v.push_back(Reversed(Rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1)));
                    break;
                case 3:
                    v.push_back(
                        {{x1, y1}, {x1 + 1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1 + 1}});
                    break;
                default:
                    v.push_back({{x1, y1},
                                 {x2, y1},
                                 {x2, y1 + 2},
                                 {x1 + 2, y1 + 2},
                                 {x1 + 2, y2},
                                 {x1, y2}});
            }
        }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// The union of one layer through the engine, where its rings meet no other, lists the nodes
// as the Relational DB does: callers print them in that order.
TEST(ManhattanBoolean, ListsTheUnionOfSeparateRingsAsTheRelationalDB) {
    std::mt19937 rng(21);
    for (int iter = 0; iter < 200; ++iter) {
        std::vector<Pts> a = SeparateShapes(rng, 1 + iter % 6, iter % 10 == 9);
        SCOPED_TRACE(Describe(a, {}));
        PointList in, viaRun, general;
        Fill(in, a, {});
        MergeEngine::Run(&in, &viaRun, MergeOp::OR1, MergeOutput::Rings);
        in.Clear();
        Fill(in, a, {});
        GeneralRings(in, general, MergeOp::OR1);
        EXPECT_EQ(Walk(viaRun), Walk(general));
        in.Clear();
        viaRun.Clear();
        general.Clear();
        if (::testing::Test::HasFailure()) return;
    }
}

// Boxes of either input handed to the sweep as edge records give what the same boxes as
// rings give, node for node, for every code, with rings of both inputs beside them or alone;
// what the path declines is left as it came.
TEST(ManhattanBoolean, TakesBoxesAsTheirRingsWould) {
    struct Case {
        const char *name;
        Kind others;  // the rings beside the boxes
        int grid, least, most;
        uint32_t seed;
    };
    const Case cases[] = {
        {"boxes alone, tight grid: touching and coincident", Kind::Rects, 6, 0, 0, 21},
        {"boxes with rings of either orientation", Kind::Oriented, 10, 1, 8, 22},
        {"boxes with frames around holes", Kind::Frames, 16, 1, 6, 23},
        {"boxes with collinear vertices beside them", Kind::Jagged, 12, 1, 6, 24},
        {"boxes on a checkerboard: corners touching", Kind::Checkerboard, 5, 1, 12, 26},
        {"hundreds of boxes, few rings", Kind::Rects, 300, 1, 3, 25},
    };
    // The boxes of one input as RandomShapes draws rectangles.
    auto boxesOf = [](std::mt19937 &rng, int grid, int count) {
        std::vector<Box> boxes;
        for (const Pts &r : RandomShapes(rng, Kind::Rects, grid, 0, count))
            boxes.push_back(Box(r[0].first, r[0].second, r[2].first, r[2].second));
        return boxes;
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        std::mt19937 rng(t.seed);
        std::uniform_int_distribution<int> boxCount(0, t.grid > 100 ? 400 : 12);
        for (int iter = 0; iter < 30; ++iter) {
            const std::vector<Box> first = boxesOf(rng, t.grid, boxCount(rng)),
                                   second = boxesOf(rng, t.grid, boxCount(rng));
            const auto others = [&] {
                return t.most ? RandomShapes(rng, t.others, t.grid, t.least, t.most)
                              : std::vector<Pts>{};
            };
            const std::vector<Pts> othersA = others(), othersB = others();
            for (MergeOp code : kCodes) {
                SCOPED_TRACE("code " + std::to_string(CodeOf(code)) + ", iteration " +
                             std::to_string(iter));
                PointList asRings, viaRings, list, viaBoxes;
                for (const Box &b : first) asRings.AddBox(b, 0);
                for (const Box &b : second) asRings.AddBox(b, 1);
                Fill(asRings, othersA, othersB);
                Fill(list, othersA, othersB);
                std::vector<Box> a = first, b = second;
                ASSERT_TRUE(ManhattanBoolean(asRings, &viaRings, code, MergeInput::Consumed));
                ASSERT_TRUE(ManhattanBooleanWithBoxes(a, b, list, &viaBoxes, code));
                EXPECT_EQ(list.head, nullptr);
                EXPECT_TRUE(a.empty() && b.empty());
                EXPECT_EQ(Walk(viaBoxes), Walk(viaRings));
                viaRings.Clear();
                viaBoxes.Clear();
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    const struct {
        const char *name;
        Box box;
        Pts ring;
        MergeOp code;
    } declined[] = {
        {"a box without width", Box(3, 0, 3, 5), Rect(0, 0, 2, 2), MergeOp::AND},
        {"a box without height", Box(0, 4, 5, 4), Rect(0, 0, 2, 2), MergeOp::OR1},
        {"a box on the map's floor", Box(0, INT32_MIN, 5, 0), Rect(0, 0, 2, 2), MergeOp::XOR},
        {"a slanted ring beside the boxes",
         Box(0, 0, 5, 5),
         {{0, 0}, {4, 0}, {4, 3}, {1, 4}},
         MergeOp::OR},
        {"a code the sweep does not take", Box(0, 0, 5, 5), Rect(0, 0, 2, 2), MergeOp::SPLIT},
    };
    for (const auto &t : declined) {
        SCOPED_TRACE(t.name);
        PointList list, out;
        MakeRing(list, t.ring);
        std::vector<Box> first = {Box(10, 10, 20, 20)}, second = {t.box};
        EXPECT_FALSE(ManhattanBooleanWithBoxes(first, second, list, &out, t.code));
        EXPECT_EQ(out.head, nullptr);
        EXPECT_EQ(AllRings(list), std::vector<Pts>{t.ring});
        EXPECT_EQ(first, std::vector<Box>{Box(10, 10, 20, 20)});
        EXPECT_EQ(second, std::vector<Box>{t.box});
        list.Clear();
    }
}

// Input the path does not take is left to the general engine untouched.
TEST(ManhattanBoolean, DeclinesWhatIsNotClosedAndAxisParallel) {
    struct Case {
        const char *name;
        Pts ring;
        bool closed;
        MergeOp code;
    };
    const Case cases[] = {
        {"a 45-degree edge", {{0, 0}, {4, 0}, {0, 4}}, true, MergeOp::OR1},
        {"a slanted edge", {{0, 0}, {4, 0}, {4, 3}, {1, 4}}, true, MergeOp::OR},
        {"a zero-length edge", {{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}}, true, MergeOp::OR1},
        {"an open chain", {{0, 0}, {4, 0}, {4, 4}}, false, MergeOp::OR1},
        {"a relational-only code", Rect(0, 0, 2, 2), true, MergeOp::OR2},
        {"an in-place code", Rect(0, 0, 2, 2), true, MergeOp::CUT_HOLES},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        PointList in, out;
        if (t.closed)
            MakeRing(in, t.ring);
        else
            fixtures::MakeChain(in, t.ring);
        EXPECT_FALSE(ManhattanBoolean(in, &out, t.code));
        EXPECT_EQ(out.head, nullptr);
        in.Clear();
    }
}

}  // namespace
