// The column runs of the evaluators that classify edges by the winding numbers on their two
// sides: the booleans and the Relational DB. At the end of a column the new elements are
// taken in blocks from the counts of the element below (an element keeps the counts above
// it, so an untouched stretch of the line is never walked again), run by run, and the
// vertical edges of the column are taken run by run at their heights from the counts of the
// line there.
//
// A winding evaluator derives from WindingEvaluator<Itself> and defines
//   void EvaluateRun(const RunView &run, bool vertical, int32_t x,
//                    int32_t a, int32_t b, int32_t c, int32_t d)
// with (a, b) the first input's counts below and above the run (right and left of it for a
// vertical run) and (c, d) the second input's; and
//   template <class Line> void AfterRuns(Line &line)
// run once per column after every run was evaluated, while Fresh() still lists the
// column's new elements.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/merge/sweep.h"

struct VerticalEdge {
    PointNode *start;  // the lower end
    PointNode *end;
    bool forward;
    // The element below the edge's own when it left the line, where the search for the line's
    // counts at its height starts (null when it never entered; it may have left since).
    ActiveEdge *below;
};

// A run of active elements from `first` to `last` (inclusive, linked by next), or a slice of
// the column's vertical edges; ForEachMember walks either.
struct RunView {
    ActiveEdge *first = nullptr, *last = nullptr;
    VerticalEdge *vfirst = nullptr, *vlast = nullptr;
};

template <class F>
void ForEachMember(const RunView &run, F f) {
    if (run.first) {
        for (ActiveEdge *m = run.first;; m = m->next) {
            f(m->start, m->end, m->forward != 0);
            if (m == run.last) break;
        }
    } else {
        for (VerticalEdge *m = run.vfirst; m <= run.vlast; ++m) f(m->start, m->end, m->forward);
    }
}

// Whether f lies on the line of the run's first edge r and shares its start height.
inline bool Coincide(const ActiveEdge *r, const ActiveEdge *f) {
    if (f->y1 != r->y1) return false;
    int64_t fx = (int64_t)f->x2 - f->x1, fy = (int64_t)f->y2 - f->y1;
    return CrossSign(fx, fy, (int64_t)r->x1 - f->x1, (int64_t)r->y1 - f->y1) == 0 &&
           CrossSign(fx, fy, (int64_t)r->x2 - f->x1, (int64_t)r->y2 - f->y1) == 0;
}

// The run starting at `first` (the coincident elements after it): adds its winding
// contributions to the counts and returns its last element. With a column serial, every
// element keeps the counts above it and is marked evaluated.
inline ActiveEdge *TakeRun(ActiveEdge *first, int32_t &c1, int32_t &c2, uint32_t column) {
    for (ActiveEdge *m = first;; m = m->next) {
        int32_t w = m->forward ? 1 : -1;
        if (m->second)
            c2 += w;
        else
            c1 += w;
        if (column) {
            m->above1 = c1;
            m->above2 = c2;
            m->done = column;
        }
        if (m->next->kind != ActiveEdge::kEdge || !Coincide(first, m->next)) return m;
    }
}

template <class Derived>
class WindingEvaluator : public SweepEvaluator {
  public:
    template <class Line>
    void Inserted(Line &, ActiveEdge *el) {
        fresh_.push_back(el);
    }
    template <class Line>
    void Vertical(Line &line, PointNode *s, PointNode *e, bool forward) {
        ActiveEdge *own = line.Leaving();
        vertical_.push_back(VerticalEdge{s, e, forward, own ? own->prev : nullptr});
    }
    template <class Line>
    void ColumnEnd(Line &line, int32_t x, PointNode *) {
        const uint32_t column = line.Column();
        for (ActiveEdge *e : fresh_)
            if (IsFresh(e, column)) EvaluateBlock(e, x, column);
        EvaluateVerticals(line, x);
        static_cast<Derived *>(this)->AfterRuns(line);
        fresh_.clear();
        vertical_.clear();
    }

  protected:
    // The elements inserted in the current column, in order of insertion.
    const std::vector<ActiveEdge *> &Fresh() const { return fresh_; }

  private:
    // Inserted at this column and not evaluated yet: not a sentinel nor removed, their stamps
    // being 0.
    static bool IsFresh(const ActiveEdge *e, uint32_t column) {
        return e->stamp == column && e->done != column;
    }

    // Evaluates the block of new elements around e, from the counts above the element below
    // it (an element untouched this column keeps the counts of its faces). Inline in the
    // column's loop: most blocks are one element, whose work the registers a call saved and
    // restored added a large share to.
    __attribute__((always_inline)) void EvaluateBlock(ActiveEdge *e, int32_t x, uint32_t column) {
        ActiveEdge *b = e;
        for (;;) {
            ActiveEdge *p = b->prev;
            if (p->kind != ActiveEdge::kEdge) break;
            if (!IsFresh(p, column) && !Coincide(p, b)) break;
            b = p;
        }
        ActiveEdge *below = b->prev;
        int32_t c1 = below->kind == ActiveEdge::kEdge ? below->above1 : 0;
        int32_t c2 = below->kind == ActiveEdge::kEdge ? below->above2 : 0;
        // b is fresh, and so is every element the loop goes on to.
        for (ActiveEdge *el = b;;) {
            const int32_t a = c1, c = c2;
            ActiveEdge *last = TakeRun(el, c1, c2, column);
            static_cast<Derived *>(this)->EvaluateRun(RunView{el, last}, false, x, a, c1, c, c2);
            el = last->next;
            if (!IsFresh(el, column)) break;
        }
    }

    template <class Line>
    void EvaluateVerticals(Line &line, int32_t x) {
        size_t n = vertical_.size();
        if (!n) return;
        ActiveEdge *w = line.Cursor();
        for (size_t i = 0; i < n;) {
            size_t j = i;
            int32_t y = vertical_[i].start->y;
            while (j + 1 < n && vertical_[j + 1].start->y == y) ++j;
            // An element that left the line since is recycled, its kind kFree or reused.
            ActiveEdge *from = vertical_[i].below;
            if (!from || from->kind == ActiveEdge::kFree) from = w;
            w = line.Active().LastAtOrBelow(y, x, from);
            int32_t a = w->kind == ActiveEdge::kEdge ? w->above1 : 0;
            int32_t c = w->kind == ActiveEdge::kEdge ? w->above2 : 0;
            int32_t b = a, d = c;
            for (size_t k = i; k <= j; ++k) {
                int32_t s = vertical_[k].forward ? 1 : -1;
                if (vertical_[k].start->flags & PointNode::SecondInput)
                    d += s;
                else
                    b += s;
            }
            RunView run;
            run.vfirst = &vertical_[i];
            run.vlast = &vertical_[j];
            static_cast<Derived *>(this)->EvaluateRun(run, true, x, a, b, c, d);
            i = j + 1;
        }
    }

    std::vector<ActiveEdge *> fresh_;
    std::vector<VerticalEdge> vertical_;
};
