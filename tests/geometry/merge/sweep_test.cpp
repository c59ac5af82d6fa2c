// The scan line's promises to its evaluators, checked by an evaluator that records every
// hook call against a brute-force reading of the rings: each vertex is an event once, columns
// end once per x in order, at a column's end the active list holds exactly the edges that
// span the gap to the next x (bottom to top), every vertical edge is reported once at its
// column, and with crossings split no two edges cross any more.
#include "geometry/merge/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/merge/chain_sink.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/merge/snap_rounding.h"
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/points/wide_int.h"
#include "tests/geometry/ring_fixtures.h"

using fixtures::MakeRing;
using fixtures::Pts;

namespace {

using EdgeKey = std::tuple<int32_t, int32_t, int32_t, int32_t>;

// The edge a -> b as (left end, right end) in sweep order.
EdgeKey KeyOf(const PointNode *a, const PointNode *b) {
    if (sweep::Before(b, a)) std::swap(a, b);
    return EdgeKey(a->x, a->y, b->x, b->y);
}

// Every ring edge of the list as it is now.
std::vector<std::pair<const PointNode *, const PointNode *>> RingEdges(const PointList &list) {
    std::vector<std::pair<const PointNode *, const PointNode *>> edges;
    for (const PointNode *n = list.head; n; n = n->listNext)
        if (n->ringNext) edges.emplace_back(n, n->ringNext);
    return edges;
}

class Recorder final : public SweepEvaluator {
  public:
    using Line = ScanLine<Recorder>;

    explicit Recorder(bool exactOrder) : exactOrder_(exactOrder) {}

    void Inserted(Line &, ActiveEdge *el) {
        ++inserted;
        EXPECT_TRUE(sweep::Before(el->start, el->end));
    }
    void Removed(Line &, PointNode *, PointNode *, bool, ActiveEdge *below) {
        ++removed;
        EXPECT_NE(below->kind, ActiveEdge::kFree);
    }
    void Vertical(Line &line, PointNode *s, PointNode *e, bool) {
        EXPECT_EQ(s->x, e->x);
        EXPECT_LT(s->y, e->y);
        EXPECT_EQ(s->x, eventX_) << "vertical edge reported outside its column";
        ++verticals[KeyOf(s, e)];
        (void)line;
    }
    void Event(Line &, PointNode *p, PointNode *next) {
        EXPECT_GE(p->x, eventX_) << "events went back in x";
        eventX_ = p->x;
        ++events[p];
        if (next) {
            EXPECT_GE(next->x, p->x);
        }
    }
    void ColumnEnd(Line &line, int32_t x, PointNode *next) {
        EXPECT_EQ(x, eventX_);
        EXPECT_TRUE(columns.empty() || columns.back() < x) << "column " << x << " ended twice";
        columns.push_back(x);
        if (next) {
            EXPECT_GT(next->x, x);
        }
        // What spans the gap from x to the next column, by brute force over the rings.
        std::multiset<EdgeKey> want, got;
        for (const auto &e : RingEdges(line.List())) {
            EdgeKey k = KeyOf(e.first, e.second);
            if (std::get<0>(k) <= x && x < std::get<2>(k)) want.insert(k);
        }
        for (ActiveEdge *el = line.Active().First(); el->kind == ActiveEdge::kEdge; el = el->next) {
            got.insert(EdgeKey(el->x1, el->y1, el->x2, el->y2));
            if (exactOrder_ && el->next->kind == ActiveEdge::kEdge) {
                EXPECT_LE(CompareEdgesAt(*el, *el->next, x), 0) << "out of order at x " << x;
            }
        }
        EXPECT_EQ(got, want) << "active edges at the end of column " << x;
    }

    std::map<const PointNode *, int> events;
    std::map<EdgeKey, int> verticals;
    std::vector<int32_t> columns;
    int inserted = 0, removed = 0;

  private:
    bool exactOrder_;
    int32_t eventX_ = INT32_MIN;
};

struct SweepCase {
    const char *name;
    std::vector<Pts> rings;
    bool exact;     // every crossing lies on the grid
    bool crossing;  // some edges cross: a line that leaves crossings would lose their order
};

// Two edges cross at a point that is not an end of both.
bool CrossProperly(const PointNode *a1, const PointNode *a2, const PointNode *b1,
                   const PointNode *b2) {
    auto side = [](const PointNode *o, const PointNode *p, const PointNode *q) {
        return CrossSign(int64_t(p->x) - o->x, int64_t(p->y) - o->y, int64_t(q->x) - o->x,
                         int64_t(q->y) - o->y);
    };
    return side(a1, a2, b1) * side(a1, a2, b2) < 0 && side(b1, b2, a1) * side(b1, b2, a2) < 0;
}

void Check(const SweepCase &c, SweepCrossings crossings) {
    SCOPED_TRACE(std::string(c.name) +
                 (crossings == SweepCrossings::Split ? ", crossings split" : ", crossings left"));
    PointList list;
    for (const Pts &r : c.rings) MakeRing(list, r);
    list.Sort(ComparePointsXY);
    Recorder rec(c.exact);
    ScanLine<Recorder>(&list, rec, crossings).Run();

    std::set<int32_t> xs;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        EXPECT_EQ(rec.events[n], 1) << "vertex (" << n->x << ", " << n->y << ")";
        xs.insert(n->x);
    }
    EXPECT_EQ(rec.events.size(), static_cast<size_t>(list.points));
    EXPECT_EQ(rec.columns, std::vector<int32_t>(xs.begin(), xs.end()));
    EXPECT_EQ(rec.inserted, rec.removed);

    std::map<EdgeKey, int> verticals;
    for (const auto &e : RingEdges(list))
        if (e.first->x == e.second->x && e.first->y != e.second->y)
            ++verticals[KeyOf(e.first, e.second)];
    EXPECT_EQ(rec.verticals, verticals);

    if (crossings == SweepCrossings::Split && c.exact) {
        auto edges = RingEdges(list);
        for (size_t i = 0; i < edges.size(); ++i)
            for (size_t j = i + 1; j < edges.size(); ++j)
                EXPECT_FALSE(
                    CrossProperly(edges[i].first, edges[i].second, edges[j].first, edges[j].second))
                    << "edges still cross: (" << edges[i].first->x << ", " << edges[i].first->y
                    << ") and (" << edges[j].first->x << ", " << edges[j].first->y << ")";
    }
    list.Clear();
}

TEST(ScanLine, HooksSeeTheLineAsTheRingsAre) {
    const SweepCase cases[] = {
        {"one square", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, true, false},
        {"a hole",
         {{{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{10, 10}, {10, 20}, {20, 20}, {20, 10}}},
         true,
         false},
        {"crossing bars",
         {{{0, 4}, {20, 4}, {20, 6}, {0, 6}}, {{8, -2}, {12, -2}, {12, 12}, {8, 12}}},
         true,
         true},
        {"collinear overlaps",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
          {{5, 0}, {15, 0}, {15, 10}, {5, 10}},
          {{0, 10}, {15, 10}, {15, 12}, {0, 12}}},
         true,
         true},
        {"self-crossing bow tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, true, true},
        {"self-touching ring",
         {{{0, 0}, {20, 0}, {20, 20}, {10, 10}, {0, 20}, {10, 10}}},
         true,
         false},
        {"45-degree diamonds",
         {{{10, 0}, {20, 10}, {10, 20}, {0, 10}}, {{16, 0}, {26, 10}, {16, 20}, {6, 10}}},
         true,
         true},
        {"45-degree T-junctions, overlaps and crossings on the grid",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
          {{6, 0}, {12, 6}, {6, 12}, {0, 6}},
          {{2, 2}, {10, 2}, {10, 10}}},
         true,
         true},
        {"opposite diagonals crossing between grid points",
         {{{0, 0}, {7, 7}, {7, 0}}, {{0, 5}, {5, 0}, {5, 5}}},
         false,
         true},
        {"any angle", {{{0, 0}, {17, 3}, {5, 11}}, {{2, 9}, {3, -4}, {14, 8}}}, false, true},
        {"vertical edges stacked in one column",
         {{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
          {{4, 4}, {8, 4}, {8, 8}, {4, 8}},
          {{0, 8}, {4, 8}, {4, 12}, {0, 12}}},
         true,
         false},
    };
    for (const SweepCase &c : cases) {
        Check(c, SweepCrossings::Split);
        // A line that leaves crossings passes merged data by (as the check sweeps will).
        if (!c.crossing) Check(c, SweepCrossings::Leave);
    }
}

// Random layouts of rectangles, 45-degree triangles on even coordinates (crossings on the
// grid) and any-angle triangles, with crossings split.
TEST(ScanLine, RandomLayoutsKeepThePromises) {
    std::mt19937 rng(20240517);
    std::uniform_int_distribution<int> c(0, 40), kind(0, 2), size(1, 8);
    for (int iter = 0; iter < 300; ++iter) {
        SweepCase sc{"random", {}, true, true};
        const bool anyAngle = iter % 3 == 2;
        for (int k = 0; k < 8; ++k) {
            int x = 2 * c(rng), y = 2 * c(rng), s = 2 * size(rng);
            if (anyAngle) {
                sc.rings.push_back(
                    {{x, y}, {x + c(rng), y + c(rng) / 3}, {x + c(rng) / 2, y + c(rng)}});
                sc.exact = false;
            } else if (kind(rng) == 0) {
                sc.rings.push_back({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
            } else if (kind(rng) == 1) {
                sc.rings.push_back({{x, y}, {x + s, y}, {x, y + s}});
            } else {
                sc.rings.push_back({{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}});
            }
        }
        SCOPED_TRACE("iteration " + std::to_string(iter));
        Check(sc, SweepCrossings::Split);
    }
}

// Random any-angle layers with what snap rounding and the scan line find hardest: rings that
// cross themselves, edges lying partly or wholly on one another, edges a unit off another's
// line, vertices on another ring's edge or vertex, long edges across the field, and (huge)
// the same spread over most of the int32 range, each vertex a few units off the coarse grid,
// where exact crossings need products past 64 bits.
std::vector<Pts> HardLayer(std::mt19937 &rng, int count, bool huge) {
    const int64_t scale = huge ? int64_t(1) << 22 : 1;
    std::uniform_int_distribution<int> pos(0, 200), off(-40, 40), kind(0, 7), jitter(-2, 2);
    std::uniform_int_distribution<int> three(0, 2);
    const int64_t lo = -(int64_t(1) << 31) + 1, hi = (int64_t(1) << 31) - 1;
    std::vector<Pts> layer;
    // A point near the coarse one (x, y); rings with a point outside int32 are dropped.
    bool fits = true;
    auto at = [&](int64_t x, int64_t y) {
        int64_t px = x * scale + (huge ? jitter(rng) : 0),
                py = y * scale + (huge ? jitter(rng) : 0);
        fits = fits && px >= lo && px <= hi && py >= lo && py <= hi;
        return std::pair<int32_t, int32_t>((int32_t)(fits ? px : 0), (int32_t)(fits ? py : 0));
    };
    // The point k steps of the smallest lattice step from a to b, on the line through both.
    auto along = [&](std::pair<int32_t, int32_t> a, std::pair<int32_t, int32_t> b, int64_t k) {
        int64_t dx = (int64_t)b.first - a.first, dy = (int64_t)b.second - a.second;
        int64_t g = std::gcd(std::llabs(dx), std::llabs(dy));
        int64_t px = a.first + dx / g * k, py = a.second + dy / g * k;
        fits = fits && px >= lo && px <= hi && py >= lo && py <= hi;
        return std::pair<int32_t, int32_t>((int32_t)(fits ? px : 0), (int32_t)(fits ? py : 0));
    };
    auto steps = [](std::pair<int32_t, int32_t> a, std::pair<int32_t, int32_t> b) {
        return std::gcd(std::llabs((int64_t)b.first - a.first),
                        std::llabs((int64_t)b.second - a.second));
    };
    while ((int)layer.size() < count) {
        fits = true;
        const int x = pos(rng), y = pos(rng);
        Pts t = {at(x, y), at(x + off(rng), y + off(rng)), at(x + off(rng), y + off(rng))};
        const Pts *prev = layer.empty() ? nullptr : &layer.back();
        switch (kind(rng)) {
            case 0:  // four or five points in random order: mostly crossing itself
                t.push_back(at(x + off(rng), y + off(rng)));
                if (three(rng)) t.push_back(at(x + off(rng), y + off(rng)));
                break;
            case 1:  // a long thin shape across the field
                t = {at(-20, y), at(220, y + off(rng)), at(220, y + off(rng) + 1)};
                break;
            case 2:  // lying partly on an edge of the previous ring, or on the whole of it
                if (prev && steps((*prev)[0], (*prev)[1]) > 0) {
                    const int64_t g = steps((*prev)[0], (*prev)[1]);
                    std::uniform_int_distribution<int64_t> k(-g / 2 - 1, g + g / 2 + 1);
                    int64_t k1 = k(rng), k2 = k(rng);
                    if (k1 == k2) ++k2;
                    t = {along((*prev)[0], (*prev)[1], k1), along((*prev)[0], (*prev)[1], k2),
                         t[2]};
                }
                break;
            case 3:  // a unit off the line of an edge of the previous ring at both ends
                if (prev) {
                    const auto &a = (*prev)[0], &b = (*prev)[1];
                    t = {{a.first, a.second + 1}, {b.first + 1, b.second}, t[2]};
                    fits = fits && a.second < hi && b.first < hi;
                }
                break;
            case 4:  // a vertex inside an edge of the previous ring
                if (prev && steps((*prev)[0], (*prev)[1]) > 1) {
                    const int64_t g = steps((*prev)[0], (*prev)[1]);
                    t[0] = along((*prev)[0], (*prev)[1],
                                 std::uniform_int_distribution<int64_t>(1, g - 1)(rng));
                }
                break;
            case 5:  // a vertex of the previous ring
                if (prev) t[0] = (*prev)[1];
                break;
            case 6:  // the previous ring again, either way round: every edge lies on another
                if (prev) {
                    t = *prev;
                    if (three(rng)) std::reverse(t.begin(), t.end());
                }
                break;
            default:
                break;
        }
        if (fits) layer.push_back(t);
    }
    return layer;
}

// Each vertex with its ring neighbours and flags, sorted: lists built alike compare equal
// whatever order their coincident vertices took.
std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t>> Marks(
    const PointList &list) {
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t>> out;
    for (const PointNode *n = list.head; n; n = n->listNext)
        out.emplace_back(int32_t(n->x), int32_t(n->y), int32_t(n->ringNext->x),
                         int32_t(n->ringNext->y), int32_t(n->ringPrev->x), int32_t(n->ringPrev->y),
                         uint16_t(n->flags));
    std::sort(out.begin(), out.end());
    return out;
}

// Every directed edge of the two-node chains, sorted.
std::vector<EdgeKey> ChainEdges(const PointList &chains) {
    std::vector<EdgeKey> out;
    for (const PointNode *n = chains.head; n; n = n->listNext)
        if (n->ringNext)
            out.emplace_back(int32_t(n->x), int32_t(n->y), int32_t(n->ringNext->x),
                             int32_t(n->ringNext->y));
    std::sort(out.begin(), out.end());
    return out;
}

// Snap rounding with every meeting hot leaves the scan line nothing to split, which is what
// lets a sweep after it skip the checks (SweepCrossings::Settled): a splitting sweep adds no
// vertex to a rounded layout, and a settled one keeps the line's promises and marks and keeps
// the same as the splitting one. Unrounded, the same layouts have much to split.
TEST(ScanLine, RoundingEveryMeetingLeavesNothingToSplit) {
    int64_t unroundedSplits = 0, added = 0;
    for (bool huge : {false, true}) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(testing::Message() << (huge ? "huge" : "small") << " seed " << seed);
            std::mt19937 rng(seed);
            const std::vector<Pts> layer[2] = {HardLayer(rng, 20, huge), HardLayer(rng, 20, huge)};
            auto fill = [&](PointList &list, bool round) {
                for (int in = 0; in < 2; ++in) {
                    PointList part;
                    for (const Pts &r : layer[in]) MakeRing(part, r);
                    if (in) part.SetFlags(PointNode::SecondInput);
                    list.Append(part);
                }
                if (round) added += SnapRoundCrossings(list, HotMeetings::All);
                list.Sort(ComparePointsXY);
            };
            // Unrounded, the line's own rounding of huge crossings can cascade into a great
            // many splits: the small layouts show the premise alone.
            if (!huge) {
                PointList raw;
                fill(raw, false);
                const int64_t rawPoints = raw.points;
                SweepSplits(&raw, SweepCrossings::Split);
                unroundedSplits += raw.points - rawPoints;
                raw.Clear();
            }

            PointList split, settled, watched;
            fill(split, true);
            fill(settled, true);
            fill(watched, true);
            const int64_t points = split.points;
            SweepRelational(&split, SweepCrossings::Split);
            ASSERT_EQ(split.points, points) << "the line split a rounded layout";
            SweepRelational(&settled, SweepCrossings::Settled);
            EXPECT_EQ(Marks(split), Marks(settled));

            Recorder rec(false);
            ScanLine<Recorder>(&watched, rec, SweepCrossings::Settled).Run();
            EXPECT_EQ(rec.events.size(), static_cast<size_t>(watched.points));
            EXPECT_EQ(rec.inserted, rec.removed);
            split.Clear();
            settled.Clear();
            watched.Clear();

            for (MergeOp code : {MergeOp::OR, MergeOp::XOR, MergeOp::DIFF}) {
                PointList chains[2];
                for (int k = 0; k < 2; ++k) {
                    PointList list;
                    fill(list, true);
                    TwoNodeChainSink sink(chains[k]);
                    SweepBooleans(&list, sink, code,
                                  k ? SweepCrossings::Settled : SweepCrossings::Split);
                    list.Clear();
                }
                EXPECT_EQ(ChainEdges(chains[0]), ChainEdges(chains[1])) << "code " << CodeOf(code);
                chains[0].Clear();
                chains[1].Clear();
            }
        }
    }
    EXPECT_GT(unroundedSplits, 1000);
    EXPECT_GT(added, 1000);
}

// Every pair of axis-parallel and 45-degree segments with ends in a small square, against
// their common points found by walking both in half steps: lines crossing between grid points
// (opposite diagonals of different parity), T-junctions, shared ends, crossings on the grid
// and segments that stop a unit or a half short of each other all occur. Other slopes are
// left to the general intersection.
TEST(ScanLine, GridMeetingsAgreeWithHalfStepWalks) {
    struct Seg {
        int32_t x1, y1, x2, y2;
    };
    std::vector<Seg> segs;
    const int n = 6;
    for (int x1 = 0; x1 < n; ++x1)
        for (int y1 = 0; y1 < n; ++y1)
            for (int x2 = x1; x2 < n; ++x2)
                for (int y2 = 0; y2 < n; ++y2) {
                    const int dx = x2 - x1, dy = y2 - y1;
                    if (dx == 0 && dy <= 0) continue;  // a vertical edge runs up
                    if (dx != 0 && dy != 0 && dx != dy && dx != -dy) continue;
                    segs.push_back({x1, y1, x2, y2});
                }
    // (x, y) in doubled coordinates of every half-step point of a segment.
    auto halfPoints = [](const Seg &s) {
        std::set<std::pair<int, int>> pts;
        const int dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const int len = std::max(std::abs(dx), std::abs(dy));
        for (int k = 0; k <= 2 * len; ++k)
            pts.emplace(2 * s.x1 + k * dx / len, 2 * s.y1 + k * dy / len);
        return pts;
    };
    std::vector<std::set<std::pair<int, int>>> pts;
    for (const Seg &s : segs) pts.push_back(halfPoints(s));
    auto edge = [](const Seg &s) {
        ActiveEdge e{};
        e.x1 = s.x1, e.y1 = s.y1, e.x2 = s.x2, e.y2 = s.y2;
        return e;
    };
    std::map<sweep::GridMeeting, int> seen;
    for (size_t i = 0; i < segs.size(); ++i)
        for (size_t j = 0; j < segs.size(); ++j) {
            const Seg &a = segs[i], &b = segs[j];
            const ActiveEdge ea = edge(a), eb = edge(b);
            const bool parallel =
                int64_t(a.x2 - a.x1) * (b.y2 - b.y1) == int64_t(a.y2 - a.y1) * (b.x2 - b.x1);
            std::vector<std::pair<int, int>> common;
            std::set_intersection(pts[i].begin(), pts[i].end(), pts[j].begin(), pts[j].end(),
                                  std::back_inserter(common));
            // Parallel edges on one line, or apart on two.
            const bool oneLine = parallel && int64_t(a.x2 - a.x1) * (b.y1 - a.y1) ==
                                                 int64_t(a.y2 - a.y1) * (b.x1 - a.x1);
            sweep::GridMeeting want = oneLine    ? sweep::GridMeeting::Parallel
                                      : parallel ? sweep::GridMeeting::Apart
                                                 : sweep::GridMeeting::Unsettled;
            int32_t wx = 0, wy = 0;
            if (!parallel) {
                ASSERT_LE(common.size(), 1u);
                if (common.empty()) {
                    want = sweep::GridMeeting::Apart;
                } else if (common[0].first % 2 == 0 && common[0].second % 2 == 0) {
                    wx = common[0].first / 2, wy = common[0].second / 2;
                    auto isEnd = [wx, wy](const Seg &s) {
                        return (s.x1 == wx && s.y1 == wy) || (s.x2 == wx && s.y2 == wy);
                    };
                    want = isEnd(a) && isEnd(b) ? sweep::GridMeeting::AtEnds
                                                : sweep::GridMeeting::Inside;
                }
            }
            int32_t x = INT32_MIN, y = INT32_MIN;
            const sweep::GridMeeting got = sweep::MeetOnGrid(ea, eb, x, y);
            ++seen[got];
            ASSERT_EQ(got, want) << "(" << a.x1 << ", " << a.y1 << ")-(" << a.x2 << ", " << a.y2
                                 << ") and (" << b.x1 << ", " << b.y1 << ")-(" << b.x2 << ", "
                                 << b.y2 << ")";
            if (want == sweep::GridMeeting::Inside) {
                ASSERT_EQ(x, wx);
                ASSERT_EQ(y, wy);
            }
        }
    EXPECT_EQ(seen.size(), 5u) << "some kind of meeting never occurred";

    // Far out, where the differences of the ends need more than 32 bits.
    const int32_t big = INT32_MAX - 10;
    ActiveEdge up{}, down{};
    up.x1 = -big, up.y1 = -big, up.x2 = big, up.y2 = big;
    down.x1 = -big, down.y1 = big, down.x2 = big, down.y2 = -big;
    int32_t x = 1, y = 1;
    EXPECT_EQ(sweep::MeetOnGrid(up, down, x, y), sweep::GridMeeting::Inside);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Any other slope is not for the grid.
    ActiveEdge steep{};
    steep.x1 = 0, steep.y1 = -4, steep.x2 = 1, steep.y2 = 4;
    EXPECT_EQ(sweep::MeetOnGrid(up, steep, x, y), sweep::GridMeeting::Unsettled);
}

}  // namespace
