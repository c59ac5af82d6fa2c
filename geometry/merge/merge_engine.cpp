// The entry points of the merge engine: the operation codes dispatched to the sweep
// evaluators (sweep_evaluators.h, on the scan line of sweep.h) after snap rounding of
// any-angle and 45-degree input (snap_rounding.h), and the passes over kept-edge marks and
// open chain ends.
#include "geometry/merge/merge_engine.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "geometry/merge/chain_sink.h"
#include "geometry/merge/contour_sink.h"
#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/snap_rounding.h"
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

void MergeEngine::Run(PointList *list, PointList *out, MergeOp code, MergeOutput output,
                      MergeInput input, RepeatedVertices repeats) {
    bool booleans = code >= MergeOp::OR1 && code <= MergeOp::NEGATIVE;
    bool inPlace = code == MergeOp::CUT_HOLES || code == MergeOp::FRACTURE ||
                   code == MergeOp::FRACTURE_FLAT || code == MergeOp::SPLIT;
    if (!booleans && !inPlace) throw Error("Unsupported merge operation code", ErrorDomain::Drc);
    if (!booleans) {
        RunOnce(list, out, code, output, Rounded{false, SweepCrossings::Split});
        return;
    }
    if (out && output == MergeOutput::Rings) {
        PointList rings;
        if (ManhattanBoolean(*list, &rings, code, input)) {
            // Callers print the union of one layer in the order its Relational DB listed it.
            if (code == MergeOp::OR1) ListAsExtracted(rings);
            AppendList(out, rings);
            return;
        }
    }
    // Snap rounding and OR1's Relational DB need the input whole; a consumed list goes back
    // afterwards, however the boolean ends, when the sweep or the extraction has not taken it.
    struct ClearOnExit {
        PointList *list;
        ~ClearOnExit() {
            if (list) list->Clear();
        }
    } consumed{input == MergeInput::Consumed ? list : nullptr};
    // The Relational DB behind OR1 snap-rounds by itself.
    const Rounded rounded = code != MergeOp::OR1 ? SplitCrossings(list, list->Classify())
                                                 : Rounded{false, SweepCrossings::Split};
    RunOnce(list, out, code, output, rounded, input, repeats);
}

// The sweep rounds the crossings it splits to the grid, and two edges can then pass each
// other without a common vertex, which breaks ring linking. Snap rounding first leaves edges
// that meet only at vertices or on grid points, which the sweep splits exactly, so it rounds
// nothing. Axis-parallel edges meet on grid points only; 45-degree edges of opposite slopes
// also cross on the corners of pixels, and only those crossings need rounding. Where every
// meeting is hot, rounding leaves none for the sweep, nor does finding none hot.
MergeEngine::Rounded MergeEngine::SplitCrossings(PointList *list, AngleClass angles) {
    switch (angles) {
        case AngleClass::AnyAngle:
            return Rounded{SnapRoundCrossings(*list) > 0, SweepCrossings::Settled};
        case AngleClass::FortyFive:
            return Rounded{SnapRoundCrossings(*list, HotMeetings::OffGrid) > 0,
                           SweepCrossings::Split};
        default:
            return Rounded{false, SweepCrossings::Split};
    }
}

void MergeEngine::RunOnce(PointList *list, PointList *out, MergeOp code, MergeOutput output,
                          Rounded rounded, MergeInput input, RepeatedVertices repeats) {
    if (code == MergeOp::OR1) {
        BuildRelationalDB(list, repeats);
        ExtractBoolean(list, out, MergeOp::OR1, output, input);
        return;
    }
    if (code == MergeOp::CUT_HOLES && list->SelectHoles(nullptr, false) == 0) return;
    // A walk over a big list in order costs nearly as much as the sweep's own: skipped when
    // snap rounding has just sorted it.
    if (!rounded.sorted && !PointList::IsSorted(list->head, ComparePointsXY3))
        SortPoints(*list, false);
    bool split =
        code != MergeOp::CUT_HOLES && code != MergeOp::FRACTURE && code != MergeOp::FRACTURE_FLAT;
    PointList result;  // what the kept edges become
    try {
        if (code < MergeOp::CUT_HOLES && output == MergeOutput::Rings) {
            ContourSink sink(result);
            SweepBooleans(list, sink, code, rounded.crossings, input);
            sink.Finish(out);
        } else {
            TwoNodeChainSink sink(result);
            if (code < MergeOp::CUT_HOLES)
                SweepBooleans(list, sink, code, rounded.crossings, input);
            else
                Sweep(list, nullptr, code, split);
            if (output == MergeOutput::Edges) sink.Finish(out);
        }
        if (output == MergeOutput::Rings && !out && code == MergeOp::CUT_HOLES) list->Simplify(0);
    } catch (...) {
        result.Clear();
        throw;
    }
    result.Clear();
}

void TwoNodeChainSink::Finish(PointList *out) {
    if (out) AppendList(out, chains_);
}

void ContourSink::Finish(PointList *out) {
    if (!out) return;
    // An edge still waiting never left the line: its ring stays open.
    if (open_.Size() || waiting_) {
        for (const Fan &fan : fans_)
            if (fan.missing > 0 && !fan.ends.empty()) Fail("lost connection", fan.x, fan.y);
        open_.ForEach([this](const PointNode *s) { Fail("lost connection", s->x, s->y); });
    }
    if (failed_) ConnectionFailed(failure_, failX_, failY_);
    if (!rings_.head) return;
    rings_.Simplify(0);
    AppendList(out, rings_);
}

void MergeEngine::EmitKeptEdges(PointList *list, PointList *out) {
    TwoNodeChainSink sink(*out);
    for (PointNode *n = list->head; n; n = n->listNext) {
        uint16_t f = n->flags;
        if ((f & kKeepNext) && n->ringNext) sink.Edge(n, n->ringNext, true, !(f & kReverseNext));
        if ((f & kKeepPrev) && n->ringPrev) sink.Edge(n->ringPrev, n, false, !(f & kReversePrev));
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
