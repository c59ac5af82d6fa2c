// The stable sorts of the pooled lists, written once for any node type that links through
// `next` (and, for doubly linked kinds, `prev`). Each sort relinks nodes and allocates nothing.
#pragma once

#include <cstdint>

namespace list_sort {

// A null-terminated chain of nodes; both ends null when empty.
template <class Node>
struct Chain {
    Node *head = nullptr;
    Node *tail = nullptr;
};

template <class Node>
void Append(Chain<Node> &to, Node *node) {
    if (to.tail)
        to.tail->next = node;
    else
        to.head = node;
    to.tail = node;
}

template <class Node>
void Join(Chain<Node> &to, const Chain<Node> &more) {
    if (!more.head) return;
    if (to.tail)
        to.tail->next = more.head;
    else
        to.head = more.head;
    to.tail = more.tail;
}

// Sets every `prev` from the `next` links; the head's becomes null.
template <class Node>
void LinkBack(Node *head) {
    Node *before = nullptr;
    for (Node *n = head; n; n = n->next) {
        n->prev = before;
        before = n;
    }
}

// Merges two non-empty sorted chains; takeSecond(a, b) says when b goes before a. The rest of
// whichever chain is left over is linked on whole.
template <class Node, class TakeSecond>
Chain<Node> Merge(const Chain<Node> &x, const Chain<Node> &y, TakeSecond takeSecond) {
    Chain<Node> out;
    Node *a = x.head, *b = y.head;
    while (a && b) {
        if (takeSecond(a, b)) {
            Node *n = b;
            b = b->next;
            Append(out, n);
        } else {
            Node *n = a;
            a = a->next;
            Append(out, n);
        }
    }
    if (a) {
        out.tail->next = a;
        out.tail = x.tail;
    } else {
        out.tail->next = b;
        out.tail = y.tail;
    }
    return out;
}

// A chain of two nodes, swapped only when the first compares above the second.
template <class Node, class Compare>
Chain<Node> SortPair(Node *a, Compare cmp) {
    Node *b = a->next;
    if (cmp(a, b) <= 0) return {a, b};
    b->next = a;
    a->next = nullptr;
    return {b, a};
}

// Bottom-up merge sort with a stack of runs. A node of the later run is taken only when it
// compares below the earlier run's node, so equal nodes keep their input order.
template <class Node, class Compare>
Chain<Node> StackSort(Node *head, Compare cmp) {
    struct Run {
        Chain<Node> chain;
        int64_t length;
    };
    // Whenever a node is pushed each run is at least twice as long as the one above it, so
    // the stack never holds more than 2 + log2(length) runs.
    Run stack[64];
    int top = 0;
    auto mergeTop = [&]() {
        Run &lower = stack[top - 2];
        const Run &upper = stack[top - 1];
        lower.chain = Merge(lower.chain, upper.chain,
                            [&](Node *a, Node *b) { return cmp(b, a) < 0; });
        lower.length += upper.length;
        --top;
    };
    Node *in = head;
    while (in) {
        if (top >= 2 && 2 * stack[top - 1].length > stack[top - 2].length) {
            mergeTop();
            continue;
        }
        Node *n = in;
        in = in->next;
        n->next = nullptr;
        stack[top++] = {{n, n}, 1};
    }
    while (top > 1) mergeTop();
    return top == 1 ? stack[0].chain : Chain<Node>();
}

// Three-way quick sort with the head as pivot; each part keeps its input order. The smaller
// outer part is sorted by recursion and the larger one by the loop, so the depth stays
// logarithmic even on sorted input.
template <class Node, class Compare>
Chain<Node> QuickSort(Node *head, Compare cmp) {
    Chain<Node> prefix, suffix, middle;
    Node *rest = head;
    for (;;) {
        if (!rest || !rest->next) {
            middle = {rest, rest};
            break;
        }
        if (!rest->next->next) {
            middle = SortPair(rest, cmp);
            break;
        }
        Node *pivot = rest;
        Chain<Node> lower, equal, upper;
        int64_t lowerCount = 0, upperCount = 0;
        Append(equal, pivot);
        for (Node *n = pivot->next; n;) {
            Node *next = n->next;
            int c = cmp(n, pivot);
            if (c < 0) {
                Append(lower, n);
                ++lowerCount;
            } else if (c == 0) {
                Append(equal, n);
            } else {
                Append(upper, n);
                ++upperCount;
            }
            n = next;
        }
        equal.tail->next = nullptr;
        if (lower.tail) lower.tail->next = nullptr;
        if (upper.tail) upper.tail->next = nullptr;
        if (lowerCount <= upperCount) {
            Join(prefix, QuickSort(lower.head, cmp));
            Join(prefix, equal);
            rest = upper.head;
        } else {
            Chain<Node> after = equal;
            Join(after, QuickSort(upper.head, cmp));
            Join(after, suffix);
            suffix = after;
            rest = lower.head;
        }
    }
    Join(prefix, middle);
    Join(prefix, suffix);
    return prefix;
}

// Recursive merge sort of a chain of `count` nodes, cut after its first count / 2 + 1.
// A node of the second part is taken only when the first part's node compares above it.
template <class Node, class Compare>
Chain<Node> MergeSort(Node *head, int64_t count, Compare cmp) {
    if (count < 2) return {head, head};
    if (count == 2) return SortPair(head, cmp);
    int64_t firstCount = count / 2 + 1;
    Node *cut = head;
    for (int64_t i = 1; i < firstCount; ++i) cut = cut->next;
    Node *second = cut->next;
    cut->next = nullptr;
    Chain<Node> x = MergeSort(head, firstCount, cmp);
    Chain<Node> y = MergeSort(second, count - firstCount, cmp);
    return Merge(x, y, [&](Node *a, Node *b) { return cmp(a, b) > 0; });
}

template <class Node>
int64_t Length(const Node *head) {
    int64_t n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

}  // namespace list_sort
