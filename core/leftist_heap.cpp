#include "core/leftist_heap.h"

#include <vector>

#include "core/message.h"
#include "core/record_pool.h"

namespace {
constexpr int kRecordsPerBlock = 50000;

RecordPool &HeapPool() {
    return ProcessPool<LeftistHeapNode>(kRecordsPerBlock, &LeftistHeap::ReleasePool);
}
}  // namespace

LeftistHeapNode *LeftistHeap::AllocFromPool() {
    return static_cast<LeftistHeapNode *>(HeapPool().Alloc());
}

const RecordPool &LeftistHeap::Pool() {
    return HeapPool();
}

void LeftistHeap::ReleasePool() {
    freeList_.root = nullptr;
    HeapPool().FreeAll();
}

int LeftistHeap::Report(bool quiet) {
    return ReportPool(HeapPool(), "Weight Biased Leftist", quiet);
}

void LeftistHeap::Insert(void *data, HeapCompare cmp) {
    InsertBy(data, cmp);
}

void LeftistHeap::DeleteMin(HeapCompare cmp) {
    DeleteMinBy(cmp);
}

void LeftistHeap::Clear() {
    if (this == &freeList_) {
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
