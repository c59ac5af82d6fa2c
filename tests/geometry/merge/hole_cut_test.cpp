// Hole cuts and the chopping built on them, against a straightforward hole cut that walks the
// whole line at every column end: the two must leave the very same list (node order,
// coordinates, links and marks), since stored libraries are made of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/point_order.h"
#include "geometry/points/ring_append.h"
#include "tests/geometry/ring_fixtures.h"

namespace {

using sweep::SamePoint;

bool OnRingOf(const PointNode *v, const PointNode *node) {
    const PointNode *p = v;
    do {
        if (p == node) return true;
        p = p->ringNext;
    } while (p && p != v);
    return false;
}

// The reference: every column end looks at every element on the line.
class WalkWholeLine final : public SweepEvaluator {
  public:
    using Line = ScanLine<WalkWholeLine>;

    void ColumnEnd(Line &line, int32_t x, PointNode *) {
        PointList &list = line.List();
        for (ActiveEdge *el = line.Active().First(); el->kind == ActiveEdge::kEdge; el = el->next) {
            PointNode *v = el->start;
            if (!(v->flags & PointNode::HoleStart)) continue;
            v->flags &= ~PointNode::HoleStart;
            ActiveEdge *enc = el->next;
            while (enc->kind == ActiveEdge::kEdge &&
                   (enc->end->ringNext != enc->start ||
                    (SamePoint(enc->start, v) && OnRingOf(v, enc->start))))
                enc = enc->next;
            if (enc->kind != ActiveEdge::kEdge) continue;
            PointNode *l = enc->start, *r = enc->end;
            int32_t y = enc->YAt(x);
            uint16_t tag = r->flags & PointNode::SecondInput;
            PointNode *vprev = v->ringPrev;
            PointNode *back = vprev;
            if (vprev->x != v->x) {
                back = list.AddPoint(v->x, v->y);
                back->flags = v->flags;
                PointNode::Link(vprev, back);
                for (ActiveEdge *h = el; h != enc && h->kind == ActiveEdge::kEdge; h = h->next)
                    if (h->start == v && h->end == vprev && !h->forward) h->SetEnds(back, vprev);
            }
            PointNode *y1 = list.AddPoint(x, y);
            y1->flags = tag;
            PointNode::Link(r, y1);
            PointNode::Link(y1, v);
            if (l->x == x) {
                PointNode::Link(back, l);
            } else {
                PointNode *y2 = list.AddPoint(x, y);
                y2->flags = tag;
                PointNode::Link(back, y2);
                PointNode::Link(y2, l);
            }
            enc->SetEnds(y1, r);
        }
    }
};

// What the merge engine does for a hole cut, with the reference sweep.
void ReferenceCutHoles(PointList &list) {
    if (list.SelectHoles(nullptr, false) == 0) return;
    if (!PointList::IsSorted(list.head, ComparePointsXY3)) SortPoints(list, false);
    WalkWholeLine evaluator;
    ScanLine<WalkWholeLine>(&list, evaluator, SweepCrossings::Split).Run();
    list.Simplify(0);
}

// The chopping loop as it stood, on the reference hole cut.
int ReferenceChop(PointList &list, int64_t tile, int limit) {
    if (tile > INT_MAX) tile = INT_MAX;
    int largest;
    do {
        if (tile < 1) return -1;
        PointList pieces;
        Chop(list, pieces, static_cast<int32_t>(tile));
        list = std::move(pieces);
        ReferenceCutHoles(list);
        largest = list.CountRings();
        tile /= 4;
    } while (largest > limit);
    return largest;
}

using fixtures::FirstDifference;
using fixtures::Picture;

void AddRing(PointList &list, const std::vector<Point> &pts) {
    AppendRing(list, pts.data(), pts.size());
}

// A clockwise hole of the given family in the cell of side `s` at (x, y); `flush` puts its
// left side at a fixed place in the cell, so that the holes of a column start together.
void AddHole(PointList &list, std::mt19937 &rng, int family, int32_t x, int32_t y, int32_t s,
             bool flush) {
    std::uniform_int_distribution<int32_t> in(1, s / 4);
    const int32_t a = flush ? x + 2 : x + in(rng), b = y + in(rng), c = x + s - in(rng),
                  d = y + s - in(rng);
    switch (family) {
        case 0:  // rectangles
            AddRing(list, {{a, b}, {a, d}, {c, d}, {c, b}});
            break;
        case 1: {  // octagons: 45-degree corners
            const int32_t k = std::min(c - a, d - b) / 4;
            AddRing(list, {{a, b + k},
                           {a, d - k},
                           {a + k, d},
                           {c - k, d},
                           {c, d - k},
                           {c, b + k},
                           {c - k, b},
                           {a + k, b}});
            break;
        }
        default:  // triangles and quadrilaterals of any angle
            if (rng() % 2)
                AddRing(list, {{a, b}, {(a + c) / 2 + in(rng) / 2, d}, {c, b + in(rng) / 2}});
            else
                AddRing(list, {{a, b + in(rng) / 3},
                               {a + in(rng) / 2, d},
                               {c, d - in(rng) / 3},
                               {c - in(rng) / 2, b}});
            break;
    }
}

// A box with a grid of holes of the family (3: any of them), some cells left solid and some
// holding an island with a hole of its own; with `aligned` the holes of every other column
// start on one line. A ring apart beside it.
void AddLayer(PointList &list, std::mt19937 &rng, int family, int cells, bool aligned) {
    const int32_t s = 64;
    const int32_t edge = cells * s;
    AddRing(list, {{0, 0}, {edge, 0}, {edge, edge}, {0, edge}});
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const unsigned roll = rng() % 10;
            if (roll == 0) continue;
            const int f = family == 3 ? static_cast<int>(rng() % 3) : family;
            if (roll == 1 && f == 0) {
                // A hole holding an island that holds a hole.
                const int32_t x = i * s, y = j * s;
                AddRing(list, {{x + 4, y + 4}, {x + 4, y + 60}, {x + 60, y + 60}, {x + 60, y + 4}});
                AddRing(list,
                        {{x + 16, y + 16}, {x + 48, y + 16}, {x + 48, y + 48}, {x + 16, y + 48}});
                AddRing(list,
                        {{x + 24, y + 24}, {x + 24, y + 40}, {x + 40, y + 40}, {x + 40, y + 24}});
                continue;
            }
            AddHole(list, rng, f, i * s, j * s, s, aligned && i % 2 == 0);
        }
    AddRing(list, {{edge + 10, 0}, {edge + 50, 0}, {edge + 50, 30}, {edge + 10, 30}});
}

struct Family {
    const char *name;
    int family;
};
const Family kFamilies[] = {
    {"rectangles", 0}, {"45-degree octagons", 1}, {"any-angle holes", 2}, {"all mixed", 3}};

// Fixed seeds and one drawn afresh each run.
std::vector<uint32_t> Seeds() {
    return {1u, 2u, 3u, 20261214u, std::random_device{}()};
}

TEST(HoleCut, LeavesTheListOfTheWholeLineWalk) {
    for (const Family &f : kFamilies)
        for (uint32_t seed : Seeds())
            for (int cells : {1, 3, 12})
                for (bool aligned : {false, true}) {
                    // Built twice from one seed: a copy would list the nodes in another order.
                    PointList a, b;
                    std::mt19937 rngA(seed), rngB(seed);
                    AddLayer(a, rngA, f.family, cells, aligned);
                    AddLayer(b, rngB, f.family, cells, aligned);
                    MergeEngine::Run(&a, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
                    ReferenceCutHoles(b);
                    const auto pa = Picture(a), pb = Picture(b);
                    EXPECT_EQ(pa.size(), pb.size()) << f.name << " seed " << seed;
                    EXPECT_TRUE(pa == pb)
                        << f.name << " cells " << cells << " aligned " << aligned << " seed "
                        << seed << ": first difference at node " << FirstDifference(pa, pb);
                    a.Clear();
                    b.Clear();
                }
}

TEST(HoleCut, ChoppingToTheVertexLimitLeavesTheListOfTheWholeLineWalk) {
    // The limit against the largest ring after the cut: at it (one chop), just under it and
    // far under it (chopped again by smaller tiles).
    struct Row {
        const char *name;
        int under;  // the limit is the largest ring's size minus this, or a fixed small one
        int fixed;
    } rows[] = {{"limit at the ring", 0, 0}, {"limit one under", 1, 0}, {"limit of 40", 0, 40}};
    for (const Row &row : rows)
        for (const Family &f : kFamilies)
            for (uint32_t seed : Seeds()) {
                PointList a, b;
                std::mt19937 rngA(seed), rngB(seed);
                AddLayer(a, rngA, f.family, 8, seed % 2 == 0);
                AddLayer(b, rngB, f.family, 8, seed % 2 == 0);
                MergeEngine::Run(&a, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
                ReferenceCutHoles(b);
                const int largest = a.CountRings();
                const int limit = row.fixed ? row.fixed : largest - row.under;
                const int got = ChopToVertexLimit(a, 160, limit);
                const int want = ReferenceChop(b, 160, limit);
                EXPECT_EQ(got, want) << row.name << ", " << f.name << " seed " << seed;
                EXPECT_LE(got, limit) << row.name << ", " << f.name << " seed " << seed;
                const auto pa = Picture(a), pb = Picture(b);
                EXPECT_TRUE(pa == pb) << row.name << ", " << f.name << " seed " << seed
                                      << ": first difference at node " << FirstDifference(pa, pb);
                a.Clear();
                b.Clear();
            }
}

TEST(HoleCut, ChoppingGivesUpWhenTheTileWearsDown) {
    PointList list;
    AddRing(list, {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}});
    EXPECT_EQ(ChopToVertexLimit(list, 1, 3), -1);
    list.Clear();
}

}  // namespace
