// The stable sorts of a PointList's list order and the three-way order of two lists.
#include "geometry/point_system.h"

namespace {

// A null-terminated run of nodes in list order.
struct Chain {
    PointNode *head = nullptr;
    PointNode *tail = nullptr;
};

void Join(Chain &to, const Chain &more) {
    if (!more.head) return;
    if (to.tail)
        to.tail->listNext = more.head;
    else
        to.head = more.head;
    to.tail = more.tail;
}

void Push(Chain &to, PointNode *n) {
    n->listNext = nullptr;
    Join(to, Chain{n, n});
}

// Merges two non-empty runs; takeSecond(a, b) says when b goes before a.
template <class TakeSecond>
Chain Merge(const Chain &first, const Chain &second, TakeSecond takeSecond) {
    PointNode *a = first.head, *b = second.head;
    Chain out;
    if (takeSecond(a, b)) {
        out.head = b;
        b = b->listNext;
    } else {
        out.head = a;
        a = a->listNext;
    }
    PointNode *t = out.head;
    while (a && b) {
        if (takeSecond(a, b)) {
            t->listNext = b;
            t = b;
            b = b->listNext;
        } else {
            t->listNext = a;
            t = a;
            a = a->listNext;
        }
    }
    if (a) {
        t->listNext = a;
        out.tail = first.tail;
    } else if (b) {
        t->listNext = b;
        out.tail = second.tail;
    } else {
        out.tail = t;
    }
    return out;
}

// Two nodes, swapped only when the first compares above the second.
Chain SortPair(PointNode *a, PointCompare compare) {
    PointNode *b = a->listNext;
    if (compare(a, b) <= 0) return {a, b};
    b->listNext = a;
    a->listNext = nullptr;
    return {b, a};
}

// Head as pivot; less, equal and greater parts each keep input order. The smaller outer
// part is sorted by recursion and the larger by the loop, so the depth stays logarithmic
// even on sorted input.
Chain QuickSortChain(PointNode *rest, PointCompare compare) {
    Chain prefix, suffix, middle;
    for (;;) {
        if (!rest || !rest->listNext) {
            middle = {rest, rest};
            break;
        }
        if (!rest->listNext->listNext) {
            middle = SortPair(rest, compare);
            break;
        }
        PointNode *pivot = rest;
        PointNode *n = pivot->listNext;
        Chain less, equal, greater;
        int64_t lessCount = 0, greaterCount = 0;
        Push(equal, pivot);
        while (n) {
            PointNode *next = n->listNext;
            int c = compare(n, pivot);
            if (c < 0) {
                Push(less, n);
                ++lessCount;
            } else if (c > 0) {
                Push(greater, n);
                ++greaterCount;
            } else {
                Push(equal, n);
            }
            n = next;
        }
        if (lessCount <= greaterCount) {
            Join(prefix, QuickSortChain(less.head, compare));
            Join(prefix, equal);
            rest = greater.head;
        } else {
            Join(equal, QuickSortChain(greater.head, compare));
            Join(equal, suffix);
            suffix = equal;
            rest = less.head;
        }
    }
    Join(prefix, middle);
    Join(prefix, suffix);
    return prefix;
}

// Sorts a null-terminated chain of exactly `count` nodes, cut after count / 2.
Chain MergeSortChain(PointNode *head, int64_t count, PointCompare compare) {
    if (count < 2) return {head, head};
    if (count == 2) return SortPair(head, compare);
    int64_t firstCount = count / 2;
    PointNode *cut = head;
    for (int64_t i = 1; i < firstCount; ++i) cut = cut->listNext;
    PointNode *second = cut->listNext;
    cut->listNext = nullptr;
    Chain a = MergeSortChain(head, firstCount, compare);
    Chain b = MergeSortChain(second, count - firstCount, compare);
    return Merge(a, b, [compare](PointNode *x, PointNode *y) { return compare(x, y) > 0; });
}

}  // namespace

void PointList::Sort(PointCompare compare) {
    if (!head || !head->listNext) return;
    struct Run {
        Chain chain;
        int64_t length;
    };
    // Whenever a node is pushed each run is at least twice as long as the one above it, so
    // the stack never holds more than 2 + log2(length) runs.
    Run stack[64];
    int top = 0;
    auto mergeTop = [&]() {
        Run &older = stack[top - 2];
        const Run &newer = stack[top - 1];
        // The newer run's node goes first only when it compares below: equal nodes keep
        // their list order.
        older.chain = Merge(older.chain, newer.chain,
                            [compare](PointNode *a, PointNode *b) { return compare(b, a) < 0; });
        older.length += newer.length;
        --top;
    };
    PointNode *in = head;
    while (in) {
        while (top >= 2 && 2 * stack[top - 1].length > stack[top - 2].length) mergeTop();
        PointNode *n = in;
        in = in->listNext;
        n->listNext = nullptr;
        stack[top++] = {{n, n}, 1};
    }
    while (top > 1) mergeTop();
    head = stack[0].chain.head;
    tail = stack[0].chain.tail;
}

void PointList::MergeSort(PointCompare compare) {
    if (!head || !head->listNext) return;
    // The real length rather than the points field, so a stale count cannot strand nodes.
    Chain sorted = MergeSortChain(head, CountNodes(), compare);
    head = sorted.head;
    tail = sorted.tail;
}

void PointList::QuickSort(PointNode *&first, PointNode *&last, PointCompare compare) {
    if (!first || !last) return;
    PointNode *after = last->listNext;
    last->listNext = nullptr;
    Chain sorted = QuickSortChain(first, compare);
    sorted.tail->listNext = after;
    first = sorted.head;
    last = sorted.tail;
}

bool PointList::IsSorted(const PointNode *first, PointCompare compare) {
    if (!first) return true;
    for (const PointNode *n = first; n->listNext; n = n->listNext)
        if (compare(n, n->listNext) > 0) return false;
    return true;
}

int PointList::Compare(const PointList &a, const PointList &b) {
    if (a.reserved[4] != b.reserved[4]) return a.reserved[4] < b.reserved[4] ? -1 : 1;
    if (a.rings != b.rings) return a.rings < b.rings ? -1 : 1;
    if (a.points != b.points) return a.points < b.points ? -1 : 1;
    const PointNode *p = a.head, *q = b.head;
    for (; p && q; p = p->listNext, q = q->listNext) {
        if (p->x != q->x) return p->x < q->x ? -1 : 1;
        if (p->y != q->y) return p->y < q->y ? -1 : 1;
    }
    return 0;
}
