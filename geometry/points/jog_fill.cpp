// Jog fill: removes short axis-parallel or 45-degree steps from ring outlines.
#include <algorithm>
#include <cmath>

#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/wide_int.h"

namespace {

// How far past the short edge the second try may reach, as a multiple of its length.
constexpr long double kReach = 1.415;

// True when the step from a to b runs along an axis or a 45-degree diagonal, as every edge the
// fill reads or makes must; (3,-3) passes, (3,2) does not.
inline bool Usable(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    int64_t dx = bx - ax, dy = by - ay;
    return dx == 0 || dy == 0 || dx == dy || dx == -dy;
}

inline bool Usable(const PointNode *a, const PointNode *b) {
    return Usable(a->x, a->y, b->x, b->y);
}

inline Segment Edge(const PointNode *a, const PointNode *b) {
    return Segment(a->x, a->y, b->x, b->y);
}

// The meeting point of the lines through two edges, rounded up; false when parallel.
bool Meet(const Segment &a, const Segment &b, int64_t &x, int64_t &y) {
    double fx, fy;
    if (!LineIntersection(a, b, fx, fy)) return false;
    x = RoundHalfUp(fx);
    y = RoundHalfUp(fy);
    return true;
}

// Sign of the cross product of o->a and o->b: which side of the line o->a the point b lies on,
// zero when on it.
inline int Turn(const PointNode *o, const PointNode *a, int64_t bx, int64_t by) {
    return CrossSign(int64_t{a->x} - o->x, int64_t{a->y} - o->y, bx - o->x, by - o->y);
}

}  // namespace

// Simplify(0) first removes straight-through nodes, so each corner tested is a real turn.
// Reversing every ring flips the sign of each turn, so the second pass, which accepts the opposite
// sign, fills the same corners while reaching along the rings the other way.
int PointList::JogFill(int32_t size) {
    Simplify(0);
    int a = JogFillPass(size, 0);
    ReverseAll();
    int b = JogFillPass(size, 1);
    ReverseAll();
    return a + b;
}

// Walks the list once, trying each live p as the start of a short edge p->next; a p that leaves
// its ring is unlinked from the list at once, after `kept`, the last node kept.
int PointList::JogFillPass(int32_t size, int side) {
    int removed = 0;
    PointNode *kept = nullptr;
    for (PointNode *p = head; p;) {
        PointNode *following = p->listNext;
        // A node deleted as the next or after of an earlier p, and lying ahead in list order, is
        // dropped here.
        if (p->flags & PointNode::Deleted) {
            DropNode(kept, p);
            p = following;
            continue;
        }
        // Set when p is filled away and leaves the ring.
        bool filled = false;
        PointNode *prev = p->ringPrev, *next = p->ringNext;
        PointNode *after = next ? next->ringNext : nullptr;
        PointNode *after2 = after ? after->ringNext : nullptr;
        do {
            if (!prev || !after2) break;  // open chains are left alone
            long double ex = int64_t{next->x} - p->x, ey = int64_t{next->y} - p->y;
            // The length is truncated: a (3,4) step gives 5, so with size 5 it is not short.
            int64_t len = static_cast<int64_t>(std::sqrt(ex * ex + ey * ey));
            if (len >= size || !Usable(p, next)) break;
            int c = Turn(prev, p, next->x, next->y);
            // Side 0 fills only corners at p whose turn sign is not negative; side 1 only those
            // whose sign is not positive.
            if (side == 0 ? c < 0 : c > 0) break;
            if (prev == next || prev == after || prev == after2) break;  // four vertices or fewer
            if (!Usable(prev, p) || !Usable(next, after)) break;

            // First try: run prev->p on to the line of next->after, within that edge.
            int64_t x, y;
            // The meeting point must lie within the box of next->after, so that next can slide
            // along that edge to it.
            if (Meet(Edge(prev, p), Edge(next, after), x, y) && x >= std::min(next->x, after->x) &&
                x <= std::max(next->x, after->x) && y >= std::min(next->y, after->y) &&
                y <= std::max(next->y, after->y)) {
                // Meeting exactly at after makes next redundant too, so p and next both go.
                if (x == after->x && y == after->y) {
                    next->flags |= PointNode::Deleted;
                    PointNode::Link(prev, after);
                    removed += 2;
                } else {
                    next->x = ClampCoord(x);
                    next->y = ClampCoord(y);
                    PointNode::Link(prev, next);
                    removed += 1;
                }
                filled = true;
                break;
            }

            // Second try: run it on to the line of after->after2.
            bool parallel;
            // Parallel lines have no meeting point: axis edges are compared by coordinates, the
            // rest by cross product.
            if (prev->y == p->y)
                parallel = after->y == after2->y;
            else if (prev->x == p->x)
                parallel = after->x == after2->x;
            else
                parallel = CrossSign(int64_t{after2->x} - after->x, int64_t{after2->y} - after->y,
                                     int64_t{p->x} - prev->x, int64_t{p->y} - prev->y) == 0;
            if (parallel || !Usable(after, after2)) break;
            if (!Meet(Edge(prev, p), Edge(after, after2), x, y)) break;
            long double fx = x - after->x, fy = y - after->y;
            // For a short edge of length 10, the meeting point must lie within 14.15 of after.
            if (std::sqrt(fx * fx + fy * fy) >= kReach * len) break;
            if (!Usable(after->x, after->y, x, y) || !Usable(prev->x, prev->y, x, y)) break;
            next->flags |= PointNode::Deleted;
            // Meeting at after2 removes after as well, and after2 too when after3 lies on the line
            // of prev->p, making prev->after3 one straight edge.
            if (x == after2->x && y == after2->y) {
                after->flags |= PointNode::Deleted;
                PointNode *after3 = after2->ringNext;
                if (after3 && Turn(prev, p, after3->x, after3->y) == 0) {
                    after2->flags |= PointNode::Deleted;
                    PointNode::Link(prev, after3);
                    removed += 2;
                } else {
                    PointNode::Link(prev, after2);
                    removed += 1;
                }
            } else {
                after->x = ClampCoord(x);
                after->y = ClampCoord(y);
                PointNode::Link(prev, after);
            }
            // Counts p and next on top of the removals above, for 2, 3 or 4 in all.
            removed += 2;
            filled = true;
        } while (false);
        if (filled)
            DropNode(kept, p);
        else
            kept = p;
        p = following;
    }
    tail = kept;
    // Drops the deleted nodes that lay behind the walk in list order; they were counted when
    // deleted.
    PurgeDeleted();
    return removed;
}
