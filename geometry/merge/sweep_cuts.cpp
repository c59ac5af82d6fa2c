// The cutting evaluators of the scan line: hole cuts, which join each hole to the ring above
// it, and vertical fracture, which cuts rings apart at marked vertices. Both work on the
// input list in place and relink its rings while the line passes.
#include <algorithm>
#include <utility>
#include <vector>

#include "geometry/merge/sweep_evaluators.h"

namespace {

using sweep::Before;
using sweep::SamePoint;

constexpr uint16_t kSecond = PointNode::SecondInput;

// Whether `node` lies on the ring through `v`.
bool OnRingOf(const PointNode *v, const PointNode *node) {
    const PointNode *p = v;
    do {
        if (p == node) return true;
        p = p->ringNext;
    } while (p && p != v);
    return false;
}

class HoleCutSweep final : public SweepEvaluator {
  public:
    using Line = ScanLine<HoleCutSweep>;

    // An element takes its start when it enters the line, and a start gains no HoleStart
    // later: the elements entered with a marked start are the only ones a column may cut
    // from, and a column looks at those alone rather than walk the whole line: on a layer
    // with many holes the line is long and nearly every column ends one.
    void Inserted(Line &, ActiveEdge *el) {
        if (el->start->flags & PointNode::HoleStart) entered_.push_back(el);
    }
    void ColumnEnd(Line &line, int32_t x, PointNode *) {
        if (entered_.empty()) return;
        Cut(line, x);
        entered_.clear();
    }

  private:
    void Cut(Line &line, int32_t x);
    // The elements of entered_ still on the line with a marked start, bottom to top.
    void InLineOrder(int32_t x);
    void CutHole(Line &line, ActiveEdge *el, int32_t x);

    std::vector<ActiveEdge *> entered_;
};

// Opens every hole whose leftmost vertex starts an edge at x and joins it to the edge above
// by two coincident vertical edges, lowest first.
void HoleCutSweep::Cut(Line &line, int32_t x) {
    InLineOrder(x);
    for (ActiveEdge *el : entered_)
        if (el->start->flags & PointNode::HoleStart) CutHole(line, el, x);
}

void HoleCutSweep::InLineOrder(int32_t x) {
    // An element that left the line may have entered again for another edge: once is enough.
    std::sort(entered_.begin(), entered_.end());
    entered_.erase(std::unique(entered_.begin(), entered_.end()), entered_.end());
    size_t kept = 0;
    for (ActiveEdge *el : entered_)
        if (el->kind == ActiveEdge::kEdge && (el->start->flags & PointNode::HoleStart))
            entered_[kept++] = el;
    entered_.resize(kept);
    // The line is in height order at x; elements of one height are put in their line order
    // by a walk over that height alone.
    std::vector<std::pair<int32_t, ActiveEdge *>> byHeight;
    byHeight.reserve(kept);
    for (ActiveEdge *el : entered_) byHeight.emplace_back(el->YAt(x), el);
    std::sort(byHeight.begin(), byHeight.end());
    entered_.clear();
    for (size_t i = 0; i < byHeight.size();) {
        size_t j = i + 1;
        while (j < byHeight.size() && byHeight[j].first == byHeight[i].first) ++j;
        if (j == i + 1) {
            entered_.push_back(byHeight[i].second);
        } else {
            const int32_t y = byHeight[i].first;
            auto atHeight = [&](const ActiveEdge *el) {
                return el->kind == ActiveEdge::kEdge && el->YAt(x) == y;
            };
            ActiveEdge *low = byHeight[i].second;
            while (atHeight(low->prev)) low = low->prev;
            for (ActiveEdge *el = low; atHeight(el); el = el->next)
                for (size_t k = i; k < j; ++k)
                    if (byHeight[k].second == el) entered_.push_back(el);
        }
        i = j;
    }
}

void HoleCutSweep::CutHole(Line &line, ActiveEdge *el, int32_t x) {
    PointList &list = line.List();
    PointNode *v = el->start;
    v->flags &= ~PointNode::HoleStart;
    // The enclosing edge is the first above that runs right to left. Passed over: the
    // hole's own upper edge, the lower edge of a ring that shares its border with the
    // enclosing one (pieces of a chopped region), which may lie first on that border,
    // and the edges of other loops of the hole's ring that touches itself at v (holes
    // meeting at a point are one ring): a cut onto one would split the ring instead of
    // joining it to what encloses it.
    ActiveEdge *enc = el->next;
    while (
        enc->kind == ActiveEdge::kEdge &&
        (enc->end->ringNext != enc->start || (SamePoint(enc->start, v) && OnRingOf(v, enc->start))))
        enc = enc->next;
    if (enc->kind != ActiveEdge::kEdge) return;
    PointNode *l = enc->start, *r = enc->end;
    int32_t y = enc->YAt(x);
    uint16_t tag = r->flags & kSecond;
    PointNode *vprev = v->ringPrev;
    PointNode *back = vprev;
    if (vprev->x != v->x) {
        back = list.AddPoint(v->x, v->y);
        back->flags = v->flags;
        PointNode::Link(vprev, back);
        // The hole's edge arriving at v now ends at the copy; a later cut may join it.
        for (ActiveEdge *h = el; h != enc && h->kind == ActiveEdge::kEdge; h = h->next)
            if (h->start == v && h->end == vprev && !h->forward) h->SetEnds(back, vprev);
    }
    PointNode *y1 = list.AddPoint(x, y);
    y1->flags = tag;
    PointNode::Link(r, y1);
    PointNode::Link(y1, v);
    if (l->x == x) {
        PointNode::Link(back, l);
    } else {
        PointNode *y2 = list.AddPoint(x, y);
        y2->flags = tag;
        PointNode::Link(back, y2);
        PointNode::Link(y2, l);
    }
    enc->SetEnds(y1, r);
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

class FractureSweep final : public SweepEvaluator {
  public:
    using Line = ScanLine<FractureSweep>;

    explicit FractureSweep(bool flat) : flat_(flat) {}

    // A cut may put a copy of the next event right after it in the list: that copy is an
    // event too.
    void Event(Line &line, PointNode *p, PointNode *next) {
        if (Fracture(line, p, next) && next) line.ResumeListAfter(next);
    }

  private:
    bool Fracture(Line &line, PointNode *p, PointNode *next);
    ActiveEdge *CutTarget(Line &line, PointNode *p, bool up);
    void CutTo(Line &line, PointNode *p, ActiveEdge *el, bool up);
    void JoinCut(Line &line, PointNode *p, PointNode *q);
    void MoveEdgeStart(Line &line, PointNode *from, PointNode *to, PointNode *end);

    bool flat_;
};

// The fracture step of one event: a cut down from a CutDown vertex to the edge below it, or
// up from a CutUp vertex to the edge above it (or to the next event when that is a CutDown
// vertex right above). Returns whether a cut was made. The marks are used up either way.
bool FractureSweep::Fracture(Line &line, PointNode *p, PointNode *next) {
    constexpr uint16_t kCutUp = PointNode::CutUp, kCutDown = PointNode::CutDown;
    if (!(p->flags & (kCutUp | kCutDown))) return false;
    bool up = (p->flags & kCutUp) != 0;
    p->flags &= static_cast<uint16_t>(~(up ? kCutUp : kCutDown));
    if (!p->ringNext || !p->ringPrev) return false;
    ActiveEdge *el = CutTarget(line, p, up);
    if (!el) return false;
    if (flat_ && (up ? FlatJoin(el, p, p->ringPrev, p->ringNext)
                     : FlatJoin(el, p, p->ringNext, p->ringPrev)))
        return false;
    // A CutDown vertex on p itself (two rings touching there) is no place to join: the cut
    // would have no length, and each vertex cuts on its own.
    if (up && next && next->x == p->x && next->y > p->y && next->y <= el->YAt(p->x) &&
        (next->flags & kCutDown)) {
        JoinCut(line, p, next);
        return true;
    }
    CutTo(line, p, el, up);
    return true;
}

// The active edge directly below p (above it when up), placed by p's own edge towards its
// ring predecessor (successor when up). Edges ending on p's point (a ring touching p whose
// vertex there comes later in the sweep) only meet p and are passed over. A cut needs a
// slanted or horizontal edge on the right side of p: a vertical one lies on the cut line.
ActiveEdge *FractureSweep::CutTarget(Line &line, PointNode *p, bool up) {
    PointNode *n = DistinctNeighbour(p, up);
    if (!n || n == p) return nullptr;
    PointNode *s = Before(p, n) ? p : n, *e = Before(p, n) ? n : p;
    ActiveEdge *place = line.Seek(s, e, p->x);
    auto passed = [&](const ActiveEdge *el) {
        if (el->kind != ActiveEdge::kEdge) return false;
        if (SamePoint(el->end, p)) return true;
        return up && SamePoint(el->start, s) && SamePoint(el->end, e);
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
void FractureSweep::CutTo(Line &line, PointNode *p, ActiveEdge *el, bool up) {
    PointList &list = line.List();
    int32_t x = p->x, y = el->YAt(x);
    bool forward = el->forward != 0;
    PointNode *from = forward ? el->start : el->end;  // el in ring order: from -> to
    PointNode *to = forward ? el->end : el->start;
    PointNode *a = list.AddPoint(x, y);
    PointNode *b = list.AddPoint(x, y);
    a->flags = b->flags = from->flags & kSecond;
    PointNode *copy = list.AddPoint(x, p->y);
    copy->flags = p->flags;
    if (up) {
        PointNode *prev = p->ringPrev;
        MoveEdgeStart(line, p, copy, prev);
        PointNode::Link(from, a);
        PointNode::Link(a, p);
        PointNode::Link(prev, copy);
        PointNode::Link(copy, b);
        PointNode::Link(b, to);
    } else {
        PointNode *next = p->ringNext;
        MoveEdgeStart(line, p, copy, next);
        PointNode::Link(from, a);
        PointNode::Link(a, copy);
        PointNode::Link(copy, next);
        PointNode::Link(p, b);
        PointNode::Link(b, to);
    }
    if (SamePoint(el->end, x, y)) {
        // Cut at el's right end: nothing of el is left to the right, and the end's event
        // finds no edge of its own to remove.
        line.SetCursor(line.Active().Remove(el));
        return;
    }
    el->SetEnds(forward ? b : a, el->end);
}

// p cuts up straight to q, the next event right above it, which was to cut down: a copy of
// p (not an event) takes p's predecessor up to q, a copy of q (the next event after q) takes
// q's predecessor down to p, and both cut edges enter the active list.
void FractureSweep::JoinCut(Line &line, PointNode *p, PointNode *q) {
    PointList &list = line.List();
    q->flags &= static_cast<uint16_t>(~PointNode::CutDown);
    PointNode *pc = list.AddPoint(p->x, p->y);
    pc->flags = p->flags;
    PointNode *qc = PointSystem::Alloc();
    qc->x = q->x;
    qc->y = q->y;
    qc->flags = q->flags;
    qc->ringNext = qc->ringPrev = nullptr;
    qc->listNext = q->listNext;
    q->listNext = qc;
    if (list.tail == q) list.tail = qc;
    ++list.points;
    PointNode *pPrev = p->ringPrev, *qPrev = q->ringPrev;
    MoveEdgeStart(line, p, pc, pPrev);
    PointNode::Link(pPrev, pc);
    PointNode::Link(pc, q);
    PointNode::Link(qPrev, qc);
    PointNode::Link(qc, p);
    line.InsertEdge(pc, q, true);
    line.InsertEdge(p, qc, false);
}

// The active edge from `from` to `end` (there when `end` comes later in the sweep) now
// starts at `to`, which took that side of the ring over.
void FractureSweep::MoveEdgeStart(Line &line, PointNode *from, PointNode *to, PointNode *end) {
    if (!end || !Before(from, end)) return;
    ActiveEdge probe;
    probe.SetEnds(from, end);
    probe.kind = ActiveEdge::kEdge;
    ActiveEdge *place = line.Seek(from, end, from->x);
    for (ActiveEdge *u = place; u->kind == ActiveEdge::kEdge; u = u->next) {
        if (u->start == from && u->end == end) return u->SetEnds(to, end);
        if (CompareEdgesAt(probe, *u, from->x) != 0) return;
    }
}

}  // namespace

void SweepHoleCuts(PointList *list, SweepCrossings crossings) {
    HoleCutSweep evaluator;
    ScanLine<HoleCutSweep>(list, evaluator, crossings).Run();
}

void SweepFracture(PointList *list, MergeOp code, SweepCrossings crossings) {
    FractureSweep evaluator(code == MergeOp::FRACTURE_FLAT);
    ScanLine<FractureSweep>(list, evaluator, crossings).Run();
}
