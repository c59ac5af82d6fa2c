// Bias and hammer rules: the Tech methods that write rules into the two rule lists one at a
// time (in nm), and the engine's rule tables made from those lists (in database units), which
// edge extraction, edge bias, line-end extraction and hammerhead probe with measured values.
//
// Glossary
//   slot    one of the four measured parameters of a rule, an inclusive range lo..hi; an unset
//           lo is INT_MAX, an unset hi INT_MIN (RangeRule).
//   bound   the table's bound pair: lo 0 and hi 1 + the largest bound any rule sets on a slot;
//           hi[d] is the reach of slot d, the farthest distance worth measuring for it.
//   probe   one value per slot, found in the table as the box v-1..v+1, so that a rule
//           matches when lo <= v <= hi on every slot; a slot not measured is probed with 0..1.
//
// Contract: a new rule's values read 0 until set. A rule table holds converted copies of the
// rules and of their values: the rule records stay in nm, so converting twice never scales
// twice. Until a conversion has made a table, the engine probes an empty one, which matches
// nothing and reaches nowhere. The rule methods end the run with an "ERROR:" line when there
// is no rule to set or the slot or value index is out of range.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "core/db_search_n.h"
#include "core/pooled_list.h"
#include "core/range_rule.h"

class API;
class Tech;

// ---- the rule methods of a Tech ----
void ResetBiasRules(Tech &tech);
// A new bias rule, every slot unset, at the head of biasRules.
void CreateBiasRule(Tech &tech);
// Slot i of the newest bias rule from the Tech's first range condition: eq alone, else
// less/lesseq as the upper bound (unset when neither) and greater/greatereq as the lower one
// (0 when neither); negative values count as unset.
void SetBiasRange(Tech &tech, int32_t i);
void SetBias(Tech &tech, int32_t bias);
void ResetHammerRules(Tech &tech);
void CreateHammerRule(Tech &tech);
void SetHammerRange(Tech &tech, int32_t i);
// Value i (0 to 2) of the newest hammer rule.
void SetHammer(Tech &tech, int32_t i, int32_t bias);

// ---- rule tables ----
constexpr int kRuleSlots = 4;

class RuleTable {
  public:
    RuleTable();
    RuleTable(const RuleTable &) = delete;
    RuleTable &operator=(const RuleTable &) = delete;

    // The reach of slot d: bound hi[d] (INT_MIN for an empty table).
    int32_t Reach(int d) const;
    // The first rule matching the probe (its converted ranges and its values), or null. A
    // slot whose `measured` bit (1 << d) is clear is probed with 0..1.
    const DBSearchNNode *Find(const int32_t (&v)[kRuleSlots], unsigned measured) const;
    int32_t Count() const { return db_.Count(); }

    // Makes the table anew from the rules of the list, newest first, scaled by f (database
    // units per nm) with `valueCount` values each; returns the largest converted value.
    int32_t Build(const SList &rules, double f, int valueCount);

  private:
    struct Entry {
        std::array<int32_t, 3> values;
        RangeRule rule;
    };
    DBSearchN db_;
    // Converted copies; a deque, so that the values pointers the table holds stay put.
    std::deque<Entry> entries_;
};

// The engine's rule tables and the largest converted values seen so far (never lowered).
struct RuleTables {
    RuleTable biasRuleDB;
    RuleTable hammerRuleDB;
    int32_t maxBiasRange = 0;
    int32_t maxHammerRange = 0;
};

// The engine's tables; an empty set until a conversion made one.
const RuleTables &EngineRuleTables(const API &api);

// The conversions of the engine's own rule lists into its tables. They read the current
// library's database unit when the list is not empty (no library: the run ends).
void CreateBiasRuleDB(API &api);
void CreateHammerRuleDB(API &api);
