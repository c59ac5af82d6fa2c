// The rings joined during the sweep against the chain ends linked after it: node for node the
// same list (points, order, ring links) and the same failures, on random inputs crowded with
// points where regions touch, holes, fans of four to eight and more edges, and collinear
// overlaps.
#include "geometry/merge/contour_sink.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "geometry/merge/chain_sink.h"
#include "geometry/merge/snap_rounding.h"
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/points/point_order.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::Describe;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

using Shapes = std::vector<Pts>;

// Every node in list order: its point and the list positions of its ring neighbours.
using Picture = std::vector<std::tuple<int32_t, int32_t, int, int>>;

Picture Take(const PointList &list) {
    std::unordered_map<const PointNode *, int> at;
    int k = 0;
    for (const PointNode *n = list.head; n; n = n->listNext) at[n] = k++;
    Picture picture;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        int next = n->ringNext ? at.at(n->ringNext) : -1;
        int prev = n->ringPrev ? at.at(n->ringPrev) : -1;
        picture.emplace_back(n->x, n->y, next, prev);
    }
    return picture;
}

// What one sink made of the boolean: the rings, or what it printed and threw.
struct Outcome {
    Picture rings;
    int points = 0, rings_count = 0;
    std::string failure;
};

template <class Sink>
void Finish(Sink &sink, PointList &out);
// The chain ends sorted and linked after the sweep, as rings were built before they were
// joined during it.
template <>
void Finish(TwoNodeChainSink &sink, PointList &out) {
    sink.Finish(&out);
    if (out.head) MergeEngine::BuildRings(&out, false);
}
template <>
void Finish(ContourSink &sink, PointList &out) {
    sink.Finish(&out);
}

// The boolean as MergeEngine::Run prepares it: crossings snap-rounded where the edges need
// it, the list sorted, one splitting sweep into the sink.
template <class Sink>
Outcome Boolean(const Shapes &a, const Shapes &b, MergeOp code) {
    PointList list, second;
    for (const Pts &r : a) MakeRing(list, r);
    for (const Pts &r : b) MakeRing(second, r);
    second.SetFlags(PointNode::SecondInput);
    list.Append(second);
    switch (list.Classify()) {
        case AngleClass::AnyAngle:
            SnapRoundCrossings(list);
            break;
        case AngleClass::FortyFive:
            SnapRoundCrossings(list, HotMeetings::OffGrid);
            break;
        default:
            break;
    }
    if (!PointList::IsSorted(list.head, ComparePointsXY3)) SortPoints(list, false);
    PointList result, out;
    Outcome outcome;
    testing::internal::CaptureStdout();
    try {
        Sink sink(result);
        SweepBooleans(&list, sink, code, SweepCrossings::Split);
        Finish(sink, out);
    } catch (const Error &e) {
        outcome.failure = std::string(e.Message()) + " / ";
    }
    outcome.failure += testing::internal::GetCapturedStdout();
    outcome.rings = Take(out);
    outcome.points = out.points;
    outcome.rings_count = out.rings;
    result.Clear();
    out.Clear();
    list.Clear();
    return outcome;
}

// Points where two or more rings nodes lie: where four or more kept edges met.
int CrowdedPoints(const Picture &rings) {
    int crowded = 0;
    for (size_t i = 1; i < rings.size(); ++i)
        if (std::get<0>(rings[i]) == std::get<0>(rings[i - 1]) &&
            std::get<1>(rings[i]) == std::get<1>(rings[i - 1]))
            ++crowded;
    return crowded;
}

Pts Rect(int x1, int y1, int x2, int y2) {
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// Rectangles on a small grid, some of them frames (a hole) or two squares touching at a
// corner in one ring: touching corners, shared and overlapping edges.
Shapes Rectangles(std::mt19937 &rng) {
    std::uniform_int_distribution<int> c(0, 8), kind(0, 5);
    Shapes shapes;
    for (int i = 0; i < 6; ++i) {
        int x1 = c(rng), x2 = c(rng), y1 = c(rng), y2 = c(rng);
        if (x1 == x2) x2 = x1 + 1;
        if (y1 == y2) y2 = y1 + 1;
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        int k = kind(rng);
        if (k == 0 && x2 - x1 >= 3 && y2 - y1 >= 3) {
            shapes.push_back(Rect(x1, y1, x2, y2));
            Pts hole = Rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
            shapes.push_back(Pts(hole.rbegin(), hole.rend()));
        } else if (k == 1) {
            shapes.push_back({{x1, y1},
                              {x2, y1},
                              {x2, y2},
                              {x2 + 3, y2},
                              {x2 + 3, y2 + 3},
                              {x2, y2 + 3},
                              {x2, y2},
                              {x1, y2}});
        } else {
            shapes.push_back(Rect(x1, y1, x2, y2));
        }
    }
    return shapes;
}

// Some squares of a 5 x 5 board: every two diagonal neighbours touch at a corner.
Shapes Checkerboard(std::mt19937 &rng) {
    std::bernoulli_distribution take(0.6);
    Shapes shapes;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if ((i + j) % 2 == 0 && take(rng))
                shapes.push_back(Rect(2 * i, 2 * j, 2 * i + 2, 2 * j + 2));
    return shapes;
}

// Triangles with one corner at the origin, any angle: fans of many edges there, some of
// them within half a turn of each other.
Shapes Wedges(std::mt19937 &rng) {
    std::uniform_int_distribution<int> c(-12, 12), n(2, 5);
    Shapes shapes;
    for (int i = n(rng); i > 0; --i) {
        int ax = c(rng), ay = c(rng), bx = c(rng), by = c(rng);
        long cross = (long)ax * by - (long)ay * bx;
        if (cross == 0) continue;
        if (cross < 0) std::swap(ax, bx), std::swap(ay, by);
        shapes.push_back({{0, 0}, {ax, ay}, {bx, by}});
    }
    return shapes;
}

// Axis-parallel and 45-degree triangles and diamonds on even coordinates.
Shapes FortyFive(std::mt19937 &rng) {
    std::uniform_int_distribution<int> c(0, 6), kind(0, 2), size(1, 3);
    Shapes shapes;
    for (int i = 0; i < 5; ++i) {
        int x = 2 * c(rng), y = 2 * c(rng), k = 2 * size(rng);
        switch (kind(rng)) {
            case 0:
                shapes.push_back({{x, y}, {x + k, y}, {x, y + k}});
                break;
            case 1:
                shapes.push_back({{x, y}, {x + k, y}, {x + k, y + k}});
                break;
            default:
                shapes.push_back({{x, y - k}, {x + k, y}, {x, y + k}, {x - k, y}});
        }
    }
    return shapes;
}

// Any-angle stars, snap-rounded before the sweep.
Shapes Stars(std::mt19937 &rng) {
    std::uniform_int_distribution<int> c(0, 40);
    Shapes shapes;
    for (int i = 0; i < 3; ++i) shapes.push_back(fixtures::RandomStar(rng, 6, c(rng), c(rng), 25));
    return shapes;
}

TEST(ContourSink, JoinsTheRingsTheChainEndsLinkInto) {
    struct Case {
        const char *name;
        Shapes (*make)(std::mt19937 &);
        bool crowded;  // the inputs must give points of four or more kept edges
    };
    const Case cases[] = {
        {"rectangles", Rectangles, true},       {"checkerboards", Checkerboard, true},
        {"wedges at the origin", Wedges, true}, {"45-degree shapes", FortyFive, true},
        {"any-angle stars", Stars, false},
    };
    const MergeOp codes[] = {MergeOp::OR,   MergeOp::AND1, MergeOp::AND,
                             MergeOp::DIFF, MergeOp::XOR,  MergeOp::NEGATIVE};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(2026);
        int crowded = 0;
        for (int round = 0; round < 150; ++round) {
            Shapes a = c.make(rng), b = c.make(rng);
            for (MergeOp code : codes) {
                Outcome chains = Boolean<TwoNodeChainSink>(a, b, code);
                Outcome contours = Boolean<ContourSink>(a, b, code);
                ASSERT_EQ(contours.failure, chains.failure) << Describe(a, b);
                ASSERT_EQ(contours.rings, chains.rings) << "code " << CodeOf(code) << "\n"
                                                        << Describe(a, b);
                ASSERT_EQ(contours.points, chains.points);
                ASSERT_EQ(contours.rings_count, chains.rings_count);
                crowded += CrowdedPoints(chains.rings);
            }
        }
        if (c.crowded) {
            EXPECT_GT(crowded, 0);
        }
    }
}

// Kept edges handed over as a sweep would, for points that do not pair up: both sinks fail
// at the same point with the same line. Each edge gets nodes of its own, as edges of
// different rings do.
TEST(ContourSink, FailsWhereTheChainEndsFail) {
    struct Step {
        char what;  // 'k' Kept, 'e' Edge, 'c' ColumnEnd
        int edge;
    };
    struct Case {
        const char *name;
        std::vector<std::tuple<int, int, int, int, bool>> edges;  // s, e (s first), sToE
        std::vector<Step> steps;
        const char *printed;
    };
    const Case cases[] = {
        {"a vertical edge alone",
         {{0, 0, 0, 10, true}},
         {{'e', 0}, {'c', 0}},
         "Program Error: lost connection at (0, 0)\n"},
        {"a triangle with a second edge leaving one corner",
         {{0, 0, 0, 10, false}, {0, 0, 10, 0, true}, {0, 0, 5, 20, true}, {0, 10, 10, 0, false}},
         {{'e', 0},
          {'k', 1},
          {'k', 2},
          {'k', 3},
          {'c', 0},
          {'e', 2},
          {'c', 0},
          {'e', 1},
          {'e', 3},
          {'c', 0}},
         "Program Error: wrong connection condition at (0, 0)\n"},
        {"two edges leaving a point nothing arrives at",
         {{0, 0, 10, 0, true}, {0, 5, 10, 0, true}, {0, 0, 0, 5, false}},
         {{'e', 2}, {'k', 0}, {'k', 1}, {'c', 0}, {'e', 0}, {'e', 1}, {'c', 0}},
         "Program Error: lost connection at (0, 5)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed[2];
        for (int which = 0; which < 2; ++which) {
            PointList nodes, result, out;
            std::vector<std::pair<PointNode *, PointNode *>> ends;
            for (const auto &edge : c.edges) {
                PointNode *s = nodes.AddPoint(std::get<0>(edge), std::get<1>(edge));
                PointNode *e = nodes.AddPoint(std::get<2>(edge), std::get<3>(edge));
                ends.emplace_back(s, e);
            }
            auto feed = [&](auto &sink) {
                testing::internal::CaptureStdout();
                try {
                    for (const Step &step : c.steps) {
                        auto [s, e] = ends[(size_t)step.edge];
                        bool sToE = std::get<4>(c.edges[(size_t)step.edge]);
                        if (step.what == 'k') sink.Kept(s, e, true, sToE);
                        if (step.what == 'e') sink.Edge(s, e, true, sToE);
                        if (step.what == 'c') sink.ColumnEnd();
                    }
                    Finish(sink, out);
                    ADD_FAILURE() << "no error";
                } catch (const Error &e) {
                    EXPECT_STREQ(e.Message(), "Polygon connection failed");
                    EXPECT_STREQ(e.DomainText(), "DRC");
                }
            };
            if (which) {
                ContourSink contours(result);
                feed(contours);
            } else {
                TwoNodeChainSink chains(result);
                feed(chains);
            }
            printed[which] = testing::internal::GetCapturedStdout();
            result.Clear();
            out.Clear();
            nodes.Clear();
        }
        EXPECT_EQ(printed[0], c.printed);
        EXPECT_EQ(printed[1], c.printed);
    }
}

}  // namespace
