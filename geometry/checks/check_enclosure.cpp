// The axis-parallel enclosure sweep: untagged vertices belong to the enclosed layer, tagged
// ones to the enclosing layer, and every pair joins one of each. Vertical sides and corners
// are paired through the window; horizontal edges are judged at every column gap from their
// neighbours in the active list, where an enclosed edge with no enclosing edge around it
// marks its polygon as leaving the enclosing layer.
#include "geometry/checks/check_sweep_frame.h"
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

// The horizontal test of one column gap; true when an enclosed edge was found outside the
// enclosing layer (its start is marked).
bool EncColumn(ActiveEdgeList &active, Run &u) {
    bool inside = false, marked = false;
    auto mark = [&](ActiveEdge *e) {
        e->start->flags |= PointNode::Marked;
        marked = true;
    };
    for (ActiveEdge *e = Above(active.Bottom()); IsEdge(e); e = Above(e)) {
        if (Tag(e->start)) {
            inside = e->forward != 0;
            continue;
        }
        ActiveEdge *p = Below(e), *n = Above(e);
        if (e->forward) {
            if (Tagged(p) && p->forward) {
                if (OnLine(e, p))
                    EdgeMarker(u, e);
                else
                    u.Emit(e->start, e->end, p->end, p->start, false);
            } else if (inside) {
            } else if (Tagged(n) && n->forward && OnLine(e, n)) {
                EdgeMarker(u, e);
            } else {
                mark(e);
            }
        } else {
            if (Tagged(n) && !n->forward) {
                if (OnLine(e, n))
                    EdgeMarker(u, e);
                else
                    u.Emit(e->end, e->start, n->start, n->end, false);
            } else if (inside) {
            } else if (Tagged(p) && !p->forward && OnLine(e, p)) {
                EdgeMarker(u, e);
            } else {
                mark(e);
            }
        }
    }
    return marked;
}

class Enclosure final : public SweepEvaluator {
  public:
    explicit Enclosure(Run &run) : run_(run) {}

    bool anyMarked = false;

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
    void ColumnEnd(Line &line, int32_t, PointNode *next) {
        if (run_.Edges() && EncColumn(line.Active(), run_)) anyMarked = true;
        run_.ColumnEnd(next);
    }

  private:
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
            AddMarker(u.out, Box(r->x - u.grow, r->y, nx->x + u.grow, nx->y), 0);
    }

    Run &run_;
};

}  // namespace

void SweepEnc(PointList &in, PointList &out, int32_t dist, int32_t grow, bool closed, int kind) {
    for (PointNode *p = in.head; p; p = p->listNext) p->flags &= ~PointNode::Marked;
    Run run(out, dist, grow, closed, kind, false);
    Enclosure eval(run);
    RunSweep(in, eval);
    if (eval.anyMarked) in.CopyMarkedRings(out);
}
