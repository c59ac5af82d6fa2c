// Scratch arrays and a radix sort over them. A scratch array is a vector whose entries are
// left uninitialised until written and whose memory comes in huge pages where it is large
// (see core/huge_pages.h): for arrays written once, in full, soon after they are allocated.
// RadixSort puts a vector in order of an unsigned key of at most 64 bits, stably, in time
// linear in its size and the key's width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/huge_pages.h"

// Arrays of edges, cuts and sort keys are written once, in full, soon after they are
// allocated, and each fresh page costs a fault on first touch: arrays of some megabytes
// take pages of 2 MB where the system offers them (a fault for 512 small ones), and entries
// are left uninitialised until written.
template <class T>
struct ScratchAllocator {
    using value_type = T;
    ScratchAllocator() = default;
    template <class U>
    ScratchAllocator(const ScratchAllocator<U> &) {}

    T *allocate(size_t n) { return static_cast<T *>(AllocateHugePageScratch(n * sizeof(T))); }
    void deallocate(T *p, size_t n) noexcept { FreeHugePageScratch(p, n * sizeof(T)); }
    template <class U>
    void construct(U *p) noexcept {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ScratchAllocator<U> &) const {
        return true;
    }
    template <class U>
    bool operator!=(const ScratchAllocator<U> &) const {
        return false;
    }
};

template <class T>
using Scratch = std::vector<T, ScratchAllocator<T>>;

// Sorts by a key of `bits` bits (at most 64), least significant 16 bits first, skipping the
// digits every key shares (coordinates of one layout rarely spread over all 32 bits). Stable.
template <class Vector, class Key>
void RadixSort(Vector &v, Key key, int bits = 64) {
    using T = typename Vector::value_type;
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t n = v.size();
    if (n < 256) {
        std::stable_sort(v.begin(), v.end(),
                         [&](const T &a, const T &b) { return key(a) < key(b); });
        return;
    }
    // Left uninitialised: each pass writes every entry before the next one reads it.
    Scratch<T> buffer(n);
    T *from = v.data(), *to = buffer.data();
    std::vector<uint32_t> count(65536);
    for (int shift = 0; shift < bits; shift += 16) {
        std::fill(count.begin(), count.end(), 0);
        for (size_t i = 0; i < n; ++i) ++count[(key(from[i]) >> shift) & 0xFFFF];
        if (count[(key(from[0]) >> shift) & 0xFFFF] == n) continue;
        uint32_t sum = 0;
        for (uint32_t &c : count) {
            uint32_t k = c;
            c = sum;
            sum += k;
        }
        for (size_t i = 0; i < n; ++i) to[count[(key(from[i]) >> shift) & 0xFFFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != v.data()) std::copy(from, from + n, v.data());
}
