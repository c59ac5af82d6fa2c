// Intrusive singly and doubly linked lists of untyped data pointers. Their nodes come from
// process-wide record pools and are recycled through process-wide free lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/message.h"
#include "core/record_pool.h"

// A node taken from its pool or free list holds stale contents: the creator sets every field
// before linking it. `new` and `delete` on a node type go through that node kind's free list.
struct SListNode {
    SListNode *next;
    void *data;

    static void *operator new(size_t size);
    static void operator delete(void *node);
};

struct DListNode {
    DListNode *next;
    void *data;
    DListNode *prev;

    static void *operator new(size_t size);
    static void operator delete(void *node);
};

struct D2ListNode {
    D2ListNode *next;
    void *data;
    D2ListNode *prev;
    void *spare;

    static void *operator new(size_t size);
    static void operator delete(void *node);
};

// The header and pool handling shared by every list kind. `Kind` names its pool through
// Kind::kPoolName and sizes it by Kind::kRecordsPerBlock. A header does not own the data its
// nodes point to; the count is kept by the operations that link nodes and by callers that
// link nodes themselves, and sorting leaves it alone.
template <class Node, class Kind>
class PooledList {
  public:
    Node *head = nullptr;
    Node *tail = nullptr;
    int32_t count = 0;

    // The first node of the free list, else the next record of the pool.
    static Node *AllocNode() {
        Kind &free = FreeList();
        Node *node = free.head;
        if (!node) return static_cast<Node *>(MutablePool().Alloc());
        free.head = node->next;
        return node;
    }
    // Pushes the node onto the front of the free list.
    static void FreeNode(Node *node) {
        Kind &free = FreeList();
        node->next = free.head;
        free.head = node;
    }
    // Its head chains the free nodes; its tail and count mean nothing.
    static Kind &FreeList() {
        static Kind freeList;  // constant-initialised: usable from any static initialiser
        return freeList;
    }
    // Empties the free list and frees the pool's blocks: every node of this kind becomes
    // invalid.
    static void ReleasePool() {
        FreeList().head = nullptr;
        MutablePool().FreeAll();
    }
    // Releases the pool when every record it handed out lies on the free list, none in use;
    // true when it did. Walks the free list.
    static bool ReleaseIfUnused() {
        const int64_t handedOut = Pool().Count();
        int64_t free = 0;
        for (const Node *node = FreeList().head; node && free <= handedOut; node = node->next)
            ++free;
        if (free != handedOut) return false;
        ReleasePool();
        return true;
    }
    // The pool's size in KB; prints "<n> kbytes allocated for <name>" unless quiet.
    static int Report(bool quiet) { return ReportPool(Pool(), Kind::kPoolName, quiet); }
    static const RecordPool &Pool() { return MutablePool(); }

    // Returns every node to the free list in one splice; on the free list itself this
    // releases the pool. The data pointers are not touched.
    void Clear() {
        Kind &free = FreeList();
        if (this == &free) {
            ReleasePool();
            return;
        }
        if (head) {
            tail->next = free.head;
            free.head = head;
        }
        head = nullptr;
        tail = nullptr;
        count = 0;
    }

  private:
    static RecordPool &MutablePool() {
        return ProcessPool<Node>(Kind::kRecordsPerBlock, &PooledList::ReleasePool);
    }
};

// Comparators get two nodes and return negative, 0 or positive for before, equal, after.
using SListCompare = int (*)(const SListNode *a, const SListNode *b);
using DListCompare = int (*)(const DListNode *a, const DListNode *b);

// All sorts are stable; a list of 0 or 1 nodes is left without calling the comparator.
class SList : public PooledList<SListNode, SList> {
  public:
    static constexpr const char *kPoolName = "SList";
    static constexpr int kRecordsPerBlock = 100000;

    // Bottom-up merge sort.
    void Sort(SListCompare cmp);
    // Three-way quick sort with the head as pivot.
    void QuickSort(SListCompare cmp);
    // Recursive merge sort.
    void MergeSort(SListCompare cmp);
    // True when no node compares above its successor; stops at the first pair that does.
    static bool IsSorted(const SListNode *first, SListCompare cmp);
};

class DList : public PooledList<DListNode, DList> {
  public:
    static constexpr const char *kPoolName = "DList";
    static constexpr int kRecordsPerBlock = 100000;

    // Links a node whose next is null (and, for an empty list, whose prev is null) at the tail.
    void Append(DListNode *node);
    // Takes a node of this list out (head, tail and count kept right), returns it to the free
    // list and returns the node that followed it.
    DListNode *Unlink(DListNode *node);
    void Sort(DListCompare cmp);
    void QuickSort(DListCompare cmp);
};

// Has a pool and a report but no operation of the system fills one.
class D2List : public PooledList<D2ListNode, D2List> {
  public:
    static constexpr const char *kPoolName = "D2List";
    static constexpr int kRecordsPerBlock = 50000;
};
