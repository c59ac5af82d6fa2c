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
    // Returns every node to the free list with its data pointer nulled (the data itself is
    // not touched); on the free list itself this releases the pool.
    void Clear();

    static LeftistHeapNode *AllocNode();
    static void FreeNode(LeftistHeapNode *node);
    // Its root chains the free nodes through their first-child word.
    static LeftistHeap &FreeList();
    // Invalidates every node of every heap.
    static void ReleasePool();
    // The pool's size in KB; prints "<n> kbytes allocated for Weight Biased Leftist" unless
    // quiet.
    static int Report(bool quiet);
    static const RecordPool &Pool();

    // Prints "Error in priority order", "Error in size" or "Error in size=0" for each problem
    // found under `node` and goes on; prints nothing for a sound heap.
    static void Check(const LeftistHeapNode *node, HeapCompare cmp);
};
