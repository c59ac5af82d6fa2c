// The scan line's promises to its evaluators, checked by an evaluator that records every
// hook call against a brute-force reading of the rings: each vertex is an event once, columns
// end once per x in order, at a column's end the active list holds exactly the edges that
// span the gap to the next x (bottom to top), every vertical edge is reported once at its
// column, and with crossings split no two edges cross any more.
#include "geometry/merge/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/merge/merge_engine.h"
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

}  // namespace
