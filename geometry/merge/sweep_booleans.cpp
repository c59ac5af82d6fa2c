// The boolean evaluator of the scan line: keep marks from the winding counts of each run,
// and the kept edges handed to the sink as they are decided.
#include "geometry/merge/boolean_region.h"
#include "geometry/merge/chain_sink.h"
#include "geometry/merge/contour_sink.h"
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/merge/sweep_windings.h"

namespace {

constexpr uint16_t kKeepNext = PointNode::KeepNext;
constexpr uint16_t kReverseNext = PointNode::ReverseNext;
constexpr uint16_t kKeepPrev = PointNode::KeepPrev;
constexpr uint16_t kReversePrev = PointNode::ReversePrev;

// Keep decision for an edge whose "after" side is above it (left of it when vertical): the
// kept edge must have the region on its left.
uint16_t Decide(bool regionBefore, bool regionAfter, bool forward) {
    if (regionBefore == regionAfter) return 0;
    if (forward) return regionAfter ? kKeepNext : (kKeepNext | kReverseNext);
    return regionAfter ? (kKeepPrev | kReversePrev) : kKeepPrev;
}

template <class Sink>
class BooleanSweep final : public WindingEvaluator<BooleanSweep<Sink>> {
  public:
    using Line = ScanLine<BooleanSweep>;

    BooleanSweep(Sink &sink, MergeOp code) : sink_(sink), code_(code) {}

    // A kept edge goes out when it leaves the line, its mark used up.
    void Removed(Line &line, PointNode *s, PointNode *e, bool forward, ActiveEdge *) {
        if (!line.Splits()) return;
        if (forward) {
            if (s->flags & kKeepNext) {
                sink_.Edge(s, e, true, !(s->flags & kReverseNext));
                s->flags &= ~(kKeepNext | kReverseNext);
            }
        } else if (s->flags & kKeepPrev) {
            sink_.Edge(s, e, false, (s->flags & kReversePrev) != 0);
            s->flags &= ~(kKeepPrev | kReversePrev);
        }
    }

    // Only the representative of a run that no mark was set on yet can be kept; duplicates
    // vanish. Inline for the run of one edge, as most are.
    void EvaluateRun(const RunView &run, bool vertical, int32_t x, int32_t a, int32_t b, int32_t c,
                     int32_t d) {
        if (!(run.first ? run.first == run.last : run.vfirst == run.vlast))
            return EvaluateLongRun(run, vertical, x, a, b, c, d);
        PointNode *s = run.first ? run.first->start : run.vfirst->start;
        const bool forward = run.first ? run.first->forward != 0 : run.vfirst->forward;
        if (s->flags & (forward ? kKeepNext : kKeepPrev)) return;
        Keep(s, run.first ? run.first->end : run.vfirst->end, forward, vertical, a, b, c, d);
    }

    template <class L>
    void AfterRuns(L &) {
        sink_.ColumnEnd();
    }

  private:
    __attribute__((noinline)) void EvaluateLongRun(const RunView &run, bool vertical, int32_t,
                                                   int32_t a, int32_t b, int32_t c, int32_t d) {
        bool marked = false;
        PointNode *rs = nullptr, *re = nullptr;
        bool rf = false;
        ForEachMember(run, [&](PointNode *s, PointNode *e, bool forward) {
            if (s->flags & (forward ? kKeepNext : kKeepPrev)) marked = true;
            if (!rs || (vertical ? e->y < re->y : e->x < re->x)) {
                rs = s;
                re = e;
                rf = forward;
            }
        });
        if (marked) return;
        Keep(rs, re, rf, vertical, a, b, c, d);
    }

    // The representative rs -> re of a run no mark was set on: kept when it bounds the
    // code's region.
    void Keep(PointNode *rs, PointNode *re, bool rf, bool vertical, int32_t a, int32_t b, int32_t c,
              int32_t d) {
        uint16_t dec = Decide(InRegion(code_, a, c), InRegion(code_, b, d), rf);
        if (!dec) return;
        const bool sToE = dec == kKeepNext || dec == (kKeepPrev | kReversePrev);
        if (!vertical) {
            rs->flags |= dec;
            sink_.Kept(rs, re, rf, sToE);
            return;
        }
        // A vertical edge has left the line already: it goes out at once.
        sink_.Edge(rs, re, rf, sToE);
    }

    Sink &sink_;
    MergeOp code_;
};

}  // namespace

template <class Sink>
void SweepBooleans(PointList *list, Sink &sink, MergeOp code, SweepCrossings crossings,
                   MergeInput input) {
    BooleanSweep<Sink> evaluator(sink, code);
    ScanLine<BooleanSweep<Sink>>(list, evaluator, crossings, input).Run();
}

// One line per sink.
template void SweepBooleans(PointList *, TwoNodeChainSink &, MergeOp, SweepCrossings, MergeInput);
template void SweepBooleans(PointList *, ContourSink &, MergeOp, SweepCrossings, MergeInput);
