/*
 * Holds bias and hammer rules in two forms. The Tech rule methods add a RuleRecord to a
 * process-wide deque and link a node to it at the head of a rule list; the setters then write into
 * the head rule. RuleTable::Build converts a list into database units, stores the copies in
 * entries_, and indexes them in a DBSearchN that Find probes. CreateBiasRuleDB and
 * CreateHammerRuleDB rebuild the engine's tables, which are allocated in api.ruleTables on the
 * first conversion.
 */
#include "engine/rule_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/geom_types.h"
#include "engine/api.h"
#include "engine/run_log.h"
#include "engine/tech.h"
#include "geometry/points/rounding.h"
#include "layoutdb/library_database.h"

namespace {

// A rule as the rule methods write it: ranges and values in nm. Records are shared by every
// list that holds them and are never freed, as lists copied into other Tech objects and into
// script handles may still point at them.
struct RuleRecord {
    RangeRule rule{kRuleSlots};
    int32_t values[3] = {0, 0, 0};
};

std::deque<RuleRecord> &RuleRecords() {
    // emplace_back on a deque never moves the existing records, so the rule pointers held by list
    // nodes and each rule's values pointer stay valid. The deque itself is never deleted.
    static std::deque<RuleRecord> *records = new std::deque<RuleRecord>;
    return *records;
}

void CreateRule(SList &list) {
    RuleRecord &record = RuleRecords().emplace_back();
    // Writes through rule.values land in the record's own array, whose zeros give the "values read
    // 0 until set" contract.
    record.rule.values = record.values;
    SListNode *node = SList::AllocNode();
    node->data = &record.rule;
    // New rules go at the head, which makes the newest rule the one NewestRule finds and the first
    // one Build converts.
    node->next = list.head;
    list.head = node;
    if (!list.tail) list.tail = node;
    list.count++;
}

RangeRule &NewestRule(SList &list, const char *kind) {
    if (!list.head) StopRun(1, "ERROR: No %s rule to set: create one first\n", kind);
    return *static_cast<RangeRule *>(list.head->data);
}

void SetRange(const Tech &tech, SList &list, const char *kind, int32_t i) {
    RangeRule &rule = NewestRule(list, kind);
    if (i < 0 || i >= kRuleSlots)
        StopRun(1, "ERROR: Rule slot %d is not 0 to %d\n", i, kRuleSlots - 1);
    const size_t d = static_cast<size_t>(i);
    // eq alone sets both bounds. Otherwise less=10 gives hi 9, greatereq=3 gives lo 3, and no
    // greater condition gives lo 0. An INT32_MAX greater is not incremented, so the +1 cannot
    // overflow.
    if (tech.eq >= 0) {
        rule.lo[d] = tech.eq;
        rule.hi[d] = tech.eq;
        return;
    }
    if (tech.less >= 0)
        rule.hi[d] = tech.less - 1;
    else if (tech.lesseq >= 0)
        rule.hi[d] = tech.lesseq;
    if (tech.greater >= 0)
        rule.lo[d] = tech.greater == INT32_MAX ? INT32_MAX : tech.greater + 1;
    else if (tech.greatereq >= 0)
        rule.lo[d] = tech.greatereq;
    else
        rule.lo[d] = 0;
}

int32_t ScaleValue(int32_t v, double f) {
    // A factor within kMagEpsilon of 1 leaves the value exact. For example, v=5 and f=2.5 give
    // 12.5, which rounds half away from zero to 13 and is then clamped.
    if (std::fabs(f - 1.0) <= kMagEpsilon) return v;
    volatile double product = v * f;  // through memory: i386 and x86-64 round alike
    return ClampCoord(RoundHalfAway(product));
}

double UnitsPerNm(API &api, const SList &rules) {
    // An empty list scales by 1 and needs no library.
    if (!rules.head) return 1.0;
    api.RequireLibrary();
    return api.library->unitsPerNm;
}

RuleTables &MutableTables(API &api) {
    if (!api.ruleTables) api.ruleTables.reset(new RuleTables);
    return *api.ruleTables;
}

}  // namespace

void ResetBiasRules(Tech &tech) {
    tech.biasRules.Clear();
}
void CreateBiasRule(Tech &tech) {
    CreateRule(tech.biasRules);
}
void SetBiasRange(Tech &tech, int32_t i) {
    SetRange(tech, tech.biasRules, "bias", i);
}
void SetBias(Tech &tech, int32_t bias) {
    NewestRule(tech.biasRules, "bias").values[0] = bias;
}
void ResetHammerRules(Tech &tech) {
    tech.endcapRules.Clear();
}
void CreateHammerRule(Tech &tech) {
    CreateRule(tech.endcapRules);
}
void SetHammerRange(Tech &tech, int32_t i) {
    SetRange(tech, tech.endcapRules, "hammer", i);
}

void SetHammer(Tech &tech, int32_t i, int32_t bias) {
    RangeRule &rule = NewestRule(tech.endcapRules, "hammer");
    // The rule is looked up before the index is checked, so a missing rule is reported first.
    if (i < 0 || i > 2) StopRun(1, "ERROR: Hammer value %d is not 0 to 2\n", i);
    rule.values[i] = bias;
}

RuleTable::RuleTable() {
    RangeRule bounds(kRuleSlots);
    db_.Init(bounds);
}

int32_t RuleTable::Reach(int d) const {
    return db_.DomainHi()[static_cast<size_t>(d)];
}

const DBSearchNNode *RuleTable::Find(const int32_t (&v)[kRuleSlots], unsigned measured) const {
    RangeRule probe(kRuleSlots);
    for (size_t d = 0; d < kRuleSlots; ++d) {
        if (measured & (1u << d)) {
            // The sums are taken in 64 bits, so v at an int32 limit cannot overflow before the
            // clamp. For example, v=50 probes 49..51.
            probe.lo[d] = ClampCoord(static_cast<int64_t>(v[d]) - 1);
            probe.hi[d] = ClampCoord(static_cast<int64_t>(v[d]) + 1);
        } else {
            // An unmeasured slot is probed with 0..1. A slot that no rule set became 0..INT32_MAX
            // in Build, so it still matches.
            probe.lo[d] = 0;
            probe.hi[d] = 1;
        }
    }
    return db_.FirstMatch(probe);
}

int32_t RuleTable::Build(const SList &rules, double f, int valueCount) {
    RangeRule bounds(kRuleSlots);
    // An empty list returns INT32_MIN, which the std::max in the conversions ignores.
    int32_t largest = INT32_MIN;
    // The new entries are built apart and swapped in only after db_ is cleared, because db_ holds
    // values pointers into the old entries.
    std::deque<Entry> entries;
    for (const SListNode *n = rules.head; n; n = n->next) {
        const RangeRule &source = *static_cast<const RangeRule *>(n->data);
        Entry &entry = entries.emplace_back();
        entry.values = {0, 0, 0};
        for (int k = 0; k < valueCount; ++k) {
            entry.values[static_cast<size_t>(k)] = ScaleValue(source.values[k], f);
            largest = std::max(largest, entry.values[static_cast<size_t>(k)]);
        }
        entry.rule = source;
        entry.rule.lo.resize(kRuleSlots, RangeRule::kUnsetLo);
        entry.rule.hi.resize(kRuleSlots, RangeRule::kUnsetHi);
        entry.rule.Scale(f);
        for (size_t d = 0; d < kRuleSlots; ++d) {
            int32_t lo = entry.rule.lo[d], hi = entry.rule.hi[d];
            // m is the largest finite bound: lo when set and positive, raised to hi when hi is
            // finite and larger. For example, lo 20 and hi 40 give m 40 and a reach of 41. An
            // unset hi is INT_MIN and never raises m.
            int32_t m = lo != RangeRule::kUnsetLo && lo > 0 ? lo : 0;
            if (hi != INT32_MAX && hi > m) m = hi;
            bounds.lo[d] = 0;
            bounds.hi[d] = std::max(bounds.hi[d], m + 1);
        }
    }
    db_.Clear();
    entries_.clear();
    entries_.swap(entries);
    db_.Init(bounds);
    for (Entry &entry : entries_) {
        for (size_t d = 0; d < kRuleSlots; ++d) {
            // The reach is already fixed here, so widening unset slots to 0..INT32_MAX does not
            // change it.
            if (entry.rule.lo[d] == RangeRule::kUnsetLo) entry.rule.lo[d] = 0;
            if (entry.rule.hi[d] == RangeRule::kUnsetHi) entry.rule.hi[d] = INT32_MAX;
        }
        // The values pointer targets the entry inside the deque, whose address stays fixed until
        // the next Build.
        entry.rule.values = entry.values.data();
        db_.Insert(entry.rule);
    }
    return largest;
}

const RuleTables &EngineRuleTables(const API &api) {
    // A shared empty table is used when the engine has none; it is never destroyed.
    static const RuleTables *none = new RuleTables;
    return api.ruleTables ? *api.ruleTables : *none;
}

void CreateBiasRuleDB(API &api) {
    const SList &rules = api.tech.biasRules;
    double f = UnitsPerNm(api, rules);
    RuleTables &tables = MutableTables(api);
    // The bias table takes one value per rule. std::max keeps the maximum from ever being lowered
    // by a rebuild.
    tables.maxBiasRange = std::max(tables.maxBiasRange, tables.biasRuleDB.Build(rules, f, 1));
}

void CreateHammerRuleDB(API &api) {
    const SList &rules = api.tech.endcapRules;
    double f = UnitsPerNm(api, rules);
    RuleTables &tables = MutableTables(api);
    tables.maxHammerRange = std::max(tables.maxHammerRange, tables.hammerRuleDB.Build(rules, f, 3));
}
