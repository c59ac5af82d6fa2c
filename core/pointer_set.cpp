/*
 * Doubles the table (64 slots at first) and reinserts each old pointer.
 */
#include "core/pointer_set.h"

void PointerSet::Grow() {
    std::vector<const void *> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, nullptr);
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const void *p : old)
        if (p) Insert(p);
}
