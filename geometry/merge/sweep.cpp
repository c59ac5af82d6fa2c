#include "geometry/merge/sweep.h"

#include "geometry/merge/sweep_edge_index.h"
#include "geometry/merge/sweep_evaluators.h"

void SweepEdgeIndex::Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{nullptr, {nullptr, nullptr}});
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const Slot &slot : old) {
        if (!slot.key) continue;
        if (slot.el[0]) Set(slot.key, false, slot.el[0]);
        if (slot.el[1]) Set(slot.key, true, slot.el[1]);
    }
}

namespace {

// Splitting is all the scan line does by itself.
class SplitOnly final : public SweepEvaluator {};

}  // namespace

void SweepSplits(PointList *list, SweepCrossings crossings) {
    SplitOnly evaluator;
    ScanLine<SplitOnly>(list, evaluator, crossings).Run();
}
