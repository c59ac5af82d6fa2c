/*
 * Tests the AVL tree on fixed small shapes, on long random runs against a multiset model, and on
 * its shared node pool. ExpectMatches is the full check: contents in both directions against the
 * model, parent links and balance codes against real subtree heights, and a silent Check. Items
 * live in deques, so their addresses stay fixed while the tree holds pointers to them. Each test
 * clears its trees, handing nodes back to the shared free list.
 */
#include "core/avl_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "tests/core/keyed_items.h"

namespace {

using keyed_items::CompareItems;
using keyed_items::Item;
// Equal items go after the ones present in the tree too, so the sequences match exactly.
using keyed_items::Model;

// Verifies links and balance codes against the real heights; returns the subtree height.
int VerifyStructure(const AVLNode *node, const AVLNode *parent, int &nodes) {
    // A missing child counts as height 0, so a leaf has height 1.
    if (!node) return 0;
    ++nodes;
    EXPECT_EQ(node->parent, parent);
    int lh = VerifyStructure(node->left, node, nodes);
    int rh = VerifyStructure(node->right, node, nodes);
    // Balance codes are stored offset by 2: 2 is balanced, 3 is one taller on the right, 1 one
    // taller on the left.
    EXPECT_EQ(static_cast<int>(node->balance), 2 + rh - lh);
    return std::max(lh, rh) + 1;
}

std::vector<const Item *> InOrder(const AVL &tree) {
    std::vector<const Item *> out;
    for (AVLNode *n = tree.First(); n; n = AVL::Next(n))
        out.push_back(static_cast<Item *>(n->data));
    return out;
}

// Full comparison with the model: contents in order both ways, structure, and a silent
// self-check.
void ExpectMatches(const AVL &tree, const Model &model) {
    int nodes = 0;
    VerifyStructure(tree.root, nullptr, nodes);
    // The count field must match the nodes actually reachable from the root.
    EXPECT_EQ(nodes, tree.count);
    ASSERT_EQ(tree.count, static_cast<int>(model.size()));
    std::vector<const Item *> forward = InOrder(tree);
    ASSERT_EQ(forward, std::vector<const Item *>(model.begin(), model.end()));
    std::vector<const Item *> backward;
    if (!forward.empty()) {
        // Walks forward to the last node, then back with Prev, to test Prev as well as Next.
        AVLNode *last = tree.First();
        while (AVL::Next(last)) last = AVL::Next(last);
        for (AVLNode *n = last; n; n = AVL::Prev(n))
            backward.push_back(static_cast<Item *>(n->data));
    }
    EXPECT_EQ(backward, std::vector<const Item *>(model.rbegin(), model.rend()));
    // Check prints its complaints to standard output, so a sound tree prints nothing.
    testing::internal::CaptureStdout();
    AVL::Check(tree.root, CompareItems);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

int KeyOf(const AVLNode *node) {
    return static_cast<const Item *>(node->data)->key;
}

TEST(AVLTree, SmallInsertOrdersEndBalancedAroundTheMiddle) {
    // Straight, reversed and both zig-zag orders: single and double rotations.
    const std::vector<std::vector<int>> orders = {{1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {1, 3, 2}};
    for (const auto &order : orders) {
        std::deque<Item> items;
        AVL tree;
        for (int k : order) {
            items.push_back({k, 0});
            ASSERT_NE(tree.Insert(&items.back(), CompareItems), nullptr);
        }
        ASSERT_NE(tree.root, nullptr);
        // Each order, whether by a single or a double rotation, ends with 2 at the root and every
        // node balanced (code 2).
        EXPECT_EQ(KeyOf(tree.root), 2);
        EXPECT_EQ(KeyOf(tree.root->left), 1);
        EXPECT_EQ(KeyOf(tree.root->right), 3);
        for (const AVLNode *n : {tree.root, tree.root->left, tree.root->right})
            EXPECT_EQ(n->balance, 2);
        tree.Clear();
    }
}

TEST(AVLTree, UniqueFlagRefusesEqualItem) {
    Item a{7, 0}, b{7, 1};
    AVL tree;
    tree.unique = 1;
    AVLNode *first = tree.Insert(&a, CompareItems);
    ASSERT_NE(first, nullptr);
    // An equal item is refused with null, and the tree is unchanged.
    EXPECT_EQ(tree.Insert(&b, CompareItems), nullptr);
    EXPECT_EQ(tree.count, 1);
    EXPECT_EQ(tree.root, first);
    EXPECT_EQ(tree.Find(&b, CompareItems), first);
    tree.Clear();
}

TEST(AVLTree, RandomOperationsMatchMultiset) {
    struct Case {
        bool unique;
        int keyRange;  // small ranges give many equal items
        int steps;
        unsigned seed;
    };
    // The small key range gives many duplicates, the large one mostly distinct keys, and the third
    // case runs the unique flag with frequent refusals.
    const Case cases[] = {{false, 40, 20000, 1}, {false, 5000, 20000, 2}, {true, 300, 20000, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 rng(c.seed);
        std::deque<Item> items;
        Model model;
        AVL tree;
        tree.unique = c.unique ? 1 : 0;
        for (int step = 0; step < c.steps; ++step) {
            int key = static_cast<int>(rng() % c.keyRange);
            Item probe{key, -1};
            // The probe's second field is -1, so it is never one of the stored items, only their
            // key.
            bool present = model.count(&probe) > 0;
            AVLNode *found = tree.Find(&probe, CompareItems);
            ASSERT_EQ(found != nullptr, present);
            if (found) {
                ASSERT_EQ(KeyOf(found), key);
            }
            // Grow while small, then hold a steady size with as many removals as inserts.
            bool insert = model.size() < 50 || rng() % 2 == 0;
            if (insert) {
                items.push_back({key, step});
                AVLNode *node = tree.Insert(&items.back(), CompareItems);
                if (c.unique && present) {
                    ASSERT_EQ(node, nullptr);
                } else {
                    ASSERT_NE(node, nullptr);
                    ASSERT_EQ(node->data, &items.back());
                    model.insert(&items.back());
                }
            } else if (found) {
                auto range = model.equal_range(&probe);
                auto it = range.first;
                while (it != range.second && *it != found->data) ++it;
                ASSERT_NE(it, range.second);
                model.erase(it);
                tree.Remove(found);
            }
            if (step % 97 == 0 || model.size() < 8) ExpectMatches(tree, model);
        }
        ExpectMatches(tree, model);
        // Empty it by removals from both ends and the middle.
        while (tree.root) {
            AVLNode *victim = tree.root;
            // Removes the root most of the time and the first node when the count leaves 1 mod 3.
            if (tree.count % 3 == 1) victim = tree.First();
            model.erase(std::find(model.begin(), model.end(), victim->data));
            tree.Remove(victim);
            if (tree.count % 50 == 0) ExpectMatches(tree, model);
        }
        EXPECT_EQ(tree.count, 0);
        EXPECT_EQ(tree.First(), nullptr);
    }
}

TEST(AVLTree, ClearRecyclesNodesInPostOrder) {
    Item items[3] = {{1, 0}, {2, 0}, {3, 0}};
    AVL tree;
    AVLNode *n2 = tree.Insert(&items[1], CompareItems);
    AVLNode *n1 = tree.Insert(&items[0], CompareItems);
    AVLNode *n3 = tree.Insert(&items[2], CompareItems);
    tree.Clear();
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.count, 0);
    // Freed left, right, then the root; the free list hands them back newest first.
    AVLNode *again[3] = {AVL::AllocNode(), AVL::AllocNode(), AVL::AllocNode()};
    // Nodes went in as 2, 1, 3, so the root is n2 with n1 left and n3 right. Freed in post order
    // n1, n3, n2; the last freed comes back first.
    EXPECT_EQ(again[0], n2);
    EXPECT_EQ(again[1], n3);
    EXPECT_EQ(again[2], n1);
    for (AVLNode *n : again) {
        EXPECT_EQ(n->data, nullptr);
        AVL::FreeNode(n);
    }
}

TEST(AVLTree, CheckReportsDisorderAndHeightDifference) {
    Item a{1, 0}, b{2, 0}, c{3, 0};
    // Fields in order: left, right, parent, data, balance. The leaf is shared by several
    // hand-built shapes, since Check does not follow parent links.
    AVLNode leaf{nullptr, nullptr, nullptr, &a, 2};
    // A right child that sorts before its parent.
    AVLNode wrong{nullptr, &leaf, nullptr, &b, 3};
    // A left chain two nodes deep under a node without a right child.
    AVLNode mid{&leaf, nullptr, nullptr, &b, 1};
    AVLNode top{&mid, nullptr, nullptr, &c, 0};
    struct Case {
        const AVLNode *root;
        int height;
        std::string output;
    };
    const Case cases[] = {
        {&wrong, 2, "AVL Error: Data not in order\n"},
        {&top, 3, "AVL Error: Height difference is 2\n"},
        {&leaf, 1, ""},
        {nullptr, 0, ""},
    };
    for (const Case &k : cases) {
        testing::internal::CaptureStdout();
        int height = AVL::Check(k.root, CompareItems);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.output);
        EXPECT_EQ(height, k.height);
    }
}

TEST(AVLTree, PoolReportCountsWholeBlocks) {
    // Four pointers and one byte with no padding; the pool size below depends on it.
    EXPECT_EQ(sizeof(AVLNode), 4 * sizeof(void *) + 1);
    AVL::ReleasePool();
    // After release, nothing is allocated.
    EXPECT_EQ(AVL::Report(true), 0);
    Item a{1, 0};
    AVL tree;
    tree.Insert(&a, CompareItems);
    // One insert allocates one block of 50000 nodes: at 33 bytes per node, 1650000 / 1024 gives
    // 1611 kbytes.
    int kb = static_cast<int>(sizeof(AVLNode) * 50000 / 1024);
    testing::internal::CaptureStdout();
    // Report(false) also prints the amount; Report(true) only returns it.
    EXPECT_EQ(AVL::Report(false), kb);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::to_string(kb) + " kbytes allocated for AVL\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(AVL::Report(true), kb);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    tree.Clear();
    // Clearing the free list itself releases the pool.
    AVL::FreeList().Clear();
    EXPECT_EQ(AVL::Report(true), 0);
}

}  // namespace
