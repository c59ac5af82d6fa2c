// The edges of the snap rounding search and the cells that list them: each edge kept as its
// box and a byte of its shape, square cells over the bounding box of them all listing every
// edge whose box covers them, hot pixels as keys in the order the cells lie in memory, and
// the gathering of the edges from a list and of the axis-parallel ones near bent edges.
// Internal to snap rounding (geometry/merge/snap_rounding.h).
//
// Contract: edges are numbered in list order of their first vertex, and the search, its
// passes and the routing all count them alike; a cell lists its items in the order it was
// filled in, and a pair of edges whose boxes meet is found in the cell holding the lower
// left corner of their boxes' overlap, so that each pair is tried once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/huge_pages.h"
#include "geometry/merge/snap_rounding.h"
#include "geometry/points/point_system.h"

namespace snap_detail {

// An edge from a vertex to its ringNext; edges are numbered in list order of their first
// vertex.
struct SnapEdge {
    int32_t x1, y1, x2, y2;

    int32_t Xmin() const { return std::min(x1, x2); }
    int32_t Xmax() const { return std::max(x1, x2); }
    int32_t Ymin() const { return std::min(y1, y2); }
    int32_t Ymax() const { return std::max(y1, y2); }
    bool HasEnd(int32_t x, int32_t y) const { return (x == x1 && y == y1) || (x == x2 && y == y2); }
    bool BoxHolds(int32_t x, int32_t y) const {
        return x >= Xmin() && x <= Xmax() && y >= Ymin() && y <= Ymax();
    }
};

// An edge's bounding box.
struct EdgeBox {
    int32_t xmin, ymin, xmax, ymax;

    EdgeBox() = default;
    explicit EdgeBox(const SnapEdge &e)
        : xmin(e.Xmin()), ymin(e.Ymin()), xmax(e.Xmax()), ymax(e.Ymax()) {}
    bool Meets(const EdgeBox &o) const {
        return xmax >= o.xmin && o.xmax >= xmin && ymax >= o.ymin && o.ymax >= ymin;
    }
    bool Holds(int32_t x, int32_t y) const {
        return x >= xmin && x <= xmax && y >= ymin && y <= ymax;
    }
};

// The edges of the search, each kept as its box and a byte telling which diagonal of the box
// it runs along and which way: most pairs a cell offers are turned away on their boxes alone,
// which then cost four loads and no minima, and the ends come back from the box when a pair
// is looked at. Boxes beside the ends would take more memory than the ends alone.
class SnapEdges {
  public:
    // Room for `count` edges, which no more are added than: the walk that adds them writes
    // each entry once, with no test for room.
    void Reserve(int64_t count) {
        box_.reset(new EdgeBox[count]);
        AdviseHugePages(box_.get(), count * sizeof(EdgeBox));
        shape_.reset(new uint8_t[count]);
    }
    // Inline: the walk that gathers the edges calls it once an edge.
    // The edge's kind (see KindOf) takes the byte's top four bits: the search reads it beside
    // the edge's shape instead of from an array and a pass of its own.
    // Returns the edge's box, which the caller reads from registers.
    __attribute__((always_inline)) EdgeBox Add(const SnapEdge &e, uint8_t kind) {
        const EdgeBox box(e);
        box_[size_] = box;
        // Falling from its left end (vertical edges rise), and whether it runs the other way.
        const bool falling = e.x1 != e.x2 && (e.x1 < e.x2 ? e.y1 > e.y2 : e.y2 > e.y1);
        const bool backward = e.x1 != e.x2 ? e.x1 > e.x2 : e.y1 > e.y2;
        shape_[size_++] = (uint8_t)(falling | backward << 1 | kind << 4);
        return box;
    }
    // Edges i and j lie on one segment, whichever way each runs.
    bool SameSegment(int64_t i, int64_t j) const {
        const EdgeBox &a = box_[i], &b = box_[j];
        return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax &&
               ((shape_[i] ^ shape_[j]) & 1) == 0;
    }
    // An order in which copies of a segment follow one another.
    bool SegmentBefore(int64_t i, int64_t j) const {
        const EdgeBox &a = box_[i], &b = box_[j];
        if (a.xmin != b.xmin) return a.xmin < b.xmin;
        if (a.ymin != b.ymin) return a.ymin < b.ymin;
        if (a.xmax != b.xmax) return a.xmax < b.xmax;
        if (a.ymax != b.ymax) return a.ymax < b.ymax;
        return (shape_[i] & 1) < (shape_[j] & 1);
    }
    // Edge i of `from` added with its shape and kind, not with its marks: it may have other
    // neighbours here, and is not bent yet.
    EdgeBox AddCopy(const SnapEdges &from, int64_t i) {
        box_[size_] = from.box_[i];
        shape_[size_++] = from.shape_[i] & ~(4 | 8);
        return from.box_[i];
    }
    uint8_t Kind(int64_t i) const { return shape_[i] >> 4; }
    // Edge i from its left end (its lower end when vertical): every meeting, pass and kind
    // is the same whichever way an edge runs, and only the routing asks which way.
    SnapEdge operator[](int64_t i) const {
        const EdgeBox &b = box_[i];
        return shape_[i] & 1 ? SnapEdge{b.xmin, b.ymax, b.xmax, b.ymin}
                             : SnapEdge{b.xmin, b.ymin, b.xmax, b.ymax};
    }
    // Edge i as it runs.
    SnapEdge Directed(int64_t i) const {
        const SnapEdge e = (*this)[i];
        return shape_[i] & 2 ? SnapEdge{e.x2, e.y2, e.x1, e.y1} : e;
    }
    // Marks the last edge added as one that shares an end with the next one and runs off it
    // on another line, so that the two meet there only.
    void MarkJoinsNext() { shape_[size_ - 1] |= 4; }
    // Whether edges i and i + 1 meet only at an end they share.
    bool JoinsNext(int64_t i) const { return shape_[i] & 4; }
    // Whether edge i passes a hot centre off its line, which its byte keeps beside its shape,
    // read by the same look: an array of its own would miss the cache at nearly every pass.
    bool Bent(int64_t i) const { return shape_[i] & 8; }
    void MarkBent(int64_t i) { shape_[i] |= 8; }
    int64_t Size() const { return size_; }
    void Clear() { size_ = 0; }
    const EdgeBox &Box(int64_t i) const { return box_[i]; }
    const EdgeBox *Boxes() const { return box_.get(); }

  private:
    std::unique_ptr<EdgeBox[]> box_;
    std::unique_ptr<uint8_t[]> shape_;
    int64_t size_ = 0;
};

inline uint64_t KeyOf(int32_t x, int32_t y) {
    return (uint64_t)(uint32_t)x << 32 | (uint32_t)y;
}

// Buckets in compressed rows: valueOf(i) is listed in every bucket forEachBucket(i, visit)
// visits, within a bucket in the order i takes in order(0), order(1), ... order(count - 1), a
// permutation of 0 to count - 1; start gets each bucket's offset into the returned values and
// the end after the last. A counting pass leaves each bucket's end in its offset, and a
// falling pass fills every bucket from its end down, which leaves its start there: no second
// array of cursors. The counts take i in rising order, whatever the order of the buckets.
template <class T, class ForEachBucket, class ValueOf, class Order>
std::unique_ptr<T[]> FillBuckets(std::vector<int32_t> &start, int64_t buckets, int64_t count,
                                 ForEachBucket forEachBucket, ValueOf valueOf, Order order) {
    start.clear();
    start.reserve(buckets + 1);
    AdviseHugePages(start.data(), start.capacity() * sizeof(int32_t));
    start.assign(buckets + 1, 0);
    for (int64_t i = 0; i < count; ++i) forEachBucket(i, [&](int64_t b) { ++start[b]; });
    for (int64_t k = 1; k < buckets; ++k) start[k] += start[k - 1];
    if (buckets > 0) start[buckets] = start[buckets - 1];
    // The falling pass writes every item: no clearing first.
    std::unique_ptr<T[]> values(new T[start[buckets]]);
    AdviseHugePages(values.get(), start[buckets] * sizeof(T));
    for (int64_t k = count - 1; k >= 0; --k) {
        const int64_t i = order(k);
        forEachBucket(i, [&](int64_t b) { values[--start[b]] = valueOf(i); });
    }
    return values;
}

// FillBuckets in rising i within a bucket.
template <class T, class ForEachBucket, class ValueOf>
std::unique_ptr<T[]> FillBuckets(std::vector<int32_t> &start, int64_t buckets, int64_t count,
                                 ForEachBucket forEachBucket, ValueOf valueOf) {
    return FillBuckets<T>(start, buckets, count, forEachBucket, valueOf,
                          [](int64_t k) { return k; });
}

// How cells follow one another in memory: row after row, or column after column.
enum class CellOrder : uint8_t { Rows, Columns };

// Square cells over the bounding box of the edges, each listing the items whose box covers
// it (compressed rows: offsets, then the items of every cell in turn). Their side is a power
// of two, 2^shift: a cell is found by a shift instead of a division, and
// finding cells is most of filling them. The cells of one row lie side by side in memory when
// they follow in rows, and those of one column when they follow in columns.
class Cells {
  public:
    Cells(int64_t x0, int64_t y0, int shift, int64_t cols, int64_t rows,
          CellOrder order = CellOrder::Rows)
        : x0_(x0),
          y0_(y0),
          shift_(shift),
          cols_(cols),
          rows_(rows),
          order_(order),
          colStep_(order == CellOrder::Rows ? 1 : rows),
          rowStep_(order == CellOrder::Rows ? cols : 1) {}

    int64_t Col(int64_t x) const {
        return std::min(cols_ - 1, std::max<int64_t>(0, (x - x0_) >> shift_));
    }
    int64_t Row(int64_t y) const {
        return std::min(rows_ - 1, std::max<int64_t>(0, (y - y0_) >> shift_));
    }
    // The least coordinates a cell holds: in column c every x from Left(c) up that an item's
    // box reaches, so that of boxes listed in one cell, the cell holds the lower left corner
    // of their overlap when the larger of their xmin is at least Left(c), and likewise in y.
    // The column and row of x and y within the box the cells were made over: no clamping.
    int64_t ColWithin(int64_t x) const { return (x - x0_) >> shift_; }
    int64_t RowWithin(int64_t y) const { return (y - y0_) >> shift_; }
    int64_t Left(int64_t c) const { return x0_ + (c << shift_); }
    int64_t Bottom(int64_t r) const { return y0_ + (r << shift_); }
    int64_t Cols() const { return cols_; }
    int64_t Rows() const { return rows_; }
    int Shift() const { return shift_; }
    CellOrder Order() const { return order_; }

    // The cells in the order they lie in memory: lines (rows or columns) of cells, and the
    // column and row of cell k of a line. Loops over them are written out: through a
    // callback the compiler kept less of the pair loops in registers.
    int64_t Lines() const { return order_ == CellOrder::Rows ? rows_ : cols_; }
    int64_t Along() const { return order_ == CellOrder::Rows ? cols_ : rows_; }
    int64_t ColOf(int64_t line, int64_t k) const { return order_ == CellOrder::Rows ? k : line; }
    int64_t RowOf(int64_t line, int64_t k) const { return order_ == CellOrder::Rows ? line : k; }

    // Lists item i in every cell of box(i) = {xmin, ymin, xmax, ymax}, rising within a cell.
    // Every box lies within the one the cells were made over, whose far sides fall in the
    // last column and row: its cells are found by shifts alone, with no clamping.
    template <class BoxOf>
    void Fill(int64_t count, BoxOf box) {
        FillInOrder(
            count, [](int64_t k) { return k; }, box);
    }
    // Fill with a cell listing its items in the order order(0), order(1), ...,
    // order(count - 1), a permutation of 0 to count - 1.
    template <class Order, class BoxOf>
    void FillInOrder(int64_t count, Order order, BoxOf box) {
        // The grid by value: the counts and items stored are ints, as the shift is, and the
        // compiler read the members again after every store.
        const int64_t x0 = x0_, y0 = y0_, colStep = colStep_, rowStep = rowStep_;
        const int shift = shift_;
        items_ = FillBuckets<int32_t>(
            start_, cols_ * rows_, count,
            [&, x0, y0, colStep, rowStep, shift](int64_t i, auto &&visit) {
                int32_t b[4];
                box(i, b);
                const int64_t c0 = (b[0] - x0) >> shift, r0 = (b[1] - y0) >> shift;
                const int64_t wide = ((b[2] - x0) >> shift) - c0,
                              tall = ((b[3] - y0) >> shift) - r0;
                const int64_t first = c0 * colStep + r0 * rowStep;
                // Most boxes lie in one cell.
                if ((wide | tall) == 0) return visit(first);
                const int64_t last = tall * rowStep + first;
                for (int64_t row = first; row <= last; row += rowStep)
                    for (int64_t cell = row, end = row + wide * colStep; cell <= end;
                         cell += colStep)
                        visit(cell);
            },
            [](int64_t i) { return (int32_t)i; }, order);
    }
    const int32_t *Begin(int64_t c, int64_t r) const { return items_.get() + start_[Index(c, r)]; }
    const int32_t *End(int64_t c, int64_t r) const {
        return items_.get() + start_[Index(c, r) + 1];
    }

  private:
    int64_t Index(int64_t c, int64_t r) const { return c * colStep_ + r * rowStep_; }

    int64_t x0_, y0_;
    int shift_;
    int64_t cols_, rows_;
    CellOrder order_;
    int64_t colStep_, rowStep_;
    std::vector<int32_t> start_;
    std::unique_ptr<int32_t[]> items_;
};

// Hot pixels' centres as words that order them as the cells holding them lie in memory: for
// cells in rows, by the row, then by x, then by y: the row's number, x and the rest of y past
// the row's bottom, each as an offset packed above the next; for cells in columns likewise
// with x and y swapped. Pixels heated in this order read the cells' offsets and item lists
// front to back; in the order of x alone successive pixels fall in rows far apart, and on
// large layouts nearly every pixel misses the cache. Plain words take a radix sort, cheaper
// than a comparison sort of three coordinates.
// The offsets of x and y take as many bits as the spans of the box the cells were made over,
// which every centre lies in: 32 at most each.
class PixelKeys {
  public:
    PixelKeys(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int shift, CellOrder order)
        : columns_(order == CellOrder::Columns) {
        // Along a line of cells u runs, and v across it.
        u0_ = columns_ ? y0 : x0, v0_ = columns_ ? x0 : y0;
        const int uBits = BitsFor((uint64_t)(columns_ ? y1 - y0 : x1 - x0)),
                  vBits = BitsFor((uint64_t)(columns_ ? x1 - x0 : y1 - y0));
        // Cells wider across than the box leave one line, and v whole below u.
        low_ = std::min(shift, vBits);
        lineShift_ = shift;
        lineAt_ = uBits + low_;
        uMask_ = (UINT64_C(1) << uBits) - 1;
        bits_ = uBits + vBits;
    }
    uint64_t Key(int32_t x, int32_t y) const { return columns_ ? Pack(y, x) : Pack(x, y); }
    int32_t X(uint64_t key) const { return columns_ ? V(key) : U(key); }
    int32_t Y(uint64_t key) const { return columns_ ? U(key) : V(key); }
    int Bits() const { return bits_; }

  private:
    static int BitsFor(uint64_t span) { return span ? 64 - __builtin_clzll(span) : 0; }
    uint64_t LowMask() const { return (UINT64_C(1) << low_) - 1; }
    // Over a box of 32-bit spans both ways with cells as wide, u and the low part of v fill
    // the word: there is one line, and no bits are left (nor shifted to) for its number.
    uint64_t Pack(int32_t u, int32_t v) const {
        const uint64_t dv = (uint64_t)((int64_t)v - v0_), du = (uint64_t)((int64_t)u - u0_);
        const uint64_t line = lineAt_ < 64 ? (dv >> lineShift_) << lineAt_ : 0;
        return line | du << low_ | (dv & LowMask());
    }
    int32_t U(uint64_t key) const { return (int32_t)(u0_ + (int64_t)((key >> low_) & uMask_)); }
    int32_t V(uint64_t key) const {
        const uint64_t line = lineAt_ < 64 ? (key >> lineAt_) << lineShift_ : 0;
        return (int32_t)(v0_ + (int64_t)(line | (key & LowMask())));
    }

    bool columns_;
    int64_t u0_, v0_;
    int low_, lineShift_, lineAt_, bits_;
    uint64_t uMask_;
};

// A point as one key ordered by `major`, then `minor`: a search among the hot centres compares
// plain words.
inline uint64_t OrderKey(int32_t major, int32_t minor) {
    return (uint64_t)((uint32_t)major ^ 0x80000000u) << 32 | ((uint32_t)minor ^ 0x80000000u);
}

// Which lines may hold one of a set of keys: a bit for each major value's low bits, eight
// bits a key. Most axis-parallel edges lie on lines with no hot centre, and one look at a bit
// turns them away without a search of the keys.
class MajorSieve {
  public:
    void Fill(const std::vector<uint64_t> &keys) {
        Reset(keys.size());
        for (uint64_t key : keys) Set((key >> 32) & mask_);
    }
    // Empty, with room for `lines` lines marked one by one.
    void Reset(size_t lines) {
        size_t size = 64;
        while (size < 8 * lines) size *= 2;
        mask_ = size - 1;
        bits_.assign(size / 64, 0);
    }
    void Mark(int32_t major) { Set((OrderKey(major, 0) >> 32) & mask_); }
    bool MayHold(int32_t major) const {
        const size_t at = (OrderKey(major, 0) >> 32) & mask_;
        return (bits_[at / 64] >> (at % 64)) & 1;
    }

  private:
    void Set(size_t at) { bits_[at / 64] |= UINT64_C(1) << (at % 64); }

    std::vector<uint64_t> bits_;
    size_t mask_ = 0;
};

inline int32_t MinorOf(uint64_t key) {
    return (int32_t)((uint32_t)key ^ 0x80000000u);
}

inline bool IsAxisParallel(const PointNode *n, const PointNode *m) {
    return n->x == m->x || n->y == m->y;
}

// The box of the edges of the search and the sum of their boxes' longer sides.
struct EdgeBounds {
    int64_t xmin = INT64_MAX, ymin = INT64_MAX, xmax = INT64_MIN, ymax = INT64_MIN;
    int64_t extent = 0;
};

// Gathers the edges of the search from the list, in its order, and returns whether the
// axis-parallel ones stay out of it: in 45-degree data where only crossings off the grid are
// hot they cross nothing off the grid, and they meet a pixel only through its centre, so they
// are never bent. They matter only where they pass a hot pixel, found by searching the hot
// centres along each, and near the few bent edges, found by a walk over the list; leaving
// them out halves the edges and the cells of octagons. The walk that gathers the others tells
// whether the data is such: at an edge of another angle the gathering starts again with every
// edge, which spares a walk of its own. When every meeting is hot,
// edges numbered one after the other that meet only at a vertex, as rings listed in their
// order give, are marked for the search to pass by on a bit.
bool GatherEdges(const PointList &list, HotMeetings which, SnapEdges &edges, EdgeBounds &bounds);

// Cells `wide` times as wide as an edge or as the room an edge has, over the box (xmin,
// ymin)-(xmax, ymax) of `count` edges whose longer sides add up to `extent`.
Cells CellsOver(int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax, int64_t extent,
                int64_t count, long double wide, CellOrder order = CellOrder::Rows);

// Edges grouped by the bent edge they come near: those near bent[g] are at[start[g]] up to
// at[start[g + 1]].
struct NearBent {
    std::vector<int32_t> start;
    std::unique_ptr<SnapEdge[]> at;
};

// The axis-parallel edges of the list that come near one of the bent edges (ComesNear),
// grouped by the bent edge's place in `bent`: one walk over the list, the bent edges in cells
// of their own. Grouped by counts: a sort of the pairs would cost more than the walk.
void AxisEdgesNear(const PointList &list, const SnapEdges &edges, const std::vector<int32_t> &bent,
                   NearBent &out);

}  // namespace snap_detail
