// Clean-up of PointList rings: purging deleted nodes, dropping collinear points,
// simplification within a tolerance and snapping to a grid.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/wide_int.h"

namespace {

// b lies exactly on the line through a and c.
inline bool Collinear(const PointNode *a, const PointNode *b, const PointNode *c) {
    return CrossIsZero(static_cast<int64_t>(b->x) - a->x, static_cast<int64_t>(b->y) - a->y,
                       static_cast<int64_t>(c->x) - a->x, static_cast<int64_t>(c->y) - a->y);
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

// An exact SimplifyRing from p would change something: its ring holds one or two nodes, or
// turns straight on at p's successor. Tested inline by the passes, as nearly every node turns.
inline bool StraightAhead(const PointNode *p) {
    const PointNode *q = p->ringNext;
    if (!q) return false;
    const PointNode *r = q->ringNext;
    if (q == p || r == p) return true;
    return r && Collinear(p, q, r);
}

// The node whose list link points at d, found from the last of `marks` (nodes in list order,
// every kStretch-th kept by the walk now at `at`, those from `run` on in rising point order)
// that lies before d by point, walking no further than `at`; null when not found there. A
// list sorted by point, as the rings a sweep makes come, has the nodes behind the walk there.
PointNode *FindBefore(const std::vector<PointNode *> &marks, size_t run, const PointNode *d,
                      const PointNode *at, int limit) {
    auto less = [](const PointNode *a, const PointNode *b) {
        return a->x < b->x || (a->x == b->x && a->y < b->y);
    };
    auto first = marks.begin() + static_cast<std::ptrdiff_t>(run);
    auto m = std::lower_bound(first, marks.end(), d, less);
    while (m != first && ((*(m - 1))->flags & PointNode::Deleted)) --m;
    if (m == first) return nullptr;
    PointNode *n = *(m - 1);
    for (int steps = 0; n != at && steps < limit; ++steps, n = n->listNext)
        if (n->listNext == d) return n;
    return nullptr;
}

// Drops every deleted node of a list through drop(predecessor, node), given some of its nodes
// in list order, none deleted: the stretches between them are walked side by side, so that
// the cache misses of a scattered list overlap instead of following each other as a single
// walk's do. Returns the last node left, null when none is.
template <typename Drop>
PointNode *PurgeInStretches(PointList &list, const std::vector<PointNode *> &marks, Drop drop) {
    while (list.head && (list.head->flags & PointNode::Deleted)) drop(nullptr, list.head);
    if (!list.head) return nullptr;
    constexpr size_t kLanes = 16;
    struct Lane {
        PointNode *pred;  // the last node kept
        PointNode *stop;  // the first node of the next stretch, null at the end
    };
    PointNode *last = nullptr;
    // Stretch k runs from marks[k - 1] (the head for k = 0) to marks[k]; a first mark at the
    // head leaves stretch 0 empty.
    const size_t first = !marks.empty() && marks[0] == list.head ? 1 : 0;
    for (size_t from = first; from <= marks.size(); from += kLanes) {
        Lane lanes[kLanes];
        size_t active = std::min(kLanes, marks.size() + 1 - from);
        for (size_t i = 0; i < active; ++i) {
            const size_t k = from + i;
            lanes[i] = Lane{k ? marks[k - 1] : list.head, k < marks.size() ? marks[k] : nullptr};
        }
        while (active) {
            for (size_t i = 0; i < active;) {
                Lane &lane = lanes[i];
                PointNode *n = lane.pred->listNext;
                if (n == lane.stop) {
                    if (!n) last = lane.pred;
                    lane = lanes[--active];
                    continue;
                }
                if (n->flags & PointNode::Deleted)
                    drop(lane.pred, n);
                else
                    lane.pred = n;
                ++i;
            }
        }
    }
    return last;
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

int PointList::SimplifyPass(int32_t tolerance, bool *settled, bool *leftDeleted) {
    int total = 0;
    // Nodes that lost successors in this pass: the turns at their predecessors are the only
    // ones the pass may leave straight (see Simplify).
    std::vector<const PointNode *> shortened;
    // The nodes a look deletes leave the list at once where their list predecessors are at
    // hand, which they are when the list was made as rings are walked, pushing at the head:
    // a deleted node keeps its old ring links, and its old ring successor then lies right
    // before it, or it is the node kept last. Any other node deleted may lie behind the walk;
    // a long list looks for them from the nodes marked every kStretch-th kept, where the list
    // runs sorted by point, and else has them dropped stretch by stretch from those nodes.
    constexpr int kStretch = 32;
    const bool marking = points >= PointSystem::kOrderedClear;
    std::vector<PointNode *> marks;
    size_t run = 0;  // the first mark of the latest run in rising point order
    // Nodes deleted where no predecessor was found, which the walk drops if they lie ahead.
    std::unordered_set<const PointNode *> waiting;
    int untilMark = marking ? kStretch : -1;
    bool behind = false;
    PointNode *kept = nullptr;
    // The node before `kept` in the list when known, else null (also when `kept` is the head).
    PointNode *before = nullptr;
    for (PointNode *p = head; p;) {
        PointNode *next = p->listNext;
        if (p->flags & PointNode::Deleted) {
            if (!waiting.empty()) waiting.erase(p);
            DropNode(kept, p);
            p = next;
            continue;
        }
        if (tolerance > 0 || StraightAhead(p)) {
            PointNode *q = p->ringNext;
            int r = SimplifyRing(p, tolerance);
            if (r > 0) {
                total += r;
                if (settled) shortened.push_back(p);
                // The deleted nodes run from q along their old ring links. A successor is
                // taken for the predecessor only when its list link points at the node: the
                // successor is live, or deleted but not yet dropped.
                for (int i = 0; i < r; ++i) {
                    PointNode *d = q;
                    q = q->ringNext;
                    PointNode *pred = nullptr;
                    if (d != head) {
                        if (d == kept)
                            pred = before;
                        else if (q && q->listNext == d)
                            pred = q;
                        else if (marking)
                            pred = FindBefore(marks, run, d, p, 3 * kStretch);
                        if (!pred) {
                            if (marking)
                                waiting.insert(d);
                            else
                                behind = true;
                            continue;
                        }
                    }
                    if (d == kept) {
                        kept = pred;
                        before = nullptr;
                    } else if (d == before) {
                        before = pred;
                    }
                    DropNode(pred, d);
                }
            } else if (r < 0) {
                MarkRingDeleted(p);
                --rings;
                total += -r + (p->ringNext != p ? 1 : 0);
                behind = true;
            }
        }
        before = kept;
        kept = p;
        if (--untilMark == 0) {
            const PointNode *last = marks.empty() ? nullptr : marks.back();
            if (last && (p->x < last->x || (p->x == last->x && p->y < last->y))) run = marks.size();
            marks.push_back(p);
            untilMark = kStretch;
        }
        p = next;
    }
    tail = kept;
    if (!waiting.empty()) behind = true;
    if (settled) {
        *settled = true;
        for (const PointNode *p : shortened) {
            const PointNode *a = p->ringPrev;
            if (!(p->flags & PointNode::Deleted) && a && StraightAhead(a)) *settled = false;
        }
    }
    // The next pass, if any, drops what is left on its way.
    if (behind && marking && settled && *settled) {
        // A mark deleted since bounds no stretch.
        marks.erase(
            std::remove_if(marks.begin(), marks.end(),
                           [](const PointNode *m) { return m->flags & PointNode::Deleted; }),
            marks.end());
        tail = PurgeInStretches(*this, marks,
                                [this](PointNode *pred, PointNode *q) { DropNode(pred, q); });
        behind = false;
    }
    if (leftDeleted) *leftDeleted = behind;
    return total;
}

int PointList::Simplify(int32_t tolerance) {
    int total = 0;
    // Every pass after the first is exact, until one removes nothing. A pass drops the nodes
    // deleted before it as it walks the list, so the last leaves none behind, and no walk of
    // the whole list is spent on purging alone.
    //
    // An exact pass leaves the turn after every node it looked at bent. Later in the pass that
    // turn changes only when the node's successor loses successors of its own, and then
    // only at that successor's predecessor; a node's successor changes only in the node's own
    // look, which settles it again. When none of the turns after those predecessors is
    // straight at the end of the pass, the next pass would remove nothing: the nodes deleted
    // behind the walk, when the pass could not unlink them itself, are then purged without it.
    bool settled = false, leftDeleted = false;
    for (int removed = SimplifyPass(tolerance, tolerance <= 0 ? &settled : nullptr, &leftDeleted);
         removed > 0; removed = SimplifyPass(0, &settled, &leftDeleted)) {
        total += removed;
        if (settled) {
            if (leftDeleted) PurgeDeleted();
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
