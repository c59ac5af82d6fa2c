// The list type of the two rule lists of a Tech: a pooled singly linked list of rule records
// whose copies take nodes of their own, so that every header returns only its own nodes.
#pragma once

#include "core/pooled_list.h"

// The rule records are shared between copies and never freed by a list.
class RuleList : public SList {
  public:
    RuleList() { Track(); }
    RuleList(const RuleList &other) : SList() {
        Track();
        CopyNodes(other);
    }
    explicit RuleList(const SList &other) {
        Track();
        CopyNodes(other);
    }
    RuleList &operator=(const RuleList &other) { return Assign(other); }
    RuleList &operator=(const SList &other) { return Assign(other); }
    ~RuleList() {
        Clear();
        Untrack();
    }

    // Empties every rule list of the process, before the list pool is freed under them.
    static void ClearAll();

  private:
    RuleList &Assign(const SList &other);
    void CopyNodes(const SList &other);
    void Track();
    void Untrack();
};
