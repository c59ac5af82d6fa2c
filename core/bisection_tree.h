// The tree behind the box index and the rule table: chains of items hanging in the slots of
// branches that bisect a fixed domain, axis 0 first, then axis 1 inside straddle slots.
#pragma once

#include <cstdint>

namespace bisection {

constexpr uint8_t kItem = 0xFF;
constexpr uint8_t kFreed = 0xFE;

// floor((lo + hi) / 2), exact for any int32 bounds.
inline int32_t Mid(int64_t lo, int64_t hi) {
    int64_t s = lo + hi;
    return static_cast<int32_t>(s >= 0 ? s / 2 : -((1 - s) / 2));
}

// The node layout both trees share: lo[k]/hi[k] (an item's ranges or a branch's region),
// parent, list (a branch's straddle slot, an item's chain follower), low and high children of a
// branch, and for an item the chain count and side flags (bit 0: some item of the chain lies
// wholly below the line the chain would split at; bit 1: one lies wholly above it).
//
// `Derived` supplies Dims(), DomainLo(k), DomainHi(k), kChainLimit (a chain with fewer side
// flags splits only beyond this many items), kMinWidth (regions this narrow are not bisected),
// NewBranch(kind) (a node with null links and room for a region) and ReleaseNode(n), which
// frees n and returns the old address of a node moved into n's place, or null.
template <class Derived, class Node>
class BisectionTree {
  protected:
    enum class Slot { kList, kLow, kHigh };

    struct Stats {
        int items = 0;
        int branches = 0;
        int maxLowHigh = 0;   // longest chain in a low or high slot of a branch
        int maxStraddle = 0;  // longest chain in a straddle slot
    };

    static bool IsItem(const Node *n) { return n->kind == kItem; }

    Node *RootNode() const { return sentinel_.list; }

    Node *FirstNode() const { return sentinel_.list ? Descend(sentinel_.list) : nullptr; }

    // Post-order: a branch's straddle slot, its low subtree, its high subtree, the branch; a
    // chain's followers from the last back, its head last.
    Node *NextNode(const Node *n) const {
        Node *p = n->parent;
        if (p == &sentinel_) return nullptr;
        if (p->list == n) {
            if (IsItem(p)) return p;
            return AfterStraddle(p);
        }
        if (p->low == n) return p->high ? Descend(p->high) : p;
        return p;
    }

    void InsertNode(Node *q, bool maySplit) {
        ++count_;
        if (!sentinel_.list) {
            sentinel_.list = q;
            q->parent = &sentinel_;
            return;
        }
        Place(sentinel_.list, q, maySplit);
    }

    // Unlinks and frees n; returns the node after it in the walk. Branches left empty go too.
    Node *RemoveNode(Node *n) {
        for (;;) {
            const bool item = IsItem(n);
            const int remembered = item ? n->Count() : 0;
            if (item) --count_;
            Node *p = n->parent;
            Node *follower = n->list;
            const Slot slot = SlotOf(p, n);
            SetSlot(p, slot, follower);
            if (follower) follower->parent = p;
            const bool headed = item && !IsItem(p);
            Node *moved = Self().ReleaseNode(n);
            if (moved) {
                if (p == moved) p = n;
                if (follower == moved) follower = n;
            }
            // The follower takes over the chain: its own flags, the chain's count.
            if (headed && follower) follower->SetCount(remembered - 1);
            if (p == &sentinel_) return nullptr;
            if (IsItem(p)) {
                Node *head = p;
                while (IsItem(head->parent)) head = head->parent;
                head->SetCount(head->Count() - 1);
                return p;
            }
            if (!p->list && !p->low && !p->high) {
                n = p;
                continue;
            }
            if (slot == Slot::kList) return AfterStraddle(p);
            if (slot == Slot::kLow) return p->high ? Descend(p->high) : p;
            return p;
        }
    }

    // Frees every node, leaving the tree empty.
    void ReleaseAll() {
        if (!sentinel_.list) return;
        Node *n = Descend(sentinel_.list);
        for (;;) {
            Node *p = n->parent;
            SetSlot(p, SlotOf(p, n), nullptr);
            if (Self().ReleaseNode(n) == p) p = n;
            if (p == &sentinel_) return;
            n = Descend(p);
        }
    }

    // Strict overlap on every axis: touching is not overlapping.
    bool Overlaps(const Node *n, const int32_t *qlo, const int32_t *qhi) const {
        const int dims = Self().Dims();
        for (int k = 0; k < dims; ++k) {
            if (!(n->lo[k] < qhi[k] && qlo[k] < n->hi[k])) return false;
        }
        return true;
    }

    Node *FindFirst(const int32_t *qlo, const int32_t *qhi) const {
        return sentinel_.list ? Search(sentinel_.list, qlo, qhi) : nullptr;
    }

    // Continues FindFirst's order after `item`: the rest of its chain, then up the branches.
    Node *FindNext(const Node *item, const int32_t *qlo, const int32_t *qhi) const {
        const Node *n = item;
        while (IsItem(n->parent)) {
            n = n->parent;
            if (Overlaps(n, qlo, qhi)) return const_cast<Node *>(n);
        }
        for (;;) {
            Node *p = n->parent;
            if (p == &sentinel_ || !p) return nullptr;
            const int k = p->kind;
            const int32_t mid = Mid(p->lo[k], p->hi[k]);
            Node *r = nullptr;
            if (p->list == n) {
                if (qlo[k] < mid && p->low) r = Search(p->low, qlo, qhi);
                if (!r && qhi[k] > mid && p->high) r = Search(p->high, qlo, qhi);
            } else if (p->low == n) {
                if (qhi[k] > mid && p->high) r = Search(p->high, qlo, qhi);
            }
            if (r) return r;
            n = p;
        }
    }

    Stats Statistics() const {
        Stats s;
        for (Node *n = FirstNode(); n; n = NextNode(n)) {
            if (!IsItem(n)) {
                ++s.branches;
                continue;
            }
            ++s.items;
            Node *p = n->parent;
            if (IsItem(p) || p == &sentinel_) continue;
            int length = 0;
            for (Node *c = n; c; c = c->list) ++length;
            int &max = p->list == n ? s.maxStraddle : s.maxLowHigh;
            if (length > max) max = length;
        }
        return s;
    }

    // Takes over other's nodes (the root's parent link names the sentinel) and empties other.
    void TakeNodes(BisectionTree &other) {
        sentinel_.list = other.sentinel_.list;
        count_ = other.count_;
        if (sentinel_.list) sentinel_.list->parent = &sentinel_;
        other.sentinel_.list = nullptr;
        other.count_ = 0;
    }

    Node sentinel_;
    int32_t count_ = 0;

  private:
    Derived &Self() { return static_cast<Derived &>(*this); }
    const Derived &Self() const { return static_cast<const Derived &>(*this); }

    // The first node of the walk in the subtree at n.
    static Node *Descend(Node *n) {
        for (;;) {
            while (n->list) n = n->list;
            if (IsItem(n)) return n;
            if (n->low)
                n = n->low;
            else if (n->high)
                n = n->high;
            else
                return n;
        }
    }

    static Node *AfterStraddle(Node *branch) {
        if (branch->low) return Descend(branch->low);
        if (branch->high) return Descend(branch->high);
        return branch;
    }

    // Which slot of p holds n; p is n's parent.
    static Slot SlotOf(const Node *p, const Node *n) {
        if (p->list == n) return Slot::kList;
        return p->low == n ? Slot::kLow : Slot::kHigh;
    }

    static void SetSlot(Node *p, Slot slot, Node *n) {
        if (slot == Slot::kList)
            p->list = n;
        else if (slot == Slot::kLow)
            p->low = n;
        else
            p->high = n;
    }

    static unsigned SideFlags(const Node *q, int axis, int32_t mid) {
        if (q->hi[axis] <= mid) return 1;
        if (q->lo[axis] >= mid) return 2;
        return 0;
    }

    static void Attach(Node *parent, Slot slot, Node *q) {
        SetSlot(parent, slot, q);
        q->parent = parent;
    }

    void Place(Node *start, Node *q, bool maySplit) {
        const int dims = Self().Dims();
        int depth = 0;  // straddle slots passed
        Node *cur = start;
        Node *last = &sentinel_;  // the branch whose slot holds the chain
        Slot where = Slot::kList;
        while (!IsItem(cur)) {
            last = cur;
            const int k = cur->kind;
            const int32_t mid = Mid(cur->lo[k], cur->hi[k]);
            if (q->hi[k] <= mid) {
                if (!cur->low) {
                    Attach(cur, Slot::kLow, q);
                    q->SetFlags(SideFlags(q, k, Mid(cur->lo[k], mid)));
                    return;
                }
                cur = cur->low;
                where = Slot::kLow;
            } else if (q->lo[k] >= mid) {
                if (!cur->high) {
                    Attach(cur, Slot::kHigh, q);
                    q->SetFlags(SideFlags(q, k, Mid(mid, cur->hi[k])));
                    return;
                }
                cur = cur->high;
                where = Slot::kHigh;
            } else {
                ++depth;
                if (!cur->list) {
                    Attach(cur, Slot::kList, q);
                    if (k + 1 < dims) {
                        q->SetFlags(SideFlags(q, k + 1, Mid(cur->lo[k + 1], cur->hi[k + 1])));
                    }
                    return;
                }
                cur = cur->list;
                where = Slot::kList;
            }
        }

        Node *head = cur;
        q->list = head->list;
        if (q->list) q->list->parent = q;
        head->list = q;
        q->parent = head;
        head->SetCount(head->Count() + 1);
        if (last == &sentinel_) {
            if (dims > 0) {
                head->SetFlags(head->Flags() |
                               SideFlags(q, 0, Mid(Self().DomainLo(0), Self().DomainHi(0))));
            }
        } else {
            const int k = last->kind;
            head->SetFlags(head->Flags() | SideFlags(q, k, Mid(last->lo[k], last->hi[k])));
        }

        if (!maySplit || depth > 1 || depth >= dims) return;
        if (last != &sentinel_) {
            const int k = last->kind;
            if (static_cast<int64_t>(last->hi[k]) - last->lo[k] <= Derived::kMinWidth) return;
        }
        if (head->Flags() != 3 && head->Count() <= Derived::kChainLimit) return;

        Node *branch = Self().NewBranch(depth);
        branch->parent = last;
        if (last == &sentinel_) {
            for (int k = 0; k < dims; ++k) {
                branch->lo[k] = Self().DomainLo(k);
                branch->hi[k] = Self().DomainHi(k);
            }
        } else {
            for (int k = 0; k < dims; ++k) {
                branch->lo[k] = last->lo[k];
                branch->hi[k] = last->hi[k];
            }
            const int k = last->kind;
            const int32_t mid = Mid(last->lo[k], last->hi[k]);
            if (where == Slot::kLow) branch->hi[k] = mid;
            if (where == Slot::kHigh) branch->lo[k] = mid;
        }
        SetSlot(last, where, branch);
        // The chain moves down whole; splitting is off so that the move never cascades.
        for (Node *it = head; it;) {
            Node *next = it->list;
            it->SetCount(1);
            it->SetFlags(0);
            it->parent = nullptr;
            it->list = nullptr;
            Place(branch, it, false);
            it = next;
        }
    }

    Node *Search(Node *n, const int32_t *qlo, const int32_t *qhi) const {
        if (IsItem(n)) {
            Node *t = n;
            while (t->list) t = t->list;
            for (;;) {
                if (Overlaps(t, qlo, qhi)) return t;
                if (t == n) return nullptr;
                t = t->parent;
            }
        }
        const int k = n->kind;
        const int32_t mid = Mid(n->lo[k], n->hi[k]);
        Node *r = nullptr;
        if (n->list) r = Search(n->list, qlo, qhi);
        if (!r && qlo[k] < mid && n->low) r = Search(n->low, qlo, qhi);
        if (!r && qhi[k] > mid && n->high) r = Search(n->high, qlo, qhi);
        return r;
    }
};

}  // namespace bisection
