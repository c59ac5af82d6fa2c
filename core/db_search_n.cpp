/*
 * Backs the rule table with heap nodes: each item and branch is its own allocation, so nodes never
 * move and ReleaseNode only deletes. Init fixes the dimension and bisected region; Insert then
 * pads rules to that length, widens the per-axis item extremes and places them, and queries reach
 * the tree search only with long enough vectors.
 */
#include "core/db_search_n.h"

#include <algorithm>
#include <climits>

#include "core/message.h"

void DBSearchN::Init(const RangeRule &bounds) {
    Clear();
    const size_t n = bounds.lo.size();
    domainLo_ = bounds.lo;
    domainHi_ = bounds.hi;
    // resize also trims a longer hi to the dimension.
    domainHi_.resize(n, RangeRule::kUnsetHi);
    itemMin_.assign(n, INT_MAX);
    itemMax_.assign(n, INT_MIN);
    sentinel_ = DBSearchNNode();
    // The sentinel's kind carries the dimension.
    sentinel_.kind = static_cast<uint8_t>(n);
}

DBSearchNNode *DBSearchN::Insert(const RangeRule &rule) {
    const size_t n = domainLo_.size();
    DBSearchNNode *q = new DBSearchNNode;
    q->lo = rule.lo;
    q->hi = rule.hi;
    // A rule of another length counts as unset on the axes it lacks.
    q->lo.resize(n, RangeRule::kUnsetLo);
    q->hi.resize(n, RangeRule::kUnsetHi);
    q->values = rule.values;
    for (size_t k = 0; k < n; ++k) {
        itemMin_[k] = std::min(itemMin_[k], q->lo[k]);
        itemMax_[k] = std::max(itemMax_[k], q->hi[k]);
    }
    // Splitting needs a nonempty region on every axis; a zero-dimension table keeps one chain.
    bool maySplit = n > 0;
    for (size_t k = 0; k < n; ++k) {
        if (domainLo_[k] >= domainHi_[k]) maySplit = false;
    }
    InsertNode(q, maySplit);
    return q;
}

bool DBSearchN::QueryFits(const RangeRule &query) const {
    // The search reads lo[k] and hi[k] for every axis below the dimension.
    return query.lo.size() >= domainLo_.size() && query.hi.size() >= domainLo_.size();
}

DBSearchNNode *DBSearchN::FirstMatch(const RangeRule &query) const {
    if (!QueryFits(query)) return nullptr;
    return FindFirst(query.lo.data(), query.hi.data());
}

DBSearchNNode *DBSearchN::NextMatch(const DBSearchNNode *item, const RangeRule &query) const {
    if (!QueryFits(query)) return nullptr;
    return FindNext(item, query.lo.data(), query.hi.data());
}

void DBSearchN::Clear() {
    ReleaseAll();
    // ReleaseAll leaves count_ as it was.
    count_ = 0;
}

void DBSearchN::PrintStats() const {
    Stats s = Statistics();
    PrintMessage("Total data = %d, branch nodes = %d, max child list = %d, max next list = %d\n",
                 s.items, s.branches, s.maxLowHigh, s.maxStraddle);
}

DBSearchNNode *DBSearchN::NewBranch(int kind) const {
    DBSearchNNode *b = new DBSearchNNode;
    b->lo.resize(domainLo_.size());
    b->hi.resize(domainLo_.size());
    b->kind = static_cast<uint8_t>(kind);
    return b;
}

DBSearchNNode *DBSearchN::ReleaseNode(DBSearchNNode *node) {
    // Null tells RemoveNode no record moved into the freed node.
    delete node;
    return nullptr;
}
