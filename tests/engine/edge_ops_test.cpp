// Rule tables, edge extraction and edge bias through the engine: rules written by the Tech
// methods and converted, layers loaded into a cell or filled as temp layers, results read
// back as chains and rings. Edge bias is checked against sizing, which shares none of its
// code, where a uniform rule makes the two the same.
#include "engine/edge_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/geom_types.h"
#include "engine/api.h"
#include "engine/boolean_ops.h"
#include "engine/rule_tables.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/point_system.h"
#include "layoutdb/library_database.h"
#include "tests/engine/one_cell_engine.h"
#include "tests/engine/ring_boxes.h"

namespace {

using Chain = std::tuple<int32_t, int32_t, int32_t, int32_t>;

// Every 2-point chain of an edge layer, start to end, sorted.
std::vector<Chain> Chains(const PointList &list) {
    // Each entry is read from a node that has a successor but no predecessor, which is where an
    // open chain starts; it pairs that start with the very next point, so a chain of more points
    // yields only its first segment, and a closed ring, whose nodes all have a predecessor, yields
    // nothing.
    std::vector<Chain> out;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        const PointNode *m = n->ringNext;
        if (m && !n->ringPrev) out.emplace_back(n->x, n->y, m->x, m->y);
    }
    // Tuples sort by start x, then start y, then end, so the expected lists in the tests are
    // written in that order and do not depend on list order.
    std::sort(out.begin(), out.end());
    return out;
}

// A slot's range as the rule methods set it: the range-condition attributes reset, then the
// given ones set (negative: left unset).
struct Range {
    // The slot is the rule slot the range applies to. With aggregate initialisation the fields
    // fill in order, so {0, -1, 200} leaves greatereq unset and sets lesseq to 200 on slot 0.
    int32_t slot;
    int32_t greatereq = -1, lesseq = -1, greater = -1, less = -1, eq = -1;
};

// Each test starts from a cell and an area set by OneCellEngine, with no bias or hammer rule table
// until a test converts one.
class EdgeOps : public OneCellEngine {
  protected:
    void SetUp() override {
        OneCellEngine::SetUp();
        // This box sits on layer 100, which none of the tests read. The window from -50000 to
        // 50000 that SetArea must accept holds every box the tests place.
        Load({Box(-50000, -50000, -49000, -49000)}, 100);
        ASSERT_EQ(api.SetArea("TOP", -50000, -50000, 50000, 50000), 1);
    }

    // A temp layer holding the boxes as counter-clockwise rings.
    int32_t Temp(const std::vector<Box> &boxes) {
        int32_t layer = api.GetTempLayer();
        for (const Box &b : boxes) TempLayer(layer).AddBox(b, 0);
        return layer;
    }

    // All five attributes are written, the unset -1 ones included, because the Set*Range call
    // reads them from Tech. A condition left over from an earlier Range would otherwise carry into
    // this slot.
    void SetRange(const Range &r, bool hammer) {
        Tech &t = api.tech;
        t.greatereq = r.greatereq;
        t.lesseq = r.lesseq;
        t.greater = r.greater;
        t.less = r.less;
        t.eq = r.eq;
        if (hammer)
            SetHammerRange(t, r.slot);
        else
            SetBiasRange(t, r.slot);
    }

    // The order matters: the rule is created first, then its slot ranges are set, then its bias
    // value.
    void BiasRule(const std::vector<Range> &ranges, int32_t bias) {
        CreateBiasRule(api.tech);
        for (const Range &r : ranges) SetRange(r, false);
        SetBias(api.tech, bias);
    }

    // This is the converted table, valid only after CreateBiasRuleDB; it reflects the rules as
    // they were at that call.
    const RuleTable &BiasTable() { return EngineRuleTables(api).biasRuleDB; }

    // The values of the bias rule a probe of slots 0 and 1 finds; INT_MIN for none.
    int32_t Probe(int32_t inside, int32_t outside) {
        // Only slots 0 and 1 are probed; mask 0x3 selects them, and slots 2 and 3 are filled with
        // 0 and ignored. For example, Probe(100, 81) searches with 100 in slot 0 and 81 in slot 1.
        const int32_t v[kRuleSlots] = {inside, outside, 0, 0};
        const DBSearchNNode *rule = BiasTable().Find(v, 0x3);
        // values[0] holds the bias the rule was given by SetBias, already converted to database
        // units.
        return rule ? rule->values[0] : INT_MIN;
    }
};

TEST_F(EdgeOps, RuleRangesFollowTheRangeConditions) {
    BiasRule({{0, 300}}, 1);               // 300 and above
    BiasRule({{0, -1, 200}}, 2);           // 0 to 200
    BiasRule({{0, -1, -1, 10, 100}}, 3);   // 11 to 99
    BiasRule({{0, 5, 8, 10, 40, 50}}, 4);  // eq wins: 50 only
    BiasRule({{0, -7, -1, -3}}, 5);        // negatives unset: from 0 up
    api.tech.eq = -1;
    struct Case {
        std::vector<int> rules;  // newest first in the list
        int32_t value;
        int32_t expected;
    };
    // Each rule alone in the table, probed at its edges.
    const Case cases[] = {
        {{0}, 299, INT_MIN}, {{0}, 300, 1},       {{0}, INT_MAX - 2, 1}, {{1}, 0, 2},
        {{1}, 200, 2},       {{1}, 201, INT_MIN}, {{2}, 10, INT_MIN},    {{2}, 11, 3},
        {{2}, 99, 3},        {{2}, 100, INT_MIN}, {{3}, 49, INT_MIN},    {{3}, 50, 4},
        {{3}, 51, INT_MIN},  {{4}, 0, 5},         {{4}, 123456, 5},
    };
    // The list holds the rules newest first, so after the reversal index i is the rule made by the
    // i-th BiasRule call above; case 0 therefore probes the rule for 300 and above.
    std::vector<void *> all;
    for (const SListNode *n = api.tech.biasRules.head; n; n = n->next) all.push_back(n->data);
    std::reverse(all.begin(), all.end());  // in the order made
    for (const Case &c : cases) {
        SCOPED_TRACE("rule " + std::to_string(c.rules[0]) + " at " + std::to_string(c.value));
        // A list of one node that wraps the chosen rule replaces biasRules, so the converted table
        // holds that rule alone. The other rules stay reachable through all for later cases.
        RuleList one;
        SListNode *node = SList::AllocNode();
        node->next = nullptr;
        node->data = all[static_cast<size_t>(c.rules[0])];
        one.head = one.tail = node;
        one.count = 1;
        api.tech.biasRules = one;
        CreateBiasRuleDB(api);
        EXPECT_EQ(Probe(c.value, 0), c.expected);
    }
}

// With 2 units per nm every bound and bias doubles. The 101 to 300 rule with bias 15 becomes 202
// to 600 with bias 30, and the 500-and-above rule with bias 50 becomes 1000 and above with bias
// 100, which the probes below trace.
TEST_F(EdgeOps, ConversionScalesCopiesOnceAndKeepsTheLargestBias) {
    api.library->unitsPerNm = 2.0;
    BiasRule({{0, 101, 300}}, 15);
    BiasRule({{0, 500}}, 50);
    CreateBiasRuleDB(api);
    // Reach of slot 0: 1 + the largest bound set, 2 x 500 (lower bound, upper unset) vs 600.
    EXPECT_EQ(BiasTable().Reach(0), 1001);
    // Slot 1 has no bound in either rule, so its reach is 1, that is 1 plus nothing.
    EXPECT_EQ(BiasTable().Reach(1), 1);
    EXPECT_EQ(Probe(201, 0), INT_MIN);
    EXPECT_EQ(Probe(202, 0), 30);
    EXPECT_EQ(Probe(600, 0), 30);
    EXPECT_EQ(Probe(1000, 0), 100);
    // maxBiasRange is the largest converted bias, 2 × 50.
    EXPECT_EQ(EngineRuleTables(api).maxBiasRange, 100);
    // Converting again reads the rules in nm once more: the same table.
    CreateBiasRuleDB(api);
    EXPECT_EQ(Probe(202, 0), 30);
    EXPECT_EQ(BiasTable().Reach(0), 1001);

    // The smaller biases 35 and -20 converted at 1 unit per nm leave maxBiasRange at 100, as the
    // expectation shows: a later conversion does not lower it.
    api.library->unitsPerNm = 1.0;
    ResetBiasRules(api.tech);
    BiasRule({}, -20);
    BiasRule({}, 35);
    CreateBiasRuleDB(api);
    EXPECT_EQ(EngineRuleTables(api).maxBiasRange, 100);
    // A rule whose value was never set reads 0; unset slots pass every probe.
    ResetBiasRules(api.tech);
    CreateBiasRule(api.tech);
    CreateBiasRuleDB(api);
    EXPECT_EQ(Probe(0, 0), 0);
    EXPECT_EQ(Probe(65535, 65535), 0);
    // An empty list: an empty table that reaches nowhere.
    ResetBiasRules(api.tech);
    CreateBiasRuleDB(api);
    EXPECT_EQ(Probe(0, 0), INT_MIN);
    // An empty table reports INT_MIN as its reach, the same sentinel Probe uses for no match.
    EXPECT_EQ(BiasTable().Reach(0), INT_MIN);
}

// Where ranges overlap, the table's search order decides: the rule converted last (the
// oldest) is met first.
TEST_F(EdgeOps, OverlappingRulesGoByTheTablesSearchOrder) {
    // Rule 10 bounds slot 0 by 0 to 150 and rule 20 bounds slot 1 by 0 to 80. Each rule leaves the
    // other slot unset, so that slot passes any probe.
    BiasRule({{0, 0, 150}}, 10);
    BiasRule({{1, 0, 80}}, 20);
    CreateBiasRuleDB(api);
    EXPECT_EQ(BiasTable().Reach(0), 151);
    EXPECT_EQ(BiasTable().Reach(1), 81);
    // Slot 0 at 100 matches rule 10 whatever slot 1 holds; at (100, 60) both rules match and the
    // older one, 10, wins. At 151 only rule 20 can match, and at (151, 81) neither does.
    EXPECT_EQ(Probe(100, 81), 10);
    EXPECT_EQ(Probe(100, 60), 10);
    EXPECT_EQ(Probe(151, 60), 20);
    EXPECT_EQ(Probe(151, 81), INT_MIN);
}

TEST_F(EdgeOps, ExtractEdgesReturnsTheStretchesARuleMatches) {
    // The line is 100 wide. The other box lies 60 to its right and spans y 200 to 700, so only
    // that stretch of the line's right side faces it.
    const Box line(0, 0, 100, 1000), other(160, 200, 260, 700);
    struct Case {
        const char *what;
        std::vector<Range> ranges;
        std::vector<Box> boxes;
        std::vector<Chain> expected;
    };
    const Case cases[] = {
        {"a width rule takes the long sides whole",
         {{0, 0, 150}},
         {line},
         {{0, 1000, 0, 0}, {100, 0, 100, 1000}}},
        {"a narrower rule takes nothing", {{0, 0, 50}}, {line}, {}},
        {"a space rule takes what faces the gap",
         {{1, 0, 80}},
         {line, other},
         {{100, 200, 100, 700}, {160, 700, 160, 200}}},
        {"a space rule without a neighbour", {{1, 0, 80}}, {line}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetBiasRules(api.tech);
        BiasRule(c.ranges, 5);
        CreateBiasRuleDB(api);
        // The boxes are counter-clockwise rings, so the line's right side is returned rising from
        // (100, 0) and its left side falling from (0, 1000).
        EXPECT_EQ(Chains(TempLayer(ExtractEdges(api, Temp(c.boxes), 0))), c.expected);
    }
    // From the library the same.
    Load({line, other}, 1);
    EXPECT_EQ(Chains(TempLayer(ExtractEdges(api, 1, 0))),
              (std::vector<Chain>{{100, 200, 100, 700}, {160, 700, 160, 200}}));
    // Against other layers: the outside of the line faces only what the third layer holds.
    const int32_t against = Temp({other});
    // The same box, placed in the third-layer argument, keeps the line's right side where it faces
    // it; placed in the second-layer argument instead, it leaves nothing.
    EXPECT_EQ(Chains(TempLayer(ExtractEdgesAgainst(api, Temp({line}), 0, -1, 0, against, 1))),
              (std::vector<Chain>{{100, 200, 100, 700}}));
    EXPECT_EQ(Chains(TempLayer(ExtractEdgesAgainst(api, Temp({line}), 0, against, 1, -1, 0))),
              std::vector<Chain>{});
}

// No table was converted in this test: extraction returns an empty layer and bias returns the box
// unchanged.
TEST_F(EdgeOps, WithoutARuleTableNothingIsSelectedOrBiased) {
    EXPECT_EQ(TempLayer(ExtractEdges(api, Temp({Box(0, 0, 100, 1000)}), 0)).points, 0);
    EXPECT_EQ(RingBoxes(TempLayer(EdgeBias(api, Temp({Box(0, 0, 100, 1000)}), 0))),
              std::vector<Box>{Box(0, 0, 100, 1000)});
}

// By default short edges are handled (shortMode 1) with a corner guard of 100. The cases vary
// these to show that, for a lone rectangle, neither setting changes the result.
TEST_F(EdgeOps, EdgeBiasMovesEachEdgeByItsRule) {
    struct Setting {
        int32_t shortMode = 1, guard = 100;
    };
    struct Case {
        const char *what;
        std::vector<std::pair<std::vector<Range>, int32_t>> rules;
        Setting setting;
        std::vector<Box> input;
        std::vector<Box> expected;
    };
    // Slot 0 from 0 to 150 matches the 100 wide line's long sides, which face each other across
    // 100, but not its ends, which are 1000 apart. So only x moves, for example 0..100 to -10..110
    // for bias 10.
    const std::vector<Range> narrow = {{0, 0, 150}};
    // In the last case the 300 wide box takes the second rule, -20 per side, so 2000..2300 becomes
    // 2020..2280. The 1000 wide square matches neither rule and stays as it is.
    const Case cases[] = {
        {"outward", {{narrow, 10}}, {}, {Box(0, 0, 100, 1000)}, {Box(-10, 0, 110, 1000)}},
        {"short edges skipped",
         {{narrow, 10}},
         {0, 100},
         {Box(0, 0, 100, 1000)},
         {Box(-10, 0, 110, 1000)}},
        {"inward", {{narrow, -10}}, {}, {Box(0, 0, 100, 1000)}, {Box(10, 0, 90, 1000)}},
        {"no corner guard",
         {{narrow, 10}},
         {1, 0},
         {Box(0, 0, 100, 1000)},
         {Box(-10, 0, 110, 1000)}},
        {"no rule matches",
         {{{{0, 0, 50}}, 10}},
         {},
         {Box(0, 0, 100, 1000)},
         {Box(0, 0, 100, 1000)}},
        {"widths select their rules",
         {{narrow, 10}, {{{0, 151, 400}}, -20}},
         {},
         {Box(0, 0, 100, 1000), Box(2000, 0, 2300, 2000), Box(5000, 0, 6000, 1000)},
         {Box(-10, 0, 110, 1000), Box(2020, 0, 2280, 2000), Box(5000, 0, 6000, 1000)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetBiasRules(api.tech);
        for (const auto &rule : c.rules) BiasRule(rule.first, rule.second);
        CreateBiasRuleDB(api);
        api.tech.biasShortMode = c.setting.shortMode;
        api.tech.biasCornerGuard = c.setting.guard;
        std::vector<Box> expected = c.expected;
        // The result's ring order is not fixed, so both sides are sorted by corner before
        // comparing.
        std::sort(expected.begin(), expected.end(), [](const Box &a, const Box &b) {
            return std::tie(a.x1, a.y1, a.x2, a.y2) < std::tie(b.x1, b.y1, b.x2, b.y2);
        });
        std::vector<Box> got = RingBoxes(TempLayer(EdgeBias(api, Temp(c.input), 0)));
        std::sort(got.begin(), got.end(), [](const Box &a, const Box &b) {
            return std::tie(a.x1, a.y1, a.x2, a.y2) < std::tie(b.x1, b.y1, b.x2, b.y2);
        });
        EXPECT_EQ(got, expected);
    }
}

// A rule that every stretch matches moves every edge alike: the bias of a lone square is its
// sizing, whatever the settings that merge and smooth the stretches.
TEST_F(EdgeOps, AUniformRuleBiasesASquareAsSizingDoes) {
    const int32_t sides[] = {40, 150, 1000, 4321};
    const int32_t biases[] = {1, 10, -7, 37, -15, 400};
    for (int32_t side : sides)
        for (int32_t bias : biases) {
            // A square of side s biased by b is s + 2b wide, so an inward bias must keep 2b above
            // -s; for example side 40 with bias -15 leaves 10.
            if (-2 * bias >= side) continue;
            SCOPED_TRACE("side " + std::to_string(side) + " bias " + std::to_string(bias));
            ResetBiasRules(api.tech);
            // A rule with no range set matches every stretch, so every edge of the square moves by
            // the same bias.
            BiasRule({}, bias);
            CreateBiasRuleDB(api);
            PointList &biased = TempLayer(EdgeBias(api, Temp({Box(0, 0, side, side)}), 0));
            PointList &sized = TempLayer(SIZING(api, Temp({Box(0, 0, side, side)}), 0, bias));
            EXPECT_EQ(RingBoxes(biased), RingBoxes(sized));
            // Four points means the biased square stays a single ring with no extra nodes where
            // stretches meet.
            EXPECT_EQ(biased.points, 4);
        }
}

// Every ring of a list as its points from the lowest-left one, sorted.
std::vector<fixtures::Pts> Rings(const PointList &list) {
    return fixtures::AllRings(list);
}

// These tests use hammer rules in place of bias rules, on the same engine and Range helper.
class LineEnds : public EdgeOps {
  protected:
    void HammerRule(const std::vector<Range> &ranges, std::vector<int32_t> values) {
        CreateHammerRule(api.tech);
        for (const Range &r : ranges) SetRange(r, true);
        // Value i is written with SetHammer to index i, so a list of three values fills indices 0
        // to 2.
        for (size_t i = 0; i < values.size(); ++i)
            SetHammer(api.tech, static_cast<int32_t>(i), values[i]);
    }
    // Each call clears the earlier hammer rules and converts afresh, so a case sees only its own
    // rules.
    void Rules(const std::vector<std::pair<std::vector<Range>, std::vector<int32_t>>> &rules) {
        ResetHammerRules(api.tech);
        for (const auto &rule : rules) HammerRule(rule.first, rule.second);
        CreateHammerRuleDB(api);
    }
};

const Box kLine(0, 0, 100, 1000);
// Slot 0 from 0 to 120 matches the 100 wide kLine.
const std::vector<Range> kWidth = {{0, 0, 120}};

TEST_F(LineEnds, EndsAreFoundOnlyBetweenConvexRightAngles) {
    // With {60, 20, 10} the lone line's lower end becomes x -10..110, y -20..40: 60 along the
    // line, 20 past the end and 10 past each side, as the next test expects.
    Rules({{kWidth, {60, 20, 10}}});
    struct Case {
        const char *what;
        fixtures::Pts ring;
        int32_t minLength;
        std::vector<Chain> expected;
    };
    const Case cases[] = {
        {"both ends of a line",
         {{0, 0}, {100, 0}, {100, 1000}, {0, 1000}},
         0,
         {{0, 0, 100, 0}, {100, 1000, 0, 1000}}},
        {"sides shorter than endcapMinLength",
         {{0, 0}, {100, 0}, {100, 1000}, {0, 1000}},
         1200,
         {}},
        {"a notch between prongs has concave corners",
         {{0, 0},
          {300, 0},
          {300, 1000},
          {200, 1000},
          {200, 100},
          {100, 100},
          {100, 1000},
          {0, 1000}},
         0,
         {{100, 1000, 0, 1000}, {300, 1000, 200, 1000}}},
        {"a slanted end is no right angle",
         {{0, 0}, {100, 10}, {100, 1000}, {0, 1000}},
         0,
         {{100, 1000, 0, 1000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        api.tech.endcapMinLength = c.minLength;
        const int32_t layer = api.GetTempLayer();
        // The ring is built point by point, so the slanted case can give the lower edge a
        // non-right angle that a Box could not.
        fixtures::MakeRing(TempLayer(layer), c.ring);
        EXPECT_EQ(Chains(TempLayer(ExtractLineEnds(api, layer, 0))), c.expected);
    }
}

TEST_F(LineEnds, HammerheadsAreSizedByTheirRules) {
    // Slot 2 is the side space: 81 and above for sideFar, 0 to 80 for sideNear.
    const std::vector<Range> sideFar = {{0, 0, 120}, {2, 81}};
    const std::vector<Range> sideNear = {{0, 0, 120}, {2, 0, 80}};
    // A neighbour 50 to the left of the line's lower left corner only.
    const Box beside(-150, -20, -50, 20);
    struct Case {
        const char *what;
        std::vector<std::pair<std::vector<Range>, std::vector<int32_t>>> rules;
        int32_t adjust;
        std::vector<Box> boxes;
        std::vector<fixtures::Pts> expected;
    };
    // With side adjustment, the near side's overhang falls from 10 to 5, and its depth grows by 10
    // / 5 from 60 to 120. That adds the 5 wide piece from y 40 to 100 outside the line's left
    // side, keeping the side area at 600.
    const Case cases[] = {
        {"a lone line",
         {{kWidth, {60, 20, 10}}},
         1,
         {kLine},
         {{{-10, -20}, {110, -20}, {110, 40}, {-10, 40}},
          {{-10, 960}, {110, 960}, {110, 1020}, {-10, 1020}}}},
        {"a side rule deepens its side to keep the area",
         {{sideFar, {60, 20, 10}}, {sideNear, {60, 20, 5}}},
         1,
         {kLine, beside},
         {{{-10, 960}, {110, 960}, {110, 1020}, {-10, 1020}},
          {{-5, -20}, {110, -20}, {110, 40}, {-5, 40}},
          {{-5, 40}, {0, 40}, {0, 100}, {-5, 100}}}},
        {"without adjustment only the overhang changes",
         {{sideFar, {60, 20, 10}}, {sideNear, {60, 20, 5}}},
         0,
         {kLine, beside},
         {{{-10, 960}, {110, 960}, {110, 1020}, {-10, 1020}},
          {{-5, -20}, {110, -20}, {110, 40}, {-5, 40}}}},
        {"a side rule without overhang divides by nothing",
         {{sideFar, {60, 20, 10}}, {sideNear, {60, 20, 0}}},
         1,
         {kLine, beside},
         {{{-10, 960}, {110, 960}, {110, 1020}, {-10, 1020}},
          {{0, -20}, {110, -20}, {110, 40}, {0, 40}}}},
        {"a side space no rule covers",
         {{sideFar, {60, 20, 10}}},
         1,
         {kLine, beside},
         {{{-10, 960}, {110, 960}, {110, 1020}, {-10, 1020}}}},
        {"the front space selects the rule",
         {{{{0, 0, 120}, {1, 0, 60}}, {60, 20, 10}}, {{{0, 0, 120}, {1, 61}}, {80, 30, 15}}},
         1,
         {kLine, Box(-500, -1150, 600, -50)},
         {{{-15, 950}, {115, 950}, {115, 1030}, {-15, 1030}},
          {{-10, -20}, {110, -20}, {110, 40}, {-10, 40}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rules(c.rules);
        api.tech.hammerSideAdjust = c.adjust;
        std::vector<fixtures::Pts> expected = c.expected;
        // Each expected ring is rebuilt in a scratch list and put in canonical form, as Rings
        // returns them. The list is cleared afterwards.
        for (fixtures::Pts &ring : expected) {
            PointList one;
            ring = fixtures::Canonical(fixtures::MakeRing(one, ring));
            one.Clear();
        }
        // Rings returns its rings sorted, so the expected list is sorted the same way.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Rings(TempLayer(HammerHead(api, Temp(c.boxes), 0))), expected);
    }
}

TEST_F(LineEnds, ExtractionWantsTheSideSpaceOfBothCorners) {
    // Only the upper end comes out: at the lower end one corner has the neighbour 50 away and the
    // other has none, and with these rules such an end is not extracted.
    Rules({{{{0, 0, 120}, {2, 81}}, {60, 20, 10}}, {{{0, 0, 120}, {2, 0, 80}}, {60, 20, 5}}});
    EXPECT_EQ(Chains(TempLayer(ExtractLineEnds(api, Temp({kLine, Box(-150, -20, -50, 20)}), 0))),
              (std::vector<Chain>{{100, 1000, 0, 1000}}));
}

TEST_F(LineEnds, WithoutAHammerTableNoLineEnd) {
    // With no hammer table converted, both calls return empty layers.
    EXPECT_EQ(TempLayer(ExtractLineEnds(api, Temp({kLine}), 0)).points, 0);
    EXPECT_EQ(TempLayer(HammerHead(api, Temp({kLine}), 0)).points, 0);
}

// Every open chain of a list, from its start, sorted.
std::vector<fixtures::Pts> OpenChains(const PointList &list) {
    std::vector<fixtures::Pts> out;
    // Like Chains, a start is a node with a successor and no predecessor. RingPoints then walks
    // the whole chain from it, not just the first segment.
    for (const PointNode *n = list.head; n; n = n->listNext)
        if (!n->ringPrev && n->ringNext) out.push_back(fixtures::RingPoints(n));
    std::sort(out.begin(), out.end());
    return out;
}

class EdgeLayers : public EdgeOps {
  protected:
    // Each point list becomes an open chain on one fresh temp layer.
    int32_t Edges(const std::vector<fixtures::Pts> &chains) {
        const int32_t layer = api.GetTempLayer();
        for (const fixtures::Pts &c : chains) fixtures::MakeChain(TempLayer(layer), c);
        return layer;
    }
};

TEST_F(EdgeLayers, EdgesAreMovedEachFromWhereItWas) {
    const fixtures::Pts flat = {{0, 0}, {100, 0}}, up = {{0, 0}, {0, 100}},
                        diagonal = {{0, 0}, {100, 100}};
    const fixtures::Pts square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    struct Case {
        const char *what;
        std::function<int32_t(int32_t)> run;
        std::vector<fixtures::Pts> chains;  // a single 4-point entry is a closed ring
        std::vector<Chain> expected;
    };
    API &a = api;
    const Case cases[] = {
        {"inverse", [&](int32_t l) { return EInverse(a, l, 0); }, {flat}, {{100, 0, 0, 0}}},
        {"shift right of a flat edge",
         [&](int32_t l) { return EShift(a, l, 0, 10); },
         {flat},
         {{0, -10, 100, -10}}},
        {"shift right of a rising edge",
         [&](int32_t l) { return EShift(a, l, 0, 10); },
         {up},
         {{10, 0, 10, 100}}},
        {"extend both ends",
         [&](int32_t l) { return Extend(a, l, 0, 10); },
         {flat},
         {{-10, 0, 110, 0}}},
        {"extend at 45 degrees",
         [&](int32_t l) { return Extend(a, l, 0, 10); },
         {diagonal},
         {{-7, -7, 107, 107}}},
        {"extend each end",
         [&](int32_t l) { return ExtendEnds(a, l, 0, 10, 20); },
         {flat},
         {{-10, 0, 120, 0}}},
        {"a negative end shortens",
         [&](int32_t l) { return ExtendEnds(a, l, 0, 0, -30); },
         {flat},
         {{0, 0, 70, 0}}},
        {"a ring shifts edge by edge",
         [&](int32_t l) { return EShift(a, l, 0, 10); },
         {square},
         {{-10, 100, -10, 0}, {0, -10, 100, -10}, {100, 110, 0, 110}, {110, 0, 110, 100}}},
        {"a ring extends edge by edge",
         [&](int32_t l) { return Extend(a, l, 0, 10); },
         {square},
         {{-10, 0, 110, 0}, {0, 110, 0, -10}, {100, -10, 100, 110}, {110, 100, -10, 100}}},
        {"a longer chain moves each node once",
         [&](int32_t l) { return ExtendEnds(a, l, 0, 5, 5); },
         {{{0, 0}, {100, 0}, {100, 50}}},
         {{-5, 0, 105, 0}, {100, -5, 100, 55}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t layer;
        // Only the square case builds a closed ring; the three-point chain goes through Edges as
        // an open chain.
        if (c.chains.size() == 1 && c.chains[0].size() == 4) {
            layer = api.GetTempLayer();
            fixtures::MakeRing(TempLayer(layer), c.chains[0]);
        } else {
            layer = Edges(c.chains);
        }
        EXPECT_EQ(Chains(TempLayer(c.run(layer))), c.expected);
    }
}

TEST_F(EdgeLayers, ExpandSweepsEachEdgeIntoARectangle) {
    const fixtures::Pts flat = {{0, 0}, {100, 0}};
    struct Case {
        int32_t dist;
        fixtures::Pts ring;
    };
    // The right of the +x edge is -y, so 20 sweeps y -20..0 and -20 sweeps y 0..20.
    const Case cases[] = {
        {20, {{0, -20}, {100, -20}, {100, 0}, {0, 0}}},
        {-20, {{0, 0}, {100, 0}, {100, 20}, {0, 20}}},
        // a, b, b', a' with b' = b and a' = a: nothing swept (written from b' so that the
        // comparison starts at the doubled a).
        {0, {{100, 0}, {0, 0}, {0, 0}, {100, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("by " + std::to_string(c.dist));
        PointList &out = TempLayer(Expand(api, Edges({flat}), 0, c.dist));
        ASSERT_NE(out.head, nullptr);
        PointList one;
        fixtures::Pts expected = fixtures::Canonical(fixtures::MakeRing(one, c.ring));
        one.Clear();
        EXPECT_EQ(Rings(out), std::vector<fixtures::Pts>{expected});
    }
}

TEST_F(EdgeLayers, ConnectingJoinsChainsHeadToTail) {
    const fixtures::Pts a = {{0, 0}, {100, 0}}, b = {{100, 0}, {100, 100}},
                        c = {{100, 100}, {0, 100}}, d = {{0, 100}, {0, 0}};
    // The four edges are given out of order, c, a, d, b, and still join into one closed ring.
    PointList &square = TempLayer(EConnect(api, Edges({c, a, d, b}), 0));
    EXPECT_EQ(Rings(square),
              (std::vector<fixtures::Pts>{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}));
    // With d missing, the three edges join into one open chain from (0, 0) to (0, 100).
    EXPECT_EQ(OpenChains(TempLayer(EConnectPartial(api, Edges({c, a, b}), 0))),
              (std::vector<fixtures::Pts>{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}));
    // Two halves meet at (50, 0). Chains reads only the first segment, so {0, 0, 100, 0} shows the
    // join left no node at (50, 0); had it stayed, the entry would be {0, 0, 50, 0}.
    EXPECT_EQ(
        Chains(TempLayer(EConnectPartial(api, Edges({{{0, 0}, {50, 0}}, {{50, 0}, {100, 0}}}), 0))),
        (std::vector<Chain>{{0, 0, 100, 0}}));
}

}  // namespace
