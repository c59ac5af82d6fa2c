// The stable sorts of a PointList's list order and the three-way order of two lists.
#include "core/list_sort.h"
#include "geometry/points/point_system.h"

namespace {

// Sorting follows the list order, not the ring links.
struct ByListOrder {
    static PointNode *Next(const PointNode *n) { return n->listNext; }
    static void SetNext(PointNode *n, PointNode *next) { n->listNext = next; }
};

using Chain = list_sort::Chain<PointNode>;

// Sorts a null-terminated chain of exactly `count` nodes, cut after count / 2.
Chain MergeSortChain(PointNode *head, int64_t count, PointCompare compare) {
    if (count < 2) return {head, head};
    if (count == 2) return list_sort::SortPair<ByListOrder>(head, compare);
    int64_t firstCount = count / 2;
    PointNode *cut = head;
    for (int64_t i = 1; i < firstCount; ++i) cut = cut->listNext;
    PointNode *second = cut->listNext;
    cut->listNext = nullptr;
    Chain a = MergeSortChain(head, firstCount, compare);
    Chain b = MergeSortChain(second, count - firstCount, compare);
    return list_sort::Merge<ByListOrder>(
        a, b, [compare](PointNode *x, PointNode *y) { return compare(x, y) > 0; });
}

}  // namespace

void PointList::Sort(PointCompare compare) {
    if (!head || !head->listNext) return;
    Chain sorted = list_sort::StackSort<ByListOrder>(head, compare);
    head = sorted.head;
    tail = sorted.tail;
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
    Chain sorted = list_sort::QuickSort<ByListOrder>(first, compare);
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
