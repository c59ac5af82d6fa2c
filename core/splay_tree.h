// Splay tree of untyped data pointers without parent links. Nodes come from one process-wide
// pool and are recycled through one process-wide free list.
#pragma once

#include <cstdint>

struct SplayNode {
    SplayNode *left;
    SplayNode *right;
    void *data;
};

class Splay {
  public:
    // Negative when the first item sorts before the second, 0 when equal, positive after.
    using Compare = int (*)(const void *, const void *);

    int32_t count = 0;
    SplayNode *root = nullptr;
    // When set, an insert of an item equal to one present is refused.
    uint8_t unique = 0;

    // Brings the item equal to the key, or a neighbour of the key, to the root by pairs of
    // rotations. Returns the last comparison of the key (1 for an empty tree).
    int SplayKey(const void *key, Compare compare);
    // The new node, now the root, or null when the unique flag refuses an equal item. Equal
    // items go after the ones present.
    SplayNode *Insert(void *data, Compare compare);
    // Removes the root and recycles it; the largest item of its left subtree takes its place.
    void DeleteRoot();
    // Make the in-order successor (predecessor) of the root the new root and return it; null,
    // with nothing changed, when there is none.
    SplayNode *SuccessorToRoot();
    SplayNode *PredecessorToRoot();
    // Recycles every node (data pointers nulled); the tree becomes empty. On the free list
    // itself it releases the pool.
    void Clear();

    // Bring the largest (smallest) node of the subtree to its top; return the new subtree root.
    static SplayNode *SplayMax(SplayNode *top);
    static SplayNode *SplayMin(SplayNode *top);
    // Top-down splay of the subtree by the key; returns its new root (null for null).
    static SplayNode *SplayTopDown(const void *key, SplayNode *top, Compare compare);
    // 0 for null, 1 for a node without children.
    static int Height(const SplayNode *node);
    // Prints "Splay Error: Data not in order" for every child on the wrong side of its parent,
    // and goes on.
    static void Check(const SplayNode *node, Compare compare);

    static SplayNode *AllocNode();
    static void FreeNode(SplayNode *node);
    // Its root chains the free nodes through their left word.
    static Splay &FreeList();
    // Empties the free list and frees every block of the pool: every node of every tree of
    // this kind is gone.
    static void ReleasePool();
    // Pool size in KB; unless quiet, prints "%d kbytes allocated for Splay" from 1 KB on.
    static int Report(bool quiet);
};
