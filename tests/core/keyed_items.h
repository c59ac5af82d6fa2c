// Test items for the ordered containers: compared by key only, so equal items stay apart by
// address; a std::multiset of them is the reference model.
#pragma once

#include <set>

namespace keyed_items {

struct Item {
    int key;
    int serial;
};

inline int CompareItems(const void *a, const void *b) {
    int ka = static_cast<const Item *>(a)->key, kb = static_cast<const Item *>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

struct ItemLess {
    bool operator()(const Item *a, const Item *b) const { return a->key < b->key; }
};
// Inserts an equal item after the ones present.
using Model = std::multiset<const Item *, ItemLess>;

}  // namespace keyed_items
