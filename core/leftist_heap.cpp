#include "core/leftist_heap.h"

#include <vector>

#include "core/message.h"
#include "core/record_pool.h"

namespace {
constexpr int kRecordsPerBlock = 50000;

// A plain header: constant-initialised, so usable from any static initialiser.
LeftistHeap g_freeList;

RecordPool &HeapPool() {
    return ProcessPool<LeftistHeapNode>(kRecordsPerBlock, &LeftistHeap::ReleasePool);
}
}  // namespace

LeftistHeapNode *LeftistHeap::AllocNode() {
    LeftistHeapNode *node = g_freeList.root;
    if (!node) return static_cast<LeftistHeapNode *>(HeapPool().Alloc());
    g_freeList.root = node->first;
    return node;
}

void LeftistHeap::FreeNode(LeftistHeapNode *node) {
    node->first = g_freeList.root;
    g_freeList.root = node;
}

LeftistHeap &LeftistHeap::FreeList() {
    return g_freeList;
}
const RecordPool &LeftistHeap::Pool() {
    return HeapPool();
}

void LeftistHeap::ReleasePool() {
    g_freeList.root = nullptr;
    HeapPool().FreeAll();
}

int LeftistHeap::Report(bool quiet) {
    return ReportPool(HeapPool(), "Weight Biased Leftist", quiet);
}

void LeftistHeap::Insert(void *data, HeapCompare cmp) {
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

void LeftistHeap::DeleteMin(HeapCompare cmp) {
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

void LeftistHeap::Clear() {
    if (this == &g_freeList) {
        ReleasePool();
        return;
    }
    // Post-order (first subtree, second subtree, node) without recursion: a heap built by
    // descending inserts is one long chain of first children. Each node's data word, nulled
    // anyway, holds its parent until the node is freed.
    LeftistHeapNode *node = root;
    if (node) node->data = nullptr;
    while (node) {
        LeftistHeapNode *child = node->first;
        if (child) {
            node->first = nullptr;
        } else if ((child = node->second)) {
            node->second = nullptr;
        }
        if (child) {
            child->data = node;
            node = child;
            continue;
        }
        LeftistHeapNode *parent = static_cast<LeftistHeapNode *>(node->data);
        node->data = nullptr;
        FreeNode(node);
        node = parent;
    }
    root = nullptr;
}

void LeftistHeap::Check(const LeftistHeapNode *top, HeapCompare cmp) {
    // The order of a recursive check, kept on an explicit stack: the heap may be deep along
    // first children. Stage 0: the node's order; 1: its first side; 2: its second side.
    struct Frame {
        const LeftistHeapNode *node;
        int stage;
    };
    std::vector<Frame> stack;
    if (top) stack.push_back({top, 0});
    while (!stack.empty()) {
        Frame &f = stack.back();
        const LeftistHeapNode *n = f.node;
        if (f.stage == 0) {
            bool misordered = n->first && cmp(n->data, n->first->data) > 0;
            if (!misordered && n->second) misordered = cmp(n->data, n->second->data) > 0;
            if (misordered) PrintMessage("Error in priority order\n");
        }
        if (f.stage == 0 || f.stage == 1) {
            bool onFirst = f.stage == 0;
            ++f.stage;
            const LeftistHeapNode *child = onFirst ? n->first : n->second;
            if (child) {
                stack.push_back({child, 0});
                continue;
            }
            int32_t size = onFirst ? n->firstSize : n->secondSize;
            if (size != 0) PrintMessage("Error in size=0\n");
            continue;
        }
        stack.pop_back();
        if (stack.empty()) break;
        // Back from a child: compare the parent's recorded size with the child's.
        Frame &parent = stack.back();
        bool wasFirst = parent.stage == 1;
        const LeftistHeapNode *child = wasFirst ? parent.node->first : parent.node->second;
        int64_t size = wasFirst ? parent.node->firstSize : parent.node->secondSize;
        if (size != int64_t{child->firstSize} + child->secondSize + 1) {
            PrintMessage("Error in size\n");
        }
    }
}
