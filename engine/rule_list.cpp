#include "engine/rule_list.h"

RuleList &RuleList::Assign(const SList &other) {
    if (this != &other) {
        Clear();
        CopyNodes(other);
    }
    return *this;
}

void RuleList::CopyNodes(const SList &other) {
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
