/*
 * Checks the pooled singly and doubly linked lists in three ways: their sorts against
 * std::stable_sort, the reuse of their nodes through per-kind free lists and pools, and the report
 * line each pool prints. Each item carries a tag with its input position, so a sort that reorders
 * equal keys fails. The comparator counts its calls and records the lowest and highest address of
 * a local, so one test can bound the comparisons and another the stack span of a sort. Pools and
 * free lists are static per node kind and shared by every test, so some tests release a pool first
 * to start from known counts.
 */
#include "core/pooled_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "core/record_pool.h"

namespace {

// A sort key with a tag recording its input position, so stability can be seen.
struct Item {
    int key;
    int tag;
};

// Incremented by every CompareKeys call; tests set it to 0 just before the sort whose comparisons
// they count.
int g_compareCalls = 0;
// Extremes of a local's address over all CompareKeys calls since they were last set to null; their
// difference approximates how far the stack moved between the shallowest and the deepest
// comparator call.
const char *g_stackLow = nullptr;
const char *g_stackHigh = nullptr;

int KeyOf(const void *data) {
    return static_cast<const Item *>(data)->key;
}

template <class Node>
int CompareKeys(const Node *a, const Node *b) {
    ++g_compareCalls;
    // A local's address marks how deep on the stack this call runs; null bounds mean no call yet,
    // so the first call sets both.
    char here;
    const char *p = &here;
    if (!g_stackLow || p < g_stackLow) g_stackLow = p;
    if (!g_stackHigh || p > g_stackHigh) g_stackHigh = p;
    int x = KeyOf(a->data), y = KeyOf(b->data);
    // Three-way answer: -1 when a's key is below b's, 1 above, 0 equal.
    return x < y ? -1 : x > y ? 1 : 0;
}

// The comparator shape of callers that only answer "before" or "not before".
template <class Node>
int CompareLessOnly(const Node *a, const Node *b) {
    // Equal and greater keys both give 0, so "a after b" can only be seen when the later node is
    // passed first.
    return KeyOf(a->data) < KeyOf(b->data) ? -1 : 0;
}

// Links the nodes by hand at the tail and counts them, so SList sorts are tested on a list built
// without any SList method but AllocNode; every data pointer points into items, which must outlive
// the list.
SList MakeSList(std::vector<Item> &items) {
    SList list;
    for (Item &item : items) {
        SListNode *n = SList::AllocNode();
        // Set here, so the chain is correct whatever link a reused node still holds.
        n->next = nullptr;
        n->data = &item;
        if (list.tail)
            list.tail->next = n;
        else
            list.head = n;
        list.tail = n;
        ++list.count;
    }
    return list;
}

// Built through Append, so prev links and both ends come from the list itself (AppendLinksBothWays
// checks them).
DList MakeDList(std::vector<Item> &items) {
    DList list;
    for (Item &item : items) {
        DListNode *n = DList::AllocNode();
        n->next = nullptr;
        n->prev = nullptr;
        n->data = &item;
        list.Append(n);
    }
    return list;
}

// The items in list order; also checks the chain ends at the tail.
template <class List>
std::vector<Item> Contents(const List &list) {
    std::vector<Item> out;
    for (auto *n = list.head; n; n = n->next) {
        out.push_back(*static_cast<const Item *>(n->data));
        // The node with no next must be the tail, or a sort has left the tail pointing into the
        // middle of the chain.
        if (!n->next) {
            EXPECT_EQ(n, list.tail);
        }
    }
    // An empty list must not keep a tail either.
    if (!list.head) {
        EXPECT_EQ(list.tail, nullptr);
    }
    return out;
}

// Each node's prev must be the node just before it, starting from null at the head; ASSERT_EQ
// leaves on the first mismatch, and the last node reached must be the tail.
void ExpectBackLinks(const DList &list) {
    const DListNode *before = nullptr;
    for (const DListNode *n = list.head; n; n = n->next) {
        ASSERT_EQ(n->prev, before);
        before = n;
    }
    EXPECT_EQ(before, list.tail);
}

// The tag is the input position, e.g. keys {2, 1, 2, 1} give (2,0), (1,1), (2,2), (1,3).
std::vector<Item> Tagged(const std::vector<int> &keys) {
    std::vector<Item> items;
    for (size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], static_cast<int>(i)});
    return items;
}

// The stable order is the expected one: for {2, 1, 2, 1} that is (1,1), (1,3), (2,0), (2,2).
std::vector<Item> StableSorted(std::vector<Item> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.key < b.key; });
    return items;
}

bool SameOrder(const std::vector<Item> &a, const std::vector<Item> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Tags are compared as well as keys, so right keys in an unstable order still fail.
        if (a[i].key != b[i].key || a[i].tag != b[i].tag) return false;
    }
    return true;
}

// The overloads let SortAndRead pick the builder for its list type.
void Fill(SList &list, std::vector<Item> &items) {
    list = MakeSList(items);
}
void Fill(DList &list, std::vector<Item> &items) {
    list = MakeDList(items);
}

// Sorts the items as a list of one kind with one of its sorts and reads the result back.
template <class List, class Node>
std::vector<Item> SortAndRead(std::vector<Item> &items,
                              void (List::*sort)(int (*)(const Node *, const Node *))) {
    List list;
    Fill(list, items);
    // A sort must leave the count as it was.
    int32_t count = list.count;
    (list.*sort)(CompareKeys<Node>);
    EXPECT_EQ(list.count, count);
    if constexpr (std::is_same_v<List, DList>) ExpectBackLinks(list);
    std::vector<Item> out = Contents(list);
    // Returns the nodes to the free list, so later tests find them there.
    list.Clear();
    return out;
}

// name labels failures; run builds a list from the items, sorts it and returns the items in the
// new order.
struct SortCase {
    const char *name;
    std::vector<Item> (*run)(std::vector<Item> &items);
};

// The five sorts every ListSorts test runs through, SList and DList alike.
const SortCase kSorts[] = {
    {"SList::Sort", [](std::vector<Item> &items) { return SortAndRead(items, &SList::Sort); }},
    {"SList::QuickSort",
     [](std::vector<Item> &items) { return SortAndRead(items, &SList::QuickSort); }},
    {"SList::MergeSort",
     [](std::vector<Item> &items) { return SortAndRead(items, &SList::MergeSort); }},
    {"DList::Sort", [](std::vector<Item> &items) { return SortAndRead(items, &DList::Sort); }},
    {"DList::QuickSort",
     [](std::vector<Item> &items) { return SortAndRead(items, &DList::QuickSort); }},
};

TEST(ListSorts, KeepEqualKeysInInputOrder) {
    std::mt19937 rng(7);
    std::vector<std::vector<int>> inputs = {
        {2, 1, 2, 1},           // 1, 1', 2, 2'
        {5, 5, 5, 5, 5},        // all equal
        {3, 1},                 // two nodes swapped
        {1, 1},                 // two equal nodes stay
        {1, 2, 3, 4, 5, 6, 7},  // sorted
        {9, 7, 5, 3, 1, 0},     // reversed
    };
    // Random inputs of 3 to 1000 keys drawn from 0..9, so equal keys repeat many times.
    for (int n : {3, 17, 100, 1000}) {
        std::vector<int> keys(n);
        for (int &k : keys) k = static_cast<int>(rng() % 10);
        inputs.push_back(keys);
    }
    for (const SortCase &sort : kSorts) {
        for (const std::vector<int> &keys : inputs) {
            std::vector<Item> items = Tagged(keys);
            std::vector<Item> got = sort.run(items);
            EXPECT_TRUE(SameOrder(got, StableSorted(Tagged(keys))))
                << sort.name << " on " << keys.size() << " keys";
        }
    }
}

TEST(ListSorts, ShortListsAreLeftWithoutComparing) {
    for (const SortCase &sort : kSorts) {
        // With 0 or 1 node there is nothing to order, so the comparator must never be called.
        for (size_t n : {0, 1}) {
            std::vector<Item> items = Tagged(std::vector<int>(n, 4));
            g_compareCalls = 0;
            EXPECT_EQ(sort.run(items).size(), n) << sort.name;
            EXPECT_EQ(g_compareCalls, 0) << sort.name;
        }
    }
}

TEST(ListSorts, StackStaysShallowOnSortedAndReversedInput) {
    // A sort that recursed once per node would use hundreds of kilobytes of stack here.
    for (bool reversed : {false, true}) {
        // 4000 keys, ascending or running 4000 down to 1.
        std::vector<int> keys(4000);
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i] = reversed ? static_cast<int>(keys.size() - i) : static_cast<int>(i);
        }
        for (const SortCase &sort : kSorts) {
            std::vector<Item> items = Tagged(keys);
            g_stackLow = g_stackHigh = nullptr;
            std::vector<Item> got = sort.run(items);
            EXPECT_TRUE(SameOrder(got, StableSorted(Tagged(keys)))) << sort.name;
            // 64 KB bounds the stack span seen by the comparator across the whole sort.
            EXPECT_LT(g_stackHigh - g_stackLow, 64 * 1024) << sort.name << " reversed " << reversed;
        }
    }
}

TEST(ListSorts, SortTakesALaterNodeOnlyWhenItComparesBelow) {
    // A comparator answering only -1 or 0 still sorts: the later node is the first argument.
    std::vector<int> keys = {4, 2, 4, 1, 3, 2, 1, 4};
    std::vector<Item> a = Tagged(keys), b = Tagged(keys);
    // Two copies of the items, since each list's nodes point into their own vector.
    SList s = MakeSList(a);
    s.Sort(CompareLessOnly<SListNode>);
    EXPECT_TRUE(SameOrder(Contents(s), StableSorted(Tagged(keys))));
    s.Clear();
    DList d = MakeDList(b);
    d.Sort(CompareLessOnly<DListNode>);
    EXPECT_TRUE(SameOrder(Contents(d), StableSorted(Tagged(keys))));
    ExpectBackLinks(d);
    d.Clear();
}

TEST(SList, IsSortedStopsAtTheFirstDescent) {
    struct Case {
        std::vector<int> keys;
        bool sorted;
        int calls;
    };
    // Calls are the number of neighbour pairs compared: {1, 2, 2, 3} compares all 3 pairs, {3, 1,
    // 0, 5} stops at the first, {1, 3, 2, 0} at the second.
    const Case cases[] = {
        {{}, true, 0},
        {{7}, true, 0},
        {{1, 2, 2, 3}, true, 3},
        {{3, 1, 0, 5}, false, 1},
        {{1, 3, 2, 0}, false, 2},
    };
    for (const Case &c : cases) {
        std::vector<Item> items = Tagged(c.keys);
        SList l = MakeSList(items);
        g_compareCalls = 0;
        EXPECT_EQ(SList::IsSorted(l.head, CompareKeys<SListNode>), c.sorted) << c.keys.size();
        EXPECT_EQ(g_compareCalls, c.calls) << c.keys.size();
        l.Clear();
    }
}

TEST(DList, AppendLinksBothWays) {
    std::vector<Item> items = Tagged({1, 2, 3});
    DList l = MakeDList(items);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.head->prev, nullptr);
    EXPECT_EQ(l.tail->next, nullptr);
    ExpectBackLinks(l);
    // Clear must empty the list as well as free the nodes.
    l.Clear();
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.count, 0);
}

TEST(DList, UnlinkKeepsEndsCountAndLinks) {
    // Take out the middle, then the head, then the tail: each returns the node after it.
    std::vector<Item> items = Tagged({1, 2, 3, 4});
    DList l = MakeDList(items);
    DListNode *second = l.head->next, *third = second->next;
    // The list 1, 2, 3, 4 loses 2, leaving 1, 3, 4; the unlinked node must now head DList's free
    // list.
    EXPECT_EQ(l.Unlink(second), third);
    EXPECT_EQ(DList::FreeList().head, second);
    // Removing 1 from the head and 4 from the tail leaves the single node 3 as both ends.
    EXPECT_EQ(l.Unlink(l.head), third);
    EXPECT_EQ(l.Unlink(l.tail), nullptr);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.head, third);
    EXPECT_EQ(l.tail, third);
    ExpectBackLinks(l);
    EXPECT_EQ(l.Unlink(third), nullptr);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.count, 0);
}

TEST(SList, ClearedNodesAreReusedHeadFirst) {
    // Starting from an empty pool makes the record counts below exact.
    SList::ReleasePool();
    SListNode *before = SList::AllocNode();
    SList::FreeNode(before);
    std::vector<Item> items = Tagged({1, 2, 3});
    // Builds nodes from the free list first, and only then from fresh records.
    SList l = MakeSList(items);  // takes `before` back first
    std::vector<SListNode *> nodes = {l.head, l.head->next, l.tail};
    EXPECT_EQ(nodes[0], before);

    SList empty;
    // Clearing an empty list adds nothing to the free list, which MakeSList has just emptied.
    empty.Clear();
    EXPECT_EQ(SList::FreeList().head, nullptr);

    l.Clear();
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.tail, nullptr);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(items[0].key, 1);  // data untouched
    // The freed nodes come back in list order, head first.
    for (SListNode *expected : nodes) EXPECT_EQ(SList::AllocNode(), expected);
    // The pool hands out the next fresh record once the free list is used up.
    EXPECT_EQ(SList::Pool().Count(), 3);
    SList::AllocNode();
    EXPECT_EQ(SList::Pool().Count(), 4);
}

TEST(PooledNodes, NewAndDeleteGoThroughTheFreeList) {
    // new and delete on the node types go through the same free list as AllocNode and FreeNode.
    SListNode *s = new SListNode;
    delete s;
    EXPECT_EQ(SList::AllocNode(), s);
    DListNode *d = new DListNode;
    delete d;
    EXPECT_EQ(DList::AllocNode(), d);
    D2ListNode *d2 = new D2ListNode;
    delete d2;
    EXPECT_EQ(D2List::AllocNode(), d2);
}

TEST(PooledLists, ClearingTheFreeListReleasesThePool) {
    // The first two records are never freed, yet the test expects each cleared free list to leave
    // its pool with no blocks.
    SList::AllocNode();
    DList::AllocNode();
    D2List::FreeNode(D2List::AllocNode());
    SList::FreeList().Clear();
    DList::FreeList().Clear();
    D2List::FreeList().Clear();
    EXPECT_EQ(SList::Pool().BlocksAllocated(), 0);
    EXPECT_EQ(DList::Pool().BlocksAllocated(), 0);
    EXPECT_EQ(D2List::Pool().BlocksAllocated(), 0);
    EXPECT_EQ(D2List::FreeList().head, nullptr);
    // The pools work again afterwards.
    EXPECT_EQ(SList::Pool().Count(), 0);
    SList::AllocNode();
    EXPECT_EQ(SList::Pool().Count(), 1);
}

// Each pool's report is its whole blocks in kilobytes, record size times records per block over
// 1024 rounded down; a 16-byte record at 100000 per block would give 1600000 / 1024 = 1562.
TEST(PooledLists, ReportNamesEachPool) {
    struct Case {
        const char *name;
        int recordSize;
        int perBlock;
        std::function<void()> alloc;
        std::function<void()> release;
        std::function<int(bool)> report;
    };
    const Case cases[] = {
        {"SList", sizeof(SListNode), 100000, [] { SList::AllocNode(); }, SList::ReleasePool,
         SList::Report},
        {"DList", sizeof(DListNode), 100000, [] { DList::AllocNode(); }, DList::ReleasePool,
         DList::Report},
        {"D2List", sizeof(D2ListNode), 50000, [] { D2List::AllocNode(); }, D2List::ReleasePool,
         D2List::Report},
    };
    for (const Case &c : cases) {
        // With the pool released there is nothing to report, and the line is then empty.
        c.release();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.report(false), 0);
        c.alloc();
        int kb = static_cast<int>(static_cast<int64_t>(c.recordSize) * c.perBlock / 1024);
        // The argument true keeps the report silent, false prints its line.
        EXPECT_EQ(c.report(true), kb);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.report(false), kb);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::to_string(kb) + " kbytes allocated for " + c.name + "\n");
        // Leaves the pool released for the next case and for other tests.
        c.release();
    }
}

}  // namespace

namespace {

// A node kind of its own, so that no other test's records share its pool.
struct ProbeNode {
    // Its own record type keeps every other test's records out of this pool.
    ProbeNode *next;
    int64_t payload;
};

class ProbeList : public PooledList<ProbeNode, ProbeList> {
  public:
    static constexpr const char *kPoolName = "ProbeList";
    // Four per block, so ten records span three blocks: 4 + 4 + 2.
    static constexpr int kRecordsPerBlock = 4;
};

}  // namespace

// The pool goes only when every record it handed out is free again: one held keeps it, over
// several blocks and with the free list in any order.
TEST(PooledLists, AnUnusedPoolIsReleasedAndAUsedOneKept) {
    const struct {
        const char *name;
        int taken;
        int held;
    } cases[] = {
        {"nothing handed out", 0, 0},
        {"one record, freed", 1, 0},
        {"three blocks, all freed", 10, 0},
        {"three blocks, the first record held", 10, 1},
        {"three blocks, all but one held", 10, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProbeNode *> nodes;
        for (int k = 0; k < c.taken; ++k) nodes.push_back(ProbeList::AllocNode());
        // Freed from the middle outwards: the free list is in no pool order.
        std::vector<ProbeNode *> freed(nodes.begin() + c.held, nodes.end());
        std::reverse(freed.begin() + static_cast<std::ptrdiff_t>(freed.size() / 2), freed.end());
        for (ProbeNode *n : freed) ProbeList::FreeNode(n);
        const bool released = ProbeList::ReleaseIfUnused();
        // The pool may go only when no record is held.
        EXPECT_EQ(released, c.held == 0);
        if (released) {
            EXPECT_EQ(ProbeList::Pool().BlocksAllocated(), 0);
            EXPECT_EQ(ProbeList::FreeList().head, nullptr);
        } else {
            // A kept pool still counts every record it handed out.
            EXPECT_EQ(ProbeList::Pool().Count(), c.taken);
            // The held records stay valid.
            for (int k = 0; k < c.held; ++k) nodes[static_cast<size_t>(k)]->payload = k;
        }
        // Resets the pool so each case starts from nothing.
        ProbeList::ReleasePool();
    }
}
