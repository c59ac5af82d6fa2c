// Clean-up of PointList rings: purging deleted nodes, dropping collinear points,
// simplification within a tolerance and snapping to a grid.
#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/wide_int.h"

namespace {

// b lies exactly on the line through a and c.
inline bool Collinear(const PointNode *a, const PointNode *b, const PointNode *c) {
    return CrossSign(static_cast<int64_t>(b->x) - a->x, static_cast<int64_t>(b->y) - a->y,
                     static_cast<int64_t>(c->x) - a->x, static_cast<int64_t>(c->y) - a->y) == 0;
}

// Every node strictly between p and r may go for the chord p->r: it lies on the chord, or
// within tol of it and joined to neither end by an axis-parallel edge.
bool AllRemovable(const PointNode *p, const PointNode *r, int32_t tol) {
    Segment chord(p->x, p->y, r->x, r->y);
    for (const PointNode *q = p->ringNext; q != r; q = q->ringNext) {
        int64_t d = RoundHalfAway(PointLineDistance(chord, q->x, q->y));
        if (d < 0) d = -d;
        if (d == 0) continue;
        if (d > tol || q->x == p->x || q->y == p->y || q->x == r->x || q->y == r->y) return false;
    }
    return true;
}

}  // namespace

int PointList::PurgeDeleted() {
    int removed = 0;
    PointNode *kept = nullptr;
    for (PointNode *p = head; p;) {
        PointNode *next = p->listNext;
        if (p->flags & PointNode::Deleted) {
            DropNode(kept, p);
            ++removed;
        } else {
            kept = p;
        }
        p = next;
    }
    tail = kept;
    return removed;
}

void PointList::DropCollinear() {
    PointNode *kept = nullptr;
    for (PointNode *p = head; p;) {
        PointNode *next = p->listNext;
        PointNode *a = p->ringPrev, *b = p->ringNext;
        if (a && b && Collinear(a, p, b)) {
            PointNode::Link(a, b);
            DropNode(kept, p);
        } else {
            kept = p;
        }
        p = next;
    }
    tail = kept;
}

int PointList::SimplifyRing(PointNode *p, int32_t tolerance) {
    PointNode *q = p->ringNext;
    if (!q) return 0;
    PointNode *r = q->ringNext;
    if (q == p || r == p) return -1;
    if (!r) return 0;
    int count = 0;
    if (tolerance <= 0) {
        while (Collinear(p, q, r)) {
            q->flags |= PointNode::Deleted;
            PointNode::Link(p, r);
            ++count;
            q = r;
            r = r->ringNext;
            if (r == p) return -(count + 1);
            if (!r) break;
        }
        return count;
    }
    // Grow the chord p->r while everything it passes over may go; an open chain's end stops
    // it like a node that must stay.
    while (AllRemovable(p, r, tolerance)) {
        ++count;
        r = r->ringNext;
        if (!r || r == p) break;
    }
    PointNode *keep = p->ringNext;
    for (int i = 0; i < count; ++i) {
        keep->flags |= PointNode::Deleted;
        keep = keep->ringNext;
    }
    PointNode::Link(p, keep);
    if (keep == p || keep->ringNext == p) return -(count + 1);
    return count;
}

int PointList::SimplifyPass(int32_t tolerance, bool *settled) {
    int total = 0;
    bool again = false;
    PointNode *kept = nullptr;
    for (PointNode *p = head; p;) {
        PointNode *next = p->listNext;
        if (p->flags & PointNode::Deleted) {
            DropNode(kept, p);
        } else {
            int r = SimplifyRing(p, tolerance);
            if (r > 0) {
                total += r;
                // Only the turn at p's predecessor changed beyond what p's own walk settled.
                if (!again) {
                    const PointNode *a = p->ringPrev, *b = p->ringNext;
                    again = a && b && Collinear(a, p, b);
                }
            } else if (r < 0) {
                MarkRingDeleted(p);
                --rings;
                total += -r + (p->ringNext != p ? 1 : 0);
            }
            kept = p;
        }
        p = next;
    }
    tail = kept;
    if (settled) *settled = !again;
    return total;
}

int PointList::Simplify(int32_t tolerance) {
    int total = 0;
    // Every pass after the first is exact, until one removes nothing. A pass drops the nodes
    // deleted before it as it walks the list, so the last leaves none behind, and no walk of
    // the whole list is spent on purging alone.
    //
    // An exact pass leaves every turn it looked at straight-free; the only turns it changed
    // behind itself are those at the predecessors of the nodes that lost successors, and
    // when none of those is straight the next pass would remove nothing: the nodes deleted
    // behind the walk are then purged without it.
    bool settled = false;
    for (int removed = SimplifyPass(tolerance, tolerance <= 0 ? &settled : nullptr); removed > 0;
         removed = SimplifyPass(0, &settled)) {
        total += removed;
        if (settled) {
            PurgeDeleted();
            break;
        }
    }
    return total;
}

void PointList::SnapToGrid(int32_t grid) {
    if (grid == 0) return;
    auto snap = [grid](int32_t v) -> int32_t {
        if (static_cast<int64_t>(v) % grid == 0) return v;
        return ClampCoord(RoundHalfUp(static_cast<long double>(v) / grid) * grid);
    };
    for (PointNode *p = head; p; p = p->listNext) {
        p->x = snap(p->x);
        p->y = snap(p->y);
    }
}
