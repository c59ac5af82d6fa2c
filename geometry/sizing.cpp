/*
 * Sizes closed point rings by shifting every edge by a signed amount and rebuilding each vertex
 * where the shifted incoming and outgoing edges meet. Offset walks each ring once through ringNext
 * and sets Visited on its input nodes, so later list entries of the same ring are skipped. With
 * corners it first moves acute input vertices (FixAcuteRing) and replaces acute sized corners with
 * the square-cut vertices of OffsetCorner. While building, it marks the output node that starts
 * any edge whose lexicographic direction differs from its input edge. RemoveFlippedEdges then
 * drops isolated flipped edges, and the ring is reversed when more than half flipped. The check
 * variant chamfers right-angle corners in a copy (CutRightCorners) and SizeRingForCheck moves
 * those Marked chamfer edges by amount + 1; OffsetRing is the uncut form.
 */
#include "geometry/sizing.h"

#include "geometry/ring_append.h"
#include "geometry/rounding.h"
#include "geometry/vertex_predicates.h"
#include "geometry/wide_int.h"

namespace {

// Visited is set on input nodes once their ring has been sized, so each ring is processed from
// only one of its nodes.
constexpr uint16_t kVisited = PointNode::Visited;
// Marked on a node stands for the edge from that node to its ring successor: a flipped edge in
// Offset, a chamfer edge in CutRightCorners.
constexpr uint16_t kMarked = PointNode::Marked;

// |amount| as an int32 (INT32_MIN, which has no magnitude in 32 bits, counts as INT32_MAX).
int32_t Magnitude(int32_t amount) {
    // Negating INT32_MIN would overflow; FixAcuteVertex adds the missing unit back for its length
    // limit.
    if (amount == INT32_MIN) return INT32_MAX;
    return amount < 0 ? -amount : amount;
}

// Lexicographic direction of a -> b: ascending when a.x < b.x, or a.x = b.x and a.y <= b.y.
bool Ascending(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // Ties on both coordinates count as ascending. Example: (0,0)->(0,5) and (2,9)->(3,1) are
    // ascending, (3,1)->(2,9) is not; an output edge whose result differs from its input edge's
    // has been turned round by the sizing.
    return ax < bx || (ax == bx && ay <= by);
}
bool Ascending(const PointNode *a, const PointNode *b) { return Ascending(a->x, a->y, b->x, b->y); }

// The sized vertex of two moved edges; for parallel lines (consecutive collinear input
// edges) the moved end of the incoming edge.
void SizedVertex(const Segment &ep, const Segment &en, int32_t &x, int32_t &y) {
    // When the moved lines do not meet, the moved edges lie on one line, so the incoming edge's
    // moved end already is the sized vertex.
    if (!MeetRounded(ep, en, x, y)) {
        x = ep.x2;
        y = ep.y2;
    }
}

// The edge a -> b moved by `amount`, which may lie one beyond the int32 range.
Segment MovedEdge(const PointNode *a, const PointNode *b, int64_t amount) {
    Segment s = SegmentOf(a, b);
    // ClampCoord brings an amount one beyond the int32 range (amount + 1 from SizeRingForCheck)
    // back into range before the shift.
    s.Shift(ClampCoord(amount));
    return s;
}

// Both ring links must be set; nodes of open chains or unlinked list nodes are never moved by
// FixAcuteVertex.
bool IsRingNode(const PointNode *n) { return n->ringNext && n->ringPrev; }

// |(dx, dy)|^2 < limit^2 for a limit of at most 2^31, exactly.
bool ShorterThan(int64_t dx, int64_t dy, int64_t limit) {
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    // A coordinate at or above the limit already decides the answer, and the early return keeps
    // both below 2^31, so each square stays under 2^62 and the sum fits int64. Example: (3, 4)
    // with limit 5 gives 25 < 25, false.
    if (dx >= limit || dy >= limit) return false;
    return dx * dx + dy * dy < limit * limit;
}

WideInt SquaredLength(int64_t dx, int64_t dy) {
    // WideInt because a difference can reach 2^32 in magnitude, whose square overflows int64.
    return WideInt::Product(dx, dx) + WideInt::Product(dy, dy);
}

// The foot of the perpendicular from the far end of the short leg onto the long leg's line
// (through p along (lx, ly)), where (sx, sy) is the short leg.
void FootOnLine(const PointNode *p, int64_t lx, int64_t ly, int64_t sx, int64_t sy,
                int32_t &x, int32_t &y) {
    WideInt dot = WideInt::Product(lx, sx) + WideInt::Product(ly, sy);
    // t is the projection of the short leg on the long leg in units of the long leg. Example: long
    // leg (2, 2), short leg (2, 0): dot 4, squared length 8, t = 0.5, foot = p + (1, 1).
    long double t = dot.ToLongDouble() / SquaredLength(lx, ly).ToLongDouble();
    // Rounded half away from zero, then clamped into int32.
    x = ClampCoord(RoundHalfAway(p->x + lx * t));
    y = ClampCoord(RoundHalfAway(p->y + ly * t));
}

// One vertex of FixAcuteRing; true when it moved.
bool FixAcuteVertex(PointNode *p, int32_t amount) {
    // An amount of zero moves nothing.
    if (!IsRingNode(p) || amount == 0) return false;
    const PointNode *next = p->ringNext, *prev = p->ringPrev;
    int64_t ex = int64_t(next->x) - p->x, ey = int64_t(next->y) - p->y;
    int64_t fx = int64_t(prev->x) - p->x, fy = int64_t(prev->y) - p->y;
    // A non-positive dot product means the angle at p is right or obtuse, which is left alone.
    if (DotSign(ex, ey, fx, fy) <= 0) return false;
    int m = CrossSign(ex, ey, fx, fy);
    // Only a vertex whose turn sign is opposite to the amount's sign moves; a zero cross (both
    // legs on one line) never does.
    if (!((m > 0 && amount < 0) || (m < 0 && amount > 0))) return false;
    int64_t limit = Magnitude(amount);
    // INT32_MIN has magnitude 2^31, one more than Magnitude returns.
    if (amount == INT32_MIN) ++limit;
    // At least one leg must be shorter than |amount|.
    if (!ShorterThan(fx, fy, limit) && !ShorterThan(ex, ey, limit)) return false;
    int32_t x, y;
    // Equal lengths take the incoming leg as the short one. Example: p = (0, 0), next = (10, 0),
    // prev = (2, 1) with an amount of -5 opposite to the turn: dot 20 > 0, |f|^2 = 5 < 25, ey = 0,
    // so p moves to (2, 0) and the incoming leg stands vertical.
    if (SquaredLength(fx, fy) <= SquaredLength(ex, ey)) {
        // The incoming edge is the shorter: stand it upright on the outgoing one.
        if (ex == 0) {
            x = p->x, y = prev->y;
        } else if (ey == 0) {
            x = prev->x, y = p->y;
        } else {
            FootOnLine(p, ex, ey, fx, fy, x, y);
        }
    } else if (fx == 0) {
        x = p->x, y = next->y;
    } else if (fy == 0) {
        x = next->x, y = p->y;
    } else {
        FootOnLine(p, fx, fy, ex, ey, x, y);
    }
    // The input node itself moves, so later vertices in FixAcuteRing see this vertex's new
    // position.
    p->x = x;
    p->y = y;
    return true;
}

}  // namespace

void OffsetCorner(PointList &local, int32_t a, PointNode *&first, PointNode *&last,
                  const PointNode *S, const PointNode *V, const PointNode *N, const Segment &ep,
                  const Segment &en, bool shrink) {
    // Held as int64 so x ± a and y ± a cannot overflow before ClampCoord; tx and ty below are
    // int64 for the same comparisons.
    const int64_t x = V->x, y = V->y;
    const int32_t left = ClampCoord(x - a), right = ClampCoord(x + a);
    const int32_t bottom = ClampCoord(y - a), top = ClampCoord(y + a);
    const Segment TOP(left, top, right, top), BOTTOM(left, bottom, right, bottom);
    const Segment LEFT(left, bottom, left, top), RIGHT(right, bottom, right, top);
    // Side of each neighbour in x: -1 left of V, 0 level, 1 right. Example: S.x = 3, V.x = 5 gives
    // wS = -1.
    const int wS = (S->x > x) - (S->x < x);
    const int wN = (N->x > x) - (N->x < x);

    // The current point: where the last side was met (starting at the sized vertex).
    int32_t px = ep.x2, py = ep.y2;
    // Every path below makes two meet calls and at most one corner call, so a cut corner appends
    // two or three vertices.
    auto meet = [&](const Segment &e, const Segment &side) {
        MeetRounded(side, e, px, py);
        AppendRingVertex(local, first, last, Point(px, py));
    };
    auto corner = [&](int32_t cx, int32_t cy) {
        AppendRingVertex(local, first, last, Point(cx, cy));
    };

    const int64_t tx = ep.x2, ty = ep.y2;
    // A sized vertex above the square is cut along TOP, below it along BOTTOM, otherwise along
    // LEFT or RIGHT by which side of V it lies on.
    if (ty > y + a) {
        if (!shrink) {
            // Growing: both neighbours left of V send the incoming edge to RIGHT and round the
            // top-right corner before TOP; both right of V send the outgoing edge round the
            // top-left corner to LEFT.
            if (wS < 0 && wN < 0) {
                meet(ep, RIGHT);
                corner(right, top);
            } else {
                meet(ep, TOP);
            }
            if (wS > 0 && wN > 0) {
                corner(left, top);
                meet(en, LEFT);
            } else {
                meet(en, TOP);
            }
        } else {
            // Shrinking uses the mirrored pairing: LEFT and the top-left corner for the incoming
            // edge, the top-right corner and RIGHT for the outgoing one.
            if (wS > 0 && wN > 0) {
                meet(ep, LEFT);
                corner(left, top);
            } else {
                meet(ep, TOP);
            }
            if (wS < 0 && wN < 0) {
                corner(right, top);
                meet(en, RIGHT);
            } else {
                meet(en, TOP);
            }
        }
    } else if (ty < y - a) {
        if (!shrink) {
            if (wS > 0 && wN > 0) {
                meet(ep, LEFT);
                corner(left, bottom);
            } else {
                meet(ep, BOTTOM);
            }
            if (wS < 0 && wN < 0) {
                corner(right, bottom);
                meet(en, RIGHT);
            } else {
                meet(en, BOTTOM);
            }
        } else {
            if (wS < 0 && wN < 0) {
                meet(ep, RIGHT);
                corner(right, bottom);
            } else {
                meet(ep, BOTTOM);
            }
            if (wS > 0 && wN > 0) {
                corner(left, bottom);
                meet(en, LEFT);
            } else {
                meet(en, BOTTOM);
            }
        }
    } else if (tx < x) {
        meet(ep, LEFT);
        meet(en, LEFT);
    } else {
        meet(ep, RIGHT);
        meet(en, RIGHT);
    }
}

void RemoveFlippedEdges(PointList &local, int32_t amount) {
    PointNode *before = nullptr;  // list predecessor of p
    PointNode *p = local.head;
    while (p) {
        // Saved before p can be freed.
        PointNode *after = p->listNext;
        bool removed = false;
        if (p->flags & kMarked) {
            PointNode *s = p->ringNext, *r = p->ringPrev;
            PointNode *s2 = s ? s->ringNext : nullptr;
            // Only an isolated flip is removed: the edges r->p before and s->s2 after must be
            // unflipped, and both links must exist.
            if (r && s2 && !(r->flags & kMarked) && !(s->flags & kMarked)) {
                int t = CrossAt(r, p, s2);
                int u = CrossAt(s, s2, r);
                int32_t mx, my;
                // The cross signs must agree with the sizing direction; amount 0 matches neither
                // case, so then every mark is just cleared. When the neighbour lines meet, s takes
                // the meeting point and r links straight to s, dropping p and the flipped edge
                // p->s.
                if (((amount >= 1 && t < 0 && u < 0) || (amount < 0 && t > 0 && u > 0)) &&
                    MeetRounded(SegmentOf(r, p), SegmentOf(s, s2), mx, my)) {
                    s->x = mx;
                    s->y = my;
                    PointNode::Link(r, s);
                    // The list is singly linked through listNext, so p is unlinked through its
                    // list predecessor, or the head moves on.
                    if (before)
                        before->listNext = after;
                    else
                        local.head = after;
                    // Removing the tail leaves the predecessor as the new tail.
                    if (local.tail == p) local.tail = before;
                    PointSystem::Free(p);
                    --local.points;
                    removed = true;
                }
            }
            if (!removed) p->flags &= ~kMarked;
        }
        // After a removal the predecessor stays, as p is gone.
        if (!removed) before = p;
        p = after;
    }
}

int FixAcuteRing(PointList &list, int32_t amount) {
    int moved = 0;
    // Follows list order, not ring order; each node is tried once.
    for (PointNode *p = list.head; p; p = p->listNext)
        if (FixAcuteVertex(p, amount)) ++moved;
    // Simplify(0) runs only when a vertex moved.
    if (moved) list.Simplify(0);
    return moved;
}

int FixAcuteOneRing(PointList &list, PointNode *node, int32_t amount) {
    int moved = 0;
    PointNode *p = node;
    do {
        if (FixAcuteVertex(p, amount)) ++moved;
        // Stops when the walk returns to node or meets a null ring link.
        p = p->ringNext;
    } while (p && p != node);
    if (moved) list.Simplify(0);
    return moved;
}

void Offset(PointList &input, PointList &output, int32_t amount, bool corners) {
    // FixAcuteRing moves vertices of the input itself, before any edge is shifted.
    if (corners) FixAcuteRing(input, amount);
    const int32_t mag = Magnitude(amount);
    for (PointNode *start = input.head; start; start = start->listNext) {
        // Visited nodes belong to a ring already sized from an earlier list node; rings that are
        // not closed are passed over.
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        PointList local;
        PointNode *first = nullptr, *last = nullptr;
        // flips counts output edges turned round against their input edge; edges counts input
        // vertices.
        int flips = 0, edges = 0;
        PointNode *v = start;
        do {
            v->flags |= kVisited;
            ++edges;
            const PointNode *s = v->ringPrev, *n = v->ringNext;
            // Both edges touch v: ep ends at the moved v, en starts there.
            Segment ep = MovedEdge(s, v, amount), en = MovedEdge(v, n, amount);
            int32_t tx, ty;
            SizedVertex(ep, en, tx, ty);
            if (corners) {
                // The arms of the sized corner, taken |amount| beyond the moved edges' far ends.
                int32_t p1x, p1y, p2x, p2y;
                ep.PointBeyond(mag, 0, p1x, p1y);
                en.PointBeyond(mag, 1, p2x, p2y);
                int64_t ax = int64_t(p1x) - tx, ay = int64_t(p1y) - ty;
                int64_t bx = int64_t(p2x) - tx, by = int64_t(p2y) - ty;
                // A positive dot of the arms means an acute sized corner; it is cut only when the
                // turn sign g agrees with the amount's sign.
                if (DotSign(ax, ay, bx, by) > 0) {
                    int g = CrossSign(bx, by, ax, ay);
                    bool grow = g > 0 && amount >= 1, shrink = g < 0 && amount < 0;
                    if (grow || shrink) {
                        // The corner routine meets the moved edges' own lines (the arms'
                        // rounded far points would tilt them) and starts at the sized vertex.
                        ep.x2 = tx;
                        ep.y2 = ty;
                        OffsetCorner(local, mag, first, last, s, v, n, ep, en, shrink);
                        // In a do-while, continue jumps to the loop test, so v must advance first;
                        // a cut corner gets no flip test.
                        v = v->ringNext;
                        continue;
                    }
                }
            }
            PointNode *prevLast = last;
            AppendRingVertex(local, first, last, Point(tx, ty));
            // Without an intervening cut, prevLast->last is the moved form of input edge s->v; a
            // flip marks its first node.
            if (prevLast && Ascending(s, v) != Ascending(prevLast, last)) {
                prevLast->flags |= kMarked;
                ++flips;
            }
            v = v->ringNext;
        } while (v != start);
        // The closing edge against the input edge into the start vertex.
        if (Ascending(start->ringPrev, start) != Ascending(last, first)) {
            last->flags |= kMarked;
            ++flips;
        }
        CloseRing(first, last);
        RemoveFlippedEdges(local, amount);
        // More than half by integer division: 3 of 5 reverses, 2 of 4 does not.
        if (flips > edges / 2) local.ReverseAll();
        output.Append(local);
    }
}

void CutRightCorners(PointNode *ringNode, PointList &local, bool shrink) {
    PointNode *first = nullptr, *last = nullptr;
    PointNode *c = ringNode;
    do {
        c->flags |= kVisited;
        const PointNode *d = c->ringPrev, *e = c->ringNext;
        int turn = CrossAt(c, e, d);
        // A zero dot at c is a right angle; it is cut only when the turn sign matches the mode,
        // positive for growing, negative for shrinking.
        bool cut = DotAt(c, d, e) == 0 && ((turn > 0 && !shrink) || (turn < 0 && shrink));
        if (!cut) {
            AppendRingVertex(local, first, last, Point(c->x, c->y));
        } else {
            int32_t ax, ay, bx, by;
            // a and b are the chamfer ends on the incoming and outgoing edges.
            SegmentOf(d, c).PointBeyond(-1, 1, ax, ay);
            SegmentOf(c, e).PointBeyond(-1, 0, bx, by);
            // A previous step may already have left a vertex on a; it is reused rather than
            // appended twice.
            bool lastAtA = last && last->x == ax && last->y == ay;
            if (ax == bx && ay == by) {
                // Coinciding chamfer ends leave c uncut.
                if (!lastAtA) AppendRingVertex(local, first, last, Point(c->x, c->y));
            } else {
                if (!lastAtA) AppendRingVertex(local, first, last, Point(ax, ay));
                // The node on a is Marked, so the chamfer edge from it is the one SizeRingForCheck
                // moves by amount + 1.
                last->flags |= kMarked;
                // b is skipped when it falls on e itself.
                if (bx != e->x || by != e->y) AppendRingVertex(local, first, last, Point(bx, by));
            }
        }
        c = c->ringNext;
    } while (c != ringNode);
    CloseRing(first, last);
}

void SizeRingForCheck(const PointNode *ringNode, PointList &output, int32_t amount) {
    const bool shrink = amount < 0;
    PointList ring;
    PointNode *first = nullptr, *last = nullptr;
    int flips = 0, edges = 0;
    const PointNode *q = ringNode;
    do {
        ++edges;
        const PointNode *r = q->ringPrev, *n = q->ringNext;
        // Marked nodes start chamfer edges, moved by amount + 1 in int64: amount 4 moves a chamfer
        // by 5, amount -4 by -3.
        Segment ep = MovedEdge(r, q, (r->flags & kMarked) ? int64_t(amount) + 1 : amount);
        Segment en = MovedEdge(q, n, (q->flags & kMarked) ? int64_t(amount) + 1 : amount);
        int32_t tx, ty;
        SizedVertex(ep, en, tx, ty);
        int turn = CrossAt(q, n, r);
        // Unlike Offset, acuteness is judged at the corner q itself, and the cut needs no flag.
        if (DotAt(q, n, r) > 0 && ((turn > 0 && amount >= 1) || (turn < 0 && amount < 0))) {
            ep.x2 = tx;
            ep.y2 = ty;
            OffsetCorner(ring, Magnitude(amount), first, last, r, q, n, ep, en, shrink);
            // After a cut, the output edge compared is the last one OffsetCorner appended.
            if (shrink && Ascending(r, q) != Ascending(last->ringPrev, last)) ++flips;
        } else {
            PointNode *prevLast = last;
            AppendRingVertex(ring, first, last, Point(tx, ty));
            if (shrink && prevLast && Ascending(r, q) != Ascending(prevLast, last)) ++flips;
        }
        q = n;
    } while (q != ringNode);
    CloseRing(first, last);
    // Flips are only counted when shrinking, so a grown ring is never reversed.
    if (shrink && flips > edges / 2) ring.ReverseAll();
    output.Append(ring);
}

void SizeCheckRing(PointList &input, PointList &output, int32_t amount, bool corners) {
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        PointList local;
        // CutRightCorners sets Visited on the input ring; local holds only the chamfered copy.
        CutRightCorners(start, local, amount < 0);
        // Acute fixes act on the copy, after chamfering.
        if (corners) FixAcuteRing(local, amount);
        if (local.head) SizeRingForCheck(local.head, output, amount);
        // The copy is dropped once its sized ring is in output.
        local.Clear();
    }
}

void OffsetRing(PointNode *ringNode, PointList &output, int32_t amount) {
    const bool shrink = amount < 0;
    PointList ring;
    PointNode *first = nullptr, *last = nullptr;
    int flips = 0, edges = 0;
    // Nodes are not marked Visited here; the caller chooses the ring.
    const PointNode *v = ringNode;
    do {
        ++edges;
        const PointNode *s = v->ringPrev, *n = v->ringNext;
        int32_t tx, ty;
        SizedVertex(MovedEdge(s, v, amount), MovedEdge(v, n, amount), tx, ty);
        PointNode *prevLast = last;
        AppendRingVertex(ring, first, last, Point(tx, ty));
        // Each output edge maps to input edge s->v; the closing edge is never compared, so at most
        // edges - 1 flips are counted.
        if (shrink && prevLast && Ascending(s, v) != Ascending(prevLast, last)) ++flips;
        v = n;
    } while (v != ringNode);
    CloseRing(first, last);
    if (shrink && flips > edges / 2) ring.ReverseAll();
    output.Append(ring);
}
