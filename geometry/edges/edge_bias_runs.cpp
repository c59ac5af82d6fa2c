// The clean-up of edge values before the bias: joins, smoothing windows and absorbing of
// short pieces. Terms as in edge_bias.h.
#include <cmath>

#include "geometry/edges/edge_bias.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/wide_int.h"

namespace {

// Marked and Deleted are flag bits; a Deleted node stays in the list, and its list link stays
// valid, until PurgeDeleted, so list walks must skip it themselves.
inline bool IsMarked(const PointNode *n) {
    return (n->flags & PointNode::Marked) != 0;
}
inline bool IsDeleted(const PointNode *n) {
    return (n->flags & PointNode::Deleted) != 0;
}

inline int64_t Distance2(const PointNode *a, const PointNode *b) {
    int64_t dx = int64_t{b->x} - a->x, dy = int64_t{b->y} - a->y;
    return dx * dx + dy * dy;
}

inline long double Length(const PointNode *a, const PointNode *b) {
    return std::sqrt(static_cast<long double>(Distance2(a, b)));
}

// Compares squared lengths so that no root is taken: a2 is minLength squared, so Far means at
// least minLength apart.
inline bool Far(const PointNode *a, const PointNode *b, int64_t a2) {
    return Distance2(a, b) >= a2;
}

// The first node after q (along ringNext) that is far from q or marked; q itself when the
// ring holds neither.
PointNode *FirstFarOrMarked(PointNode *q, int64_t a2) {
    // The walk also ends at a missing ring next, the end of an open chain, and then returns q as
    // if nothing were found.
    for (PointNode *r = q->ringNext; r && r != q; r = r->ringNext)
        if (IsMarked(r) || Far(q, r, a2)) return r;
    return q;
}

PointNode *FirstFarOrMarkedBefore(PointNode *q, int64_t a2) {
    for (PointNode *r = q->ringPrev; r && r != q; r = r->ringPrev)
        if (IsMarked(r) || Far(q, r, a2)) return r;
    return q;
}

PointNode *NextMarked(PointNode *q) {
    for (PointNode *r = q->ringNext; r && r != q; r = r->ringNext)
        if (IsMarked(r)) return r;
    return q;
}

// Flags the nodes strictly between p and q Deleted and links p to q.
void DeleteBetween(PointNode *p, PointNode *q) {
    // Stops at p as well, so a q that is not on p's ring does not make it loop. The flagged nodes
    // keep their own links until they are purged.
    for (PointNode *r = p->ringNext; r && r != q && r != p; r = r->ringNext)
        r->flags |= PointNode::Deleted;
    PointNode::Link(p, q);
}

// Joins the pieces s..t as `join` says (t is past the last one).
void Join(PointList &list, PointNode *s, PointNode *t, EdgeValueJoin join) {
    if (join == EdgeValueJoin::Mean)
        MergeEdgesByMean(list, s, t);
    else
        MergeEdgesByMinMax(list, s, t, join == EdgeValueJoin::Max);
}

// Joins s..t, unless t directly follows s.
bool JoinByMode(PointList &list, PointNode *s, PointNode *t, EdgeValueJoin join) {
    // Both cases are a single piece or none, so there is nothing to join. The bool is added to the
    // callers' counts, one per join.
    if (s == t || s->ringNext == t) return false;
    Join(list, s, t, join);
    return true;
}

// A new unmarked node at (x, y) linked into the ring between a and a's ring next, carrying
// `value`'s value.
PointNode *InsertAfter(PointList &list, PointNode *a, int32_t x, int32_t y,
                       const PointNode *value) {
    PointNode *n = list.AddPoint(x, y);
    PointNode *b = a->ringNext;
    PointNode::Link(a, n);
    PointNode::Link(n, b);
    CopyEdgeValue(n, value);
    return n;
}

}  // namespace

// q's own piece is left out: the pieces are p, p->ringNext, and so on up to the node before q.
// Values 3, -2, 5 give -2 for the minimum and 5 for the maximum, stored on p before p is linked
// straight to q.
PointNode *MergeEdgesByMinMax(PointList &list, PointNode *p, PointNode *q, bool max) {
    (void)list;
    int32_t best = EdgeValue(p);
    for (PointNode *r = p->ringNext; r && r != q && r != p; r = r->ringNext) {
        int32_t v = EdgeValue(r);
        if (max ? v > best : v < best) best = v;
    }
    SetEdgeValue(p, best);
    DeleteBetween(p, q);
    return p;
}

// Example: (0,0)->(30,0)->(30,40) with both values 10 gives sum 300+400=700. The straight distance
// is 50, so 700/50=14, which is clamped to hi=10. If the pieces ran in line, the divisor would
// equal the path and no clamp would be needed.
PointNode *MergeEdgesByMean(PointList &list, PointNode *p, PointNode *q) {
    (void)list;
    long double sum = 0, path = 0;
    int32_t lo = EdgeValue(p), hi = lo;
    PointNode *r = p;
    do {
        PointNode *next = r->ringNext;
        if (!next) break;
        long double len = Length(r, next);
        int32_t v = EdgeValue(r);
        sum += len * v;
        path += len;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        r = next;
    } while (r != q && r != p);
    long double straight = Length(p, q);
    long double divisor = straight > 0 ? straight : path;
    int64_t mean = divisor > 0 ? RoundHalfAway(sum / divisor) : EdgeValue(p);
    // Dividing by the straight distance overstates pieces that bend: keep within the values.
    if (mean < lo) mean = lo;
    if (mean > hi) mean = hi;
    SetEdgeValue(p, static_cast<int32_t>(mean));
    DeleteBetween(p, q);
    return p;
}

int MergeEdgeValueRun(PointList &list, PointNode *q, EdgeValueJoin join, int32_t guard,
                      int32_t tolerance) {
    int count = 0;
    // Every following piece r is compared with q's current value, which a join has already
    // changed. With tolerance 2, q=5 and r=7 join, but a next piece of 8 would stop the run if the
    // join left q at 5.
    for (PointNode *r = q->ringNext; r && r != q && !IsMarked(r);) {
        PointNode *next = r->ringNext;
        // With guard, the run stops before the piece that ends at a marked node, which is the last
        // guard piece of the input edge.
        if (!next || (guard != 0 && IsMarked(next))) break;
        int64_t diff = int64_t{EdgeValue(q)} - EdgeValue(r);
        if (diff < 0) diff = -diff;
        if (diff > tolerance) break;
        // Equal values only unlink r, so no value is recomputed. Unequal values fold r's piece
        // into q's through q->next.
        if (EdgeValue(q) == EdgeValue(r)) {
            r->flags |= PointNode::Deleted;
            PointNode::Link(q, next);
        } else {
            Join(list, q, next, join);
        }
        r = next;
        ++count;
    }
    return count;
}

int MergeEdgeValueRuns(PointList &list, EdgeValueJoin join, int32_t guard, int32_t tolerance) {
    int count = 0;
    for (PointNode *n = list.head; n; n = n->listNext) {
        // Runs start at the piece before each unmarked node, so a run never starts at or crosses a
        // corner. Nodes deleted by earlier runs in this pass are still on the list and are skipped
        // here.
        if (IsDeleted(n) || IsMarked(n) || !n->ringPrev || !n->ringNext) continue;
        if (guard != 0 && (IsMarked(n->ringPrev) || IsMarked(n->ringNext))) continue;
        count += MergeEdgeValueRun(list, n->ringPrev, join, guard, tolerance);
    }
    list.PurgeDeleted();
    return count;
}

// At each corner q, the first guard piece q->next takes the value of the piece after it, and the
// last guard piece, which ends at q, takes the value of the piece before it.
int PropagateEdgeValues(PointList &list, EdgeValueJoin join) {
    for (PointNode *q = list.head; q; q = q->listNext) {
        if (!IsMarked(q) || IsDeleted(q) || !q->ringNext || !q->ringPrev) continue;
        if (!IsMarked(q->ringNext)) CopyEdgeValue(q, q->ringNext);
        PointNode *r = q->ringPrev;
        if (!IsMarked(r) && r->ringPrev) CopyEdgeValue(r, r->ringPrev);
    }
    // Tolerance 0 lets only equal neighbours join, and they are only unlinked, so the copied
    // values stay as they are.
    return MergeEdgeValueRuns(list, join, 0, 0);
}

int SmoothEdgeValues(PointList &list, int32_t minLength, int32_t guard, EdgeValueJoin join) {
    const int64_t a2 = int64_t{minLength} * minLength;
    int count = 0;
    for (PointNode *q = list.head; q; q = q->listNext) {
        if (IsDeleted(q) || !IsMarked(q) || !q->ringNext || IsMarked(q->ringNext)) continue;
        // s is the start of the current window. With guard, it begins past the first guard piece.
        PointNode *s = guard != 0 ? q->ringNext : q;
        PointNode *r = NextMarked(q);
        if (r == q) continue;  // no second corner: no input edge to window
        // An input edge shorter than two windows becomes one piece.
        if (4 * a2 > Distance2(q, r)) {
            count += JoinByMode(list, s, guard != 0 ? r->ringPrev : r, join);
            continue;
        }
        // Example: along x with nodes every 5 from the corner at 0 to the corner at 35, and
        // minLength 10, the windows become 0-10 and 10-20. At p=30 the corner at 35 is only 5
        // away, so s stays at 20 and the last window is 20-35.
        PointNode *p = FirstFarOrMarked(q, a2);
        if (IsMarked(p)) {
            count += JoinByMode(list, s, guard != 0 ? p->ringPrev : p, join);
            continue;
        }
        count += JoinByMode(list, s, p, join);
        for (;;) {
            // With guard, p's piece is the last guard piece, which stays on its own.
            if (guard != 0 && IsMarked(p->ringNext)) break;
            PointNode *t = FirstFarOrMarked(p, a2);
            // No far or marked node is left on an open chain, so the windowing stops.
            if (t == p) break;
            if (IsMarked(t)) {
                // The last window joins the one before unless it is long enough by itself.
                if (Far(p, t, a2)) s = p;
                if (guard != 0) t = t->ringPrev;
                // A target equal to s or right after it would be a single piece, so nothing is
                // joined.
                if (t != s && t != s->ringNext) count += JoinByMode(list, s, t, join);
                break;
            }
            count += JoinByMode(list, p, t, join);
            s = p;
            p = t;
        }
    }
    list.PurgeDeleted();
    // Neighbouring windows that came out with equal values become one piece.
    MergeEdgeValueRuns(list, join, guard, 0);
    return count;
}

int AverageEdgeValueRuns(PointList &list, int32_t guard) {
    int count = 0;
    for (PointNode *p = list.head; p; p = p->listNext) {
        if (IsDeleted(p) || !IsMarked(p) || !p->ringNext || IsMarked(p->ringNext)) continue;
        PointNode *q = guard != 0 ? p->ringNext : p;
        PointNode *next = q->ringNext;
        int pieces = 1;
        // Up to the next corner, or with guard up to the start of its guard piece.
        while (!IsMarked(next) && !(guard != 0 && IsMarked(next->ringNext))) {
            next = next->ringNext;
            ++pieces;
        }
        if (pieces > 1) {
            MergeEdgesByMean(list, q, next);
            ++count;
        }
    }
    list.PurgeDeleted();
    MergeEdgeValueRuns(list, EdgeValueJoin::Mean, guard, 0);
    return count;
}

void AbsorbAfterCorner(PointList &list, PointNode *q, int32_t minLength, int32_t guard) {
    const int64_t a2 = int64_t{minLength} * minLength;
    PointNode *r = FirstFarOrMarked(q, a2);
    if (r == q) return;
    if (!IsMarked(r)) {
        int64_t d = static_cast<int64_t>(Length(q, r));
        // d is truncated. Example: minLength 10 and d=25 give 15>=10, so a new node on the piece
        // before r ends the window near minLength. With d=18 the window runs to r.
        if (d - minLength >= minLength) {
            PointNode *before = r->ringPrev;
            int32_t x, y;
            Segment(before->x, before->y, r->x, r->y)
                .PointBeyond(static_cast<int32_t>(minLength - d), 1, x, y);
            r = InsertAfter(list, before, x, y, before);
        }
    } else if (guard != 0) {
        // A marked r with guard moves back one node, so that the last guard piece of the next
        // stretch stays out.
        r = r->ringPrev;
    }
    if (r != q && r != q->ringNext) MergeEdgesByMean(list, q, r);
}

void AbsorbBeforeCorner(PointList &list, PointNode *q, int32_t minLength, int32_t guard) {
    const int64_t a2 = int64_t{minLength} * minLength;
    // With guard, the walk starts at the start of the guard piece that ends at q, so that guard
    // piece is not joined.
    if (guard != 0) q = q->ringPrev;
    PointNode *r = FirstFarOrMarkedBefore(q, a2);
    if (r == q) return;
    if (!IsMarked(r)) {
        int64_t d = static_cast<int64_t>(Length(q, r));
        if (d - minLength >= minLength) {
            PointNode *after = r->ringNext;
            int32_t x, y;
            Segment(r->x, r->y, after->x, after->y)
                .PointBeyond(static_cast<int32_t>(minLength - d), 0, x, y);
            r = InsertAfter(list, r, x, y, r);
        }
    } else if (guard != 0) {
        r = r->ringNext;
    }
    if (r != q && r->ringNext != q) MergeEdgesByMean(list, r, q);
}

int AbsorbShortEdges(PointList &list, int32_t minLength, int32_t guard) {
    const int64_t a2 = int64_t{minLength} * minLength;
    int count = 0;
    for (PointNode *p = list.head; p; p = p->listNext) {
        // Pieces that are a whole input edge (both ends marked) are skipped. With guard, the guard
        // pieces are skipped as well.
        if (IsDeleted(p) || !p->ringNext || !p->ringPrev) continue;
        if (IsMarked(p) && IsMarked(p->ringNext)) continue;
        if (guard != 0 && (IsMarked(p) || IsMarked(p->ringNext))) continue;
        PointNode *cur = p;
        // Each round joins at least one node away; a window that needed a new node is about
        // minLength long and ends the rounds.
        for (int guardRounds = 0; guardRounds < 1000000; ++guardRounds) {
            if (IsDeleted(cur) || Distance2(cur, cur->ringNext) >= a2) break;
            PointNode *prev = cur->ringPrev, *m = cur->ringNext;
            // A ring of three or fewer nodes is left as it is rather than shrunk further.
            if (PointList::RingSize(cur) <= 3) break;
            if (IsMarked(cur) || (guard != 0 && IsMarked(prev))) {
                AbsorbAfterCorner(list, IsMarked(cur) ? cur : prev, minLength, guard);
                ++count;
                break;
            }
            if (IsMarked(m)) {
                AbsorbBeforeCorner(list, m, minLength, guard);
                ++count;
                break;
            }
            if (guard != 0 && IsMarked(m->ringNext)) {
                AbsorbBeforeCorner(list, m->ringNext, minLength, guard);
                ++count;
                break;
            }
            // The short piece joins its shorter neighbour. h is that neighbour's length plus the
            // short piece's length, each truncated.
            int64_t v = Distance2(prev, cur), t = Distance2(m, m->ringNext);
            int64_t shorter = v <= t ? v : t;
            int64_t h =
                static_cast<int64_t>(std::sqrt(static_cast<long double>(shorter)) +
                                     std::sqrt(static_cast<long double>(Distance2(cur, m))));
            // Example: minLength 10, a piece of 4, and neighbours of 30 before and 12 after give
            // h=16. Since 6<10, no node is inserted and cur->m->next becomes one piece of 16,
            // which ends the rounds at the next check.
            bool inserted = h - minLength >= minLength;
            int32_t x, y;
            ++count;
            if (v <= t) {
                PointNode *from = prev;
                if (inserted) {
                    Segment(prev->x, prev->y, cur->x, cur->y)
                        .PointBeyond(static_cast<int32_t>(minLength - h), 0, x, y);
                    from = InsertAfter(list, prev, x, y, prev);
                }
                // The joined piece starts at `from`, so the next round measures that piece.
                cur = MergeEdgesByMean(list, from, m);
            } else {
                PointNode *to = m->ringNext;
                if (inserted) {
                    Segment(m->x, m->y, to->x, to->y)
                        .PointBeyond(static_cast<int32_t>(minLength - h), 1, x, y);
                    to = InsertAfter(list, m, x, y, m);
                }
                MergeEdgesByMean(list, cur, to);
            }
            if (inserted) break;
        }
    }
    list.PurgeDeleted();
    MergeEdgeValueRuns(list, EdgeValueJoin::Mean, guard, 0);
    return count;
}

int DropTinyEdges(PointList &list, int32_t minLength) {
    const int64_t a2 = int64_t{minLength} * minLength;
    // Horizontal or vertical steps in the same axis count as in line without a cross product. A
    // zero cross sign also accepts a step that turns straight back.
    auto inLine = [](const PointNode *a, const PointNode *b, const PointNode *c) {
        int64_t ux = int64_t{b->x} - a->x, uy = int64_t{b->y} - a->y;
        int64_t vx = int64_t{c->x} - b->x, vy = int64_t{c->y} - b->y;
        if (uy == 0 && vy == 0) return true;
        if (ux == 0 && vx == 0) return true;
        return CrossSign(ux, uy, vx, vy) == 0;
    };
    int removed = 0;
    for (PointNode *q = list.head; q; q = q->listNext) {
        if (IsDeleted(q) || !q->ringNext || !q->ringPrev) continue;
        PointNode *s = q->ringNext, *e = q->ringPrev, *m = s->ringNext;
        // Only a piece q->s shorter than minLength is handled. e->q is the piece before it and
        // s->m the piece after it.
        if (!m || Distance2(q, s) >= a2) continue;
        if (e == s || m == q || m == e) continue;  // a ring of three or fewer keeps its nodes
        bool before = inLine(e, q, s), after = inLine(q, s, m);
        int64_t tiny = Distance2(q, s), prevLen = Distance2(e, q), nextLen = Distance2(s, m);
        auto dropQ = [&]() {
            q->flags |= PointNode::Deleted;
            PointNode::Link(e, s);
            ++removed;
        };
        auto dropS = [&]() {
            CopyEdgeValue(q, s);
            s->flags |= PointNode::Deleted;
            PointNode::Link(q, m);
            ++removed;
        };
        // When the two neighbours have the same value, the tiny piece vanishes into whichever
        // neighbour runs on in line. If both do, e links straight to m and both q and s go.
        if (EdgeValue(e) == EdgeValue(s)) {
            if (before) {
                dropQ();
                if (after) {
                    s->flags |= PointNode::Deleted;
                    PointNode::Link(e, m);
                    ++removed;
                }
            } else if (after) {
                dropS();
            }
        } else if (before && !after) {
            // With different values, the tiny piece goes only when it is shorter than the in-line
            // neighbour that takes it over.
            if (tiny < prevLen) dropQ();
        } else if (before && after) {
            // When both neighbours are in line, the tiny piece goes to the shorter one: dropQ
            // lengthens e's piece, and dropS gives s's value to q.
            if (prevLen <= nextLen)
                dropQ();
            else
                dropS();
        } else if (after) {
            if (tiny < nextLen) dropS();
        }
    }
    list.PurgeDeleted();
    return removed;
}
