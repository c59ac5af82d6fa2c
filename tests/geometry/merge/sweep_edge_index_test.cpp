// The per-vertex side index against a plain map: random sets, clears and takes over enough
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

}  // namespace
