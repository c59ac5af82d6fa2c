// The scan line under every sweep of the geometry engine: a vertical line moved from left to
// right through the vertices of a PointList, keeping the edges it crosses in an
// ActiveEdgeList and, when asked to, splitting edges where they cross, touch or overlap. What
// a sweep computes is its evaluator's business: ScanLine<Evaluator> calls the evaluator's
// hooks at fixed points of the loop and is compiled once per evaluator, so the hooks inline
// into it. A new sweep-based computation is a new evaluator (sweep_evaluators.h lists the
// present ones).
//
// Glossary
//   event         a vertex taken in (x, y) order: the list's own vertices (the list must be
//                 in ComparePointsXY order) merged with the split vertices the sweep makes,
//                 which wait in a heap. At its event a vertex's edges that end there leave
//                 the active list and those that start there enter it.
//   column        the events of one x. It ends when the next event has another x; the
//                 active list then holds the edges spanning the gap to that x.
//   active edge   an element (start, end) of the active list, start the left end in sweep
//                 order (smaller x, or equal x and smaller y), so a vertical edge runs up;
//                 `forward` when the ring runs start -> end (the edge is start's next-edge).
//                 Vertical edges pass through the list within their column.
//   ring start    of an edge: the end whose ringNext is the other end (start when forward);
//                 per-edge marks of the Relational DB live in its flags.
//   split         with crossings split, two neighbouring active edges that cross, touch or
//                 overlap get a common vertex (rounded to the grid), pushed at the list's
//                 head and onto the heap; a vertex rounded onto the current column below
//                 what was handled there is handled on its own (events "below").
//   run           active edges of a column lying on one another: the same start height and
//                 both ends of the first on each one's line (vertical edges: the same start
//                 y). Their winding contributions add up; one boundary piece.
//   representative  the edge that speaks for a run: the smallest right-end x (for vertical
//                 edges the smallest top y), the first in the list on ties.
// Flag bits (PointNode::flags), by what the sweep computes:
//   every sweep     0x4000 SecondInput: the vertex belongs to the second input.
//   booleans        on an edge's left end, decided at a column, used and cleared when the
//                   edge is emitted: 0x0002 KeepNext and 0x0004 ReverseNext for its
//                   next-edge (kept in ring direction, or reversed), 0x0008 KeepPrev and
//                   0x0010 ReversePrev for its prev-edge.
//   Relational DB   on the ring start: bits 1-2 the side state against input 1 (0 outside,
//                   0x0004 inside, 0x0002 on its boundary, 0x0006 on several coincident
//                   boundaries), bits 3-4 the same against input 2 (0x0010, 0x0008, 0x0018),
//                   0x0020 the run's representative of its input, 0x0040 (with 0x0020) the
//                   other input's representative runs the opposite way, 0x0080 OverMark.
//   hole cut        0x2000 HoleStart on a hole's leftmost vertex, cleared once cut.
//   fracture        0x0800 CutDown and 0x1000 CutUp on the vertices to cut from, cleared
//                   when taken.
//   consuming sweep 0x0100 Swept on every event, 0x0200 Spent once its ring neighbours were
//                   events too; such a vertex goes back to the pool at a column end.
//                   0x0400 on an event one of whose neighbours was an event too.
//
// Writing an evaluator: derive from SweepEvaluator and define the hooks wanted, hiding the
// base's do-nothing ones (a hook may be a template over the line type or take
// ScanLine<YourEvaluator>& directly); mark the class final. With Line = ScanLine<Evaluator>:
//   Inserted(Line &, ActiveEdge *el)       el has entered the active list; with crossings
//                                          split, its neighbours are checked right after.
//   Vertical(Line &, PointNode *s, PointNode *e, bool forward)
//                                          the vertical edge s -> e (s below) on the current
//                                          column is done: called before it leaves the list,
//                                          or when it never entered it.
//   Removed(Line &, PointNode *s, PointNode *e, bool forward, ActiveEdge *below)
//                                          the edge s -> e has left the list (its element is
//                                          recycled); `below` was under it, below->next is
//                                          what was above it; crossings of the two are
//                                          settled already. With crossings settled, when the
//                                          ring goes on from e to the right and its next edge
//                                          belongs in the same place, the element stays
//                                          linked for that edge: below->next is it then.
//   Event(Line &, PointNode *p, PointNode *next)
//                                          p's edges are done; `next` is the next event
//                                          (null at the end), already taken off the queue.
//   ColumnEnd(Line &, int32_t x, PointNode *next)
//                                          column x ended; `next` opens the next column.
// An evaluator reads and changes the line through the members listed under "For
// evaluators"; it may add vertices to the list, relink rings and move the ends of active
// elements (SetEnds), keeping every element's start before its end in sweep order.
//
// Consuming (MergeInput::Consumed): the list is empty from the start of Run; its vertices and
// the split vertices go back to the pool as the line passes them, a vertex once both of its
// edges have left the line and the column's evaluation is over, so that what the evaluator
// emits reuses their records and the sweep's vertices never all live at once. An evaluator
// may then add no vertices of its own, and keeps no vertex across a column end unless one of
// its edges is still on the line. After a failure every vertex is back in the pool.
//
// Failure: an edge that cannot be found in the active list when its right end comes throws
// Error("Wrong segment ordering", "DRC"); the list keeps the split vertices and marks made
// so far. With crossings split or settled the sweep finds elements by identity, otherwise by
// their end points' coordinates.
#pragma once

#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/leftist_heap.h"
#include "core/pointer_set.h"
#include "geometry/merge/active_edge_list.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/merge/sweep_edge_index.h"
#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"
#include "geometry/points/wide_int.h"

namespace sweep {

// a comes before b in sweep order.
inline bool Before(const PointNode *a, const PointNode *b) {
    return a->x < b->x || (a->x == b->x && a->y < b->y);
}
inline bool SamePoint(const PointNode *a, const PointNode *b) {
    return a->x == b->x && a->y == b->y;
}
inline bool SamePoint(const PointNode *a, int32_t x, int32_t y) {
    return a->x == x && a->y == y;
}
// ComparePointsXY3 where the heap's walks can inline it: the split vertices waiting pass
// through it at every insert and removal.
struct HeapOrder {
    int operator()(const void *a, const void *b) const {
        const PointNode *p = static_cast<const PointNode *>(a);
        const PointNode *q = static_cast<const PointNode *>(b);
        if (p->x != q->x) return p->x < q->x ? -1 : 1;
        if (p->y != q->y) return p->y < q->y ? -1 : 1;
        return 0;
    }
};

// A consuming sweep's mark on a vertex that was an event: one of its two ring sides is done,
// its neighbour there having been an event too (PointNode::Spent marks both).
constexpr uint16_t kOneSideDone = 0x0400;

// Neighbours on the line mostly lie apart, their heights' ranges apart: then they neither
// meet nor lie on one another, and neither passes an end of the other in its pixel (a
// rounded height lies within its edge's range), so nothing is split. Both span the line,
// their heights there within their ranges, so ranges apart put the lower one's below.
inline bool RangesApart(const ActiveEdge &lower, const ActiveEdge &upper) {
    const int32_t lowerTop = lower.y1 < lower.y2 ? lower.y2 : lower.y1;
    const int32_t upperBottom = upper.y1 < upper.y2 ? upper.y1 : upper.y2;
    return lowerTop < upperBottom;
}

// How two active edges meet, when each is axis-parallel or at 45 degrees.
enum class GridMeeting : uint8_t {
    Apart,      // they have no common point
    AtEnds,     // the point is an end of both
    Inside,     // the grid point (x, y) lies on both and inside at least one
    Unsettled,  // an edge of another slope, or lines crossing between grid points
    Parallel,   // they lie on one line: they can only lie on one another
};

// a and b have an end at the same point.
inline bool ShareAnEnd(const ActiveEdge &a, const ActiveEdge &b) {
    return (a.x1 == b.x1 && a.y1 == b.y1) || (a.x1 == b.x2 && a.y1 == b.y2) ||
           (a.x2 == b.x1 && a.y2 == b.y1) || (a.x2 == b.x2 && a.y2 == b.y2);
}

// Such lines cross where a's start plus t of a's unit steps meets b's start plus s of b's.
// The cross product of the two unit steps is 1 or 2 in size, so t and s come out of one exact
// halving each, and a whole t puts the crossing on a grid point.
__attribute__((always_inline)) inline GridMeeting MeetOnGrid(const ActiveEdge &a,
                                                             const ActiveEdge &b, int32_t &x,
                                                             int32_t &y) {
    // An edge runs rightwards or straight up, so its unit step is (1, -1..1) or (0, 1).
    const int64_t adx = (int64_t)a.x2 - a.x1, ady = (int64_t)a.y2 - a.y1;
    const int64_t bdx = (int64_t)b.x2 - b.x1, bdy = (int64_t)b.y2 - b.y1;
    const int64_t aly = ady < 0 ? -ady : ady, bly = bdy < 0 ? -bdy : bdy;
    if ((adx != 0 && ady != 0 && adx != aly) || (bdx != 0 && bdy != 0 && bdx != bly))
        return GridMeeting::Unsettled;
    const int64_t ux = adx != 0, uy = (ady > 0) - (ady < 0);
    const int64_t vx = bdx != 0, vy = (bdy > 0) - (bdy < 0);
    const int64_t den = ux * vy - uy * vx;  // 0 for parallel lines, else 1 or 2 in size
    const int64_t wx = (int64_t)b.x1 - a.x1, wy = (int64_t)b.y1 - a.y1;
    int64_t t = wx * vy - wy * vx;
    // Parallel lines apart: a's start lies off b's line (b's step crossed with it is -t).
    if (den == 0) return t != 0 ? GridMeeting::Apart : GridMeeting::Parallel;
    // Lines that are not parallel have one common point at most: a shared end is that one.
    if (ShareAnEnd(a, b)) return GridMeeting::AtEnds;
    int64_t s = wx * uy - wy * ux;
    if (den < 0) t = -t, s = -s;
    const int64_t al = adx > aly ? adx : aly, bl = bdx > bly ? bdx : bly;
    if (den != 1 && den != -1) {
        // Opposite diagonals: t and s are twice the steps, odd for lines crossing between
        // grid points, which only the general intersection rounds.
        if (t & 1)
            return t < 0 || t > 2 * al || s < 0 || s > 2 * bl ? GridMeeting::Apart
                                                              : GridMeeting::Unsettled;
        t >>= 1;  // even, so the shift halves it exactly; s too is even then
        s >>= 1;
    }
    if (t < 0 || t > al || s < 0 || s > bl) return GridMeeting::Apart;
    // Not an end of both: that would be a shared end.
    x = (int32_t)(a.x1 + t * ux);
    y = (int32_t)(a.y1 + t * uy);
    return GridMeeting::Inside;
}

}  // namespace sweep

// What the scan line does where edges cross, touch or overlap.
enum class SweepCrossings : uint8_t {
    // Splits them there; elements are found by identity.
    Split,
    // Leaves them; elements are found by their ends' coordinates.
    Leave,
    // There are none but at common vertices or between equal segments, as snap rounding with
    // every meeting hot leaves its list (snap_rounding.h), so there is nothing to split: the
    // neighbours of a new or removed element go unchecked, and the rest is as with Split.
    Settled,
};

// The hooks every evaluator has; each does nothing. See the head of this file.
class SweepEvaluator {
  public:
    // How a splitting sweep finds the element of an edge by its left end (sweep_edge_index.h):
    // an evaluator meeting StartThreadedIndex's terms may name that one instead.
    using ElementIndex = SweepEdgeIndex;
    template <class Line>
    void Inserted(Line &, ActiveEdge *) {}
    template <class Line>
    void Vertical(Line &, PointNode *, PointNode *, bool) {}
    template <class Line>
    void Removed(Line &, PointNode *, PointNode *, bool, ActiveEdge *) {}
    template <class Line>
    void Event(Line &, PointNode *, PointNode *) {}
    template <class Line>
    void ColumnEnd(Line &, int32_t, PointNode *) {}
};

template <class Evaluator>
class ScanLine {
  public:
    ScanLine(PointList *list, Evaluator &evaluator, SweepCrossings crossings,
             MergeInput input = MergeInput::Split)
        : list_(list),
          eval_(evaluator),
          split_(crossings != SweepCrossings::Leave),
          crossings_(crossings),
          consume_(input == MergeInput::Consumed) {
        cursor_ = active_.Bottom();
    }
    ~ScanLine() {
        if (consume_) ReleaseRest();
        if constexpr (std::is_same_v<typename Evaluator::ElementIndex, StartThreadedIndex>)
            StartThreadedIndex::Restore(active_.First());
        heap_.Clear();
    }
    ScanLine(const ScanLine &) = delete;
    ScanLine &operator=(const ScanLine &) = delete;

    // Sweeps every event once.
    void Run();

    // ---- For evaluators ----
    PointList &List() { return *list_; }
    ActiveEdgeList &Active() { return active_; }
    // The edges leave the line whole, split where they met (by the line or before it).
    bool Splits() const { return split_; }
    // Where the last search, insertion or removal left off; searches start there.
    ActiveEdge *Cursor() const { return cursor_; }
    // During Vertical: the element of the edge, about to leave the line (null when the edge
    // never entered it). Its neighbours are where searches at the edge's height start best.
    ActiveEdge *Leaving() const { return leaving_; }
    void SetCursor(ActiveEdge *el) { cursor_ = el; }
    // Serial of the current column, from 1; elements carry the serial of their column
    // (ActiveEdge::stamp).
    uint32_t Column() const { return column_; }
    // The place (first element not below) for the edge s -> e at x, searched from the cursor.
    ActiveEdge *Seek(PointNode *s, PointNode *e, int32_t x) {
        ActiveEdge probe;
        probe.SetEnds(s, e);
        probe.kind = ActiveEdge::kEdge;
        return active_.Seek(probe, x, cursor_);
    }
    // A new element s -> e (s before e in sweep order); the cursor moves onto it.
    __attribute__((always_inline)) void InsertEdge(PointNode *s, PointNode *e, bool forward);
    // The next list vertex to take is the one after q: an evaluator that put a vertex right
    // after the next event q makes it an event too.
    void ResumeListAfter(PointNode *q) { nextList_ = q->listNext; }

  private:
    PointNode *NextEvent();
    __attribute__((always_inline)) void HandleEvent(PointNode *p);
    void HandleBelow(PointNode *p, PointNode *n, bool fromPrev);
    bool VerticalPieceDone(PointNode *p, PointNode *n, bool forward);
    bool Matches(const ActiveEdge *el, const PointNode *s, const PointNode *e, bool forward) const;
    ActiveEdge *FindElement(PointNode *s, PointNode *e, bool forward, bool mustExist);
    __attribute__((always_inline)) ActiveEdge *TakeElement(PointNode *s, PointNode *e, bool forward,
                                                           bool mustExist);
    __attribute__((noinline)) ActiveEdge *TakeBySearch(PointNode *s, PointNode *e, bool forward);
    ActiveEdge *SearchElement(PointNode *s, PointNode *e, bool forward, bool mustExist);
    void RemoveEdge(PointNode *s, PointNode *e, bool forward);
    void RemoveElement(ActiveEdge *el, PointNode *s, PointNode *e, bool forward);
    __attribute__((always_inline)) void PassOn(PointNode *s, PointNode *p, PointNode *e,
                                               bool forward);
    enum class Replacing : uint8_t { Done, Removed, Untouched };
    __attribute__((always_inline)) Replacing ReplaceInPlace(PointNode *s, PointNode *p,
                                                            PointNode *e, bool forward);
    void Entered(ActiveEdge *el, PointNode *s, bool forward);
    void CheckCrossing(ActiveEdge *a, ActiveEdge *b, const ActiveEdge &lower,
                       const ActiveEdge &upper);
    __attribute__((noinline)) void CheckNearNeighbours(ActiveEdge *a, ActiveEdge *b);
    __attribute__((noinline)) void SettleMeeting(ActiveEdge *a, ActiveEdge *b,
                                                 sweep::GridMeeting meeting, int32_t gx,
                                                 int32_t gy);
    void SplitBoth(ActiveEdge *a, ActiveEdge *b, int32_t x, int32_t y);
    void SplitOverlap(ActiveEdge *a, ActiveEdge *b);
    void SnapToEnds(ActiveEdge *a, ActiveEdge *b);
    void Split(ActiveEdge *el, int32_t x, int32_t y);
    void PruneRounded();
    void Spend(PointNode *p);
    void ReleaseSpent(bool all);
    void ReleaseRest();

    PointList *list_;
    Evaluator &eval_;
    bool split_;  // elements are found by identity, and edges leave the line split
    SweepCrossings crossings_;
    bool consume_;
    ActiveEdgeList active_;
    typename Evaluator::ElementIndex index_;  // splitting sweeps only
    ActiveEdge *cursor_;
    ActiveEdge *leaving_ = nullptr;
    LeftistHeap heap_;
    PointNode *nextList_ = nullptr;
    int64_t maxY_ = INT64_MIN;  // the highest y handled in the current column
    int32_t curX_ = INT32_MIN;  // the column of the current event
    uint32_t column_ = 1;
    std::vector<PointNode *> handled_;   // the events of the current column, unless settled
    std::vector<PointNode *> cutBelow_;  // split vertices made below the handled height
    // The split vertices of the sweep, in the set and in the order made, each kept at least
    // until the line has passed its column: only those not behind the line are asked about.
    // The passed ones are dropped when the list has doubled since the last time.
    PointerSet rounded_;
    std::vector<PointNode *> roundedList_;
    size_t pruneAt_ = 0;
    // Consuming: the events not yet back in the pool, and the size that sends the spent
    // ones back (twice what was left the last time, so each vertex is looked at a few times).
    std::vector<PointNode *> held_;
    size_t releaseAt_ = 0;
};

template <class Evaluator>
void ScanLine<Evaluator>::Run() {
    // Read once: the hooks called below could change it, as far as the compiler knows.
    const bool consume = consume_;
    nextList_ = list_->head;
    if (consume) {
        list_->head = list_->tail = nullptr;
        list_->points = list_->rings = 0;
    }
    PointNode *p = NextEvent();
    while (p) {
        if (consume) held_.push_back(p);
        HandleEvent(p);
        PointNode *q = NextEvent();
        eval_.Event(*this, p, q);
        if (consume) Spend(p);
        if (!q || q->x != p->x) {
            eval_.ColumnEnd(*this, p->x, q);
            if (consume) ReleaseSpent(!q);
            maxY_ = INT64_MIN;
            handled_.clear();
            cutBelow_.clear();
            ++column_;
        }
        p = q;
    }
}

template <class Evaluator>
inline PointNode *ScanLine<Evaluator>::NextEvent() {
    if (heap_.root) {
        PointNode *h = static_cast<PointNode *>(heap_.root->data);
        if (!nextList_ || !sweep::Before(nextList_, h)) {
            heap_.DeleteMinBy(sweep::HeapOrder());
            return h;
        }
    }
    PointNode *n = nextList_;
    if (n) {
        nextList_ = n->listNext;
        // The list runs through scattered pool records: fetch what the next events read early
        // (the next node itself was fetched one event ago).
        if (nextList_) {
            __builtin_prefetch(nextList_->listNext);
            __builtin_prefetch(nextList_->ringNext);
            __builtin_prefetch(nextList_->ringPrev);
        }
    }
    return n;
}

template <class Evaluator>
inline void ScanLine<Evaluator>::HandleEvent(PointNode *p) {
    using sweep::Before;
    PointNode *prev = p->ringPrev, *next = p->ringNext;
    curX_ = p->x;
    if ((int64_t)p->y < maxY_) {
        handled_.push_back(p);
        HandleBelow(p, prev, true);
        HandleBelow(p, p->ringNext, false);
        return;
    }
    maxY_ = p->y;
    // Only an event below the handled height asks which events the column had, and with
    // crossings settled nothing is split, so none comes below.
    if (crossings_ != SweepCrossings::Settled) handled_.push_back(p);
    // Read once for the ring going on through p and for the first removal: nothing changes
    // the links before that.
    const bool prevFirst = prev && Before(prev, p);
    // A failed replacement may have taken out the edge ending at p already, as the first
    // removal below would have.
    Replacing replacing = Replacing::Untouched;
    if (crossings_ != SweepCrossings::Leave && prev && next) {
        const bool settled = crossings_ == SweepCrossings::Settled;
        if (prevFirst) {
            if (Before(p, next)) {
                if (settled) return PassOn(prev, p, next, true);
                replacing = ReplaceInPlace(prev, p, next, true);
                if (replacing == Replacing::Done) return;
            }
        } else if (Before(next, p) && Before(p, prev)) {
            if (settled) return PassOn(next, p, prev, false);
            replacing = ReplaceInPlace(next, p, prev, false);
            if (replacing == Replacing::Done) return;
        }
    }
    // The links are read again before each step: a crossing found on the way can split an
    // edge ending here, leaving a vertical piece below p that the split vertex's event does.
    if (prevFirst && replacing != Replacing::Removed) RemoveEdge(prev, p, true);
    next = p->ringNext;
    if (next && Before(next, p) && (prevFirst || replacing != Replacing::Removed))
        RemoveEdge(next, p, false);
    next = p->ringNext;
    prev = p->ringPrev;
    if (next && Before(p, next)) InsertEdge(p, next, true);
    if (prev && Before(p, prev)) InsertEdge(p, prev, false);
}

// A split vertex rounded onto this column below what was handled. Split may have put the
// rest of its edge in already, upside down or whole, so each edge is done only when not done
// yet: a vertical piece up to a vertex handled already is removed when it is in the list and
// otherwise lies wholly in the handled part of the column.
template <class Evaluator>
void ScanLine<Evaluator>::HandleBelow(PointNode *p, PointNode *n, bool fromPrev) {
    using sweep::Before;
    if (!n) return;
    if (Before(n, p)) {
        if (ActiveEdge *el = TakeElement(n, p, fromPrev, false)) RemoveElement(el, n, p, fromPrev);
        return;
    }
    if (!Before(p, n) || VerticalPieceDone(p, n, !fromPrev)) return;
    if (!FindElement(p, n, !fromPrev, false)) InsertEdge(p, n, !fromPrev);
}

template <class Evaluator>
bool ScanLine<Evaluator>::VerticalPieceDone(PointNode *p, PointNode *n, bool forward) {
    if (n->x != p->x || n->y <= p->y) return false;
    if (ActiveEdge *el = TakeElement(p, n, forward, false)) {
        RemoveElement(el, p, n, forward);
        return true;
    }
    for (PointNode *h : handled_) {
        if (h == n) {
            eval_.Vertical(*this, p, n, forward);
            return true;
        }
    }
    return false;
}

template <class Evaluator>
inline void ScanLine<Evaluator>::InsertEdge(PointNode *s, PointNode *e, bool forward) {
    ActiveEdge *place = Seek(s, e, s->x);
    Entered(active_.InsertBefore(place, s, e, forward), s, forward);
}

// The element el of the edge from s has entered the line.
template <class Evaluator>
inline void ScanLine<Evaluator>::Entered(ActiveEdge *el, PointNode *s, bool forward) {
    if (split_) index_.Set(s, forward, el);
    el->stamp = column_;
    cursor_ = el;
    eval_.Inserted(*this, el);
    if (crossings_ != SweepCrossings::Split) return;
    if (el->prev->kind == ActiveEdge::kEdge) CheckCrossing(el, el->prev, *el->prev, *el);
    if (el->kind == ActiveEdge::kEdge && el->next->kind == ActiveEdge::kEdge)
        CheckCrossing(el, el->next, *el, *el->next);
}

template <class Evaluator>
inline bool ScanLine<Evaluator>::Matches(const ActiveEdge *el, const PointNode *s,
                                         const PointNode *e, bool forward) const {
    if (el->kind != ActiveEdge::kEdge) return false;
    if (split_) return el->start == s && el->end == e && (el->forward != 0) == forward;
    return sweep::SamePoint(el->start, s) && sweep::SamePoint(el->end, e);
}

// Inline up to the index, which finds nearly every element: the search by order is the rest.
template <class Evaluator>
inline ActiveEdge *ScanLine<Evaluator>::FindElement(PointNode *s, PointNode *e, bool forward,
                                                    bool mustExist) {
    if (Matches(cursor_, s, e, forward)) return cursor_;
    if (split_) {
        ActiveEdge *el = index_.Get(s, forward);
        if (el && el->end == e) return el;
        if (!mustExist) return nullptr;
    }
    return SearchElement(s, e, forward, mustExist);
}

// FindElement for an element about to leave the line: it is no longer in the index then. With
// crossings split, the index's look-up and clearing are one probe, inline where a removal
// asks for it; the search by order for an element the index does not hold is out of line.
template <class Evaluator>
inline ActiveEdge *ScanLine<Evaluator>::TakeElement(PointNode *s, PointNode *e, bool forward,
                                                    bool mustExist) {
    if (!split_) return FindElement(s, e, forward, mustExist);
    if (ActiveEdge *el = index_.Take(s, forward, [e](const ActiveEdge *u) { return u->end == e; }))
        return el;
    return mustExist ? TakeBySearch(s, e, forward) : nullptr;
}

template <class Evaluator>
ActiveEdge *ScanLine<Evaluator>::TakeBySearch(PointNode *s, PointNode *e, bool forward) {
    ActiveEdge *el = SearchElement(s, e, forward, true);
    index_.Clear(el->start, el->forward != 0);
    return el;
}

template <class Evaluator>
ActiveEdge *ScanLine<Evaluator>::SearchElement(PointNode *s, PointNode *e, bool forward,
                                               bool mustExist) {
    ActiveEdge *place = Seek(s, e, e->x);
    for (ActiveEdge *u = place; u->kind == ActiveEdge::kEdge; u = u->next)
        if (Matches(u, s, e, forward)) return u;
    // Rounded crossings can leave an edge a little out of order; look below before giving up.
    for (ActiveEdge *u = place->prev; u->kind == ActiveEdge::kEdge; u = u->prev)
        if (Matches(u, s, e, forward)) return u;
    if (!mustExist) return nullptr;
    throw Error("Wrong segment ordering", ErrorDomain::Drc);
}

template <class Evaluator>
inline void ScanLine<Evaluator>::RemoveEdge(PointNode *s, PointNode *e, bool forward) {
    // A vertical piece cut off below e during e's own event is not in the list: the event of
    // the split vertex finishes it.
    bool mayBeCut = false;
    for (PointNode *c : cutBelow_) mayBeCut = mayBeCut || c == s;
    if (ActiveEdge *el = TakeElement(s, e, forward, !mayBeCut)) RemoveElement(el, s, e, forward);
}

// el, taken out of the index already (TakeElement), leaves the line.
template <class Evaluator>
void ScanLine<Evaluator>::RemoveElement(ActiveEdge *el, PointNode *s, PointNode *e, bool forward) {
    if (s->x == e->x) {
        leaving_ = el;
        eval_.Vertical(*this, s, e, forward);
        leaving_ = nullptr;
    }
    ActiveEdge *above = el->next;
    ActiveEdge *below = active_.Remove(el);
    cursor_ = below;
    if (crossings_ == SweepCrossings::Split && below->kind == ActiveEdge::kEdge &&
        above->kind == ActiveEdge::kEdge)
        CheckCrossing(below, above, *below, *above);
    eval_.Removed(*this, s, e, forward, below);
}

// With crossings settled, at a vertex p where the ring goes on through the line, the edge
// s -> p leaves and p -> e enters (both running the same way), one right after the other.
// When p -> e belongs where s -> p was, the element is made afresh for it in place, which is
// what taking the element out and putting the new edge in would do (the recycled element
// comes back first, and a seek from below finds the old place), short of the unlinking, the
// walk and the new links.
template <class Evaluator>
inline void ScanLine<Evaluator>::PassOn(PointNode *s, PointNode *p, PointNode *e, bool forward) {
    ActiveEdge *el = TakeElement(s, p, forward, true);
    if (!active_.BelongsAt(p, e, el)) {
        RemoveElement(el, s, p, forward);
        InsertEdge(p, e, forward);
        return;
    }
    if (s->x == p->x) {
        leaving_ = el;
        eval_.Vertical(*this, s, p, forward);
        leaving_ = nullptr;
    }
    cursor_ = el->prev;
    eval_.Removed(*this, s, p, forward, el->prev);
    active_.Refill(el, p, e, forward);
    index_.Set(p, forward, el);
    el->stamp = column_;
    cursor_ = el;
    eval_.Inserted(*this, el);
}

// Splitting the crossings at a vertex p where the ring goes on through the line, the edge
// s -> p leaves and p -> e enters, one right after the other. When taking s -> p out
// leaves its neighbours nothing to check (their heights' ranges lie apart) and p -> e
// belongs where s -> p was, the element is made afresh for it in place, which is what the
// removal and the insertion would do (see PassOn), and p -> e is checked against its
// neighbours as an insertion checks it (Done). Otherwise s -> p is taken out as the removal
// would take it (Removed), or left in when it may have been cut below p (Untouched).
template <class Evaluator>
inline typename ScanLine<Evaluator>::Replacing ScanLine<Evaluator>::ReplaceInPlace(PointNode *s,
                                                                                   PointNode *p,
                                                                                   PointNode *e,
                                                                                   bool forward) {
    for (PointNode *c : cutBelow_)
        if (c == s) return Replacing::Untouched;
    ActiveEdge *el = TakeElement(s, p, forward, true);
    ActiveEdge *below = el->prev, *above = el->next;
    if ((below->kind == ActiveEdge::kEdge && above->kind == ActiveEdge::kEdge &&
         !sweep::RangesApart(*below, *above)) ||
        !active_.BelongsAt(p, e, el)) {
        RemoveElement(el, s, p, forward);
        return Replacing::Removed;
    }
    if (s->x == p->x) {
        leaving_ = el;
        eval_.Vertical(*this, s, p, forward);
        leaving_ = nullptr;
    }
    cursor_ = below;
    eval_.Removed(*this, s, p, forward, below);
    active_.Replace(el, p, e, forward);
    Entered(el, p, forward);
    return Replacing::Done;
}

template <class Evaluator>
void ScanLine<Evaluator>::CheckCrossing(ActiveEdge *a, ActiveEdge *b, const ActiveEdge &lower,
                                        const ActiveEdge &upper) {
    if (sweep::RangesApart(lower, upper)) return;
    CheckNearNeighbours(a, b);
}

// The common point of a and b, a crossing not behind the line, goes into both.
template <class Evaluator>
void ScanLine<Evaluator>::SplitBoth(ActiveEdge *a, ActiveEdge *b, int32_t x, int32_t y) {
    PointNode *bs = b->start, *be = b->end;
    Split(a, x, y);
    // A split rounded onto the column inserts the rest of its edge at once, which can split b
    // already: then this point no longer lies on b.
    if (b->kind == ActiveEdge::kEdge && b->start == bs && b->end == be) Split(b, x, y);
}

// Out of line: most neighbours are let go by their heights' ranges, and the call would
// otherwise save and restore all that this part uses.
template <class Evaluator>
void ScanLine<Evaluator>::CheckNearNeighbours(ActiveEdge *a, ActiveEdge *b) {
    // Axis-parallel and 45-degree edges meet on grid points or between them; on one, it is
    // split exactly without the general intersection. Neither end of one such edge lies in
    // the other's pixel without lying on it (its height at a whole x is whole), so SnapToEnds
    // would find nothing where they do not meet there ahead of the line. Most such
    // neighbours touch only at a common end or lie apart, settled here without the frame of
    // the splits.
    // Set only for a meeting inside both edges, the one case that reads them.
    int32_t gx = 0, gy = 0;
    const sweep::GridMeeting meeting = sweep::MeetOnGrid(*a, *b, gx, gy);
    if (meeting == sweep::GridMeeting::Apart || meeting == sweep::GridMeeting::AtEnds) return;
    SettleMeeting(a, b, meeting, gx, gy);
}

template <class Evaluator>
void ScanLine<Evaluator>::SettleMeeting(ActiveEdge *a, ActiveEdge *b, sweep::GridMeeting meeting,
                                        int32_t gx, int32_t gy) {
    switch (meeting) {
        case sweep::GridMeeting::Apart:
        case sweep::GridMeeting::AtEnds:
            return;
        case sweep::GridMeeting::Inside:
            if (gx >= curX_) SplitBoth(a, b, gx, gy);
            return;
        case sweep::GridMeeting::Parallel:
            return SplitOverlap(a, b);
        case sweep::GridMeeting::Unsettled:
            break;
    }
    int64_t dax = (int64_t)a->x2 - a->x1, day = (int64_t)a->y2 - a->y1;
    int64_t dbx = (int64_t)b->x2 - b->x1, dby = (int64_t)b->y2 - b->y1;
    if (CrossSign(dax, day, dbx, dby) == 0) return SplitOverlap(a, b);
    auto shared = [a, b] {
        return (a->x1 == b->x1 && a->y1 == b->y1) || (a->x1 == b->x2 && a->y1 == b->y2) ||
               (a->x2 == b->x1 && a->y2 == b->y1) || (a->x2 == b->x2 && a->y2 == b->y2);
    };
    // Or one lies wholly on one side of the other's line: settled by exact turns, as
    // Segment::Intersect would settle it.
    auto apart = [](const ActiveEdge *u, int64_t dux, int64_t duy, const ActiveEdge *v) {
        int s1 = CrossSign(dux, duy, (int64_t)v->x1 - u->x1, (int64_t)v->y1 - u->y1);
        return s1 != 0 && s1 == CrossSign(dux, duy, (int64_t)v->x2 - u->x1, (int64_t)v->y2 - u->y1);
    };
    if (!shared() && !apart(a, dax, day, b) && !apart(b, dbx, dby, a)) {
        Segment sa(a->x1, a->y1, a->x2, a->y2), sb(b->x1, b->y1, b->x2, b->y2);
        int32_t x, y;
        // A crossing that rounds to behind the sweep line was passed already: the two edges
        // reached their present order through rounded vertices.
        if (sa.Intersect(sb, x, y) == 1 && x >= curX_) {
            SplitBoth(a, b, x, y);
            return;
        }
    }
    SnapToEnds(a, b);
}

// Parallel neighbours on one line that overlap get the inner end of each in the other.
template <class Evaluator>
void ScanLine<Evaluator>::SplitOverlap(ActiveEdge *a, ActiveEdge *b) {
    using sweep::Before;
    const int64_t dbx = (int64_t)b->x2 - b->x1, dby = (int64_t)b->y2 - b->y1;
    if (CrossSign(dbx, dby, (int64_t)a->x1 - b->x1, (int64_t)a->y1 - b->y1) != 0) return;
    PointNode *a1 = a->start, *a2 = a->end, *b1 = b->start, *b2 = b->end;
    if (!Before(a1, b2) || !Before(b1, a2)) return;  // touching or apart along the line
    if (Before(b1, a1)) {
        if (a1->x >= curX_) Split(b, a1->x, a1->y);
    } else if (Before(a1, b1)) {
        if (b1->x >= curX_) Split(a, b1->x, b1->y);
    } else if (Before(a2, b2))
        Split(b, a2->x, a2->y);
    else if (Before(b2, a2))
        Split(a, b2->x, b2->y);
}

// An edge that passes through the unit cell of a rounded crossing made by this sweep goes
// through that point: rounded split points would otherwise let edges pass each other without
// a common vertex. An edge merely passing near an input vertex is left alone: its place is
// exact, and snapping it would collapse a sliver that crosses nothing. Exact 45-degree and
// axis-parallel data never gets here.
template <class Evaluator>
void ScanLine<Evaluator>::SnapToEnds(ActiveEdge *a, ActiveEdge *b) {
    // Snap-rounded input leaves the sweep nothing to round: no height needs computing then.
    if (rounded_.Empty()) return;
    // The point p = (px, py) strictly inside e's span (so e is not vertical), not behind the
    // line and in e's pixel there. a's ends on b are tried first, then b's on a.
    auto snap = [this](ActiveEdge *e, int32_t px, int32_t py, PointNode *p) {
        if (px < curX_ || px <= e->x1 || px >= e->x2 || e->YAt(px) != py) return false;
        if (!rounded_.Contains(p)) return false;
        Split(e, px, py);
        return true;
    };
    if (b->kind == ActiveEdge::kEdge &&
        (snap(b, a->x1, a->y1, a->start) || snap(b, a->x2, a->y2, a->end)))
        return;
    if (a->kind == ActiveEdge::kEdge && !snap(a, b->x1, b->y1, b->start))
        snap(a, b->x2, b->y2, b->end);
}

template <class Evaluator>
void ScanLine<Evaluator>::Split(ActiveEdge *el, int32_t x, int32_t y) {
    PointNode *s = el->start, *e = el->end;
    if (sweep::SamePoint(s, x, y) || sweep::SamePoint(e, x, y)) return;
    PointNode *v;
    if (consume_) {
        // On no list: the line hands it back to the pool once passed.
        v = PointSystem::Alloc();
        v->x = x;
        v->y = y;
        // An end of an edge on the line is never spent, whatever was decided before.
        s->flags &= ~PointNode::Spent;
    } else {
        v = list_->AddPoint(x, y);
    }
    if (roundedList_.size() >= pruneAt_) PruneRounded();
    if (rounded_.Insert(v)) roundedList_.push_back(v);
    heap_.InsertBy(v, sweep::HeapOrder());
    if (x == curX_ && (int64_t)y < maxY_) cutBelow_.push_back(v);
    bool forward = el->forward != 0;
    if (forward) {
        v->flags = s->flags & PointNode::SecondInput;
        PointNode::Link(s, v);
        PointNode::Link(v, e);
    } else {
        // The marks of the left piece sit on its ring start, which is now v.
        v->flags = e->flags & ~(PointNode::Swept | PointNode::Spent | sweep::kOneSideDone);
        e->flags = (s->flags & PointNode::SecondInput) | (e->flags & PointNode::Swept);
        PointNode::Link(e, v);
        PointNode::Link(v, s);
    }
    el->SetEnds(s, v);
    if (v->x == s->x && v->y < s->y) {
        // Rounded onto the start's column below it: the piece becomes an upward vertical
        // edge and the rest of the edge goes in at once.
        index_.Clear(s, forward);
        el->SetEnds(v, s);
        el->forward = forward ? 0 : 1;
        index_.Set(v, !forward, el);
        InsertEdge(v, e, forward);
    }
}

// The split vertices behind the line leave the set. A record back in the pool may be read
// here and kept: only a later split vertex can take it and be asked about, and that one
// belongs there too.
template <class Evaluator>
void ScanLine<Evaluator>::PruneRounded() {
    constexpr size_t kFewest = 1024;
    rounded_.ClearOf(roundedList_);
    size_t kept = 0;
    for (PointNode *n : roundedList_)
        if (n->x >= curX_) roundedList_[kept++] = n;
    roundedList_.resize(kept);
    for (PointNode *n : roundedList_) rounded_.Insert(n);
    pruneAt_ = kept * 2 > kFewest ? kept * 2 : kFewest;
}

// p was an event: each of its two ring sides is done when the neighbour there was an event
// too (or there is none), and so is that neighbour's side facing p. A vertex with both sides
// done is spent. Only p's event can finish a side of p or of its neighbours, and it reads no
// further than them: a vertex two steps away may be back in the pool already.
template <class Evaluator>
inline void ScanLine<Evaluator>::Spend(PointNode *p) {
    constexpr uint16_t kSwept = PointNode::Swept, kSpent = PointNode::Spent;
    constexpr uint16_t kOne = sweep::kOneSideDone;
    static_assert(kOne >> 1 == kSpent, "a second side done turns the first one's mark into Spent");
    auto finishSide = [](PointNode *n) { n->flags |= kOne | ((n->flags & kOne) >> 1); };
    PointNode *a = p->ringPrev, *b = p->ringNext;
    p->flags |= kSwept;  // a ring of one finds its neighbour swept
    const bool aDone = !a || (a->flags & kSwept);
    const bool bDone = !b || (b->flags & kSwept);
    // A ring of two finishes both sides of the other vertex; a ring of one marks p, whose
    // marks are set afresh below.
    if (a && aDone) finishSide(a);
    if (b && bDone) finishSide(b);
    p->flags = (p->flags & ~(kOne | kSpent)) | kSwept | (aDone || bDone ? kOne : 0) |
               (aDone && bDone ? kSpent : 0);
}

// At a column end, after the evaluator's: the spent events go back to the pool, all of them
// after the last column.
template <class Evaluator>
void ScanLine<Evaluator>::ReleaseSpent(bool all) {
    constexpr size_t kFewest = 64;
    if (!all && held_.size() < releaseAt_) return;
    size_t kept = 0;
    for (PointNode *n : held_) {
        if (all || (n->flags & PointNode::Spent)) {
            // rounded_ may keep n: only a later split vertex can take its record and be
            // asked about, and that one belongs there too.
            PointSystem::Free(n);
        } else {
            held_[kept++] = n;
        }
    }
    held_.resize(kept);
    releaseAt_ = kept * 2 > kFewest ? kept * 2 : kFewest;
}

// After a failure of a consuming sweep: the events taken, the split vertices waiting and
// the list's untaken rest all go back.
template <class Evaluator>
void ScanLine<Evaluator>::ReleaseRest() {
    for (PointNode *n : held_) PointSystem::Free(n);
    held_.clear();
    while (heap_.root) {
        PointNode *h = static_cast<PointNode *>(heap_.root->data);
        heap_.DeleteMinBy(sweep::HeapOrder());
        PointSystem::Free(h);
    }
    while (nextList_) {
        PointNode *n = nextList_;
        nextList_ = n->listNext;
        PointSystem::Free(n);
    }
}
