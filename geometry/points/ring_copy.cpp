// Copies of rings and chains from one PointList into another.
#include "geometry/points/point_system.h"

namespace {

// Copies made from `from` along ringNext until the chain ends or `stop` comes round.
struct CopiedRun {
    PointNode *first = nullptr;
    PointNode *last = nullptr;
    bool closed = false;  // came round to `stop` rather than to a chain end
};

// Each copy is pushed at out's head and linked after the previous one; the sources are
// marked Visited when asked.
CopiedRun CopyRun(PointList &out, PointNode *from, const PointNode *stop, bool mark) {
    CopiedRun run;
    PointNode *p = from;
    do {
        PointNode *c = out.AddPoint(p->x, p->y);
        if (mark) p->flags |= PointNode::Visited;
        if (!run.first) run.first = c;
        PointNode::Link(run.last, c);
        run.last = c;
        p = p->ringNext;
    } while (p && p != stop);
    run.closed = p != nullptr;
    return run;
}

PointNode *ChainStart(PointNode *p) {
    while (p->ringPrev) p = p->ringPrev;
    return p;
}

// Copies and marks the ring or chain through p: a ring from p; a chain from p to its end,
// then from its first node up to p, linked in front.
void CopyFrom(PointList &out, PointNode *p) {
    CopiedRun run = CopyRun(out, p, p, true);
    if (run.closed) {
        PointNode::Link(run.last, run.first);
        return;
    }
    if (!p->ringPrev) return;
    CopiedRun before = CopyRun(out, ChainStart(p), p, true);
    PointNode::Link(before.last, run.first);
}

}  // namespace

void PointList::CopyRing(PointList &out, PointNode *node) {
    CopiedRun run = CopyRun(out, node, node, false);
    PointNode::Link(run.last, run.first);
    ++out.rings;
}

PointNode *PointList::CloneRing(PointList &dst, PointNode *node) {
    CopiedRun run = CopyRun(dst, node, node, true);
    PointNode::Link(run.last, run.first);
    return run.first;
}

int PointList::CopyAll(PointList &out) {
    for (PointNode *p = head; p; p = p->listNext)
        if (!(p->flags & PointNode::Visited)) CopyFrom(out, p);
    MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    out.rings += rings;
    return rings;
}

int PointList::CopyMarkedRings(PointList &out) {
    int copied = 0;
    for (PointNode *p = head; p; p = p->listNext) {
        if (p->flags & PointNode::Visited) continue;
        // Look over the whole ring or chain, marking it, before deciding.
        bool marked = false;
        PointNode *q = p;
        do {
            q->flags |= PointNode::Visited;
            marked = marked || (q->flags & PointNode::Marked);
            q = q->ringNext;
        } while (q && q != p);
        if (!q) {
            for (q = p->ringPrev; q; q = q->ringPrev) {
                q->flags |= PointNode::Visited;
                marked = marked || (q->flags & PointNode::Marked);
            }
        }
        if (!marked) continue;
        if (q) {
            CopyRing(out, p);
        } else {
            CopyRun(out, ChainStart(p), nullptr, false);
            ++out.rings;
        }
        ++copied;
    }
    MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    return copied;
}
