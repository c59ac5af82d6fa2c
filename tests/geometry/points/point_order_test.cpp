// The radix sorts of point lists against the stable merge sort of the list itself, which
// shares nothing with them: the same node order on every table row, ties included.
#include "geometry/points/point_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "geometry/merge/merge_engine.h"

namespace {

struct Row {
    const char *name;
    int32_t low, high;  // coordinate range
    int count;
    // Offsets from low shifted down by a random 0 to 30 bits: most points crowd near the low
    // corner at every scale, so each digit of a radix sort leaves one bucket holding nearly all.
    bool crowded = false;
};

// Random nodes in the row's range; every third one closes a two-node chain, so that chain
// starts and chain ends meet at equal points. Flags number the nodes as they were made.
void Fill(PointList &list, const Row &row, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> c(row.low, row.high);
    std::uniform_int_distribution<int> s(0, 30);
    auto coordinate = [&]() {
        int32_t v = c(rng);
        if (row.crowded) v = (int32_t)(row.low + (((int64_t)v - row.low) >> s(rng)));
        return v;
    };
    PointNode *last = nullptr;
    for (int k = 0; k < row.count; ++k) {
        const int32_t x = coordinate();
        PointNode *n = list.AddPoint(x, coordinate());
        n->flags = (uint16_t)k;
        if (k % 3 == 2) PointNode::Link(last, n);
        last = n;
    }
}

std::vector<const PointNode *> Order(const PointList &list) {
    std::vector<const PointNode *> v;
    for (const PointNode *n = list.head; n; n = n->listNext) v.push_back(n);
    EXPECT_EQ(v.back(), list.tail);
    return v;
}

const Row kRows[] = {
    {"few distinct points", 0, 3, 500},
    {"many nodes on few points", 0, 40, 60000},
    // More nodes at one x than a range sorted through a second array may hold.
    {"two columns of many nodes", 0, 1, 140000},
    {"one point", 7, 7, 50},
    {"negative and positive", -5000, 5000, 20000},
    // Every x taken by several nodes, in bins of several x each: a range's lowest x is the
    // first of its bins.
    {"every x of a dense range", -10000, 10000, 100000},
    {"the whole coordinate range", INT32_MIN, INT32_MAX, 20000},
    {"near the top", INT32_MAX - 100, INT32_MAX, 3000},
    {"crowded near one corner", -1000000000, 1000000000, 30000, true},
};

TEST(PointOrder, RadixSortsKeepTheStableListSortOrder) {
    for (const Row &row : kRows) {
        for (bool chainEnds : {false, true}) {
            PointList a, b;
            Fill(a, row, 99);
            Fill(b, row, 99);
            SortPoints(a, chainEnds);
            b.Sort(chainEnds ? CompareChainEnds : ComparePointsXY);
            std::vector<const PointNode *> got = Order(a), want = Order(b);
            ASSERT_EQ(got.size(), want.size()) << row.name;
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k]->x, want[k]->x) << row.name << " at " << k;
                ASSERT_EQ(got[k]->y, want[k]->y) << row.name << " at " << k;
                // Equal points keep their list order: the k-th node of either list was made
                // at the same step.
                ASSERT_EQ(got[k]->flags, want[k]->flags) << row.name << " at " << k;
                ASSERT_EQ(got[k]->ringNext != nullptr, want[k]->ringNext != nullptr) << row.name;
            }
            a.Clear();
            b.Clear();
        }
    }
}

// Sorted a range of x at a time, with ranges of every size down to one bin each: the order of
// the whole list sorted at once. Where x is spread too little the whole list is one range.
TEST(PointOrder, SortsByRangesOfXKeepTheStableListSortOrder) {
    for (const Row &row : kRows) {
        for (bool chainEnds : {false, true}) {
            for (int64_t atOnce : {1, 97, 5000}) {
                PointList a, b;
                Fill(a, row, 41);
                Fill(b, row, 41);
                SortPointsInRanges(a, chainEnds, atOnce);
                b.Sort(chainEnds ? CompareChainEnds : ComparePointsXY);
                std::vector<const PointNode *> got = Order(a), want = Order(b);
                ASSERT_EQ(got.size(), want.size()) << row.name;
                for (size_t k = 0; k < got.size(); ++k) {
                    ASSERT_EQ(got[k]->x, want[k]->x) << row.name << " " << atOnce << " at " << k;
                    ASSERT_EQ(got[k]->y, want[k]->y) << row.name << " " << atOnce << " at " << k;
                    ASSERT_EQ(got[k]->flags, want[k]->flags) << row.name << " " << atOnce;
                    ASSERT_EQ(got[k]->ringNext != nullptr, want[k]->ringNext != nullptr)
                        << row.name;
                }
                ASSERT_EQ(a.points, row.count) << row.name;
                a.Clear();
                b.Clear();
            }
        }
    }
}

// Lists in the orders that move the bins of x most while a long list is dealt into them: x
// rising, x falling, from both ends inwards, and rising with the lowest node last. Each gives
// what a stable sort of the nodes by the same order gives.
TEST(PointOrder, SortsByRangesWhateverOrderTheListRunsIn) {
    enum class Run { Rising, Falling, EndsInwards, LowestLast };
    for (Run run : {Run::Rising, Run::Falling, Run::EndsInwards, Run::LowestLast}) {
        for (const Row &row : kRows) {
            for (int64_t atOnce : {97, 5000}) {
                const bool chainEnds = atOnce == 97;
                PointList list;
                Fill(list, row, 23);
                list.Sort(ComparePointsXY);
                std::vector<PointNode *> rising;
                for (PointNode *n = list.head; n; n = n->listNext) rising.push_back(n);
                const size_t size = rising.size();
                std::vector<PointNode *> arranged;
                switch (run) {
                    case Run::Rising:
                        arranged = rising;
                        break;
                    case Run::Falling:
                        arranged.assign(rising.rbegin(), rising.rend());
                        break;
                    case Run::EndsInwards:
                        for (size_t k = 0; k < size; ++k)
                            arranged.push_back(k % 2 ? rising[size - 1 - k / 2] : rising[k / 2]);
                        break;
                    case Run::LowestLast:
                        arranged.assign(rising.begin() + 1, rising.end());
                        arranged.push_back(rising[0]);
                        break;
                }
                for (size_t k = 0; k + 1 < size; ++k) arranged[k]->listNext = arranged[k + 1];
                arranged.back()->listNext = nullptr;
                list.head = arranged.front();
                list.tail = arranged.back();
                std::vector<PointNode *> want = arranged;
                std::stable_sort(want.begin(), want.end(), [&](PointNode *a, PointNode *b) {
                    return (chainEnds ? CompareChainEnds(a, b) : ComparePointsXY3(a, b)) < 0;
                });
                SortPointsInRanges(list, chainEnds, atOnce);
                std::vector<const PointNode *> got = Order(list);
                ASSERT_EQ(got.size(), size) << row.name;
                for (size_t k = 0; k < size; ++k)
                    ASSERT_EQ(got[k], want[k])
                        << row.name << " run " << (int)run << " " << atOnce << " at " << k;
                list.Clear();
            }
        }
    }
}

// Nodes pushed at the head of a sorted list, as a splitting sweep leaves them: sorting just
// those in gives what sorting the whole list gives, ties to the new nodes first.
TEST(PointOrder, AddedPointsSortIntoTheSortedRest) {
    for (const Row &row : kRows) {
        for (int added : {0, 1, 17, row.count / 2}) {
            PointList lists[2];
            for (PointList &l : lists) {
                Fill(l, row, 5);
                SortPoints(l, false);
                std::mt19937 rng(6);
                std::uniform_int_distribution<int32_t> c(row.low, row.high);
                for (int k = 0; k < added; ++k) l.AddPoint(c(rng), c(rng))->flags = 0xFFFF;
            }
            SortAddedPoints(lists[0], added);
            lists[1].Sort(ComparePointsXY);
            std::vector<const PointNode *> got = Order(lists[0]), want = Order(lists[1]);
            ASSERT_EQ(got.size(), want.size()) << row.name;
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k]->x, want[k]->x) << row.name << " added " << added << " at " << k;
                ASSERT_EQ(got[k]->y, want[k]->y) << row.name << " added " << added << " at " << k;
                ASSERT_EQ(got[k]->flags, want[k]->flags) << row.name << " added " << added;
            }
            for (PointList &l : lists) l.Clear();
        }
    }
}

}  // namespace
