/*
 * Tests a weight-biased leftist heap that holds untyped pointers ordered by a caller-supplied
 * comparison. Its nodes come from a shared pool and a free list. Random runs are compared with
 * std::priority_queue, and at intervals the heap's own Check output and the first-side-not-smaller
 * size rule are verified. Other tests damage a heap on purpose to read Check's messages, and
 * follow nodes through Clear, the free list and ReleasePool.
 */
#include "core/leftist_heap.h"

#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "core/record_pool.h"

namespace {

struct Item {
    int key;
    int tag;
};

// Compares keys only, so items with the same key and different tags tie.
int CompareItems(const void *a, const void *b) {
    int x = static_cast<const Item *>(a)->key, y = static_cast<const Item *>(b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The root holds the smallest item, so a caller must first make sure root is not null.
const Item &Min(const LeftistHeap &heap) {
    return *static_cast<const Item *>(heap.root->data);
}

// Runs the heap's own check with standard output captured and returns what it printed.
std::string CheckOutput(const LeftistHeap &heap) {
    // Check reports problems by printing, so an empty capture means the heap passed.
    testing::internal::CaptureStdout();
    LeftistHeap::Check(heap.root, CompareItems);
    return testing::internal::GetCapturedStdout();
}

// Walks the heap without recursion; returns false when a first side is smaller than the second.
bool WeightRuleHolds(const LeftistHeapNode *root) {
    // Uses an explicit stack rather than recursion, so deep heaps cannot overflow the call stack.
    std::vector<const LeftistHeapNode *> todo;
    if (root) todo.push_back(root);
    while (!todo.empty()) {
        const LeftistHeapNode *n = todo.back();
        todo.pop_back();
        // Weight-biased rule: each node's first subtree must hold at least as many nodes as its
        // second.
        if (n->firstSize < n->secondSize) return false;
        if (n->first) todo.push_back(n->first);
        if (n->second) todo.push_back(n->second);
    }
    return true;
}

TEST(LeftistHeap, SmallestComesOutFirst) {
    std::vector<Item> items = {{3, 0}, {1, 1}, {2, 2}};
    LeftistHeap heap;
    for (Item &item : items) heap.Insert(&item, CompareItems);
    std::vector<int> out;
    while (heap.root) {
        out.push_back(Min(heap).key);
        heap.DeleteMin(CompareItems);
    }
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
    // DeleteMin on an empty heap is a no-op.
    heap.DeleteMin(CompareItems);  // empty: nothing happens
    EXPECT_EQ(heap.root, nullptr);
}

TEST(LeftistHeap, EqualItemInsertedAtTheRootComesOutFirst) {
    std::vector<Item> items = {{5, 0}, {5, 1}};
    LeftistHeap heap;
    for (Item &item : items) heap.Insert(&item, CompareItems);
    // Of two equal keys, the one inserted later takes the root and comes out first.
    EXPECT_EQ(Min(heap).tag, 1);
    heap.DeleteMin(CompareItems);
    EXPECT_EQ(Min(heap).tag, 0);
    heap.Clear();
}

TEST(LeftistHeap, MatchesPriorityQueueOnRandomData) {
    std::mt19937 rng(12345);
    // A key range of 5 forces many ties among 20000 items, while 1000000 makes them rare.
    for (int keyRange : {5, 1000, 1000000}) {
        std::vector<Item> items(20000);
        for (size_t i = 0; i < items.size(); ++i) {
            items[i] = {static_cast<int>(rng() % keyRange), static_cast<int>(i)};
        }
        LeftistHeap heap;
        std::priority_queue<int, std::vector<int>, std::greater<int>> reference;
        size_t next = 0;
        int step = 0;
        while (next < items.size() || !reference.empty()) {
            // Mostly inserts at first, mostly deletes later; checked now and then.
            bool insert = next < items.size() && (reference.empty() || rng() % 3 != 0);
            if (insert) {
                heap.Insert(&items[next], CompareItems);
                reference.push(items[next].key);
                ++next;
            } else {
                ASSERT_NE(heap.root, nullptr);
                ASSERT_EQ(Min(heap).key, reference.top());
                heap.DeleteMin(CompareItems);
                reference.pop();
            }
            // The full checks run every 4999 steps to keep the run fast.
            if (++step % 4999 == 0) {
                ASSERT_EQ(CheckOutput(heap), "") << keyRange;
                ASSERT_TRUE(WeightRuleHolds(heap.root)) << keyRange;
            }
        }
        EXPECT_EQ(heap.root, nullptr);
    }
}

TEST(LeftistHeap, CheckReportsBrokenOrderAndSizes) {
    struct Case {
        const char *name;
        std::function<void(LeftistHeapNode *)> damage;
        std::string expected;
    };
    const Case cases[] = {
        {"sound", [](LeftistHeapNode *) {}, ""},
        {"root above its first child",
         [](LeftistHeapNode *r) { std::swap(r->data, r->first->data); },
         "Error in priority order\n"},
        {"first size off by one", [](LeftistHeapNode *r) { ++r->firstSize; }, "Error in size\n"},
        {"size without a child",
         [](LeftistHeapNode *r) {
             LeftistHeapNode *leaf = r;
             while (leaf->first) leaf = leaf->first;
             // A leaf with no children but a nonzero size fails on itself, and its parent's total
             // is then off as well, which gives two lines.
             leaf->secondSize = 2;
         },
         "Error in size=0\nError in size\n"},  // the parent sees the wrong total too
    };
    for (const Case &c : cases) {
        std::vector<Item> items;
        for (int k = 0; k < 7; ++k) items.push_back({k, k});
        LeftistHeap heap;
        for (Item &item : items) heap.Insert(&item, CompareItems);
        c.damage(heap.root);
        EXPECT_EQ(CheckOutput(heap), c.expected) << c.name;
        // Nulling the root keeps Clear away from the damaged nodes; ReleasePool frees them
        // afterwards.
        heap.root = nullptr;  // damaged: let the nodes go with the pool
    }
    LeftistHeap::ReleasePool();
}

TEST(LeftistHeap, LongChainsAreClearedAndChecked) {
    // Descending inserts put each item at the root: one chain of first children.
    std::vector<Item> items(1000000);
    LeftistHeap heap;
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        items[i] = {i, i};
        heap.Insert(&items[i], CompareItems);
    }
    EXPECT_EQ(heap.root->firstSize, static_cast<int32_t>(items.size()) - 1);
    EXPECT_EQ(CheckOutput(heap), "");
    heap.Clear();
    EXPECT_EQ(heap.root, nullptr);
    LeftistHeap::ReleasePool();
}

TEST(LeftistHeap, ClearRecyclesNodesAndClearingTheFreeListReleasesThePool) {
    LeftistHeap::ReleasePool();
    LeftistHeap empty;
    empty.Clear();
    EXPECT_EQ(LeftistHeap::FreeList().root, nullptr);

    std::vector<Item> items = {{1, 0}, {2, 1}, {3, 2}};
    LeftistHeap heap;
    for (Item &item : items) heap.Insert(&item, CompareItems);
    heap.Clear();
    EXPECT_EQ(heap.root, nullptr);
    EXPECT_EQ(items[2].key, 3);  // the data itself is not touched
    int freeNodes = 0;
    // Cleared nodes form the free list through their first links, with data set to null.
    for (LeftistHeapNode *n = LeftistHeap::FreeList().root; n; n = n->first) {
        EXPECT_EQ(n->data, nullptr);
        ++freeNodes;
    }
    EXPECT_EQ(freeNodes, 3);
    // Freed nodes are handed out again before the pool grows.
    heap.Insert(&items[0], CompareItems);
    // The pool count stays at 3 because the insert reuses a free node.
    EXPECT_EQ(LeftistHeap::Pool().Count(), 3);

    LeftistHeap::FreeList().Clear();
    EXPECT_EQ(LeftistHeap::FreeList().root, nullptr);
    // Clearing the free list itself releases every pool block.
    EXPECT_EQ(LeftistHeap::Pool().BlocksAllocated(), 0);
}

TEST(LeftistHeap, ReportLine) {
    LeftistHeap::ReleasePool();
    LeftistHeap::AllocNode();
    // After one AllocNode on an empty pool, the expected size is one block of 50000 nodes, in
    // kbytes. Both calls return it, but the captured text holds a single line.
    int kb = static_cast<int>(static_cast<int64_t>(sizeof(LeftistHeapNode)) * 50000 / 1024);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LeftistHeap::Report(true), kb);
    EXPECT_EQ(LeftistHeap::Report(false), kb);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::to_string(kb) + " kbytes allocated for Weight Biased Leftist\n");
    LeftistHeap::ReleasePool();
}

}  // namespace
