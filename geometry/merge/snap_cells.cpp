#include "geometry/merge/snap_cells.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geometry/merge/snap_meetings.h"
#include "geometry/points/wide_int.h"

namespace snap_detail {

namespace {

// Whether two steps between int32 points point along different lines: most steps lie within
// int32 themselves, which one test of their spread tells, and take plain 64-bit products.
inline bool StepsTurn(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    const uint64_t spread = ((uint64_t)ax + 0x80000000u) | ((uint64_t)ay + 0x80000000u) |
                            ((uint64_t)bx + 0x80000000u) | ((uint64_t)by + 0x80000000u);
    if (spread >> 32 == 0) return ax * by != ay * bx;
    return CrossSign(ax, ay, bx, by) != 0;
}

// GatherEdges; with kJoins, edges that meet the next one only at their shared vertex are marked.
template <bool kJoins>
bool GatherEdgesMarking(const PointList &list, bool axisApart, SnapEdges &edges,
                        EdgeBounds &bounds) {
    edges.Reserve(list.points);
    for (;;) {
        // The bounds in locals: the byte of each edge's shape could alias them for all the
        // compiler knows, which kept them in memory.
        EdgeBounds sum;
        const PointNode *n = list.head, *before = nullptr, *after = nullptr;
        int64_t beforeDx = 0, beforeDy = 0;
        for (; n; n = n->listNext) {
            const PointNode *m = n->ringNext;
            if (!m || (m->x == n->x && m->y == n->y)) continue;
            // The kind of a diagonal comes from the steps that told it one.
            uint8_t kind = 0;
            if (axisApart) {
                if (IsAxisParallel(n, m)) continue;
                const int64_t dx = (int64_t)m->x - n->x, dy = (int64_t)m->y - n->y;
                if (dx != dy && dx != -dy) break;
                kind = (dx == dy ? kRising : kFalling) | (((uint32_t)n->x + (uint32_t)n->y) & 1);
            }
            if (kJoins) {
                // Following on from the last edge or leading into it, the two turn at their
                // common vertex when their steps' cross product is not zero.
                const int64_t dx = (int64_t)m->x - n->x, dy = (int64_t)m->y - n->y;
                if ((after == n || m == before) && StepsTurn(beforeDx, beforeDy, dx, dy))
                    edges.MarkJoinsNext();
                before = n, after = m, beforeDx = dx, beforeDy = dy;
            }
            const SnapEdge e{n->x, n->y, m->x, m->y};
            const EdgeBox b = edges.Add(e, kJoins || axisApart ? kind : KindOf(e));
            sum.xmin = std::min<int64_t>(sum.xmin, b.xmin);
            sum.xmax = std::max<int64_t>(sum.xmax, b.xmax);
            sum.ymin = std::min<int64_t>(sum.ymin, b.ymin);
            sum.ymax = std::max<int64_t>(sum.ymax, b.ymax);
            sum.extent += std::max((int64_t)b.xmax - b.xmin, (int64_t)b.ymax - b.ymin);
        }
        bounds = sum;
        if (!n) return axisApart;
        axisApart = false;
        edges.Clear();
    }
}

}  // namespace

bool GatherEdges(const PointList &list, HotMeetings which, SnapEdges &edges, EdgeBounds &bounds) {
    return which == HotMeetings::All
               ? GatherEdgesMarking<true>(list, false, edges, bounds)
               : GatherEdgesMarking<false>(list, which == HotMeetings::OffGrid, edges, bounds);
}

Cells CellsOver(int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax, int64_t extent,
                int64_t count, long double wide, CellOrder order) {
    const long double width = (long double)(xmax - xmin + 1),
                      height = (long double)(ymax - ymin + 1);
    const long double side =
        wide * std::max((long double)extent / count, std::sqrt(width * height / count));
    // The power of two nearest the side (within a factor of sqrt(2)), and for long thin
    // bounding boxes no more cells along one axis than edges.
    int shift = 0;
    while ((long double)(INT64_C(1) << shift) * 1.4142135623730950488L < side) ++shift;
    while ((long double)(INT64_C(1) << shift) * count < std::max(width, height)) ++shift;
    const int64_t size = INT64_C(1) << shift;
    return Cells(xmin, ymin, shift, (int64_t)(width / size) + 1, (int64_t)(height / size) + 1,
                 order);
}

void AxisEdgesNear(const PointList &list, const SnapEdges &edges, const std::vector<int32_t> &bent,
                   NearBent &out) {
    std::vector<std::pair<int32_t, SnapEdge>> found;
    int64_t xmin = INT64_MAX, ymin = INT64_MAX, xmax = INT64_MIN, ymax = INT64_MIN;
    int64_t extent = 0;
    for (int32_t i : bent) {
        const EdgeBox &e = edges.Box(i);
        xmin = std::min<int64_t>(xmin, e.xmin), xmax = std::max<int64_t>(xmax, e.xmax);
        ymin = std::min<int64_t>(ymin, e.ymin), ymax = std::max<int64_t>(ymax, e.ymax);
        extent += std::max((int64_t)e.xmax - e.xmin, (int64_t)e.ymax - e.ymin);
    }
    // A few bent edges spread over the layout make cells as wide as their share of it, which
    // turn few edges away: when their boxes span few lines against the walk, a bit for each
    // line one spans turns away the edges on the others first.
    const int64_t spans = extent + (int64_t)bent.size();
    const bool sieved = spans <= list.points / 8;
    MajorSieve rows, columns;
    if (sieved) {
        rows.Reset(spans);
        columns.Reset(spans);
        for (int32_t i : bent) {
            const EdgeBox &e = edges.Box(i);
            for (int64_t y = e.ymin; y <= e.ymax; ++y) rows.Mark((int32_t)y);
            for (int64_t x = e.xmin; x <= e.xmax; ++x) columns.Mark((int32_t)x);
        }
    }
    // Cells narrower than the room of a bent edge: most axis-parallel edges find theirs empty.
    Cells cells = CellsOver(xmin, ymin, xmax, ymax, extent, (int64_t)bent.size(), 0.5);
    cells.Fill((int64_t)bent.size(), [&](int64_t i, int32_t b[4]) {
        const EdgeBox &e = edges.Box(bent[i]);
        b[0] = e.xmin, b[1] = e.ymin, b[2] = e.xmax, b[3] = e.ymax;
    });
    // The bent edges listed in cells c0 to c1 of row r that come near f = (nx, ny)-(mx, my):
    // each once, in the cell of the lower left corner of their boxes' overlap. The edge is
    // made only for a bent edge its box lets by: made by the caller, it was stored for every
    // edge of the walk.
    auto nearInRow = [&](int32_t nx, int32_t ny, int32_t mx, int32_t my, const EdgeBox &boxF,
                         int64_t r, int64_t c0, int64_t c1) {
        const int64_t bottom = cells.Bottom(r);
        for (int64_t c = c0; c <= c1; ++c) {
            const int64_t left = cells.Left(c);
            for (const int32_t *i = cells.Begin(c, r), *end = cells.End(c, r); i != end; ++i) {
                const EdgeBox &boxE = edges.Box(bent[*i]);
                if (!boxF.Meets(boxE) || std::max(boxF.xmin, boxE.xmin) < left ||
                    std::max(boxF.ymin, boxE.ymin) < bottom)
                    continue;
                const SnapEdge f{nx, ny, mx, my};
                if (ComesNear(f, edges[bent[*i]])) found.push_back({*i, f});
            }
        }
    };
    for (const PointNode *n = list.head; n; n = n->listNext) {
        const PointNode *m = n->ringNext;
        if (!m) continue;
        const int32_t nx = n->x, ny = n->y, mx = m->x, my = m->y;
        // Each edge is walked past once a generation: the few that lie across the bent edges'
        // box are told apart on their one line, with no box of their own until their cells
        // hold a bent edge. Within the bent edges' box a cell is found by a shift alone, and
        // the cells of one row are listed one after another: most edges find the whole run of
        // theirs empty at one look.
        if (ny == my) {
            // A few bent edges spread over the layout leave most lines out of the sieve and
            // few out of their box: the sieve first.
            if (sieved && !rows.MayHold(ny)) continue;
            if (nx == mx || ny < ymin || ny > ymax) continue;
            const int32_t lo = std::min(nx, mx), hi = std::max(nx, mx);
            if (hi < xmin || lo > xmax) continue;
            const int64_t r = cells.RowWithin(ny);
            const int64_t c0 = lo < xmin ? 0 : cells.ColWithin(lo),
                          c1 = hi > xmax ? cells.Cols() - 1 : cells.ColWithin(hi);
            if (cells.Begin(c0, r) == cells.End(c1, r)) continue;
            EdgeBox boxF;
            boxF.xmin = lo, boxF.xmax = hi, boxF.ymin = boxF.ymax = ny;
            nearInRow(nx, ny, mx, my, boxF, r, c0, c1);
        } else if (nx == mx) {
            if (sieved && !columns.MayHold(nx)) continue;
            if (nx < xmin || nx > xmax) continue;
            const int32_t lo = std::min(ny, my), hi = std::max(ny, my);
            if (hi < ymin || lo > ymax) continue;
            const int64_t c = cells.ColWithin(nx);
            const int64_t r0 = lo < ymin ? 0 : cells.RowWithin(lo),
                          r1 = hi > ymax ? cells.Rows() - 1 : cells.RowWithin(hi);
            for (int64_t r = r0; r <= r1; ++r) {
                if (cells.Begin(c, r) == cells.End(c, r)) continue;
                EdgeBox boxF;
                boxF.xmin = boxF.xmax = nx, boxF.ymin = lo, boxF.ymax = hi;
                nearInRow(nx, ny, mx, my, boxF, r, c, c);
            }
        }
    }
    out.at = FillBuckets<SnapEdge>(
        out.start, (int64_t)bent.size(), (int64_t)found.size(),
        [&](int64_t i, auto &&visit) { visit(found[i].first); },
        [&](int64_t i) { return found[i].second; });
}

}  // namespace snap_detail
