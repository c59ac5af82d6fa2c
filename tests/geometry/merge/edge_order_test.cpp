// Column heights and edge order on the scan line, decided by exact integer arithmetic: the
// rounding of a height is settled by products, and edges that meet only at an end never
// compare level anywhere else.
#include <gtest/gtest.h>

#include <climits>

#include "geometry/merge/active_edge_list.h"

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

}  // namespace
