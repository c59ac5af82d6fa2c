// The search for the passes of snap rounding (see snap_passes.h), in steps: the edges listed
// in cells, the meetings that make their pixels hot found pair by pair, the heat spread from
// every edge it bends to the vertices and grid meetings that edge passes, and the passes
// grouped by edge, each edge's put in the order it takes them as the routing reaches it.
#include "geometry/merge/snap_passes.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unordered_set>
#include <vector>

#include "core/process_memory.h"
#include "core/radix_sort.h"
#include "geometry/merge/snap_cells.h"
#include "geometry/merge/snap_meetings.h"
#include "geometry/merge/snap_rounding.h"

namespace snap_detail {
namespace {

// The order of cells that follows the numbering of the edges: in the list's order, which
// for rings merged in the order of x lists those of one column of cells near one another, and
// a row of cells reads its edges from all over the array. Sampled every 64 edges: which
// coordinate moves less from one sample to the next.
CellOrder OrderOf(const SnapEdges &edges) {
    constexpr int64_t kStep = 64;
    int64_t dx = 0, dy = 0;
    for (int64_t i = kStep; i < edges.Size(); i += kStep) {
        const EdgeBox &a = edges.Box(i - kStep), &b = edges.Box(i);
        dx += std::abs((int64_t)b.xmin - a.xmin);
        dy += std::abs((int64_t)b.ymin - a.ymin);
    }
    return dx < dy ? CellOrder::Columns : CellOrder::Rows;
}

// What one crossing the pair loops find is counted at: its hot key, held twice while the list
// grows and once more while it is sorted; the passes of the two edges it routes, listed and
// then grouped; and the two vertices they become, with the four records beside each that the
// merge taking them holds (its events, its edges and its result).
constexpr double kCrossingBytes =
    3 * sizeof(uint64_t) + 2 * (2 * sizeof(Pass) + 5 * sizeof(PointNode));

// Refuses the search when the crossings found so far would need more memory than is left to
// the process. Asked only as the list of crossings is about to grow, out of the pair loops:
// a few dozen times for any input, and weighed against the memory left only past the few
// megabytes every input may take.
__attribute__((noinline, cold)) void CheckCrossingsFound(size_t found) {
    const double bytes = static_cast<double>(found) * kCrossingBytes;
    if (bytes <= kAlwaysAffordableBytes) return;
    CheckMemoryLeft(
        "Snap rounding",
        "round more than " + CountText(static_cast<double>(found)) + " crossings of edges", bytes,
        WorkPlace::LeftToCatcher);
}

// Adds the key of a hot pixel found by the pair loops, within the budget of the crossings.
inline void AddHot(std::vector<uint64_t> &hot, uint64_t key) {
    if (__builtin_expect(hot.size() == hot.capacity(), 0)) CheckCrossingsFound(hot.size());
    hot.push_back(key);
}

// The numbers 0 to count - 1 in rising order of key(i) < range, ties in rising order: one
// pass counting the keys and one placing the numbers when there are no more keys than twice
// the numbers, a radix sort of the numbers otherwise.
template <class Key>
Scratch<int32_t> OrderByKey(int64_t count, uint64_t range, Key key) {
    Scratch<int32_t> order(count);
    if (range > (uint64_t)std::max<int64_t>(2 * count, 65536)) {
        for (int64_t i = 0; i < count; ++i) order[i] = (int32_t)i;
        RadixSort(
            order, [&](int32_t i) { return key(i); }, 64 - __builtin_clzll((range - 1) | 1));
        return order;
    }
    std::vector<int32_t> start(range + 1, 0);
    for (int64_t i = 0; i < count; ++i) ++start[key(i) + 1];
    for (uint64_t k = 1; k < range; ++k) start[k] += start[k - 1];
    for (int64_t i = 0; i < count; ++i) order[start[key(i)]++] = (int32_t)i;
    return order;
}

// The cells of the search over the edges of `bounds`. Cells about twice as wide as an edge
// and a quarter as many as the edges: a pair of edges shares a cell or two, and a cell lists
// a few edges. Cells as wide as an edge list an edge in two or more cells instead of one and
// a half, for no fewer instructions: the kinds and the boxes turn away most pairs.
Cells CellsOfEdges(const SnapEdges &edges, const EdgeBounds &bounds, HotMeetings which) {
    const int64_t xmin = bounds.xmin, ymin = bounds.ymin, xmax = bounds.xmax, ymax = bounds.ymax;
    const int64_t count = edges.Size();
    Cells cells = CellsOver(xmin, ymin, xmax, ymax, bounds.extent, count, 2, OrderOf(edges));
    const EdgeBox *const boxes = edges.Boxes();
    auto boxOf = [&](int64_t i, int32_t b[4]) {
        const EdgeBox &e = boxes[i];
        b[0] = e.xmin, b[1] = e.ymin, b[2] = e.xmax, b[3] = e.ymax;
    };
    // When every meeting is hot, each cell lists its edges in the order of their boxes'
    // left sides, which one sort of them all gives: the pairs of a cell then stop at the
    // first box that begins right of one's own with no sort of each cell, which costs more,
    // and so does the search for the edges through a hot pixel. The order is gone before
    // the hot pixels and the passes take their memory.
    const bool byLeft = which == HotMeetings::All;
    if (byLeft) {
        const Scratch<int32_t> order =
            OrderByKey(count, (uint64_t)(xmax - xmin) + 1,
                       [&](int64_t i) { return (uint64_t)((int64_t)boxes[i].xmin - xmin); });
        cells.FillInOrder(
            count, [&](int64_t k) { return order[k]; }, boxOf);
    } else {
        cells.Fill(count, boxOf);
    }
    return cells;
}

// The hot pixels of the crossings off the grid, each pair of edges tried once: pairs that
// cannot cross off the grid are passed over on their kinds alone, and so are the
// axis-parallel edges without `axisPairs`.
void CrossingsOffGrid(const Cells &cells, const SnapEdges &edges, const PixelKeys &pixels,
                      bool axisPairs, std::vector<uint64_t> &hot) {
    const EdgeBox *const boxes = edges.Boxes();
    for (int64_t line = 0; line < cells.Lines(); ++line) {
        for (int64_t k = 0; k < cells.Along(); ++k) {
            const int64_t c = cells.ColOf(line, k), r = cells.RowOf(line, k);
            const int64_t bottom = cells.Bottom(r);
            const int64_t left = cells.Left(c);
            const int32_t *begin = cells.Begin(c, r), *end = cells.End(c, r);
            for (const int32_t *i = begin; i != end; ++i) {
                const uint8_t ka = edges.Kind(*i);
                if (ka == kAxis && !axisPairs) continue;
                const EdgeBox &boxA = boxes[*i];
                const bool ownX = boxA.xmin >= left, ownY = boxA.ymin >= bottom;
                for (const int32_t *j = i + 1; j != end; ++j) {
                    const uint8_t kb = edges.Kind(*j);
                    if (!MayCrossOffGrid(ka, kb)) continue;
                    const EdgeBox &boxB = boxes[*j];
                    // Each pair once, in the cell of the lower left corner of their
                    // boxes' overlap.
                    if (!boxA.Meets(boxB) || !(ownX || boxB.xmin >= left) ||
                        !(ownY || boxB.ymin >= bottom))
                        continue;
                    const SnapEdge &a = edges[*i], &b = edges[*j];
                    if (!((ka | kb) & kOther)) {
                        int32_t x, y;
                        if (DiagonalsCross(a, ka, b, x, y)) AddHot(hot, pixels.Key(x, y));
                        continue;
                    }
                    if (MeetOnlyAtSharedEnd(a, b)) continue;
                    ForEachMeeting(a, b, [&](int32_t x, int32_t y, auto exact) {
                        if (!exact()) AddHot(hot, pixels.Key(x, y));
                    });
                }
            }
        }
    }
}

// CrossingsOffGrid with the axis-parallel edges apart: every edge is a diagonal, and only
// those of opposite slopes and parities cross off the grid. A cell's edges are parted by
// slope and parity first, and only the pairs that can cross are looked at, a quarter of all,
// where each pair was turned away on its kinds in turn.
void CrossingsOfDiagonals(const Cells &cells, const SnapEdges &edges, const PixelKeys &pixels,
                          std::vector<uint64_t> &hot) {
    const EdgeBox *const boxes = edges.Boxes();
    // Rising ones of parity 0 and 1, then falling ones of parity 0 and 1.
    std::vector<int32_t> sorts[4];
    for (int64_t line = 0; line < cells.Lines(); ++line) {
        for (int64_t k = 0; k < cells.Along(); ++k) {
            const int64_t c = cells.ColOf(line, k), r = cells.RowOf(line, k);
            const int64_t bottom = cells.Bottom(r);
            const int32_t *begin = cells.Begin(c, r), *end = cells.End(c, r);
            if (end - begin < 2) continue;
            const int64_t left = cells.Left(c);
            for (std::vector<int32_t> &v : sorts) v.clear();
            for (const int32_t *i = begin; i != end; ++i) {
                const uint8_t k = edges.Kind(*i);
                sorts[(k & kFalling) >> 1 | (k & 1)].push_back(*i);
            }
            for (int rising = 0; rising < 2; ++rising) {
                for (const int32_t i : sorts[rising]) {
                    const EdgeBox &boxA = boxes[i];
                    const bool ownX = boxA.xmin >= left, ownY = boxA.ymin >= bottom;
                    for (const int32_t j : sorts[3 - rising]) {
                        const EdgeBox &boxB = boxes[j];
                        // Each pair once, in the cell of the lower left corner of
                        // their boxes' overlap.
                        if (!boxA.Meets(boxB) || !(ownX || boxB.xmin >= left) ||
                            !(ownY || boxB.ymin >= bottom))
                            continue;
                        int32_t x, y;
                        if (DiagonalsCross(edges[i], kRising, edges[j], x, y))
                            AddHot(hot, pixels.Key(x, y));
                    }
                }
            }
        }
    }
}

// An end of another edge whose pixel `edge` passes, which it heats if it is bent.
struct NearEnd {
    int32_t edge, x, y;
};

// The hot pixels of every meeting, each pair of edges tried once, and the ends of other edges
// whose pixels an edge passes: found with the pairs, whose boxes are at hand, where a walk
// over the cells of each bent edge read them all again. A cell lists its edges in the order
// of their boxes' left sides, and an edge stops at the first whose box begins right of its
// own. Which of a pair comes first decides no meeting. The edges of a cell listing many are
// copied side by side with their boxes before its pairs are tried: each edge is looked up
// once instead of once for every other edge of the cell. Cells of a few edges, most cells of
// a boolean, are tried in place, where the copies cost more than they save. Out of line,
// with the tests of each pair inline: folded into its one caller, the pair loop lost its
// registers to the rest of the search and called out for every pair.
__attribute__((noinline)) void EveryMeeting(const Cells &cells, const SnapEdges &edges,
                                            const PixelKeys &pixels, std::vector<uint64_t> &hot,
                                            std::vector<NearEnd> &nearEnds) {
    const EdgeBox *const boxes = edges.Boxes();
    constexpr int64_t kFewInCell = 7;
    struct CellEdge {
        EdgeBox box;
        int32_t item;
    };
    std::vector<CellEdge> cellEdges;
    // The ends of b in a's box, not a's own, whose pixels a passes.
    auto endsNear = [&](int32_t i, const SnapEdge &a, const SnapEdge &b)
        __attribute__((always_inline)) {
        // The boxes meet: b's left end lies left of a's right side, and its right
        // end right of a's left side. Edges run from their left ends.
        const int32_t low = std::min(a.y1, a.y2), high = std::max(a.y1, a.y2);
        if (b.x1 >= a.x1 && b.y1 >= low && b.y1 <= high && !a.HasEnd(b.x1, b.y1) &&
            SegmentMeetsPixelInBox(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1))
            nearEnds.push_back({i, b.x1, b.y1});
        if (b.x2 <= a.x2 && b.y2 >= low && b.y2 <= high && !a.HasEnd(b.x2, b.y2) &&
            SegmentMeetsPixelInBox(a.x1, a.y1, a.x2, a.y2, b.x2, b.y2))
            nearEnds.push_back({i, b.x2, b.y2});
    };
    // Ring neighbours joined at a turn, most pairs, are passed over on a bit; the ends
    // near them are looked at once one is bent.
    auto tryPair = [&](int32_t i, int32_t j) __attribute__((always_inline)) {
        const int32_t first = std::min(i, j);
        if (std::max(i, j) == first + 1 && edges.JoinsNext(first)) return;
        const SnapEdge a = edges[i], b = edges[j];
        endsNear(i, a, b);
        endsNear(j, b, a);
        if (MeetOnlyAtSharedEnd(a, b)) return;
        ForEachMeeting(a, b, [&](int32_t x, int32_t y, auto) { AddHot(hot, pixels.Key(x, y)); });
    };
    for (int64_t line = 0; line < cells.Lines(); ++line) {
        for (int64_t k = 0; k < cells.Along(); ++k) {
            const int64_t c = cells.ColOf(line, k), r = cells.RowOf(line, k);
            const int64_t bottom = cells.Bottom(r);
            const int64_t left = cells.Left(c);
            const int32_t *items = cells.Begin(c, r);
            const int64_t n = cells.End(c, r) - items;
            // The boxes meet in x until one begins right of boxA, and boxB's left
            // side is their overlap's: each pair is tried once, in the cell of the
            // lower left corner of their boxes' overlap.
            if (n < kFewInCell) {
                for (int64_t i = 0; i < n; ++i) {
                    const EdgeBox &boxA = boxes[items[i]];
                    const bool ownY = boxA.ymin >= bottom;
                    for (int64_t j = i + 1; j < n; ++j) {
                        const EdgeBox &boxB = boxes[items[j]];
                        if (boxB.xmin > boxA.xmax) break;
                        if (boxA.ymax >= boxB.ymin && boxB.ymax >= boxA.ymin && boxB.xmin >= left &&
                            (ownY || boxB.ymin >= bottom))
                            tryPair(items[i], items[j]);
                    }
                }
                continue;
            }
            if ((size_t)n > cellEdges.size()) cellEdges.resize(n);
            CellEdge *const cell = cellEdges.data();
            for (int64_t k = 0; k < n; ++k) cell[k] = {boxes[items[k]], items[k]};
            for (int64_t i = 0; i < n; ++i) {
                const EdgeBox boxA = cell[i].box;
                const bool ownY = boxA.ymin >= bottom;
                for (int64_t j = i + 1; j < n; ++j) {
                    const EdgeBox &boxB = cell[j].box;
                    if (boxB.xmin > boxA.xmax) break;
                    if (boxA.ymax >= boxB.ymin && boxB.ymax >= boxA.ymin && boxB.xmin >= left &&
                        (ownY || boxB.ymin >= bottom))
                        tryPair(cell[i].item, cell[j].item);
                }
            }
        }
    }
}

// The heat of the hot pixels: every edge through a hot pixel is routed through its centre
// (a pass), and a bent edge makes the pixels of the input vertices and the meetings on the
// grid it passes hot as well, which can route more edges. An edge routed only through
// centres on it keeps its place and makes nothing hot. Edges it bends are left in `work`.
class Heat {
  public:
    Heat(SnapEdges &edges, const Cells &cells, const PixelKeys &pixels,
         const std::vector<uint64_t> &hot, std::deque<Pass> &passes, bool byLeft, bool offGridOnly)
        : edges_(edges),
          cells_(cells),
          pixels_(pixels),
          hot_(hot),
          passes_(passes),
          byLeft_(byLeft),
          offGridOnly_(offGridOnly) {}

    // Heats the pixels of the meetings, in the order the cells lie.
    void HeatEveryMeeting() {
        for (uint64_t key : hot_) Pixel(pixels_.X(key), pixels_.Y(key));
    }

    bool IsHot(int32_t x, int32_t y) const {
        return std::binary_search(hot_.begin(), hot_.end(), pixels_.Key(x, y)) ||
               vertexHot.count(KeyOf(x, y));
    }

    // Every edge through the hot pixel (x, y) is routed through its centre.
    void Pixel(int32_t x, int32_t y) {
        int64_t c = cells_.Col(x), r = cells_.Row(y);
        // Read once: the pushes below could change it for all the compiler knows.
        const EdgeBox *const box = edges_.Boxes();
        // Edge i, whose box holds the pixel.
        auto through = [&](int32_t i) __attribute__((always_inline)) {
            const SnapEdge &e = edges_[i];
            if (e.HasEnd(x, y)) return;
            if (!SegmentMeetsPixelInBox(e.x1, e.y1, e.x2, e.y2, x, y)) return;
            passes_.push_back({i, x, y});
            if (!edges_.Bent(i) && Orient(e.x1, e.y1, e.x2, e.y2, x, y) != 0) {
                edges_.MarkBent(i);
                work.push_back(i);
            }
        };
        const int32_t *i = cells_.Begin(c, r), *const end = cells_.End(c, r);
        if (byLeft_) {
            // Past a box that begins right of the pixel none holds it.
            for (; i != end; ++i) {
                const EdgeBox &b = box[*i];
                if (b.xmin > x) break;
                if (b.xmax >= x && b.ymin <= y && b.ymax >= y) through(*i);
            }
            return;
        }
        for (; i != end; ++i)
            if (box[*i].Holds(x, y)) through(*i);
    }

    // The pixel of (vx, vy), a vertex or meeting in e's box, when e passes it and it is not
    // hot yet.
    void Near(const SnapEdge &e, int32_t vx, int32_t vy) {
        if (!SegmentMeetsPixelInBox(e.x1, e.y1, e.x2, e.y2, vx, vy)) return;
        if (IsHot(vx, vy)) return;
        vertexHot.insert(KeyOf(vx, vy));
        Pixel(vx, vy);
    }

    // Near for any point: most points offered lie outside the bent edge's box or are its
    // ends, told apart inline.
    void Passed(const SnapEdge &e, int32_t vx, int32_t vy) {
        if (e.BoxHolds(vx, vy) && !e.HasEnd(vx, vy)) Near(e, vx, vy);
    }

    // The vertices and meetings on the grid near the bent edge `bentEdge`, whose
    // axis-parallel neighbours, when those are out of the cells, are `axis` up to `axisEnd`.
    // A pixel a bent edge passes has its centre within half a unit of the edge, so the
    // vertices and meetings on the grid it can heat lie on the few edges of its cells that
    // come that near.
    void Spread(int32_t bentEdge, const SnapEdge *axis, const SnapEdge *axisEnd) {
        // The bent edge and its box by value, the boxes read once: the heat and the
        // list below could change them for all the compiler knows, and it read them
        // again for every edge of the cells.
        const SnapEdge e = edges_[bentEdge];
        const EdgeBox boxE = edges_.Boxes()[bentEdge];
        const EdgeBox *const box = edges_.Boxes();
        near_.clear();
        const int64_t c0 = cells_.Col(boxE.xmin), c1 = cells_.Col(boxE.xmax);
        const int64_t r1 = cells_.Row(boxE.ymax);
        for (int64_t r = cells_.Row(boxE.ymin); r <= r1; ++r) {
            const int64_t bottom = cells_.Bottom(r);
            for (int64_t c = c0; c <= c1; ++c) {
                const int64_t left = cells_.Left(c);
                for (const int32_t *i = cells_.Begin(c, r), *end = cells_.End(c, r); i != end;
                     ++i) {
                    // Each edge once, in the cell of the lower left corner of the boxes'
                    // overlap.
                    const EdgeBox &boxF = box[*i];
                    if (!boxF.Meets(boxE) || std::max(boxF.xmin, boxE.xmin) < left ||
                        std::max(boxF.ymin, boxE.ymin) < bottom)
                        continue;
                    // When every meeting is hot only the ends of these edges count,
                    // and the test of their pixels, after the box, costs less than
                    // ComesNear and a list. The edge is made in each branch: made
                    // before, it was stored for the list on either.
                    if (!offGridOnly_) {
                        const SnapEdge f = edges_[*i];
                        Passed(e, f.x1, f.y1);
                        Passed(e, f.x2, f.y2);
                    } else {
                        const SnapEdge f = edges_[*i];
                        if (ComesNear(f, e)) near_.push_back(f);
                    }
                }
            }
        }
        near_.insert(near_.end(), axis, axisEnd);
        for (const SnapEdge &f : near_) {
            Passed(e, f.x1, f.y1);
            Passed(e, f.x2, f.y2);
        }
        if (!offGridOnly_) return;
        nearKinds_.clear();
        for (const SnapEdge &f : near_) nearKinds_.push_back(KindOf(f));
        for (size_t i = 0; i < near_.size(); ++i) {
            for (size_t j = i + 1; j < near_.size(); ++j) {
                const SnapEdge &a = near_[i], &b = near_[j];
                if (!BoxesMeet(a, b)) continue;
                // Diagonals of opposite slopes and parities share no grid point.
                const uint8_t ka = nearKinds_[i], kb = nearKinds_[j];
                if (!((ka | kb) & kOther) && MayCrossOffGrid(ka, kb)) continue;
                if (MeetOnlyAtSharedEnd(a, b)) continue;
                ForEachMeeting(a, b, [&](int32_t x, int32_t y, auto exact) {
                    if (exact()) Passed(e, x, y);
                });
            }
        }
    }

    // Edges bent since the last look, and the pixels made hot by vertices and grid meetings.
    std::vector<int32_t> work;
    std::unordered_set<uint64_t> vertexHot;

  private:
    SnapEdges &edges_;
    const Cells &cells_;
    const PixelKeys &pixels_;
    const std::vector<uint64_t> &hot_;
    std::deque<Pass> &passes_;
    const bool byLeft_, offGridOnly_;
    // Scratch of Spread, kept across the bent edges.
    std::vector<SnapEdge> near_;
    std::vector<uint8_t> nearKinds_;
};

// The heat spread with the axis-parallel edges out of the cells: the bent edges are taken a
// generation at a time (those the last one bent), so that a walk over the list for each
// finds the axis-parallel edges near them; the heat spreads over a generation or two.
void SpreadWithAxisApart(const PointList &list, const SnapEdges &edges, Heat &heat) {
    std::vector<int32_t> bentNow;
    NearBent axisNear;
    heat.HeatEveryMeeting();
    while (!heat.work.empty()) {
        bentNow.swap(heat.work);
        heat.work.clear();
        AxisEdgesNear(list, edges, bentNow, axisNear);
        for (size_t g = 0; g < bentNow.size(); ++g)
            heat.Spread(bentNow[g], axisNear.at.get() + axisNear.start[g],
                        axisNear.at.get() + axisNear.start[g + 1]);
    }
}

// The heat spread when every meeting is hot: the ends near bent edges, until the heat of
// theirs bends no more edges; those near edges not bent yet are kept for the next round. The
// ends of the ring neighbours the pairs passed over are looked at for the edges each round
// bent.
void SpreadToNearEnds(const SnapEdges &edges, std::vector<NearEnd> &nearEnds, Heat &heat) {
    const int64_t count = edges.Size();
    std::vector<int32_t> bentNow;
    heat.HeatEveryMeeting();
    auto neighbourEnds = [&](int32_t i, int32_t j) {
        const SnapEdge e = edges[i], f = edges[j];
        heat.Passed(e, f.x1, f.y1);
        heat.Passed(e, f.x2, f.y2);
    };
    while (!heat.work.empty()) {
        bentNow.swap(heat.work);
        heat.work.clear();
        for (const int32_t i : bentNow) {
            if (i > 0 && edges.JoinsNext(i - 1)) neighbourEnds(i, i - 1);
            if (i + 1 < count && edges.JoinsNext(i)) neighbourEnds(i, i + 1);
        }
        size_t kept = 0;
        for (const NearEnd &n : nearEnds) {
            if (!edges.Bent(n.edge)) {
                nearEnds[kept++] = n;
                continue;
            }
            if (heat.IsHot(n.x, n.y)) continue;
            heat.vertexHot.insert(KeyOf(n.x, n.y));
            heat.Pixel(n.x, n.y);
        }
        nearEnds.resize(kept);
    }
}

// The heat spread when only crossings off the grid are hot and every edge is in the cells:
// each edge the heat of a pixel bends is followed at once, while the cells of the pixel are
// fresh, the pixels heated in the order the cells lie.
void SpreadAtOnce(const std::vector<uint64_t> &hot, const PixelKeys &pixels, Heat &heat) {
    for (uint64_t key : hot) {
        heat.Pixel(pixels.X(key), pixels.Y(key));
        while (!heat.work.empty()) {
            const int32_t bentEdge = heat.work.back();
            heat.work.pop_back();
            heat.Spread(bentEdge, nullptr, nullptr);
        }
    }
}

// The hot centres by row and by column (see RoutedPasses), for the axis-parallel edges left
// out of the search.
void ListAxisCentres(const std::vector<uint64_t> &hot,
                     const std::unordered_set<uint64_t> &vertexHot, const PixelKeys &pixels,
                     RoutedPasses &routed) {
    std::vector<uint64_t> &row = routed.byRow, &column = routed.byColumn;
    row.reserve(hot.size() + vertexHot.size());
    column.reserve(row.capacity());
    auto add = [&](int32_t x, int32_t y) {
        row.push_back(OrderKey(y, x));
        column.push_back(OrderKey(x, y));
    };
    for (uint64_t key : hot) add(pixels.X(key), pixels.Y(key));
    for (uint64_t key : vertexHot) add((int32_t)(key >> 32), (int32_t)key);
    std::sort(row.begin(), row.end());
    std::sort(column.begin(), column.end());
    routed.rows.Fill(row);
    routed.columns.Fill(column);
}

// Each routed edge becomes the chain through its hot centres; its passes are grouped here
// and put in the order it passes them by the routing (OrderAlongEdge), which has the edge's
// ends at hand: the edges are gone before the grouping, whose two arrays of passes then no
// longer stack on them at the search's peak. A radix sort groups them with no offsets for
// every edge, which would take a word an edge, most of them routed nowhere, and a look at
// each. `passes` is emptied.
void GroupByEdge(std::deque<Pass> &passes, int64_t count, Scratch<Pass> &grouped) {
    grouped.assign(passes.begin(), passes.end());
    std::deque<Pass>().swap(passes);
    RadixSort(
        grouped, [](const Pass &p) { return (uint64_t)(uint32_t)p.edge; },
        64 - __builtin_clzll((uint64_t)count));
}

// A cell listing this many edges or more is looked at for copies of one segment: a pair of
// copies meets nowhere, but each pair of a cell is tried, and copies placed on one spot
// made the search take the square of their number.
constexpr int64_t kCrowdedCell = 64;

// Whether some crowded cell lists copies of one segment for at least a quarter of its edges.
bool CrowdedWithCopies(const Cells &cells, const SnapEdges &edges) {
    std::vector<int32_t> items;
    for (int64_t r = 0; r < cells.Rows(); ++r) {
        for (int64_t c = 0; c < cells.Cols(); ++c) {
            const int32_t *begin = cells.Begin(c, r), *end = cells.End(c, r);
            if (end - begin < kCrowdedCell) continue;
            items.assign(begin, end);
            std::sort(items.begin(), items.end(),
                      [&](int32_t a, int32_t b) { return edges.SegmentBefore(a, b); });
            int64_t copies = 0;
            for (size_t k = 1; k < items.size(); ++k)
                copies += edges.SameSegment(items[k - 1], items[k]);
            if (4 * copies >= (int64_t)items.size()) return true;
        }
    }
    return false;
}

// The passes of the edges through the hot pixels their meetings make, pushed onto `passes`,
// and the hot centres of routed.byRow and byColumn. With `stopAtCopies`, a cell crowded with
// copies of one segment (CrowdedWithCopies) ends the search before any pair is tried, and
// false comes back.
bool SearchPasses(const PointList &list, HotMeetings which, SnapEdges &edges,
                  const EdgeBounds &bounds, bool axisApart, bool stopAtCopies,
                  std::deque<Pass> &passes, RoutedPasses &routed) {
    const Cells cells = CellsOfEdges(edges, bounds, which);
    if (stopAtCopies && CrowdedWithCopies(cells, edges)) return false;
    // When only crossings off the grid are hot, pairs that cannot cross off it are passed
    // over on their kinds alone, and the meetings on grid points are sought only near the
    // bent edges, the one place they count.
    const bool offGridOnly = which == HotMeetings::OffGrid;
    // Without edges of other angles an axis-parallel edge crosses nothing off the grid, and
    // in 45-degree data the axis-parallel edges are passed over whole: in the search only
    // when one of another angle put them back.
    const bool axisPairs = !offGridOnly || !axisApart;
    const PixelKeys pixels(bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax, cells.Shift(),
                           cells.Order());
    std::vector<uint64_t> hot;
    std::vector<NearEnd> nearEnds;
    // One loop for each mode, so that when every meeting is hot no pair looks at kinds.
    if (offGridOnly && axisApart)
        CrossingsOfDiagonals(cells, edges, pixels, hot);
    else if (offGridOnly)
        CrossingsOffGrid(cells, edges, pixels, axisPairs, hot);
    else
        EveryMeeting(cells, edges, pixels, hot, nearEnds);
    if (hot.empty()) return true;
    RadixSort(
        hot, [](uint64_t key) { return key; }, pixels.Bits());
    hot.erase(std::unique(hot.begin(), hot.end()), hot.end());
    // The hot pixels stay while the passes grow: without their spare room.
    hot.shrink_to_fit();
    Heat heat(edges, cells, pixels, hot, passes, which == HotMeetings::All, offGridOnly);
    if (axisApart)
        SpreadWithAxisApart(list, edges, heat);
    else if (!offGridOnly)
        SpreadToNearEnds(edges, nearEnds, heat);
    else
        SpreadAtOnce(hot, pixels, heat);
    if (axisApart) ListAxisCentres(hot, heat.vertexHot, pixels, routed);
    return true;
}

// The edges of `edges` with every segment once, in the order of its first copy: `copyOf`
// takes each edge to its segment's number there.
void CollapseCopies(const SnapEdges &edges, SnapEdges &distinct, EdgeBounds &bounds,
                    std::vector<int32_t> &copyOf) {
    const int64_t count = edges.Size();
    Scratch<int32_t> order(count);
    for (int64_t i = 0; i < count; ++i) order[i] = (int32_t)i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return edges.SegmentBefore(a, b); });
    // The first copy of each segment in the order of the sort, then numbered in edge order.
    copyOf.assign(count, -1);
    std::vector<int32_t> first(count, -1);
    for (int64_t k = 0; k < count; ++k) {
        const bool copy = k > 0 && edges.SameSegment(order[k - 1], order[k]);
        first[order[k]] = copy ? first[order[k - 1]] : order[k];
    }
    distinct.Reserve(count);
    for (int64_t i = 0; i < count; ++i) {
        if (first[i] != i) {
            copyOf[i] = copyOf[first[i]];
            continue;
        }
        copyOf[i] = (int32_t)distinct.Size();
        const EdgeBox b = distinct.AddCopy(edges, i);
        bounds.xmin = std::min<int64_t>(bounds.xmin, b.xmin);
        bounds.xmax = std::max<int64_t>(bounds.xmax, b.xmax);
        bounds.ymin = std::min<int64_t>(bounds.ymin, b.ymin);
        bounds.ymax = std::max<int64_t>(bounds.ymax, b.ymax);
        bounds.extent += std::max((int64_t)b.xmax - b.xmin, (int64_t)b.ymax - b.ymin);
    }
}

}  // namespace

void FindPasses(PointList &list, HotMeetings which, RoutedPasses &routed) {
    SnapEdges edges;
    EdgeBounds bounds;
    const bool axisApart = GatherEdges(list, which, edges, bounds);
    routed.axisApart = axisApart;
    const int64_t count = edges.Size();
    if (count < 2) return;

    // The cells and the hot pixels are gone before the passes are grouped, when they are
    // held twice over. Their count is unknown until the last is found, and a deque grows by
    // small blocks where a vector held up to twice their room, and three times while it
    // moved them.
    std::deque<Pass> passes;
    if (!SearchPasses(list, which, edges, bounds, axisApart, true, passes, routed)) {
        // Copies of a segment meet nothing in one another and everything else alike, and
        // each passes the hot pixels the others pass: the segments are searched once each
        // and their passes handed to every copy.
        std::deque<Pass> found;
        std::vector<int32_t> copyOf;
        {
            SnapEdges distinct;
            EdgeBounds distinctBounds;
            CollapseCopies(edges, distinct, distinctBounds, copyOf);
            SearchPasses(list, which, distinct, distinctBounds, axisApart, false, found, routed);
        }
        // The copies of each segment side by side, by counts.
        const int64_t segments =
            copyOf.empty() ? 0 : *std::max_element(copyOf.begin(), copyOf.end()) + 1;
        std::vector<int32_t> start;
        const std::unique_ptr<int32_t[]> copies = FillBuckets<int32_t>(
            start, segments, count, [&](int64_t i, auto &&visit) { visit(copyOf[i]); },
            [](int64_t i) { return (int32_t)i; });
        for (const Pass &p : found)
            for (int32_t k = start[p.edge]; k < start[p.edge + 1]; ++k)
                passes.push_back({copies[k], p.x, p.y});
    }
    if (passes.empty()) return;
    edges = SnapEdges();
    GroupByEdge(passes, count, routed.passes);
}

void OrderAlongEdge(Pass *begin, Pass *end, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (end - begin < 2) return;
    // Along a segment the pixels it meets rise (or fall) in x and in y together.
    const int64_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    std::sort(begin, end, [&](const Pass &a, const Pass &b) {
        if (a.x != b.x) return sx * a.x < sx * b.x;
        return sy * a.y < sy * b.y;
    });
}

}  // namespace snap_detail
