/*
 * Keeps a process-wide registry of live RuleList objects, so that ClearAll can empty each one
 * before the list pool is freed. Every constructor calls Track and the destructor calls Untrack.
 * Assign and CopyNodes give each list nodes of its own that share the data pointers of the source.
 */
#include "engine/rule_list.h"

#include <set>

namespace {

// Never destroyed: rule lists in static storage may go after any other static object.
std::set<RuleList *> &LiveLists() {
    static std::set<RuleList *> *lists = new std::set<RuleList *>;
    return *lists;
}

}  // namespace

void RuleList::Track() {
    LiveLists().insert(this);
}

void RuleList::Untrack() {
    LiveLists().erase(this);
}

void RuleList::ClearAll() {
    for (RuleList *list : LiveLists()) list->Clear();
}

RuleList &RuleList::Assign(const SList &other) {
    // Without this guard, self-assignment would clear the very nodes it is about to copy.
    if (this != &other) {
        Clear();
        CopyNodes(other);
    }
    return *this;
}

void RuleList::CopyNodes(const SList &other) {
    // Nodes are appended at the tail, so the copy keeps the source's order. Only the data pointer
    // is copied, never the record it points to.
    for (const SListNode *n = other.head; n; n = n->next) {
        SListNode *copy = AllocNode();
        copy->next = nullptr;
        copy->data = n->data;
        if (tail)
            tail->next = copy;
        else
            head = copy;
        tail = copy;
        count++;
    }
}
