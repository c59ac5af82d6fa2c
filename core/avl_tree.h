// Height-balanced binary search tree of untyped data pointers with parent links. Nodes come
// from one process-wide pool and are recycled through one process-wide free list.
#pragma once

#include <cstdint>

// Packed so that a node costs four words and a byte, as the pool report accounts for it.
struct __attribute__((packed)) AVLNode {
    AVLNode *left;
    AVLNode *right;
    AVLNode *parent;
    void *data;
    // 2: both subtrees equally high; 1: left one higher; 3: right one higher. 0 and 4 (left or
    // right two higher) exist only while rebalancing.
    uint8_t balance;
};

class AVL {
  public:
    // Negative when the first item sorts before the second, 0 when equal, positive after.
    using Compare = int (*)(const void *, const void *);

    int32_t count = 0;
    AVLNode *root = nullptr;
    // When set, an insert of an item equal to one present is refused.
    uint8_t unique = 0;

    // The new node, or null when the unique flag refuses an equal item. Equal items go after
    // the ones present.
    AVLNode *Insert(void *data, Compare compare);
    // Unlinks the node, rebalances and recycles it. The node must belong to this tree.
    void Remove(AVLNode *node);
    // The node whose data compares equal to the key, or null.
    AVLNode *Find(const void *key, Compare compare) const;
    // Leftmost node, null when empty.
    AVLNode *First() const;
    // In-order neighbours, null past either end.
    static AVLNode *Next(AVLNode *node);
    static AVLNode *Prev(AVLNode *node);
    // Recycles every node (data pointers nulled); the tree becomes empty. On the free list
    // itself it releases the pool.
    void Clear();

    // Prints "AVL Error: ..." for every node out of order with a child and for every height
    // difference above one, and goes on. Returns the subtree height (a leaf is 1, null 0).
    static int Check(const AVLNode *node, Compare compare);

    static AVLNode *AllocNode();
    static void FreeNode(AVLNode *node);
    // Its root chains the free nodes through their left word.
    static AVL &FreeList();
    // Empties the free list and frees every block of the pool: every node of every tree of
    // this kind is gone.
    static void ReleasePool();
    // Pool size in KB; unless quiet, prints "%d kbytes allocated for AVL" from 1 KB on.
    static int Report(bool quiet);

  private:
    // Walks up from the node restoring the balance; growth is 1 after an insert, 0 after a
    // removal.
    void Rebalance(AVLNode *node, int growth);
    void Replace(AVLNode *parent, AVLNode *oldChild, AVLNode *newChild);
    AVLNode *RotateLeft(AVLNode *node);
    AVLNode *RotateRight(AVLNode *node);
};
