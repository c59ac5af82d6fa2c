#include "geometry/outline/lone_ring_order.h"

#include <algorithm>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/outline/lone_rings.h"
#include "geometry/points/packed_list.h"
#include "geometry/points/point_order.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/vertex_predicates.h"

namespace sizing_detail {

namespace {

// The lowest vertex of a ring in the merge's point order: x, then y.
size_t LowestVertex(const Pt *v, size_t n) {
    size_t low = 0;
    for (size_t i = 1; i < n; ++i)
        if (v[i].x < v[low].x || (v[i].x == v[low].x && v[i].y < v[low].y)) low = i;
    return low;
}

bool PointBelow(const Pt &p, const Pt &q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
}

// Visits the rings `which` of `rings` (simple, counter-clockwise, apart from everything else)
// and the closed rings of `merged` in the list order a merge of them all would give: it takes
// each ring from its first node in point order and puts what it takes at the head of its
// output, so rings kept whole come from the highest lowest vertex down, each walked from the
// vertex before its lowest. The lone rings go in among the merged ones by that rule (exact
// where the merged ones were kept whole). `lone(k, low)` takes ring k, whose lowest vertex is
// `low`; `ring(start, before)` each closed ring of `merged` at its first node in list order,
// after the lone rings that go before it, `before` being that node's list predecessor (null
// at the head). `ring` finds no node of the ring marked Visited; it marks every one or none
// and says which, and may relink the list before `start`. Returns whether `merged` holds an
// open chain (none is expected), which may leave Visited marks behind for the caller to clear.
template <class Lone, class Ring>
bool VisitInMergeOrder(const RingSet &rings, const std::vector<size_t> &which, PointList &merged,
                       Lone lone, Ring ring) {
    // The rings of `which` from the highest lowest vertex down, each with the index of that
    // vertex in the ring. Rings apart from each other have different lowest vertices, so the
    // order is total; the entries hold the vertices' keys, sorted without looking elsewhere.
    struct Entry {
        uint64_t key;  // the lowest vertex's PointKey, complemented: the highest comes first
        uint32_t ring, low;
    };
    std::vector<Entry> order(which.size());
    for (size_t i = 0; i < which.size(); ++i) {
        const size_t k = which[i];
        const size_t low = LowestVertex(rings.Data(k), rings.Count(k));
        order[i] = {~PointKey(rings.Data(k)[low].x, rings.Data(k)[low].y), static_cast<uint32_t>(k),
                    static_cast<uint32_t>(low)};
    }
    // Offset rings of rings walked in merge order come nearly in order, most a step or two
    // from their place: an insertion sort puts them there, and gives way to a merge sort,
    // which takes far fewer steps than a quick sort on such an order, once it has moved
    // entries a quarter of their number of steps. Rings in list order come in no order.
    auto byKey = [](const Entry &a, const Entry &b) { return a.key < b.key; };
    size_t descents = 0;
    for (size_t i = 1; i < order.size(); ++i) descents += order[i].key < order[i - 1].key;
    if (descents <= order.size() / 8) {
        size_t i = 1, moves = 0;
        for (; i < order.size() && moves <= order.size() / 4; ++i) {
            const Entry e = order[i];
            size_t j = i;
            for (; j > 0 && e.key < order[j - 1].key; --j) order[j] = order[j - 1];
            order[j] = e;
            moves += i - j;
        }
        if (i < order.size()) std::stable_sort(order.begin(), order.end(), byKey);
    } else {
        std::sort(order.begin(), order.end(), byKey);
    }
    size_t next = 0;
    auto loneBefore = [&](const Pt &lowest) {
        const uint64_t before = ~PointKey(lowest.x, lowest.y);
        while (next < order.size() && order[next].key < before)
            lone(order[next].ring, order[next].low), ++next;
    };
    // A ring is met first at its first node in list order. The merge lays the rings it keeps
    // whole in the list backward from that node, and most others begin so: the walk back
    // along the ring passes the nodes the list holds next, which the list walk then skips,
    // and marks the rest, each unmarked when the list walk reaches it.
    bool open = false;
    PointNode *before = nullptr;
    for (PointNode *p = merged.head; p;) {
        if (p->flags & kVisited) {
            p->flags &= ~kVisited;
            before = p, p = p->listNext;
            continue;
        }
        Pt lowest{p->x, p->y};
        auto low = [&lowest](const PointNode *r) {
            if (PointBelow(Pt{r->x, r->y}, lowest)) lowest = Pt{r->x, r->y};
        };
        // Back along links that agree both ways, first while the list follows, then on.
        PointNode *q = p, *r = p->ringPrev;
        while (r && r != p && r->ringNext == q && q->listNext == r && !(r->flags & kVisited))
            low(r), q = r, r = q->ringPrev;
        PointNode *const run = q;  // the last node the list holds in the ring's order
        while (r && r != p && r->ringNext == q && !(r->flags & kVisited))
            low(r), q = r, r = q->ringPrev;
        if (r == p && p->ringNext == q) {
            loneBefore(lowest);
            if (ring(p, before)) {
                // The nodes the list walk skips are unmarked again; the rest stay marked.
                for (PointNode *m = p; m != run; m = m->ringPrev) m->flags &= ~kVisited;
                run->flags &= ~kVisited;
            } else {
                for (PointNode *m = run->ringPrev; m != p; m = m->ringPrev) m->flags |= kVisited;
            }
            before = run, p = run->listNext;
            continue;
        }
        // Links that do not close a ring both ways: walked forward as a ring when they close
        // one that way, marking its later nodes.
        if (IsClosedRing(p)) {
            lowest = Pt{p->x, p->y};
            for (PointNode *m = p->ringNext; m != p; m = m->ringNext) low(m);
            loneBefore(lowest);
            if (ring(p, before))
                p->flags &= ~kVisited;
            else
                for (PointNode *m = p->ringNext; m != p; m = m->ringNext) m->flags |= kVisited;
        } else {
            open = true;
        }
        before = p, p = p->listNext;
    }
    for (; next < order.size(); ++next) lone(order[next].ring, order[next].low);
    return open;
}

// Builds the lone ring k of `rings` as a merge would give it, from its lowest vertex `low`,
// into `one`.
void AddLoneRing(const RingSet &rings, size_t k, size_t low, PointList &one) {
    const Pt *v = rings.Data(k);
    const size_t n = rings.Count(k);
    // AddRing puts each vertex at the head: the last one added comes first.
    AddRing(one, v, n, low);
    // The merge drops vertices on their neighbours' line after taking the ring (a pass
    // over the list that finds nothing to drop changes nothing).
    if (rings.straight[k]) one.Simplify(0);
}

}  // namespace

void AddInMergeOrder(const RingSet &rings, const std::vector<size_t> &which, PointList &merged,
                     PointList &out) {
    PointList pending;  // the lone rings that go before the next merged ring
    auto addLone = [&](size_t k, size_t low) {
        PointList one;
        AddLoneRing(rings, k, low, one);
        pending.Append(one);
    };
    auto ring = [&](PointNode *start, PointNode *before) {
        if (!pending.head) return false;
        if (before)
            before->listNext = pending.head;
        else
            merged.head = pending.head;
        pending.tail->listNext = start;
        merged.points += pending.points;
        merged.rings += pending.rings;
        pending.head = pending.tail = nullptr;
        pending.points = pending.rings = 0;
        return false;
    };
    const bool open = VisitInMergeOrder(rings, which, merged, addLone, ring);
    merged.Append(pending);
    if (open) merged.MaskFlags(static_cast<uint16_t>(~kVisited));
    out.Append(merged);
}

namespace {

// Moves the nodes of `list` that are not Visited to `out` (empty), in their list order and
// linked as they were: a merge breaks ties between equal points by list order, and how it
// links rings that touch at a point depends on that. Every ring of `list` must be Visited
// throughout or not at all. `list` keeps the Visited nodes and its ring count.
void TakeUnvisitedInOrder(PointList &list, PointList &out) {
    PointNode *kept = nullptr, *last = nullptr;
    int32_t count = 0;
    for (PointNode *p = list.head, *next; p; p = next) {
        next = p->listNext;
        if (p->flags & kVisited) {
            if (kept)
                kept->listNext = p;
            else
                list.head = p;
            kept = p;
            continue;
        }
        if (last)
            last->listNext = p;
        else
            out.head = p;
        last = p;
        ++count;
    }
    if (kept)
        kept->listNext = nullptr;
    else
        list.head = nullptr;
    list.tail = kept;
    list.points -= count;
    if (last) last->listNext = nullptr;
    out.tail = last;
    out.points = count;
}

// The walked rings (by a; backward when shrinking) that reading the list AddInMergeOrder(rings,
// which, merged, ...) builds ring by ring, each from its first node in list order, would give;
// `merged` stays as it came. Their vertices stay in `rings`: a lone ring is walked where it
// lies, turned round to start where the merge would start it and, when shrinking, reversed
// (TurnBackLoneRings undoes that); the merged rings are read after the others, as is a lone
// ring with a vertex on its neighbours' line, which is built as nodes for the simplification
// the merge would give it. Room made beforehand for the merged rings spares a copy of them all.
void WalkInMergeOrder(RingSet &rings, const std::vector<size_t> &which, PointList &merged,
                      bool grow, int32_t a, std::vector<WalkedRing> &walked) {
    walked.clear();
    RingSet &store = rings;
    const size_t mergedNodes = static_cast<size_t>(std::max(merged.points, 0));
    store.pts.reserve(store.pts.size() + mergedNodes);
    store.ends.reserve(store.ends.size() + mergedNodes / 3);
    walked.reserve(which.size() + mergedNodes / 3);
    // Walks the ring just added to the store, or drops it when it has no area.
    auto take = [&] {
        const size_t k = store.Size() - 1;
        if (store.Count(k) >= 3 && SignedArea2(store.Data(k), store.Count(k)) != 0)
            walked.push_back(Walk(store, k, {}, grow, a, a));
        else
            DropLastRing(store);
    };
    auto lone = [&](size_t k, size_t low) {
        if (!rings.straight[k]) {
            // Built from its lowest vertex, the ring lists the vertex before that one first.
            // Simple and counter-clockwise, it has an area.
            Pt *v = rings.pts.data() + rings.Begin(k);
            const size_t n = rings.Count(k);
            std::rotate(v, v + (low == 0 ? n - 1 : low - 1), v + n);
            walked.push_back(Walk(store, k, {}, grow, a, a));
            return;
        }
        PointList one;
        AddLoneRing(rings, k, low, one);
        for (PointNode *p = one.head; p; p = p->listNext)
            if (!(p->flags & kVisited) && IsClosedRing(p)) ReadRing(p, store), take();
        one.Clear();
    };
    // Reading marks the ring.
    auto ring = [&](PointNode *p, PointNode *) {
        ReadRing(p, store);
        take();
        return true;
    };
    if (VisitInMergeOrder(rings, which, merged, lone, ring))
        merged.MaskFlags(static_cast<uint16_t>(~kVisited));
    Settle(walked, store);
}

// Gives the lone rings `which` of `rings` that WalkInMergeOrder walked where they lie the way
// round they were read, if not the first vertex (AddInMergeOrder starts each at its lowest).
void TurnBackLoneRings(RingSet &rings, const std::vector<size_t> &which, bool grow) {
    if (grow) return;
    for (size_t k : which) {
        if (rings.straight[k]) continue;
        Pt *v = rings.pts.data() + rings.Begin(k);
        std::reverse(v, v + rings.Count(k));
    }
}

// Moves the nodes of `list` into a pool of their own size when no other list holds a node
// and they fill at most three quarters of the pool: the lone rings' nodes, just let go of,
// would otherwise keep the pool at the size of the whole input through the merge of the rest
// and the walk after it. The list keeps its order, links and flags.
void MoveToSmallerPool(PointList &list) {
    const int64_t pool = PointSystem::Pool().Count();
    if (pool - PointSystem::FreeList().points != list.points || 4 * int64_t{list.points} > 3 * pool)
        return;
    PackedList copy;
    copy.Pack(list);
    list.Clear();
    ReleasePoolWhenUnused();
    copy.Unpack(list);
}

}  // namespace

bool MergeApart(PointList &input, bool grow, int32_t a, PointList &merged,
                std::vector<WalkedRing> &walked, RingSet &store) {
    RingSet rings;
    std::vector<PointNode *> starts;
    std::vector<Box> boxes;
    // With room for the union of the rings that are not lone, about as many nodes as they
    // have, which the walk reads after them (see WalkInMergeOrder).
    const size_t nodes = static_cast<size_t>(std::max(input.points, 0));
    ReserveForRings(input, rings, nodes);
    starts.reserve(nodes / 3);
    boxes.reserve(nodes / 3);
    // The angle classes of the rings up to the first with any angle, from their vertices as
    // read rather than from their nodes; the rest below reads the nodes of the later ones.
    std::vector<AngleClass> classes;
    AngleClass whole = AngleClass::Manhattan;
    // A ring is read from the first of its nodes in the list, so every mark the reading leaves
    // lies ahead and is cleared where the list walk meets it, without a pass of its own.
    for (PointNode *start = input.head; start; start = start->listNext) {
        if (start->flags & kVisited) {
            start->flags &= static_cast<uint16_t>(~kVisited);
            continue;
        }
        if (!IsClosedRing(start)) {
            input.MaskFlags(static_cast<uint16_t>(~kVisited));
            return false;
        }
        starts.push_back(start);
        const size_t nodes = ReadRing(start, rings);
        start->flags &= static_cast<uint16_t>(~kVisited);
        const size_t k = rings.Size() - 1;
        boxes.push_back(RingBox(rings.Data(k), rings.Count(k)));
        if (whole != AngleClass::AnyAngle) {
            // Equal neighbours, which the vertices as read no longer show, make edges of no
            // length, which count as 45-degree ones.
            classes.push_back(RingClass(rings.Data(k), rings.Count(k), rings.Count(k) != nodes));
            whole = std::max(whole, classes.back());
        }
    }
    if (whole == AngleClass::Manhattan) return false;
    std::vector<char> apart;
    if (!MarkApart(boxes, apart)) return false;
    AngleClass rest = AngleClass::Manhattan;
    size_t alone = 0;
    rings.straight.assign(rings.Size(), 0);
    for (size_t i = 0; i < rings.Size(); ++i) {
        bool straight = false;
        apart[i] = apart[i] && SimpleRingWay(rings.Data(i), rings.Count(i), &straight) ==
                                   SimpleRing::CounterClockwise;
        rings.straight[i] = straight;
        if (apart[i]) {
            ++alone;
            PointNode *p = starts[i];
            do {
                p->flags |= kVisited;
                p = p->ringNext;
            } while (p != starts[i]);
        } else {
            rest = std::max(rest,
                            i < classes.size() ? classes[i] : PointList::ClassifyRing(starts[i]));
        }
    }
    if (alone == 0 || (alone < rings.Size() && rest != whole)) {
        input.MaskFlags(static_cast<uint16_t>(~kVisited));
        return false;
    }
    std::vector<size_t> lone;
    for (size_t i = 0; i < rings.Size(); ++i)
        if (apart[i]) lone.push_back(i);
    // From here on the lone rings are read from `rings` alone, and the input only when the
    // pieces turn out to overlap heavily, from its packed copy: its nodes go to the merge of
    // the rest or back to the pool before that merge, whose peak they would otherwise raise.
    std::vector<PointNode *>().swap(starts);
    std::vector<Box>().swap(boxes);
    std::vector<char>().swap(apart);
    // The rings that are not lone are let go of when they hold much of the array; when the
    // lone ones hold most of it, copying those costs more than the little it frees. The room
    // for the union of the rest stays.
    if (2 * lone.size() < rings.Size()) KeepRings(rings, lone, nodes);
    PackedList packed;
    if (a != 0) packed.Pack(input);
    PointList others, mergedRest;
    TakeUnvisitedInOrder(input, others);
    input.Clear();
    MoveToSmallerPool(others);
    if (others.head)
        MergeEngine::Run(&others, &mergedRest, MergeOp::OR1, MergeOutput::Rings,
                         MergeInput::Consumed);
    WalkInMergeOrder(rings, lone, mergedRest, grow, a, walked);
    if (a != 0 && PiecesOverlapHeavily(walked)) {
        mergedRest.Clear();
        walked.clear();
        packed.Unpack(input);
        return false;
    }
    // With a slanted ring among them the walked rings are sized as they are, and no node of
    // the union is needed: its nodes go back before the sizing, whose merge reuses them.
    if (a > 0 && AnySlanted(walked)) {
        mergedRest.Clear();
        store = std::move(rings);
        return true;
    }
    // The walked rings go with the vertices they lie on.
    walked.clear();
    TurnBackLoneRings(rings, lone, grow);
    PointList part;
    AddInMergeOrder(rings, lone, mergedRest, part);
    merged.Append(part);
    return true;
}

}  // namespace sizing_detail
