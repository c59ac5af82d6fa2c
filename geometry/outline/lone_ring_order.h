// Lone rings (see lone_rings.h) passed by the merges of the sizing and put back where a
// merge of them all would have listed them: the list order decides how later merges break
// ties and link rings that touch, so the result stays the one a merge of everything gives.
//
// Contract: AddInMergeOrder appends the merged rings with the lone ones spliced in by the
// merge's rule (each ring taken from its first node in point order, put at the head of the
// output); MergeApart takes the union of a list with its lone rings passed by, when that
// leaves the merge of the rest rounding and linking as before, and declines otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/outline/sizing_internal.h"

namespace sizing_detail {

// Appends to `out` the merged rings of `merged` (emptied) with the rings `which` of `rings`
// in the list order a merge of them all would give (see VisitInMergeOrder). The lone rings
// are spliced into the list of the merged ones, which is otherwise left as it is.
void AddInMergeOrder(const RingSet &rings, const std::vector<size_t> &which, PointList &merged,
                     PointList &out);

// Merges the union of `input` (emptied) into `merged` with the rings that lie apart from all
// others passed by the merge (see geometry/outline/lone_rings.h), when that leaves the merge
// of the rest rounding and linking as before and the sizing by a taking the same way after
// it: its offset rings, not bands, which are joined in ring order. When a > 0 and a ring of
// the union is slanted, `walked` becomes the walked rings of the union as the sizing by a reads
// them, so that it need not read them again, their vertices held in `store`, and `merged` stays
// empty: the sizing takes them alone. Otherwise `walked` is left empty. False, with `input` as
// it came, when nothing is apart or that does not hold.
bool MergeApart(PointList &input, bool grow, int32_t a, PointList &merged,
                std::vector<WalkedRing> &walked, RingSet &store);

}  // namespace sizing_detail
