/*
 * Bulk operations over the per-layer point lists: moving another set's vertices in, freeing all,
 * and testing whether any vertex is left.
 */
#include "layoutdb/layer_lists.h"

void LayerLists::AppendFrom(LayerLists &source) {
    for (auto &entry : source) (*this)[entry.first].Append(entry.second);
}

void LayerLists::Clear() {
    for (auto &entry : *this) entry.second.Clear();
    clear();
}

bool LayerLists::NoPoints() const {
    for (const auto &entry : *this)
        if (entry.second.head) return false;
    return true;
}
