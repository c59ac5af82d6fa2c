// The space and width sweeps for data with 45-degree edges. Sloped edges stay in the active
// list beside the horizontal ones; window scans for sloped sides are bounded by the reach in
// y, and pairs of non-parallel edges are measured both ways (symmetric regions). Pairs that
// are never neighbours in the active list (vertical sides, edges apart in x or with another
// edge between in y) are met through the window and the open edges.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/db_search_n.h"
#include "geometry/checks/check_sweep_frame.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/points/wide_int.h"

using namespace check_sweep;

namespace {

// The corner Box: from r, the square of side w beyond the incoming edge's end, shifted to
// the checked side.
Box CornerBox(const PointNode *l, const PointNode *r, int32_t beyond, int32_t dist) {
    int32_t px, py;
    Seg(l, r).PointBeyond(beyond, 1, px, py);
    Segment s = Segment(r->x, r->y, px, py).Shifted(dist);
    Box b(r->x, r->y, r->x, r->y);
    b.Extend(px, py);
    b.Extend(s.x1, s.y1);
    b.Extend(s.x2, s.y2);
    return b;
}

bool CornerCandidate(const PointNode *v, bool facing) {
    const PointNode *vp = v->ringPrev, *vn = v->ringNext;
    if (facing) return vp->x > v->x || vp->x > vn->x;
    return vp->x < v->x || vp->x < vn->x;
}

int Turn(const PointNode *l, const PointNode *r, const PointNode *m) {
    return CrossSign((int64_t)r->x - l->x, (int64_t)r->y - l->y, (int64_t)m->x - l->x,
                     (int64_t)m->y - l->y);
}

// Whether the sweep has yet to reach p when it handles r (vertices go in (x, y) order).
bool Ahead(const PointNode *p, const PointNode *r) {
    return p->x > r->x || (p->x == r->x && p->y > r->y);
}

// Walks entries from `it` upward while v.y < limit.
template <class F>
void ScanUp(const Window &win, Window::Iter it, int64_t limit, F f) {
    for (; it != win.End() && it->y < limit; ++it) f(it->p);
}

// The sloped and horizontal edges whose left end the sweep has passed and whose right end
// it has not left behind: slopes by diagonal (y - x for a rising edge, y + x for a falling
// one, the same all along it), horizontal edges by height. An edge meets them here when it is
// complete (at its right end, a vertical side at its upper end): a slope and a horizontal or
// vertical edge facing it need not be neighbours in the active list for any of their common
// span (vertical edges never are; another edge can stand between in y though not across the
// gap), and the window scans of their ends may have run before the other was there. Each such
// pair is met once, when the first of the two is complete, and the other still open. A
// vertical side also meets here the long slopes, whose left end has left the window while
// they run on past the sweep line (see SideAcrossWindow). Flat arrays sorted by key; edges
// opened since the last merge wait unsorted and are merged in by batches, and edges the sweep
// has passed are dropped when a merge comes or skipped when a query meets them.
class OpenEdges {
  public:
    // The sloped and horizontal edges leaving r to the right.
    void Opened(PointNode *r) {
        if (PointNode *q = r->ringNext; q && q->x > r->x) Add(r, q, r, q);
        if (PointNode *q = r->ringPrev; q && q->x > r->x) Add(q, r, r, q);
    }
    // Calls f(a, b), the edge in ring order, for every slope (flats false) or horizontal edge
    // (flats true) held that is not yet passed at x and whose line passes within `reach` in y
    // of the box x1..x2, y1..y2: every edge of the kind that comes within the rule of what
    // lies in the box, whose reach is given (a superset: the caller's exact clip decides).
    template <class F>
    void Near(bool flats, int32_t x, int64_t x1, int64_t x2, int64_t y1, int64_t y2, int64_t reach,
              F f) {
        auto open = [&](const Entry &e) { f(e.a, e.b); };
        if (flats) {
            Near(kFlat, y1 - reach, y2 + reach, x, open);
            return;
        }
        Near(kRising, y1 - x2 - reach, y2 - x1 + reach, x, open);
        Near(kFalling, y1 + x1 - reach, y2 + x2 + reach, x, open);
    }
    // Calls f(a, b), the edge in ring order, for every long slope crossing column x within
    // `reach` below `below` or above `above` (not between), its left end at least w left of
    // x: the edges whose left end has left the window there. Edges at other angles are held by
    // their left end's diagonal, and met where that diagonal crosses the column there.
    template <class F>
    void Crossing(int32_t x, int64_t w, int64_t below, int64_t above, int64_t reach, F f) {
        const int64_t lo = below - reach, hi = above + reach;
        auto crossing = [&](const Entry &e, int64_t y) {
            if ((y <= below || y >= above) && e.x2 > x && (int64_t)e.x1 + w <= x) f(e.a, e.b);
        };
        auto rising = [&](const Entry &e) { crossing(e, e.key + x); };
        auto falling = [&](const Entry &e) { crossing(e, e.key - x); };
        Near(kRising, lo - x, hi - x, x, rising);
        Near(kOtherRising, lo - x, hi - x, x, rising);
        Near(kFalling, lo + x, hi + x, x, falling);
        Near(kOtherFalling, lo + x, hi + x, x, falling);
    }

  private:
    struct Entry {
        int64_t key;
        int32_t x1, x2;
        PointNode *a, *b;
        bool operator<(const Entry &o) const { return key < o.key; }
    };
    // Slopes at other angles are met only as long slopes.
    enum : int { kRising, kFalling, kFlat, kOtherRising, kOtherFalling, kSets };

    void Add(PointNode *a, PointNode *b, const PointNode *left, const PointNode *right) {
        const int64_t dx = (int64_t)right->x - left->x, dy = (int64_t)right->y - left->y;
        const int set = dy == dx    ? kRising
                        : dy == -dx ? kFalling
                        : dy == 0   ? kFlat
                        : dy > 0    ? kOtherRising
                                    : kOtherFalling;
        const int64_t key = set == kFlat                            ? left->y
                            : set == kRising || set == kOtherRising ? (int64_t)left->y - left->x
                                                                    : (int64_t)left->y + left->x;
        added_[set].push_back(Entry{key, left->x, right->x, a, b});
    }
    template <class F>
    void Near(int set, int64_t lo, int64_t hi, int32_t x, F f) {
        std::vector<Entry> &held = held_[set], &added = added_[set];
        // A merge costs the held array's length and a query the batch's: batches of about
        // the square root of the held length keep both small.
        if (added.size() >= kMinBatch && added.size() * added.size() >= held.size())
            Merge(held, added, x);
        for (auto it =
                 std::lower_bound(held.begin(), held.end(), Entry{lo, 0, 0, nullptr, nullptr});
             it != held.end() && it->key <= hi; ++it)
            if (it->x2 >= x) f(*it);
        for (const Entry &e : added)
            if (e.key >= lo && e.key <= hi && e.x2 >= x) f(e);
    }

    // Merges the batch into the held array, dropping the edges passed at x from both.
    void Merge(std::vector<Entry> &held, std::vector<Entry> &added, int32_t x) {
        std::sort(added.begin(), added.end());
        merged_.clear();
        auto h = held.begin(), a = added.begin();
        while (h != held.end() || a != added.end()) {
            const Entry &e = a == added.end() || (h != held.end() && !(*a < *h)) ? *h++ : *a++;
            if (e.x2 >= x) merged_.push_back(e);
        }
        held.swap(merged_);
        added.clear();
    }

    static constexpr size_t kMinBatch = 8;
    std::vector<Entry> held_[kSets], added_[kSets], merged_;
};

// Pairs the edges complete at r with the open edges near them: a vertical side whose upper end
// is r and a horizontal edge whose right end is r with the open slopes, a slope whose right end
// is r with the open horizontal edges. In a two-layer run a slope crossing a vertical side of
// the other layer is paired too: the wedge between them lies outside both, however narrow.
void CompleteAgainstOpen(Run &u, OpenEdges &open, PointNode *l, PointNode *r, PointNode *m) {
    auto pair = [&](PointNode *a, PointNode *b, const PointNode *o) {
        const bool vertical = o->x == r->x, flat = o->y == r->y;
        if (vertical && o->y > r->y) return;
        if (!vertical && (o->x > r->x || (!flat && std::llabs((int64_t)o->x - r->x) !=
                                                       std::llabs((int64_t)o->y - r->y))))
            return;
        const int64_t x1 = std::min(a->x, b->x), y1 = std::min(a->y, b->y);
        const int64_t x2 = std::max(a->x, b->x), y2 = std::max(a->y, b->y);
        // A horizontal edge comes within the rule of the box only within w - 1 of it in y; a
        // slope's line passes within the rule only within the reach.
        const bool sloped = !vertical && !flat;
        open.Near(
            sloped, r->x, x1, x2, y1, y2, sloped ? u.w - 1 : u.reach,
            [&](PointNode *s, PointNode *e) {
                if (u.SameLayer(s, a)) return;
                // Edges running the same way, or square, mark nothing (EmitEdgePairViolation).
                if (DotSign((int64_t)b->x - a->x, (int64_t)b->y - a->y, (int64_t)e->x - s->x,
                            (int64_t)e->y - s->y) >= 0)
                    return;
                // Nor do edges with no end on the checked side of the other.
                auto beyond = [&](const PointNode *p, const PointNode *q, const PointNode *v) {
                    const int turn = CrossSign((int64_t)q->x - p->x, (int64_t)q->y - p->y,
                                               (int64_t)v->x - p->x, (int64_t)v->y - p->y);
                    return u.dist >= 1 ? turn < 0 : turn > 0;
                };
                if (!beyond(a, b, s) && !beyond(a, b, e) && !beyond(s, e, a) && !beyond(s, e, b))
                    return;
                // Only an edge that enters the box grown by the rule can come within it.
                if (std::max(s->x, e->x) <= x1 - u.w || std::min(s->x, e->x) >= x2 + u.w ||
                    std::max(s->y, e->y) <= y1 - u.w || std::min(s->y, e->y) >= y2 + u.w)
                    return;
                u.Emit(a, b, s, e, true);
            });
    };
    if (l) pair(l, r, l);
    if (m) pair(r, m, m);
}

// A horizontal edge and a 45-degree edge facing each other where one ends before the other
// begins in x are never neighbours in the active list. When the later one's left end r comes,
// the earlier one's right end is in the window, within the reach in y: each such edge is taken
// from its right end, once.
void ApartInX(Run &u, PointNode *r, PointNode *l, PointNode *m) {
    auto diagonal = [](const PointNode *a, const PointNode *b) {
        return a->x != b->x && std::llabs((int64_t)a->x - b->x) == std::llabs((int64_t)a->y - b->y);
    };
    auto flat = [](const PointNode *a, const PointNode *b) { return a->y == b->y; };
    auto later = [&](PointNode *a, PointNode *b, bool (*kind)(const PointNode *, const PointNode *),
                     bool (*other)(const PointNode *, const PointNode *)) {
        if (!kind(a, b)) return;
        u.window.Scan((int64_t)r->y - u.reach, (int64_t)r->y + u.reach, [&](PointNode *v) {
            if (u.SameLayer(v, r)) return;
            PointNode *vp = v->ringPrev, *vn = v->ringNext;
            if (vp && vp->x < v->x && other(vp, v)) u.Emit(a, b, vp, v, true);
            if (vn && vn->x < v->x && other(v, vn)) u.Emit(a, b, v, vn, true);
        });
    };
    using Pred = bool (*)(const PointNode *, const PointNode *);
    const Pred isDiagonal = diagonal, isFlat = flat;
    if (m && m->x > r->x) {
        later(r, m, isFlat, isDiagonal);
        later(r, m, isDiagonal, isFlat);
    }
    if (l && l->x > r->x) {
        later(l, r, isFlat, isDiagonal);
        later(l, r, isDiagonal, isFlat);
    }
}

// Pairs the vertical side a -> b (ring order) with the long slopes crossing its column
// within reach below or above it (those crossing the side are met as open edges when the
// side is complete). `caught(a2)` says whether the spanning edges at the slope's right end
// a2 pair it with the side, so that the pair is marked once.
template <class Caught>
void SideAcrossWindow(Run &u, OpenEdges &slopes, PointNode *a, PointNode *b, Caught caught) {
    const int64_t yb = std::min(a->y, b->y), yt = std::max(a->y, b->y);
    auto pair = [&](PointNode *s, PointNode *e) {
        if (u.SameLayer(s, a) || caught(s->x > e->x ? s : e)) return;
        u.Emit(a, b, s, e, true);
    };
    slopes.Crossing(a->x, u.w, yb, yt, u.reach, pair);
}

// The vertical sides at r going down, l -> r and r -> m, each paired as by SideAcrossWindow;
// caught(a, b, e) there for the side a -> b.
template <class Caught>
void SidesAcrossWindow(Run &u, OpenEdges &slopes, PointNode *l, PointNode *r, PointNode *m,
                       Caught caught) {
    if (l && l->x == r->x && l->y > r->y)
        SideAcrossWindow(u, slopes, l, r, [&](const PointNode *e) { return caught(l, r, e); });
    if (m && m->x == r->x && m->y > r->y)
        SideAcrossWindow(u, slopes, r, m, [&](const PointNode *e) { return caught(r, m, e); });
}

class Space45 final : public SpacePairs<true> {
  public:
    explicit Space45(Run &run) : SpacePairs<true>(run) {}

    template <class Line>
    void Inserted(Line &line, ActiveEdge *el) {
        SpacePairs<true>::Inserted(line, el);
        SpaceInsertedBeyond(run_, el, true);
    }
    template <class Line>
    void Event(Line &, PointNode *r, PointNode *nx) {
        if (!nx) return;
        Run &u = run_;
        Window &win = u.window;
        PointNode *l = r->ringPrev, *m = r->ringNext;
        if (!win.Empty()) {
            if (u.Edges()) Sides(r, l, m);
            if (u.Corners()) Corners(r, l, m, nx);
            if (u.Edges() && !u.Corners()) EndsFacing(r, l, m);
        }
        // A right side spanning r's height faces r's edges across the outside. An edge leaving
        // r downward to the right is taken here only when the side's foot lies below the
        // reach of Sides' scan. The spanning edges are collected only where they are asked
        // for: a later collection in the column takes the entries skipped, and the filter
        // drops the edges that no longer span, so the list read is the same.
        const bool fromAbove = l && l->y > r->y;
        const bool downRight = !fromAbove && m && m->y < r->y && m->x > r->x;
        if (u.Edges() && (fromAbove || downRight))
            win.CollectSpanning(r->y, [](PointNode *p) { return p->ringNext; });
        if (u.Edges() && (fromAbove || downRight) && !win.spanning.empty()) {
            win.FilterSpanning([&](PointNode *p, PointNode *q) {
                if (q->y <= r->y) return false;
                if (u.SameLayer(p, r)) return true;
                if (downRight && (int64_t)p->y >= (int64_t)r->y - u.reach) return true;
                if (Seg(p, q).Distance2(r->x, r->y) < (long double)u.w2) {
                    if (fromAbove) u.Emit(p, q, l, r, true);
                    if (m) u.Emit(p, q, r, m, true);
                }
                return true;
            });
        }
        if (u.Edges()) {
            // The spanning edges at a slope's right end e pair it with a right side a -> b
            // spanning e's height within w, unless e is the list's last vertex, which has no
            // event of its own here.
            auto caught = [&](PointNode *a, PointNode *b, const PointNode *e) {
                const PointNode *el = e->ringPrev;
                return e->listNext && a->y < b->y && (int64_t)e->x - a->x < u.w && a->y < e->y &&
                       e->y < b->y && el && el->y > e->y;
            };
            SidesAcrossWindow(u, open_, l, r, m, caught);
            open_.Opened(r);
            CompleteAgainstOpen(u, open_, l, r, m);
            if (!win.Empty()) ApartInX(u, r, l, m);
        }
        win.Insert(r);
    }
    template <class Line>
    void ColumnEnd(Line &, int32_t, PointNode *next) {
        if (next) run_.window.NextColumn(next->x, run_.w);
    }

  private:
    // Parallel 45-degree edges whose spans along them meet only in the ends that face each
    // other across the gap: the closed band beside either edge holds the other's end, a
    // point closer than the rule, though no piece of the edge. Marked as a thin strip from end
    // to end; with corners checked, the corner pair's box holds it.
    void EndsFacing(PointNode *r, PointNode *l, PointNode *m) {
        Run &u = run_;
        auto diagonal = [](const PointNode *a, const PointNode *b) {
            return a->x != b->x &&
                   std::llabs((int64_t)a->x - b->x) == std::llabs((int64_t)a->y - b->y);
        };
        if (!(l && diagonal(l, r)) && !(m && diagonal(r, m))) return;
        u.window.Scan((int64_t)r->y - u.w, (int64_t)r->y + u.w, [&](PointNode *v) {
            if (!v->ringPrev || !v->ringNext || u.SameLayer(v, r) || !diagonal(v, r) ||
                Dist2(v, r) >= u.w2)
                return;
            const int64_t dx = (int64_t)v->x - r->x, dy = (int64_t)v->y - r->y;
            // The edge a1 -> a2 (ring order) with its end e and far end o: along the
            // perpendicular of e -> f, with f strictly on its outside (right).
            auto across = [&](const PointNode *a1, const PointNode *a2, const PointNode *e,
                              const PointNode *o, const PointNode *f, int64_t &ox, int64_t &oy) {
                ox = (int64_t)o->x - e->x;
                oy = (int64_t)o->y - e->y;
                return diagonal(e, o) && DotSign(ox, oy, dx, dy) == 0 &&
                       CrossSign((int64_t)a2->x - a1->x, (int64_t)a2->y - a1->y,
                                 (int64_t)f->x - a1->x, (int64_t)f->y - a1->y) < 0;
            };
            int64_t rx, ry, vx, vy;
            const bool atR =
                (l && across(l, r, r, l, v, rx, ry)) || (m && across(r, m, r, m, v, rx, ry));
            if (!atR) return;
            if (!across(v->ringPrev, v, v, v->ringPrev, r, vx, vy) &&
                !across(v, v->ringNext, v, v->ringNext, r, vx, vy))
                return;
            if (DotSign(rx, ry, vx, vy) >= 0) return;
            AddEndsMarker(r, v);
        });
    }
    // The strip from r to v, grow to each side.
    void AddEndsMarker(const PointNode *r, const PointNode *v) {
        Run &u = run_;
        if (u.form == RegionForm::Open) {
            AddPieceRegion(u.out, Seg(r, r), Point(v->x, v->y), Point(v->x, v->y),
                           RegionStart::PieceStart, RegionForm::Open);
            return;
        }
        const int64_t dx = (int64_t)v->x - r->x, dy = (int64_t)v->y - r->y;
        int64_t nx = dx > 0 ? u.grow : -u.grow, ny = dy > 0 ? -u.grow : u.grow;
        if (CrossSign(dx, dy, nx, ny) < 0) nx = -nx, ny = -ny;
        auto at = [](const PointNode *p, int64_t ox, int64_t oy) {
            return Point(ClampCoord(p->x + ox), ClampCoord(p->y + oy));
        };
        const Point ps = at(r, -nx, -ny), pe = at(v, -nx, -ny);
        AddPieceRegion(u.out, Segment(ps.x, ps.y, pe.x, pe.y), at(r, nx, ny), at(v, nx, ny),
                       RegionStart::PieceStart, RegionForm::Closed);
    }

    void Sides(PointNode *r, PointNode *l, PointNode *m) {
        Run &u = run_;
        Window &win = u.window;
        if (l && l->y > r->y && l->x == r->x) {
            // A left side faces the rising edges left of it within the rule, each of which
            // has an end in the window within the reach below its bottom or above its top.
            // Each is taken once: from its upper end, or from its lower end where the upper
            // one is not scanned.
            const int64_t lo = (int64_t)r->y - u.reach, hi = (int64_t)l->y + u.reach;
            win.Scan(lo, hi, [&](PointNode *v) {
                if (u.SameLayer(v, r)) return;
                PointNode *vp = v->ringPrev, *vn = v->ringNext;
                if (vp && vp->y < v->y) u.Emit(l, r, vp, v, true);
                if (vn && v->y < vn->y &&
                    (vn->y > hi || (int64_t)vn->x + u.w <= r->x || Ahead(vn, r)))
                    u.Emit(l, r, v, vn, true);
            });
        } else if (l && l->y > r->y && l->x > r->x) {
            win.Scan(r->y, (int64_t)r->y + u.reach, [&](PointNode *v) {
                if (u.SameLayer(v, r)) return;
                PointNode *vp = v->ringPrev, *vn = v->ringNext;
                if (vp && vp->y < v->y) u.Emit(l, r, vp, v, true);
                if (vn && v->y < vn->y) u.Emit(l, r, v, vn, true);
            });
        }
        if (l && l->y > r->y && l->x >= r->x) {
            if (l->x == r->x && m && l->x < m->x) {
                int64_t low = (int64_t)r->y - u.reach;
                win.ScanDown(
                    win.From(r->y), [&](PointNode *v) { return v->y > low; },
                    [&](PointNode *v) {
                        PointNode *vn = v->ringNext;
                        if (u.SameLayer(v, r) || !vn || !(v->y < vn->y && vn->x < v->x)) return;
                        if (u.Emit(v, vn, l, r, false)) u.Emit(v, vn, r, m, false);
                    });
            }
        }
        if (m && m->y < r->y && m->x >= r->x) {
            if (m->x == r->x) {
                if (l && r->x < l->x)
                    ScanUp(win, win.From(r->y), (int64_t)r->y + u.reach, [&](PointNode *v) {
                        PointNode *vp = v->ringPrev;
                        if (u.SameLayer(v, r) || !vp || !(vp->y < v->y && vp->x < v->x)) return;
                        if (u.Emit(vp, v, r, m, false)) u.Emit(vp, v, l, r, false);
                    });
            } else {
                win.Scan((int64_t)r->y - u.reach, r->y, [&](PointNode *v) {
                    if (u.SameLayer(v, r)) return;
                    PointNode *vp = v->ringPrev, *vn = v->ringNext;
                    if (vp && vp->y < v->y) u.Emit(r, m, vp, v, true);
                    if (vn && v->y < vn->y) u.Emit(r, m, v, vn, true);
                });
            }
        }
    }

    void Corners(PointNode *r, PointNode *l, PointNode *m, PointNode *nx) {
        Run &u = run_;
        if (!l || !m) return;
        if (!((r->x < l->x && m->y < r->y) || (r->y < l->y && r->x <= m->x))) return;
        if (Turn(l, r, m) <= 0) return;
        Box b = CornerBox(l, r, u.dist, u.dist);
        bool facing = l->x < r->x || l->x < m->x;
        u.window.Scan(b.y1, b.y2, [&](PointNode *v) {
            if (v == m || !v->ringPrev || !v->ringNext || u.SameLayer(v, r)) return;
            if (CornerCandidate(v, facing) && Dist2(v, r) < u.w2)
                AddCornerMarker(u.out, r, v, u.grow);
        });
        PointNode *np = nx->ringPrev;
        if (np && r->x < l->x && nx->x == r->x && np->x < r->x && (int64_t)nx->y - r->y < u.w &&
            !u.SameLayer(nx, r))
            AddCornerMarker(u.out, r, nx, u.grow);
    }

    OpenEdges open_;
};

class Width45 final : public WidthPairs<true> {
  public:
    explicit Width45(Run &run) : WidthPairs<true>(run) {}

    // A bottom edge and a top edge become neighbours also when the last edge between them to
    // leave is a top edge: a short bottom edge and a 45-degree top edge meeting it can end in
    // one column, the bottom one first.
    template <class Line>
    void Removed(Line &line, PointNode *s, PointNode *e, bool forward, ActiveEdge *below) {
        WidthPairs<true>::Removed(line, s, e, forward, below);
        if (!forward) WidthRemoved(run_, s, e, true, below, true);
    }

    template <class Line>
    void Event(Line &, PointNode *r, PointNode *nx) {
        // The list's last vertex is handled too: a vertical right side ending the rightmost
        // column is scanned from its top, and nothing after it would do so.
        Run &u = run_;
        Window &win = u.window;
        PointNode *l = r->ringPrev, *m = r->ringNext;
        // A spike's tip marks its own corner, with or without neighbours in the window (the
        // tip may come first or stand alone in its column).
        if (u.Edges()) AcuteCorner(r, l, m);
        if (!win.Empty()) {
            if (u.Edges()) Sides(r, l, m);
            if (u.Corners()) Corners(r, l, m, nx);
        }
        // A left side spanning r's height faces r's edges across the inside. An edge arriving
        // at r from below on the right is taken here only when the side's foot lies below the
        // reach of Sides' scan. The spanning edges are collected only where asked for, as in
        // SweepSpace45.
        const bool upward = m && m->y > r->y;
        const bool fromRight = !upward && l && l->y < r->y && l->x > r->x;
        if (u.Edges() && (upward || fromRight))
            win.CollectSpanning(r->y, [](PointNode *p) { return p->ringPrev; });
        if (u.Edges() && (upward || fromRight) && !win.spanning.empty()) {
            win.FilterSpanning([&](PointNode *p, PointNode *q) {
                if (q->y <= r->y) return false;
                if (fromRight && (int64_t)p->y >= (int64_t)r->y - u.reach) return true;
                if (Seg(q, p).Distance2(r->x, r->y) < (long double)u.w2) {
                    if (l) u.Emit(q, p, l, r, true);
                    if (upward) u.Emit(q, p, r, m, true);
                }
                return true;
            });
        }
        if (u.Edges()) {
            // The spanning edges at a slope's right end e pair it with a left side a -> b
            // spanning e's height within w.
            auto caught = [&](PointNode *a, PointNode *b, const PointNode *e) {
                const PointNode *em = e->ringNext;
                return a->y > b->y && (int64_t)e->x - a->x < u.w && b->y < e->y && e->y < a->y &&
                       em && em->y > e->y;
            };
            SidesAcrossWindow(u, open_, l, r, m, caught);
            open_.Opened(r);
            CompleteAgainstOpen(u, open_, l, r, m);
            if (!win.Empty()) ApartInX(u, r, l, m);
        }
        win.Insert(r);
    }
    template <class Line>
    void ColumnEnd(Line &, int32_t, PointNode *next) {
        if (next) run_.window.NextColumn(next->x, run_.w);
    }

  private:
    // The two edges of a convex corner sharper than a right angle are closer than any width
    // near it; nothing else pairs them when one is vertical.
    void AcuteCorner(PointNode *r, PointNode *l, PointNode *m) {
        if (!l || !m || Turn(l, r, m) <= 0) return;
        int64_t dot = ((int64_t)l->x - r->x) * ((int64_t)m->x - r->x) +
                      ((int64_t)l->y - r->y) * ((int64_t)m->y - r->y);
        if (dot <= 0) return;
        if (run_.form == RegionForm::Closed)
            AddAcuteCornerMarker(Seg(l, r), Seg(r, m), (int32_t)run_.w, run_.out);
        else
            run_.Emit(l, r, r, m, true);
    }
    void Sides(PointNode *r, PointNode *l, PointNode *m) {
        Run &u = run_;
        Window &win = u.window;
        if (l && l->y < r->y && l->x == r->x) {
            // A right side faces the falling edges left of it within the width, each of which
            // has an end in the window within the reach below its bottom or above its top.
            // Each is taken once: from its upper end, or from its lower end where the upper
            // one is not scanned.
            const int64_t lo = (int64_t)l->y - u.reach, hi = (int64_t)r->y + u.reach;
            win.Scan(lo, hi, [&](PointNode *v) {
                PointNode *vp = v->ringPrev, *vn = v->ringNext;
                if (vn && vn->y < v->y) u.Emit(l, r, v, vn, true);
                if (vp && v->y < vp->y &&
                    (vp->y > hi || (int64_t)vp->x + u.w <= r->x || Ahead(vp, r)))
                    u.Emit(l, r, vp, v, true);
            });
        } else if (l && l->y < r->y && l->x > r->x) {
            win.Scan((int64_t)r->y - u.reach, r->y, [&](PointNode *v) {
                PointNode *vp = v->ringPrev, *vn = v->ringNext;
                if (vn && vn->y < v->y) u.Emit(l, r, v, vn, true);
                if (vp && v->y < vp->y) u.Emit(l, r, vp, v, true);
                // A sloped side faces bottom edges beside it too, not only those below it
                // in the active list: an edge ending before the side begins in x is never
                // its neighbour there. Each is taken once: from its right end, or from its
                // left end while the right one is still ahead.
                if (vp && vp->y == v->y && vp->x < v->x) u.Emit(l, r, vp, v, true);
                if (vn && vn->y == v->y && vn->x > v->x && Ahead(vn, r)) u.Emit(l, r, v, vn, true);
            });
        }
        if (l && l->y < r->y && l->x >= r->x) {
            if (l->x == r->x && m && l->x < m->x) {
                Window::Iter it = win.From((int64_t)r->y + 1);
                ScanUp(win, it, (int64_t)r->y + u.reach, [&](PointNode *v) {
                    PointNode *vn = v->ringNext;
                    if (!vn || !(vn->y < v->y && vn->x < v->x)) return;
                    if (u.Emit(v, vn, l, r, false)) u.Emit(v, vn, r, m, false);
                });
            }
        }
        if (m && m->y > r->y && m->x >= r->x) {
            if (m->x == r->x) {
                if (l && r->x < l->x) {
                    int64_t low = (int64_t)r->y - u.reach;
                    win.ScanDown(
                        win.From(r->y), [&](PointNode *v) { return v->y > low; },
                        [&](PointNode *v) {
                            PointNode *vp = v->ringPrev;
                            if (!vp || !(v->y < vp->y && vp->x < v->x)) return;
                            if (u.Emit(vp, v, r, m, false)) u.Emit(vp, v, l, r, false);
                        });
                }
            } else {
                win.Scan(r->y, (int64_t)r->y + u.reach, [&](PointNode *v) {
                    PointNode *vp = v->ringPrev, *vn = v->ringNext;
                    if (vn && vn->y < v->y) u.Emit(r, m, v, vn, true);
                    if (vp && v->y < vp->y) u.Emit(r, m, vp, v, true);
                    // Top edges beside the sloped side, as for the side arriving above.
                    if (vn && vn->y == v->y && vn->x < v->x) u.Emit(r, m, v, vn, true);
                    if (vp && vp->y == v->y && vp->x > v->x && Ahead(vp, r))
                        u.Emit(r, m, vp, v, true);
                });
            }
        }
        // A left side (coming down) against sloped edges facing it from its right: one that
        // rises from below the side's bottom, or falls from above its top, and starts left of
        // the side or in its column is in the window only now, when the side's vertices come;
        // its own scans ran before the side was there.
        if (l && l->x == r->x && l->y > r->y)
            win.Scan((int64_t)r->y - u.reach, r->y, [&](PointNode *v) {
                PointNode *vn = v->ringNext;
                if (vn && vn->x > v->x && vn->y > v->y) u.Emit(l, r, v, vn, true);
            });
        if (m && m->x == r->x && m->y < r->y)
            win.Scan(r->y, (int64_t)r->y + u.reach, [&](PointNode *v) {
                PointNode *vp = v->ringPrev;
                if (vp && vp->x > v->x && vp->y < v->y) u.Emit(r, m, vp, v, true);
            });
    }

    void Corners(PointNode *r, PointNode *l, PointNode *m, PointNode *nx) {
        Run &u = run_;
        if (!l || !m) return;
        if (!((r->x < l->x && r->y < m->y) || (l->y < r->y && r->x <= m->x))) return;
        if (Turn(l, r, m) >= 0) return;
        Box b = CornerBox(l, r, (int32_t)u.w, u.dist);
        bool facing = l->x < r->x || l->x < m->x;
        u.window.Scan(b.y1, b.y2, [&](PointNode *v) {
            if (!v->ringPrev || !v->ringNext) return;
            if (CornerCandidate(v, facing) && Dist2(v, r) < u.w2)
                AddCornerMarker(u.out, r, v, u.grow);
        });
        if (!nx) return;
        PointNode *np = nx->ringPrev;
        if (np && l->y < r->y && nx->x == r->x && np->y > nx->y && (int64_t)nx->y - r->y < u.w)
            AddCornerMarker(u.out, r, nx, u.grow);
    }

    OpenEdges open_;
};

// SweepSpace45 with the rising edges of the window kept in a one-dimension range tree over
// their y spans, rebuilt at every column change, instead of collected per vertex.
class Space45Tree final : public SpacePairs<true> {
  public:
    Space45Tree(Run &run, const Box &area) : SpacePairs<true>(run), rule_(1) {
        rule_.lo[0] = area.y1;
        rule_.hi[0] = area.y2;
        tree_.Init(rule_);
    }

    template <class Line>
    void Inserted(Line &line, ActiveEdge *el) {
        SpacePairs<true>::Inserted(line, el);
        SpaceInsertedBeyond(run_, el, true);
    }
    template <class Line>
    void Event(Line &, PointNode *r, PointNode *nx) {
        if (!nx) return;
        Run &u = run_;
        PointNode *l = r->ringPrev, *m = r->ringNext;
        if (!u.window.Empty()) {
            if (u.Edges()) {
                if (l && l->y > r->y) Side(r, l, r, l);
                if (m && m->y < r->y) Side(r, r, m, m);
            }
            if (u.Corners()) Corners(r, l, m);
        }
        // The tree holds only the window's edges; the long slopes are met as in SweepSpace45,
        // a pair found twice marking the same region.
        if (u.Edges()) {
            SidesAcrossWindow(u, open_, l, r, m,
                              [](PointNode *, PointNode *, const PointNode *) { return false; });
            open_.Opened(r);
            CompleteAgainstOpen(u, open_, l, r, m);
            if (!u.window.Empty()) ApartInX(u, r, l, m);
        }
        u.window.Insert(r);
    }
    template <class Line>
    void ColumnEnd(Line &, int32_t, PointNode *next) {
        if (!next) return;
        run_.window.NextColumn(next->x, run_.w);
        Rebuild();
    }

  private:
    // The side (a -> b) of r with its far end `o` (l arriving from above, or m leaving
    // downward): the y band of the window it can face, scanned, then the tree's edges that
    // span the band without an end in the scanned box.
    void Side(PointNode *r, PointNode *a, PointNode *b, PointNode *o) {
        Run &u = run_;
        int64_t ylo, yhi;
        if (o->x == r->x) {
            ylo = std::min(a->y, b->y);
            yhi = std::max(a->y, b->y);
        } else {
            Segment s = Seg(a, b).Shifted(u.dist);
            auto yAt = [&](int64_t x) {
                return (int64_t)EdgeYAt(s.x1, s.y1, s.x2, s.y2, ClampCoord(x));
            };
            if (o == a) {  // arriving from above
                if (r->x < a->x) {
                    ylo = r->y;
                    yhi = std::min(yAt(r->x), (int64_t)s.y1);
                } else {
                    ylo = std::max(yAt(a->x), (int64_t)s.y2);
                    yhi = a->y;
                }
            } else if (b->x < r->x) {  // leaving downward to the left
                ylo = std::max((int64_t)b->y, yAt((int64_t)r->x - u.w));
                yhi = s.y1;
            } else {
                ylo = std::max((int64_t)s.y2, yAt(r->x));
                yhi = r->y;
            }
        }
        u.window.Scan(ylo, yhi, [&](PointNode *v) {
            PointNode *vp = v->ringPrev, *vn = v->ringNext;
            if (vp && vp->y <= v->y) u.Emit(a, b, vp, v, true);
            if (vn && v->y <= vn->y) u.Emit(a, b, v, vn, true);
        });
        if (tree_.Count() == 0) return;
        RangeRule q(1);
        q.lo[0] = ClampCoord(ylo - u.w);
        q.hi[0] = ClampCoord(yhi + u.w);
        auto inBox = [&](const PointNode *p) {
            // The window keeps the vertices less than w left of the sweep line.
            return p->x > (int64_t)r->x - u.w && p->x <= r->x && p->y >= ylo && p->y <= yhi;
        };
        for (DBSearchNNode *it = tree_.FirstMatch(q); it; it = tree_.NextMatch(it, q)) {
            PointNode *v = static_cast<PointNode *>(static_cast<void *>(it->values));
            PointNode *w = v->ringPrev;
            if (!inBox(v) && !inBox(w)) u.Emit(a, b, w, v, true);
        }
    }

    void Corners(PointNode *r, PointNode *l, PointNode *m) {
        Run &u = run_;
        if (!l || !m) return;
        if (!(r->x < l->x || r->y < l->y)) return;
        if (Turn(l, r, m) <= 0) return;
        Box bx = CornerBox(l, r, u.dist, u.dist);
        bool facing = l->x < r->x || l->x < m->x;
        u.window.Scan((int64_t)bx.y1 + 1, (int64_t)bx.y2 - 1, [&](PointNode *v) {
            if (!v->ringPrev || !v->ringNext) return;
            if (CornerCandidate(v, facing) && Dist2(v, r) < u.w2)
                AddCornerMarker(u.out, r, v, u.grow);
        });
    }

    // The rising edges of the pruned window's vertices, keyed by their y span; an edge with
    // both ends in the window goes in twice. Edges that run on past the sweep line go in as
    // well: a vertical side below or above such an edge has no other way to meet it.
    void Rebuild() {
        Window &win = run_.window;
        tree_.Clear();
        if (win.Empty()) {
            tree_.Init(rule_);
            return;
        }
        rule_.lo[0] = win.Begin()->y;
        rule_.hi[0] = std::prev(win.End())->y;
        tree_.Init(rule_);
        RangeRule item(1);
        auto add = [&](PointNode *lo, PointNode *hi) {
            item.lo[0] = lo->y;
            item.hi[0] = hi->y;
            // The tree holds the node as an opaque pointer, never read as integers; a cast
            // straight from the packed node would read as an unaligned access.
            void *node = hi;
            item.values = static_cast<int32_t *>(node);
            tree_.Insert(item);
        };
        for (Window::Iter it = win.Begin(); it != win.End(); ++it) {
            PointNode *p = it->p, *pu = p->ringPrev, *q = p->ringNext;
            if (pu && pu->y < p->y) add(pu, p);
            if (q && p->y < q->y) add(p, q);
        }
    }

    RangeRule rule_;
    DBSearchN tree_;
    OpenEdges open_;
};

}  // namespace

void SweepSpace45(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                  CheckKind kind, bool twoLayer) {
    Run run(out, dist, grow, form, kind, twoLayer);
    Space45 eval(run);
    RunSweep(in, eval);
}

void SweepWidth45(PointList &in, PointList &out, int32_t dist, int32_t grow, RegionForm form,
                  CheckKind kind) {
    Run run(out, dist, grow, form, kind, false);
    Width45 eval(run);
    RunSweep(in, eval);
}

void SweepSpace45Tree(PointList &in, const Box &area, PointList &out, int32_t dist, int32_t grow,
                      RegionForm form, CheckKind kind) {
    Run run(out, dist, grow, form, kind, false);
    Space45Tree eval(run, area);
    RunSweep(in, eval);
}
