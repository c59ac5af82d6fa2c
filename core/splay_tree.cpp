/*
 * A splay tree of opaque data pointers ordered by a caller's comparison. Its nodes come from a
 * process-wide record pool and are recycled through a free list that is itself a Splay header.
 * SplayKey brings the node nearest a key to the root and reports the key's side of it, which
 * Insert uses to split the tree under a new root; DeleteRoot joins the root's subtrees through
 * SplayMax. SplayMax, SplayMin and SplayTopDown reshape any subtree and return its new top, which
 * the caller must store.
 */
#include "core/splay_tree.h"

#include <vector>

#include "core/message.h"
#include "core/record_pool.h"

// A splay tree may be a chain as long as its item count (sorted inserts make one), so the
// whole-tree walks below do not recurse.

namespace {
constexpr int kNodesPerBlock = 50000;

// A plain header: constant-initialised, so usable from any static initialiser. Its root
// chains the free nodes through their left word.
Splay g_freeList;

// The first use builds the pool and registers ReleasePool to run at exit.
RecordPool &Pool() {
    return ProcessPool<SplayNode>(kNodesPerBlock, &Splay::ReleasePool);
}

// Needs node->left non-null; RotateLeft mirrors this with node->right.
SplayNode *RotateRight(SplayNode *node) {
    SplayNode *top = node->left;
    node->left = top->right;
    top->right = node;
    return top;
}

SplayNode *RotateLeft(SplayNode *node) {
    SplayNode *top = node->right;
    node->right = top->left;
    top->left = node;
    return top;
}
}  // namespace

SplayNode *Splay::AllocNode() {
    // Free nodes are linked through left only, so right and data are stale; Insert sets all three
    // on every path.
    if (SplayNode *node = g_freeList.root) {
        g_freeList.root = node->left;
        return node;
    }
    return static_cast<SplayNode *>(Pool().Alloc());
}

void Splay::FreeNode(SplayNode *node) {
    node->left = g_freeList.root;
    g_freeList.root = node;
}

Splay &Splay::FreeList() {
    return g_freeList;
}

void Splay::ReleasePool() {
    g_freeList.root = nullptr;
    Pool().FreeAll();
}

int Splay::Report(bool quiet) {
    return ReportPool(Pool(), "Splay", quiet);
}

int Splay::SplayKey(const void *key, Compare compare) {
    // Returns 1 for an empty tree. Otherwise it returns the key compared with the final root's
    // data: a negative result means the key is below the root but above every node of its left
    // subtree, and a positive one the mirror. Insert splits the tree at that point.
    if (!root) return 1;
    for (;;) {
        int c = compare(key, root->data);
        if (c == 0) return 0;
        if (c < 0) {
            SplayNode *child = root->left;
            if (!child) return c;
            int cc = compare(key, child->data);
            SplayNode *grand = cc < 0 ? child->left : child->right;
            // An equal child, or one with nothing further on the key's path, is lifted to the root
            // by a single rotation, and cc is reported against it.
            if (cc == 0 || !grand) {
                root = RotateRight(root);
                return cc;
            }
            if (cc < 0) {
                root = RotateRight(RotateRight(root));
            } else {
                // Zig-zag: the grandchild rises between the child and the root in two rotations.
                root->left = RotateLeft(child);
                root = RotateRight(root);
            }
        } else {
            SplayNode *child = root->right;
            if (!child) return c;
            int cc = compare(key, child->data);
            SplayNode *grand = cc < 0 ? child->left : child->right;
            if (cc == 0 || !grand) {
                root = RotateLeft(root);
                return cc;
            }
            if (cc > 0) {
                root = RotateLeft(RotateLeft(root));
            } else {
                root->right = RotateRight(child);
                root = RotateLeft(root);
            }
        }
    }
}

SplayNode *Splay::Insert(void *data, Compare compare) {
    if (!root) {
        SplayNode *node = AllocNode();
        node->left = nullptr;
        node->right = nullptr;
        node->data = data;
        root = node;
        ++count;
        return node;
    }
    int c = SplayKey(data, compare);
    // With unique unset, an equal key takes the else branch and goes after the equal node at the
    // root.
    if (c == 0 && unique) return nullptr;
    SplayNode *node = AllocNode();
    node->data = data;
    SplayNode *old = root;
    if (c < 0) {
        node->left = old->left;
        node->right = old;
        old->left = nullptr;
    } else {
        node->right = old->right;
        node->left = old;
        old->right = nullptr;
    }
    root = node;
    ++count;
    return node;
}

void Splay::DeleteRoot() {
    SplayNode *node = root;
    if (!node) return;
    if (!node->left) {
        root = node->right;
    } else if (!node->right) {
        root = node->left;
    } else {
        // Once on top, the left subtree's maximum has no right child, so the whole right subtree
        // hangs there.
        SplayNode *top = SplayMax(node->left);
        top->right = node->right;
        root = top;
    }
    --count;
    FreeNode(node);
}

SplayNode *Splay::SplayMax(SplayNode *top) {
    while (top->right) {
        // Uses a zig-zig when a right-right grandchild exists and a single rotation otherwise; the
        // returned top has no right child.
        top = top->right->right ? RotateLeft(RotateLeft(top)) : RotateLeft(top);
    }
    return top;
}

SplayNode *Splay::SplayMin(SplayNode *top) {
    while (top->left) {
        top = top->left->left ? RotateRight(RotateRight(top)) : RotateRight(top);
    }
    return top;
}

SplayNode *Splay::SuccessorToRoot() {
    // The root's successor in tree order, or null when it has none. The right subtree's minimum is
    // splayed to its top, where it has no left child, and is then rotated up with the old root as
    // its left child.
    if (!root || !root->right) return nullptr;
    root->right = SplayMin(root->right);
    root = RotateLeft(root);
    return root;
}

SplayNode *Splay::PredecessorToRoot() {
    if (!root || !root->left) return nullptr;
    root->left = SplayMax(root->left);
    root = RotateRight(root);
    return root;
}

SplayNode *Splay::SplayTopDown(const void *key, SplayNode *top, Compare compare) {
    if (!top) return nullptr;
    // header.right collects the left tree, header.left the right tree.
    SplayNode header{nullptr, nullptr, nullptr};
    SplayNode *leftMax = &header;
    SplayNode *rightMin = &header;
    for (;;) {
        int c = compare(key, top->data);
        if (c < 0) {
            if (!top->left) break;
            // The key is below both this node and its left child, so the code rotates first and
            // then links the new top into the right tree, all of whose nodes lie above the key.
            if (compare(key, top->left->data) < 0) {
                top = RotateRight(top);
                if (!top->left) break;
            }
            rightMin->left = top;
            rightMin = top;
            top = top->left;
        } else if (c > 0) {
            if (!top->right) break;
            if (compare(key, top->right->data) > 0) {
                top = RotateLeft(top);
                if (!top->right) break;
            }
            leftMax->right = top;
            leftMax = top;
            top = top->right;
        } else {
            break;
        }
    }
    // The subtrees of the remaining top join the two collected trees, which become its children.
    // When the key is absent, top is the last node on its search path.
    leftMax->right = top->left;
    rightMin->left = top->right;
    top->left = header.right;
    top->right = header.left;
    return top;
}

void Splay::Clear() {
    // The free list cannot take back its own nodes, so clearing it releases the whole pool, which
    // frees the nodes of every tree.
    if (this == &g_freeList) {
        ReleasePool();
        return;
    }
    // Post-order (left subtree, right subtree, node). Each node's data word, nulled anyway,
    // holds its parent until the node is freed.
    SplayNode *node = root;
    if (node) node->data = nullptr;
    while (node) {
        SplayNode *child = node->left;
        // Links are cut on the way down, so a node revisited from a child finds its next child or
        // none; when none is left, the node is freed and the walk climbs to its parent.
        if (child) {
            node->left = nullptr;
        } else if ((child = node->right)) {
            node->right = nullptr;
        }
        if (child) {
            child->data = node;
            node = child;
            continue;
        }
        SplayNode *parent = static_cast<SplayNode *>(node->data);
        node->data = nullptr;
        FreeNode(node);
        node = parent;
    }
    root = nullptr;
    count = 0;
}

int Splay::Height(const SplayNode *node) {
    if (!node) return 0;
    // Depths count nodes: a root with one child gives 2, and an empty tree gives 0.
    std::vector<std::pair<const SplayNode *, int>> pending{{node, 1}};
    int height = 0;
    while (!pending.empty()) {
        auto [n, depth] = pending.back();
        pending.pop_back();
        if (depth > height) height = depth;
        if (n->left) pending.emplace_back(n->left, depth + 1);
        if (n->right) pending.emplace_back(n->right, depth + 1);
    }
    return height;
}

void Splay::Check(const SplayNode *node, Compare compare) {
    std::vector<const SplayNode *> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        const SplayNode *n = pending.back();
        pending.pop_back();
        if (n->left) {
            // Each child is compared with its parent only; a message is printed for every pair out
            // of order and the walk goes on. Equal data may sit on either side.
            if (compare(n->left->data, n->data) > 0)
                PrintMessage("Splay Error: Data not in order\n");
            pending.push_back(n->left);
        }
        if (n->right) {
            if (compare(n->right->data, n->data) < 0)
                PrintMessage("Splay Error: Data not in order\n");
            pending.push_back(n->right);
        }
    }
}
