// A pointer kept per side of a vertex, its next-edge or its prev-edge, for the edges a sweep
// has open: the active elements of a splitting sweep by their left end (a vertex starts at
// most one element as its next-edge and one as its prev-edge, so a removal finds its element
// without a search), and what the contours joined during a sweep wait for at an edge's left
// end. Open addressing with linear probing; the table holds the open edges only and grows by
// doubling, at most a quarter full so that clusters stay short. Lookups and changes are
// inline: the scan line makes a few per edge, a removal's look-up and clearing in one (Take).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/merge/active_edge_list.h"

template <class T>
class VertexSideIndex {
  public:
    // What `s` keeps for its next-edge (forward) or prev-edge; null when nothing.
    T *Get(const PointNode *s, bool forward) const {
        if (!used_) return nullptr;
        for (size_t i = Home(s);; i = (i + 1) & mask_) {
            const Slot &slot = slots_[i];
            if (!slot.key) return nullptr;
            if (slot.key == s) return slot.el[forward];
        }
    }
    void Set(const PointNode *s, bool forward, T *el) {
        if (used_ >= growAt_) Grow();
        size_t i = Home(s);
        while (slots_[i].key && slots_[i].key != s) i = (i + 1) & mask_;
        if (!slots_[i].key) {
            slots_[i] = Slot{s, {nullptr, nullptr}};
            ++used_;
        }
        slots_[i].el[forward] = el;
    }
    void Clear(const PointNode *s, bool forward) {
        if (!used_) return;
        size_t i = Home(s);
        while (slots_[i].key && slots_[i].key != s) i = (i + 1) & mask_;
        if (!slots_[i].key) return;
        slots_[i].el[forward] = nullptr;
        if (!slots_[i].el[!forward]) Erase(i);
    }
    // What `s` keeps for one side when `fits` takes it, then kept no more; null, with nothing
    // changed, otherwise. A look-up and the clearing that follows it in one probe.
    template <class Fits>
    T *Take(const PointNode *s, bool forward, Fits fits) {
        if (!used_) return nullptr;
        size_t i = Home(s);
        while (slots_[i].key != s) {
            if (!slots_[i].key) return nullptr;
            i = (i + 1) & mask_;
        }
        T *el = slots_[i].el[forward];
        if (!el || !fits(el)) return nullptr;
        slots_[i].el[forward] = nullptr;
        if (!slots_[i].el[!forward]) Erase(i);
        return el;
    }
    // The number of vertices something is kept for, and each of them.
    size_t Size() const { return used_; }
    template <class F>
    void ForEach(F f) const {
        for (const Slot &slot : slots_)
            if (slot.key) f(slot.key);
    }

  private:
    struct Slot {
        const PointNode *key;
        T *el[2];  // [0] prev-edge, [1] next-edge
    };
    size_t Home(const PointNode *p) const {
        uint64_t h = (uint64_t)(uintptr_t)p * UINT64_C(0x9E3779B97F4A7C15);
        return (size_t)(h >> 32) & mask_;
    }
    // Empties slot i. Backward-shift deletion keeps every probe sequence unbroken.
    void Erase(size_t i) {
        for (size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
            size_t home = Home(slots_[j].key);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = nullptr;
        --used_;
    }
    __attribute__((noinline)) void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{nullptr, {nullptr, nullptr}});
        mask_ = slots_.size() - 1;
        growAt_ = slots_.size() / 4;
        used_ = 0;
        for (const Slot &slot : old) {
            if (!slot.key) continue;
            if (slot.el[0]) Set(slot.key, false, slot.el[0]);
            if (slot.el[1]) Set(slot.key, true, slot.el[1]);
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t used_ = 0;
    size_t growAt_ = 0;  // the number of keys that makes the table grow before a new one
};

using SweepEdgeIndex = VertexSideIndex<ActiveEdge>;

// The same for the active elements of a splitting sweep, kept in their left ends themselves:
// a vertex the line has passed is read no more for its list link, so while elements start
// there its listNext holds the last one kept, its low bit set, and each element holds what the
// link held before it (ActiveEdge::heldLink), a vertex or the other element of the vertex.
// No vertex record has an odd address (records are of even size from aligned blocks), so
// the bit tells the two apart. The link is whole again once the vertex's elements are taken
// or cleared; Restore mends the links of the elements still on a line after a failure.
// An element is kept under its start and direction (start, forward) and looked up by them:
// for sweeps whose evaluators move no element's start behind the index's back, add no vertex
// after a passed one and do not consume their list (the pool would take the link).
class StartThreadedIndex {
  public:
    ActiveEdge *Get(const PointNode *s, bool forward) const {
        for (PointNode *link = s->listNext; Held(link);) {
            ActiveEdge *el = Element(link);
            if ((el->forward != 0) == forward) return el;
            link = el->heldLink;
        }
        return nullptr;
    }
    void Set(PointNode *s, bool forward, ActiveEdge *el) {
        Clear(s, forward);
        el->heldLink = s->listNext;
        s->listNext = Link(el);
    }
    void Clear(PointNode *s, bool forward) {
        Take(s, forward, [](const ActiveEdge *) { return true; });
    }
    template <class Fits>
    ActiveEdge *Take(PointNode *s, bool forward, Fits fits) {
        PointNode *link = s->listNext;
        if (!Held(link)) return nullptr;
        ActiveEdge *el = Element(link);
        if ((el->forward != 0) == forward) {
            if (!fits(el)) return nullptr;
            s->listNext = el->heldLink;
            return el;
        }
        // The vertex's other element, kept first, lies under this one.
        if (!Held(el->heldLink)) return nullptr;
        ActiveEdge *under = Element(el->heldLink);
        if ((under->forward != 0) != forward || !fits(under)) return nullptr;
        el->heldLink = under->heldLink;
        return under;
    }
    // Gives the starts of the elements from `first` up to the top sentinel their links back.
    static void Restore(ActiveEdge *first) {
        for (ActiveEdge *el = first; el->kind == ActiveEdge::kEdge; el = el->next)
            while (Held(el->start->listNext))
                el->start->listNext = Element(el->start->listNext)->heldLink;
    }

  private:
    static_assert(sizeof(PointNode) % 2 == 0 && alignof(ActiveEdge) % 2 == 0,
                  "vertex records lie at even addresses, elements too");
    static bool Held(const PointNode *link) { return (reinterpret_cast<uintptr_t>(link) & 1) != 0; }
    static ActiveEdge *Element(const PointNode *link) {
        return reinterpret_cast<ActiveEdge *>(reinterpret_cast<uintptr_t>(link) - 1);
    }
    static PointNode *Link(ActiveEdge *el) {
        return reinterpret_cast<PointNode *>(reinterpret_cast<uintptr_t>(el) + 1);
    }
};
