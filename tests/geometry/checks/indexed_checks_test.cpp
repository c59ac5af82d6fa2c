// The edge index, its neighbour queries and the index-based width, space and enclosure checks
// on small fixtures whose results are worked out by hand.
#include "geometry/checks/indexed_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "geometry/edges/edge_values.h"
#include "geometry/points/wide_int.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;

namespace {

// The kinds by short names, so that the cases stay one line each.
constexpr CheckKind kBoth = CheckKind::EdgesAndCorners, kCorners = CheckKind::CornersOnly,
                    kEdges = CheckKind::EdgesOnly, kParallel = CheckKind::ParallelEdgesOnly;

Pts Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// A layer and the index of its edges, cleared before the list goes.
struct Layer {
    PointList list;
    DBSearch index;

    explicit Layer(const std::vector<Pts> &rings, const std::vector<Pts> &chains = {}) {
        for (const Pts &r : rings) MakeRing(list, r);
        for (const Pts &c : chains) MakeChain(list, c);
        index = DBSearch(Box(-100000, -100000, 100000, 100000));
        IndexSegments(list, index);
    }
    ~Layer() {
        index.Clear();
        list.Clear();
    }
};

using CheckFn = void (*)(const PointList &, DBSearch &, PointList &, int32_t, int32_t, CheckKind);

struct Outcome {
    int points;
    int rings;
    std::vector<Pts> shapes;
};

Outcome RunCheck(CheckFn check, const PointList &input, DBSearch &index, int32_t a,
                 CheckKind kind) {
    PointList out;
    check(input, index, out, a, 1, kind);
    Outcome o{out.points, out.rings, AllRings(out)};
    EXPECT_EQ(out.CountNodes(), out.points);
    out.Clear();
    return o;
}

// One of the eight orientations by its code: a quarter turn code % 4 times, after a mirror
// in x for codes 4 to 7.
void Orient(int code, int32_t &x, int32_t &y) {
    if (code >= 4) x = -x;
    for (int k = 0; k < code % 4; ++k) {
        const int32_t t = x;
        x = -y;
        y = t;
    }
}

// A ring in one of the eight orientations, reversed where mirrored so that its inside stays on
// the left.
Pts Turned(int code, Pts ring) {
    for (auto &p : ring) Orient(code, p.first, p.second);
    if (code >= 4) std::reverse(ring.begin(), ring.end());
    return ring;
}

// Whether the bounding box of some marker holds both points: a marker reaching from one to the
// other, or, with the points the same, one over that point.
bool SomeMarkerBoxHolds(const std::vector<Pts> &markers, int32_t ax, int32_t ay, int32_t bx,
                        int32_t by) {
    for (const Pts &m : markers) {
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (const auto &p : m) {
            x1 = std::min(x1, p.first), x2 = std::max(x2, p.first);
            y1 = std::min(y1, p.second), y2 = std::max(y2, p.second);
        }
        if (std::min(ax, bx) >= x1 && std::max(ax, bx) <= x2 && std::min(ay, by) >= y1 &&
            std::max(ay, by) <= y2)
            return true;
    }
    return false;
}

TEST(EdgeIndex, IndexSkipsChainEnds) {
    Layer layer({Rect(0, 0, 10, 10)}, {{{20, 0}, {30, 0}}, {{40, 0}, {50, 5}, {60, 0}}});
    EXPECT_EQ(layer.index.Count(), 4 + 1 + 2);
}

TEST(EdgeIndex, CollectSegmentsLeavesOutTheQueryAndBorderEdges) {
    // The query edge itself, its reverse, an edge on the window's border, a crossing edge.
    Layer layer(
        {},
        {{{0, 0}, {100, 0}}, {{100, 0}, {0, 0}}, {{0, -10}, {100, -10}}, {{50, -20}, {50, 20}}});
    SegmentList out;
    int n = CollectSegments(layer.index, Box(0, -10, 100, 0), Segment(0, 0, 100, 0), out);
    // The horizontal edges at y 0 and -10 only touch the window; the crossing one is cut.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], Segment(50, -10, 50, 0));

    out.clear();
    n = CollectSegments(layer.index, Box(0, -10, 100, 10), Segment(0, 0, 100, 0), out);
    std::vector<Segment> expected = {Segment(100, 0, 0, 0), Segment(50, -10, 50, 10)};
    EXPECT_EQ(n, 2);
    for (const Segment &s : expected)
        EXPECT_NE(std::find(out.begin(), out.end(), s), out.end()) << s.x1 << "," << s.y1;
}

TEST(EdgeIndex, LineEndNeighbourDistance) {
    struct Case {
        const char *name;
        Pts neighbour;
        int32_t d;
        int32_t expected;
    } cases[] = {
        {"facing below", {{100, -4}, {0, -4}}, 10, 4},
        {"running with the edge", {{0, -4}, {100, -4}}, 10, kNoNeighbour},
        {"beyond the distance", {{100, -12}, {0, -12}}, 10, kNoNeighbour},
        {"at the distance exactly", {{100, -10}, {0, -10}}, 10, kNoNeighbour},
        {"on the other side", {{100, 4}, {0, 4}}, 10, kNoNeighbour},
        {"other side, probed there", {{100, 4}, {0, 4}}, -10, 4},
        {"other side, running with the edge", {{0, 4}, {100, 4}}, -10, kNoNeighbour},
        {"slanted, nearest end", {{100, -9}, {0, -3}}, 10, 3},
        {"far beyond 46341 units", {{100, -50000}, {0, -50000}}, 60000, 50000},
    };
    for (const Case &c : cases) {
        Layer layer({}, {c.neighbour});
        SegmentList work;
        EXPECT_EQ(CollectLineEndNeighbours(layer.index, Segment(0, 0, 100, 0), c.d, work),
                  c.expected)
            << c.name;
    }
}

TEST(EdgeIndex, EdgeNeighboursBecomeValueSegments) {
    Layer layer({}, {{{100, -4}, {0, -4}}, {{0, -6}, {100, -6}}});
    EdgeValueList out;
    SegmentList work;
    ASSERT_TRUE(CollectEdgeNeighbours(layer.index, Segment(0, 0, 100, 0), 10, out, 1, work));
    ASSERT_EQ(out.Count(), 1);
    const EdgeValueSeg *s = EdgeValueList::Seg(out.list.head);
    EXPECT_EQ(Segment(s->x1, s->y1, s->x2, s->y2), Segment(0, 0, 100, 0));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(s->start[c], c == 1 ? 4 : 0) << c;
        EXPECT_EQ(s->end[c], c == 1 ? 4 : 0) << c;
    }
    // A slanted neighbour gives a ramp; nothing on the other side adds nothing but keeps the
    // answer true for a list that already holds segments.
    Layer slanted({}, {{{80, -2}, {20, -8}}});
    EdgeValueList ramp;
    ASSERT_TRUE(CollectEdgeNeighbours(slanted.index, Segment(0, 0, 100, 0), 10, ramp, 0, work));
    s = EdgeValueList::Seg(ramp.list.head);
    EXPECT_EQ(Segment(s->x1, s->y1, s->x2, s->y2), Segment(20, 0, 80, 0));
    EXPECT_EQ(s->start[0], 8);
    EXPECT_EQ(s->end[0], 2);
    EXPECT_TRUE(CollectEdgeNeighbours(slanted.index, Segment(0, 0, 100, 0), -10, ramp, 0, work));
    EXPECT_EQ(ramp.Count(), 1);
    EdgeValueList none;
    EXPECT_FALSE(CollectEdgeNeighbours(slanted.index, Segment(0, 0, 100, 0), -10, none, 0, work));
}

TEST(IndexedChecks, SpaceBetweenTwoSquares) {
    Layer layer({Rect(0, 0, 100, 100), Rect(104, 0, 204, 100)});
    const Pts fromLeft = {{100, 0}, {104, 0}, {104, 100}, {100, 100}};
    const Pts fromRight = {{100, 0}, {104, 0}, {104, 100}, {100, 100}};
    struct Case {
        int32_t a;
        CheckKind kind;
        int rings;
    } cases[] = {
        {10, kBoth, 2},    {10, kEdges, 2}, {10, kParallel, 2},
        {10, kCorners, 0}, {4, kBoth, 0},   {5, kBoth, 2},
    };
    for (const Case &c : cases) {
        Outcome o = RunCheck(CheckSpaceIndexed, layer.list, layer.index, c.a, c.kind);
        EXPECT_EQ(o.rings, c.rings) << c.a << " kind " << static_cast<int>(c.kind);
        EXPECT_EQ(o.points, 4 * c.rings) << c.a << " kind " << static_cast<int>(c.kind);
        if (c.rings == 2) {
            EXPECT_EQ(o.shapes, (std::vector<Pts>{fromLeft, fromRight}));
        }
    }
    // The marker probed from (100, 0)->(100, 100) keeps the order of the piece and its feet.
    PointList out;
    SegmentList work;
    ASSERT_EQ(CheckEdgePair(Segment(100, 0, 100, 100), 10, 1, layer.index, out, kBoth,
                            ProbeMode::Space, work),
              1);
    EXPECT_EQ(fixtures::RingPoints(out.tail), (Pts{{104, 0}, {104, 100}, {100, 100}, {100, 0}}));
    out.Clear();
}

TEST(IndexedChecks, CornerBoxes) {
    PointList out;
    // Two squares meeting corner to corner: each convex corner finds the other's corner, and
    // the one violation is reported once.
    Layer diagonal({Rect(0, 0, 100, 100), Rect(103, 103, 200, 200)});
    Outcome o = RunCheck(CheckSpaceIndexed, diagonal.list, diagonal.index, 10, kBoth);
    EXPECT_EQ(o.shapes, (std::vector<Pts>{Rect(100, 100, 103, 103)}));
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, diagonal.list, diagonal.index, 10, kEdges).rings, 0);
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, diagonal.list, diagonal.index, 4, kCorners).rings, 0);
    // Two layers: a corner inside the other layer has no space to that layer's edge beyond it,
    // which turns its inner side to it; a corner 5 below the other layer's bottom edge has.
    Layer quad({{{0, 0}, {200, 0}, {205, 150}, {0, 150}}});
    PointList inside, outside;
    MakeRing(inside, Rect(100, 100, 200, 200));
    MakeRing(outside, Rect(100, -100, 210, -5));
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, inside, quad.index, 10, kCorners).rings, 0);
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, outside, quad.index, 10, kCorners).shapes,
              (std::vector<Pts>{Rect(99, -5, 101, 0)}));
    inside.Clear();
    outside.Clear();
    // Rings of one layer touching at a vertex (a ring crossing itself, merged), the outside
    // beside the touch wider than a right angle on both sides: the rings touch, no space lies
    // between them, and no corner box is marked at the touch; a unit apart it is.
    for (int32_t gap : {0, 1}) {
        Layer touching({{{266, 207}, {276, 207}, {273, 249}},
                        {{273, 249 + gap}, {274, 258 + gap}, {271, 267 + gap}}});
        EXPECT_EQ(RunCheck(CheckSpaceIndexed, touching.list, touching.index, 30, kCorners).shapes,
                  gap == 0 ? std::vector<Pts>{} : std::vector<Pts>{Rect(272, 249, 274, 250)})
            << "gap " << gap;
    }
    // Width: the two notches of a neck between squares, each the other's nearest point.
    Layer neck({{{0, 0}, {10, 0}, {10, 8}, {18, 8}, {18, 18}, {8, 18}, {8, 10}, {0, 10}}});
    EXPECT_EQ(RunCheck(CheckWidthIndexed, neck.list, neck.index, 5, kCorners).shapes,
              (std::vector<Pts>{Rect(8, 8, 10, 10)}));

    // A neighbour point straight beyond the corner gives a box 0 wide, widened to 2b (probed
    // inward, as width probes: outward a piece ending there would turn its inner side to the
    // corner, or lie beside the probe).
    Layer beyond({}, {{{95, 110}, {100, 104}}});
    SegmentList work;
    EXPECT_TRUE(CheckCornerPair(Segment(100, 100, 100, 110), -10, 100, beyond.index, out, 1,
                                ProbeMode::Width, work));
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{Rect(99, 100, 101, 104)}));
    EXPECT_EQ(out.rings, 1);
    // Not below the limit: nothing.
    EXPECT_FALSE(CheckCornerPair(Segment(100, 100, 100, 110), -10, 16, beyond.index, out, 1,
                                 ProbeMode::Width, work));
    out.Clear();
}

// Two layers crossing: where an edge of one crosses an edge of the other that faces it, the
// wedge between them lies outside both and is a space; where the crossing edge is square to the
// probed one or runs with it, the wedge lies inside its layer. And pieces closer than the rule
// that rounding to the grid would shrink to a point, or move onto the rule's line, are marked.
TEST(IndexedChecks, TwoLayerSpaceAtCrossingsAndPiecesUnderAUnit) {
    struct CrossingCase {
        const char *name;
        Pts input, other;
        std::vector<Pts> markers;
    };
    const std::vector<CrossingCase> cases = {
        {"a thin shape's bottom edge across a sliver: the sliver's right edge faces it, its left "
         "edge is square to it, though cut to the probe and with rounded feet it seems to run "
         "against the bottom edge",
         {{187, 184}, {180, 197}, {110, 189}, {124, 187}},
         {{162, 124}, {155, 194}, {153, 195}, {150, 132}},
         {{{156, 185}, {156, 185}, {159, 155}, {160, 185}}}},
        {"a steep edge rising a unit out of a box's top edge: the feet of the piece above it meet "
         "on one grid point, the wedge a quarter of a unit",
         Rect(302, 66, 383, 153),
         {{311, 143}, {341, 152}, {342, 154}, {314, 146}},
         {Rect(341, 153, 343, 154)}},
        {"the tip of a triangle 3.1 below a slanted bottom edge, its foot 0.37 from the edge's "
         "start: the piece of the tip's edge in the probe rounds to the tip alone",
         {{263, 246}, {326, 259}, {329, 296}, {255, 295}},
         {{259, 200}, {264, 243}, {254, 240}},
         {Rect(263, 243, 264, 246)}},
        {"a steep edge 29.86 to 30 beside a box's right edge over its last 1.5 units: clipped to "
         "the rule's line it would lie on the probe's border",
         Rect(56, 319, 89, 373),
         {{127, 278}, {122, 328}, {120, 331}, {114, 268}},
         {Rect(89, 319, 119, 320)}},
        {"a corner of the other layer half a unit below a slanted bottom edge, its edge crossing "
         "into the box: the piece and its feet round onto one line",
         {{122, 10}, {162, 14}, {161, 70}, {125, 63}},
         {{147, 12}, {217, 21}, {227, 25}, {150, 28}},
         {Rect(146, 12, 148, 13)}},
    };
    for (const CrossingCase &c : cases) {
        Layer other({c.other});
        PointList input;
        MakeRing(input, c.input);
        EXPECT_EQ(RunCheck(CheckSpaceIndexed, input, other.index, 30, kEdges).shapes, c.markers)
            << c.name;
        input.Clear();
    }
}

// An enclosure corner whose incoming edge is marked gives no box where an edge marker shows its
// neighbour: the inner square's bottom left corner lies 14.1 from the outer corner at the
// origin, but beside both outer edges there, 10 from each.
TEST(IndexedChecks, EnclosureCornerAfterAMarkedEdgeRepeatsNoEdgeMarker) {
    // The outer layer's 45-degree side passes the inner square's top right corner at 10.
    Layer outer({{{0, 0}, {100, 0}, {100, 20}, {70, 50}, {50, 70}, {20, 100}, {0, 100}}});
    PointList inner;
    MakeRing(inner, Rect(10, 10, 50, 50));
    Outcome all = RunCheck(CheckEncIndexed, inner, outer.index, 15, kBoth);
    EXPECT_EQ(all.shapes,
              (std::vector<Pts>{Rect(0, 10, 10, 50), Rect(10, 0, 50, 10), Rect(50, 50, 60, 60)}));
    Outcome corners = RunCheck(CheckEncIndexed, inner, outer.index, 15, kCorners);
    EXPECT_EQ(corners.shapes,
              (std::vector<Pts>{Rect(0, 9, 10, 11), Rect(49, 0, 51, 10), Rect(50, 50, 60, 60)}));
    inner.Clear();
}

TEST(IndexedChecks, SlantedProbeSeesEdgesLeaveThroughItsQuadVertex) {
    // The worker alone: the probe of the slanted edge of the triangle finds the horizontal
    // and the vertical edge leaving through its quad's vertices at the 45-degree corners.
    Layer triangle({{{0, 0}, {100, 0}, {100, 100}}});
    PointList out;
    SegmentList work;
    EXPECT_EQ(CheckEdgePair(Segment(100, 100, 0, 0), -10, 1, triangle.index, out, kEdges,
                            ProbeMode::Width, work),
              2);
    // The piece of the horizontal edge starts at the corner, so its marker repeats it.
    EXPECT_EQ(AllRings(out), (std::vector<Pts>{{{0, 0}, {0, 0}, {14, 0}, {7, 7}},
                                               {{93, 93}, {100, 86}, {100, 100}, {100, 100}}}));
    out.Clear();
}

// Two edges meeting below a right angle on the checked side are closer than any rule near
// the corner, however near the angle comes to a right one: the marker is the triangle from
// the corner to where each edge leaves the other's band (the corner written twice). The
// cuts of public foundry test layouts (a rectangle rotated by 1 degree, whose corners the
// grid leaves at 89.997 and 90.003 degrees; two merged 45-degree diamonds whose rounded
// crossing leaves 89.93 degrees) are where the feet of one edge on the other fall on one
// grid point, so only the exact signs of the corner find them; the triangles' far ends are
// the other tool's edge pair ends there.
TEST(IndexedChecks, AcuteCornersGiveOneTriangleEach) {
    const Pts rotated = {{9999, 0}, {10872, 49992}, {873, 50166}, {0, 174}};
    const Pts diamonds = {{1219, 0},   {2153, 934}, {1741, 1345}, {1869, 1473},
                          {934, 2408}, {0, 1474},   {411, 1062},  {284, 935}};
    struct AcuteCase {
        const char *name;
        CheckFn check;
        Pts ring;
        int32_t a;
        std::vector<Pts> markers;
    };
    const std::vector<AcuteCase> cases = {
        {"45-degree triangle, width 10",
         CheckWidthIndexed,
         {{0, 0}, {100, 0}, {100, 100}},
         10,
         {{{0, 0}, {0, 0}, {14, 0}, {10, 10}}, {{90, 90}, {100, 86}, {100, 100}, {100, 100}}}},
        {"rotated rectangle, width 230: its two corners below 90 degrees",
         CheckWidthIndexed,
         rotated,
         230,
         {{{0, 174}, {0, 174}, {230, 170}, {4, 404}},
          {{10642, 49996}, {10868, 49762}, {10872, 49992}, {10872, 49992}}}},
        {"merged diamonds, width 220: the convex corner at the neck",
         CheckWidthIndexed,
         diamonds,
         220,
         {{{1997, 778}, {2153, 934}, {2153, 934}, {1997, 1089}}}},
        {"merged diamonds, space 280: the notch",
         CheckSpaceIndexed,
         diamonds,
         280,
         {{{1741, 1345}, {1741, 1345}, {1939, 1147}, {1869, 1473}}}},
        {"an exact right angle is no acute corner",
         CheckWidthIndexed,
         Rect(0, 0, 400, 400),
         230,
         {}},
    };
    for (const AcuteCase &c : cases) {
        Layer layer({c.ring});
        for (CheckKind kind : {kBoth, kEdges}) {
            Outcome o = RunCheck(c.check, layer.list, layer.index, c.a, kind);
            EXPECT_EQ(o.shapes, c.markers) << c.name << " kind " << static_cast<int>(kind);
        }
        // The acute corner is a pair of edges, not a corner probe.
        if (c.check == static_cast<CheckFn>(CheckSpaceIndexed)) {
            EXPECT_EQ(RunCheck(c.check, layer.list, layer.index, c.a, kCorners).rings, 0) << c.name;
        }
    }
    // A width rule may arrive negative; only its magnitude counts.
    Layer triangle({cases[0].ring});
    EXPECT_EQ(RunCheck(CheckWidthIndexed, triangle.list, triangle.index, -10, kEdges).shapes,
              cases[0].markers);
    // Two layers: the input's own notch is no pair across the layers.
    Layer other({Rect(5000, 5000, 5100, 5100)});
    PointList notched;
    MakeRing(notched, diamonds);
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, notched, other.index, 280, kEdges).rings, 0);
    notched.Clear();
}

// Beside an oblique edge the probe's far side is a shift rounded to the grid, up to half a
// unit's diagonal off the rule, and a corner's foot on an oblique edge is rounded too: pieces
// and corners just inside the rule were missed and ones just outside marked. The distances
// are those of the edges as drawn (exact: squared, in integers).
TEST(IndexedChecks, EnclosureMeasuresTheRuleOfObliqueEdgesExactly) {
    struct ExactCase {
        const char *name;
        Pts inner, outer;
        CheckKind kind;
        std::vector<Pts> markers;
    };
    const std::vector<ExactCase> cases = {
        {"an inner corner 29.7 from an outer edge along its edge's normal, the rounded probe "
         "reaching 29.54",
         {{88, 186}, {81, 269}, {27, 270}, {28, 265}, {14, 267}, {25, 243}, {32, 243}, {39, 201}},
         {{116, 134},
          {133, 148},
          {120, 310},
          {-14, 313},
          {-22, 304},
          {-18, 282},
          {-20, 280},
          {-16, 272},
          {2, 168}},
         kEdges,
         {{{-13, 253}, {15, 266}, {14, 266}, {-13, 254}}}},
        {"outer edges 30.03 to 30.33 beside two inner edges, the rounded probes reaching 30.26: "
         "only the bottom pair at 29.75",
         {{102, 387}, {173, 401}, {169, 440}, {108, 431}},
         {{68, 361},
          {78, 352},
          {206, 377},
          {196, 473},
          {194, 474},
          {105, 461},
          {99, 461},
          {99, 460},
          {81, 457}},
         kEdges,
         {{{102, 387}, {108, 358}, {179, 372}, {173, 401}}}},
        {"a corner 30.09 from an outer edge whose rounded foot lies 29.83 away: only the "
         "corner at 29.9",
         {{299, 35}, {304, 55}, {220, 46}, {217, 30}},
         {{323, 6}, {340, 77}, {340, 200}, {100, 200}, {100, -100}, {400, -100}, {400, 0}},
         kCorners,
         {{{304, 48}, {333, 48}, {333, 55}, {304, 55}}}},
        {"a 45-degree outer edge 29.70 from a parallel inner one, on the rounded shift by 30",
         {{327, 15}, {327, 79}, {316, 90}, {245, 90}, {245, 26}, {256, 15}},
         {{200, -20}, {400, -20}, {400, 48}, {300, 148}, {200, 148}},
         kEdges,
         {{{316, 90}, {327, 79}, {348, 100}, {337, 111}}}},
        {"the same one unit farther, 30.41 away",
         {{327, 15}, {327, 79}, {316, 90}, {245, 90}, {245, 26}, {256, 15}},
         {{200, -20}, {401, -20}, {401, 48}, {300, 149}, {200, 149}},
         kEdges,
         {}},
        {"a triangle's corner 21 below an outer edge, which crosses the corner of the "
         "hypotenuse's probe less than a unit deep",
         {{143, 344}, {154, 344}, {143, 355}},
         Rect(100, 300, 200, 376),
         kEdges,
         {Rect(143, 355, 164, 376)}},
        {"a spike's tip 21 left of an outer edge square to the spike's bottom edge: the outer "
         "edge crosses the corner of the slanted edge's probe less than a unit deep, and the "
         "tip's probe beside the slanted edge's extension backwards meets it",
         {{439, 261}, {449, 261}, {439, 271}},
         Rect(400, 200, 470, 300),
         kBoth,
         {Rect(449, 260, 470, 262), Rect(449, 261, 470, 282)}},
        {"an outer edge 29.42 from a 73-degree corner, its foot in the wedge between the "
         "incoming edge's extension and the outgoing edge's normal",
         {{368, 79}, {387, 80}, {369, 83}},
         {{341, 48}, {363, 50}, {425, 41}, {425, 150}, {300, 150}},
         kCorners,
         {Rect(364, 50, 368, 79)}},
    };
    for (const ExactCase &c : cases) {
        Layer outer({c.outer});
        PointList inner;
        MakeRing(inner, c.inner);
        EXPECT_EQ(RunCheck(CheckEncIndexed, inner, outer.index, 30, c.kind).shapes, c.markers)
            << c.name;
        inner.Clear();
    }
}

// Two layers: a vertex of the input nearer than the rule to an edge of the other layer, its
// foot on that edge, whose own edges' probes (reaching square to them) pass the edge by. The
// other layer's edge is probed for it, and the marker joins the vertex's piece to its feet.
TEST(IndexedChecks, TwoLayerChecksFindAVertexPastItsOwnEdgesProbes) {
    using BetweenFn =
        void (*)(const PointList &, const PointList &, PointList &, int32_t, int32_t, CheckKind);
    struct VertexCase {
        const char *name;
        CheckFn oneWay;
        BetweenFn bothWays;
        Pts input, other;
        Point vertex;
        std::vector<Pts> markers;
    };
    const std::vector<VertexCase> cases = {
        {"space: a sharp corner 27.2 from the other layer's edge at 30",
         CheckSpaceIndexed,
         CheckSpaceBetween,
         {{335, 382}, {303, 389}, {289, 357}, {347, 345}},
         {{395, 394}, {380, 396}, {371, 315}, {391, 301}},
         Point(347, 345),
         {{{345, 352}, {347, 345}, {374, 342}, {375, 349}}}},
        {"enclosure: an inner corner 29.997 from an enclosing edge nearly parallel to its edge, "
         "which comes no nearer than 30.17 at its other end",
         CheckEncIndexed,
         CheckEncBetween,
         {{311, 341}, {305, 332}, {294, 318}, {315, 310}},
         {{349, 284},
          {337, 375},
          {303, 383},
          {280, 349},
          {305, 332},
          {281, 351},
          {252, 313},
          {255, 301},
          {332, 271}},
         Point(294, 318),
         {{{280, 332}, {305, 332}, {305, 349}, {280, 349}},
          {{283, 290}, {294, 290}, {294, 318}, {283, 318}}}},
    };
    for (const VertexCase &c : cases) {
        Layer other({c.other});
        PointList input;
        MakeRing(input, c.input);
        for (CheckKind kind : {kEdges, kBoth}) {
            const Point &vertex = c.vertex;
            auto touches = [&vertex](const std::vector<Pts> &shapes) {
                return SomeMarkerBoxHolds(shapes, vertex.x, vertex.y, vertex.x, vertex.y);
            };
            // One way round the vertex goes unmarked.
            if (kind == kEdges) {
                EXPECT_FALSE(touches(RunCheck(c.oneWay, input, other.index, 30, kind).shapes))
                    << c.name;
            }
            PointList out;
            c.bothWays(input, other.list, out, 30, 1, kind);
            const std::vector<Pts> shapes = AllRings(out);
            EXPECT_EQ(out.CountNodes(), out.points);
            out.Clear();
            EXPECT_TRUE(touches(shapes)) << c.name << " kind " << static_cast<int>(kind);
            if (kind == kEdges) {
                EXPECT_EQ(shapes, c.markers) << c.name;
            }
        }
        input.Clear();
    }
}

// Two layers: an edge whose whole length lies inside the band beside the other layer's edge,
// while its own probe (square to it) meets that edge only in a sliver at its far corner, under
// a unit wide. The sliver's marker reaches the edge at one end alone; the edge's stretch
// beside the other edge must still be marked, from the other edge's side. In all eight
// orientations (mirrored rings reversed, so that their insides stay on the left).
TEST(IndexedChecks, TwoLayerChecksMarkAStretchItsOwnProbeMeetsInASliver) {
    using BetweenFn =
        void (*)(const PointList &, const PointList &, PointList &, int32_t, int32_t, CheckKind);
    struct SliverCase {
        const char *name;
        BetweenFn check;
        int32_t rule;
        Pts input, other;
        Segment own, far;  // the input's edge and the other layer's edge it lies beside
    };
    const std::vector<SliverCase> cases = {
        {"enclosure: a 45-degree inner edge 31 to 41 above an enclosing edge, its probe "
         "meeting it 43.84 away, 0.23 inside the rule of 44",
         CheckEncBetween,
         44,
         {{-137, 414}, {-127, 404}, {-100, 441}},
         {{-95, 383},
          {-95, 443},
          {-105, 453},
          {-165, 453},
          {-175, 443},
          {-175, 383},
          {-165, 373},
          {-105, 373}},
         Segment(-137, 414, -127, 404),
         Segment(-165, 373, -105, 373)},
    };
    // Whether a grid point lies within a unit of the segment (the feet are rounded to the
    // grid once). Exact integers.
    auto near = [](const std::pair<int32_t, int32_t> &q, const Segment &s) {
        const int64_t dx = s.Dx(), dy = s.Dy(), px = q.first - int64_t{s.x1},
                      py = q.second - int64_t{s.y1};
        const int64_t len2 = dx * dx + dy * dy, dot = dx * px + dy * py;
        if (dot < 0) return px * px + py * py <= 1;
        if (dot > len2) {
            const int64_t ex = q.first - int64_t{s.x2}, ey = q.second - int64_t{s.y2};
            return ex * ex + ey * ey <= 1;
        }
        const int64_t cross = dx * py - dy * px;
        return cross * cross <= len2;
    };
    for (const SliverCase &c : cases)
        for (int code = 0; code < 8; ++code) {
            auto turnedSegment = [&](const Segment &s) {
                int32_t x1 = s.x1, y1 = s.y1, x2 = s.x2, y2 = s.y2;
                Orient(code, x1, y1);
                Orient(code, x2, y2);
                return Segment(x1, y1, x2, y2);
            };
            const Segment own = turnedSegment(c.own), far = turnedSegment(c.far);
            PointList input, other;
            MakeRing(input, Turned(code, c.input));
            MakeRing(other, Turned(code, c.other));
            for (CheckKind kind : {kEdges, kBoth}) {
                PointList out;
                c.check(input, other, out, c.rule, 1, kind);
                // Two corners on each edge, one pair after the other around the ring.
                bool shown = false;
                for (const Pts &m : AllRings(out))
                    for (size_t r = 0; m.size() == 4 && r < 4; ++r)
                        shown = shown || (near(m[r], own) && near(m[(r + 1) % 4], own) &&
                                          near(m[(r + 2) % 4], far) && near(m[(r + 3) % 4], far));
                out.Clear();
                EXPECT_TRUE(shown)
                    << c.name << ", orientation " << code << ", kind " << static_cast<int>(kind);
            }
            input.Clear();
            other.Clear();
        }
}

// Enclosure: a 45-degree inner edge and a parallel enclosing edge 29.70 away whose spans along
// them meet only in their facing ends, each end on the side of the other edge's band. The
// enclosing edge's end is nearer than the rule to the inner edge's end, square to both; a
// marker must hold the two ends in the edges-only kind as well. One unit farther (31.11) the
// layers are clean. In all eight orientations.
// Two layers whose nearest points lie exactly the rule apart, a vertex of one and an edge of
// the other, the vertex's edge leaning off square by a unit in 84: the rounded probe beside
// that edge reaches a point of the other edge whose foot falls before the edge's start, 29.998
// from its line but 30 from the edge. Nothing is nearer than the rule, so nothing is marked,
// in all eight orientations.
TEST(IndexedChecks, TwoLayerChecksMarkNothingExactlyTheRuleApart) {
    using BetweenFn =
        void (*)(const PointList &, const PointList &, PointList &, int32_t, int32_t, CheckKind);
    struct ApartCase {
        const char *name;
        BetweenFn check;
        Pts input, other;
    };
    const std::vector<ApartCase> cases = {
        {"enclosure: the inner corner 30 inside the outer edge",
         CheckEncBetween,
         {{160, 193}, {212, 191}, {213, 273}, {161, 277}},
         Rect(130, 100, 300, 400)},
        {"space: the corner 30 beside the other layer's edge",
         CheckSpaceBetween,
         {{160, 193}, {212, 191}, {213, 273}, {161, 277}},
         Rect(0, 100, 130, 400)},
    };
    for (const ApartCase &c : cases)
        for (int code = 0; code < 8; ++code) {
            PointList input, other;
            MakeRing(input, Turned(code, c.input));
            MakeRing(other, Turned(code, c.other));
            for (CheckKind kind : {kEdges, kBoth}) {
                PointList out;
                c.check(input, other, out, 30, 1, kind);
                EXPECT_EQ(AllRings(out), std::vector<Pts>{})
                    << c.name << ", orientation " << code << ", kind " << static_cast<int>(kind);
                out.Clear();
            }
            input.Clear();
            other.Clear();
        }
}

TEST(IndexedChecks, EnclosureMarksParallelEdgesWhoseSpansMeetInTheirEnds) {
    struct EndsCase {
        const char *name;
        int32_t gap;  // the enclosing edge's end at (gap, gap), the inner edge's at the origin
        bool marked;
    };
    const EndsCase cases[] = {
        {"ends 29.70 apart", 21, true},
        {"ends 31.11 apart", 22, false},
    };
    for (const EndsCase &c : cases)
        for (int code = 0; code < 8; ++code) {
            const int32_t g = c.gap;
            PointList input, other;
            MakeRing(input, Turned(code, {{-75, -43}, {9, -43}, {9, -9}, {0, 0}, {-75, 0}}));
            MakeRing(other, Turned(code, {{-105, -73},
                                          {95, -73},
                                          {95, 39},
                                          {g, 39},
                                          {g, g},
                                          {g - 9, g + 9},
                                          {-105, g + 9}}));
            int32_t ix = 0, iy = 0, ox = g, oy = g;
            Orient(code, ox, oy);
            for (CheckKind kind : {kEdges, kBoth}) {
                PointList out;
                CheckEncBetween(input, other, out, 30, 1, kind);
                const std::vector<Pts> markers = AllRings(out);
                out.Clear();
                const bool holds = SomeMarkerBoxHolds(markers, ix, iy, ox, oy);
                if (c.marked) {
                    EXPECT_TRUE(holds) << c.name << ", orientation " << code << ", kind "
                                       << static_cast<int>(kind);
                } else {
                    EXPECT_TRUE(markers.empty()) << c.name << ", orientation " << code << ", kind "
                                                 << static_cast<int>(kind);
                }
            }
            input.Clear();
            other.Clear();
        }
}

// Width: an oblique edge ends 29.07 from the start of a facing edge, the two ends joined by a
// short edge. The stretch of the first edge between 29.80 and 30 from the second's start, 0.74
// long, lies beside the second edge, nearer than the rule; no grid point lies on it, and the
// probe's rounded quad holds no piece of it. A marker must span from beside that stretch to
// the second edge's start in both kinds. One unit farther right (its end 30.07 from the
// start) the layer is clean. In all eight orientations.
TEST(IndexedChecks, WidthMarksAStretchUnderAUnitBesideAFacingEdgesEnd) {
    struct StretchCase {
        const char *name;
        int32_t shift;  // of the right side
        bool marked;
    };
    const StretchCase cases[] = {
        {"the stretch 29.80 to 30 from the start", 0, true},
        {"the end 30.07 from the start", 1, false},
    };
    for (const StretchCase &c : cases)
        for (int code = 0; code < 8; ++code) {
            const int32_t r = 389 + c.shift;
            Layer layer({Turned(
                code, {{342, 126}, {342, 100}, {r, 100}, {r, 130}, {r - 12, 195}, {348, 193}})});
            // Beside the stretch, and a unit below the facing edge's start.
            int32_t px = 348, py = 190, qx = 377, qy = 194;
            Orient(code, px, py);
            Orient(code, qx, qy);
            for (CheckKind kind : {kEdges, kBoth}) {
                const Outcome o = RunCheck(CheckWidthIndexed, layer.list, layer.index, 30, kind);
                const bool spans = SomeMarkerBoxHolds(o.shapes, px, py, qx, qy);
                if (c.marked) {
                    EXPECT_TRUE(spans) << c.name << ", orientation " << code << ", kind "
                                       << static_cast<int>(kind);
                } else {
                    EXPECT_TRUE(o.shapes.empty()) << c.name << ", orientation " << code << ", kind "
                                                  << static_cast<int>(kind);
                }
            }
        }
}

// Width keeps a neighbour only where it runs against the probed edge as drawn: at a corner
// square to an oblique edge the next edge, cut to the probe and its feet rounded, can seem
// to run back along it.
TEST(IndexedChecks, WidthKeepsNeighboursRunningAgainstTheEdgeAsDrawn) {
    struct SquareCase {
        const char *name;
        Pts ring;
        std::vector<Pts> markers;
    };
    const std::vector<SquareCase> cases = {
        {"a corner of exactly 90 degrees at (0, 0) between (-12, 54) and (36, 8): only the acute "
         "corner at (-12, 54)",
         {{0, 0}, {36, 8}, {49, 39}, {25, 62}, {-12, 54}},
         {{{-12, 54}, {-12, 54}, {-5, 25}, {17, 60}}}},
    };
    for (const SquareCase &c : cases) {
        Layer layer({c.ring});
        EXPECT_EQ(RunCheck(CheckWidthIndexed, layer.list, layer.index, 30, kEdges).shapes,
                  c.markers)
            << c.name;
    }
}

// Width of a merged layer pairs edges of one polygon only. A box's corner lies 29.32 from a
// thin sliver's oblique edge, on that edge's inner side and its foot within it, the box's top
// edge running against it; between them lie the sliver's other side and the gap. With the box
// 11 units further left its top edge runs that far into the band. Each way the layer gives
// the sliver's markers and nothing more, as the sliver alone does; a hole's edges still pair
// with the outline around it. Both kinds that probe edges, in all eight orientations.
TEST(IndexedChecks, WidthOfAMergedLayerPairsEdgesOfOnePolygonOnly) {
    const Pts sliver = {{217, 72}, {203, 119}, {201, 126}, {203, 60}};
    struct PolygonCase {
        const char *name;
        std::vector<Pts> layer;
        std::vector<Pts> alone;  // the rings whose own markers the layer's must be
    };
    const std::vector<PolygonCase> cases = {
        {"a box's corner 29.32 from the sliver's edge",
         {Rect(231, 37, 272, 104), sliver},
         {sliver}},
        {"a box's top edge 11 units into the band", {Rect(220, 37, 272, 104), sliver}, {sliver}},
        {"an oblique hole 20 to 25 from its outline",
         {Rect(0, 0, 120, 120), {{20, 20}, {30, 100}, {100, 100}, {95, 25}}},
         {Rect(0, 0, 120, 120), {{20, 20}, {30, 100}, {100, 100}, {95, 25}}}},
    };
    auto within = [](PointList &list, CheckKind kind) {
        PointList out;
        CheckWidthWithinPolygons(list, out, 30, 1, kind);
        std::vector<Pts> shapes = AllRings(out);
        out.Clear();
        return shapes;
    };
    for (const PolygonCase &c : cases)
        for (int code = 0; code < 8; ++code)
            for (CheckKind kind : {kBoth, kEdges}) {
                std::vector<Pts> rings, alone;
                for (const Pts &r : c.layer) rings.push_back(Turned(code, r));
                for (const Pts &r : c.alone) alone.push_back(Turned(code, r));
                Layer layer(rings), own(alone);
                const std::vector<Pts> expected =
                    RunCheck(CheckWidthIndexed, own.list, own.index, 30, kind).shapes;
                EXPECT_FALSE(expected.empty()) << c.name;
                EXPECT_EQ(within(layer.list, kind), expected)
                    << c.name << ", orientation " << code << ", kind " << static_cast<int>(kind);
            }
}

TEST(IndexedChecks, KindThreeKeepsParallelNeighboursOnly) {
    // A slanted neighbour above a horizontal edge: reported for kind 2, not for kind 3.
    Layer layer({Rect(0, 0, 100, 100)}, {});
    Layer both({Rect(0, 0, 100, 100), {{10, 105}, {90, 108}, {90, 200}, {10, 200}}});
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, both.list, both.index, 10, kEdges).rings, 2);
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, both.list, both.index, 10, kParallel).rings, 0);
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, layer.list, layer.index, 10, kBoth).rings, 0);
}

TEST(IndexedChecks, EmptyInputsAddNothing) {
    Layer empty({});
    Layer square({Rect(0, 0, 10, 10)});
    PointList none;
    EXPECT_EQ(RunCheck(CheckSpaceIndexed, none, square.index, 10, kBoth).rings, 0);
    EXPECT_EQ(RunCheck(CheckWidthIndexed, square.list, empty.index, 10, kBoth).rings, 0);
    EXPECT_EQ(RunCheck(CheckEncIndexed, square.list, square.index, 0, kBoth).rings, 0);
}

}  // namespace

// The sweep finds each probe's neighbours on its own; the lone probes ask the index. Both must
// give every probe the same pieces, so the checks must equal probing vertex after vertex with
// the lone probes, marker for marker and in the same order. Random rings from slivers of a
// unit to edges crossing the whole field (spanning many slabs of the sweep), at any angle, in
// one layer and against another.
TEST(IndexedChecks, TheSweepGivesEveryProbeTheNeighboursTheIndexGives) {
    std::mt19937 rng(17);
    auto pick = [&rng](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    auto randomLayer = [&](int n) {
        std::vector<Pts> rings;
        for (int i = 0; i < n; ++i) {
            const int32_t size = i % 10 == 0 ? 20000 : i % 3 == 0 ? 3 : 200;
            const int32_t cx = pick(-20000, 20000), cy = pick(-20000, 20000);
            Pts r;
            for (int k = 0; k < 3; ++k)
                r.push_back({cx + pick(-size, size), cy + pick(-size, size)});
            int64_t cross =
                (int64_t{r[1].first} - r[0].first) * (int64_t{r[2].second} - r[0].second) -
                (int64_t{r[1].second} - r[0].second) * (int64_t{r[2].first} - r[0].first);
            if (cross == 0) continue;
            if (cross < 0) std::swap(r[1], r[2]);
            if (i % 4 == 0) r.insert(r.begin() + 1, {r[0].first + pick(1, 50), r[0].second});
            rings.push_back(r);
        }
        return rings;
    };
    // The checks' own loop over vertices, with lone probes of each vertex asking the index;
    // a corner box that an earlier vertex found already is left out.
    auto byLoneProbes = [](const PointList &input, DBSearch &index, int32_t a, CheckKind kind,
                           ProbeMode mode) {
        std::vector<Pts> rings;
        std::set<Pts> boxes;
        SegmentList work;
        for (const PointNode *r = input.head; r; r = r->listNext) {
            const PointNode *s = r->ringNext;
            if (r->x == s->x && r->y == s->y) continue;
            PointList one;
            const bool box = ProbeVertexIndexed(r, index, one, a, 1, kind, mode, work);
            std::vector<Pts> found = AllRings(one);
            if (box && !boxes.insert(fixtures::Canonical(one.head)).second)
                found.erase(std::find(found.begin(), found.end(), fixtures::Canonical(one.head)));
            rings.insert(rings.end(), found.begin(), found.end());
            one.Clear();
        }
        std::sort(rings.begin(), rings.end());
        return rings;
    };
    struct Case {
        const char *name;
        CheckFn check;
        ProbeMode mode;
        bool twoLayers;
    };
    const Case cases[] = {
        {"width", CheckWidthIndexed, ProbeMode::Width, false},
        {"space", CheckSpaceIndexed, ProbeMode::Space, false},
        {"two-layer space", CheckSpaceIndexed, ProbeMode::Space, true},
        {"enclosure", CheckEncIndexed, ProbeMode::Enclosure, true},
    };
    for (int round = 0; round < 4; ++round) {
        Layer first(randomLayer(300)), second(randomLayer(300));
        for (const Case &c : cases) {
            Layer &against = c.twoLayers ? second : first;
            for (int32_t a : {7, 150}) {
                for (CheckKind kind : {CheckKind::EdgesAndCorners, CheckKind::CornersOnly,
                                       CheckKind::EdgesOnly, CheckKind::ParallelEdgesOnly}) {
                    Outcome swept = RunCheck(c.check, first.list, against.index, a, kind);
                    EXPECT_EQ(swept.shapes,
                              byLoneProbes(first.list, against.index, a, kind, c.mode))
                        << c.name << " rule " << a << " kind " << static_cast<int>(kind)
                        << " round " << round;
                    if (a == 150 && kind == CheckKind::EdgesAndCorners) {
                        EXPECT_GT(swept.rings, 0) << c.name;
                    }
                }
            }
        }
    }
}
