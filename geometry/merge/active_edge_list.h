// The bottom-to-top list of edges crossing a vertical sweep line, shared by the merge engine
// and the check sweeps: edge order at a column, cursor search, insertion and removal.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"

// y of the segment (x0, y0)-(x1, y1) at x, rounded floor(y + 0.5) exactly (integer
// arithmetic settles the rounding); exact at both ends.
int32_t EdgeYAt(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x);

// One element: an edge from its left end `start` to its right end `end` in sweep order
// (smaller x, or equal x and smaller y), so vertical edges run upward.
struct ActiveEdge {
    enum Kind : uint8_t { kEdge = 0, kBottom = 1, kTop = 2, kFree = 3 };
    // Skip-list levels above the plain list: far seeks take logarithmic time.
    static constexpr int kLevels = 8;

    ActiveEdge *next;
    ActiveEdge *prev;
    PointNode *start;
    PointNode *end;
    // Copies of the two ends' coordinates: order tests read the list, not scattered vertices.
    int32_t x1, y1, x2, y2;
    // Winding counts of the two inputs just above the element, kept by the merge sweep.
    int32_t above1;
    int32_t above2;
    // Serial of the column that inserted the element (0 for the sentinels and once removed),
    // and of the last column that evaluated it.
    uint32_t stamp;
    uint32_t done;
    uint32_t walked;  // the last column whose overlap walk passed the element
    // The ring runs start -> end (the edge is start's next-edge) rather than end -> start.
    uint8_t forward;
    uint8_t second;  // the edge belongs to the second input (its start has SecondInput)
    uint8_t kind;
    uint8_t level;  // the element is linked on levels 0 .. level - 1
    // What the list link of `start` held before the element took its place there, while a
    // StartThreadedIndex keeps the element (sweep_edge_index.h).
    PointNode *heldLink;
    ActiveEdge *upNext[kLevels - 1];
    ActiveEdge *upPrev[kLevels - 1];

    // The rounded height at one column, kept while the sweep stays there: the searches of a
    // column read the same elements many times.
    mutable int32_t heightX;
    mutable bool heightKnown;
    mutable int32_t height;

    void SetEnds(PointNode *s, PointNode *e) {
        start = s;
        end = e;
        x1 = s->x;
        y1 = s->y;
        x2 = e->x;
        y2 = e->y;
        heightKnown = false;
    }
    bool IsVertical() const { return x1 == x2; }
    bool IsSentinel() const { return kind == kBottom || kind == kTop; }
    // The height at x rounded as EdgeYAt gives it. Inline for the heights that are whole
    // numbers, at the ends and along axis-parallel and 45-degree edges: the searches of the
    // line ask for them most and they need no division.
    int32_t YAt(int32_t x) const {
        if (y1 == y2 || x == x1 || x1 == x2) return y1;
        if (x == x2) return y2;
        const int64_t dx = (int64_t)x2 - x1, dy = (int64_t)y2 - y1, u = (int64_t)x - x1;
        if (dy == dx) return ClampCoord(y1 + u);
        if (dy == -dx) return ClampCoord(y1 - u);
        return RoundedYAt(x);
    }

  private:
    int32_t RoundedYAt(int32_t x) const;
};

// Bottom-to-top order of two edges at x (e1 is never a sentinel; every edge lies above the
// bottom sentinel and below the top one, whatever its coordinates).
int CompareEdgesAt(const ActiveEdge &e1, const ActiveEdge &e2, int32_t x);

// CompareEdgesAt(edge, o, x) for a non-vertical edge whose height at x is the whole number y
// (`height` is y as YAt gives it) and an element o (not a sentinel), where comparisons alone
// settle it: o vertical, or o spanning x with both ends above y or both below, its height at
// x lying between theirs. 0 when products are needed.
__attribute__((always_inline)) inline int OrderAtWholeHeight(const ActiveEdge &o, int32_t x,
                                                             int64_t y, int32_t height) {
    if (o.IsVertical()) return o.y1 < height ? 1 : -1;
    if (o.x1 <= x && x <= o.x2) {
        if (y > o.y1 && y > o.y2) return 1;
        if (y < o.y1 && y < o.y2) return -1;
    }
    return 0;
}

// A list bounded for its whole life by two sentinel elements, which stand outside the
// coordinate range rather than at INT_MIN/INT_MAX; elements are recycled through a free list.
class ActiveEdgeList {
  public:
    ActiveEdgeList();
    ActiveEdgeList(const ActiveEdgeList &) = delete;
    ActiveEdgeList &operator=(const ActiveEdgeList &) = delete;

    ActiveEdge *Bottom() { return &bottom_; }
    ActiveEdge *Top() { return &top_; }
    ActiveEdge *First() { return bottom_.next; }
    bool Empty() const { return bottom_.next == &top_; }
    int64_t Size() const { return size_; }

    // From `cursor`, back while the edge compares <= 0, then forward while it compares > 0:
    // the first element not below the edge, the place to insert before. A place far from the
    // cursor is found by descending the skip levels instead, with the same result.
    ActiveEdge *Seek(const ActiveEdge &edge, int32_t x, ActiveEdge *cursor);

    // The last element whose height at x is at most y (the bottom sentinel when none), found
    // from `hint` like Seek.
    // Inline when the hint is the answer, as for most vertical edges of a sweep's column.
    ActiveEdge *LastAtOrBelow(int32_t y, int32_t x, ActiveEdge *hint) {
        if (hint->kind == ActiveEdge::kEdge && hint->YAt(x) <= y &&
            (hint->next->kind != ActiveEdge::kEdge || hint->next->YAt(x) > y))
            return hint;
        return LastAtOrBelowBySteps(y, x, hint);
    }

    // A fresh element (kind kEdge, counts and stamps zero) linked before `place`.
    // Inline, as Remove: the sweeps insert and remove an element at most events, and three in
    // four elements sit on the plain list alone, leaving the skip levels out of line.
    ActiveEdge *InsertBefore(ActiveEdge *place, PointNode *start, PointNode *end, bool forward) {
        ActiveEdge *e = Alloc();
        Fill(e, start, end, forward);
        e->next = place;
        e->prev = place->prev;
        place->prev->next = e;
        place->prev = e;
        const int level = DrawLevel();
        e->level = (uint8_t)level;
        if (level > 1) LinkUpper(e, level);
        ++size_;
        return e;
    }
    // The element made afresh for start -> end where it is, just as removing it and inserting
    // the new edge before the element that was above it would make it, down to the random
    // draw of its skip levels: for an edge that belongs there (BelongsAt).
    void Replace(ActiveEdge *element, PointNode *start, PointNode *end, bool forward) {
        Fill(element, start, end, forward);
        if (element->level > 1) UnlinkUpper(element);
        const int level = DrawLevel();
        element->level = (uint8_t)level;
        if (level > 1) LinkUpper(element, level);
    }
    // Whether the edge start -> end, entering the line at start's x, belongs just where
    // `element` is, the element left out: the place a seek from the element below it finds
    // with no further step. Inline: a vertical edge is placed by its start against the
    // neighbours' heights, and another by its whole height at its start against neighbours
    // that lie clear of it or end at its start, as most do; a neighbour through the start's
    // height costs a call for its products.
    __attribute__((always_inline)) bool BelongsAt(PointNode *start, PointNode *end,
                                                  const ActiveEdge *element) const {
        const int32_t x = start->x, y = start->y;
        const ActiveEdge &below = *element->prev, &above = *element->next;
        if (x == end->x) {
            if (below.kind != ActiveEdge::kBottom &&
                !(below.IsVertical() ? y > below.y1 : y >= below.YAt(x)))
                return false;
            return above.kind == ActiveEdge::kTop ||
                   (above.IsVertical() ? y <= above.y1 : y < above.YAt(x));
        }
        if (below.kind != ActiveEdge::kBottom) {
            const int lo = OrderAtWholeHeight(below, x, y, y);
            if (lo < 0) return false;
            // A neighbour ending at the start is level with the edge there, neither below
            // nor above it.
            if (lo == 0 &&
                ((below.x2 == x && below.y2 == y) || OrderFromStart(start, end, below) <= 0))
                return false;
        }
        if (above.kind == ActiveEdge::kTop) return true;
        const int hi = OrderAtWholeHeight(above, x, y, y);
        if (hi != 0) return hi < 0;
        return (above.x2 == x && above.y2 == y) || OrderFromStart(start, end, above) <= 0;
    }
    // The element made afresh for start -> end where it is, as InsertBefore makes one: for an
    // edge that belongs there (BelongsAt), in place of the element's own, which is gone.
    void Refill(ActiveEdge *element, PointNode *start, PointNode *end, bool forward) {
        Fill(element, start, end, forward);
    }
    // Unlinks and recycles the element; returns the element that was below it.
    ActiveEdge *Remove(ActiveEdge *element) {
        ActiveEdge *below = element->prev;
        below->next = element->next;
        element->next->prev = below;
        if (element->level > 1) UnlinkUpper(element);
        element->kind = ActiveEdge::kFree;
        element->stamp = 0;
        element->next = free_;
        free_ = element;
        --size_;
        return below;
    }

  private:
    // Level l + 1 with probability 4^-l: one more for each pair of zero bits at the bottom of
    // a random word, at most kLevels.
    int DrawLevel() {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        static_assert(ActiveEdge::kLevels == 8, "the bit below caps the pairs at kLevels - 1");
        return 1 + (__builtin_ctz(random_ | 0x4000u) >> 1);
    }
    // Recycled elements first, inline; a new one from the blocks otherwise.
    ActiveEdge *Alloc() {
        if (!free_) return AllocBlock();
        ActiveEdge *e = free_;
        free_ = e->next;
        return e;
    }
    ActiveEdge *AllocBlock();
    ActiveEdge *LastAtOrBelowBySteps(int32_t y, int32_t x, ActiveEdge *hint);
    // The order of the non-vertical edge start -> end at start's x against the element o
    // (no sentinel), as a seek compares them: for an element OrderAtWholeHeight leaves open.
    static int OrderFromStart(PointNode *start, PointNode *end, const ActiveEdge &o);
    static void Fill(ActiveEdge *e, PointNode *start, PointNode *end, bool forward) {
        e->SetEnds(start, end);
        e->above1 = e->above2 = 0;
        e->stamp = e->done = e->walked = 0;
        e->forward = forward ? 1 : 0;
        e->second = (start->flags & PointNode::SecondInput) ? 1 : 0;
        e->kind = ActiveEdge::kEdge;
    }
    // Links e, on the plain list already, on its skip levels 1 .. level - 1.
    void LinkUpper(ActiveEdge *e, int level);
    // Unlinks the element from its skip levels above the plain list.
    void UnlinkUpper(ActiveEdge *element);
    // Seek's search from the bottom through the skip levels; `order` compares the edge sought
    // with an element at x as CompareEdgesAt does.
    template <class Order>
    ActiveEdge *Descend(const Order &order, int32_t x);

    ActiveEdge bottom_;
    ActiveEdge top_;
    PointNode bottomNode_;
    PointNode topNode_;
    ActiveEdge *free_ = nullptr;
    std::vector<std::unique_ptr<ActiveEdge[]>> blocks_;
    int used_ = 0;
    int64_t size_ = 0;
    uint32_t random_ = 0x9E3779B9u;
};
