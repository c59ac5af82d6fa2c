// The Relational DB evaluator of the scan line: side states against both inputs, run
// representatives and OverMark, recorded in the flags of each edge's ring start. The readers
// of these marks are in relational_db.cpp.
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/merge/sweep_windings.h"

namespace {

constexpr uint16_t kRepresentative = 0x0020;
constexpr uint16_t kOpposite = 0x0040;

// Side state of one input from its counts on the two sides of an edge (bits 0-1).
inline uint16_t SideState(int32_t below, int32_t above) {
    const bool inBelow = below >= 1, inAbove = above >= 1;
    if (inBelow == inAbove) return inBelow ? 2 : 0;
    int64_t d = (int64_t)above - below;
    return (d == 1 || d == -1) ? 1 : 3;
}

// Whether an edge of one input, running start -> end when forward, with that input's counts
// lo below and hi above, bounds the input's region with the region on its left.
inline bool Candidate(int32_t lo, int32_t hi, bool forward) {
    return forward ? (lo <= 0 && 0 < hi) : (lo > 0 && 0 >= hi);
}

inline PointNode *RingStart(PointNode *start, PointNode *end, bool forward) {
    return forward ? start : end;
}

class RelationalSweep final : public WindingEvaluator<RelationalSweep> {
  public:
    using Line = ScanLine<RelationalSweep>;
    // It moves no element's start, adds no vertex and never consumes its list.
    using ElementIndex = StartThreadedIndex;

    // An edge of the second input enters the line only at the event of its left end, so until
    // the first event of that input every count of it is 0 and the evaluation of one input
    // gives what the general one would. Learnt at the events rather than by a walk over the
    // list ahead, whose scattered nodes missed the cache one by one at a million vertices.
    template <class L>
    void Event(L &, PointNode *p, PointNode *) {
        if (p->flags & PointNode::SecondInput) twoInputs_ = true;
    }

    // A removal can close a stretch below it differently: walked at the column's end.
    void Removed(Line &, PointNode *, PointNode *, bool, ActiveEdge *below) {
        if (twoInputs_ && below->kind == ActiveEdge::kEdge) touched_.push_back(below);
    }

    // Every edge of the run that starts at x gets its side states; per input the correctly
    // oriented boundary edge with the smallest right end is the representative. Inline for
    // the run of one edge, as most are.
    __attribute__((always_inline)) void EvaluateRun(const RunView &run, bool vertical, int32_t x,
                                                    int32_t a, int32_t b, int32_t c, int32_t d) {
        if (!(run.first ? run.first == run.last : run.vfirst == run.vlast))
            return EvaluateLongRun(run, vertical, x, a, b, c, d);
        PointNode *s = run.first ? run.first->start : run.vfirst->start;
        if (s->x != x) return;
        PointNode *e = run.first ? run.first->end : run.vfirst->end;
        bool forward = run.first ? run.first->forward != 0 : run.vfirst->forward;
        PointNode *rs = RingStart(s, e, forward);
        // With one input, the second's counts are 0 on every side, and the counts on the two
        // sides of one edge differ by one, rising across it when it runs forward: it lies
        // inside when the lower count is positive, and on the boundary, oriented to bound
        // the input with it on its left, when that count is 0.
        if (!twoInputs_) {
            const int32_t lo = a < b ? a : b;
            rs->flags |= lo > 0    ? (uint16_t)(2 << 1)
                         : lo == 0 ? (uint16_t)(1 << 1 | kRepresentative)
                                   : 0;
            return;
        }
        rs->flags |= (uint16_t)(SideState(a, b) << 1 | SideState(c, d) << 3);
        const bool second = (s->flags & PointNode::SecondInput) != 0;
        if (second ? Candidate(c, d, forward) : Candidate(a, b, forward))
            rs->flags |= kRepresentative;
    }

    // Marks the edges that close, from above, a stretch of their own input's region that
    // held some of the other input at this column.
    template <class L>
    void AfterRuns(L &line) {
        if (!twoInputs_) return;
        // Only stretches that changed at this column can close differently than before, and
        // a mark once set stays: walk from the nearest point outside both inputs below each
        // change to the nearest one above it. A stretch marks nothing without an edge of the
        // second input in it; at the column of that input's first event the removals before
        // the event went unrecorded, but any stretch of theirs with such an edge in it is the
        // stretch of a new edge of the column, every edge of that input being new there.
        for (ActiveEdge *t : Fresh()) WalkStretches(t, line.Column());
        for (ActiveEdge *t : touched_) WalkStretches(t, line.Column());
        touched_.clear();
    }

  private:
    __attribute__((noinline)) void EvaluateLongRun(const RunView &run, bool vertical, int32_t x,
                                                   int32_t a, int32_t b, int32_t c, int32_t d) {
        uint16_t states = (uint16_t)(SideState(a, b) << 1 | SideState(c, d) << 3);
        // Per input: the representative's ring start, direction and right end.
        PointNode *repNode[2] = {nullptr, nullptr}, *repEnd[2] = {nullptr, nullptr};
        bool repForward[2] = {false, false};
        ForEachMember(run, [&](PointNode *s, PointNode *e, bool forward) {
            if (s->x != x) return;
            PointNode *rs = RingStart(s, e, forward);
            rs->flags |= states;
            int in = (s->flags & PointNode::SecondInput) ? 1 : 0;
            if (!(in ? Candidate(c, d, forward) : Candidate(a, b, forward))) return;
            if (!repNode[in] || (vertical ? e->y < repEnd[in]->y : e->x < repEnd[in]->x)) {
                repNode[in] = rs;
                repEnd[in] = e;
                repForward[in] = forward;
            }
        });
        for (int in = 0; in < 2; ++in)
            if (repNode[in]) repNode[in]->flags |= kRepresentative;
        if (repNode[0] && repNode[1] && repForward[0] != repForward[1]) {
            repNode[0]->flags |= kOpposite;
            repNode[1]->flags |= kOpposite;
        }
    }

    void WalkStretches(ActiveEdge *t, uint32_t column);

    bool twoInputs_ = false;
    std::vector<ActiveEdge *> touched_;  // below each removal of the column
};

void RelationalSweep::WalkStretches(ActiveEdge *t, uint32_t column) {
    if (t->kind != ActiveEdge::kEdge || t->walked == column) return;
    auto outside = [](const ActiveEdge *e) {
        return e->above1 <= 0 && e->above2 <= 0 &&
               !(e->next->kind == ActiveEdge::kEdge && Coincide(e, e->next));
    };
    ActiveEdge *g = t;
    while (g->prev->kind == ActiveEdge::kEdge && Coincide(g->prev, g)) g = g->prev;
    for (g = g->prev; g->kind == ActiveEdge::kEdge && !outside(g);) g = g->prev;
    ActiveEdge *h = t;
    while (h->next->kind == ActiveEdge::kEdge && !outside(h)) h = h->next;
    bool seen1 = false, seen2 = false;
    int32_t c1 = g->kind == ActiveEdge::kEdge ? g->above1 : 0;
    int32_t c2 = g->kind == ActiveEdge::kEdge ? g->above2 : 0;
    for (ActiveEdge *el = g->next; el->kind == ActiveEdge::kEdge;) {
        int32_t a = c1, c = c2;
        ActiveEdge *last = TakeRun(el, c1, c2, 0);
        int32_t b = c1, d = c2;
        bool close1 = false, close2 = false;
        if (a > 0) seen1 = true;
        if (c > 0) seen2 = true;
        if (a <= 0 && 0 < b) {
            seen2 = d > 0;
        } else if (a > 0 && 0 >= b) {
            close1 = seen2;
            seen2 = false;
        }
        if (c <= 0 && 0 < d) {
            seen1 = b > 0;
        } else if (c > 0 && 0 >= d) {
            close2 = seen1;
            seen1 = false;
        }
        bool reachedEnd = false;
        for (ActiveEdge *m = el;; m = m->next) {
            m->walked = column;
            reachedEnd = reachedEnd || m == h;
            if ((close1 || close2) && !m->forward && !(m->end->flags & PointNode::OverMark)) {
                bool second = m->second != 0;
                if ((second && close2) || (!second && close1)) m->end->flags |= PointNode::OverMark;
            }
            if (m == last) break;
        }
        if (reachedEnd) break;
        el = last->next;
    }
}

}  // namespace

void SweepRelational(PointList *list, SweepCrossings crossings) {
    RelationalSweep evaluator;
    ScanLine<RelationalSweep>(list, evaluator, crossings).Run();
}
