/*
 * Checks the splay tree against a multiset of item pointers ordered by key: inserts, splays by
 * key, moves to successor or predecessor, root deletion, Clear's reuse of nodes, Height and Check
 * on hand-built trees, and the pool report. The helpers walk trees with an explicit stack, so a
 * 200000-node chain is read without deep recursion. Check prints one error line for each order it
 * finds broken, so empty captured output means an ordered tree. Nodes come from a static pool
 * shared by the tests; each test clears or frees what it took.
 */
#include "core/splay_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/core/keyed_items.h"

namespace {

using keyed_items::CompareItems;
using keyed_items::Item;
// Among equal keys the tree keeps its own order (an equal item goes right after the one the
// splay met), so the sequences are compared by key and by membership.
using keyed_items::Model;

int KeyOf(const SplayNode *node) {
    return static_cast<const Item *>(node->data)->key;
}

// In-order walk with an explicit stack: go left as far as possible, take the node, then continue
// in its right subtree.
std::vector<const Item *> InOrder(const SplayNode *node) {
    std::vector<const Item *> out;
    std::vector<const SplayNode *> stack;
    while (node || !stack.empty()) {
        for (; node; node = node->left) stack.push_back(node);
        node = stack.back();
        stack.pop_back();
        out.push_back(static_cast<const Item *>(node->data));
        node = node->right;
    }
    return out;
}

std::vector<int> Keys(const std::vector<const Item *> &items) {
    std::vector<int> keys;
    for (const Item *item : items) keys.push_back(item->key);
    return keys;
}

// Count and key sequence must match, then the same item pointers, sorted by address because equal
// keys may sit in another order than the model's.
void ExpectMatches(const Splay &tree, const Model &model) {
    ASSERT_EQ(tree.count, static_cast<int>(model.size()));
    std::vector<const Item *> inOrder = InOrder(tree.root);
    std::vector<const Item *> expected(model.begin(), model.end());
    ASSERT_EQ(Keys(inOrder), Keys(expected));
    // Sorting by address makes the two sets of pointers comparable element by element.
    std::sort(inOrder.begin(), inOrder.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(inOrder, expected);
    testing::internal::CaptureStdout();
    // Check prints nothing for a well-ordered tree.
    Splay::Check(tree.root, CompareItems);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

void Erase(Model &model, const void *data) {
    // Several items may share a key, so the exact pointer is found within the equal range.
    auto range = model.equal_range(static_cast<const Item *>(data));
    auto it = std::find(range.first, range.second, data);
    ASSERT_NE(it, range.second);
    model.erase(it);
}

// The root item's position in `inOrder`, or inOrder.size() when it is absent.
size_t RootIndex(const Splay &tree, const std::vector<const Item *> &inOrder) {
    return static_cast<size_t>(std::find(inOrder.begin(), inOrder.end(), tree.root->data) -
                               inOrder.begin());
}

TEST(SplayTree, InsertAndSplayBringItemsToTheRoot) {
    Item items[3] = {{5, 0}, {3, 0}, {8, 0}};
    Splay tree;
    for (Item &item : items) {
        // Each insert splays the new node to the root.
        SplayNode *node = tree.Insert(&item, CompareItems);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(tree.root, node);
    }
    EXPECT_EQ(KeyOf(tree.root), 8);
    // 0: the key is found and splayed to the root.
    EXPECT_EQ(tree.SplayKey(&items[1], CompareItems), 0);
    EXPECT_EQ(KeyOf(tree.root), 3);
    EXPECT_EQ(tree.count, 3);
    tree.Clear();

    Splay empty;
    // On an empty tree SplayKey gives 1.
    EXPECT_EQ(empty.SplayKey(&items[0], CompareItems), 1);
}

TEST(SplayTree, DeleteRootTakesLargestOfLeftSubtree) {
    std::deque<Item> items;
    Splay tree;
    // Ascending inserts leave the tree a left chain under 60.
    for (int k : {10, 20, 30, 40, 50, 60}) {
        items.push_back({k, 0});
        tree.Insert(&items.back(), CompareItems);
    }
    Item key{40, 0};
    // Splaying 40 leaves 10..30 on the left and 50..60 on the right, so DeleteRoot has to join two
    // subtrees.
    ASSERT_EQ(tree.SplayKey(&key, CompareItems), 0);
    ASSERT_NE(tree.root->left, nullptr);
    ASSERT_NE(tree.root->right, nullptr);
    tree.DeleteRoot();
    // The largest key of the left subtree, 30, becomes the new root.
    EXPECT_EQ(KeyOf(tree.root), 30);
    EXPECT_EQ(tree.count, 5);
    Model model;
    for (const Item &item : items)
        if (item.key != 40) model.insert(&item);
    ExpectMatches(tree, model);
    tree.Clear();
}

TEST(SplayTree, UniqueFlagRefusesEqualItem) {
    Item a{7, 0}, b{7, 1}, c{9, 0};
    Splay tree;
    tree.unique = 1;
    tree.Insert(&a, CompareItems);
    tree.Insert(&c, CompareItems);
    // The equal item is refused; the insert still splays the equal item a to the root.
    EXPECT_EQ(tree.Insert(&b, CompareItems), nullptr);
    EXPECT_EQ(tree.count, 2);
    EXPECT_EQ(tree.root->data, &a);
    tree.Clear();
}

TEST(SplayTree, RandomOperationsMatchMultiset) {
    struct Case {
        bool unique;
        int keyRange;
        unsigned seed;
    };
    // A narrow key range makes many duplicates, a wide one few; the unique case checks refusals.
    const Case cases[] = {{false, 30, 11}, {false, 3000, 12}, {true, 500, 13}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 rng(c.seed);
        std::deque<Item> items;
        Model model;
        Splay tree;
        tree.unique = c.unique ? 1 : 0;
        for (int step = 0; step < 10000; ++step) {
            // Tag -1: the probe is never stored, only compared.
            Item probe{static_cast<int>(rng() % c.keyRange), -1};
            // Taken before any operation, since an insert changes the model.
            bool present = model.count(&probe) > 0;
            // Up to 40 items only inserts; then 0 inserts, 1 splays through SplayKey, 2 through
            // SplayTopDown, 3 moves the successor and 4 the predecessor to the root.
            int op = model.size() < 40 ? 0 : static_cast<int>(rng() % 5);
            if (op == 0) {
                items.push_back({probe.key, step});
                SplayNode *node = tree.Insert(&items.back(), CompareItems);
                if (c.unique && present) {
                    ASSERT_EQ(node, nullptr);
                } else {
                    ASSERT_EQ(node, tree.root);
                    ASSERT_EQ(node->data, &items.back());
                    model.insert(&items.back());
                }
            } else {
                // Every other operation only rotates: the in-order sequence stays the same.
                std::vector<const Item *> before = InOrder(tree.root);
                size_t oldRoot = RootIndex(tree, before);
                if (op <= 2) {
                    // Splay by key; the root ends equal or next to the key, and the result
                    // is the key compared with it.
                    int result;
                    if (op == 1) {
                        result = tree.SplayKey(&probe, CompareItems);
                    } else {
                        tree.root = Splay::SplayTopDown(&probe, tree.root, CompareItems);
                        result = CompareItems(&probe, tree.root->data);
                    }
                    ASSERT_EQ(result, CompareItems(&probe, tree.root->data));
                    ASSERT_EQ(result == 0, present);
                    size_t at = RootIndex(tree, before);
                    // A probe below the root: the item before the root must be below the probe, so
                    // the root is the smallest item above it.
                    if (result < 0 && at > 0) {
                        ASSERT_LT(before[at - 1]->key, probe.key);
                    }
                    // A probe above the root: the next item must be above the probe.
                    if (result > 0 && at + 1 < before.size()) {
                        ASSERT_GT(before[at + 1]->key, probe.key);
                    }
                } else {
                    SplayNode *moved = op == 3 ? tree.SuccessorToRoot() : tree.PredecessorToRoot();
                    // At the last item there is no successor, at the first no predecessor; the
                    // root must then stay where it was.
                    bool atEnd = op == 3 ? oldRoot + 1 == before.size() : oldRoot == 0;
                    if (atEnd) {
                        ASSERT_EQ(moved, nullptr);
                        ASSERT_EQ(tree.root->data, before[oldRoot]);
                    } else {
                        ASSERT_EQ(moved, tree.root);
                        ASSERT_EQ(moved->data, before[op == 3 ? oldRoot + 1 : oldRoot - 1]);
                    }
                }
                ASSERT_EQ(InOrder(tree.root), before);
                // A found key is deleted from the root and the model, so deletion runs throughout
                // the sequence.
                if (op <= 2 && CompareItems(&probe, tree.root->data) == 0) {
                    Erase(model, tree.root->data);
                    tree.DeleteRoot();
                }
            }
            // A full comparison every 89 steps keeps the run fast.
            if (step % 89 == 0) ExpectMatches(tree, model);
        }
        ExpectMatches(tree, model);
        // Emptying through DeleteRoot checks deletion down to a single node.
        while (tree.root) {
            Erase(model, tree.root->data);
            tree.DeleteRoot();
        }
        EXPECT_EQ(tree.count, 0);
        EXPECT_TRUE(model.empty());
    }
}

TEST(SplayTree, SortedInsertsMakeAChainThatWalksDoNotRecurseOn) {
    // Each insert of a new maximum hangs the old root to the left: one long chain.
    const int n = 200000;
    std::vector<Item> items(n);
    Splay tree;
    for (int i = 0; i < n; ++i) {
        items[i] = {i, 0};
        tree.Insert(&items[i], CompareItems);
    }
    // Every new maximum becomes the root with the old root on its left, so the height equals the
    // count.
    EXPECT_EQ(Splay::Height(tree.root), n);
    EXPECT_EQ(Splay::Height(nullptr), 0);
    // Check and Clear must also get through the 200000-level chain.
    testing::internal::CaptureStdout();
    Splay::Check(tree.root, CompareItems);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    tree.Clear();
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.count, 0);
}

TEST(SplayTree, HeightAndCheckOnHandBuiltTrees) {
    Item a{1, 0}, b{2, 0}, c{3, 0};
    // Fields in the order left, right, data.
    SplayNode leafA{nullptr, nullptr, &a};
    SplayNode leafC{nullptr, nullptr, &c};
    SplayNode good{&leafA, &leafC, &b};
    SplayNode swapped{&leafC, &leafA, &b};  // both children on the wrong side
    EXPECT_EQ(Splay::Height(&leafA), 1);
    EXPECT_EQ(Splay::Height(&good), 2);
    testing::internal::CaptureStdout();
    Splay::Check(&good, CompareItems);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    Splay::Check(&swapped, CompareItems);
    // One error line for each child on the wrong side.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Splay Error: Data not in order\nSplay Error: Data not in order\n");
}

TEST(SplayTree, ClearRecyclesNodesInPostOrder) {
    Item items[3] = {{1, 0}, {2, 0}, {3, 0}};
    Splay tree;
    SplayNode *n1 = tree.Insert(&items[0], CompareItems);
    SplayNode *n3 = tree.Insert(&items[2], CompareItems);
    // Inserting 2 last splays it between 1 and 3.
    SplayNode *n2 = tree.Insert(&items[1], CompareItems);
    // 2 at the root with 1 and 3 below it.
    ASSERT_EQ(tree.root, n2);
    ASSERT_EQ(tree.root->left, n1);
    ASSERT_EQ(tree.root->right, n3);
    tree.Clear();
    // Clear frees in post-order (1, 3, 2), and the free list hands back the last freed first: 2,
    // 3, 1.
    SplayNode *again[3] = {Splay::AllocNode(), Splay::AllocNode(), Splay::AllocNode()};
    EXPECT_EQ(again[0], n2);
    EXPECT_EQ(again[1], n3);
    EXPECT_EQ(again[2], n1);
    for (SplayNode *n : again) {
        // Clear also resets each node's data.
        EXPECT_EQ(n->data, nullptr);
        Splay::FreeNode(n);
    }
}

TEST(SplayTree, PoolReportCountsWholeBlocks) {
    // Three pointers per node; at 50000 per block on 64 bits the block is 24 x 50000 = 1200000
    // bytes, reported as 1171 kB.
    EXPECT_EQ(sizeof(SplayNode), 3 * sizeof(void *));
    Splay::ReleasePool();
    // The argument true keeps the report silent; with the pool released it reports 0.
    EXPECT_EQ(Splay::Report(true), 0);
    Item a{1, 0};
    Splay tree;
    tree.Insert(&a, CompareItems);
    int kb = static_cast<int>(sizeof(SplayNode) * 50000 / 1024);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Splay::Report(false), kb);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::to_string(kb) + " kbytes allocated for Splay\n");
    tree.Clear();
    // Clearing the free list itself releases the pool.
    Splay::FreeList().Clear();
    EXPECT_EQ(Splay::Report(true), 0);
}

}  // namespace
