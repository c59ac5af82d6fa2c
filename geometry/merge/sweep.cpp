#include "geometry/merge/sweep.h"

#include "geometry/merge/sweep_edge_index.h"
#include "geometry/merge/sweep_evaluators.h"

namespace {

// Splitting is all the scan line does by itself.
class SplitOnly final : public SweepEvaluator {};

}  // namespace

void SweepSplits(PointList *list, SweepCrossings crossings) {
    SplitOnly evaluator;
    ScanLine<SplitOnly>(list, evaluator, crossings).Run();
}
