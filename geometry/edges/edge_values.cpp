/*
 * Implements edge value segment lists: saturating storage, linear interpolation along a segment,
 * and the list operations that build one ordered cover of an edge. MergeSorted sorts the raw
 * neighbour pieces and MergeOne overlays them one by one at a moving cursor, keeping per stretch
 * the lower channel value; Coalesce then joins pieces whose values continue linearly. Split fills
 * the remaining gaps with a fixed value, and MergeChannel lays one list's channel over another
 * covering the same stretch. A segment moved elsewhere leaves its old node with null data.
 */
#include "geometry/edges/edge_values.h"

#include <cmath>

#include "core/message.h"
#include "geometry/points/rounding.h"

namespace {

// Differences are taken in 64 bits so coordinates at opposite int32 extremes do not overflow
// before conversion.
long double Distance(const Point &a, const Point &b) {
    long double dx = static_cast<long double>(int64_t{b.x} - a.x);
    long double dy = static_cast<long double>(int64_t{b.y} - a.y);
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

uint16_t EdgeValueStore(int64_t v) {
    if (v < 0) return 0;
    if (v > 65535) return 65535;
    return static_cast<uint16_t>(v);
}

void EdgeValueSeg::SetValues(int c, int64_t atStart, int64_t atEnd) {
    start[c] = EdgeValueStore(atStart);
    end[c] = EdgeValueStore(atEnd);
}

// Example: values 10 and 20 over a length-10 segment, x at distance 3 from the start: 10 +
// round(3*10/10) = 13.
int32_t Interpolate(const EdgeValueSeg &s, const Point &x, int c) {
    if (s.start[c] == s.end[c]) return s.start[c];
    long double len = Distance(s.Start(), s.End());
    // A zero-length segment with differing ends yields its start value.
    if (len == 0) return s.start[c];
    int32_t diff = int32_t{s.end[c]} - int32_t{s.start[c]};
    return static_cast<int32_t>(s.start[c] + RoundHalfAway(Distance(s.Start(), x) * diff / len));
}

// Returns -1 or 0 only, a strict less-than: equal starts compare as 0.
int CompareEdgeValueSegAscending(const SListNode *a, const SListNode *b) {
    const EdgeValueSeg *p = EdgeValueList::Seg(a), *q = EdgeValueList::Seg(b);
    return p->x1 < q->x1 || (p->x1 == q->x1 && p->y1 < q->y1) ? -1 : 0;
}

int CompareEdgeValueSegDescending(const SListNode *a, const SListNode *b) {
    const EdgeValueSeg *p = EdgeValueList::Seg(a), *q = EdgeValueList::Seg(b);
    return p->x1 > q->x1 || (p->x1 == q->x1 && p->y1 > q->y1) ? -1 : 0;
}

void EdgeValueList::Clear() {
    // Nodes whose segment has moved to another list hold null, which delete ignores.
    for (SListNode *n = list.head; n; n = n->next) delete Seg(n);
    list.Clear();
}

SListNode *EdgeValueList::Append(EdgeValueSeg *seg) {
    SListNode *n = SList::AllocNode();
    n->next = nullptr;
    n->data = seg;
    if (list.tail)
        list.tail->next = n;
    else
        list.head = n;
    list.tail = n;
    ++list.count;
    return n;
}

SListNode *EdgeValueList::InsertAfter(SListNode *after, EdgeValueSeg *seg) {
    // A null `after` pushes at the head; an empty list also takes the node as its tail.
    if (!after) {
        SListNode *n = SList::AllocNode();
        n->data = seg;
        n->next = list.head;
        list.head = n;
        if (!list.tail) list.tail = n;
        ++list.count;
        return n;
    }
    // The tail goes through Append so list.tail moves to the new node.
    if (after == list.tail) return Append(seg);
    SListNode *n = SList::AllocNode();
    n->data = seg;
    n->next = after->next;
    after->next = n;
    ++list.count;
    return n;
}

// Strict order: equal points are neither before nor after each other.
bool EdgeValueList::Before(const Point &a, const Point &b) const {
    bool asc = a.x < b.x || (a.x == b.x && a.y < b.y);
    bool desc = a.x > b.x || (a.x == b.x && a.y > b.y);
    return descending ? desc : asc;
}

void EdgeValueList::Print() const {
    for (const SListNode *n = list.head; n; n = n->next) {
        const EdgeValueSeg *s = Seg(n);
        if (!s) continue;
        PrintMessage("(%d,%d) - (%d,%d):\n", s->x1, s->y1, s->x2, s->y2);
        for (int c = 0; c < 4; ++c) PrintMessage("\t%d %d", s->start[c], s->end[c]);
        PrintMessage("\n");
    }
    PrintMessage("\n");
}

// p is the point covered so far. Example: e from (0,0) to (10,0) holding (2,0)-(5,0) gets
// (0,0)-(2,0) at the head and (5,0)-(10,0) appended.
void EdgeValueList::Split(const Segment &e, int64_t value, int c) {
    Point p(e.x1, e.y1);
    SListNode *q = nullptr;
    for (SListNode *n = list.head; n; n = n->next) {
        const EdgeValueSeg *s = Seg(n);
        if (p != s->Start()) {
            auto *gap = new EdgeValueSeg(p.x, p.y, s->x1, s->y1);
            gap->SetValues(c, value, value);
            // q is the node before s (null at the head), so the gap lands right before s.
            InsertAfter(q, gap);
        }
        p = s->End();
        q = n;
    }
    if (p != Point(e.x2, e.y2)) {
        auto *gap = new EdgeValueSeg(p.x, p.y, e.x2, e.y2);
        gap->SetValues(c, value, value);
        Append(gap);
    }
}

void EdgeValueList::MergeSorted(EdgeValueList &out, int c) {
    out.descending = descending;
    list.Sort(descending ? CompareEdgeValueSegDescending : CompareEdgeValueSegAscending);
    SListNode *cursor = nullptr;
    for (SListNode *n = list.head; n; n = n->next) {
        if (!Seg(n)) continue;
        // The first segment is moved in as the cursor; each later one is overlaid from there.
        if (!cursor) {
            cursor = out.Append(Seg(n));
            n->data = nullptr;
        } else {
            out.MergeOne(cursor, n, c);
        }
    }
    out.Coalesce(c);
}

void EdgeValueList::MergeOne(SListNode *&cursor, SListNode *node, int c) {
    EdgeValueSeg *r = Seg(node);
    node->data = nullptr;
    if (!r) return;
    // A remainder of r cut at the end of the cursor's segment is merged from a copy of the
    // cursor: the next input may still overlap what lies at the cursor.
    SListNode *local = nullptr;
    // at points to the caller's cursor, so writes through *at move it; once at is redirected to
    // local, they only steer this walk.
    SListNode **at = &cursor;
    for (;;) {
        SListNode *cur = *at;
        EdgeValueSeg *q = Seg(cur);
        if (q->Start() == r->Start()) {
            if (q->End() == r->End()) {
                // Equal spans: only the start values are compared, and the smaller one's values
                // are kept at both ends.
                if (r->start[c] < q->start[c]) {
                    q->start[c] = r->start[c];
                    q->end[c] = r->end[c];
                }
                delete r;
                return;
            }
            if (Before(r->End(), q->End())) {
                if (r->start[c] < q->start[c]) {
                    // r takes the front of q: the cursor node holds r, the next the rest of q.
                    q->start[c] = EdgeValueStore(Interpolate(*q, r->End(), c));
                    q->x1 = r->x2;
                    q->y1 = r->y2;
                    InsertAfter(cur, q);
                    cur->data = r;
                } else {
                    // r lies within q and is not nearer at its start, so it is dropped.
                    delete r;
                }
                return;
            }
            // q ends before r.
            if (r->start[c] < q->start[c] && cur == list.tail) {
                *q = *r;
                delete r;
                return;
            }
            // r's value where q ends starts the remainder of r, so the two stay continuous there.
            uint16_t atQEnd = EdgeValueStore(Interpolate(*r, q->End(), c));
            // When r is nearer at the shared start, q takes r's values over q's span.
            if (r->start[c] < q->start[c]) {
                q->start[c] = r->start[c];
                q->end[c] = atQEnd;
            }
            r->x1 = q->x2;
            r->y1 = q->y2;
            r->start[c] = atQEnd;
            // The remainder now starts at q's end, so the next round advances past q.
            local = cur;
            at = &local;
            continue;
        }
        if (!Before(r->Start(), q->End())) {
            // r starts at or after q's end: move on to the segment that reaches past r's start.
            while (cur->next && !Before(r->Start(), Seg(cur->next)->End())) cur = cur->next;
            // No later segment reaches past r's start: r goes at the tail.
            if (!cur->next) {
                *at = Append(r);
                return;
            }
            SListNode *next = cur->next;
            EdgeValueSeg *n = Seg(next);
            if (Before(r->Start(), n->Start())) {
                // r begins in a gap before the next segment: the part in the gap stands alone.
                if (!Before(n->Start(), r->End())) {
                    // r ends no later than n starts, so it fits in the gap whole and becomes the
                    // cursor.
                    InsertAfter(cur, r);
                    *at = cur->next;
                    return;
                }
                auto *front = new EdgeValueSeg(*r);
                front->x2 = n->x1;
                front->y2 = n->y1;
                uint16_t atCut = EdgeValueStore(Interpolate(*r, n->Start(), c));
                front->end[c] = atCut;
                // The cursor stays on the front piece (later input may still start in it);
                // the rest of r goes on from a copy.
                *at = InsertAfter(cur, front);
                r->x1 = n->x1;
                r->y1 = n->y1;
                r->start[c] = atCut;
                // The rest of r, now starting at n's start, is overlaid from n on the next round.
                local = next;
                at = &local;
                continue;
            }
            *at = next;
            continue;
        }
        if (Before(r->Start(), q->Start())) {
            // Not reached with sorted input; the part of r before q stands alone in front.
            auto *front = new EdgeValueSeg(*r);
            if (Before(q->Start(), r->End())) {
                front->x2 = q->x1;
                front->y2 = q->y1;
                uint16_t atCut = EdgeValueStore(Interpolate(*r, q->Start(), c));
                front->end[c] = atCut;
                r->x1 = q->x1;
                r->y1 = q->y1;
                r->start[c] = atCut;
            } else {
                delete r;
                r = nullptr;
            }
            // Put the front before q by exchanging contents with q's node.
            SListNode *after = InsertAfter(cur, q);
            cur->data = front;
            *at = after;
            if (!r) return;
            continue;
        }
        // r starts inside q: cut q at r's start; the new piece becomes the cursor.
        auto *t = new EdgeValueSeg(r->x1, r->y1, q->x2, q->y2);
        t->end[c] = q->end[c];
        // Example: q from (0,0) to (10,0) with values 0 and 10, r starting at (4,0): t starts with
        // value 4 and q now ends at (4,0) with 4.
        t->start[c] = EdgeValueStore(Interpolate(*q, r->Start(), c));
        q->end[c] = t->start[c];
        q->x2 = r->x1;
        q->y2 = r->y1;
        *at = InsertAfter(cur, t);
    }
}

// Example: s from (0,0) to (10,0) with 0 and 10 and n from (10,0) to (20,0) with 10 and 20 join
// into 0 to 20; n with 10 and 10 stays apart, as the joined value at (10,0) would be 5.
void EdgeValueList::Coalesce(int c) {
    SListNode *sn = list.head;
    while (sn && sn->next) {
        SListNode *nn = sn->next;
        EdgeValueSeg *s = Seg(sn), *n = Seg(nn);
        if (n->Start() == s->End() && n->start[c] == s->end[c]) {
            EdgeValueSeg m(s->x1, s->y1, n->x2, n->y2);
            m.start[c] = s->start[c];
            m.end[c] = n->end[c];
            if (Interpolate(m, s->End(), c) == s->end[c]) {
                *s = m;
                delete n;
                sn->next = nn->next;
                if (list.tail == nn) list.tail = sn;
                SList::FreeNode(nn);
                --list.count;
                // sn is not advanced, so the joined segment can take its next neighbour too.
                continue;
            }
        }
        sn = nn;
    }
}

void EdgeValueList::MergeChannel(EdgeValueList &source, int k, int c) {
    SListNode *tn = list.head, *sn = source.list.head;
    while (tn && sn) {
        EdgeValueSeg *t = Seg(tn), *s = Seg(sn);
        if (t->End() == s->End()) {
            t->start[c] = s->start[c];
            t->end[c] = s->end[c];
            tn = tn->next;
            sn = sn->next;
        } else if (Before(t->End(), s->End())) {
            // t ends first: t takes s's values up to t's end and s is trimmed to start there, so
            // both lists stay aligned.
            t->start[c] = s->start[c];
            t->end[c] = EdgeValueStore(Interpolate(*s, t->End(), c));
            s->x1 = t->x2;
            s->y1 = t->y2;
            s->start[c] = t->end[c];
            tn = tn->next;
        } else {
            // s ends first: t is cut at s's end; the new back piece m gets channel k by
            // interpolation, and its channel c is left for the source segments that follow.
            auto *m = new EdgeValueSeg(s->x2, s->y2, t->x2, t->y2);
            m->end[k] = t->end[k];
            m->start[k] = EdgeValueStore(Interpolate(*t, s->End(), k));
            t->x2 = s->x2;
            t->y2 = s->y2;
            t->end[k] = m->start[k];
            t->start[c] = s->start[c];
            t->end[c] = s->end[c];
            tn = InsertAfter(tn, m);
            sn = sn->next;
        }
    }
}
