// Weight-biased leftist heap of untyped data pointers: a priority queue whose nodes come from a
// process-wide pool and are recycled through a process-wide free list.
#pragma once

#include <cstdint>

class RecordPool;

// Each node keeps the sizes of its two subtrees; the first is never smaller than the second.
// A node taken from the pool or free list holds stale contents.
struct LeftistHeapNode {
    LeftistHeapNode *first;
    LeftistHeapNode *second;
    void *data;
    int32_t firstSize;
    int32_t secondSize;
};

// Gets two data pointers; negative when the first comes out first, 0 when equal. The same
// comparator must be passed to every operation on one heap.
using HeapCompare = int (*)(const void *a, const void *b);

class LeftistHeap {
  public:
    // The minimum is root->data; null when empty.
    LeftistHeapNode *root = nullptr;

    // One top-down pass; an item equal to the root goes above it.
    void Insert(void *data, HeapCompare cmp);
    // Removes the root (nothing when empty); its node goes to the free list.
    void DeleteMin(HeapCompare cmp);
    // The same two operations with a comparator the caller's compiler can see through, for
    // heaps on a hot path; `cmp` is called as the HeapCompare would be.
    template <class Compare>
    void InsertBy(void *data, Compare cmp);
    template <class Compare>
    void DeleteMinBy(Compare cmp);
    // Returns every node to the free list with its data pointer nulled (the data itself is
    // not touched); on the free list itself this releases the pool.
    void Clear();

    static LeftistHeapNode *AllocNode() {
        LeftistHeapNode *node = freeList_.root;
        if (!node) return AllocFromPool();
        freeList_.root = node->first;
        return node;
    }
    static void FreeNode(LeftistHeapNode *node) {
        node->first = freeList_.root;
        freeList_.root = node;
    }
    // Its root chains the free nodes through their first-child word.
    static LeftistHeap &FreeList() { return freeList_; }
    // Invalidates every node of every heap.
    static void ReleasePool();
    // The pool's size in KB; prints "<n> kbytes allocated for Weight Biased Leftist" unless
    // quiet.
    static int Report(bool quiet);
    static const RecordPool &Pool();

    // Prints "Error in priority order", "Error in size" or "Error in size=0" for each problem
    // found under `node` and goes on; prints nothing for a sound heap.
    static void Check(const LeftistHeapNode *node, HeapCompare cmp);

  private:
    static LeftistHeapNode *AllocFromPool();
    // Constant-initialised, so usable from any static initialiser.
    static LeftistHeap freeList_;
};

inline LeftistHeap LeftistHeap::freeList_;

template <class Compare>
inline void LeftistHeap::InsertBy(void *data, Compare cmp) {
    LeftistHeapNode *n = AllocNode();
    n->first = nullptr;
    n->second = nullptr;
    n->data = data;
    n->firstSize = 0;
    n->secondSize = 0;
    if (!root) {
        root = n;
        return;
    }
    if (cmp(data, root->data) <= 0) {
        n->first = root;
        n->firstSize = root->firstSize + root->secondSize + 1;
        root = n;
        return;
    }
    LeftistHeapNode *p = root;
    for (;;) {
        LeftistHeapNode *q = p->second;
        if (!q || cmp(q->data, data) >= 0) {
            n->first = q;
            n->firstSize = p->secondSize;
            if (p->firstSize == p->secondSize) {
                p->firstSize = p->secondSize + 1;
                p->second = p->first;
                p->first = n;
            } else {
                ++p->secondSize;
                p->second = n;
            }
            return;
        }
        // q's side grows by one; with equal sides it becomes the first child.
        if (p->firstSize == p->secondSize) {
            ++p->firstSize;
            p->second = p->first;
            p->first = q;
        } else {
            ++p->secondSize;
        }
        p = q;
    }
}

template <class Compare>
inline void LeftistHeap::DeleteMinBy(Compare cmp) {
    LeftistHeapNode *r = root;
    if (!r) return;
    LeftistHeapNode *a = r->first, *b = r->second;
    int32_t aSize = r->firstSize, bSize = r->secondSize;
    FreeNode(r);
    if (!b) {
        root = a;
        return;
    }
    LeftistHeapNode *x;
    int32_t xSize;
    if (cmp(a->data, b->data) <= 0) {
        root = a;
        x = b;
        xSize = bSize;
    } else {
        root = b;
        x = a;
        xSize = aSize;
    }
    // Merge x into the tree below p, walking down second children; the sizes are known on the
    // way down, so the weight rule is settled at each node before descending.
    LeftistHeapNode *p = root;
    for (;;) {
        LeftistHeapNode *q = p->second;
        if (!q) {
            if (p->firstSize >= xSize) {
                p->second = x;
                p->secondSize = xSize;
            } else {
                p->second = p->first;
                p->secondSize = p->firstSize;
                p->first = x;
                p->firstSize = xSize;
            }
            return;
        }
        int32_t qSize = p->secondSize;
        int32_t merged = qSize + xSize;
        LeftistHeapNode **side;
        if (p->firstSize >= merged) {
            p->secondSize = merged;
            side = &p->second;
        } else {
            p->second = p->first;
            p->secondSize = p->firstSize;
            p->first = q;
            p->firstSize = merged;
            side = &p->first;
        }
        if (cmp(q->data, x->data) <= 0) {
            p = q;
        } else {
            *side = x;
            p = x;
            x = q;
            xSize = qSize;
        }
    }
}
