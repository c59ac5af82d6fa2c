// Column heights and edge order on the scan line, decided by exact integer arithmetic: the
// rounding of a height is settled by products, and edges that meet only at an end never
// compare level anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "geometry/merge/active_edge_list.h"
#include "geometry/points/wide_int.h"

namespace {

// Heights are rounded half up from the exact rational value: the cases sit 1/(2 dx) beside a
// half at heights near 2^30 over the whole int32 range, where one rounding of an extended-
// precision quotient can land on the wrong side (values from exact rationals).
TEST(EdgeYAt, RoundsTheExactHeightHalfUp) {
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    struct Case {
        int32_t x0, y0, x1, y1, x, y;
    } cases[] = {
        {0, 0, 2, 1, 1, 1},                                  // exactly a half: up
        {0, 0, 4, -2, 1, 0},                                 // -0.5: up
        {0, 0, 3, 1, 1, 0},                                  // a third
        {2, 1, 0, 0, 1, 1},                                  // either end first
        {lo, lo, hi, hi, 0, 0},                              // the full diagonal
        {lo, hi, hi, lo, 1, -2},                             // and the other one
        {lo, hi, hi, -2147483646, 1073741823, -1073741823},  // just below a half
        {lo, hi, hi, -2147483646, -1073741824, 1073741824},  // just above
        {lo, lo, hi, 2147483640, 613566756, 613566751},      // just below
        {lo, lo, hi, 2147483640, -613566757, -613566759},    // just above
        {0, 0, 3, -2, 1, -1},                                // -2/3: down
        {0, 0, 4, -6, 1, -1},                                // -1.5: up
        {-7, 3, 1000001, -999999, 500000, -500001},          // -500003.5: up
        {lo, 0, hi, hi, 0, 1073741824},                      // 2 u dy + dx is 2^63 - 1
        {lo, -1, hi, hi, 0, 1073741823},                     // one more: past 64 bits
        {hi, 0, lo, hi, 0, 1073741823},                      // given right to left
        {lo, 1, hi, -hi, 0, -1073741823},                    // falling
        {5, 7, 5, 100, 5, 7},                                // vertical: its start
        {0, 7, 10, 7, 3, 7},                                 // horizontal
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EdgeYAt(c.x0, c.y0, c.x1, c.y1, c.x), c.y)
            << c.x0 << " " << c.y0 << " " << c.x1 << " " << c.y1 << " at " << c.x;
        ActiveEdge e;
        PointNode s{}, t{};
        s.x = c.x0 < c.x1 ? c.x0 : c.x1;
        s.y = c.x0 < c.x1 ? c.y0 : c.y1;
        t.x = c.x0 < c.x1 ? c.x1 : c.x0;
        t.y = c.x0 < c.x1 ? c.y1 : c.y0;
        e.SetEnds(&s, &t);
        EXPECT_EQ(e.YAt(c.x), c.x0 == c.x1 ? s.y : c.y);
    }
}

// Two edges that share only an end are never level anywhere else, however close they run:
// a sliver's sides 0.06 units apart, and two long edges of the int32 range one unit apart at
// their far ends.
TEST(CompareEdgesAt, EdgesSharingOnlyAnEndAreNeverLevel) {
    struct Case {
        int32_t x1, y1, x2, y2;  // the lower edge
        int32_t u1, v1, u2, v2;  // the upper one
        int32_t from, to;        // columns to compare at
    } cases[] = {
        {0, 0, 118, 317, 0, 0, 125, 336, 1, 118},
        {118, 317, 125, 336, 0, 0, 125, 336, 118, 124},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
         INT32_MAX - 100, INT32_MAX - 1},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
         INT32_MIN + 1, INT32_MIN + 100},
    };
    for (const Case &c : cases) {
        PointNode n[4] = {};
        n[0].x = c.x1, n[0].y = c.y1, n[1].x = c.x2, n[1].y = c.y2;
        n[2].x = c.u1, n[2].y = c.v1, n[3].x = c.u2, n[3].y = c.v2;
        ActiveEdge low, up;
        low.SetEnds(&n[0], &n[1]);
        up.SetEnds(&n[2], &n[3]);
        low.kind = up.kind = ActiveEdge::kEdge;
        for (int64_t x = c.from; x <= c.to; ++x) {
            ASSERT_EQ(CompareEdgesAt(low, up, (int32_t)x), -1) << "at " << x;
            ASSERT_EQ(CompareEdgesAt(up, low, (int32_t)x), 1) << "at " << x;
        }
    }
}

// The order of two edges at x from exact 128-bit products alone, as the scan line must have
// it: a vertical edge by its start against the other's rounded height, two others by their
// exact heights and, level there, by their directions to the right when both go on. WideInt
// is native __int128 on x86-64 and two checked halves on i386, so the oracle runs on both.
int ExactOrder(const ActiveEdge &a, const ActiveEdge &b, int32_t x) {
    // height at x as num / den, den > 0
    auto height = [x](const ActiveEdge &e, WideInt &num, int64_t &den) {
        den = int64_t{e.x2} - e.x1;
        num =
            WideInt::Product(e.y1, den) + WideInt::Product(int64_t{x} - e.x1, int64_t{e.y2} - e.y1);
    };
    // Whether y >= round(num / den), rounding halves up: y >= floor(num / den + 1/2) exactly
    // when num / den + 1/2 < y + 1, that is 2 num + den < 2 den (y + 1).
    auto atOrAboveRounded = [&](int32_t y, const ActiveEdge &e) {
        WideInt num;
        int64_t den;
        height(e, num, den);
        return num * 2 + den < WideInt::Product(2 * den, int64_t{y} + 1);
    };
    bool va = a.x1 == a.x2, vb = b.x1 == b.x2;
    if (va && vb) return WideInt(int64_t{a.y1} - b.y1).Sign();
    if (va) return atOrAboveRounded(a.y1, b) ? 1 : -1;
    if (vb) return atOrAboveRounded(b.y1, a) ? -1 : 1;
    WideInt na, nb;
    int64_t da, db;
    height(a, na, da);
    height(b, nb, db);
    if (int h = (na * db - nb * da).Sign()) return h;
    if (x >= a.x2 || x >= b.x2) return 0;
    return -(WideInt::Product(int64_t{a.x2} - a.x1, int64_t{b.y2} - b.y1) -
             WideInt::Product(int64_t{a.y2} - a.y1, int64_t{b.x2} - b.x1))
                .Sign();
}

// Random edges through or near the column x = 0 of the kinds a sweep meets: entering the line
// there, ending there, horizontal, 45-degree either way, vertical on the column, and any-angle
// ones passing it; small coordinates make level heights and shared points common, and every
// kind also comes spread over the whole int32 range, where products need more than 64 bits.
struct EdgeMaker {
    std::mt19937 rng;
    std::vector<PointNode> nodes = std::vector<PointNode>(4096);
    size_t used = 0;

    int32_t Coord(bool wide, int32_t lo, int32_t hi) {
        if (wide) return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        return std::uniform_int_distribution<int32_t>(std::max(lo, -8), std::min(hi, 8))(rng);
    }
    void Make(ActiveEdge &e, int kind, bool wide) {
        const int32_t big = wide ? INT32_MAX / 2 : 8;
        int32_t x1 = Coord(wide, -big, -1), x2 = Coord(wide, 1, big);
        int32_t y1 = Coord(wide, -big, big), y2 = Coord(wide, -big, big);
        switch (kind) {
            case 0:
                x1 = 0;
                break;  // enters the line at x
            case 1:
                x2 = 0;
                break;  // leaves it there
            case 2:
                y2 = y1;
                break;  // horizontal
            // The far end must stay in range: the start is held back by the run.
            case 3:
                y1 = static_cast<int32_t>(std::min<int64_t>(y1, INT32_MAX - (int64_t{x2} - x1)));
                y2 = y1 + (x2 - x1);
                break;  // 45 degrees up
            case 4:
                y1 = static_cast<int32_t>(std::max<int64_t>(y1, INT32_MIN + (int64_t{x2} - x1)));
                y2 = y1 - (x2 - x1);
                break;  // and down
            case 5:
                x1 = x2 = 0, y2 = y1 + 1 + Coord(wide, 0, big);
                break;  // vertical
            default:
                break;  // any angle across x
        }
        PointNode *s = &nodes[used++ % nodes.size()], *t = &nodes[used++ % nodes.size()];
        s->x = x1, s->y = y1, t->x = x2, t->y = y2;
        e.SetEnds(s, t);
        e.kind = ActiveEdge::kEdge;
    }
};

// CompareEdgesAt against the 128-bit order on every pair of kinds, near each other and spread
// wide.
TEST(CompareEdgesAt, AgreesWithExactProductsOnEveryKindOfEdge) {
    EdgeMaker make{std::mt19937(7)};
    for (int round = 0; round < 20000; ++round) {
        const bool wide = round % 4 == 3;
        for (int ka = 0; ka < 7; ++ka) {
            for (int kb = 0; kb < 7; ++kb) {
                ActiveEdge a, b;
                make.Make(a, ka, wide);
                make.Make(b, kb, wide);
                ASSERT_EQ(CompareEdgesAt(a, b, 0), ExactOrder(a, b, 0))
                    << a.x1 << "," << a.y1 << " " << a.x2 << "," << a.y2 << " against " << b.x1
                    << "," << b.y1 << " " << b.x2 << "," << b.y2;
            }
        }
    }
}

// Seek from any cursor, near or far (past the local steps, through the skip levels), finds
// the first element not below the edge in a line ordered by the exact products, and an edge
// entering the line belongs in place of an element just where the products put it.
TEST(ActiveEdgeList, SeekFindsThePlaceFromEveryCursor) {
    EdgeMaker make{std::mt19937(11)};
    for (int round = 0; round < 60; ++round) {
        const bool wide = round % 3 == 2;
        std::vector<ActiveEdge> edges(round % 2 ? 300 : 40);
        for (ActiveEdge &e : edges) {
            // The line at x holds no vertical edge but those of its column, and one ending
            // at x would be level with every edge through its end: no order to sort by.
            const int kinds[] = {0, 2, 3, 4, 6};
            make.Make(e, kinds[std::uniform_int_distribution<int>(0, 4)(make.rng)], wide);
        }
        std::stable_sort(edges.begin(), edges.end(), [](const ActiveEdge &a, const ActiveEdge &b) {
            return ExactOrder(a, b, 0) < 0;
        });
        ActiveEdgeList line;
        std::vector<ActiveEdge *> cursors{line.Bottom()};
        for (const ActiveEdge &e : edges)
            cursors.push_back(line.InsertBefore(line.Top(), e.start, e.end, true));
        for (int probe = 0; probe < 200; ++probe) {
            ActiveEdge edge;
            make.Make(edge, probe % 7, wide);
            ActiveEdge *want = line.First();
            while (want != line.Top() && ExactOrder(edge, *want, 0) > 0) want = want->next;
            for (size_t c = 0; c < cursors.size(); c += 1 + probe % 5)
                ASSERT_EQ(line.Seek(edge, 0, cursors[c]), want)
                    << "round " << round << " probe " << probe << " cursor " << c;
            // An edge entering the line belongs where an element is, that one left out, when
            // it lies above the element below and not above the one above.
            if (edge.x1 != 0) continue;
            for (ActiveEdge *el = line.First(); el != line.Top(); el = el->next) {
                const bool aboveBelow =
                    el->prev == line.Bottom() || ExactOrder(edge, *el->prev, 0) > 0;
                const bool notAboveNext =
                    el->next == line.Top() || ExactOrder(edge, *el->next, 0) <= 0;
                ASSERT_EQ(line.BelongsAt(edge.start, edge.end, el), aboveBelow && notAboveNext)
                    << "round " << round << " probe " << probe;
            }
        }
    }
    // A line of one element of any kind, one ending at x or vertical too, against probes of
    // every kind.
    for (int round = 0; round < 20000; ++round) {
        ActiveEdge e, edge;
        make.Make(e, round % 7, round % 4 == 3);
        make.Make(edge, round / 7 % 7, round % 4 == 3);
        ActiveEdgeList line;
        ActiveEdge *only = line.InsertBefore(line.Top(), e.start, e.end, true);
        ActiveEdge *want = ExactOrder(edge, *only, 0) > 0 ? line.Top() : only;
        ASSERT_EQ(line.Seek(edge, 0, line.Bottom()), want) << "round " << round;
        ASSERT_EQ(line.Seek(edge, 0, only), want) << "round " << round;
    }
    // Whether an edge entering the line belongs in place of an element reads the two
    // neighbours alone, whatever their order: neighbours of every kind, through the edge's
    // start or ending there too.
    for (int round = 0; round < 20000; ++round) {
        const bool wide = round % 4 == 3;
        ActiveEdge lo, hi, edge;
        make.Make(lo, round % 7, wide);
        make.Make(hi, round / 7 % 7, wide);
        make.Make(edge, round % 3 ? 0 : 5, wide);
        if (round % 5 == 0 && lo.x1 < 0) lo.SetEnds(lo.start, edge.start);
        if (round % 5 == 1 && hi.x1 < 0) hi.SetEnds(hi.start, edge.start);
        if (round % 5 == 2 && lo.x2 > 0) lo.SetEnds(edge.start, lo.end);
        if (round % 5 == 3 && hi.x2 > 0) hi.SetEnds(edge.start, hi.end);
        ActiveEdgeList line;
        line.InsertBefore(line.Top(), lo.start, lo.end, true);
        ActiveEdge *el = line.InsertBefore(line.Top(), edge.start, edge.end, true);
        line.InsertBefore(line.Top(), hi.start, hi.end, true);
        const bool want = ExactOrder(edge, lo, 0) > 0 && ExactOrder(edge, hi, 0) <= 0;
        ASSERT_EQ(line.BelongsAt(edge.start, edge.end, el), want)
            << "round " << round << ": " << edge.x1 << "," << edge.y1 << " " << edge.x2 << ","
            << edge.y2;
    }
}

// The last element at or below a height, from every hint (the sentinels too) and at every
// height around the line's, against a scan of heights rounded half up from exact fractions:
// lines of level heights, vertical edges on the column, and lists long enough for the skip
// levels to take over.
TEST(ActiveEdgeList, LastAtOrBelowFindsTheElementFromEveryHint) {
    EdgeMaker make{std::mt19937(13)};
    // floor(num / den + 1/2), den > 0, in int64: the coordinates stay within 8.
    auto rounded = [](const ActiveEdge &e) {
        if (e.x1 == e.x2) return int64_t{e.y1};
        const int64_t den = int64_t{e.x2} - e.x1;
        const int64_t num = int64_t{e.y1} * den + (0 - int64_t{e.x1}) * (int64_t{e.y2} - e.y1);
        const int64_t twice = 2 * num + den, d = 2 * den;
        return twice >= 0 ? twice / d : -((-twice + d - 1) / d);
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<ActiveEdge> edges(round % 2 ? 120 : 12);
        const int kinds[] = {2, 3, 4, 5, 6};
        for (ActiveEdge &e : edges)
            make.Make(e, kinds[round % 5 == 0 ? 3 : (&e - &edges[0]) % 5], false);
        std::stable_sort(edges.begin(), edges.end(), [&](const ActiveEdge &a, const ActiveEdge &b) {
            return rounded(a) < rounded(b);
        });
        ActiveEdgeList line;
        std::vector<ActiveEdge *> hints{line.Bottom(), line.Top()};
        for (const ActiveEdge &e : edges)
            hints.push_back(line.InsertBefore(line.Top(), e.start, e.end, true));
        for (int32_t y = -10; y <= 10; ++y) {
            ActiveEdge *want = line.Bottom();
            for (ActiveEdge *e = line.First(); e != line.Top(); e = e->next)
                if (rounded(*e) <= y) want = e;
            for (ActiveEdge *hint : hints)
                ASSERT_EQ(line.LastAtOrBelow(y, 0, hint), want) << "round " << round << " y " << y;
        }
    }
}

// An element made afresh in place leaves the list as taking it out and inserting the new
// edge before the element above would: the same order, and the same skip levels on every
// element after any number of such steps, the random draws included.
TEST(ActiveEdgeList, ReplacingInPlaceIsRemovingAndInserting) {
    std::vector<PointNode> nodes(2 * 200 + 2);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].x = (int32_t)(i / 2) * 2;
        nodes[i].y = (int32_t)(i % 2) + (int32_t)i * 3;
    }
    ActiveEdgeList moved, replaced;
    std::vector<ActiveEdge *> a, b;  // position by position
    for (int i = 0; i < 200; ++i) {
        a.push_back(moved.InsertBefore(moved.Top(), &nodes[2 * i], &nodes[2 * i + 1], true));
        b.push_back(replaced.InsertBefore(replaced.Top(), &nodes[2 * i], &nodes[2 * i + 1], true));
    }
    // The list holds elements by their place on the plain list; the skip levels of each
    // place must agree, and so must the upper links, compared as places.
    auto places = [](ActiveEdgeList &line) {
        std::vector<std::vector<int>> upper;
        std::vector<ActiveEdge *> order;
        for (ActiveEdge *e = line.First(); e != line.Top(); e = e->next) order.push_back(e);
        for (ActiveEdge *e : order) {
            std::vector<int> links{e->level};
            for (int l = 1; l < e->level; ++l) {
                const ActiveEdge *n = e->upNext[l - 1];
                links.push_back(n == line.Top() ? -1
                                                : (int)(std::find(order.begin(), order.end(), n) -
                                                        order.begin()));
            }
            upper.push_back(links);
        }
        return upper;
    };
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        const size_t at = std::uniform_int_distribution<size_t>(0, a.size() - 1)(rng);
        PointNode *s = a[at]->start, *e = a[at]->end;
        ActiveEdge *above = a[at]->next;
        moved.Remove(a[at]);
        a[at] = moved.InsertBefore(above, s, e, round % 2 == 0);
        replaced.Replace(b[at], s, e, round % 2 == 0);
        ASSERT_EQ(places(moved), places(replaced)) << "round " << round;
        ASSERT_EQ(a[at]->forward, b[at]->forward);
    }
}

}  // namespace
