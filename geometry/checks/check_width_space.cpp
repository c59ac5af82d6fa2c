// The axis-parallel space and width sweeps.
#include <cmath>

#include "geometry/checks/check_sweep_frame.h"

using check_sweep::Run;
using check_sweep::Window;

// Takes |dist| as a long double so that negating the least int32 cannot overflow, then truncates
// its product with sqrt(2). For example, dist = -30 gives 42.43, so the result is 42.
int64_t Reach45(int32_t dist) {
    long double w = dist < 0 ? -(long double)dist : (long double)dist;
    return (int64_t)std::trunc(1.4142135623730951L * w);
}

namespace {

using namespace check_sweep;

// Space evaluator for the Manhattan sweep, built on SpacePairs<false>. It pairs each descending
// edge and each edge arriving from above with the window's facing edges, then marks corner pairs.
class SpaceManhattan final : public SpacePairs<false> {
  public:
    explicit SpaceManhattan(Run &run) : SpacePairs<false>(run) {}

    // Two layers: every facing edge of the other layer within the rule, not only the
    // neighbour (see SpaceInsertedBeyond). Horizontal gaps stay as they are, so each pair is
    // found when the later of its edges comes, and no edge leaving uncovers another.
    template <class Line>
    void Inserted(Line &line, ActiveEdge *el) {
        SpacePairs<false>::Inserted(line, el);
        if (run_.twoLayer) SpaceInsertedBeyond(run_, el, false);
    }
    template <class Line>
    void Removed(Line &line, PointNode *s, PointNode *e, bool forward, ActiveEdge *below) {
        // Two-layer runs skip the base's handling on removal and rely on Inserted for every pair.
        if (!run_.twoLayer) SpacePairs<false>::Removed(line, s, e, forward, below);
    }

    template <class Line>
    void Event(Line &, PointNode *r, PointNode *nx) {
        // The last vertex in list order is neither checked nor inserted.
        if (!nx) return;
        Run &u = run_;
        Window &win = u.window;
        PointNode *l = r->ringPrev, *m = r->ringNext;
        // Spanning edges here run from p to p->ringNext, the outside's direction for space.
        win.CollectSpanning(r->y, [](PointNode *p) { return p->ringNext; });
        if (!win.Empty()) {
            if (u.Edges() && m && m->y < r->y) {
                // A rising edge whose top lies in range is taken at that top through vp. One
                // rising past r->y is taken at its bottom through vn. So this scan emits no edge
                // twice.
                win.Scan(m->y, r->y, [&](PointNode *v) {
                    if (u.SameLayer(v, r)) return;
                    PointNode *vp = v->ringPrev, *vn = v->ringNext;
                    if (vp && vp->y < v->y) u.Emit(r, m, vp, v, false);
                    if (vn && v->y < vn->y && vn->y > r->y) u.Emit(r, m, v, vn, false);
                });
            }
            if (u.Corners()) Corners(r, l, m, nx);
        }
        // This applies when the edge l→r comes down from above. Spanning edges ending at or below
        // l are left out; each of the others, if not skipped by SameLayer, is paired with l→r.
        if (u.Edges() && l && l->y > r->y && !win.spanning.empty()) {
            win.FilterSpanning([&](PointNode *p, PointNode *q) {
                if (q->y <= l->y) return false;
                if (!u.SameLayer(p, r)) u.Emit(l, r, p, q, false);
                return true;
            });
        }
        // r is inserted only after its own checks, so it never meets itself in the window.
        win.Insert(r);
    }

  private:
    void Corners(PointNode *r, PointNode *l, PointNode *m, PointNode *nx) {
        Run &u = run_;
        if (!l || !m) return;
        // topLeft searches up to w above r, bottomLeft up to w below. Only vertices shaped as the
        // facing corner count. With w = 10, r = (0,0) and v = (-6,7), Dist2 is 36 + 49 = 85 < 100,
        // so v is marked.
        bool topLeft = r->x < l->x && m->y < r->y;
        bool bottomLeft = r->y < l->y && r->x < m->x;
        if (!topLeft && !bottomLeft) return;
        int64_t lo = topLeft ? r->y : (int64_t)r->y - u.w;
        int64_t hi = topLeft ? (int64_t)r->y + u.w : r->y;
        u.window.Scan(lo, hi, [&](PointNode *v) {
            PointNode *vp = v->ringPrev, *vn = v->ringNext;
            if (u.SameLayer(v, r) || !vp || !vn) return;
            bool ok = topLeft ? (vp->x < v->x && vn->y > v->y) : (vp->y < v->y && vn->x < v->x);
            if (ok && Dist2(v, r) < u.w2) AddCornerMarker(u.out, r, v, u.grow);
        });
        // This marks the next vertex straight above r within w when its successor stays on the
        // same x. In two-layer runs it is skipped when nx has r's tag.
        if (topLeft && !(u.twoLayer && Tag(nx) == Tag(r)) && nx->ringNext && nx->x == r->x &&
            nx->ringNext->x == r->x && (int64_t)nx->y - r->y < u.w)
            AddCornerMarker(u.out, r, nx, u.grow);
    }
};

// Width counterpart of SpaceManhattan, built on WidthPairs<false>. Its spanning edges run through
// ringPrev and its edges rise. It has no SameLayer tests, since width is one layer.
class WidthManhattan final : public WidthPairs<false> {
  public:
    explicit WidthManhattan(Run &run) : WidthPairs<false>(run) {}

    template <class Line>
    void Event(Line &, PointNode *r, PointNode *nx) {
        if (!nx) return;
        Run &u = run_;
        Window &win = u.window;
        PointNode *l = r->ringPrev, *m = r->ringNext;
        win.CollectSpanning(r->y, [](PointNode *p) { return p->ringPrev; });
        if (!win.Empty()) {
            if (u.Edges() && m && m->y > r->y) {
                win.Scan(r->y, m->y, [&](PointNode *v) {
                    PointNode *vp = v->ringPrev, *vn = v->ringNext;
                    if (vn && vn->y < v->y) u.Emit(r, m, v, vn, false);
                    if (vp && v->y < vp->y && vp->y > m->y) u.Emit(r, m, vp, v, false);
                });
            }
            if (u.Corners()) Corners(r, l, m, nx);
        }
        // Spanning edges reaching above m are emitted against the rising edge r→m, passed as q→p.
        if (u.Edges() && m && m->y > r->y && !win.spanning.empty()) {
            win.FilterSpanning([&](PointNode *p, PointNode *q) {
                if (q->y <= m->y) return false;
                u.Emit(r, m, q, p, false);
                return true;
            });
        }
        win.Insert(r);
    }

  private:
    void Corners(PointNode *r, PointNode *l, PointNode *m, PointNode *nx) {
        Run &u = run_;
        if (!l || !m) return;
        bool first = r->x < l->x && r->y < m->y;
        bool second = l->y < r->y && r->x < m->x;
        if (!first && !second) return;
        int64_t lo = first ? (int64_t)r->y - u.w : r->y;
        int64_t hi = first ? r->y : (int64_t)r->y + u.w;
        u.window.Scan(lo, hi, [&](PointNode *v) {
            PointNode *vp = v->ringPrev, *vn = v->ringNext;
            if (!vp || !vn) return;
            bool ok = first ? (vp->x < v->x && vn->y < v->y) : (v->y < vp->y && vn->x < v->x);
            if (ok && Dist2(v, r) < u.w2) AddCornerMarker(u.out, r, v, u.grow);
        });
        // This is the mirror of the space notch: nx straight above r within w, its predecessor on
        // the same x.
        if (second && nx->ringPrev && nx->x == r->x && nx->ringPrev->x == r->x &&
            (int64_t)nx->y - r->y < u.w)
            AddCornerMarker(u.out, r, nx, u.grow);
    }
};

}  // namespace

void SweepSpaceManhattan(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                         CheckKind kind, bool twoLayer) {
    Run run(out, dist, grow, form, kind, twoLayer);
    SpaceManhattan eval(run);
    RunSweep(in, eval);
}

void SweepWidthManhattan(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                         CheckKind kind) {
    // Width runs are always one layer.
    Run run(out, dist, grow, form, kind, false);
    WidthManhattan eval(run);
    RunSweep(in, eval);
}
