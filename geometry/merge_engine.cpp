#include "geometry/merge_engine.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/leftist_heap.h"
#include "geometry/active_edge_list.h"
#include "geometry/point_order.h"
#include "geometry/segment.h"
#include "geometry/wide_int.h"

namespace {

constexpr uint16_t kKeepNext = PointNode::KeepNext;
constexpr uint16_t kReverseNext = PointNode::ReverseNext;
constexpr uint16_t kKeepPrev = PointNode::KeepPrev;
constexpr uint16_t kReversePrev = PointNode::ReversePrev;
constexpr uint16_t kKeepBits = 0x001E;
constexpr uint16_t kRepresentative = 0x0020;
constexpr uint16_t kOpposite = 0x0040;
constexpr uint16_t kSecond = PointNode::SecondInput;

inline bool Before(const PointNode *a, const PointNode *b) {
    return a->x < b->x || (a->x == b->x && a->y < b->y);
}
inline bool SamePoint(const PointNode *a, const PointNode *b) {
    return a->x == b->x && a->y == b->y;
}
inline bool SamePoint(const PointNode *a, int32_t x, int32_t y) {
    return a->x == x && a->y == y;
}

int HeapOrder(const void *a, const void *b) {
    return ComparePointsXY3(static_cast<const PointNode *>(a), static_cast<const PointNode *>(b));
}

// Whether a column's winding counts lie in the region the direct code keeps.
bool InRegion(MergeOp code, int32_t c1, int32_t c2) {
    switch (code) {
        case MergeOp::OR1:
            return c1 > 0;
        case MergeOp::OR:
            return (int64_t)c1 + c2 > 0;
        case MergeOp::AND1:
            return c1 >= 2;
        case MergeOp::AND:
            return c1 > 0 && c2 > 0;
        case MergeOp::DIFF:
            return c1 > 0 && c2 <= 0;
        case MergeOp::XOR:
            return (c1 > 0) != (c2 > 0);
        case MergeOp::NEGATIVE:
            return c1 < 0;
        default:
            return false;  // the codes served only by the Relational DB keep nothing
    }
}

// Keep decision for an edge whose "after" side is above it (left of it when vertical): the
// kept edge must have the region on its left.
uint16_t Decide(bool regionBefore, bool regionAfter, bool forward) {
    if (regionBefore == regionAfter) return 0;
    if (forward) return regionAfter ? kKeepNext : (kKeepNext | kReverseNext);
    return regionAfter ? (kKeepPrev | kReversePrev) : kKeepPrev;
}

// Side state of one input from its counts on the two sides of an edge (bits 0-1).
uint16_t SideState(int32_t below, int32_t above) {
    if (below <= 0 && above <= 0) return 0;
    if (below >= 1 && above >= 1) return 2;
    int64_t d = (int64_t)above - below;
    return (d == 1 || d == -1) ? 1 : 3;
}

struct VerticalEdge {
    PointNode *start;
    PointNode *end;
    bool forward;
};

inline PointNode *RingStart(PointNode *start, PointNode *end, bool forward) {
    return forward ? start : end;
}
inline bool IsSecond(const PointNode *start) {
    return (start->flags & kSecond) != 0;
}

// The active elements of a splitting sweep by their left end: a vertex starts at most one
// element as its next-edge and one as its prev-edge, so a removal finds its element without
// a search. Open addressing with linear probing; the table holds the active edges only.
class EdgeIndex {
  public:
    ActiveEdge *Get(const PointNode *s, bool forward) const {
        if (!used_) return nullptr;
        for (size_t i = Home(s);; i = (i + 1) & mask_) {
            const Slot &slot = slots_[i];
            if (!slot.key) return nullptr;
            if (slot.key == s) return slot.el[forward];
        }
    }
    void Set(const PointNode *s, bool forward, ActiveEdge *el) {
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        size_t i = Home(s);
        while (slots_[i].key && slots_[i].key != s) i = (i + 1) & mask_;
        if (!slots_[i].key) {
            slots_[i] = Slot{s, {nullptr, nullptr}};
            ++used_;
        }
        slots_[i].el[forward] = el;
    }
    void Clear(const PointNode *s, bool forward) {
        if (!used_) return;
        size_t i = Home(s);
        while (slots_[i].key && slots_[i].key != s) i = (i + 1) & mask_;
        if (!slots_[i].key) return;
        slots_[i].el[forward] = nullptr;
        if (slots_[i].el[!forward]) return;
        // Backward-shift deletion keeps every probe sequence unbroken.
        for (size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
            size_t home = Home(slots_[j].key);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = nullptr;
        --used_;
    }

  private:
    struct Slot {
        const PointNode *key;
        ActiveEdge *el[2];  // [0] prev-edge, [1] next-edge
    };
    size_t Home(const PointNode *p) const {
        uint64_t h = (uint64_t)(uintptr_t)p * UINT64_C(0x9E3779B97F4A7C15);
        return (size_t)(h >> 32) & mask_;
    }
    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{nullptr, {nullptr, nullptr}});
        mask_ = slots_.size() - 1;
        used_ = 0;
        for (const Slot &slot : old) {
            if (!slot.key) continue;
            if (slot.el[0]) Set(slot.key, false, slot.el[0]);
            if (slot.el[1]) Set(slot.key, true, slot.el[1]);
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t used_ = 0;
};

class Sweeper {
  public:
    Sweeper(PointList *list, PointList *out, MergeOp code, bool split)
        : list_(list), out_(out), code_(code), split_(split) {
        relational_ = out == nullptr;
        steps_ = code < MergeOp::CUT_HOLES;
        fracture_ = code == MergeOp::FRACTURE || code == MergeOp::FRACTURE_FLAT;
        cursor_ = active_.Bottom();
        if (relational_ && steps_) {
            for (PointNode *n = list->head; n; n = n->listNext) {
                if (n->flags & kSecond) {
                    twoInputs_ = true;
                    break;
                }
            }
        }
    }
    ~Sweeper() { heap_.Clear(); }

    void Run();

  private:
    PointNode *NextEvent();
    void HandleEvent(PointNode *p);
    void InsertEdge(PointNode *s, PointNode *e, bool forward);
    void RemoveEdge(PointNode *s, PointNode *e, bool forward);
    ActiveEdge *FindElement(PointNode *s, PointNode *e, bool forward, bool mustExist);
    void RemoveElement(ActiveEdge *el, PointNode *s, PointNode *e, bool forward);
    bool VerticalPieceDone(PointNode *p, PointNode *n, bool forward);
    void HandleBelow(PointNode *p, PointNode *n, bool fromPrev);
    bool Matches(const ActiveEdge *el, const PointNode *s, const PointNode *e, bool forward) const;
    void CheckCrossing(ActiveEdge *a, ActiveEdge *b);
    void Split(ActiveEdge *e, int32_t x, int32_t y);
    void SnapToEnds(ActiveEdge *a, ActiveEdge *b);
    void Emit(PointNode *s, PointNode *e, bool startToEnd);

    void ColumnEnd(int32_t x);
    void ColumnStep(int32_t x);
    void EvaluateBlock(ActiveEdge *e, int32_t x);
    void EvaluateVerticals(int32_t x);
    void OverMarkWalk();
    void WalkStretches(ActiveEdge *t);
    void HoleCut(int32_t x);
    bool Fracture(PointNode *p, PointNode *next);
    ActiveEdge *CutTarget(PointNode *p, bool up);
    void CutTo(PointNode *p, ActiveEdge *el, bool up);
    void JoinCut(PointNode *p, PointNode *q);
    void MoveEdgeStart(PointNode *from, PointNode *to, PointNode *end);
    bool Fresh(const ActiveEdge *e) const {
        return e->kind == ActiveEdge::kEdge && e->stamp == column_ && e->done != column_;
    }

    PointList *list_;
    PointList *out_;
    MergeOp code_;
    bool split_;
    bool relational_ = false;
    bool steps_ = false;
    bool twoInputs_ = false;
    bool fracture_ = false;

    ActiveEdgeList active_;
    EdgeIndex index_;  // splitting sweeps only
    ActiveEdge *cursor_;
    LeftistHeap heap_;
    PointNode *nextList_ = nullptr;
    int64_t maxY_ = INT64_MIN;
    int32_t curX_ = INT32_MIN;  // the column of the current event
    uint32_t column_ = 1;
    std::vector<ActiveEdge *> fresh_;
    std::vector<VerticalEdge> vertical_;
    std::vector<PointNode *> handled_;   // the events of the current column
    std::vector<PointNode *> cutBelow_;  // split vertices made below the handled height
    std::vector<ActiveEdge *> touched_;  // two-input Relational DB: below each removal
};

// Whether f lies on the line of the run's first edge r and shares its start height.
bool Coincide(const ActiveEdge *r, const ActiveEdge *f) {
    if (f->y1 != r->y1) return false;
    int64_t fx = (int64_t)f->x2 - f->x1, fy = (int64_t)f->y2 - f->y1;
    return CrossSign(fx, fy, (int64_t)r->x1 - f->x1, (int64_t)r->y1 - f->y1) == 0 &&
           CrossSign(fx, fy, (int64_t)r->x2 - f->x1, (int64_t)r->y2 - f->y1) == 0;
}

void Sweeper::Run() {
    nextList_ = list_->head;
    PointNode *p = NextEvent();
    while (p) {
        HandleEvent(p);
        PointNode *q = NextEvent();
        // A cut may put a copy of q right after it in the list: that copy is an event too.
        if (fracture_ && Fracture(p, q) && q) nextList_ = q->listNext;
        if (!q || q->x != p->x) {
            ColumnEnd(p->x);
            maxY_ = INT64_MIN;
            handled_.clear();
            cutBelow_.clear();
            ++column_;
        }
        p = q;
    }
}

PointNode *Sweeper::NextEvent() {
    if (heap_.root) {
        PointNode *h = static_cast<PointNode *>(heap_.root->data);
        if (!nextList_ || ComparePointsXY3(h, nextList_) <= 0) {
            heap_.DeleteMin(HeapOrder);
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

void Sweeper::HandleEvent(PointNode *p) {
    PointNode *prev = p->ringPrev, *next = p->ringNext;
    curX_ = p->x;
    if ((int64_t)p->y < maxY_) {
        handled_.push_back(p);
        HandleBelow(p, prev, true);
        HandleBelow(p, p->ringNext, false);
        return;
    }
    maxY_ = p->y;
    handled_.push_back(p);
    // The links are read again before each step: a crossing found on the way can split an
    // edge ending here, leaving a vertical piece below p that the split vertex's event does.
    if (prev && Before(prev, p)) RemoveEdge(prev, p, true);
    next = p->ringNext;
    if (next && Before(next, p)) RemoveEdge(next, p, false);
    next = p->ringNext;
    prev = p->ringPrev;
    if (next && Before(p, next)) InsertEdge(p, next, true);
    if (prev && Before(p, prev)) InsertEdge(p, prev, false);
}

// A split vertex rounded onto this column below what was handled. Split may have put the
// rest of its edge in already, upside down or whole, so each edge is done only when not done
// yet: a vertical piece up to a vertex handled already is removed when it is in the list and
// otherwise lies wholly in the handled part of the column.
void Sweeper::HandleBelow(PointNode *p, PointNode *n, bool fromPrev) {
    if (!n) return;
    if (Before(n, p)) {
        if (ActiveEdge *el = FindElement(n, p, fromPrev, false)) RemoveElement(el, n, p, fromPrev);
        return;
    }
    if (!Before(p, n) || VerticalPieceDone(p, n, !fromPrev)) return;
    if (!FindElement(p, n, !fromPrev, false)) InsertEdge(p, n, !fromPrev);
}

bool Sweeper::VerticalPieceDone(PointNode *p, PointNode *n, bool forward) {
    if (n->x != p->x || n->y <= p->y) return false;
    if (ActiveEdge *el = FindElement(p, n, forward, false)) {
        RemoveElement(el, p, n, forward);
        return true;
    }
    for (PointNode *h : handled_) {
        if (h == n) {
            if (steps_) vertical_.push_back(VerticalEdge{p, n, forward});
            return true;
        }
    }
    return false;
}

void Sweeper::InsertEdge(PointNode *s, PointNode *e, bool forward) {
    ActiveEdge probe;
    probe.SetEnds(s, e);
    probe.kind = ActiveEdge::kEdge;
    ActiveEdge *place = active_.Seek(probe, s->x, cursor_);
    ActiveEdge *el = active_.InsertBefore(place, s, e, forward);
    if (split_) index_.Set(s, forward, el);
    el->stamp = column_;
    cursor_ = el;
    if (steps_) fresh_.push_back(el);
    if (!split_) return;
    if (el->prev->kind == ActiveEdge::kEdge) CheckCrossing(el, el->prev);
    if (el->kind == ActiveEdge::kEdge && el->next->kind == ActiveEdge::kEdge)
        CheckCrossing(el, el->next);
}

bool Sweeper::Matches(const ActiveEdge *el, const PointNode *s, const PointNode *e,
                      bool forward) const {
    if (el->kind != ActiveEdge::kEdge) return false;
    if (split_) return el->start == s && el->end == e && (el->forward != 0) == forward;
    return SamePoint(el->start, s) && SamePoint(el->end, e);
}

ActiveEdge *Sweeper::FindElement(PointNode *s, PointNode *e, bool forward, bool mustExist) {
    if (Matches(cursor_, s, e, forward)) return cursor_;
    if (split_) {
        ActiveEdge *el = index_.Get(s, forward);
        if (el && el->end == e) return el;
        if (!mustExist) return nullptr;
    }
    ActiveEdge probe;
    probe.SetEnds(s, e);
    probe.kind = ActiveEdge::kEdge;
    ActiveEdge *place = active_.Seek(probe, e->x, cursor_);
    for (ActiveEdge *u = place; u->kind == ActiveEdge::kEdge; u = u->next)
        if (Matches(u, s, e, forward)) return u;
    // Rounded crossings can leave an edge a little out of order; look below before giving up.
    for (ActiveEdge *u = place->prev; u->kind == ActiveEdge::kEdge; u = u->prev)
        if (Matches(u, s, e, forward)) return u;
    if (!mustExist) return nullptr;
    throw Error("Wrong segment ordering", "DRC");
}

void Sweeper::RemoveEdge(PointNode *s, PointNode *e, bool forward) {
    // A vertical piece cut off below e during e's own event is not in the list: the event of
    // the split vertex finishes it.
    bool mayBeCut = false;
    for (PointNode *c : cutBelow_) mayBeCut = mayBeCut || c == s;
    if (ActiveEdge *el = FindElement(s, e, forward, !mayBeCut)) RemoveElement(el, s, e, forward);
}

void Sweeper::RemoveElement(ActiveEdge *el, PointNode *s, PointNode *e, bool forward) {
    if (steps_ && s->x == e->x) vertical_.push_back(VerticalEdge{s, e, forward});
    ActiveEdge *above = el->next;
    if (split_) index_.Clear(el->start, el->forward != 0);
    ActiveEdge *below = active_.Remove(el);
    if (twoInputs_ && below->kind == ActiveEdge::kEdge) touched_.push_back(below);
    cursor_ = below;
    if (split_ && below->kind == ActiveEdge::kEdge && above->kind == ActiveEdge::kEdge)
        CheckCrossing(below, above);
    if (!out_ || !split_) return;
    if (forward) {
        if (s->flags & kKeepNext) {
            Emit(s, e, !(s->flags & kReverseNext));
            s->flags &= ~(kKeepNext | kReverseNext);
        }
    } else if (s->flags & kKeepPrev) {
        Emit(s, e, (s->flags & kReversePrev) != 0);
        s->flags &= ~(kKeepPrev | kReversePrev);
    }
}

void Sweeper::Emit(PointNode *s, PointNode *e, bool startToEnd) {
    PointNode *cs = out_->AddPoint(s->x, s->y);
    PointNode *ce = out_->AddPoint(e->x, e->y);
    if (startToEnd)
        PointNode::Link(cs, ce);
    else
        PointNode::Link(ce, cs);
}

void Sweeper::CheckCrossing(ActiveEdge *a, ActiveEdge *b) {
    int64_t dax = (int64_t)a->x2 - a->x1, day = (int64_t)a->y2 - a->y1;
    int64_t dbx = (int64_t)b->x2 - b->x1, dby = (int64_t)b->y2 - b->y1;
    if (CrossSign(dax, day, dbx, dby) != 0) {
        bool shared = (a->x1 == b->x1 && a->y1 == b->y1) || (a->x1 == b->x2 && a->y1 == b->y2) ||
                      (a->x2 == b->x1 && a->y2 == b->y1) || (a->x2 == b->x2 && a->y2 == b->y2);
        if (!shared) {
            Segment sa(a->x1, a->y1, a->x2, a->y2), sb(b->x1, b->y1, b->x2, b->y2);
            int32_t x, y;
            // A crossing that rounds to behind the sweep line was passed already: the two
            // edges reached their present order through rounded vertices.
            if (sa.Intersect(sb, x, y) == 1 && x >= curX_) {
                PointNode *bs = b->start, *be = b->end;
                Split(a, x, y);
                // A split rounded onto the column inserts the rest of its edge at once, which
                // can split b already: then this point no longer lies on b.
                if (b->kind == ActiveEdge::kEdge && b->start == bs && b->end == be) Split(b, x, y);
                return;
            }
        }
        SnapToEnds(a, b);
        return;
    }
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

// An edge that passes through the unit cell of another edge's end point without meeting it
// exactly goes through that point: rounded split points would otherwise let edges pass each
// other without a common vertex. Exact 45-degree and axis-parallel data never gets here.
void Sweeper::SnapToEnds(ActiveEdge *a, ActiveEdge *b) {
    for (int k = 0; k < 4; ++k) {
        ActiveEdge *e = k < 2 ? b : a;
        const ActiveEdge *o = k < 2 ? a : b;
        if (e->kind != ActiveEdge::kEdge || e->IsVertical()) continue;
        int32_t px = (k & 1) ? o->x2 : o->x1, py = (k & 1) ? o->y2 : o->y1;
        if (px < curX_ || px <= e->x1 || px >= e->x2 || e->YAt(px) != py) continue;
        Split(e, px, py);
        return;
    }
}

void Sweeper::Split(ActiveEdge *el, int32_t x, int32_t y) {
    PointNode *s = el->start, *e = el->end;
    if (SamePoint(s, x, y) || SamePoint(e, x, y)) return;
    PointNode *v = list_->AddPoint(x, y);
    heap_.Insert(v, HeapOrder);
    if (x == curX_ && (int64_t)y < maxY_) cutBelow_.push_back(v);
    bool forward = el->forward != 0;
    if (forward) {
        v->flags = s->flags & kSecond;
        PointNode::Link(s, v);
        PointNode::Link(v, e);
    } else {
        // The side states of the left piece sit on its ring-start node, which is now v.
        v->flags = e->flags;
        e->flags = s->flags & kSecond;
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

// The run starting at `first` (the coincident elements after it): adds its winding
// contributions to the counts and returns its last element. With a column serial, every
// element keeps the counts above it and is marked evaluated.
ActiveEdge *TakeRun(ActiveEdge *first, int32_t &c1, int32_t &c2, uint32_t column) {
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

void Sweeper::ColumnEnd(int32_t x) {
    if (code_ == MergeOp::CUT_HOLES)
        HoleCut(x);
    else if (steps_)
        ColumnStep(x);
}

// A run is reported through `first` and `last` (inclusive, linked by next); the runs of the
// vertical list are array slices. Both give the same interface to the run evaluation.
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

void EvaluateRun(const RunView &run, bool vertical, bool relational, MergeOp code, int32_t x, int32_t a,
                 int32_t b, int32_t c, int32_t d, PointList *out) {
    if (relational) {
        uint16_t states = (uint16_t)(SideState(a, b) << 1 | SideState(c, d) << 3);
        // Per input: the representative's ring-start node, direction and right end.
        PointNode *repNode[2] = {nullptr, nullptr}, *repEnd[2] = {nullptr, nullptr};
        bool repForward[2] = {false, false};
        ForEachMember(run, [&](PointNode *s, PointNode *e, bool forward) {
            if (s->x != x) return;
            PointNode *rs = RingStart(s, e, forward);
            rs->flags |= states;
            int in = IsSecond(s) ? 1 : 0;
            int32_t lo = in ? c : a, hi = in ? d : b;
            bool candidate = (lo <= 0 && 0 < hi && forward) || (lo > 0 && 0 >= hi && !forward);
            if (!candidate) return;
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
        return;
    }
    bool marked = false;
    PointNode *rs = nullptr, *re = nullptr;
    bool rf = false;
    ForEachMember(run, [&](PointNode *s, PointNode *e, bool forward) {
        if (s->flags & (forward ? kKeepNext : kKeepPrev)) marked = true;
        if (!rs || (vertical ? e->y < re->y : e->x < re->x)) {
            rs = s;
            re = e;
            rf = forward;
        }
    });
    if (marked) return;
    uint16_t dec = Decide(InRegion(code, a, c), InRegion(code, b, d), rf);
    if (!dec) return;
    if (!vertical) {
        rs->flags |= dec;
        return;
    }
    // A vertical edge has been removed already: it goes out at once.
    PointNode *cs = out->AddPoint(rs->x, rs->y);
    PointNode *ce = out->AddPoint(re->x, re->y);
    if (dec == kKeepNext || dec == (kKeepPrev | kReversePrev))
        PointNode::Link(cs, ce);
    else
        PointNode::Link(ce, cs);
}

void Sweeper::ColumnStep(int32_t x) {
    for (size_t i = 0; i < fresh_.size(); ++i)
        if (Fresh(fresh_[i])) EvaluateBlock(fresh_[i], x);
    EvaluateVerticals(x);
    if (twoInputs_) OverMarkWalk();
    fresh_.clear();
    vertical_.clear();
}

// Evaluates the block of new elements around e, from the counts above the element below it
// (an element untouched this column keeps the counts of its faces).
void Sweeper::EvaluateBlock(ActiveEdge *e, int32_t x) {
    ActiveEdge *b = e;
    for (;;) {
        ActiveEdge *p = b->prev;
        if (p->kind != ActiveEdge::kEdge) break;
        if (!Fresh(p) && !Coincide(p, b)) break;
        b = p;
    }
    ActiveEdge *below = b->prev;
    int32_t c1 = below->kind == ActiveEdge::kEdge ? below->above1 : 0;
    int32_t c2 = below->kind == ActiveEdge::kEdge ? below->above2 : 0;
    ActiveEdge *el = b;
    while (el->kind == ActiveEdge::kEdge) {
        RunView run;
        int32_t a = c1, c = c2;
        run.first = el;
        run.last = TakeRun(el, c1, c2, column_);
        EvaluateRun(run, false, relational_, code_, x, a, c1, c, c2, out_);
        el = run.last->next;
        if (!Fresh(el)) break;
    }
}

void Sweeper::EvaluateVerticals(int32_t x) {
    size_t n = vertical_.size();
    if (!n) return;
    ActiveEdge *w = cursor_;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        int32_t y = vertical_[i].start->y;
        while (j + 1 < n && vertical_[j + 1].start->y == y) ++j;
        w = active_.LastAtOrBelow(y, x, w);
        int32_t a = w->kind == ActiveEdge::kEdge ? w->above1 : 0;
        int32_t c = w->kind == ActiveEdge::kEdge ? w->above2 : 0;
        int32_t b = a, d = c;
        for (size_t k = i; k <= j; ++k) {
            int32_t s = vertical_[k].forward ? 1 : -1;
            if (IsSecond(vertical_[k].start))
                d += s;
            else
                b += s;
        }
        RunView run;
        run.vfirst = &vertical_[i];
        run.vlast = &vertical_[j];
        EvaluateRun(run, true, relational_, code_, x, a, b, c, d, out_);
        i = j + 1;
    }
}

// Marks the edges that close, from above, a stretch of their own input's region that held
// some of the other input at this column.
void Sweeper::OverMarkWalk() {
    // Only stretches that changed at this column can close differently than before, and a
    // mark once set stays: walk from the nearest point outside both inputs below each change
    // to the nearest one above it.
    for (ActiveEdge *t : fresh_) WalkStretches(t);
    for (ActiveEdge *t : touched_) WalkStretches(t);
    touched_.clear();
}

void Sweeper::WalkStretches(ActiveEdge *t) {
    if (t->kind != ActiveEdge::kEdge || t->walked == column_) return;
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
            m->walked = column_;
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

// Opens every hole whose leftmost vertex starts an edge at x and joins it to the edge above
// by two coincident vertical edges.
void Sweeper::HoleCut(int32_t x) {
    for (ActiveEdge *el = active_.First(); el->kind == ActiveEdge::kEdge; el = el->next) {
        PointNode *v = el->start;
        if (!(v->flags & PointNode::HoleStart)) continue;
        v->flags &= ~PointNode::HoleStart;
        ActiveEdge *enc = el->next;
        // Skip the hole's own upper edge: the enclosing edge runs right to left.
        if (enc->kind == ActiveEdge::kEdge && enc->end->ringNext != enc->start) enc = enc->next;
        if (enc->kind != ActiveEdge::kEdge) continue;
        PointNode *l = enc->start, *r = enc->end;
        int32_t y = enc->YAt(x);
        uint16_t tag = r->flags & kSecond;
        PointNode *vprev = v->ringPrev;
        PointNode *back = vprev;
        if (vprev->x != v->x) {
            back = list_->AddPoint(v->x, v->y);
            back->flags = v->flags;
            PointNode::Link(vprev, back);
            // The hole's edge arriving at v now ends at the copy; a later cut may join it.
            for (ActiveEdge *h = el; h != enc && h->kind == ActiveEdge::kEdge; h = h->next)
                if (h->start == v && h->end == vprev && !h->forward) h->SetEnds(back, vprev);
        }
        PointNode *y1 = list_->AddPoint(x, y);
        y1->flags = tag;
        PointNode::Link(r, y1);
        PointNode::Link(y1, v);
        if (l->x == x) {
            PointNode::Link(back, l);
        } else {
            PointNode *y2 = list_->AddPoint(x, y);
            y2->flags = tag;
            PointNode::Link(back, y2);
            PointNode::Link(y2, l);
        }
        enc->SetEnds(y1, r);
    }
}

// Whether the horizontal edge el meets p through p's ring neighbours the way that makes a
// cut onto it pointless for the flat variant: `toward` is the neighbour on el's left end,
// `away` the one on its right end (ringNext and ringPrev for a cut down, swapped for up).
bool FlatJoin(const ActiveEdge *el, const PointNode *p, const PointNode *toward,
              const PointNode *away) {
    if (el->y1 != el->y2) return false;
    bool atStart = SamePoint(toward, el->start), atEnd = SamePoint(away, el->end);
    return (atStart && (atEnd || away->y == p->y)) || (atEnd && toward->y == p->y);
}

// p's ring neighbour on one side, passing over neighbours that lie on p itself.
PointNode *DistinctNeighbour(PointNode *p, bool forward) {
    PointNode *n = forward ? p->ringNext : p->ringPrev;
    while (n && n != p && SamePoint(n, p)) n = forward ? n->ringNext : n->ringPrev;
    return n;
}

// The fracture step of one event: a cut down from a CutDown vertex to the edge below it, or
// up from a CutUp vertex to the edge above it (or to the next event when that is a CutDown
// vertex right above). Returns whether a cut was made. The marks are used up either way.
bool Sweeper::Fracture(PointNode *p, PointNode *next) {
    constexpr uint16_t kCutUp = PointNode::CutUp, kCutDown = PointNode::CutDown;
    if (!(p->flags & (kCutUp | kCutDown))) return false;
    bool up = (p->flags & kCutUp) != 0;
    p->flags &= static_cast<uint16_t>(~(up ? kCutUp : kCutDown));
    if (!p->ringNext || !p->ringPrev) return false;
    ActiveEdge *el = CutTarget(p, up);
    if (!el) return false;
    if (code_ == MergeOp::FRACTURE_FLAT && (up ? FlatJoin(el, p, p->ringPrev, p->ringNext)
                                               : FlatJoin(el, p, p->ringNext, p->ringPrev)))
        return false;
    // A CutDown vertex on p itself (two rings touching there) is no place to join: the cut
    // would have no length, and each vertex cuts on its own.
    if (up && next && next->x == p->x && next->y > p->y && next->y <= el->YAt(p->x) &&
        (next->flags & kCutDown)) {
        JoinCut(p, next);
        return true;
    }
    CutTo(p, el, up);
    return true;
}

// The active edge directly below p (above it when up), placed by p's own edge towards its
// ring predecessor (successor when up). Edges ending on p's point (a ring touching p whose
// vertex there comes later in the sweep) only meet p and are passed over. A cut needs a
// slanted or horizontal edge on the right side of p: a vertical one lies on the cut line.
ActiveEdge *Sweeper::CutTarget(PointNode *p, bool up) {
    PointNode *n = DistinctNeighbour(p, up);
    if (!n || n == p) return nullptr;
    ActiveEdge probe;
    if (Before(p, n))
        probe.SetEnds(p, n);
    else
        probe.SetEnds(n, p);
    probe.kind = ActiveEdge::kEdge;
    ActiveEdge *place = active_.Seek(probe, p->x, cursor_);
    auto passed = [&](const ActiveEdge *el) {
        if (el->kind != ActiveEdge::kEdge) return false;
        if (SamePoint(el->end, p)) return true;
        return up && SamePoint(el->start, probe.start) && SamePoint(el->end, probe.end);
    };
    ActiveEdge *el = up ? place : place->prev;
    while (passed(el)) el = up ? el->next : el->prev;
    if (el->kind != ActiveEdge::kEdge || el->IsVertical()) return nullptr;
    int32_t y = el->YAt(p->x);
    if (up ? y < p->y : y > p->y) return nullptr;
    return el;
}

// Splits p's ring (or joins two rings) along a vertical cut from p to the edge el: two
// vertices at the cut point on el and a copy of p. A cut down hands p's successor to the
// copy, a cut up its predecessor; el goes on from the new vertex on its right piece.
void Sweeper::CutTo(PointNode *p, ActiveEdge *el, bool up) {
    int32_t x = p->x, y = el->YAt(x);
    bool forward = el->forward != 0;
    PointNode *from = forward ? el->start : el->end;  // el in ring order: from -> to
    PointNode *to = forward ? el->end : el->start;
    PointNode *a = list_->AddPoint(x, y);
    PointNode *b = list_->AddPoint(x, y);
    a->flags = b->flags = from->flags & kSecond;
    PointNode *copy = list_->AddPoint(x, p->y);
    copy->flags = p->flags;
    if (up) {
        PointNode *prev = p->ringPrev;
        MoveEdgeStart(p, copy, prev);
        PointNode::Link(from, a);
        PointNode::Link(a, p);
        PointNode::Link(prev, copy);
        PointNode::Link(copy, b);
        PointNode::Link(b, to);
    } else {
        PointNode *next = p->ringNext;
        MoveEdgeStart(p, copy, next);
        PointNode::Link(from, a);
        PointNode::Link(a, copy);
        PointNode::Link(copy, next);
        PointNode::Link(p, b);
        PointNode::Link(b, to);
    }
    if (SamePoint(el->end, x, y)) {
        // Cut at el's right end: nothing of el is left to the right, and the end's event
        // finds no edge of its own to remove.
        cursor_ = active_.Remove(el);
        return;
    }
    el->SetEnds(forward ? b : a, el->end);
}

// p cuts up straight to q, the next event right above it, which was to cut down: a copy of
// p (not an event) takes p's predecessor up to q, a copy of q (the next event after q) takes
// q's predecessor down to p, and both cut edges enter the active list.
void Sweeper::JoinCut(PointNode *p, PointNode *q) {
    q->flags &= static_cast<uint16_t>(~PointNode::CutDown);
    PointNode *pc = list_->AddPoint(p->x, p->y);
    pc->flags = p->flags;
    PointNode *qc = PointSystem::Alloc();
    qc->x = q->x;
    qc->y = q->y;
    qc->flags = q->flags;
    qc->ringNext = qc->ringPrev = nullptr;
    qc->listNext = q->listNext;
    q->listNext = qc;
    if (list_->tail == q) list_->tail = qc;
    ++list_->points;
    PointNode *pPrev = p->ringPrev, *qPrev = q->ringPrev;
    MoveEdgeStart(p, pc, pPrev);
    PointNode::Link(pPrev, pc);
    PointNode::Link(pc, q);
    PointNode::Link(qPrev, qc);
    PointNode::Link(qc, p);
    InsertEdge(pc, q, true);
    InsertEdge(p, qc, false);
}

// The active edge from `from` to `end` (there when `end` comes later in the sweep) now
// starts at `to`, which took that side of the ring over.
void Sweeper::MoveEdgeStart(PointNode *from, PointNode *to, PointNode *end) {
    if (!end || !Before(from, end)) return;
    ActiveEdge probe;
    probe.SetEnds(from, end);
    probe.kind = ActiveEdge::kEdge;
    ActiveEdge *place = active_.Seek(probe, from->x, cursor_);
    for (ActiveEdge *u = place; u->kind == ActiveEdge::kEdge; u = u->next) {
        if (u->start == from && u->end == end) return u->SetEnds(to, end);
        if (CompareEdgesAt(probe, *u, from->x) != 0) return;
    }
}

// Appends src to dst: dst takes src's header when empty, else src is linked after it.
void AppendList(PointList *dst, PointList &src) {
    if (!dst->head)
        *dst = std::move(src);
    else
        dst->Append(src);
}

}  // namespace

int ComparePointsXY(const PointNode *a, const PointNode *b) {
    return (a->x < b->x || (a->x == b->x && a->y < b->y)) ? -1 : 0;
}

int ComparePointsAfter(const PointNode *a, const PointNode *b) {
    return (a->x > b->x || (a->x == b->x && a->y > b->y)) ? 1 : 0;
}

int ComparePointsXY3(const PointNode *a, const PointNode *b) {
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    return 0;
}

int CompareChainEnds(const PointNode *a, const PointNode *b) {
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    bool an = a->ringNext != nullptr, bn = b->ringNext != nullptr;
    if (an != bn) return an ? -1 : 1;
    return 0;
}

int CompareNeighbours(const PointNode *a, const PointNode *b) {
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    if (a->ringNext && b->ringNext && a->ringNext->x != b->ringNext->x)
        return a->ringNext->x < b->ringNext->x ? -1 : 1;
    if (a->ringPrev && b->ringPrev && a->ringPrev->x != b->ringPrev->x)
        return a->ringPrev->x > b->ringPrev->x ? -1 : 1;
    if (a->ringNext && b->ringPrev) {
        int32_t nx = a->ringNext->x, px = b->ringPrev->x;
        if ((nx > a->x && px > a->x) || (nx < a->x && px < a->x)) {
            int32_t ny = a->ringNext->y, py = b->ringPrev->y;
            if (ny != py) return ny < py ? -1 : 1;
        }
    }
    if (b->ringNext && a->ringPrev) {
        int32_t nx = b->ringNext->x, px = a->ringPrev->x;
        if ((nx > a->x && px > a->x) || (nx < a->x && px < a->x)) {
            int32_t ny = b->ringNext->y, py = a->ringPrev->y;
            if (py != ny) return py > ny ? -1 : 1;
        }
    }
    return 0;
}

void MergeEngine::Sweep(PointList *list, PointList *out, MergeOp code, bool split) {
    Sweeper(list, out, code, split).Run();
}

void MergeEngine::Run(PointList *list, PointList *out, MergeOp code, MergeOutput output) {
    bool booleans = code >= MergeOp::OR1 && code <= MergeOp::NEGATIVE;
    bool inPlace = code == MergeOp::CUT_HOLES || code == MergeOp::FRACTURE ||
                   code == MergeOp::FRACTURE_FLAT || code == MergeOp::SPLIT;
    if (!booleans && !inPlace) throw Error("Unsupported merge operation code", "DRC");
    if (!booleans) {
        RunOnce(list, out, code, output, true);
        return;
    }
    if (code != MergeOp::OR1) SplitCrossings(list, false);  // the Relational DB does it itself
    try {
        RunOnce(list, out, code, output, false);
        return;
    } catch (const Error &e) {
        if (!e.Domain() || std::strcmp(e.Domain(), "DRC") != 0) throw;
    }
    // Should rounding still have left a crossing without a vertex, the rings of the failed
    // attempt are dropped and the operation runs once more on a fully split input.
    list->MaskFlags(static_cast<uint16_t>(~0x00FF));
    SplitCrossings(list, true);
    RunOnce(list, out, code, output, true);
}

// Crossing points are rounded to the grid, and a sweep that splits and classifies in one
// pass can then leave two edges passing each other without a common vertex, which breaks the
// ring linking. Splitting alone until no new vertex appears leaves an arrangement in which
// the final sweep rounds nothing. Axis-parallel and 45-degree data cross on grid points
// (or half-grid points that the first pass settles), so it is done only for other angles.
void MergeEngine::SplitCrossings(PointList *list, bool always) {
    if (!always && list->Classify() != 2) return;
    for (int pass = 0; pass < 8; ++pass) {
        int32_t before = list->points;
        if (!PointList::IsSorted(list->head, ComparePointsXY3)) SortPoints(*list, false);
        Sweep(list, nullptr, MergeOp::SPLIT, true);
        if (list->points == before) break;
    }
}

void MergeEngine::RunOnce(PointList *list, PointList *out, MergeOp code, MergeOutput output,
                          bool report) {
    if (code == MergeOp::OR1) {
        BuildRelationalDB(list);
        ExtractRings(list, out, MergeOp::OR1, output, report);
        return;
    }
    if (code == MergeOp::CUT_HOLES && list->SelectHoles(nullptr, false) == 0) return;
    if (!PointList::IsSorted(list->head, ComparePointsXY3)) SortPoints(*list, false);
    bool split =
        code != MergeOp::CUT_HOLES && code != MergeOp::FRACTURE && code != MergeOp::FRACTURE_FLAT;
    PointList result;
    try {
        Sweep(list, &result, code, split);
        if (output == MergeOutput::Edges) {
            if (out) AppendList(out, result);
        } else if (out && result.head && code != MergeOp::CUT_HOLES) {
            BuildRingsReporting(&result, false, report);
            AppendList(out, result);
        } else if (!out && code == MergeOp::CUT_HOLES) {
            list->Simplify(0);
        }
    } catch (...) {
        result.Clear();
        throw;
    }
    result.Clear();
}

void MergeEngine::EmitKeptEdges(PointList *list, PointList *out) {
    for (PointNode *n = list->head; n; n = n->listNext) {
        uint16_t f = n->flags;
        if ((f & kKeepNext) && n->ringNext) {
            PointNode *a = out->AddPoint(n->x, n->y);
            PointNode *b = out->AddPoint(n->ringNext->x, n->ringNext->y);
            if (f & kReverseNext)
                PointNode::Link(b, a);
            else
                PointNode::Link(a, b);
        }
        if ((f & kKeepPrev) && n->ringPrev) {
            PointNode *a = out->AddPoint(n->ringPrev->x, n->ringPrev->y);
            PointNode *b = out->AddPoint(n->x, n->y);
            if (f & kReversePrev)
                PointNode::Link(b, a);
            else
                PointNode::Link(a, b);
        }
        n->flags &= ~kKeepBits;
    }
}

void MergeEngine::JoinOpenEnds(PointList *list) {
    PointNode *runStart = nullptr, *waiting = nullptr;
    for (PointNode *n = list->head; n; n = n->listNext) {
        if (!runStart || n->x != runStart->x) {
            runStart = n;
            waiting = nullptr;
        }
        if (n->ringNext && n->ringPrev) continue;
        if (!waiting) {
            waiting = n;
            continue;
        }
        if (waiting->ringNext)
            PointNode::Link(n, waiting);
        else
            PointNode::Link(waiting, n);
        waiting = nullptr;
    }
}
