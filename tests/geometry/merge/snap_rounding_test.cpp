// Snap rounding itself, on random and pinned layouts against the oracles of
// snap_rounding_oracles.h: what it leaves of the meetings, how far it moves the edges, and
// that the booleans after it keep their areas.
#include "geometry/merge/snap_rounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "tests/geometry/boolean_oracle.h"
#include "tests/geometry/merge/snap_rounding_oracles.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::AllRings;
using fixtures::MakeChain;
using fixtures::MakeRing;
using fixtures::Pts;
using fixtures::RingPoints;
using namespace snap_oracles;

namespace {

// Random any-angle layouts with the hard cases: slivers, long edges crossing many shapes,
// near-collinear edges, shared vertices and T-junctions.
std::vector<Pts> RandomLayer(std::mt19937 &rng, int count, int field) {
    std::uniform_int_distribution<int> pos(0, field), off(-50, 50), kind(0, 5), tiny(-2, 2);
    std::vector<Pts> layer;
    for (int k = 0; k < count; ++k) {
        int x = pos(rng), y = pos(rng);
        Pts t = {{x, y}, {x + off(rng), y + off(rng)}, {x + off(rng), y + off(rng)}};
        switch (kind(rng)) {
            case 0: {  // a sliver: the third vertex next to the line of the other two
                int dx = off(rng) * 3, dy = off(rng) * 3;
                t = {{x, y}, {x + dx, y + dy}, {x + dx / 2 + tiny(rng), y + dy / 2 + tiny(rng)}};
                break;
            }
            case 1:  // a long thin shape across the field
                t = {{0, y}, {field, y + off(rng)}, {field, y + off(rng) + 3}};
                break;
            case 2:  // nearly collinear with an edge of the previous shape
                if (!layer.empty()) {
                    const Pts &p = layer.back();
                    t = {{p[0].first, p[0].second + 1},
                         {p[1].first + 1, p[1].second},
                         {p[1].first + off(rng), p[1].second + off(rng)}};
                }
                break;
            case 3:  // sharing a vertex with the previous shape
                if (!layer.empty()) t[0] = layer.back()[1];
                break;
            case 4:  // a vertex on the middle of an edge of the previous shape (a T-junction)
                if (!layer.empty()) {
                    const Pts &p = layer.back();
                    if ((p[0].first + p[1].first) % 2 == 0 && (p[0].second + p[1].second) % 2 == 0)
                        t[0] = {(p[0].first + p[1].first) / 2, (p[0].second + p[1].second) / 2};
                }
                break;
            default:
                break;
        }
        layer.push_back(t);
    }
    return layer;
}

// Random 45-degree layouts with the hard cases: octagons and triangles whose sides of
// opposite slopes cross on pixel corners, slivers 0.7 units wide, long bars crossing many
// shapes, shared vertices and T-junctions.
std::vector<Pts> RandomLayer45(std::mt19937 &rng, int count, int field) {
    std::uniform_int_distribution<int> pos(0, field), size(2, 40), kind(0, 5), sign(0, 1);
    std::vector<Pts> layer;
    // A right triangle with legs w along the axes from (x, y), turned by the signs.
    auto corner = [&](int x, int y, int w) {
        const int sx = sign(rng) ? 1 : -1, sy = sign(rng) ? 1 : -1;
        return Pts{{x, y}, {x + sx * w, y}, {x, y + sy * w}};
    };
    for (int k = 0; k < count; ++k) {
        const int x = pos(rng), y = pos(rng), r = size(rng);
        Pts t = corner(x, y, r);
        switch (kind(rng)) {
            case 0: {  // an octagon
                const int a = 1 + size(rng) % (r - 1);
                t = {{x + r, y - a}, {x + r, y + a}, {x + a, y + r}, {x - a, y + r},
                     {x - r, y + a}, {x - r, y - a}, {x - a, y - r}, {x + a, y - r}};
                break;
            }
            case 1:  // a sliver one unit wide along x, of either slope
                t = sign(rng) ? Pts{{x, y}, {x + r, y + r}, {x + r + 1, y + r}, {x + 1, y}}
                              : Pts{{x, y}, {x + 1, y}, {x + 1 - r, y + r}, {x - r, y + r}};
                break;
            case 2:  // a bar across the field
                t = {{0, y}, {field, y + field}, {field, y + field + 3}, {0, y + 3}};
                break;
            case 3:  // sharing a vertex with the previous shape
                if (!layer.empty()) t = corner(layer.back()[1].first, layer.back()[1].second, r);
                break;
            case 4:  // a vertex on the middle of an edge of the previous shape
                if (!layer.empty()) {
                    const Pts &p = layer.back();
                    if ((p[0].first + p[1].first) % 2 == 0 && (p[0].second + p[1].second) % 2 == 0)
                        t = corner((p[0].first + p[1].first) / 2, (p[0].second + p[1].second) / 2,
                                   r);
                }
                break;
            default:
                break;
        }
        layer.push_back(t);
    }
    return layer;
}

std::vector<Pts> Scaled(std::vector<Pts> layer, int factor) {
    for (Pts &ring : layer)
        for (auto &p : ring) p = {p.first * factor, p.second * factor};
    return layer;
}

// The layouts snap rounding meets: any angle, where every meeting is hot, and 45 degrees,
// where only crossings off the grid are.
struct Layouts {
    const char *what;
    std::vector<Pts> (*layer)(std::mt19937 &, int, int);
    HotMeetings hot;
    Allowed left;  // how edges may still meet afterwards
};
const Layouts kLayouts[] = {
    {"any angle", RandomLayer, HotMeetings::All, Allowed::None},
    {"45 degrees", RandomLayer45, HotMeetings::OffGrid, Allowed::OnGrid},
};

// After snap rounding, edges meet only at common ends (or are the same segment; 45-degree
// edges also on grid points), every new vertex is the centre of a pixel holding an exact
// crossing of two input edges, and each piece lies within sqrt(2)/2 (a pixel's half
// diagonal) of the input edge it came from. 45-degree layouts scaled by two cross on grid
// points only and stay untouched.
TEST(SnapRounding, RandomLayoutsLeaveEdgesMeetingOnlyAtVertices) {
    for (const Layouts &layout : kLayouts) {
        SCOPED_TRACE(layout.what);
        int64_t addedAll = 0;
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            std::mt19937 rng(seed);
            std::vector<Pts> layer[2] = {layout.layer(rng, 30, 300), layout.layer(rng, 30, 300)};
            PointList list;
            Fill(list, layer[0], false);
            Fill(list, layer[1], true);
            const std::vector<Seg> before = EdgesOf(list);
            std::set<std::pair<int64_t, int64_t>> inputVertices;
            for (const Seg &s : before) inputVertices.insert({s.x1, s.y1});
            addedAll += SnapRoundCrossings(list, layout.hot);
            const std::vector<Seg> after = EdgesOf(list);
            std::string bad = FirstBadMeeting(after, layout.left);
            ASSERT_EQ(bad, "") << "seed " << seed;
            std::set<std::pair<int64_t, int64_t>> rounded;
            for (size_t i = 0; i < before.size(); ++i)
                for (size_t j = i + 1; j < before.size(); ++j) {
                    int64_t xn, yn, den;
                    if (ProperCrossing(before[i], before[j], xn, yn, den))
                        rounded.insert({RoundFraction(xn, den), RoundFraction(yn, den)});
                }
            for (const PointNode *n = list.head; n; n = n->listNext)
                ASSERT_TRUE(inputVertices.count({n->x, n->y}) || rounded.count({n->x, n->y}))
                    << "seed " << seed << ": vertex (" << n->x << ", " << n->y
                    << ") rounds no crossing";
            // Each piece lies in the tube of some input edge it came from.
            auto inTube = [](const Seg &e, int64_t px, int64_t py) {
                int64_t len2 = (e.x2 - e.x1) * (e.x2 - e.x1) + (e.y2 - e.y1) * (e.y2 - e.y1);
                int64_t c = Cross(e.x2 - e.x1, e.y2 - e.y1, px - e.x1, py - e.y1);
                return 2 * c * c <= len2;  // distance^2 = c^2 / len2 <= 1/2
            };
            for (const Seg &p : after) {
                bool found = false;
                for (const Seg &e : before)
                    found = found || (inTube(e, p.x1, p.y1) && inTube(e, p.x2, p.y2));
                ASSERT_TRUE(found) << "seed " << seed << ": piece (" << p.x1 << ", " << p.y1
                                   << ")-(" << p.x2 << ", " << p.y2 << ") strays from every edge";
            }
            list.Clear();
            if (layout.hot == HotMeetings::OffGrid) {
                Fill(list, Scaled(layer[0], 2), false);
                Fill(list, Scaled(layer[1], 2), true);
                EXPECT_EQ(SnapRoundCrossings(list, layout.hot), 0) << "seed " << seed;
                list.Clear();
            }
        }
        EXPECT_GT(addedAll, 0);
    }
}

// 45-degree edges where only crossings off the grid are hot, as open segments in list order:
// what each becomes. The rising (0, 0)-(10, 10) and the falling (0, 11)-(11, 0) cross at
// (5.5, 5.5), which heats the pixel of (6, 6); the falling one passes that pixel through its
// lower left corner only and bends, which heats the grid points it passes where other edges
// meet. Axis-parallel edges meet pixels only through their centres. Each row also runs with
// a far segment of another angle added, which crosses nothing but has every edge searched
// alike.
TEST(SnapRounding, FortyFiveDegreeAxisEdgesThroughHotPixels) {
    using Chains = std::vector<Pts>;
    const Pts rising = {{0, 0}, {10, 10}}, falling = {{0, 11}, {11, 0}};
    const Pts risingRouted = {{0, 0}, {6, 6}, {10, 10}};
    struct Row {
        const char *what;
        Chains in, out;  // segments in list order, and the chain each becomes
    };
    const Row rows[] = {
        {"a horizontal through the hot centre, crossing the bent edge on the grid",
         {rising, falling, {{3, 6}, {9, 6}}},
         {risingRouted, {{0, 11}, {5, 6}, {6, 6}, {11, 0}}, {{3, 6}, {5, 6}, {6, 6}, {9, 6}}}},
        {"a vertical through the hot centre, downwards and upwards",
         {{{6, 9}, {6, 2}}, rising, {{6, 1}, {6, 8}}, falling},
         {{{6, 9}, {6, 6}, {6, 5}, {6, 2}},
          risingRouted,
          {{6, 1}, {6, 5}, {6, 6}, {6, 8}},
          {{0, 11}, {6, 6}, {6, 5}, {11, 0}}}},
        {"horizontals ending at the hot centre",
         {{{6, 6}, {9, 6}}, rising, falling, {{8, 6}, {6, 6}}},
         {{{6, 6}, {9, 6}}, risingRouted, {{0, 11}, {6, 6}, {11, 0}}, {{8, 6}, {6, 6}}}},
        {"a horizontal one row above, crossing the bent edge on the grid",
         {rising, {{3, 7}, {9, 7}}, falling},
         {risingRouted, {{3, 7}, {4, 7}, {9, 7}}, {{0, 11}, {4, 7}, {6, 6}, {11, 0}}}},
        {"axis-parallel edges beside the bent edge, sharing its end, or with an end on a pixel "
         "it passes (which that end heats): untouched",
         {{{7, 5}, {9, 5}}, rising, {{11, 0}, {11, 3}}, falling, {{2, 5}, {5, 5}}},
         {{{7, 5}, {9, 5}},
          risingRouted,
          {{11, 0}, {11, 3}},
          {{0, 11}, {6, 6}, {7, 5}, {11, 0}},
          {{2, 5}, {5, 5}}}},
        {"an axis-parallel meeting only axis-parallel edges, near the bent edge",
         {rising, {{2, 9}, {2, 12}}, falling, {{0, 10}, {4, 10}}},
         {risingRouted,
          {{2, 9}, {2, 10}, {2, 12}},
          {{0, 11}, {1, 10}, {2, 10}, {2, 9}, {6, 6}, {11, 0}},
          {{0, 10}, {1, 10}, {2, 10}, {4, 10}}}},
    };
    for (const Row &r : rows) {
        for (bool otherAngle : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << r.what << (otherAngle ? ", with another angle" : ""));
            PointList list;
            std::vector<PointNode *> starts;
            for (const Pts &c : r.in) starts.push_back(MakeChain(list, c));
            if (otherAngle) MakeChain(list, {{1000, 1000}, {1003, 1001}});
            SnapRoundCrossings(list, HotMeetings::OffGrid);
            for (size_t i = 0; i < starts.size(); ++i)
                EXPECT_EQ(RingPoints(starts[i]), r.out[i]) << "segment " << i;
            list.Clear();
        }
    }
}

// Edges sharing an end: on different lines they meet nowhere else and change nothing, but a
// fold back along the edge before, or a ring running back over a stretch of itself, overlaps
// it, and the overlap's inner ends are hot. Rings as given, and what each becomes from its
// first vertex. Rings over the whole plane make pixel keys of every bit of the word.
TEST(SnapRounding, FoldsAndSharedEnds) {
    struct Row {
        const char *what;
        std::vector<Pts> in, out;
    };
    const int32_t M = INT32_MAX, m = INT32_MIN;
    const Row rows[] = {
        {"a ring over the whole plane, sharing its corners only",
         {{{m, m}, {M, m}, {M, M}, {m, M}}},
         {{{m, m}, {M, m}, {M, M}, {m, M}}}},
        {"the diagonals of the whole plane, crossing at (-1/2, -1/2), which rounds half up",
         {{{m, m}, {M, M}, {M, m}, {m, M}}},
         {{{m, m}, {0, 0}, {M, M}, {M, m}, {0, 0}, {m, M}}}},
        {"a spike folding back over the edge before it",
         {{{0, 0}, {10, 0}, {4, 0}}},
         {{{0, 0}, {4, 0}, {10, 0}, {4, 0}}}},
        {"a diagonal spike folding back past where it turned",
         {{{0, 0}, {20, 0}, {20, 20}, {5, 5}, {12, 12}}},
         {{{0, 0}, {20, 0}, {20, 20}, {12, 12}, {5, 5}, {12, 12}, {5, 5}}}},
        {"a fold on a line of another angle",
         {{{0, 0}, {30, 9}, {10, 3}, {0, 5}}},
         {{{0, 0}, {10, 3}, {30, 9}, {10, 3}, {0, 5}}}},
        {"a flat triangle whose last vertex lies past its first: only neighbours find where "
         "they overlap",
         {{{0, 0}, {10, 0}, {-5, 0}}},
         {{{0, 0}, {10, 0}, {0, 0}, {-5, 0}}}},
        {"a flat diagonal triangle folding back past its first vertex",
         {{{3, 3}, {9, 9}, {0, 0}}},
         {{{3, 3}, {9, 9}, {3, 3}, {0, 0}}}},
        {"neighbours running on along one line",
         {{{0, 0}, {5, 0}, {10, 0}, {5, 9}}},
         {{{0, 0}, {5, 0}, {10, 0}, {5, 9}}}},
        {"two rings on either side of one edge, and a third touching both at a shared end",
         {{{0, 0}, {10, 0}, {5, 7}}, {{10, 0}, {0, 0}, {5, -7}}, {{10, 0}, {20, 3}, {20, -3}}},
         {{{0, 0}, {10, 0}, {5, 7}}, {{10, 0}, {0, 0}, {5, -7}}, {{10, 0}, {20, 3}, {20, -3}}}},
        {"neighbours nearly on one line, sharing an end",
         {{{0, 0}, {1000, 1}, {2000, 3}, {1000, 9}}},
         {{{0, 0}, {1000, 1}, {2000, 3}, {1000, 9}}}},
        {"a sliver listed from its tip, which lies in a pixel the edge after it passes: once "
         "crossings bend that edge, it runs through the tip too",
         {{{9, 4}, {0, 0}, {21, 10}}, {{15, 0}, {15, 12}, {14, 12}}},
         {{{9, 4}, {0, 0}, {9, 4}, {14, 7}, {15, 7}, {21, 10}, {15, 7}, {14, 7}},
          {{15, 0}, {15, 7}, {15, 12}, {14, 12}, {14, 7}}}},
        {"a fold whose inner end lies on an edge of another ring, which crosses both on the "
         "grid",
         {{{0, 0}, {10, 0}, {4, 0}}, {{4, -3}, {4, 3}, {6, 3}}},
         {{{0, 0}, {4, 0}, {5, 0}, {10, 0}, {5, 0}, {4, 0}},
          {{4, -3}, {4, 0}, {4, 3}, {6, 3}, {5, 0}}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        PointList list;
        std::vector<PointNode *> starts;
        for (const Pts &ring : r.in) starts.push_back(MakeRing(list, ring));
        SnapRoundCrossings(list, HotMeetings::All);
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_EQ(RingPoints(starts[i]), r.out[i]) << "ring " << i;
        list.Clear();
    }
}

// Diagonals of opposite slopes whose x + y differ in parity cross on pixel corners, and the
// crossing rounds as RoundedMeeting rounds it, out to the ends of the int32 range; those that
// miss each other, or cross on the grid (parities alike), stay as they are. Crossings within
// two units of an end are passed over: there the bent edges may heat that end as well.
TEST(SnapRounding, OppositeDiagonalsRoundTheirCrossingsLikeRoundedMeeting) {
    std::mt19937 rng(11);
    int crossed = 0, missed = 0;
    for (int64_t span : {INT64_C(40), INT64_C(1) << 20, INT64_C(1) << 31}) {
        // Starts within [-span, span - 1] and lengths up to span / 2, all inside int32.
        std::uniform_int_distribution<int64_t> at(-span, span - 1), length(3, span / 2);
        std::uniform_int_distribution<int> coin(0, 1);
        auto diagonal = [&](int64_t slope) {
            int64_t x1 = at(rng), y1 = at(rng), l = length(rng);
            int64_t x2 = x1 + l, y2 = y1 + slope * l;
            if (x2 > INT32_MAX || y2 > INT32_MAX || y2 < INT32_MIN)
                x2 = x1 - l, y2 = y1 - slope * l;
            if (x2 < INT32_MIN || y2 > INT32_MAX || y2 < INT32_MIN) return Pts{};
            return coin(rng) ? Pts{{x1, y1}, {x2, y2}} : Pts{{x2, y2}, {x1, y1}};
        };
        for (int k = 0; k < 20000; ++k) {
            Pts a = diagonal(1), b = diagonal(-1);
            if (a.empty() || b.empty()) continue;
            if (span > 40) {
                // Near each other often enough to cross: b moved onto a's middle.
                int64_t mx =
                    ((int64_t)a[0].first + a[1].first) / 2 - ((int64_t)b[0].first + b[1].first) / 2;
                int64_t my = ((int64_t)a[0].second + a[1].second) / 2 -
                             ((int64_t)b[0].second + b[1].second) / 2 + coin(rng);
                bool fits = true;
                for (auto &p : b) {
                    int64_t x = p.first + mx, y = p.second + my;
                    fits = fits && x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN &&
                           y <= INT32_MAX;
                }
                if (!fits) continue;
                for (auto &p : b) p = {(int32_t)(p.first + mx), (int32_t)(p.second + my)};
            }
            int32_t x = 0, y = 0;
            const SegmentMeeting kind =
                RoundedMeeting(a[0].first, a[0].second, a[1].first, a[1].second, b[0].first,
                               b[0].second, b[1].first, b[1].second, x, y);
            const bool offGrid =
                (((int64_t)a[0].first + a[0].second + b[0].first + b[0].second) & 1) != 0;
            Pts wantA = a, wantB = b;
            if (kind == SegmentMeeting::Crossing && offGrid) {
                bool nearEnd = false;
                for (const Pts *s : {&a, &b})
                    for (const auto &p : *s)
                        nearEnd = nearEnd || std::llabs((int64_t)p.first - x) <= 2;
                if (nearEnd) continue;
                wantA = {a[0], {x, y}, a[1]};
                wantB = {b[0], {x, y}, b[1]};
                ++crossed;
            } else {
                ++missed;
            }
            PointList list;
            PointNode *startA = MakeChain(list, a), *startB = MakeChain(list, b);
            SnapRoundCrossings(list, HotMeetings::OffGrid);
            ASSERT_EQ(RingPoints(startA), wantA) << "span " << span << " pair " << k;
            ASSERT_EQ(RingPoints(startB), wantB) << "span " << span << " pair " << k;
            list.Clear();
        }
    }
    EXPECT_GT(crossed, 1000);
    EXPECT_GT(missed, 1000);
}

// Random 45-degree layouts snap-round the same whether the axis-parallel edges are searched
// with the others or apart (a far segment of another angle, crossing nothing, has them
// searched with the others).
TEST(SnapRounding, FortyFiveDegreeLayoutsRoundAlikeWithAnotherAngleFarAway) {
    int64_t addedAll = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::vector<Pts> layer[2] = {RandomLayer45(rng, 40, 200), RandomLayer45(rng, 40, 200)};
        std::multiset<Seg> got[2];
        int64_t added[2];
        for (int otherAngle = 0; otherAngle < 2; ++otherAngle) {
            PointList list;
            Fill(list, layer[0], false);
            Fill(list, layer[1], true);
            if (otherAngle) MakeChain(list, {{5000, 5000}, {5003, 5001}});
            added[otherAngle] = SnapRoundCrossings(list, HotMeetings::OffGrid);
            for (const Seg &s : EdgesOf(list))
                if (s.x1 < 5000) got[otherAngle].insert(s);
            list.Clear();
        }
        ASSERT_EQ(added[0], added[1]) << "seed " << seed;
        ASSERT_TRUE(got[0] == got[1]) << "seed " << seed;
        addedAll += added[0];
    }
    EXPECT_GT(addedAll, 0);
}

// Shifts by whole units commute with rounding, so a layout rounds the same wherever it lies:
// here at the origin, and at once beside the lowest and the highest corner of the plane,
// where the search spans every bit of both coordinates and its cells are the widest.
TEST(SnapRounding, LayoutsRoundAlikeAtTheFarCornersOfThePlane) {
    const int64_t corners[2] = {(int64_t)INT32_MIN + 1000, (int64_t)INT32_MAX - 2000};
    auto shifted = [](std::vector<Pts> layer, int64_t by) {
        for (Pts &ring : layer)
            for (auto &p : ring) p = {(int32_t)(p.first + by), (int32_t)(p.second + by)};
        return layer;
    };
    for (const Layouts &layout : kLayouts) {
        SCOPED_TRACE(layout.what);
        int64_t addedAll = 0;
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            std::mt19937 rng(seed);
            std::vector<Pts> layer[2] = {layout.layer(rng, 30, 300), layout.layer(rng, 30, 300)};
            PointList list;
            Fill(list, layer[0], false);
            Fill(list, layer[1], true);
            const int64_t added = SnapRoundCrossings(list, layout.hot);
            const std::vector<Seg> want = EdgesOf(list);
            list.Clear();
            for (int64_t by : corners) {
                Fill(list, shifted(layer[0], by), false);
                Fill(list, shifted(layer[1], by), true);
            }
            ASSERT_EQ(SnapRoundCrossings(list, layout.hot), 2 * added) << "seed " << seed;
            std::multiset<Seg> got[2];
            for (const Seg &s : EdgesOf(list)) {
                const int64_t by = corners[s.x1 > 0];
                got[s.x1 > 0].insert({s.x1 - by, s.y1 - by, s.x2 - by, s.y2 - by});
            }
            list.Clear();
            for (const std::multiset<Seg> &g : got)
                ASSERT_TRUE(g == std::multiset<Seg>(want.begin(), want.end())) << "seed " << seed;
            addedAll += added;
        }
        EXPECT_GT(addedAll, 0);
    }
}

// The search lays its cells out row by row or column by column, whichever follows the order
// the edges are listed in: a layout rounds the same with its rings listed as they came, by
// the x of their lowest left vertex (as merges list them), by its y, and backward.
TEST(SnapRounding, LayoutsRoundAlikeWhateverOrderTheirRingsAreListedIn) {
    auto lowestLeft = [](const Pts &ring) { return *std::min_element(ring.begin(), ring.end()); };
    auto byX = [&](const Pts &a, const Pts &b) { return lowestLeft(a) < lowestLeft(b); };
    auto byY = [&](const Pts &a, const Pts &b) {
        const auto pa = lowestLeft(a), pb = lowestLeft(b);
        return std::make_pair(pa.second, pa.first) < std::make_pair(pb.second, pb.first);
    };
    for (const Layouts &layout : kLayouts) {
        SCOPED_TRACE(layout.what);
        int64_t addedAll = 0;
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            std::mt19937 rng(seed);
            const std::vector<Pts> layer[2] = {layout.layer(rng, 150, 800),
                                               layout.layer(rng, 150, 800)};
            std::multiset<Seg> want;
            int64_t wantAdded = 0;
            for (int order = 0; order < 4; ++order) {
                PointList list;
                for (int second = 0; second < 2; ++second) {
                    std::vector<Pts> rings = layer[second];
                    if (order == 1) std::stable_sort(rings.begin(), rings.end(), byX);
                    if (order == 2) std::stable_sort(rings.begin(), rings.end(), byY);
                    if (order == 3) std::reverse(rings.begin(), rings.end());
                    Fill(list, rings, second);
                }
                const int64_t added = SnapRoundCrossings(list, layout.hot);
                const std::vector<Seg> edges = EdgesOf(list);
                list.Clear();
                if (order == 0) {
                    want.insert(edges.begin(), edges.end());
                    wantAdded = added;
                    continue;
                }
                ASSERT_EQ(added, wantAdded) << "seed " << seed << " order " << order;
                ASSERT_TRUE(std::multiset<Seg>(edges.begin(), edges.end()) == want)
                    << "seed " << seed << " order " << order;
            }
            addedAll += wantAdded;
        }
        EXPECT_GT(addedAll, 0);
    }
}

// Copies of one segment meet nothing in one another, so a shape copied c times rounds as
// one copy does, c times over: with L a layout and S some of its shapes, L with c - 1 more
// copies of S rounds to what L does plus c - 1 times what one more copy of S adds. Copies by
// the hundred crowd the cells of the search, which then take each segment once; a copy
// running the other way round is the same segment.
TEST(SnapRounding, CopiedShapesRoundAsOneCopyDoes) {
    struct Copying {
        const char *what;
        int oneIn;  // the shapes of S: one in this many
        int copies;
        bool reversed;  // the copies run the other way round
    };
    const Copying kCopyings[] = {
        {"every shape twice", 1, 2, false},
        {"one shape in ten 150 times", 10, 150, false},
        {"every shape 80 times, reversed", 1, 80, true},
    };
    auto undirected = [](const std::vector<Seg> &edges) {
        std::map<Seg, int64_t> out;
        for (Seg s : edges) {
            if (std::tie(s.x2, s.y2) < std::tie(s.x1, s.y1)) s = {s.x2, s.y2, s.x1, s.y1};
            ++out[s];
        }
        return out;
    };
    for (const Layouts &layout : kLayouts) {
        SCOPED_TRACE(layout.what);
        for (const Copying &copying : kCopyings) {
            SCOPED_TRACE(copying.what);
            int64_t addedAll = 0;
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                std::mt19937 rng(seed);
                const std::vector<Pts> layer[2] = {layout.layer(rng, 40, 300),
                                                   layout.layer(rng, 40, 300)};
                // L with `more` more copies of S.
                auto rounded = [&](int more, int64_t &added) {
                    PointList list;
                    for (int second = 0; second < 2; ++second) {
                        Fill(list, layer[second], second);
                        for (size_t k = 0; k < layer[second].size(); k += copying.oneIn) {
                            Pts ring = layer[second][k];
                            if (copying.reversed) std::reverse(ring.begin(), ring.end());
                            for (int c = 0; c < more; ++c) Fill(list, {ring}, second);
                        }
                    }
                    added = SnapRoundCrossings(list, layout.hot);
                    const std::map<Seg, int64_t> edges = undirected(EdgesOf(list));
                    list.Clear();
                    return edges;
                };
                int64_t added[3];
                const std::map<Seg, int64_t> alone = rounded(0, added[0]),
                                             once = rounded(1, added[1]),
                                             copied = rounded(copying.copies - 1, added[2]);
                const int64_t more = copying.copies - 1;
                ASSERT_EQ(added[2], added[0] + more * (added[1] - added[0])) << "seed " << seed;
                std::map<Seg, int64_t> want;
                for (const auto &e : once) want[e.first] += more * e.second;
                for (const auto &e : alone) want[e.first] -= (more - 1) * e.second;
                for (auto it = want.begin(); it != want.end();)
                    it = it->second == 0 ? want.erase(it) : std::next(it);
                ASSERT_TRUE(copied == want) << "seed " << seed;
                addedAll += added[0];
            }
            EXPECT_GT(addedAll, 0);
        }
    }
}

// What snap rounding may and may not do, through whole operations.
TEST(SnapRounding, WhatRoundingMayAndMayNotChange) {
    struct Row {
        const char *what;
        std::vector<Pts> first, second;
        MergeOp code;
        bool unchanged;       // the result is the union of the inputs ring for ring
        long double minArea;  // at least this much survives
        std::vector<std::pair<double, double>> inside = {};  // points the result holds
    };
    const Pts sliver = {{0, 0}, {118, 317}, {125, 336}};
    // 45-degree shapes cut by a window whose top side crosses the rectangle's left side at
    // (6, 5) on the grid: the triangle (5, 5), (6, 4), (6, 5) of half a unit under the
    // window's top, above the hypotenuse, touches that pixel's lower left corner only.
    const std::vector<Pts> halfUnitCorner = {{{0, 10}, {10, 0}, {10, 10}},
                                             {{6, -5}, {8, -5}, {8, 20}, {6, 20}}};
    std::vector<Pts> withFarCrossing = halfUnitCorner;
    // Opposite slopes crossing on the corner (50.5, 4.5) of the pixel of (51, 5), which the
    // window's top side runs through: it is routed there, but keeps its line.
    withFarCrossing.push_back({{46, 0}, {52, 6}, {46, 6}});
    withFarCrossing.push_back({{55, 0}, {55, 6}, {49, 6}});
    const std::vector<Pts> window = {{{0, 0}, {100, 0}, {100, 5}, {0, 5}}};
    const Row rows[] = {
        {"a sliver ORed with itself", {sliver}, {sliver}, MergeOp::OR, true, 11.5},
        {"an edge 0.06 from another ring's vertex, crossing nothing",
         {sliver},
         {{{118, 318}, {90, 400}, {60, 330}}},
         MergeOp::OR,
         true,
         0},
        {"triangles sharing a vertex",
         {{{0, 0}, {100, 7}, {50, 90}}},
         {{{100, 7}, {200, 13}, {150, 99}}},
         MergeOp::OR,
         true,
         0},
        // A bar crossing the sliver: the sliver's sides are 0.06 apart near the tip, so the
        // part of it near the crossings may collapse; the bar (wider than a unit) stays.
        {"a bar crossing a sliver",
         {sliver},
         {{{100, 300}, {140, 300}, {140, 310}, {100, 310}}},
         MergeOp::OR,
         false,
         400},
        {"45-degree shapes meeting on grid points only: a half-unit corner stays",
         halfUnitCorner,
         window,
         MergeOp::AND,
         false,
         0,
         {{5.7, 4.7}}},
        {"45-degree shapes with a crossing off the grid far away: a half-unit corner stays",
         withFarCrossing,
         window,
         MergeOp::AND,
         false,
         0,
         {{5.7, 4.7}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        PointList in, out, ref;
        Fill(in, r.first, false);
        Fill(in, r.second, true);
        Fill(ref, r.first, false);
        Fill(ref, r.second, true);
        MergeEngine::Run(&in, &out, r.code, MergeOutput::Rings);
        EXPECT_TRUE(oracle::WellFormed(out));
        if (r.unchanged) {
            PointList u;
            std::vector<Pts> both = r.first;
            if (r.first != r.second) both.insert(both.end(), r.second.begin(), r.second.end());
            Fill(u, both, false);
            EXPECT_EQ(AllRings(out), AllRings(u));
            u.Clear();
        }
        EXPECT_GE(out.Area(), r.minArea);
        for (const auto &p : r.inside)
            EXPECT_EQ(oracle::Winding(out, p.first, p.second), 1) << p.first << ", " << p.second;
        long double bound = 0;
        for (const Seg &s : EdgesOf(ref)) bound += Length(s) * std::sqrt(0.5L);
        EXPECT_NEAR((double)out.Area(), (double)ExactArea(ref, r.code), (double)bound);
        in.Clear();
        out.Clear();
        ref.Clear();
    }
}

// Booleans of random any-angle layouts against the exact region: results are well-formed
// with no two edges crossing; the area is off by at most what the routed edges' tubes
// allow (sqrt(2)/2 times their length, routed edges read off a snap-rounded copy); and every
// sample point farther than sqrt(2)/2 from each input edge, which no routed chain can pass,
// lies in the result exactly when the code's exact region holds it.
TEST(SnapRounding, RandomBooleansStayWithinThePixelBound) {
    const MergeOp codes[] = {MergeOp::OR1, MergeOp::OR, MergeOp::AND, MergeOp::DIFF, MergeOp::XOR};
    for (const Layouts &layout : kLayouts) {
        for (uint32_t seed = 100; seed < 112; ++seed) {
            std::mt19937 rng(seed);
            std::vector<Pts> layer[2] = {layout.layer(rng, 25, 250), layout.layer(rng, 25, 250)};
            for (MergeOp code : codes) {
                SCOPED_TRACE(testing::Message()
                             << layout.what << " seed " << seed << " code " << CodeOf(code));
                PointList in, out, ref, snapped;
                for (PointList *l : {&in, &ref, &snapped}) {
                    Fill(*l, layer[0], false);
                    if (code != MergeOp::OR1) Fill(*l, layer[1], true);
                    l->Orient();
                }
                MergeEngine::Run(&in, &out, code, MergeOutput::Rings);
                ASSERT_TRUE(oracle::WellFormed(out));
                ASSERT_EQ(FirstBadMeeting(EdgesOf(out), Allowed::Touching), "");

                SnapRoundCrossings(snapped, layout.hot);
                std::set<Seg> kept;
                for (const Seg &s : EdgesOf(snapped)) kept.insert(s);
                long double bound = 0;
                const std::vector<Seg> inputEdges = EdgesOf(ref);
                for (const Seg &s : inputEdges)
                    if (!kept.count(s)) bound += Length(s) * std::sqrt(0.5L);
                long double exact = ExactArea(ref, code);
                EXPECT_NEAR((double)out.Area(), (double)exact, (double)bound + 1e-6);

                int checked = 0;
                for (int i = -50; i <= 300 && !::testing::Test::HasFailure(); i += 3) {
                    for (int j = -50; j <= 300; j += 3) {
                        double px = i + 0.37, py = j + 0.61;
                        bool near = false;
                        for (const Seg &s : inputEdges) {
                            // sqrt(2)/2 plus a margin far above double rounding here
                            const double reach = 0.7072;
                            if (px < std::min(s.x1, s.x2) - reach ||
                                px > std::max(s.x1, s.x2) + reach ||
                                py < std::min(s.y1, s.y2) - reach ||
                                py > std::max(s.y1, s.y2) + reach)
                                continue;
                            double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
                            double t = ((px - s.x1) * dx + (py - s.y1) * dy) / (dx * dx + dy * dy);
                            t = std::min(1.0, std::max(0.0, t));
                            if (std::hypot(s.x1 + t * dx - px, s.y1 + t * dy - py) < reach) {
                                near = true;
                                break;
                            }
                        }
                        if (near) continue;
                        ++checked;
                        bool want = oracle::Region(code, oracle::Winding(ref, px, py, 0),
                                                   oracle::Winding(ref, px, py, 1));
                        ASSERT_EQ(oracle::Winding(out, px, py), want ? 1 : 0)
                            << "at (" << px << ", " << py << ")";
                    }
                }
                EXPECT_GT(checked, 5000);
                for (PointList *l : {&in, &out, &ref, &snapped}) l->Clear();
            }
        }
    }
}

}  // namespace

// Dense 45-degree octagons on two layers: edges of opposite slopes cross on pixel corners by
// the thousand, and once they lay close together the scan line could not settle them by
// itself. One snap rounding leaves no crossing off the grid (a second one finds none), and
// every code links its rings in that one pass.
TEST(SnapRounding, DenseFortyFiveDegreeBooleansLinkTheirRings) {
    const int n = 30000;
    const int field = static_cast<int>(std::sqrt(13.9 * n) * 100);
    auto octagons = [&](PointList &in) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> at(0, field), radius(50, 150);
        PointList second;
        for (int layer = 0; layer < 2; ++layer) {
            for (int k = 0; k < n; ++k) {
                const int x = at(rng), y = at(rng), r = radius(rng);
                const int a = static_cast<int>(std::lround(r * 0.414));
                MakeRing(layer ? second : in, {{x + r, y - a},
                                               {x + r, y + a},
                                               {x + a, y + r},
                                               {x - a, y + r},
                                               {x - r, y + a},
                                               {x - r, y - a},
                                               {x - a, y - r},
                                               {x + a, y - r}});
            }
        }
        second.SetFlags(PointNode::SecondInput);
        in.Append(second);
    };
    PointList in, out;
    octagons(in);
    EXPECT_GT(SnapRoundCrossings(in, HotMeetings::OffGrid), 0);
    EXPECT_EQ(SnapRoundCrossings(in, HotMeetings::OffGrid), 0);
    in.Clear();
    for (MergeOp code : {MergeOp::OR, MergeOp::AND, MergeOp::XOR}) {
        SCOPED_TRACE(static_cast<int>(code));
        octagons(in);
        ASSERT_NO_THROW(MergeEngine::Run(&in, &out, code, MergeOutput::Rings));
        EXPECT_TRUE(oracle::WellFormed(out));
        in.Clear();
        out.Clear();
    }
}
