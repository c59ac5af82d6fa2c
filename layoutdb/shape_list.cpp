/*
 * Holds a layer's polygons as shapes in pooled records, each shape owning one compressed outline
 * and a doubly linked list of its placements. AddPointList compresses each ring of a point list
 * into an outline placed at the ring's lowest-left vertex. It then sorts the shapes by outline and
 * lets MergeIdentical join equal outlines and drop repeated placements. ExpandInto turns the
 * shapes back into rings, and Write emits the shape count and then each shape, with its placements
 * coded as steps from the one before. Both list types share Detach for unlinking and SortList for
 * relinking after a sort.
 */
#include "layoutdb/shape_list.h"

#include <algorithm>
#include <vector>

#include "core/binary_file.h"
#include "core/error.h"
#include "core/list_sort.h"
#include "core/message.h"
#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/refused_rings.h"

namespace {

// Takes the node out of the list's links; returns the node that followed it.
template <class List, class Node>
Node *Detach(List &list, Node *node) {
    // A null prev means the node was the head and a null after means it was the tail, so head and
    // tail move to its neighbours. The node's own links are left as they were.
    Node *after = node->next;
    if (node->prev)
        node->prev->next = after;
    else
        list.head = after;
    if (after)
        after->prev = node->prev;
    else
        list.tail = node->prev;
    --list.count;
    return after;
}

template <class List, class Node, class Compare>
void SortList(List &list, Compare cmp) {
    // Lists of zero or one node are left untouched. Otherwise the sorted chain supplies the new
    // head and tail.
    if (!list.head || !list.head->next) return;
    list_sort::Chain<Node> sorted = list_sort::StackSort(list.head, cmp);
    list_sort::LinkBack(sorted.head);
    list.head = sorted.head;
    list.tail = sorted.tail;
}

// Shapes sorted by outline lie anywhere in their pool, so writing them in list order would
// wait for memory at every shape: this asks for the next shape's data and the one after it.
inline void FetchAhead(const Shape *s) {
    if (const Shape *n = s->next) {
        __builtin_prefetch(n->next);
        __builtin_prefetch(n->outline);
        __builtin_prefetch(n->placements.head);
    }
}

struct PlacementKey {
    int32_t x;
    int32_t y;
    Placement *node;
};

// Sorts the placements by position, keeping the first of equal ones, and frees the repeats;
// returns their number. A long list sorted through its links misses the cache at every
// step; sorting the keys in an array and relinking once does not.
int SortUniquePlacements(LocList &places, std::vector<PlacementKey> &keys) {
    // The caller's vector is reused between shapes, so each call only clears it. The stable sort
    // keeps equal positions in list order, so the first of each run is the one kept.
    keys.clear();
    keys.reserve(static_cast<size_t>(places.count));
    for (Placement *p = places.head; p; p = p->next) keys.push_back(PlacementKey{p->x, p->y, p});
    std::stable_sort(keys.begin(), keys.end(), [](const PlacementKey &a, const PlacementKey &b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    int removed = 0;
    Placement *last = nullptr;
    places.head = nullptr;
    for (const PlacementKey &k : keys) {
        // For example, keys (3,1), (1,2), (3,1) sort to (1,2), (3,1), (3,1): the second (3,1) is
        // freed and 1 is returned.
        if (last && k.x == last->x && k.y == last->y) {
            LocList::FreeNode(k.node);
            ++removed;
            continue;
        }
        k.node->prev = last;
        if (last)
            last->next = k.node;
        else
            places.head = k.node;
        last = k.node;
    }
    // The only caller passes lists of more than one placement, so last is set by this point.
    last->next = nullptr;
    places.tail = last;
    places.count -= removed;
    return removed;
}

}  // namespace

// ---- placements ----

Placement *LocList::Add(Shape *owner, int32_t x, int32_t y) {
    Placement *p = AllocNode();
    p->next = nullptr;
    p->prev = nullptr;
    p->shape = owner;
    p->x = x;
    p->y = y;
    Append(p);
    return p;
}

// Only the links are set here; shape, x and y must already be filled in.
void LocList::Append(Placement *node) {
    node->next = nullptr;
    node->prev = tail;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
}

Placement *LocList::Unlink(Placement *node) {
    Placement *after = Detach(*this, node);
    FreeNode(node);
    return after;
}

void LocList::Sort(PlacementCompare cmp) {
    SortList<LocList, Placement>(*this, cmp);
}

int ComparePlacements(const Placement *a, const Placement *b) {
    // Compares rather than subtracts, so coordinates such as INT32_MIN and INT32_MAX cannot
    // overflow the result.
    if (a->x != b->x) return a->x < b->x ? -1 : 1;
    if (a->y != b->y) return a->y < b->y ? -1 : 1;
    return 0;
}

// ---- shapes ----

int CompareShapes(const Shape *a, const Shape *b) {
    return DBPolygonExt::Compare(a->outline, b->outline);
}

int Shape::CompareOutline(const Shape *a, const Shape *b) {
    return CompareShapes(a, b);
}

int Shape::Compare(const Shape *a, const Shape *b) {
    int c = CompareShapes(a, b);
    if (c) return c;
    // Shapes compare equal only when their outlines, their placement counts and every placement,
    // in list order, all match.
    if (a->placements.count != b->placements.count)
        return a->placements.count < b->placements.count ? -1 : 1;
    for (const Placement *p = a->placements.head, *q = b->placements.head; p && q;
         p = p->next, q = q->next)
        if (int d = ComparePlacements(p, q)) return d;
    return 0;
}

void Shape::Write(BinaryFile &file) const {
    outline->Write(file);
    file.WriteUnsigned(static_cast<uint32_t>(placements.count));
    // Steps start from (0, 0), so the first placement is written as its own coordinates and a
    // sorted list mostly writes small steps.
    int32_t px = 0, py = 0;
    for (const Placement *p = placements.head; p; p = p->next)
        WritePlacementStep(file, p->x, p->y, px, py);
}

void WritePlacementStep(BinaryFile &file, int32_t x, int32_t y, int32_t &px, int32_t &py) {
    // The difference is taken in 64 bits and wrapped back to int32. For example, x = INT32_MAX
    // after px = -1 gives 2^31, which wraps to INT32_MIN, and a reader adding with the same wrap
    // gets x back.
    file.WriteSigned(Wrap32(static_cast<int64_t>(x) - px));
    file.WriteSigned(Wrap32(static_cast<int64_t>(y) - py));
    px = x;
    py = y;
}

Shape *CPgonList::Add(DBPolygon *outline) {
    return InsertBefore(nullptr, outline);
}

Shape *CPgonList::InsertBefore(Shape *before, DBPolygon *outline) {
    Shape *s = AllocNode();
    s->outline = outline;
    s->placements = LocList();
    s->next = before;
    // With no `before`, the shape goes after the old tail. Otherwise it takes the place between
    // before's old prev and before.
    s->prev = before ? before->prev : tail;
    if (s->prev)
        s->prev->next = s;
    else
        head = s;
    if (before)
        before->prev = s;
    else
        tail = s;
    ++count;
    return s;
}

Shape *CPgonList::Unlink(Shape *node) {
    Shape *after = Detach(*this, node);
    // The placements go back to their pool here, but the outline is left to the caller, which is
    // why MergeIdentical deletes it first.
    node->placements.Clear();
    FreeNode(node);
    return after;
}

void CPgonList::FreeShapes() {
    // A sorted list runs in outline order, not in the order its shapes and outlines lie in
    // memory: the next shape's outline is asked for while this one is freed, so that the
    // waits on memory overlap instead of following one another.
    for (Shape *s = head; s; s = s->next) {
        if (const Shape *n = s->next) {
            __builtin_prefetch(n->next);
            __builtin_prefetch(n->outline);
            __builtin_prefetch(n->placements.head);
        }
        s->placements.Clear();
        // Each outline is deleted inside the loop, while the shape records all return to the pool
        // in the Clear that follows it.
        delete s->outline;
        s->outline = nullptr;
    }
    Clear();
}

void CPgonList::Sort(ShapeCompare cmp) {
    SortList<CPgonList, Shape>(*this, cmp);
}

Shape *CPgonList::FindFirstNotLess(const DBPolygon *outline) const {
    // A linear walk: on a list sorted by outline this finds where a new outline keeps the order,
    // and on an unsorted list it is only the first such shape.
    for (Shape *s = head; s; s = s->next)
        if (DBPolygonExt::Compare(s->outline, outline) >= 0) return s;
    return nullptr;
}

int CPgonList::AddPointList(PointList &points, RefusedRings *refused) {
    PointNode *node = points.head;
    if (!node) return 0;
    bool dropped = false;
    while (node) {
        // The placement uses this vertex's coordinates, so every outline's reference vertex is its
        // ring's lowest-left vertex.
        PointNode *start = PointList::LowestLeft(node);
        DBPolygon *outline = nullptr;
        try {
            outline = CompressPolygon(points, start);
        } catch (const Error &e) {
            // Without a RefusedRings the error propagates, leaving the shapes added so far in the
            // list, unsorted and unmerged.
            if (!refused) throw;
            refused->Add(PointList::LowestLeft(node), e.Message());
            // Marked Visited as well, so that the walk passes over the rest of the ring.
            PointNode *p = node;
            // The walk follows ringNext until it returns to node or runs out. Deleted marks the
            // vertices for the single PurgeDeleted after the loop, so the list is not compacted
            // while it is being walked.
            do {
                p->flags |= PointNode::Visited | PointNode::Deleted;
                p = p->ringNext;
            } while (p && p != node);
            if (points.rings > 0) --points.rings;
            dropped = true;
        }
        if (outline) {
            Shape *s = Add(outline);
            s->placements.Add(s, start->x, start->y);
        }
        // Vertices already Visited belong to rings already handled, so the walk skips ahead to the
        // next unvisited vertex, which starts another ring.
        do node = node->listNext;
        while (node && (node->flags & PointNode::Visited));
    }
    if (dropped) points.PurgeDeleted();
    // MergeIdentical only joins adjacent shapes, so equal outlines must first be brought together
    // by the sort.
    Sort(CompareShapes);
    return MergeIdentical();
}

int CPgonList::MergeIdentical() {
    int removed = 0;
    std::vector<PlacementKey> keys;
    Shape *current = head;
    while (current) {
        Shape *following = current->next;
        // In a sorted list equal outlines follow one another, so the run ends at the first unequal
        // one.
        while (following && DBPolygonExt::Compare(following->outline, current->outline) == 0) {
            LocList &into = current->placements;
            LocList &from = following->placements;
            // Owners are redirected before the splice, since these placements now belong to
            // current.
            for (Placement *p = from.head; p; p = p->next) p->shape = current;
            SpliceList(from, into);
            delete following->outline;
            following = Unlink(following);
        }
        // A single placement cannot repeat. For example, two shapes each placed at (0,0) merge
        // here into one placement, and 1 is counted.
        if (current->placements.count > 1)
            removed += SortUniquePlacements(current->placements, keys);
        current = following;
    }
    return removed;
}

PointNode *AppendMovedRing(const PointNode *from, int32_t dx, int32_t dy, PointList &points) {
    PlacedRing ring;
    const PointNode *p = from;
    do {
        // Each coordinate is shifted with the sum wrapped to int32. The loop stops only on
        // returning to `from`, so the ring must be closed.
        ring.Add(Wrap32(static_cast<int64_t>(p->x) + dx), Wrap32(static_cast<int64_t>(p->y) + dy));
        p = p->ringNext;
    } while (p != from);
    return ring.Close(points);
}

void CPgonList::ExpandInto(PointList &points) const {
    for (const Shape *s = head; s; s = s->next) {
        // Decoded once per shape; every further placement moves the ring of the one before.
        const Placement *p = s->placements.head;
        if (!p) continue;
        // The first placement decodes the outline, and each later one copies the previous ring
        // moved by the step between them. For example, placements (0,0), (10,5), (12,5) move by
        // (10,5) and then by (2,0).
        PointNode *ring = s->outline->AppendPlaced(p->x, p->y, points);
        for (const Placement *q = p->next; q; p = q, q = q->next)
            ring = AppendMovedRing(ring, Wrap32(static_cast<int64_t>(q->x) - p->x),
                                   Wrap32(static_cast<int64_t>(q->y) - p->y), points);
    }
}

void CPgonList::AppendCopy(const CPgonList &source, CPgonList &destination) {
    for (const Shape *s = source.head; s; s = s->next) {
        // Each copied shape takes the outline Clone returns, with its placements added in the same
        // order.
        Shape *copy = destination.Add(s->outline->Clone());
        for (const Placement *p = s->placements.head; p; p = p->next)
            copy->placements.Add(copy, p->x, p->y);
    }
}

void CPgonList::Write(BinaryFile &file) const {
    // The count comes first so that a reader knows how many shape records WriteShapes will emit.
    file.WriteUnsigned(static_cast<uint32_t>(count));
    WriteShapes(file);
}

void CPgonList::WriteShapes(BinaryFile &file) const {
    for (const Shape *s = head; s; s = s->next) {
        FetchAhead(s);
        s->Write(file);
    }
}
