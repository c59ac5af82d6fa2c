/*
 * Tests the DBSearchN range tree against a brute-force overlap scan. Rules are boxes given as
 * lo/hi vectors per axis, with an optional values pointer that tags each stored rule; they are
 * inserted after Init has set the domain. Queries walk FirstMatch then NextMatch with the same
 * box. The helpers build rules, turn a measured vector into a probe box, collect each match's tag,
 * and scan for overlap as the reference. The tests cover matching at box edges, the split on the
 * fifth insert, Init and Clear bookkeeping, agreement through removals and a rebuild, one-axis
 * trees, and the PrintStats line.
 */
#include "core/db_search_n.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

namespace {

// Query boxes leave values null; only stored rules need a tag address to compare against.
RangeRule Rule(std::vector<int32_t> lo, std::vector<int32_t> hi, int32_t *values = nullptr) {
    RangeRule r;
    r.lo = std::move(lo);
    r.hi = std::move(hi);
    r.values = values;
    return r;
}

// A measured vector presented as the engine does: (v - 1, v + 1) per axis.
RangeRule Probe(const std::vector<int32_t> &v) {
    // Widening to int64 keeps the ±1 out of signed overflow: v = 2147483646 gives hi = INT_MAX.
    // With strict overlap, the box (v-1, v+1) hits a rule [lo, hi] exactly when lo <= v <= hi. For
    // example, v = 20 gives (19, 21), which overlaps [10, 20] because 10 < 21 and 19 < 20.
    RangeRule q(static_cast<int>(v.size()));
    for (size_t k = 0; k < v.size(); ++k) {
        q.lo[k] = static_cast<int32_t>(static_cast<int64_t>(v[k]) - 1);
        q.hi[k] = static_cast<int32_t>(static_cast<int64_t>(v[k]) + 1);
    }
    return q;
}

// A multiset ignores the walk's order but still counts a rule reported twice as an extra entry.
std::multiset<const int32_t *> Matches(const DBSearchN &t, const RangeRule &q) {
    std::multiset<const int32_t *> found;
    for (DBSearchNNode *n = t.FirstMatch(q); n; n = t.NextMatch(n, q)) found.insert(n->values);
    return found;
}

// Boxes overlap only when, on every axis, each lower end is strictly below the other's upper end,
// so sharing only an end point is no match. The loop uses r's axis count, so q needs at least as
// many axes.
bool Overlap(const RangeRule &r, const RangeRule &q) {
    for (size_t k = 0; k < r.lo.size(); ++k)
        if (!(r.lo[k] < q.hi[k] && q.lo[k] < r.hi[k])) return false;
    return true;
}

TEST(DBSearchN, ProbesMatchInclusiveRanges) {
    DBSearchN t;
    t.Init(Rule({0, 0}, {1000, 1000}));
    int32_t bias = 7;
    // The stored box spans x 10..20 and y 0..100; a match is recognised by its tag pointing at
    // bias.
    t.Insert(Rule({10, 0}, {20, 100}, &bias));
    const struct {
        std::vector<int32_t> v;
        bool match;
    } cases[] = {
        {{10, 50}, true},  {{20, 100}, true}, {{15, 0}, true},
        {{21, 50}, false}, {{9, 50}, false},  {{15, 101}, false},
    };
    // Through Probe, a case matches only when 10 <= x <= 20 and 0 <= y <= 100, so x = 21, x = 9
    // and y = 101 each fall just outside.
    for (const auto &c : cases) {
        DBSearchNNode *n = t.FirstMatch(Probe(c.v));
        EXPECT_EQ(n != nullptr, c.match) << c.v[0] << "," << c.v[1];
        if (n) {
            EXPECT_EQ(n->values, &bias);
        }
    }
    // A query that only touches the range's end.
    EXPECT_EQ(t.FirstMatch(Rule({5, 40}, {10, 60})), nullptr);
    // Raising the query's hi to 11 gives 10 < 11 on x, so the boxes now share more than an end
    // point.
    EXPECT_NE(t.FirstMatch(Rule({5, 40}, {11, 60})), nullptr);
}

TEST(DBSearchN, ChainSplitsAtTheFifthRule) {
    DBSearchN t;
    t.Init(Rule({0, 0, 0, 0}, {100, 100, 100, 100}));
    // Four rules differ only in axis 0's lower end; the root stays one item node holding all four.
    for (int i = 0; i < 4; ++i) t.Insert(Rule({i, 0, 0, 0}, {50, 100, 100, 100}));
    ASSERT_TRUE(t.Root()->IsItem());
    EXPECT_EQ(t.Root()->Count(), 4);
    // The fifth insert turns the root into a kind 0 node whose lo and hi equal the Init domain.
    t.Insert(Rule({5, 0, 0, 0}, {40, 100, 100, 100}));
    ASSERT_FALSE(t.Root()->IsItem());
    EXPECT_EQ(t.Root()->kind, 0);
    EXPECT_EQ(t.Root()->lo, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(t.Root()->hi, (std::vector<int32_t>{100, 100, 100, 100}));
    EXPECT_EQ(t.Count(), 5);
}

TEST(DBSearchN, InitKeepsTheBoundPairAndClearEmpties) {
    DBSearchN t;
    t.Clear();  // an empty table: nothing happens
    EXPECT_EQ(t.Count(), 0);
    t.Init(Rule({0, 0, 0, 0}, {301, 501, 1, 1}));
    EXPECT_EQ(t.Dims(), 4);
    EXPECT_EQ(t.DomainHi(), (std::vector<int32_t>{301, 501, 1, 1}));
    // ItemMin starts at INT_MAX on every axis, so the first insert always lowers it.
    EXPECT_EQ(t.ItemMin(), std::vector<int32_t>(4, INT_MAX));
    t.Insert(Rule({100, 0, 0, 0}, {300, INT_MAX, INT_MAX, INT_MAX}));
    t.Insert(Rule({500, 0, 0, 0}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}));
    // ItemMin takes the per-axis minimum of the inserted lo values and ItemMax the maximum of the
    // hi values.
    EXPECT_EQ(t.ItemMin(), (std::vector<int32_t>{100, 0, 0, 0}));
    EXPECT_EQ(t.ItemMax(), std::vector<int32_t>(4, INT_MAX));
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Root(), nullptr);
    EXPECT_EQ(t.FirstMatch(Probe({200, 0, 0, 0})), nullptr);
    // An empty rule set leaves the bound pair unset; probes find nothing.
    t.Init(RangeRule(4));
    EXPECT_EQ(t.DomainHi(), std::vector<int32_t>(4, INT_MIN));
    EXPECT_EQ(t.FirstMatch(Probe({1, 1, 1, 1})), nullptr);
}

// Rule tables as the engine builds them (unset bounds as 0 and INT_MAX, domain 0 to the largest
// bound + 1), probed with measured values, unmeasured axes and the no-neighbour value; every
// match set agrees with a scan, also after removals during a walk and a rebuild.
TEST(DBSearchN, AgreesWithBruteForce) {
    for (int round = 0; round < 4; ++round) {
        std::mt19937 gen(round + 1);
        // Odd rounds use a scale of 100 for dense overlaps and even rounds use 5000; rounds 0 and
        // 1 insert 60 rules, the others 600.
        const int32_t scale = round % 2 ? 100 : 5000;
        std::vector<RangeRule> rules(round < 2 ? 60 : 600, RangeRule(4));
        std::vector<int32_t> values(rules.size());
        RangeRule bounds(4);
        for (size_t i = 0; i < rules.size(); ++i) {
            RangeRule &r = rules[i];
            values[i] = static_cast<int32_t>(i);
            // The tag points into values, which is never resized afterwards, so the addresses stay
            // valid.
            r.values = &values[i];
            for (int k = 0; k < 4; ++k) {
                int32_t a = static_cast<int32_t>(gen() % scale);
                int32_t b = a + static_cast<int32_t>(gen() % scale);
                // A kind of 0 (one chance in six) gives an unset lower bound of 0, and a kind of 1
                // gives an unset upper bound of INT_MAX.
                int kind = gen() % 6;
                r.lo[k] = kind == 0 ? 0 : a;
                r.hi[k] = kind == 1 ? INT_MAX : b;
                // INT_MAX is left out so that the domain reaches the largest finite bound + 1; for
                // example, lo 30 with hi INT_MAX gives m = 30 and a domain hi of at least 31.
                int32_t m = std::max(r.lo[k], r.hi[k] == INT_MAX ? 0 : r.hi[k]);
                bounds.lo[k] = 0;
                bounds.hi[k] = std::max(bounds.hi[k], m + 1);
            }
        }
        DBSearchN t;
        t.Init(bounds);
        for (const RangeRule &r : rules) t.Insert(r);
        std::vector<bool> alive(rules.size(), true);

        auto check = [&](int probes) {
            for (int p = 0; p < probes; ++p) {
                RangeRule q;
                // Every fourth probe is a free box whose start can be as low as -10; the others
                // are measured vectors.
                if (p % 4 == 3) {
                    q = RangeRule(4);
                    for (int k = 0; k < 4; ++k) {
                        q.lo[k] = static_cast<int32_t>(gen() % (2 * scale)) - 10;
                        q.hi[k] = q.lo[k] + static_cast<int32_t>(gen() % scale);
                    }
                } else {
                    std::vector<int32_t> v(4);
                    for (int k = 0; k < 4; ++k) {
                        int pick = gen() % 8;
                        // Pick 0 makes Probe's hi INT_MAX, which reaches rules with an unset upper
                        // bound; pick 1 gives a probe lo of -1.
                        v[k] = pick == 0   ? 2147483646
                               : pick == 1 ? 0
                                           : static_cast<int32_t>(gen() % (2 * scale));
                    }
                    q = Probe(v);
                    // Axis 3 becomes (0, 1), which overlaps only rules with lo 0 and hi above 0 on
                    // that axis.
                    if (p % 4 == 1) {
                        q.lo[3] = 0;
                        q.hi[3] = 1;
                    }
                }
                std::multiset<const int32_t *> expect;
                for (size_t i = 0; i < rules.size(); ++i)
                    if (alive[i] && Overlap(rules[i], q)) expect.insert(&values[i]);
                ASSERT_EQ(Matches(t, q), expect) << "round " << round << " probe " << p;
                // FirstMatch on its own must agree with the scan about whether anything matches.
                DBSearchNNode *first = t.FirstMatch(q);
                ASSERT_EQ(first != nullptr, !expect.empty());
            }
        };
        check(400);

        int visited = 0;
        // First/Next visit every node, and non-item nodes are stepped over.
        for (DBSearchNNode *n = t.First(); n;) {
            if (!n->IsItem()) {
                n = t.Next(n);
                continue;
            }
            ++visited;
            if (gen() % 3 == 0) {
                alive[n->values - values.data()] = false;
                // Remove's result is where the walk resumes, and the visited count below still has
                // to reach every rule.
                n = t.Remove(n);
            } else {
                n = t.Next(n);
            }
        }
        // Each inserted rule is visited exactly once, whether or not it was removed.
        EXPECT_EQ(visited, static_cast<int>(rules.size()));
        int left = 0;
        for (bool a : alive) left += a;
        EXPECT_EQ(t.Count(), left);
        check(400);

        // Rebuilding after Clear must give the full match sets again, so alive is reset.
        t.Clear();
        t.Init(bounds);
        for (const RangeRule &r : rules) t.Insert(r);
        std::fill(alive.begin(), alive.end(), true);
        check(200);
    }
}

// A one-dimension tree holds vectors of one slot only: straddling items, splits and deep
// halves must never look at a second axis (the sanitizer build catches a read past the slot),
// and every query still finds exactly the overlapping items.
TEST(DBSearchN, OneDimensionNeverReadsASecondAxis) {
    std::mt19937 gen(45);
    for (int round = 0; round < 20; ++round) {
        DBSearchN t;
        RangeRule shape(1);
        shape.lo[0] = 0;
        shape.hi[0] = 1000;
        t.Init(shape);
        std::vector<RangeRule> rules;
        std::vector<int32_t> tags(400);
        // Start points from -50 to 1050 put some rules partly or wholly outside the domain
        // 0..1000.
        std::uniform_int_distribution<int> at(-50, 1050), len(0, 600);
        for (int i = 0; i < 400; ++i) {
            // Every third rule is long (up to 600), while the others span at most 15.
            int32_t a = at(gen), b = a + (i % 3 == 0 ? len(gen) : len(gen) / 40);
            rules.push_back(Rule({a}, {b}, &tags[i]));
            t.Insert(rules.back());
        }
        for (int k = 0; k < 60; ++k) {
            int32_t a = at(gen), b = a + len(gen) / 10;
            RangeRule q = Rule({a}, {b});
            std::multiset<const int32_t *> want;
            for (size_t i = 0; i < rules.size(); ++i)
                if (Overlap(rules[i], q)) want.insert(rules[i].values);
            EXPECT_EQ(Matches(t, q), want) << "round " << round << " query " << a << ".." << b;
        }
        int visited = 0;
        // The walk stops at the first node of kind 1, and at least 400 nodes must come before it.
        for (DBSearchNNode *n = t.First(); n && n->kind != 1; n = t.Next(n)) ++visited;
        EXPECT_GE(visited, 400);
    }
}

TEST(DBSearchN, PrintStatsLine) {
    DBSearchN t;
    t.Init(Rule({0, 0}, {100, 100}));
    // Five inserts, one more than a single item node held in ChainSplitsAtTheFifthRule, must print
    // exactly this line.
    for (int i = 0; i < 5; ++i) t.Insert(Rule({i, 0}, {10 + i, 10}));
    testing::internal::CaptureStdout();
    t.PrintStats();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Total data = 5, branch nodes = 1, max child list = 5, max next list = 0\n");
}

}  // namespace
