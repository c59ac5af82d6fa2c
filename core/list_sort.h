// The stable sorts of the pooled and point lists, written once for any node type that links
// through `next` or a field of its own (and, for doubly linked kinds, `prev`). Each sort
// relinks nodes and allocates nothing.
#pragma once

#include <cstdint>

namespace list_sort {

// The link the sorts follow; a node kind chained through another field passes its own.
struct ByNext {
    template <class Node>
    static Node *Next(const Node *n) {
        return n->next;
    }
    template <class Node>
    static void SetNext(Node *n, decltype(n->next) next) {
        n->next = next;
    }
};

// A null-terminated chain of nodes; both ends null when empty.
template <class Node>
struct Chain {
    Node *head = nullptr;
    Node *tail = nullptr;
};

template <class Link = ByNext, class Node>
void Append(Chain<Node> &to, Node *node) {
    if (to.tail)
        Link::SetNext(to.tail, node);
    else
        to.head = node;
    to.tail = node;
}

template <class Link = ByNext, class Node>
void Join(Chain<Node> &to, const Chain<Node> &more) {
    if (!more.head) return;
    if (to.tail)
        Link::SetNext(to.tail, more.head);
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
template <class Link = ByNext, class Node, class TakeSecond>
Chain<Node> Merge(const Chain<Node> &x, const Chain<Node> &y, TakeSecond takeSecond) {
    Chain<Node> out;
    Node *a = x.head, *b = y.head;
    while (a && b) {
        if (takeSecond(a, b)) {
            Node *n = b;
            b = Link::Next(b);
            Append<Link>(out, n);
        } else {
            Node *n = a;
            a = Link::Next(a);
            Append<Link>(out, n);
        }
    }
    if (a) {
        Link::SetNext(out.tail, a);
        out.tail = x.tail;
    } else {
        Link::SetNext(out.tail, b);
        out.tail = y.tail;
    }
    return out;
}

// A chain of two nodes, swapped only when the first compares above the second.
template <class Link = ByNext, class Node, class Compare>
Chain<Node> SortPair(Node *a, Compare cmp) {
    Node *b = Link::Next(a);
    if (cmp(a, b) <= 0) return {a, b};
    Link::SetNext(b, a);
    Link::SetNext(a, nullptr);
    return {b, a};
}

// Bottom-up merge sort with a stack of runs. A node of the later run is taken only when it
// compares below the earlier run's node, so equal nodes keep their input order.
template <class Link = ByNext, class Node, class Compare>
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
        lower.chain =
            Merge<Link>(lower.chain, upper.chain, [&](Node *a, Node *b) { return cmp(b, a) < 0; });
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
        in = Link::Next(in);
        Link::SetNext(n, nullptr);
        stack[top++] = {{n, n}, 1};
    }
    while (top > 1) mergeTop();
    return top == 1 ? stack[0].chain : Chain<Node>();
}

// Three-way quick sort with the head as pivot; each part keeps its input order. The smaller
// outer part is sorted by recursion and the larger one by the loop, so the depth stays
// logarithmic even on sorted input.
template <class Link = ByNext, class Node, class Compare>
Chain<Node> QuickSort(Node *head, Compare cmp) {
    Chain<Node> prefix, suffix, middle;
    Node *rest = head;
    for (;;) {
        if (!rest || !Link::Next(rest)) {
            middle = {rest, rest};
            break;
        }
        if (!Link::Next(Link::Next(rest))) {
            middle = SortPair<Link>(rest, cmp);
            break;
        }
        Node *pivot = rest;
        Chain<Node> lower, equal, upper;
        int64_t lowerCount = 0, upperCount = 0;
        Append<Link>(equal, pivot);
        for (Node *n = Link::Next(pivot); n;) {
            Node *next = Link::Next(n);
            int c = cmp(n, pivot);
            if (c < 0) {
                Append<Link>(lower, n);
                ++lowerCount;
            } else if (c == 0) {
                Append<Link>(equal, n);
            } else {
                Append<Link>(upper, n);
                ++upperCount;
            }
            n = next;
        }
        Link::SetNext(equal.tail, nullptr);
        if (lower.tail) Link::SetNext(lower.tail, nullptr);
        if (upper.tail) Link::SetNext(upper.tail, nullptr);
        if (lowerCount <= upperCount) {
            Join<Link>(prefix, QuickSort<Link>(lower.head, cmp));
            Join<Link>(prefix, equal);
            rest = upper.head;
        } else {
            Chain<Node> after = equal;
            Join<Link>(after, QuickSort<Link>(upper.head, cmp));
            Join<Link>(after, suffix);
            suffix = after;
            rest = lower.head;
        }
    }
    Join<Link>(prefix, middle);
    Join<Link>(prefix, suffix);
    return prefix;
}

// Recursive merge sort of a chain of `count` nodes, cut after its first count / 2 + 1.
// A node of the second part is taken only when the first part's node compares above it.
template <class Link = ByNext, class Node, class Compare>
Chain<Node> MergeSort(Node *head, int64_t count, Compare cmp) {
    if (count < 2) return {head, head};
    if (count == 2) return SortPair<Link>(head, cmp);
    int64_t firstCount = count / 2 + 1;
    Node *cut = head;
    for (int64_t i = 1; i < firstCount; ++i) cut = Link::Next(cut);
    Node *second = Link::Next(cut);
    Link::SetNext(cut, nullptr);
    Chain<Node> x = MergeSort<Link>(head, firstCount, cmp);
    Chain<Node> y = MergeSort<Link>(second, count - firstCount, cmp);
    return Merge<Link>(x, y, [&](Node *a, Node *b) { return cmp(a, b) > 0; });
}

template <class Node>
int64_t Length(const Node *head) {
    int64_t n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

}  // namespace list_sort
