/*
 * Routes each node kind's new and delete to that list's free list and pool, and wraps the generic
 * sorts of list_sort so that each list header takes back the sorted chain.
 */
#include "core/pooled_list.h"

#include "core/list_sort.h"

// The size argument is ignored: every allocation is one node of this kind.
void *SListNode::operator new(size_t) {
    return SList::AllocNode();
}
void SListNode::operator delete(void *node) {
    SList::FreeNode(static_cast<SListNode *>(node));
}
void *DListNode::operator new(size_t) {
    return DList::AllocNode();
}
void DListNode::operator delete(void *node) {
    DList::FreeNode(static_cast<DListNode *>(node));
}
void *D2ListNode::operator new(size_t) {
    return D2List::AllocNode();
}
void D2ListNode::operator delete(void *node) {
    D2List::FreeNode(static_cast<D2ListNode *>(node));
}

namespace {
// Puts a sorted chain into the header; doubly linked kinds get their back links rebuilt.
template <class List, class Node>
void Adopt(List &list, const list_sort::Chain<Node> &sorted) {
    list.head = sorted.head;
    list.tail = sorted.tail;
}
// The sorts relink only next, so every prev is rebuilt from the new order.
void Adopt(DList &list, const list_sort::Chain<DListNode> &sorted) {
    list.head = sorted.head;
    list.tail = sorted.tail;
    list_sort::LinkBack(list.head);
}
}  // namespace

void SList::Sort(SListCompare cmp) {
    if (head && head->next) Adopt(*this, list_sort::StackSort(head, cmp));
}

void SList::QuickSort(SListCompare cmp) {
    if (head && head->next) Adopt(*this, list_sort::QuickSort(head, cmp));
}

void SList::MergeSort(SListCompare cmp) {
    if (!head || !head->next) return;
    // The recursive sort needs the node count up front to choose its cuts.
    Adopt(*this, list_sort::MergeSort(head, list_sort::Length(head), cmp));
}

bool SList::IsSorted(const SListNode *first, SListCompare cmp) {
    if (!first) return true;
    for (const SListNode *n = first; n->next; n = n->next) {
        if (cmp(n, n->next) > 0) return false;
    }
    return true;
}

void DList::Append(DListNode *node) {
    if (tail) {
        tail->next = node;
        // For an empty list, the node's prev stays as the caller set it.
        node->prev = tail;
    } else {
        head = node;
    }
    tail = node;
    ++count;
}

DListNode *DList::Unlink(DListNode *node) {
    // Read before FreeNode, which overwrites the node's next with the free list head.
    DListNode *after = node->next;
    if (node->prev)
        node->prev->next = after;
    else
        head = after;
    if (after)
        after->prev = node->prev;
    else
        tail = node->prev;
    --count;
    FreeNode(node);
    return after;
}

void DList::Sort(DListCompare cmp) {
    if (head && head->next) Adopt(*this, list_sort::StackSort(head, cmp));
}

void DList::QuickSort(DListCompare cmp) {
    if (head && head->next) Adopt(*this, list_sort::QuickSort(head, cmp));
}
