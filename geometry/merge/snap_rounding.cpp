// Hot-pixel snap rounding: crossings found by cells of the bounding box (each pair of edges
// tested once, in the cell holding the lower left corner of their boxes' overlap), hot pixels
// found per edge through the same cells, then every routed edge split in place.
#include "geometry/merge/snap_rounding.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/geom_types.h"
#include "core/huge_pages.h"
#include "core/radix_sort.h"
#include "geometry/points/point_order.h"
#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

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
// is looked at. Boxes beside the ends took a third more memory than the ends.
class SnapEdges {
  public:
    // Room for `count` edges, which no more are added than: the walk that adds them writes
    // each entry once, with no test for room.
    void Reserve(int64_t count) {
        box_.reset(new EdgeBox[count]);
        AdviseHugePages(box_.get(), count * sizeof(EdgeBox));
        shape_.reset(new uint8_t[count]);
    }
    // Inline: the walk that gathers the edges calls it once an edge, and was left with a call
    // when it grew.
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
    // read by the same look: an array of its own missed the cache at nearly every pass.
    bool Bent(int64_t i) const { return shape_[i] & 8; }
    void MarkBent(int64_t i) { shape_[i] |= 8; }
    int64_t Size() const { return size_; }
    void Clear() { size_ = 0; }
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
// of two, 2^shift: a cell is found by a shift where a division took some twenty cycles, and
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
// front to back; in the order of x alone successive pixels fell in rows far apart, and on a
// million shapes nearly every pixel missed the cache. Plain words take a radix sort, a third
// of the comparison sort that three coordinates took.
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
    uint64_t Pack(int32_t u, int32_t v) const {
        const uint64_t dv = (uint64_t)((int64_t)v - v0_), du = (uint64_t)((int64_t)u - u0_);
        return (dv >> lineShift_) << lineAt_ | du << low_ | (dv & LowMask());
    }
    int32_t U(uint64_t key) const { return (int32_t)(u0_ + (int64_t)((key >> low_) & uMask_)); }
    int32_t V(uint64_t key) const {
        return (int32_t)(v0_ + (int64_t)((key >> lineAt_) << lineShift_ | (key & LowMask())));
    }

    bool columns_;
    int64_t u0_, v0_;
    int low_, lineShift_, lineAt_, bits_;
    uint64_t uMask_;
};

// floor((2 n + d) / (2 d)) for d > 0: n / d rounded half up. Extended precision proposes the
// quotient and exact products settle it.
int64_t RoundedRatio(const WideInt &n, const WideInt &d) {
    const WideInt twice = n + n + d;
    long double q0 = std::floor(n.ToLongDouble() / d.ToLongDouble() + 0.5L);
    int64_t q = (int64_t)q0;
    const WideInt d2 = d + d;
    while (d2 * q > twice) --q;
    while (d2 * (q + 1) <= twice) ++q;
    return q;
}

// p lies on the segment's line; whether it lies strictly between its ends.
bool InsideCollinear(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py) {
    if ((px == x1 && py == y1) || (px == x2 && py == y2)) return false;
    return px >= std::min(x1, x2) && px <= std::max(x1, x2) && py >= std::min(y1, y2) &&
           py <= std::max(y1, y2);
}

inline int Orient(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    return CrossSign(bx - ax, by - ay, px - ax, py - ay);
}

}  // namespace

SegmentMeeting RoundedMeeting(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1,
                              int32_t by1, int32_t bx2, int32_t by2, int32_t &x, int32_t &y) {
    const int32_t axLow = std::min(ax1, ax2), axHigh = std::max(ax1, ax2),
                  ayLow = std::min(ay1, ay2), ayHigh = std::max(ay1, ay2),
                  bxLow = std::min(bx1, bx2), bxHigh = std::max(bx1, bx2),
                  byLow = std::min(by1, by2), byHigh = std::max(by1, by2);
    if (axHigh < bxLow || bxHigh < axLow || ayHigh < byLow || byHigh < ayLow)
        return SegmentMeeting::None;
    // Segments whose ends all lie within 2^30 of each other on each axis, as nearly all do,
    // take their orientations as plain 64-bit products, with no range tests for each.
    const bool near = (int64_t)std::max(axHigh, bxHigh) - std::min(axLow, bxLow) < (1 << 30) &&
                      (int64_t)std::max(ayHigh, byHigh) - std::min(ayLow, byLow) < (1 << 30);
    auto orient = [near](int32_t ox, int32_t oy, int32_t tx, int32_t ty, int32_t px, int32_t py) {
        if (!near) return Orient(ox, oy, tx, ty, px, py);
        const int64_t c =
            ((int64_t)tx - ox) * ((int64_t)py - oy) - ((int64_t)ty - oy) * ((int64_t)px - ox);
        return (c > 0) - (c < 0);
    };
    int d1 = orient(ax1, ay1, ax2, ay2, bx1, by1), d2 = orient(ax1, ay1, ax2, ay2, bx2, by2);
    if (d1 == 0 && d2 == 0) {
        // On one line with overlapping boxes: they share a stretch, or just an end.
        bool a1 = (ax1 == bx1 && ay1 == by1) || (ax1 == bx2 && ay1 == by2);
        bool a2 = (ax2 == bx1 && ay2 == by1) || (ax2 == bx2 && ay2 == by2);
        bool inside = InsideCollinear(ax1, ay1, ax2, ay2, bx1, by1) ||
                      InsideCollinear(ax1, ay1, ax2, ay2, bx2, by2) ||
                      InsideCollinear(bx1, by1, bx2, by2, ax1, ay1) ||
                      InsideCollinear(bx1, by1, bx2, by2, ax2, ay2);
        if (inside || (a1 && a2)) return SegmentMeeting::Overlap;
        // Only an end in common, the two running on from it in opposite directions.
        if (a1 || a2) {
            x = a1 ? ax1 : ax2;
            y = a1 ? ay1 : ay2;
            return SegmentMeeting::Touching;
        }
        return SegmentMeeting::None;
    }
    if ((d1 > 0 && d2 > 0) || (d1 < 0 && d2 < 0)) return SegmentMeeting::None;
    int d3 = orient(bx1, by1, bx2, by2, ax1, ay1), d4 = orient(bx1, by1, bx2, by2, ax2, ay2);
    if ((d3 > 0 && d4 > 0) || (d3 < 0 && d4 < 0)) return SegmentMeeting::None;
    if (d1 == 0 || d2 == 0 || d3 == 0 || d4 == 0) {
        // An end of one on the other: a grid point already.
        if (d1 == 0)
            x = bx1, y = by1;
        else if (d2 == 0)
            x = bx2, y = by2;
        else if (d3 == 0)
            x = ax1, y = ay1;
        else
            x = ax2, y = ay2;
        return SegmentMeeting::Touching;
    }
    // a1 + t (a2 - a1) with t = cross(b1 - a1, db) / cross(da, db), strictly inside (0, 1).
    const int64_t dax = (int64_t)ax2 - ax1, day = (int64_t)ay2 - ay1;
    const int64_t dbx = (int64_t)bx2 - bx1, dby = (int64_t)by2 - by1;
    // Edges short against the coordinate range keep both cross products well within 64 bits,
    // where the rounded quotient needs no extended precision.
    constexpr int64_t kNarrow = INT64_C(1) << 61;
    int64_t p, q, n, d;
    if (!__builtin_mul_overflow((int64_t)bx1 - ax1, dby, &p) &&
        !__builtin_mul_overflow((int64_t)by1 - ay1, dbx, &q) && !__builtin_sub_overflow(p, q, &n) &&
        !__builtin_mul_overflow(dax, dby, &p) && !__builtin_mul_overflow(day, dbx, &q) &&
        !__builtin_sub_overflow(p, q, &d) && d > -kNarrow && d < kNarrow) {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        x = (int32_t)(ax1 + RoundedQuotient(n, dax, d));
        y = (int32_t)(ay1 + RoundedQuotient(n, day, d));
        return SegmentMeeting::Crossing;
    }
    WideInt num = Cross((int64_t)bx1 - ax1, (int64_t)by1 - ay1, dbx, dby);
    WideInt den = Cross(dax, day, dbx, dby);
    if (den.Sign() < 0) {
        num = -num;
        den = -den;
    }
    x = (int32_t)(ax1 + RoundedRatio(num * dax, den));
    y = (int32_t)(ay1 + RoundedRatio(num * day, den));
    return SegmentMeeting::Crossing;
}

// In doubled coordinates the pixel's sides lie on odd values and the segment's ends on even
// ones, so no end lies on a side and no segment runs along one: the segment meets the open
// square when no axis separates them, and otherwise meets the pixel only through its lower
// left corner, the one corner the pixel holds.
bool SegmentMeetsPixel(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cx, int32_t cy) {
    const int64_t X1 = 2 * (int64_t)x1, Y1 = 2 * (int64_t)y1, X2 = 2 * (int64_t)x2,
                  Y2 = 2 * (int64_t)y2;
    const int64_t L = 2 * (int64_t)cx - 1, R = L + 2, B = 2 * (int64_t)cy - 1, T = B + 2;
    if (std::max(X1, X2) < L || std::min(X1, X2) > R || std::max(Y1, Y2) < B ||
        std::min(Y1, Y2) > T)
        return false;
    const int64_t dx = X2 - X1, dy = Y2 - Y1;
    // The other corners' cross products differ from the lower left one's by twice dx or dy:
    // for components below 2^30 one product and three sums stay exact in 64 bits.
    constexpr uint64_t kSmall = UINT64_C(1) << 30;
    const int64_t px = L - X1, py = B - Y1;
    if ((uint64_t)dx + kSmall < 2 * kSmall && (uint64_t)dy + kSmall < 2 * kSmall &&
        (uint64_t)px + kSmall < 2 * kSmall && (uint64_t)py + kSmall < 2 * kSmall) {
        const int64_t lowerLeft = dx * py - dy * px;
        if (lowerLeft == 0) return true;  // as below
        const int64_t lowerRight = lowerLeft - 2 * dy, upperLeft = lowerLeft + 2 * dx,
                      upperRight = upperLeft - 2 * dy;
        return std::max(std::max(lowerLeft, lowerRight), std::max(upperLeft, upperRight)) > 0 &&
               std::min(std::min(lowerLeft, lowerRight), std::min(upperLeft, upperRight)) < 0;
    }
    int bl = CrossSign(dx, dy, L - X1, B - Y1);
    if (bl == 0) return true;  // through the lower left corner, inside the segment's box
    int br = CrossSign(dx, dy, R - X1, B - Y1);
    int tl = CrossSign(dx, dy, L - X1, T - Y1);
    int tr = CrossSign(dx, dy, R - X1, T - Y1);
    bool pos = bl > 0 || br > 0 || tl > 0 || tr > 0;
    bool neg = bl < 0 || br < 0 || tl < 0 || tr < 0;
    return pos && neg;
}

namespace {

inline bool BoxesMeet(const SnapEdge &a, const SnapEdge &b) {
    return a.Xmax() >= b.Xmin() && b.Xmax() >= a.Xmin() && a.Ymax() >= b.Ymin() &&
           b.Ymax() >= a.Ymin();
}

// Whether two edges share an end and run off it on different lines, when they meet nowhere
// else: ring neighbours, which most pairs whose boxes meet are, settled by one orientation.
// Edges on one line (a fold, or the same segment twice) may overlap and are left to
// ForEachMeeting.
inline bool MeetOnlyAtSharedEnd(const SnapEdge &a, const SnapEdge &b) {
    int32_t ox, oy;
    if (a.HasEnd(b.x1, b.y1))
        ox = b.x2, oy = b.y2;
    else if (a.HasEnd(b.x2, b.y2))
        ox = b.x1, oy = b.y1;
    else
        return false;
    return Orient(a.x1, a.y1, a.x2, a.y2, ox, oy) != 0;
}

// Calls meet(x, y, exact) for each point where two edges meet other than a shared end: their
// proper crossing rounded to the grid, an end of one inside the other, the ends of a
// collinear overlap. exact() tells whether the point lies on both edges, worked out only for
// a caller that asks: when every meeting is hot none does, and the two orientations of each
// crossing took a tenth of the meetings' time.
template <class Meet>
void ForEachMeeting(const SnapEdge &a, const SnapEdge &b, Meet meet) {
    int32_t x, y;
    auto onBoth = [&] {
        return Orient(a.x1, a.y1, a.x2, a.y2, x, y) == 0 &&
               Orient(b.x1, b.y1, b.x2, b.y2, x, y) == 0;
    };
    auto always = [] { return true; };
    switch (RoundedMeeting(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2, x, y)) {
        case SegmentMeeting::None:
            break;
        case SegmentMeeting::Crossing:
            meet(x, y, onBoth);
            break;
        case SegmentMeeting::Touching:
            if (!(a.HasEnd(x, y) && b.HasEnd(x, y))) meet(x, y, always);
            break;
        case SegmentMeeting::Overlap:
            for (const SnapEdge *e : {&a, &b}) {
                const SnapEdge &o = e == &a ? b : a;
                if (InsideCollinear(o.x1, o.y1, o.x2, o.y2, e->x1, e->y1))
                    meet(e->x1, e->y1, always);
                if (InsideCollinear(o.x1, o.y1, o.x2, o.y2, e->x2, e->y2))
                    meet(e->x2, e->y2, always);
            }
            break;
    }
}

// The side of e's line that p lies on farther than half a unit in x and in y can reach (1
// left, -1 right), or 0: the cross product of e's direction with p - e1 against its largest
// value over a unit square, (|dx| + |dy|) / 2.
int SideBeyondHalf(const SnapEdge &e, int32_t px, int32_t py) {
    const int64_t dx = (int64_t)e.x2 - e.x1, dy = (int64_t)e.y2 - e.y1;
    const int64_t half = ((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy)) / 2;
    const WideInt c = Cross(dx, dy, (int64_t)px - e.x1, (int64_t)py - e.y1);
    return c > WideInt(half) ? 1 : (c < WideInt(-half) ? -1 : 0);
}

// Whether f, whose box meets e's, may hold a point within half a unit in x and in y of e,
// inside e's box; may say yes when it does not.
bool ComesNear(const SnapEdge &f, const SnapEdge &e) {
    const int s1 = SideBeyondHalf(e, f.x1, f.y1);
    return s1 == 0 || SideBeyondHalf(e, f.x2, f.y2) != s1;
}

// Edge kinds for telling which pairs can cross off the grid. Axis-parallel edges and
// diagonals of one slope meet edges of those kinds on grid points only. A diagonal keeps
// x + y at one parity along its length (bit 0 of its kind); diagonals of opposite slopes
// cross at ((b - a) / 2, (a + b) / 2) for y - x = a and x + y = b, off the grid exactly when
// their parities differ.
constexpr uint8_t kAxis = 0, kRising = 2, kFalling = 4, kOther = 8;

uint8_t KindOf(const SnapEdge &e) {
    const int64_t dx = (int64_t)e.x2 - e.x1, dy = (int64_t)e.y2 - e.y1;
    if (dx == 0 || dy == 0) return kAxis;
    if (dx != dy && dx != -dy) return kOther;
    const uint8_t parity = ((int64_t)e.x1 + e.y1) & 1;
    return (dx == dy ? kRising : kFalling) | parity;
}

bool MayCrossOffGrid(uint8_t a, uint8_t b) {
    return ((a | b) & kOther) || (a ^ b) == (kRising ^ kFalling ^ 1);
}

// The rounded crossing of diagonals of opposite slopes and parities (kinds ka and kb, which
// MayCrossOffGrid passes), as RoundedMeeting finds it: their lines meet at a pixel corner,
// (b - a) / 2 and (a + b) / 2 both odd halves, which lies inside both edges when its x does
// (never on an end, which is on the grid) and rounds half up. No orientations, no quotients.
bool DiagonalsCross(const SnapEdge &p, uint8_t kp, const SnapEdge &q, int32_t &x, int32_t &y) {
    const SnapEdge &rising = kp & kRising ? p : q, &falling = kp & kRising ? q : p;
    const int64_t a = (int64_t)rising.y1 - rising.x1, b = (int64_t)falling.x1 + falling.y1;
    const int64_t twiceX = b - a;
    if (twiceX <= 2 * (int64_t)rising.Xmin() || twiceX >= 2 * (int64_t)rising.Xmax() ||
        twiceX <= 2 * (int64_t)falling.Xmin() || twiceX >= 2 * (int64_t)falling.Xmax())
        return false;
    x = (int32_t)((twiceX + 1) / 2);
    y = (int32_t)((a + b + 1) / 2);
    return true;
}

// An edge routed through the centre of a hot pixel.
struct Pass {
    int32_t edge, x, y;
};

// The centres the routed edges pass, grouped by edge (see RoutedPasses::passes), empty when
// no meeting is hot. When the axis-parallel edges were left out of the search (see
// GatherEdges), the edges numbered are the others, and an axis-parallel edge passes the hot
// centres strictly inside it, listed in byRow as OrderKey(y, x) and in byColumn as
// OrderKey(x, y), rising.
// A point as one key ordered by `major`, then `minor`: a search among the hot centres compares
// plain words.
inline uint64_t OrderKey(int32_t major, int32_t minor) {
    return (uint64_t)((uint32_t)major ^ 0x80000000u) << 32 | ((uint32_t)minor ^ 0x80000000u);
}

// Which lines may hold one of a set of keys: a bit for each major value's low bits, eight
// bits a key. Most axis-parallel edges lie on lines with no hot centre, and one look at a bit
// turns them away where a search of the keys took some forty steps.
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

struct RoutedPasses {
    // Grouped by edge in rising order of the edges, those of each in the order it passes them.
    Scratch<Pass> passes;
    bool axisApart = false;
    std::vector<uint64_t> byRow, byColumn;
    MajorSieve rows, columns;  // of byRow and byColumn
};
inline int32_t MinorOf(uint64_t key) {
    return (int32_t)((uint32_t)key ^ 0x80000000u);
}

inline bool IsAxisParallel(const PointNode *n, const PointNode *m) {
    return n->x == m->x || n->y == m->y;
}

// Whether two steps between int32 points point along different lines: most steps lie within
// int32 themselves, which one test of their spread tells, and take plain 64-bit products.
inline bool StepsTurn(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    const uint64_t spread = ((uint64_t)ax + 0x80000000u) | ((uint64_t)ay + 0x80000000u) |
                            ((uint64_t)bx + 0x80000000u) | ((uint64_t)by + 0x80000000u);
    if (spread >> 32 == 0) return ax * by != ay * bx;
    return CrossSign(ax, ay, bx, by) != 0;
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
// edge, where a walk of its own took a tenth of the search's time. When every meeting is hot,
// edges numbered one after the other that meet only at a vertex, as rings listed in their
// order give, are marked for the search to pass by on a bit.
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

bool GatherEdges(const PointList &list, HotMeetings which, SnapEdges &edges, EdgeBounds &bounds) {
    return which == HotMeetings::All
               ? GatherEdgesMarking<true>(list, false, edges, bounds)
               : GatherEdgesMarking<false>(list, which == HotMeetings::OffGrid, edges, bounds);
}

// Cells `wide` times as wide as an edge or as the room an edge has, over the box (xmin,
// ymin)-(xmax, ymax) of `count` edges whose longer sides add up to `extent`.
Cells CellsOver(int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax, int64_t extent,
                int64_t count, long double wide, CellOrder order = CellOrder::Rows) {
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

// Edges grouped by the bent edge they come near: those near bent[g] are at[start[g]] up to
// at[start[g + 1]].
struct NearBent {
    std::vector<int32_t> start;
    std::unique_ptr<SnapEdge[]> at;
};

// The axis-parallel edges of the list that come near one of the bent edges (ComesNear),
// grouped by the bent edge's place in `bent`: one walk over the list, the bent edges in cells
// of their own. Grouping by counts where a sort of the pairs took more than the walk.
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
bool SearchPasses(PointList &list, HotMeetings which, SnapEdges &edges, const EdgeBounds &bounds,
                  bool axisApart, bool stopAtCopies, std::deque<Pass> &passes,
                  RoutedPasses &routed) {
    const int64_t xmin = bounds.xmin, ymin = bounds.ymin, xmax = bounds.xmax, ymax = bounds.ymax;
    const int64_t extent = bounds.extent;
    const int64_t count = edges.Size();
    {
        // Cells about twice as wide as an edge and a quarter as many as the edges: a pair of
        // edges shares a cell or two, and a cell lists a few edges. Cells as wide as an edge
        // list an edge in two or more cells instead of one and a half, and took four times the
        // offsets, for no fewer instructions: the kinds and the boxes turn away most pairs.
        Cells cells = CellsOver(xmin, ymin, xmax, ymax, extent, count, 2, OrderOf(edges));
        const EdgeBox *const boxes = edges.Boxes();
        auto boxOf = [&](int64_t i, int32_t b[4]) {
            const EdgeBox &e = boxes[i];
            b[0] = e.xmin, b[1] = e.ymin, b[2] = e.xmax, b[3] = e.ymax;
        };
        // When every meeting is hot, each cell lists its edges in the order of their boxes'
        // left sides, which one sort of them all gives: the pairs of a cell then stop at the
        // first box that begins right of one's own with no sort of each cell, which took more,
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
        if (stopAtCopies && CrowdedWithCopies(cells, edges)) return false;

        // Crossings, each pair of edges tried once. When only crossings off the grid are hot,
        // pairs that cannot cross off it are passed over on their kinds alone, and the meetings
        // on grid points are sought only near the bent edges, the one place they count.
        const bool offGridOnly = which == HotMeetings::OffGrid;
        // Without edges of other angles an axis-parallel edge crosses nothing off the grid, and
        // in 45-degree data the axis-parallel edges are passed over whole: in the search only
        // when one of another angle put them back.
        const bool axisPairs = !offGridOnly || !axisApart;
        const PixelKeys pixels(xmin, ymin, xmax, ymax, cells.Shift(), cells.Order());
        std::vector<uint64_t> hot;
        // One loop for each mode, so that when every meeting is hot no pair looks at kinds.
        auto pairsOffGrid = [&] {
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
                                if (DiagonalsCross(a, ka, b, x, y)) hot.push_back(pixels.Key(x, y));
                                continue;
                            }
                            if (MeetOnlyAtSharedEnd(a, b)) continue;
                            ForEachMeeting(a, b, [&](int32_t x, int32_t y, auto exact) {
                                if (!exact()) hot.push_back(pixels.Key(x, y));
                            });
                        }
                    }
                }
            }
        };
        // With the axis-parallel edges apart, every edge is a diagonal, and only those of
        // opposite slopes and parities cross off the grid: a cell's edges are parted by slope
        // and parity first, and only the pairs that can cross are looked at, a quarter of all,
        // where each pair was turned away on its kinds in turn.
        auto pairsOfDiagonals = [&] {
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
                                    hot.push_back(pixels.Key(x, y));
                            }
                        }
                    }
                }
            }
        };
        // When every meeting is hot, a cell lists its edges in the order of their boxes' left
        // sides, and an edge stops at the first whose box begins right of its own. Which of a
        // pair comes first decides no meeting. The edges of a cell listing many are copied side
        // by side with their boxes before its pairs are tried: each edge is looked up once
        // instead of once for every other edge of the cell. Cells of a few edges, most cells of
        // a boolean, are tried in place: below seven the copies cost more than they saved on
        // triangles sized and merged alike, from four to twelve the figures differ by little,
        // and with no copies the sizing took 0.2% more.
        constexpr int64_t kFewInCell = 7;
        // When every meeting is hot, the ends of other edges whose pixels an edge passes, which
        // it heats if it is bent: found with the pairs, whose boxes are at hand, where a walk
        // over the cells of each bent edge read them all again.
        struct NearEnd {
            int32_t edge, x, y;
        };
        std::vector<NearEnd> nearEnds;
        auto pairsAll = [&] {
            struct CellEdge {
                EdgeBox box;
                int32_t item;
            };
            std::vector<CellEdge> cellEdges;
            // The ends of b in a's box, not a's own, whose pixels a passes.
            auto endsNear = [&](int32_t i, const SnapEdge &a, const SnapEdge &b) {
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
            auto tryPair = [&](int32_t i, int32_t j) {
                const int32_t first = std::min(i, j);
                if (std::max(i, j) == first + 1 && edges.JoinsNext(first)) return;
                const SnapEdge a = edges[i], b = edges[j];
                endsNear(i, a, b);
                endsNear(j, b, a);
                if (MeetOnlyAtSharedEnd(a, b)) return;
                ForEachMeeting(
                    a, b, [&](int32_t x, int32_t y, auto) { hot.push_back(pixels.Key(x, y)); });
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
                                if (boxA.ymax >= boxB.ymin && boxB.ymax >= boxA.ymin &&
                                    boxB.xmin >= left && (ownY || boxB.ymin >= bottom))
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
                            if (boxA.ymax >= boxB.ymin && boxB.ymax >= boxA.ymin &&
                                boxB.xmin >= left && (ownY || boxB.ymin >= bottom))
                                tryPair(cell[i].item, cell[j].item);
                        }
                    }
                }
            }
        };
        if (offGridOnly && axisApart)
            pairsOfDiagonals();
        else if (offGridOnly)
            pairsOffGrid();
        else
            pairsAll();
        if (hot.empty()) return true;
        RadixSort(
            hot, [](uint64_t key) { return key; }, pixels.Bits());
        hot.erase(std::unique(hot.begin(), hot.end()), hot.end());
        // The hot pixels stay while the passes grow: without their spare room.
        hot.shrink_to_fit();
        // Passes of routed edges through hot pixels; a bent edge makes the pixels of the input
        // vertices and the meetings on the grid it passes hot as well, which can route more edges.
        // An edge routed only through centres on it keeps its place and makes nothing hot.
        std::vector<int32_t> work;
        std::unordered_set<uint64_t> vertexHot;
        auto isHot = [&](int32_t x, int32_t y) {
            return std::binary_search(hot.begin(), hot.end(), pixels.Key(x, y)) ||
                   vertexHot.count(KeyOf(x, y));
        };
        // Every edge through the hot pixel (x, y) is routed through its centre.
        auto heat = [&](int32_t x, int32_t y) {
            int64_t c = cells.Col(x), r = cells.Row(y);
            // Read once: the pushes below could change it for all the compiler knows.
            const EdgeBox *const box = boxes;
            // Edge i, whose box holds the pixel.
            auto through = [&](int32_t i) __attribute__((always_inline)) {
                const SnapEdge &e = edges[i];
                if (e.HasEnd(x, y)) return;
                if (!SegmentMeetsPixelInBox(e.x1, e.y1, e.x2, e.y2, x, y)) return;
                passes.push_back({i, x, y});
                if (!edges.Bent(i) && Orient(e.x1, e.y1, e.x2, e.y2, x, y) != 0) {
                    edges.MarkBent(i);
                    work.push_back(i);
                }
            };
            const int32_t *i = cells.Begin(c, r), *const end = cells.End(c, r);
            if (byLeft) {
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
        };
        // (vx, vy) lies in e's box.
        auto heatNear = [&](const SnapEdge &e, int32_t vx, int32_t vy) {
            if (!SegmentMeetsPixelInBox(e.x1, e.y1, e.x2, e.y2, vx, vy)) return;
            if (isHot(vx, vy)) return;
            vertexHot.insert(KeyOf(vx, vy));
            heat(vx, vy);
        };
        // Most points offered lie outside the bent edge's box or are its ends: told apart
        // inline.
        auto heatPassed = [&](const SnapEdge &e, int32_t vx, int32_t vy) {
            if (e.BoxHolds(vx, vy) && !e.HasEnd(vx, vy)) heatNear(e, vx, vy);
        };
        // A pixel a bent edge passes has its centre within half a unit of the edge, so the
        // vertices and meetings on the grid it can heat lie on the few edges of its cells that
        // come that near. The bent edges are taken a generation at a time (those the last one
        // bent), so that a walk over the list for each finds the axis-parallel edges near them
        // when those are out of the cells; the heat spreads over a generation or two.
        std::vector<int32_t> bentNow;
        NearBent axisNear;
        std::vector<SnapEdge> near;
        std::vector<uint8_t> nearKinds;
        // The vertices and meetings on the grid near the bent edge `bentEdge`, whose
        // axis-parallel neighbours, when those are out of the cells, are `axis` up to `axisEnd`.
        auto spread = [&](int32_t bentEdge, const SnapEdge *axis, const SnapEdge *axisEnd) {
            // The bent edge and its box by value, the boxes read once: the heat and the
            // list below could change them for all the compiler knows, and it read them
            // again for every edge of the cells.
            const SnapEdge e = edges[bentEdge];
            const EdgeBox boxE = boxes[bentEdge];
            const EdgeBox *const box = boxes;
            near.clear();
            const int64_t c0 = cells.Col(boxE.xmin), c1 = cells.Col(boxE.xmax);
            const int64_t r1 = cells.Row(boxE.ymax);
            for (int64_t r = cells.Row(boxE.ymin); r <= r1; ++r) {
                const int64_t bottom = cells.Bottom(r);
                for (int64_t c = c0; c <= c1; ++c) {
                    const int64_t left = cells.Left(c);
                    for (const int32_t *i = cells.Begin(c, r), *end = cells.End(c, r); i != end;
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
                        if (!offGridOnly) {
                            const SnapEdge f = edges[*i];
                            heatPassed(e, f.x1, f.y1);
                            heatPassed(e, f.x2, f.y2);
                        } else {
                            const SnapEdge f = edges[*i];
                            if (ComesNear(f, e)) near.push_back(f);
                        }
                    }
                }
            }
            near.insert(near.end(), axis, axisEnd);
            for (const SnapEdge &f : near) {
                heatPassed(e, f.x1, f.y1);
                heatPassed(e, f.x2, f.y2);
            }
            if (!offGridOnly) return;
            nearKinds.clear();
            for (const SnapEdge &f : near) nearKinds.push_back(KindOf(f));
            for (size_t i = 0; i < near.size(); ++i) {
                for (size_t j = i + 1; j < near.size(); ++j) {
                    const SnapEdge &a = near[i], &b = near[j];
                    if (!BoxesMeet(a, b)) continue;
                    // Diagonals of opposite slopes and parities share no grid point.
                    const uint8_t ka = nearKinds[i], kb = nearKinds[j];
                    if (!((ka | kb) & kOther) && MayCrossOffGrid(ka, kb)) continue;
                    if (MeetOnlyAtSharedEnd(a, b)) continue;
                    ForEachMeeting(a, b, [&](int32_t x, int32_t y, auto exact) {
                        if (exact()) heatPassed(e, x, y);
                    });
                }
            }
        };
        if (axisApart) {
            for (uint64_t key : hot) heat(pixels.X(key), pixels.Y(key));
            while (!work.empty()) {
                bentNow.swap(work);
                work.clear();
                AxisEdgesNear(list, edges, bentNow, axisNear);
                for (size_t g = 0; g < bentNow.size(); ++g)
                    spread(bentNow[g], axisNear.at.get() + axisNear.start[g],
                           axisNear.at.get() + axisNear.start[g + 1]);
            }
        } else if (!offGridOnly) {
            // The ends near bent edges, until the heat of theirs bends no more edges; those
            // near edges not bent yet are kept for the next round. The ends of the ring
            // neighbours the pairs passed over are looked at for the edges each round bent.
            for (uint64_t key : hot) heat(pixels.X(key), pixels.Y(key));
            auto neighbourEnds = [&](int32_t i, int32_t j) {
                const SnapEdge e = edges[i], f = edges[j];
                heatPassed(e, f.x1, f.y1);
                heatPassed(e, f.x2, f.y2);
            };
            while (!work.empty()) {
                bentNow.swap(work);
                work.clear();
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
                    if (isHot(n.x, n.y)) continue;
                    vertexHot.insert(KeyOf(n.x, n.y));
                    heat(n.x, n.y);
                }
                nearEnds.resize(kept);
            }
        } else {
            // Each edge the heat of a pixel bends is followed at once, while the cells of the
            // pixel are fresh: the pixels are heated in the order the cells lie.
            for (uint64_t key : hot) {
                heat(pixels.X(key), pixels.Y(key));
                while (!work.empty()) {
                    const int32_t bentEdge = work.back();
                    work.pop_back();
                    spread(bentEdge, nullptr, nullptr);
                }
            }
        }
        if (axisApart) {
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
    }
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

// The passes of the routed edges through hot pixels. What else it needs is gone when it
// returns, before the new vertices take their memory.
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

    // Each routed edge becomes the chain through its hot centres in the order it passes
    // them. Grouping by edge first leaves only each edge's few passes to order, with one look
    // at its direction: along a segment the pixels it meets rise (or fall) in x and in y
    // together. A radix sort groups them with no offsets for every edge, which took a word an
    // edge, most of them routed nowhere, and a look at each.
    Scratch<Pass> &grouped = routed.passes;
    grouped.assign(passes.begin(), passes.end());
    std::deque<Pass>().swap(passes);
    RadixSort(
        grouped, [](const Pass &p) { return (uint64_t)(uint32_t)p.edge; },
        64 - __builtin_clzll((uint64_t)count));
    for (Pass *begin = grouped.data(), *last = begin + grouped.size(); begin != last;) {
        Pass *end = begin + 1;
        while (end != last && end->edge == begin->edge) ++end;
        if (end - begin < 2) {
            begin = end;
            continue;
        }
        const SnapEdge e = edges.Directed(begin->edge);
        const int64_t sx = e.x2 >= e.x1 ? 1 : -1, sy = e.y2 >= e.y1 ? 1 : -1;
        std::sort(begin, end, [&](const Pass &a, const Pass &b) {
            if (a.x != b.x) return sx * a.x < sx * b.x;
            return sy * a.y < sy * b.y;
        });
        begin = end;
    }
}

}  // namespace

int64_t SnapRoundCrossings(PointList &list, HotMeetings which) {
    int64_t added = 0;
    {
        RoutedPasses routed;
        FindPasses(list, which, routed);
        // The edges again in the order FindPasses numbered them, which a pointer to the start
        // of each would save at the cost of a word an edge at the peak. New vertices go
        // before the walk's first node.
        const Pass *next = routed.passes.data(), *const last = next + routed.passes.size();
        const bool axisPasses = routed.axisApart && !routed.byRow.empty();
        // The number of the next edge routed, held apart from the passes: most edges are
        // walked past on a comparison of two counts.
        int32_t edges = 0, routedEdge = next != last ? next->edge : -1;
        for (PointNode *n = list.head; n && (next != last || axisPasses); n = n->listNext) {
            PointNode *to = n->ringNext;
            if (!to || (to->x == n->x && to->y == n->y)) continue;
            const bool axis = routed.axisApart && IsAxisParallel(n, to);
            if (!axis && edges++ != routedEdge) continue;
            PointNode *at = n;
            const uint16_t tag = n->flags & PointNode::SecondInput;
            auto pass = [&](const Point &p) {
                if (p.x == at->x && p.y == at->y) return;
                PointNode *v = list.AddPoint(p.x, p.y);
                v->flags = tag;
                PointNode::Link(at, v);
                at = v;
                ++added;
            };
            if (axis) {
                if (!axisPasses) continue;
                // The hot centres strictly between its ends, in its direction.
                const bool across = n->y == to->y;
                const std::vector<uint64_t> &line = across ? routed.byRow : routed.byColumn;
                const int32_t at0 = across ? n->y : n->x, from = across ? n->x : n->y,
                              till = across ? to->x : to->y;
                if (!(across ? routed.rows : routed.columns).MayHold(at0)) continue;
                auto first = std::upper_bound(line.begin(), line.end(),
                                              OrderKey(at0, std::min(from, till))),
                     last =
                         std::lower_bound(first, line.end(), OrderKey(at0, std::max(from, till)));
                if (first == last) continue;
                auto passKey = [&](uint64_t key) {
                    pass(across ? Point(MinorOf(key), at0) : Point(at0, MinorOf(key)));
                };
                if (from < till)
                    std::for_each(first, last, passKey);
                else
                    std::for_each(std::make_reverse_iterator(last),
                                  std::make_reverse_iterator(first), passKey);
            } else {
                for (; next != last && next->edge == routedEdge; ++next)
                    pass(Point(next->x, next->y));
                routedEdge = next != last ? next->edge : -1;
            }
            PointNode::Link(at, to);
        }
    }
    // The sort's two buffers take the place of the passes.
    if (added) SortAddedPoints(list, (int32_t)added);
    return added;
}
