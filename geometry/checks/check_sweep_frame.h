// What the plane-sweep checks (check_sweeps.h, whose glossary applies) share beyond the scan
// line: the vertex window with its spanning-edge list, the neighbour steps over the active
// list that pass vertical elements, and the corner and gap markers. Internal to the check
// sweeps.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "geometry/checks/check_sweeps.h"
#include "geometry/merge/active_edge_list.h"
#include "geometry/merge/sweep.h"
#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"

namespace check_sweep {

inline bool Tag(const PointNode *p) {
    return (p->flags & PointNode::SecondInput) != 0;
}

inline Segment Seg(const PointNode *a, const PointNode *b) {
    return Segment(a->x, a->y, b->x, b->y);
}

// The next element above (below) that is not vertical: vertical edges pass through the
// active list within their column, while the checks pair only the edges that span it.
inline ActiveEdge *Above(ActiveEdge *e) {
    do e = e->next;
    while (e->kind == ActiveEdge::kEdge && e->IsVertical());
    return e;
}
inline ActiveEdge *Below(ActiveEdge *e) {
    do e = e->prev;
    while (e->kind == ActiveEdge::kEdge && e->IsVertical());
    return e;
}
inline bool IsEdge(const ActiveEdge *e) {
    return e->kind == ActiveEdge::kEdge;
}

// Squared Euclidean distance in 64 bits (coordinates differ by less than 2^32).
inline uint64_t Dist2(const PointNode *a, const PointNode *b) {
    int64_t dx = (int64_t)a->x - b->x, dy = (int64_t)a->y - b->y;
    return (uint64_t)(dx * dx) + (uint64_t)(dy * dy);
}

// The marker Box of a corner pair or gap: widened by grow on both sides of a thin axis.
inline void AddMarker(PointList &out, Box b, int32_t grow) {
    if ((int64_t)b.x2 - b.x1 < grow) {
        b.x1 = ClampCoord((int64_t)b.x1 - grow);
        b.x2 = ClampCoord((int64_t)b.x2 + grow);
    }
    if ((int64_t)b.y2 - b.y1 < grow) {
        b.y1 = ClampCoord((int64_t)b.y1 - grow);
        b.y2 = ClampCoord((int64_t)b.y2 + grow);
    }
    out.AddBox(b, 0);
}
inline void AddCornerMarker(PointList &out, const PointNode *r, const PointNode *v, int32_t grow) {
    Box b(r->x, r->y, r->x, r->y);
    b.Extend(v->x, v->y);
    AddMarker(out, b, grow);
}

// The processed vertices within w of the sweep line, ordered by (y, x). The spanning list
// collects, per column, the edges of window vertices below the vertex being handled that reach
// above it; each window entry is looked at once per column.
//
// The entries lie in sorted runs of at most 2 * kRun, the runs in order: the scans that make
// up most of a sweep step through arrays, and an insertion moves at most one run and, when a
// run splits, the list of runs, without a heap allocation per entry as a tree would take.
// Entries leave in the order they came (x order) and are left in place when they do: the
// iterators pass over them, and they are swept out together once they are as many as those
// that stay, so a column change costs no search. A search, and the insertion that ends a
// vertex's turn, start where the lowest search since the window last changed landed when
// they ask for a height not below it: one vertex's scans mostly begin near one height.
// An iterator stays valid until the next Insert or NextColumn.
class Window {
  public:
    struct Key {
        int32_t y, x;
        PointNode *p;
        bool operator<(const Key &o) const {
            if (y != o.y) return y < o.y;
            if (x != o.x) return x < o.x;
            return p < o.p;
        }
    };
    using Edge = std::pair<PointNode *, PointNode *>;

    // Steps over the entries that are still in the window, in (y, x) order.
    class Iter {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Key;
        using difference_type = std::ptrdiff_t;
        using pointer = const Key *;
        using reference = const Key &;

        Iter() = default;
        const Key &operator*() const { return *at_; }
        const Key *operator->() const { return at_; }
        Iter &operator++() {
            do Up();
            while (at_ && Left());
            return *this;
        }
        // Before the first entry comes End, as after the last.
        Iter &operator--() {
            do Down();
            while (at_ && Left());
            return *this;
        }
        bool operator==(const Iter &o) const { return at_ == o.at_; }
        bool operator!=(const Iter &o) const { return at_ != o.at_; }

      private:
        friend class Window;
        // At entry `at` of run `run`, or the first entry after it still in the window.
        Iter(const Window *win, size_t run, size_t at) : win_(win), run_(run) {
            if (run >= win->runs_.size()) return;
            const std::vector<Key> &v = win->runs_[run];
            begin_ = v.data();
            end_ = begin_ + v.size();
            at_ = begin_ + at;
            if (at_ == end_) Enter(run + 1, false);
            while (at_ && Left()) Up();
        }
        // End.
        explicit Iter(const Window *win) : win_(win), run_(win->runs_.size()) {}
        bool Left() const { return at_->x < win_->lowX_; }
        void Up() {
            if (++at_ == end_) Enter(run_ + 1, false);
        }
        void Down() {
            if (at_ == begin_ || !at_)
                Enter(run_ - 1, true);
            else
                --at_;
        }
        // Onto run r, at its first entry or its last; past the last run, End (at_ null).
        void Enter(size_t r, bool last) {
            run_ = r;
            if (r >= win_->runs_.size()) {
                begin_ = end_ = at_ = nullptr;
                return;
            }
            const std::vector<Key> &run = win_->runs_[r];
            begin_ = run.data();
            end_ = begin_ + run.size();
            at_ = last ? end_ - 1 : begin_;
        }
        const Window *win_ = nullptr;
        size_t run_ = 0;
        const Key *begin_ = nullptr, *end_ = nullptr, *at_ = nullptr;
    };

    bool Empty() const { return head_ == xs_.size(); }
    // The first entry with y >= y0.
    Iter From(int64_t y0) const {
        if (y0 > INT32_MAX) return End();
        if (y0 < INT32_MIN) return Begin();
        const int32_t y = (int32_t)y0;
        // The lower bound of (y, INT32_MIN, null), which no entry of height y precedes: the
        // heights alone decide it.
        auto below = [y](const Key &k) { return k.y < y; };
        const size_t n = lastY_.size();
        size_t r, at = 0;
        if (hinted_ && y >= hintY_) {
            // Every entry before the hint lies below hintY_, so below y.
            r = hintRun_;
            if (r < n && lastY_[r] >= y) {
                at = LowerBound(runs_[r], hintAt_, 4, below);
            } else {
                while (r < n && lastY_[r] < y) ++r;
                if (r < n) at = LowerBound(runs_[r], 0, 0, below);
            }
        } else {
            r = static_cast<size_t>(std::lower_bound(lastY_.begin(), lastY_.end(), y) -
                                    lastY_.begin());
            if (r < n) at = LowerBound(runs_[r], 0, 0, below);
        }
        if (!hinted_ || y < hintY_) {
            hinted_ = true;
            hintY_ = y;
            hintRun_ = r;
            hintAt_ = at;
        }
        return Iter(this, r, at);
    }
    Iter Begin() const { return Iter(this, 0, 0); }
    Iter End() const { return Iter(this); }

    // Calls f(v) for every entry with lo <= v.y <= hi, in (y, x) order.
    template <class F>
    void Scan(int64_t lo, int64_t hi, F f) const {
        for (Iter it = From(lo); it != End() && it->y <= hi; ++it) f(it->p);
    }
    // Calls f(v) for entries below `start` (an entry or End()) going down while pred(v).
    template <class P, class F>
    void ScanDown(Iter start, P pred, F f) const {
        for (--start; start != End(); --start) {
            if (!pred(start->p)) return;
            f(start->p);
        }
    }

    void Insert(PointNode *p) {
        const Key key{p->y, p->x, p};
        xs_.push_back(key.x);
        rises_.push_back(Rise(p));
        rise_ = std::max(rise_, rises_.back());
        if (runs_.empty()) {
            runs_.emplace_back();
            runs_.back().reserve(2 * kRun + 1);
            runs_.back().push_back(key);
            lastY_.push_back(key.y);
            hinted_ = false;
            return;
        }
        // The first run whose last entry is not below the key, else the last run; a search
        // of this vertex that came before starts it.
        size_t r = 0, at = 0, steps = 0;
        if (hinted_ && key.y >= hintY_) {
            r = hintRun_;
            at = hintAt_;
            steps = 4;
            while (r < runs_.size() && runs_[r].back() < key) ++r, at = 0, steps = 0;
        } else {
            size_t hi = runs_.size();
            while (r < hi) {
                const size_t mid = (r + hi) / 2;
                if (runs_[mid].back() < key)
                    r = mid + 1;
                else
                    hi = mid;
            }
        }
        hinted_ = false;
        if (r == runs_.size()) at = runs_[--r].size();
        std::vector<Key> &run = runs_[r];
        at = LowerBound(run, at, steps, [&key](const Key &k) { return k < key; });
        run.insert(run.begin() + static_cast<std::ptrdiff_t>(at), key);
        lastY_[r] = run.back().y;
        if (run.size() > 2 * kRun) {
            std::vector<Key> upper;
            upper.reserve(2 * kRun + 1);
            upper.assign(run.begin() + kRun, run.end());
            run.resize(kRun);
            lastY_[r] = run.back().y;
            lastY_.insert(lastY_.begin() + static_cast<std::ptrdiff_t>(r) + 1, upper.back().y);
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1, std::move(upper));
        }
    }
    // Lets the entries whose x + w <= x (w >= 0, the same at every call) leave, and starts a
    // new column.
    void NextColumn(int32_t x, int64_t w) {
        lowX_ = (int64_t)x - w + 1;
        while (head_ < xs_.size() && xs_[head_] < lowX_) ++head_;
        if (head_ >= kRun && 2 * head_ >= xs_.size()) Sweep();
        hinted_ = false;
        spanning.clear();
        scanned_ = INT64_MIN;
    }
    // Adds to `spanning` the edges (p, q = pick(p)) of the entries with y below y0 not yet
    // looked at in this column whose q lies above y0. pick(p) is one of p's ring neighbours or
    // null: an entry lower than y0 by more than the greatest rise to a neighbour spans nothing
    // now nor at a later, higher y0 of the column, and is passed.
    template <class Pick>
    void CollectSpanning(int32_t y0, Pick pick) {
        const int64_t from = std::max(scanned_, (int64_t)y0 - rise_);
        for (Iter it = From(from); it != End() && it->y < y0; ++it) {
            PointNode *q = pick(it->p);
            if (q && q->y > y0) spanning.push_back(Edge(it->p, q));
        }
        if (y0 > scanned_) scanned_ = y0;
    }
    // Keeps the spanning edges for which keep(p, q) holds, in their order.
    template <class Keep>
    void FilterSpanning(Keep keep) {
        size_t n = 0;
        for (size_t i = 0; i < spanning.size(); ++i)
            if (keep(spanning[i].first, spanning[i].second)) spanning[n++] = spanning[i];
        spanning.resize(n);
    }

    std::vector<Edge> spanning;

  private:
    static constexpr size_t kRun = 16;

    // The first index from `at` on in the sorted run at which below(k) fails: `steps` steps one
    // by one, where the entry sought mostly lies next to where the search starts, then by
    // halves.
    template <class Below>
    static size_t LowerBound(const std::vector<Key> &run, size_t at, size_t steps, Below below) {
        for (size_t stop = std::min(run.size(), at + steps); at < stop; ++at)
            if (!below(run[at])) return at;
        size_t n = run.size() - at;
        while (n > 0) {
            const size_t half = n / 2;
            if (below(run[at + half])) {
                at += half + 1;
                n -= half + 1;
            } else {
                n = half;
            }
        }
        return at;
    }
    // The greatest difference in y from p to a ring neighbour.
    static int64_t Rise(const PointNode *p) {
        int64_t rise = 0;
        if (p->ringPrev) rise = std::llabs((int64_t)p->ringPrev->y - p->y);
        if (p->ringNext) rise = std::max<int64_t>(rise, std::llabs((int64_t)p->ringNext->y - p->y));
        return rise;
    }
    // Removes the entries that have left, joining what is left of neighbouring runs while
    // they fit in one, and takes the greatest rise of those that stay.
    void Sweep() {
        const int64_t low = lowX_;
        size_t kept = 0;
        for (size_t r = 0; r < runs_.size(); ++r) {
            std::vector<Key> &run = runs_[r];
            run.erase(
                std::remove_if(run.begin(), run.end(), [low](const Key &k) { return k.x < low; }),
                run.end());
            if (run.empty()) continue;
            if (kept > 0 && runs_[kept - 1].size() + run.size() <= kRun)
                runs_[kept - 1].insert(runs_[kept - 1].end(), run.begin(), run.end());
            else if (kept++ != r)
                runs_[kept - 1].swap(run);
        }
        runs_.resize(kept);
        lastY_.resize(kept);
        for (size_t r = 0; r < kept; ++r) lastY_[r] = runs_[r].back().y;
        xs_.erase(xs_.begin(), xs_.begin() + static_cast<std::ptrdiff_t>(head_));
        rises_.erase(rises_.begin(), rises_.begin() + static_cast<std::ptrdiff_t>(head_));
        rise_ = rises_.empty() ? 0 : *std::max_element(rises_.begin(), rises_.end());
        head_ = 0;
    }

    std::vector<std::vector<Key>> runs_;
    // The last height of each run, for the searches by height.
    std::vector<int32_t> lastY_;
    // The entries' x and rise (Rise) in the order they came; those before head_ have left.
    std::vector<int32_t> xs_;
    std::vector<int64_t> rises_;
    size_t head_ = 0;
    int64_t lowX_ = INT64_MIN;
    // At least the greatest rise (Rise) of an entry still in the window.
    int64_t rise_ = 0;
    int64_t scanned_ = INT64_MIN;
    // Where the lowest search since the window last changed landed.
    mutable bool hinted_ = false;
    mutable int32_t hintY_ = 0;
    mutable size_t hintRun_ = 0, hintAt_ = 0;
};

// What every check evaluator holds: the run's parameters, output and window.
struct Run {
    PointList &out;
    int32_t dist;
    int32_t grow;
    RegionForm form;
    CheckKind kind;
    bool twoLayer;
    int64_t w;    // |dist|
    uint64_t w2;  // w * w
    int64_t reach;
    Window window;

    Run(PointList &o, int32_t d, int32_t g, RegionForm f, CheckKind k, bool two)
        : out(o), dist(d), grow(g), form(f), kind(k), twoLayer(two) {
        w = d < 0 ? -(int64_t)d : (int64_t)d;
        w2 = (uint64_t)(w * w);
        reach = Reach45(d);
    }
    bool Edges() const { return ChecksEdges(kind); }
    bool Corners() const { return ChecksCorners(kind); }
    // In a two-layer run, a pair of the same layer does not count.
    bool SameLayer(const PointNode *a, const PointNode *b) const {
        return twoLayer && Tag(a) == Tag(b);
    }
    bool Emit(const PointNode *a1, const PointNode *a2, const PointNode *b1, const PointNode *b2,
              bool sym) {
        return EmitEdgePairViolation(Seg(a1, a2), Seg(b1, b2), dist, out, form, sym);
    }
    // Column change: prune the window.
    void ColumnEnd(PointNode *next) {
        if (next) window.NextColumn(next->x, w);
    }
};

// Step one of the space sweeps, on the active list: a top edge and a bottom edge that become
// neighbours face each other across the outside. In one layer only a top edge leaving can
// uncover such a pair; with two layers unmerged a bottom edge of one layer ending between a
// top edge and a bottom edge of the other uncovers one too.
inline void SpaceRemoved(Run &run, PointNode *s, PointNode *e, bool forward, ActiveEdge *below,
                         bool sym) {
    if (!run.Edges() || s->x == e->x || (forward && !run.twoLayer)) return;
    ActiveEdge *d = below->kind == ActiveEdge::kEdge && below->IsVertical() ? Below(below) : below;
    ActiveEdge *a = Above(d);
    if (!IsEdge(a) || !IsEdge(d) || d->forward || !a->forward) return;
    if (run.SameLayer(d->start, a->start)) return;
    run.Emit(d->end, d->start, a->start, a->end, sym);
}
inline void SpaceInserted(Run &run, ActiveEdge *el, bool sym) {
    if (!run.Edges() || el->IsVertical()) return;
    PointNode *r = el->start;
    if (el->forward) {
        ActiveEdge *p = Below(el);
        if (IsEdge(p) && !p->forward && !run.SameLayer(p->start, r))
            run.Emit(r, el->end, p->end, p->start, sym);
    } else {
        ActiveEdge *n = Above(el);
        if (IsEdge(n) && n->forward && !run.SameLayer(n->start, r))
            run.Emit(el->end, r, n->start, n->end, sym);
    }
}
// Whether element e, parallel to el and nearer in y at el's left end, stands between el and
// everything beyond: a horizontal one always counts (as the neighbour does in axis-parallel
// data); a sloped one only when it covers el's whole span across the gap.
inline bool Shields(const ActiveEdge *e, const ActiveEdge *el) {
    int64_t ex = (int64_t)e->x2 - e->x1, ey = (int64_t)e->y2 - e->y1;
    int64_t lx = (int64_t)el->x2 - el->x1, ly = (int64_t)el->y2 - el->y1;
    if (ex * ly != ey * lx) return false;
    if (ey == 0) return true;
    // Position along the common direction: x + y on a rising line, x - y on a falling one.
    int s = (ey > 0) == (ex > 0) ? 1 : -1;
    int64_t e1 = e->x1 + s * (int64_t)e->y1, e2 = e->x2 + s * (int64_t)e->y2;
    int64_t l1 = el->x1 + s * (int64_t)el->y1, l2 = el->x2 + s * (int64_t)el->y2;
    return std::min(e1, e2) <= std::min(l1, l2) && std::max(l1, l2) <= std::max(e1, e2);
}

// How far apart in y two elements come where both are active from x on: the least gap lies
// at one end of the common span, or is none where edges of two layers cross.
inline int64_t YGap(const ActiveEdge *a, const ActiveEdge *b, int32_t x) {
    int32_t xe = std::min(a->x2, b->x2);
    int64_t g1 = (int64_t)a->YAt(x) - b->YAt(x), g2 = (int64_t)a->YAt(xe) - b->YAt(xe);
    if ((g1 <= 0) != (g2 <= 0) || g1 == 0 || g2 == 0) return 0;
    return std::min(std::llabs(g1), std::llabs(g2));
}

// A new element's partners across the outside beyond its neighbour there. With 45-degree
// edges the element next to it at its left end need not be the nearest across the gap: an
// edge of another polygon can lie between in y yet beside the gap, and keep the two apart
// in the list for all of their common span. In a two-layer run nothing stands between: an
// edge is measured against every edge of the other layer, as the index-based check measures
// it, also across polygons of either layer that overlap the other (a polygon of its own
// layer between is not measured against it, and one of the other layer is measured on its
// own). The walk goes on while the elements come within reach in y, and in one layer until
// one stands between for good.
inline void SpaceInsertedBeyond(Run &run, ActiveEdge *el, bool sym) {
    if (!run.Edges() || el->IsVertical()) return;
    PointNode *r = el->start;
    bool up = !el->forward;
    for (ActiveEdge *e = up ? Above(el) : Below(el), *prev = nullptr; IsEdge(e);
         prev = e, e = up ? Above(e) : Below(e)) {
        if (prev && e->forward == up && !run.SameLayer(e->start, r)) {
            if (up)
                run.Emit(el->end, r, e->start, e->end, sym);
            else
                run.Emit(r, el->end, e->end, e->start, sym);
        }
        if ((!run.twoLayer && Shields(e, el)) || YGap(el, e, r->x) > run.reach) {
            // Two layers' edges that crossed to the left keep their order in the list (the
            // scan line leaves crossings): an edge of the other layer beyond e there may lie
            // nearer, and the walk looks past e to it.
            if (!run.twoLayer) return;
            ActiveEdge *n = up ? Above(e) : Below(e);
            if (!IsEdge(n)) return;
            const int32_t yn = n->YAt(r->x), ye = e->YAt(r->x);
            if (up ? yn >= ye : yn <= ye) return;
        }
    }
}

// The same for width: a bottom edge and a top edge facing each other across the inside.
inline void WidthRemoved(Run &run, PointNode *s, PointNode *e, bool forward, ActiveEdge *below,
                         bool sym) {
    if (!run.Edges() || s->x == e->x || !forward) return;
    ActiveEdge *d = below->kind == ActiveEdge::kEdge && below->IsVertical() ? Below(below) : below;
    ActiveEdge *a = Above(d);
    if (!IsEdge(a) || !IsEdge(d) || !d->forward || a->forward) return;
    run.Emit(d->start, d->end, a->end, a->start, sym);
}
inline void WidthInserted(Run &run, ActiveEdge *el, bool sym) {
    if (!run.Edges() || el->IsVertical()) return;
    PointNode *r = el->start;
    if (el->forward) {
        ActiveEdge *n = Above(el);
        if (IsEdge(n) && !n->forward) run.Emit(r, el->end, n->end, n->start, sym);
    } else {
        ActiveEdge *p = Below(el);
        if (IsEdge(p) && p->forward) run.Emit(el->end, r, p->start, p->end, sym);
    }
}

// The hooks a space or width evaluator shares: the pairs of step one on the active list
// (tried both ways for 45-degree data, Symmetric) and the window pruned at each column
// change. An evaluator derives from SpacePairs or WidthPairs, adds its Event and is final;
// one that does more on an insertion or at a column end hides that hook and calls this one.
template <void (*InsertedStep)(Run &, ActiveEdge *, bool),
          void (*RemovedStep)(Run &, PointNode *, PointNode *, bool, ActiveEdge *, bool),
          bool Symmetric>
class ActiveListPairs : public SweepEvaluator {
  public:
    explicit ActiveListPairs(Run &run) : run_(run) {}

    template <class Line>
    void Inserted(Line &, ActiveEdge *el) {
        InsertedStep(run_, el, Symmetric);
    }
    template <class Line>
    void Removed(Line &, PointNode *s, PointNode *e, bool forward, ActiveEdge *below) {
        RemovedStep(run_, s, e, forward, below, Symmetric);
    }
    template <class Line>
    void ColumnEnd(Line &, int32_t, PointNode *next) {
        run_.ColumnEnd(next);
    }

  protected:
    Run &run_;
};
template <bool Symmetric>
using SpacePairs = ActiveListPairs<SpaceInserted, SpaceRemoved, Symmetric>;
template <bool Symmetric>
using WidthPairs = ActiveListPairs<WidthInserted, WidthRemoved, Symmetric>;

// One run of the evaluator over `in` (nothing for fewer than two vertices).
template <class Evaluator>
void RunSweep(PointList &in, Evaluator &eval) {
    if (!in.head || !in.head->listNext) return;
    ScanLine<Evaluator> line(&in, eval, SweepCrossings::Leave);
    line.Run();
}

}  // namespace check_sweep
