// The per-vertex side indexes against a plain map: random sets, clears and takes over enough
// vertices to grow the table and to make long probe runs, so that a deletion that breaks a
// probe sequence or a take that changes what it should leave shows as a lost or wrong entry.
#include "geometry/merge/sweep_edge_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Key = std::pair<const PointNode *, bool>;

void ExpectSame(const VertexSideIndex<int> &index, const std::map<Key, int *> &model,
                const std::vector<PointNode> &nodes) {
    std::set<const PointNode *> keys;
    for (const auto &entry : model) keys.insert(entry.first.first);
    for (const PointNode &node : nodes) {
        for (bool forward : {false, true}) {
            auto it = model.find(Key(&node, forward));
            ASSERT_EQ(index.Get(&node, forward), it == model.end() ? nullptr : it->second);
        }
    }
    ASSERT_EQ(index.Size(), keys.size());
    std::set<const PointNode *> listed;
    index.ForEach([&](const PointNode *key) { listed.insert(key); });
    ASSERT_EQ(listed, keys);
}

TEST(VertexSideIndex, RandomChangesMatchAMap) {
    std::vector<PointNode> nodes(3000);
    std::vector<int> values(64);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        VertexSideIndex<int> index;
        std::map<Key, int *> model;
        // Few live keys at first, then up to most of the nodes: the table grows while
        // deletions run, and clusters form in a table a quarter full.
        const size_t live = seed <= 2 ? 40 : nodes.size();
        for (int step = 0; step < 40000; ++step) {
            const PointNode *key = &nodes[rng() % live];
            const bool forward = rng() % 2 != 0;
            int *value = &values[rng() % values.size()];
            switch (rng() % 4) {
                case 0:
                case 1:
                    index.Set(key, forward, value);
                    model[Key(key, forward)] = value;
                    break;
                case 2:
                    index.Clear(key, forward);
                    model.erase(Key(key, forward));
                    break;
                case 3: {
                    // Takes what an even value is kept as, and leaves the rest in place.
                    auto even = [&](const int *v) { return (v - values.data()) % 2 == 0; };
                    auto it = model.find(Key(key, forward));
                    int *expected = it != model.end() && even(it->second) ? it->second : nullptr;
                    ASSERT_EQ(index.Take(key, forward, even), expected) << "step " << step;
                    if (expected) model.erase(it);
                    break;
                }
            }
            if (step % 4000 == 0) ExpectSame(index, model, nodes);
        }
        ExpectSame(index, model, nodes);
        // Emptied by takes alone, each key's sides in turn.
        for (const PointNode &node : nodes)
            for (bool forward : {false, true})
                index.Take(&node, forward, [](const int *) { return true; });
        model.clear();
        ExpectSame(index, model, nodes);
    }
}

// The index kept in the left ends' list links, against a map: the links of the vertices come
// back as they were once their elements are taken or cleared, and Restore mends what elements
// left on a line hold.
TEST(StartThreadedIndex, RandomChangesMatchAMapAndLeaveTheLinks) {
    std::vector<PointNode> nodes(200);
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i].listNext = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
    // Two elements a side per vertex, so that a set replaces what is kept.
    std::vector<ActiveEdge> elements(nodes.size() * 4);
    for (size_t i = 0; i < elements.size(); ++i) {
        elements[i].forward = (i / 2) % 2;
        elements[i].end = &nodes[i % nodes.size()];
    }
    auto element = [&](size_t node, bool forward, size_t which) {
        return &elements[node * 4 + (forward ? 2 : 0) + which];
    };
    auto linksWhole = [&] {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].listNext != (i + 1 < nodes.size() ? &nodes[i + 1] : nullptr)) return false;
        return true;
    };
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        StartThreadedIndex index;
        std::map<Key, ActiveEdge *> model;
        for (int step = 0; step < 20000; ++step) {
            const size_t n = rng() % nodes.size();
            PointNode *key = &nodes[n];
            const bool forward = rng() % 2 != 0;
            switch (rng() % 4) {
                case 0:
                case 1: {
                    ActiveEdge *el = element(n, forward, rng() % 2);
                    index.Set(key, forward, el);
                    model[Key(key, forward)] = el;
                    break;
                }
                case 2:
                    index.Clear(key, forward);
                    model.erase(Key(key, forward));
                    break;
                case 3: {
                    // Takes an element only when it ends where asked.
                    PointNode *end = &nodes[rng() % nodes.size()];
                    auto fits = [end](const ActiveEdge *el) { return el->end == end; };
                    auto it = model.find(Key(key, forward));
                    ActiveEdge *expected =
                        it != model.end() && fits(it->second) ? it->second : nullptr;
                    ASSERT_EQ(index.Take(key, forward, fits), expected) << "step " << step;
                    if (expected) model.erase(it);
                    break;
                }
            }
            for (bool side : {false, true}) {
                auto it = model.find(Key(key, side));
                ASSERT_EQ(index.Get(key, side), it == model.end() ? nullptr : it->second)
                    << "step " << step;
            }
        }
        // What is left, linked as a line's elements from the bottom sentinel up, is mended.
        ActiveEdge bottom{}, top{};
        bottom.kind = ActiveEdge::kBottom;
        top.kind = ActiveEdge::kTop;
        ActiveEdge *last = &bottom;
        for (const auto &entry : model) {
            ActiveEdge *el = entry.second;
            el->kind = ActiveEdge::kEdge;
            el->start = const_cast<PointNode *>(entry.first.first);
            last->next = el;
            last = el;
        }
        last->next = &top;
        EXPECT_EQ(model.empty(), linksWhole());
        StartThreadedIndex::Restore(bottom.next);
        EXPECT_TRUE(linksWhole());
    }
}

}  // namespace
