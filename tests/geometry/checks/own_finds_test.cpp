// The own probes' record against a plain map of what was recorded: every probed edge and a
// few others asked of each, on a small field, on the ends of the coordinate range and with
// many edges sharing a start, so that the record's directory meets crowded, sparse and
// single buckets and asks that fall before, between and past its heads.
#include "geometry/checks/own_finds.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Ends = std::array<int32_t, 4>;

Segment SegmentOf(const Ends &k) {
    return Segment(k[0], k[1], k[2], k[3]);
}

// What Finds answers, read from the records as given.
struct Model {
    struct Own {
        bool unsure = false;
        std::map<Ends, int> found;
    };
    std::map<Ends, Own> owns;

    int Finds(const Ends &own, const Ends &other) const {
        if (own[0] == own[2] && own[1] == own[3]) return -1;
        auto at = owns.find(own);
        if (at == owns.end()) return 0;
        if (at->second.unsure) return -1;
        auto hit = at->second.found.find(other);
        return hit == at->second.found.end() ? 0 : hit->second;
    }
};

TEST(OwnFinds, AnswersAsTheRecordsGiven) {
    // Coordinates drawn from: a small field, the range's ends and a few values near them, and
    // one start for most edges.
    struct Field {
        const char *name;
        std::vector<int32_t> values;
        bool sharedStart;
    };
    std::vector<int32_t> small;
    for (int32_t v = -60; v <= 60; ++v) small.push_back(v);
    const Field fields[] = {
        {"small", small, false},
        {"range ends", {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX}, false},
        {"shared start", small, true},
    };
    const std::vector<uint32_t> seeds = {7u, 20261215u, std::random_device{}()};
    for (const uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        for (const Field &field : fields) {
            const std::string where =
                std::string(field.name) + " (seed " + std::to_string(seed) + ")";
            auto pick = [&]() { return field.values[rng() % field.values.size()]; };
            auto draw = [&]() {
                Ends k = {pick(), pick(), pick(), pick()};
                if (field.sharedStart && rng() % 4 != 0) k[0] = 3, k[1] = -5;
                return k;
            };
            for (int round = 0; round < 20; ++round) {
                OwnFinds finds;
                Model model;
                std::vector<Ends> asked;
                const int probes = static_cast<int>(rng() % 400);
                for (int i = 0; i < probes; ++i) {
                    // The probes of a degenerate edge are never recorded.
                    Ends own = draw();
                    if (own[0] == own[2] && own[1] == own[3]) continue;
                    asked.push_back(own);
                    Model::Own &m = model.owns[own];
                    if (rng() % 10 == 0) {
                        finds.Unsure(SegmentOf(own));
                        m.unsure = true;
                        continue;
                    }
                    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
                        const Ends other = draw();
                        const bool spans = rng() % 2 == 0;
                        finds.Found(SegmentOf(own), SegmentOf(other), spans);
                        int &best = m.found[other];
                        best = std::max(best, spans ? 2 : 1);
                        asked.push_back(other);
                    }
                }
                finds.Seal();
                for (int i = 0; i < 50; ++i) asked.push_back(draw());
                for (const Ends &own : asked) {
                    std::vector<Ends> others = {draw(), own};
                    auto at = model.owns.find(own);
                    if (at != model.owns.end())
                        for (const auto &entry : at->second.found) others.push_back(entry.first);
                    for (const Ends &other : others)
                        ASSERT_EQ(finds.Finds(SegmentOf(own), SegmentOf(other)),
                                  model.Finds(own, other))
                            << where << " own " << own[0] << "," << own[1] << " " << own[2] << ","
                            << own[3] << " other " << other[0] << "," << other[1] << " " << other[2]
                            << "," << other[3];
                }
            }
        }
    }
}

}  // namespace
