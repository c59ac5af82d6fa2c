// The entry points of the merge engine: the operation codes dispatched to the sweep
// evaluators (sweep_evaluators.h, on the scan line of sweep.h), the retry on a fully split
// input, and the passes over kept-edge marks and open chain ends.
#include "geometry/merge/merge_engine.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "geometry/merge/chain_sink.h"
#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/points/point_order.h"

namespace {

constexpr uint16_t kKeepNext = PointNode::KeepNext;
constexpr uint16_t kReverseNext = PointNode::ReverseNext;
constexpr uint16_t kKeepPrev = PointNode::KeepPrev;
constexpr uint16_t kReversePrev = PointNode::ReversePrev;
constexpr uint16_t kKeepBits = 0x001E;

// Appends src to dst: dst takes src's header when empty, else src is linked after it.
void AppendList(PointList *dst, PointList &src) {
    if (!dst->head)
        *dst = std::move(src);
    else
        dst->Append(src);
}

}  // namespace

void MergeEngine::Sweep(PointList *list, PointList *out, MergeOp code, bool split) {
    const SweepCrossings crossings = split ? SweepCrossings::Split : SweepCrossings::Leave;
    switch (code) {
        case MergeOp::CUT_HOLES:
            return SweepHoleCuts(list, crossings);
        case MergeOp::FRACTURE:
        case MergeOp::FRACTURE_FLAT:
            return SweepFracture(list, code, crossings);
        default:
            break;
    }
    if (code >= MergeOp::CUT_HOLES) return SweepSplits(list, crossings);
    if (out) {
        TwoNodeChainSink sink(*out);
        SweepBooleans(list, sink, code, crossings);
    } else
        SweepRelational(list, crossings);
}

void MergeEngine::Run(PointList *list, PointList *out, MergeOp code, MergeOutput output) {
    bool booleans = code >= MergeOp::OR1 && code <= MergeOp::NEGATIVE;
    bool inPlace = code == MergeOp::CUT_HOLES || code == MergeOp::FRACTURE ||
                   code == MergeOp::FRACTURE_FLAT || code == MergeOp::SPLIT;
    if (!booleans && !inPlace) throw Error("Unsupported merge operation code", ErrorDomain::Drc);
    if (!booleans) {
        RunOnce(list, out, code, output, true);
        return;
    }
    // OR1 stays with the Relational DB, whose ring order and corner splits callers print.
    if (code != MergeOp::OR1 && out && output == MergeOutput::Rings &&
        ManhattanBoolean(*list, out, code))
        return;
    if (code != MergeOp::OR1) SplitCrossings(list, false);  // the Relational DB does it itself
    try {
        RunOnce(list, out, code, output, false);
        return;
    } catch (const Error &e) {
        if (!e.In(ErrorDomain::Drc)) throw;
    }
    // Should rounding still have left a crossing without a vertex, the rings of the failed
    // attempt are dropped and the operation runs once more on a fully split input.
    list->MaskFlags(static_cast<uint16_t>(~0x00FF));
    SplitCrossings(list, true);
    RunOnce(list, out, code, output, true);
}

// Crossing points are rounded to the grid, and a sweep that splits and classifies in one
// pass can then leave two edges passing each other without a common vertex, which breaks the
// ring linking. Splitting alone until no new vertex appears leaves an arrangement in which
// the final sweep rounds nothing. Axis-parallel and 45-degree data cross on grid points
// (or half-grid points that the first pass settles), so it is done only for other angles.
void MergeEngine::SplitCrossings(PointList *list, bool always) {
    if (!always && list->Classify() != AngleClass::AnyAngle) return;
    int32_t added = 0;
    for (int pass = 0; pass < 8; ++pass) {
        // A pass pushes its split vertices at the head of the list it leaves sorted: the
        // next pass sorts just those into place.
        SortAddedPoints(*list, added);
        int32_t before = list->points;
        SweepSplits(list, SweepCrossings::Split);
        if (list->points == before) break;
        added = list->points - before;
    }
}

void MergeEngine::RunOnce(PointList *list, PointList *out, MergeOp code, MergeOutput output,
                          bool report) {
    if (code == MergeOp::OR1) {
        BuildRelationalDB(list);
        ExtractRings(list, out, MergeOp::OR1, output, report);
        return;
    }
    if (code == MergeOp::CUT_HOLES && list->SelectHoles(nullptr, false) == 0) return;
    if (!PointList::IsSorted(list->head, ComparePointsXY3)) SortPoints(*list, false);
    bool split =
        code != MergeOp::CUT_HOLES && code != MergeOp::FRACTURE && code != MergeOp::FRACTURE_FLAT;
    PointList result;
    TwoNodeChainSink sink(result);  // what the kept edges become
    try {
        if (code < MergeOp::CUT_HOLES)
            SweepBooleans(list, sink, code, SweepCrossings::Split);
        else
            Sweep(list, nullptr, code, split);
        sink.Finish(out, output, report);
        if (output == MergeOutput::Rings && !out && code == MergeOp::CUT_HOLES) list->Simplify(0);
    } catch (...) {
        result.Clear();
        throw;
    }
    result.Clear();
}

void TwoNodeChainSink::Finish(PointList *out, MergeOutput output, bool report) {
    if (!out) return;
    if (output == MergeOutput::Rings) {
        if (!chains_.head) return;
        MergeEngine::BuildRingsReporting(&chains_, false, report);
    }
    AppendList(out, chains_);
}

void MergeEngine::EmitKeptEdges(PointList *list, PointList *out) {
    TwoNodeChainSink sink(*out);
    for (PointNode *n = list->head; n; n = n->listNext) {
        uint16_t f = n->flags;
        if ((f & kKeepNext) && n->ringNext) sink.Edge(n, n->ringNext, !(f & kReverseNext));
        if ((f & kKeepPrev) && n->ringPrev) sink.Edge(n->ringPrev, n, !(f & kReversePrev));
        n->flags &= ~kKeepBits;
    }
}

void MergeEngine::JoinOpenEnds(PointList *list) {
    PointNode *runStart = nullptr, *waiting = nullptr;
    for (PointNode *n = list->head; n; n = n->listNext) {
        if (!runStart || n->x != runStart->x) {
            runStart = n;
            waiting = nullptr;
        }
        if (n->ringNext && n->ringPrev) continue;
        if (!waiting) {
            waiting = n;
            continue;
        }
        if (waiting->ringNext)
            PointNode::Link(n, waiting);
        else
            PointNode::Link(waiting, n);
        waiting = nullptr;
    }
}
