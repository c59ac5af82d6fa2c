// The axis-parallel enclosure sweep: untagged vertices belong to the enclosed layer, tagged
// ones to the enclosing layer, and every pair joins one of each. Vertical sides and corners
// are paired through the window; a horizontal edge is judged at a column gap from its
// neighbours in the active list and whether the enclosing layer lies on its outer side, where
// an enclosed edge with no enclosing edge around it marks its polygon as leaving the
// enclosing layer.
//
// The horizontal judgement is incremental: a column gap re-judges only the enclosed edges
// whose neighbours or outer-side state changed in the column, and an edge emits a pair or
// strip only when it differs from what it emitted last. Walking the whole active list at
// every gap made the work grow with columns times list length and repeated each pair at
// every gap the two edges spanned.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "geometry/checks/check_sweep_frame.h"
#include "geometry/merge/whole_polygons.h"
#include "geometry/points/wide_int.h"

using namespace check_sweep;

namespace {

bool OnLine(const ActiveEdge *e, const ActiveEdge *line) {
    int64_t dx = (int64_t)line->x2 - line->x1, dy = (int64_t)line->y2 - line->y1;
    return CrossSign(dx, dy, (int64_t)e->x1 - line->x1, (int64_t)e->y1 - line->y1) == 0 &&
           CrossSign(dx, dy, (int64_t)e->x2 - line->x1, (int64_t)e->y2 - line->y1) == 0;
}

// A zero enclosure along e: its Box, widened by grow where thin.
void EdgeMarker(Run &u, const ActiveEdge *e) {
    Box b(e->x1, e->y1 < e->y2 ? e->y1 : e->y2, e->x2, e->y1 < e->y2 ? e->y2 : e->y1);
    AddMarker(u.out, b, u.grow);
}

bool Tagged(const ActiveEdge *e) {
    return IsEdge(e) && Tag(e->start);
}

bool Enclosed(const ActiveEdge *e) {
    return IsEdge(e) && !e->IsVertical() && !Tag(e->start);
}

class Enclosure final : public SweepEvaluator {
  public:
    explicit Enclosure(Run &run) : run_(run) {}

    bool anyMarked = false;

    // Every horizontal insertion and every enclosing removal can change which enclosed edges
    // have the enclosing layer on their outer side; their neighbours get new partners.
    template <class Line>
    void Inserted(Line &line, ActiveEdge *el) {
        if (!run_.Edges() || el->IsVertical()) return;
        if (!Tag(el->start)) {
            el->above1 = InsideAbove(Below(el));
            last_[el] = Emitted();
            QueueFacing(el, el->y1, line.Column());
        } else {
            Queue(el, line.Column());
        }
        changes_.push_back(el->y1);
        Queue(Below(el), line.Column());
        Queue(Above(el), line.Column());
    }
    template <class Line>
    void Removed(Line &line, PointNode *s, PointNode *e, bool, ActiveEdge *below) {
        if (!run_.Edges() || s->x == e->x) return;
        ActiveEdge *d = IsEdge(below) && below->IsVertical() ? Below(below) : below;
        Queue(d, line.Column());
        Queue(Above(d), line.Column());
        if (Tag(s))
            changes_.push_back(s->y);
        else
            QueueFacing(d, s->y, line.Column());
    }

    template <class Line>
    void Event(Line &, PointNode *r, PointNode *nx) {
        if (!nx) return;
        Run &u = run_;
        Window &win = u.window;
        PointNode *l = r->ringPrev, *m = r->ringNext;
        bool tagged = Tag(r);
        win.CollectSpanning(r->y, [](PointNode *p) { return Tag(p) ? p->ringPrev : p->ringNext; });
        if (!win.Empty()) {
            if (!tagged) {
                if (u.Edges() && m && m->y < r->y)
                    win.Scan(m->y, r->y, [&](PointNode *v) {
                        PointNode *vp = v->ringPrev;
                        if (Tag(v) && vp && vp->y > v->y) u.Emit(r, m, v, vp, false);
                    });
            } else if (u.Edges() && m && m->y > r->y) {
                win.Scan(r->y, m->y, [&](PointNode *v) {
                    PointNode *vn = v->ringNext;
                    if (!Tag(v) && vn && vn->y > v->y) u.Emit(v, vn, m, r, false);
                });
            }
            if (u.Corners()) Corners(r, l, m, nx, tagged);
        }
        if (u.Edges() && !win.spanning.empty()) {
            if (!tagged && l && l->y > r->y) {
                win.FilterSpanning([&](PointNode *p, PointNode *q) {
                    if (q->y <= r->y) return false;
                    if (Tag(p)) u.Emit(l, r, p, q, false);
                    return true;
                });
            } else if (tagged && m && m->y > r->y) {
                win.FilterSpanning([&](PointNode *p, PointNode *q) {
                    if (q->y <= r->y) return false;
                    if (!Tag(p)) u.Emit(p, q, m, r, false);
                    return true;
                });
            }
        }
        win.Insert(r);
    }
    template <class Line>
    void ColumnEnd(Line &line, int32_t x, PointNode *next) {
        if (run_.Edges()) {
            UpdateInside(line.Active(), x, line.Column());
            for (ActiveEdge *e : dirty_) {
                if (Enclosed(e))
                    Judge(e);
                else if (Tagged(e) && !e->IsVertical())
                    JudgeEnclosing(e);
            }
            dirty_.clear();
        }
        run_.ColumnEnd(next);
    }

  private:
    // What an enclosed edge emitted last: the enclosing edge it was paired with, and whether
    // its zero-enclosure strip is out.
    struct Emitted {
        const PointNode *s = nullptr, *e = nullptr;
        bool strip = false;
    };

    void Queue(ActiveEdge *e, uint32_t column) {
        if (!IsEdge(e) || e->IsVertical() || e->walked == column) return;
        e->walked = column;
        dirty_.push_back(e);
    }
    // An enclosed edge came or went at height y next to element e (itself or the one below
    // its place): the enclosing edges that now have another nearest enclosed edge below
    // them, those above up to the next enclosed edge and those below on the same line, are
    // judged again, and e too.
    void QueueFacing(ActiveEdge *e, int32_t y, uint32_t column) {
        Queue(e, column);
        for (ActiveEdge *a = Above(e); Tagged(a); a = Above(a)) Queue(a, column);
        for (ActiveEdge *b = e; Tagged(b) && b->y1 == y; b = Below(b)) Queue(b, column);
    }
    // An enclosing edge with the enclosed layer on its outer side: its edges alone show no
    // violation when the enclosed polygon reaches over a hole or a gap of the enclosing layer
    // with its horizontal edges inside, so the polygon is marked from here. The enclosed layer
    // just below a bottom edge (just above a top edge) is present when the last enclosed edge
    // under that height runs left to right (a bottom edge).
    void JudgeEnclosing(ActiveEdge *t) {
        ActiveEdge *u = nullptr;
        if (!t->forward)
            for (ActiveEdge *a = Above(t); IsEdge(a) && a->y1 == t->y1; a = Above(a))
                if (!Tag(a->start)) u = a;
        if (!u)
            for (ActiveEdge *b = Below(t); IsEdge(b); b = Below(b))
                if (!Tag(b->start) && (!t->forward || b->y1 < t->y1)) {
                    u = b;
                    break;
                }
        if (u && u->forward) {
            u->start->flags |= PointNode::Marked;
            anyMarked = true;
        }
    }
    // Whether the enclosing layer lies just above element b (above1 caches it on enclosed
    // edges).
    static int32_t InsideAbove(const ActiveEdge *b) {
        if (!IsEdge(b)) return 0;
        return Tag(b->start) ? (b->forward ? 1 : 0) : b->above1;
    }
    // Brings the cached state of the enclosed edges up to date after the column's changes,
    // bottom to top: from each changed height upward while the state differs from the cache.
    // Above a changed height an unchanged cache means the rest up to the next change was
    // right already (no enclosing edge came or went in between).
    void UpdateInside(ActiveEdgeList &active, int32_t x, uint32_t column) {
        std::sort(changes_.begin(), changes_.end());
        changes_.erase(std::unique(changes_.begin(), changes_.end()), changes_.end());
        int64_t reached = INT64_MIN;
        for (int32_t y : changes_) {
            if (reached > y) continue;
            ActiveEdge *b =
                y == INT32_MIN ? active.Bottom() : active.LastAtOrBelow(y - 1, x, active.Bottom());
            if (IsEdge(b) && b->IsVertical()) b = Below(b);
            int32_t inside = InsideAbove(b);
            for (ActiveEdge *e = Above(b); IsEdge(e); e = Above(e)) {
                bool beyond = e->y1 > y;
                if (Tag(e->start)) {
                    if (beyond) break;
                    inside = e->forward ? 1 : 0;
                } else {
                    if (e->above1 == inside) {
                        if (beyond) break;
                    } else {
                        e->above1 = inside;
                        Queue(e, column);
                    }
                }
                reached = e->y1;
            }
        }
        changes_.clear();
    }
    // The horizontal test of one enclosed edge against its neighbours at this gap.
    void Judge(ActiveEdge *e) {
        Run &u = run_;
        ActiveEdge *p = Below(e), *n = Above(e);
        bool inside = e->above1 != 0;
        ActiveEdge *pair = nullptr, *line = nullptr;
        if (e->forward) {
            if (Tagged(p) && p->forward)
                (OnLine(e, p) ? line : pair) = p;
            else if (inside)
                return;
            else if (Tagged(n) && n->forward && OnLine(e, n))
                line = n;
        } else {
            if (Tagged(n) && !n->forward)
                (OnLine(e, n) ? line : pair) = n;
            else if (inside)
                return;
            else if (Tagged(p) && !p->forward && OnLine(e, p))
                line = p;
        }
        Emitted &last = last_[e];
        if (pair) {
            if (last.s == pair->start && last.e == pair->end) return;
            last.s = pair->start;
            last.e = pair->end;
            if (e->forward)
                u.Emit(e->start, e->end, pair->end, pair->start, false);
            else
                u.Emit(e->end, e->start, pair->start, pair->end, false);
        } else if (line) {
            if (last.strip) return;
            last.strip = true;
            EdgeMarker(u, e);
        } else {
            e->start->flags |= PointNode::Marked;
            anyMarked = true;
        }
    }

    void Corners(PointNode *r, PointNode *l, PointNode *m, PointNode *nx, bool tagged) {
        Run &u = run_;
        if (!l || !m) return;
        bool a, b;
        if (!tagged) {
            a = r->x < l->x && m->y < r->y;  // top-left
            b = r->y < l->y && r->x < m->x;  // bottom-left
        } else {
            a = r->x < l->x && r->y < m->y;
            b = l->y < r->y && r->x < m->x;
        }
        if (!a && !b) return;
        // Untagged top-left and tagged second case look up; the others look down.
        bool up = tagged ? b : a;
        int64_t lo = up ? r->y : (int64_t)r->y - u.w;
        int64_t hi = up ? (int64_t)r->y + u.w : r->y;
        u.window.Scan(lo, hi, [&](PointNode *v) {
            PointNode *vp = v->ringPrev, *vn = v->ringNext;
            if (Tag(v) == tagged || !vp || !vn) return;
            bool ok;
            if (!tagged)
                ok = a ? (vp->y > v->y && vn->x < v->x) : (vp->x < v->x && vn->y < v->y);
            else
                ok = a ? (vp->y < v->y && vn->x < v->x) : (vp->x < v->x && vn->y > v->y);
            if (ok && Dist2(v, r) < u.w2) AddCornerMarker(u.out, r, v, u.grow);
        });
        bool gap;
        if (!tagged)
            gap = a && Tag(nx) && nx->ringPrev && nx->ringPrev->x == r->x;
        else
            gap = r->x < m->x && !Tag(nx) && nx->ringNext && nx->ringNext->x == r->x;
        if (gap && nx->x == r->x && (int64_t)nx->y - r->y < u.w)
            AddCornerMarker(u.out, r, nx, u.grow);
    }

    Run &run_;
    std::vector<ActiveEdge *> dirty_;
    std::vector<int32_t> changes_;
    std::unordered_map<const ActiveEdge *, Emitted> last_;
};

// Hands the closed enclosed rings of `in` over to `marked` (a vertex Marked) or `rest`, in
// the nodes they have, laid out as PointList::CopyRing would lay out copies (list order
// reversed, flags cleared), and frees the rest of `in`, which comes back empty. Copies would
// have held the enclosed layer twice, on top of both layers and the markers.
void SortOutEnclosed(PointList &in, PointList &marked, PointList &rest) {
    constexpr uint16_t kOpen = PointNode::Deleted;
    std::vector<std::pair<PointNode *, bool>> rings;
    PointList drop;
    for (PointNode *p = in.head, *next; p; p = next) {
        next = p->listNext;
        if (!Tag(p) && !(p->flags & (PointNode::Visited | kOpen))) {
            bool hit = false;
            PointNode *q = p;
            do {
                q->flags |= PointNode::Visited;
                hit = hit || (q->flags & PointNode::Marked);
                q = q->ringNext;
            } while (q && q != p);
            if (q) {
                rings.emplace_back(p, hit);
                continue;
            }
            for (q = p; q; q = q->ringNext) q->flags |= kOpen;
        } else if (!Tag(p) && !(p->flags & kOpen)) {
            continue;
        }
        AppendPoint(drop, p);
    }
    in.head = in.tail = nullptr;
    in.points = in.rings = 0;
    for (const auto &[first, hit] : rings) {
        PointList &to = hit ? marked : rest;
        PointNode *q = first;
        do {
            q->flags = 0;
            q->listNext = to.head;
            to.head = q;
            if (!to.tail) to.tail = q;
            ++to.points;
            q = q->ringNext;
        } while (q != first);
        ++to.rings;
    }
    drop.Clear();
}

}  // namespace

void SweepEnc(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
              CheckKind kind) {
    for (PointNode *p = in.head; p; p = p->listNext) p->flags &= ~PointNode::Marked;
    bool anyMarked = false;
    {
        // Gone before the polygons are read below: the window and the last emission of every
        // enclosed edge grow with the layers.
        Run run(out, dist, grow, form, kind, false);
        Enclosure eval(run);
        RunSweep(in, eval);
        anyMarked = eval.anyMarked;
    }
    if (!anyMarked) {
        in.Clear();
        return;
    }
    // A polygon leaving the enclosing layer is reported whole: with its holes, and with the
    // parts meeting it at a vertex.
    PointList marked, rest;
    SortOutEnclosed(in, marked, rest);
    if (rest.head) {
        PointList layer;
        marked.CopyAll(layer);
        rest.CopyAll(layer);
        LayerPolygons polygons(layer);
        layer.Clear();
        TakeWholePolygons(polygons, marked, rest);
    }
    rest.Clear();
    out.Append(marked);
}
