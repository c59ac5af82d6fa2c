/*
 * Keeps a binary search tree of opaque data pointers, ordered by a compare function the caller
 * passes, with parent links so that Next, Prev, Remove and Clear walk it without a stack. Each
 * node's balance is a byte biased by 2: 1 means left-heavy, 2 even and 3 right-heavy, with 0 or 4
 * only while Rebalance is rotating. Insert and Remove set the balance of the node that changed,
 * then hand it to Rebalance, which climbs until a subtree's height stops changing. Nodes come from
 * one process pool and a shared free list, so a node freed by one tree can be reused by any other.
 */
#include "core/avl_tree.h"

#include <cstdlib>

#include "core/message.h"
#include "core/record_pool.h"

namespace {
constexpr int kNodesPerBlock = 50000;

// A plain header: constant-initialised, so usable from any static initialiser. Its root
// chains the free nodes through their left word.
AVL g_freeList;

// Passes ReleasePool to ProcessPool as well as the block size. ReleasePool empties the free list
// before freeing the pool, because free-list nodes live in pool memory.
RecordPool &Pool() {
    return ProcessPool<AVLNode>(kNodesPerBlock, &AVL::ReleasePool);
}
}  // namespace

// Reuses the most recently freed node first and takes a pool record only when the free list is
// empty. No field is reset here, so the caller sets every field.
AVLNode *AVL::AllocNode() {
    if (AVLNode *node = g_freeList.root) {
        g_freeList.root = node->left;
        return node;
    }
    return static_cast<AVLNode *>(Pool().Alloc());
}

// Only the left word is written, to link the node into the free list; the other fields stay stale.
void AVL::FreeNode(AVLNode *node) {
    node->left = g_freeList.root;
    g_freeList.root = node;
}

AVL &AVL::FreeList() {
    return g_freeList;
}

void AVL::ReleasePool() {
    g_freeList.root = nullptr;
    Pool().FreeAll();
}

int AVL::Report(bool quiet) {
    return ReportPool(Pool(), "AVL", quiet);
}

// A null parent means oldChild was the root.
void AVL::Replace(AVLNode *parent, AVLNode *oldChild, AVLNode *newChild) {
    if (!parent)
        root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

// top's old right subtree becomes node's left. Balances are left for Rebalance to set.
AVLNode *AVL::RotateRight(AVLNode *node) {
    AVLNode *top = node->left;
    node->left = top->right;
    if (top->right) top->right->parent = node;
    top->parent = node->parent;
    Replace(node->parent, node, top);
    top->right = node;
    node->parent = top;
    return top;
}

AVLNode *AVL::RotateLeft(AVLNode *node) {
    AVLNode *top = node->right;
    node->right = top->left;
    if (top->left) top->left->parent = node;
    top->parent = node->parent;
    Replace(node->parent, node, top);
    top->left = node;
    node->parent = top;
    return top;
}

// Equal keys descend right. When unique is set, an equal key returns nullptr before any node is
// allocated.
AVLNode *AVL::Insert(void *data, Compare compare) {
    AVLNode *parent = nullptr;
    for (AVLNode *node = root; node;) {
        int c = compare(data, node->data);
        if (unique && c == 0) return nullptr;
        parent = node;
        node = c < 0 ? node->left : node->right;
    }
    AVLNode *node = AllocNode();
    node->left = nullptr;
    node->right = nullptr;
    node->parent = parent;
    node->data = data;
    node->balance = 2;
    ++count;
    if (!parent) {
        root = node;
        return node;
    }
    // Compares again to choose the side the loop chose; an equal key goes right here too.
    if (compare(data, parent->data) < 0) {
        parent->left = node;
        parent->balance = static_cast<uint8_t>(parent->balance - 1);
    } else {
        parent->right = node;
        parent->balance = static_cast<uint8_t>(parent->balance + 1);
    }
    // A parent at 1 or 3 had no other child, so its subtree grew a level. At 2, the leaf filled
    // its empty side. Example: A(1) with left child B(2); inserting C < B leaves B at 1, so
    // Rebalance lowers A to 0, rotates right and sets both to 2.
    if (parent->balance != 2) Rebalance(parent, 1);
    return node;
}

// growth is 1 after an insert (the subtree grew a level) and 0 after a removal (it shrank a
// level).
void AVL::Rebalance(AVLNode *node, int growth) {
    while (node) {
        AVLNode *top = node;  // root of this subtree once the step is done
        switch (node->balance) {
            case 0: {
                AVLNode *l = node->left;
                // A right-leaning l (3) needs a double rotation. A left-leaning l needs one
                // rotation, as does an even l, which only occurs on removal.
                if (growth + l->balance > 2) {
                    AVLNode *g = l->right;
                    uint8_t gb = g->balance;
                    RotateLeft(l);
                    top = RotateRight(node);
                    // node and l split g's subtrees. If gb is 1, g's right subtree was shorter,
                    // and node takes it as its left, so node leans right.
                    node->balance = gb == 1 ? 3 : 2;
                    l->balance = gb == 3 ? 1 : 2;
                    g->balance = 2;
                } else {
                    bool even = l->balance == 2;
                    top = RotateRight(node);
                    if (even) {
                        // Only on removal: the subtree keeps its height.
                        node->balance = 1;
                        l->balance = 3;
                        return;
                    }
                    node->balance = 2;
                    l->balance = 2;
                }
                // On insert the rotation restores the subtree's height from before the insert, so
                // the climb stops. On removal the subtree still lost a level, so the climb goes
                // on.
                if (growth) return;
                break;
            }
            case 4: {
                AVLNode *r = node->right;
                if (r->balance - growth < 2) {
                    AVLNode *g = r->left;
                    uint8_t gb = g->balance;
                    RotateRight(r);
                    top = RotateLeft(node);
                    node->balance = gb == 3 ? 1 : 2;
                    r->balance = gb == 1 ? 3 : 2;
                    g->balance = 2;
                } else {
                    bool even = r->balance == 2;
                    top = RotateLeft(node);
                    if (even) {
                        node->balance = 3;
                        r->balance = 1;
                        return;
                    }
                    node->balance = 2;
                    r->balance = 2;
                }
                if (growth) return;
                break;
            }
            // Even after a change: on insert the shorter side caught up, so the height is
            // unchanged. On removal the taller side shrank, so the subtree lost a level.
            case 2:
                if (growth) return;
                break;
            // Odd after a change: on insert one side grew past the other. On removal the other
            // side still holds the height.
            default:  // 1 or 3
                if (!growth) return;
                break;
        }
        AVLNode *parent = top->parent;
        if (!parent) return;
        // The subtree grew (insert) or shrank (removal) by one level.
        int step = (parent->left == top) == (growth != 0) ? -1 : 1;
        parent->balance = static_cast<uint8_t>(parent->balance + step);
        node = parent;
    }
}

void AVL::Remove(AVLNode *node) {
    --count;
    AVLNode *start;  // the node whose balance changed
    if (node->left && node->right) {
        // The predecessor is the rightmost node of the left subtree, and it takes node's place.
        AVLNode *pred = node->left;
        while (pred->right) pred = pred->right;
        if (pred == node->left) {
            // pred keeps only its left subtree, one level shorter than the old left side, so the
            // balance tips one step to the right.
            pred->balance = static_cast<uint8_t>(node->balance + 1);
            start = pred;
        } else {
            AVLNode *q = pred->parent;
            q->right = pred->left;
            if (pred->left) pred->left->parent = q;
            // q's right side loses a level, so it leans one step further left.
            q->balance = static_cast<uint8_t>(q->balance - 1);
            pred->left = node->left;
            node->left->parent = pred;
            pred->balance = node->balance;
            start = q;
        }
        pred->right = node->right;
        node->right->parent = pred;
        pred->parent = node->parent;
        Replace(node->parent, node, pred);
    } else {
        AVLNode *child = node->left ? node->left : node->right;
        AVLNode *parent = node->parent;
        if (child) child->parent = parent;
        if (parent) {
            int step = parent->left == node ? 1 : -1;
            parent->balance = static_cast<uint8_t>(parent->balance + step);
        }
        Replace(parent, node, child);
        start = parent;
    }
    // An odd balance means the subtree kept its height. An even one means it shrank (2) or must
    // rotate (0 or 4).
    if (start && start->balance % 2 == 0) Rebalance(start, 0);
    FreeNode(node);
}

// Returns the first equal node on the path from the root; with duplicates, that need not be the
// earliest one in order.
AVLNode *AVL::Find(const void *key, Compare compare) const {
    AVLNode *node = root;
    while (node) {
        int c = compare(key, node->data);
        if (c == 0) return node;
        node = c < 0 ? node->left : node->right;
    }
    return nullptr;
}

AVLNode *AVL::First() const {
    AVLNode *node = root;
    if (node)
        while (node->left) node = node->left;
    return node;
}

// Climbs while arriving from a right child; returns nullptr after the last node.
AVLNode *AVL::Next(AVLNode *node) {
    if (node->right) {
        node = node->right;
        while (node->left) node = node->left;
        return node;
    }
    AVLNode *parent = node->parent;
    while (parent && parent->right == node) {
        node = parent;
        parent = node->parent;
    }
    return parent;
}

AVLNode *AVL::Prev(AVLNode *node) {
    if (node->left) {
        node = node->left;
        while (node->right) node = node->right;
        return node;
    }
    AVLNode *parent = node->parent;
    while (parent && parent->left == node) {
        node = parent;
        parent = node->parent;
    }
    return parent;
}

void AVL::Clear() {
    // On the free list itself, Clear releases the whole pool instead of walking nodes.
    if (this == &g_freeList) {
        ReleasePool();
        return;
    }
    // Post-order through the parent links: a node goes once both its subtrees are gone.
    AVLNode *node = root;
    while (node) {
        if (node->left) {
            node = node->left;
        } else if (node->right) {
            node = node->right;
        } else {
            AVLNode *parent = node->parent;
            if (parent) {
                if (parent->left == node)
                    parent->left = nullptr;
                else
                    parent->right = nullptr;
            }
            node->data = nullptr;
            FreeNode(node);
            node = parent;
        }
    }
    root = nullptr;
    count = 0;
}

// Returns the measured height. It checks order only against direct children and uses heights it
// measures, not the stored balance bytes, and it reports errors rather than stopping.
int AVL::Check(const AVLNode *node, Compare compare) {
    if (!node) return 0;
    int lh = Check(node->left, compare);
    int rh = Check(node->right, compare);
    if ((node->left && compare(node->data, node->left->data) < 0) ||
        (node->right && compare(node->data, node->right->data) > 0))
        PrintMessage("AVL Error: Data not in order\n");
    if (std::abs(lh - rh) > 1) PrintMessage("AVL Error: Height difference is %d\n", lh - rh);
    return (lh > rh ? lh : rh) + 1;
}
