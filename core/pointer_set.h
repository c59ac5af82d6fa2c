// A set of pointers by identity for hot loops: open addressing with linear probing, growing
// by doubling at half load; insertion, lookup and emptying only. Unlike std::unordered_set it takes
// no allocation per element, which a sweep adding a vertex at every crossing would otherwise pay
// for millions of times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PointerSet {
  public:
    bool Empty() const { return used_ == 0; }
    size_t Size() const { return used_; }
    bool Contains(const void *p) const {
        if (!used_) return false;
        for (size_t i = Home(p);; i = (i + 1) & mask_) {
            if (slots_[i] == p) return true;
            if (!slots_[i]) return false;
        }
    }
    // Adds p, which must not be null; nothing when it is in already. Whether it was not.
    bool Insert(const void *p) {
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        size_t i = Home(p);
        while (slots_[i] && slots_[i] != p) i = (i + 1) & mask_;
        if (slots_[i]) return false;
        slots_[i] = p;
        ++used_;
        return true;
    }

    // Empties the set, given each pointer in it once: a slot cleared for each, where a pass
    // over the whole table would cost more when the table is large and the set is not.
    template <class Pointers>
    void ClearOf(const Pointers &all) {
        for (const void *p : all) {
            size_t i = Home(p);
            while (slots_[i] != p) i = (i + 1) & mask_;
            slots_[i] = nullptr;
        }
        used_ = 0;
    }

  private:
    size_t Home(const void *p) const {
        uint64_t h = (uint64_t)(uintptr_t)p * UINT64_C(0x9E3779B97F4A7C15);
        return (size_t)(h >> 32) & mask_;
    }
    void Grow();

    std::vector<const void *> slots_;
    size_t mask_ = 0;
    size_t used_ = 0;
};
