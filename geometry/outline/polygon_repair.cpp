#include "geometry/outline/polygon_repair.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/vertex_predicates.h"

namespace {

constexpr uint16_t kCutUp = PointNode::CutUp;
constexpr uint16_t kCutDown = PointNode::CutDown;

// A copy of r's position, put right after r in list order.
PointNode *Twin(PointList &list, PointNode *r, uint16_t flags) {
    PointNode *t = PointSystem::Alloc();
    t->x = r->x;
    t->y = r->y;
    t->ringNext = t->ringPrev = nullptr;
    t->flags = flags;
    t->listNext = r->listNext;
    r->listNext = t;
    if (list.tail == r) list.tail = t;
    ++list.points;
    return t;
}

bool SamePoint(const PointNode *a, const PointNode *b) {
    return a->x == b->x && a->y == b->y;
}

// Sorts the list and makes every crossing and touching point a vertex of the edges through
// it; the vertices this adds are pushed in front of the returned old head.
PointNode *RunSplit(PointList &list) {
    list.Sort(ComparePointsXY);
    PointNode *oldHead = list.head;
    MergeEngine::Run(&list, nullptr, MergeOp::SPLIT, MergeOutput::Rings);
    return oldHead;
}

// Takes the added vertices (the nodes in front of oldHead) out of the list into `added`,
// sorted. False when there are none.
bool TakeAdded(PointList &list, PointNode *oldHead, PointList &added) {
    if (list.head == oldHead) return false;
    PointNode *last = list.head;
    int32_t count = 1;
    while (last->listNext != oldHead) {
        last = last->listNext;
        ++count;
    }
    added.head = list.head;
    added.tail = last;
    added.points = count;
    last->listNext = nullptr;
    list.head = oldHead;
    list.points -= count;
    added.Sort(ComparePointsXY);
    return true;
}

// Where rings meet once the split made each crossing a vertex of both edges: pairs of added
// vertices at one point (a crossing), and pairs of the list's own vertices at one point (a
// ring touching itself at a corner, as a figure-eight does). A corner lying on another edge
// meets only an added vertex and is no meeting; nor is an edge of no length.
std::vector<std::pair<PointNode *, PointNode *>> MeetingPairs(PointList &list, PointList &added) {
    std::vector<std::pair<PointNode *, PointNode *>> pairs;
    for (PointList *part : {&added, &list}) {
        std::vector<PointNode *> nodes;
        for (PointNode *p = part->head; p; p = p->listNext)
            if (p->ringNext) nodes.push_back(p);
        std::stable_sort(nodes.begin(), nodes.end(), [](const PointNode *a, const PointNode *b) {
            return a->x != b->x ? a->x < b->x : a->y < b->y;
        });
        for (size_t i = 0; i + 1 < nodes.size();) {
            PointNode *a = nodes[i], *b = nodes[i + 1];
            if (SamePoint(a, b) && a->ringNext != b && b->ringNext != a) {
                pairs.emplace_back(a, b);
                i += 2;
            } else {
                ++i;
            }
        }
    }
    return pairs;
}

// Moves p to the start of the edge p -> far shortened by d at both ends, when the angle
// there between the shortened edge and `other` is no longer acute.
bool TryShorten(PointNode *p, const PointNode *far, const PointNode *other, int32_t d) {
    Segment e = SegmentOf(p, far);
    e.Extend(ClampCoord(-int64_t(d)));
    if (DotSign(e.Dx(), e.Dy(), int64_t(other->x) - e.x1, int64_t(other->y) - e.y1) > 0)
        return false;
    p->x = e.x1;
    p->y = e.y1;
    return true;
}

}  // namespace

int MarkFractureTurns(PointList &list) {
    int marks = 0;
    for (PointNode *r = list.head; r; r = r->listNext) {
        PointNode *s = r->ringPrev, *n = r->ringNext;
        if (!s || !n) continue;
        if (s->x < r->x) {
            if (r->x < n->x || (r->x == n->x && n->y < r->y)) {
                r->flags |= kCutUp;
                ++marks;
            } else if (n->x < r->x && n->y < s->y) {
                // Turning back left below the incoming edge: the twin comes first in the ring.
                PointNode *t = Twin(list, r, kCutUp);
                PointNode::Link(s, t);
                PointNode::Link(t, r);
                r->flags |= kCutDown;
                marks += 2;
                r = t;
            }
        } else if (s->x == r->x) {
            if (s->y < r->y && r->x < n->x) {
                r->flags |= kCutUp;
                ++marks;
            } else if (r->y < s->y && n->x < r->x) {
                r->flags |= kCutDown;
                ++marks;
            }
        } else {
            if (n->x < r->x || (r->x == n->x && r->y < n->y)) {
                r->flags |= kCutDown;
                ++marks;
            } else if (r->x < n->x && s->y < n->y) {
                // Turning back right above the incoming edge: the twin comes after it.
                PointNode *t = Twin(list, r, kCutUp);
                PointNode::Link(r, t);
                PointNode::Link(t, n);
                r->flags |= kCutDown;
                marks += 2;
                r = t;
            }
        }
    }
    return marks;
}

bool FractureV(PointList &list, int variant) {
    if (!list.head) return false;
    list.Sort(ComparePointsXY);
    if (MarkFractureTurns(list) == 0) return false;
    MergeEngine::Run(&list, nullptr, variant ? MergeOp::FRACTURE_FLAT : MergeOp::FRACTURE,
                     MergeOutput::Rings);
    list.MaskFlags(0);
    list.Simplify(0);
    return true;
}

bool HasCoincidentPoints(PointList &list) {
    if (!list.head) return false;
    PointList copy, added;
    list.CopyAll(copy);
    TakeAdded(copy, RunSplit(copy), added);
    const bool any = !MeetingPairs(copy, added).empty();
    copy.Clear();
    added.Clear();
    return any;
}

bool ListCoincidentPoints(PointList &list, PointList &out) {
    if (!list.head) return false;
    PointList added;
    TakeAdded(list, RunSplit(list), added);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (const auto &pair : MeetingPairs(list, added))
        points.emplace_back(int32_t{pair.first->x}, int32_t{pair.first->y});
    // Three or more edges through one point are one point found.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    PointList found;
    for (const auto &point : points) {
        PointList one;
        one.AddPoint(point.first, point.second);
        found.Append(one);
    }
    const bool any = found.head != nullptr;
    out.Append(found);
    // The added vertices are ring members: keep them in the list so that its rings stay whole.
    list.Append(added);
    return any;
}

bool SplitAtCoincidentPoints(PointList &list) {
    if (!list.head) return false;
    PointNode *oldHead = RunSplit(list);
    list.MaskFlags(0);
    PointList added;
    const bool split = TakeAdded(list, oldHead, added);
    bool any = false;
    for (const auto &pair : MeetingPairs(list, added)) {
        // Exchanging the successors turns a crossing into a touch of two loops, and parts
        // a ring that touches itself into two.
        PointNode *a = pair.first, *b = pair.second;
        PointNode *an = a->ringNext, *bn = b->ringNext;
        PointNode::Link(a, bn);
        PointNode::Link(b, an);
        any = true;
    }
    list.Append(added);
    if (split || any) list.Simplify(0);
    return any;
}

int FixSmallAcute(PointList &list, int32_t distance) {
    int moved = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool leftTurns = pass == 0;
        for (PointNode *p = list.head; p; p = p->listNext) {
            PointNode *q = p->ringPrev, *n = p->ringNext;
            if (!q || !n || DotAt(p, q, n) <= 0) continue;
            const int turn = CrossAt(p, n, q);
            if (leftTurns ? turn <= 0 : turn >= 0) continue;
            const PointNode *firstFar = leftTurns ? n : q;
            const PointNode *secondFar = leftTurns ? q : n;
            if (TryShorten(p, firstFar, secondFar, distance) ||
                TryShorten(p, secondFar, firstFar, distance))
                ++moved;
        }
    }
    return moved;
}
