// The rule table: the n-dimensional twin of the DB Search System over the ranges of
// RangeRules, answering which rule first contains a measured vector of values.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bisection_tree.h"
#include "core/range_rule.h"

// Allocated one by one from the heap; lo/hi are a rule's ranges or a branch's region.
struct DBSearchNNode {
    std::vector<int32_t> lo;
    std::vector<int32_t> hi;
    DBSearchNNode *parent = nullptr;
    DBSearchNNode *list = nullptr;
    DBSearchNNode *low = nullptr;
    DBSearchNNode *high = nullptr;
    int32_t *values = nullptr;  // an item's rule values
    uint16_t count = 1;
    uint16_t flags = 0;
    uint8_t kind = bisection::kItem;  // axis of a branch, the dimension for the sentinel

    bool IsItem() const { return kind == bisection::kItem; }
    int Count() const { return count; }
    void SetCount(int c) { count = static_cast<uint16_t>(c); }
    unsigned Flags() const { return flags; }
    void SetFlags(unsigned f) { flags = static_cast<uint16_t>(f); }
};

class DBSearchN : private bisection::BisectionTree<DBSearchN, DBSearchNNode> {
  public:
    DBSearchN() { sentinel_.kind = 0; }
    DBSearchN(const DBSearchN &) = delete;
    DBSearchN &operator=(const DBSearchN &) = delete;
    ~DBSearchN() { Clear(); }

    // Empties the table and takes the bound pair (bounds.lo, bounds.hi) as the region it
    // bisects; the dimension (below 255) is the length of the vectors. Callers read the
    // bounds back.
    void Init(const RangeRule &bounds);
    // Adds an item with copies of the rule's ranges and its values pointer.
    DBSearchNNode *Insert(const RangeRule &rule);

    // Items whose ranges overlap the query's strictly on every axis; probing a value v as the
    // range (v - 1, v + 1) thus finds the rules with lo <= v <= hi.
    DBSearchNNode *FirstMatch(const RangeRule &query) const;
    DBSearchNNode *NextMatch(const DBSearchNNode *item, const RangeRule &query) const;

    // The walk of the DB Search System: every node, branches included.
    DBSearchNNode *First() const { return FirstNode(); }
    DBSearchNNode *Next(const DBSearchNNode *node) const { return NextNode(node); }
    // Deletes the node; returns the node after it in the walk.
    DBSearchNNode *Remove(DBSearchNNode *node) { return RemoveNode(node); }
    // Deletes every node (the rules and their values stay); count 0.
    void Clear();
    // "Total data = %d, branch nodes = %d, max child list = %d, max next list = %d".
    void PrintStats() const;

    int Dims() const { return static_cast<int>(domainLo_.size()); }
    const std::vector<int32_t> &DomainLo() const { return domainLo_; }
    const std::vector<int32_t> &DomainHi() const { return domainHi_; }
    // Per axis the smallest lo and the largest hi of the inserted rules.
    const std::vector<int32_t> &ItemMin() const { return itemMin_; }
    const std::vector<int32_t> &ItemMax() const { return itemMax_; }
    int32_t Count() const { return count_; }
    DBSearchNNode *Root() const { return RootNode(); }

  private:
    friend class bisection::BisectionTree<DBSearchN, DBSearchNNode>;
    static constexpr int kChainLimit = 4;
    static constexpr int kMinWidth = 10;

    int32_t DomainLo(int k) const { return domainLo_[k]; }
    int32_t DomainHi(int k) const { return domainHi_[k]; }
    DBSearchNNode *NewBranch(int kind) const;
    static DBSearchNNode *ReleaseNode(DBSearchNNode *node);
    bool QueryFits(const RangeRule &query) const;

    std::vector<int32_t> domainLo_;
    std::vector<int32_t> domainHi_;
    std::vector<int32_t> itemMin_;
    std::vector<int32_t> itemMax_;
};
