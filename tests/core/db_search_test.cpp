/*
 * Tests a two-dimensional box index against a brute-force scan of a std::map of boxes. User and Id
 * turn test ids into non-null user pointers and back. Query collects the ids found by FirstInBox
 * and NextInBox, and Brute collects the ids of every model box that overlaps the query. CheckTree
 * walks every node with First and Next and checks the tree's rules: parent links, each branch's
 * region as a halving of its parent's region, and where each item sits against every branch above
 * it. The tests cover splitting, touching edges, removal during a walk, indexes sharing one node
 * pool, Clear, ReinsertAll, releasing the pool and the stats line.
 */
#include "core/db_search.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Adds one so that id 0 becomes pointer value 1 rather than null, which keeps it apart from the
// null user that ReinsertAll leaves behind.
void *User(int id) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(id) + 1);
}
int Id(const DBSearchNode *n) {
    return static_cast<int>(reinterpret_cast<intptr_t>(n->user) - 1);
}

// The comparisons are strict, so boxes that only share an edge or a corner do not overlap. A
// zero-size box strictly inside another does overlap: (15,15,15,15) against (10,10,20,20) gives
// 10<15, 15<20 on both axes.
bool Overlap(const Box &a, const Box &b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

// Adds in 64 bits so that extents reaching INT_MIN and INT_MAX cannot overflow, and rounds toward
// negative infinity. For example, Mid(INT_MIN, INT_MAX) has s = -1, which gives -((1+1)/2) = -1,
// and s = -3 gives -2.
int32_t Mid(int32_t lo, int32_t hi) {
    int64_t s = static_cast<int64_t>(lo) + hi;
    return static_cast<int32_t>(s >= 0 ? s / 2 : -((1 - s) / 2));
}

// The items an index should hold, by id; removed ones are erased.
using Model = std::map<int, Box>;

// A multiset is used so that an item the walk yields twice shows up as a second entry and fails
// the comparison with Brute.
std::multiset<int> Query(DBSearch &t, const Box &q) {
    std::multiset<int> ids;
    for (DBSearchNode *n = t.FirstInBox(q); n; n = t.NextInBox(n, q)) ids.insert(Id(n));
    return ids;
}

std::multiset<int> Brute(const Model &m, const Box &q) {
    std::multiset<int> ids;
    for (const auto &[id, box] : m)
        if (Overlap(box, q)) ids.insert(id);
    return ids;
}

// Checks links, the side of every item against every branch above it, branch regions, and that
// each chain head counts its chain.
void CheckTree(DBSearch &t, const Model &m) {
    std::multiset<int> seen;
    // Visits branches as well as items; the index's walk order is the only order used.
    for (DBSearchNode *n = t.First(); n; n = t.Next(n)) {
        DBSearchNode *p = n->parent;
        // Every node has a parent, including the root, whose parent is the node of kind kSentinel.
        ASSERT_NE(p, nullptr);
        // Under an item, a node can only be that item's list successor, that is, the next link of
        // a chain.
        if (p->IsItem()) {
            ASSERT_EQ(p->list, n);
        } else {
            ASSERT_TRUE(p->list == n || p->low == n || p->high == n);
        }
        if (!n->IsItem()) {
            ASSERT_TRUE(n->kind == DBSearch::kBranchX || n->kind == DBSearch::kBranchY);
            // A branch whose three slots are all empty must have been freed when its last item
            // left.
            ASSERT_TRUE(n->list || n->low || n->high) << "empty branch left behind";
            // kind also serves as the axis index, where 0 means x. The low child keeps the
            // parent's region with its upper bound cut to the midpoint, and the high child keeps
            // it with its lower bound cut. For example, x 0..1000 gives a low child of 0..500 and
            // a high child of 500..1000. A branch in the list slot keeps the parent's whole
            // region.
            if (p->kind != DBSearch::kSentinel) {
                int k = p->kind;
                Box expect = p->GetBox();
                int32_t mid = Mid(p->lo[k], p->hi[k]);
                if (p->low == n) (k == 0 ? expect.x2 : expect.y2) = mid;
                if (p->high == n) (k == 0 ? expect.x1 : expect.y1) = mid;
                ASSERT_EQ(n->GetBox(), expect);
            } else {
                // The topmost branch covers exactly the extent the index was built with.
                ASSERT_EQ(n->GetBox(), t.Extent());
            }
            continue;
        }
        seen.insert(Id(n));
        auto it = m.find(Id(n));
        ASSERT_NE(it, m.end());
        ASSERT_EQ(n->GetBox(), it->second);
        // An item hanging directly from a branch heads a chain, and its Count must equal the
        // chain's length including itself.
        if (!p->IsItem()) {
            int length = 0;
            for (DBSearchNode *c = n; c; c = c->list) ++length;
            ASSERT_EQ(n->Count(), length);
        }
        // Items further down a chain take the tree position of their head, so the side checks
        // start from the head.
        const DBSearchNode *c = n;
        while (c->parent->IsItem()) c = c->parent;
        for (; c->parent->kind != DBSearch::kSentinel; c = c->parent) {
            const DBSearchNode *b = c->parent;
            int k = b->kind;
            int32_t mid = Mid(b->lo[k], b->hi[k]);
            // Items on the low side may touch the midpoint but must not cross it, and items on the
            // high side must start at or above it.
            if (b->low == c) {
                ASSERT_LE(n->hi[k], mid);
            }
            if (b->high == c) {
                ASSERT_GE(n->lo[k], mid);
            }
            // Items in a branch's list straddle the midpoint strictly. A branch placed in a list
            // slot must split along y.
            if (b->list == c) {
                ASSERT_LT(n->lo[k], mid);
                ASSERT_GT(n->hi[k], mid);
                if (!c->IsItem()) {
                    ASSERT_EQ(c->kind, DBSearch::kBranchY);
                }
            }
        }
    }
    std::multiset<int> all;
    for (const auto &[id, box] : m) all.insert(id);
    // Multiset equality means every model id must be seen exactly once, with none left out and
    // none extra.
    ASSERT_EQ(seen, all);
}

// Boxes on a coarse grid, so that many share edges and corners; some are degenerate and some
// lie outside the extent.
Box RandomBox(std::mt19937 &gen, int32_t origin, int32_t span) {
    // Positions reach a tenth of the span beyond each side, so some boxes fall outside the extent.
    // Sizes go up to an eighth of the span.
    std::uniform_int_distribution<int32_t> at(-span / 10, span + span / 10);
    std::uniform_int_distribution<int32_t> size(0, span / 8);
    // Half the time the value is snapped to a multiple of 10, rounding toward zero, so that boxes
    // share edges.
    auto snap = [&](int32_t v) { return gen() % 2 ? v - v % 10 : v; };
    int32_t x = snap(at(gen)), y = snap(at(gen));
    // One width in five is zero, which gives degenerate boxes.
    int32_t w = gen() % 5 == 0 ? 0 : snap(size(gen)), h = snap(size(gen));
    return Box(origin + x, origin + y, origin + x + w, origin + y + h);
}

// Checks count random queries against Brute.
void CheckQueries(DBSearch &t, const Model &m, std::mt19937 &gen, int32_t origin, int32_t span,
                  int count) {
    for (int i = 0; i < count; ++i) {
        Box q = RandomBox(gen, origin, span);
        // Items' own boxes and their edges are the touching cases.
        if (i % 3 == 0 && !m.empty()) {
            auto it = m.begin();
            std::advance(it, gen() % m.size());
            q = it->second;
            // When i is odd, as for i = 3 or 9, the query becomes a 7-wide strip that starts at
            // the item's right edge, so it touches the item without overlapping.
            if (i % 2) q = Box(q.x2, q.y1, q.x2 + 7, q.y2);
        }
        ASSERT_EQ(Query(t, q), Brute(m, q))
            << "query " << q.x1 << "," << q.y1 << "," << q.x2 << "," << q.y2;
    }
}

// All eight boxes lie well inside the low x half, yet the ninth item still turns the root chain
// into an x branch over the whole extent.
TEST(DBSearch, ChainSplitsAtTheNinthItem) {
    DBSearch t(Box(0, 0, 1000, 1000));
    for (int i = 0; i < 8; ++i) t.Insert(Box(10 * i, 0, 10 * i + 5, 5), User(i));
    ASSERT_TRUE(t.Root()->IsItem());
    EXPECT_EQ(t.Root()->Count(), 8);
    t.Insert(Box(100, 100, 105, 105), User(8));
    ASSERT_EQ(t.Root()->kind, DBSearch::kBranchX);
    EXPECT_EQ(t.Root()->GetBox(), Box(0, 0, 1000, 1000));
    EXPECT_EQ(t.Count(), 9);
}

// With only three items the root still splits, once items lie on both sides of x = 50. Items 0 and
// 2, both with x below 50, end up in one low chain, and item 1 sits alone on the high side. The
// expected Flags values are checked as given.
TEST(DBSearch, ItemsOnBothSidesSplitEarly) {
    DBSearch t(Box(0, 0, 100, 100));
    t.Insert(Box(10, 10, 20, 20), User(0));
    EXPECT_EQ(t.Root()->Flags(), 0u);
    t.Insert(Box(60, 10, 70, 20), User(1));
    EXPECT_EQ(t.Root()->Flags(), 2u);
    t.Insert(Box(10, 60, 20, 70), User(2));
    ASSERT_EQ(t.Root()->kind, DBSearch::kBranchX);
    EXPECT_EQ(Mid(t.Root()->lo[0], t.Root()->hi[0]), 50);
    ASSERT_NE(t.Root()->low, nullptr);
    EXPECT_EQ(t.Root()->low->Count(), 2);
    ASSERT_NE(t.Root()->high, nullptr);
    EXPECT_EQ(Id(t.Root()->high), 1);
}

// Every query is tested against the single item (10,10,20,20).
TEST(DBSearch, TouchingIsNotOverlapping) {
    DBSearch t(Box(0, 0, 100, 100));
    t.Insert(Box(10, 10, 20, 20), User(0));
    const struct {
        Box query;
        bool found;
    } cases[] = {
        {Box(20, 10, 30, 20), false},                               // shares the right edge
        {Box(0, 0, 10, 10), false},                                 // shares a corner
        {Box(10, 20, 20, 30), false},                               // shares the top edge
        {Box(19, 19, 30, 30), true},  {Box(12, 12, 13, 13), true},  // inside
        {Box(0, 0, 100, 100), true},                                // contains it
        {Box(15, 15, 15, 15), true},                                // a point inside it
    };
    for (const auto &c : cases) {
        EXPECT_EQ(t.FirstInBox(c.query) != nullptr, c.found)
            << c.query.x1 << "," << c.query.y1 << "," << c.query.x2 << "," << c.query.y2;
    }
}

// A default-built index has no usable extent, so all 500 items stay in one chain. Queries must
// still match Brute.
TEST(DBSearch, EmptyExtentNeverSplits) {
    DBSearch t;
    Model m;
    std::mt19937 gen(5);
    for (int i = 0; i < 500; ++i) m[i] = RandomBox(gen, 0, 1000);
    for (const auto &[id, box] : m) t.Insert(box, User(id));
    for (DBSearchNode *n = t.First(); n; n = t.Next(n)) ASSERT_TRUE(n->IsItem());
    CheckTree(t, m);
    CheckQueries(t, m, gen, 0, 1000, 200);
}

// Random boxes through inserts, removals during walks, a second index on the same pool, Clear
// and reinsertion, always against a brute-force scan.
TEST(DBSearch, AgreesWithBruteForce) {
    // The settings cover a small extent, a wide one, the full int range near each end, and a small
    // extent close to INT_MAX.
    const Box full(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    struct Setting {
        Box extent;
        int32_t origin, span;  // where the boxes lie
    };
    const Setting settings[] = {
        {Box(0, 0, 1000, 1000), 0, 1000},
        {Box(-500000, -500000, 500000, 500000), -500000, 1000000},
        {full, INT_MIN + 1000, 2000},
        {full, INT_MAX - 3000, 2000},
        {Box(INT_MAX - 3000, INT_MAX - 3000, INT_MAX - 1000, INT_MAX - 1000), INT_MAX - 3000, 2000},
    };
    for (const Setting &s : settings) {
        SCOPED_TRACE(std::to_string(s.origin) + "+" + std::to_string(s.span));
        // The seed depends on the origin, so each setting gets its own box stream.
        std::mt19937 gen(static_cast<uint32_t>(s.origin) ^ 99);
        const int32_t origin = s.origin;
        DBSearch a(s.extent);
        DBSearch b(s.extent);
        Model ma, mb;
        int next = 0;
        for (int i = 0; i < 3000; ++i) {
            Box box = RandomBox(gen, origin, s.span);
            // About two thirds of the boxes go to a and one third to b. The ids come from one
            // counter, so they never repeat across the two indexes.
            if (gen() % 3) {
                ma[next] = box;
                a.Insert(box, User(next));
            } else {
                mb[next] = box;
                b.Insert(box, User(next));
            }
            ++next;
        }
        CheckTree(a, ma);
        CheckTree(b, mb);
        CheckQueries(a, ma, gen, origin, s.span, 300);

        // Remove about half of a while walking it; every node is visited once and b's nodes
        // move about in the shared pool meanwhile.
        std::multiset<int> visited;
        // Remove returns the node to visit next, so the walk goes on from there without calling
        // Next on a freed node.
        for (DBSearchNode *n = a.First(); n;) {
            if (!n->IsItem()) {
                n = a.Next(n);
                continue;
            }
            visited.insert(Id(n));
            if (gen() % 2) {
                ma.erase(Id(n));
                n = a.Remove(n);
            } else {
                n = a.Next(n);
            }
        }
        // Ids are unique, so visiting a's original 3000 minus mb.size() items means each was
        // reached once.
        EXPECT_EQ(static_cast<int>(visited.size()), 3000 - static_cast<int>(mb.size()));
        EXPECT_EQ(a.Count(), static_cast<int32_t>(ma.size()));
        CheckTree(a, ma);
        CheckTree(b, mb);
        CheckQueries(a, ma, gen, origin, s.span, 300);
        CheckQueries(b, mb, gen, origin, s.span, 300);

        // More inserts after removals, then b moves into a fresh index.
        for (int i = 0; i < 500; ++i) {
            Box box = RandomBox(gen, origin, s.span);
            ma[next] = box;
            a.Insert(box, User(next++));
        }
        DBSearch c(a.Extent());
        // Moves b's items into c. The items b still walks afterwards have a null user, and b's
        // Count is unchanged.
        b.ReinsertAll(c);
        for (DBSearchNode *n = b.First(); n; n = b.Next(n)) {
            if (n->IsItem()) {
                ASSERT_EQ(n->user, nullptr);
            }
        }
        EXPECT_EQ(b.Count(), static_cast<int32_t>(mb.size()));
        int32_t countBefore = b.Count();
        // Clear drops the tree but leaves Count at its old value.
        b.Clear();
        EXPECT_EQ(b.Root(), nullptr);
        EXPECT_EQ(b.Count(), countBefore);
        CheckTree(a, ma);
        CheckTree(c, mb);
        CheckQueries(a, ma, gen, origin, s.span, 200);
        CheckQueries(c, mb, gen, origin, s.span, 200);
    }
}

TEST(DBSearch, RemovingEverythingDuringAWalk) {
    DBSearch t(Box(0, 0, 10000, 10000));
    std::mt19937 gen(11);
    for (int i = 0; i < 2000; ++i) t.Insert(RandomBox(gen, 0, 10000), User(i));
    std::vector<int> visits(2000, 0);
    // The pool is shared by all indexes. Its count must fall by more than the 2000 items, because
    // emptied branches are freed as well.
    int64_t poolBefore = DBSearch::Pool().Count();
    for (DBSearchNode *n = t.First(); n;) {
        if (n->IsItem()) {
            ++visits[Id(n)];
            n = t.Remove(n);
        } else {
            n = t.Next(n);
        }
    }
    for (int v : visits) ASSERT_EQ(v, 1);
    EXPECT_EQ(t.Root(), nullptr);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_LT(DBSearch::Pool().Count(), poolBefore - 2000);
}

TEST(DBSearch, RemovingAChainHeadKeepsTheChainCount) {
    DBSearch t(Box(0, 0, 100, 100));
    for (int i = 0; i < 5; ++i) t.Insert(Box(i, i, i + 1, i + 1), User(i));
    DBSearchNode *head = t.Root();
    ASSERT_TRUE(head->IsItem());
    ASSERT_EQ(head->Count(), 5);
    // The head is the last node of its own chain walk, so nothing follows it. The next item
    // becomes the head and takes over the count of 4.
    EXPECT_EQ(t.Remove(head), nullptr);  // the head comes last in the walk
    ASSERT_TRUE(t.Root()->IsItem());
    EXPECT_EQ(t.Root()->Count(), 4);
}

TEST(DBSearch, ClearKeepsTheCount) {
    DBSearch t(Box(0, 0, 100, 100));
    for (int i = 0; i < 3; ++i) t.Insert(Box(i, i, i + 5, i + 5), User(i));
    int64_t before = DBSearch::Pool().Count();
    // After Clear, Count stays at 3 and ItemBox still holds the union (0,0)-(7,7), while only the
    // three item nodes go back to the pool.
    t.Clear();
    EXPECT_EQ(t.Root(), nullptr);
    EXPECT_EQ(t.First(), nullptr);
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.ItemBox(), Box(0, 0, 7, 7));
    EXPECT_EQ(DBSearch::Pool().Count(), before - 3);
}

// Indexes held by value in a map keep working when another index frees nodes.
TEST(DBSearch, MovedIndexesKeepTheirNodes) {
    // The map holds the indexes by value, so emplace and move have to carry their nodes along.
    std::map<int, DBSearch> layers;
    Model models[3];
    std::mt19937 gen(3);
    for (int i = 0; i < 900; ++i) {
        int layer = i % 3;
        auto it = layers.find(layer);
        if (it == layers.end()) it = layers.emplace(layer, DBSearch(Box(0, 0, 5000, 5000))).first;
        Box box = RandomBox(gen, 0, 5000);
        it->second.Insert(box, User(i));
        models[layer][i] = box;
    }
    // The moved-from index is left with no root. Clearing layer 0 and replacing layer 2 then must
    // not disturb the moved index.
    DBSearch moved = std::move(layers.at(1));
    EXPECT_EQ(layers.at(1).Root(), nullptr);
    layers.at(0).Clear();
    layers.at(2) = DBSearch(Box(0, 0, 10, 10));
    CheckTree(moved, models[1]);
    CheckQueries(moved, models[1], gen, 0, 5000, 200);
}

TEST(DBSearch, ReleasingThePoolEmptiesEveryIndex) {
    DBSearch a(Box(0, 0, 100, 100));
    auto b = std::make_unique<DBSearch>(Box(0, 0, 100, 100));
    for (int i = 0; i < 50; ++i) {
        a.Insert(Box(i, i, i + 2, i + 2), User(i));
        b->Insert(Box(i, i, i + 2, i + 2), User(i));
    }
    // Report(true) is 1 or more while nodes are in use and 0 after ReleasePool. After the release,
    // both indexes find nothing, destroying b is harmless, and a accepts new items.
    EXPECT_GE(DBSearch::Report(true), 1);
    DBSearch::ReleasePool();
    EXPECT_EQ(DBSearch::Report(true), 0);
    EXPECT_EQ(a.First(), nullptr);
    EXPECT_EQ(a.FirstInBox(Box(0, 0, 100, 100)), nullptr);
    b.reset();  // destroying a stale index touches no freed node
    a.Insert(Box(1, 1, 2, 2), User(7));
    ASSERT_NE(a.FirstInBox(Box(0, 0, 100, 100)), nullptr);
    EXPECT_EQ(Id(a.FirstInBox(Box(0, 0, 100, 100))), 7);
}

TEST(DBSearch, PrintStatsLine) {
    DBSearch t(Box(0, 0, 100, 100));
    t.Insert(Box(10, 10, 20, 20), User(0));
    t.Insert(Box(60, 10, 70, 20), User(1));
    t.Insert(Box(10, 60, 20, 70), User(2));
    // This box straddles x = 50, so it hangs in the root branch's list, while items 0 and 2 share
    // the low chain.
    t.Insert(Box(40, 40, 60, 60), User(3));
    testing::internal::CaptureStdout();
    t.PrintStats();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Total data = 4, branch nodes = 1, max child list = 2, max next list = 1\n");
}

}  // namespace
