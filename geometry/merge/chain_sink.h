// The output seam of the scan line: what an evaluator hands each kept edge to when the sweep
// decides it, and what turns the kept edges into the operation's result afterwards. The
// evaluator takes its sink as a template parameter, as the scan line takes the evaluator, so
// a kept edge costs no virtual call; MergeEngine::RunOnce picks the sink in one line, and
// another output (contours joined during the sweep, say) is another sink measured against
// this one. The Relational DB takes no sink: its sweep leaves the side states in the vertex
// flags, and the extraction reads them afterwards.
//
// A sink has
//   void Edge(const PointNode *s, const PointNode *e, bool sToE)
//       one kept edge between s and e, s before e in sweep order; sToE says which way it
//       runs, the kept region lying on its left. Both nodes belong to the swept list: a
//       sink copies what it keeps and never links them.
//   void Finish(PointList *out, MergeOutput output)
//       after the sweep: appends the result to `out` (nothing when out is null), rings or
//       the edges as they are. A failure to link rings prints its "Program Error" line and
//       throws, as MergeEngine::BuildRings does.
#pragma once

#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

// Every kept edge a directed two-node chain of copies in `chains`, in the order they come;
// rings are built from them after the sweep by sorting and linking all chain ends
// (MergeEngine::BuildRings). `chains` is the caller's, who clears it.
class TwoNodeChainSink {
  public:
    explicit TwoNodeChainSink(PointList &chains) : chains_(chains) {}

    void Edge(const PointNode *s, const PointNode *e, bool sToE) {
        PointNode *cs = chains_.AddPoint(s->x, s->y);
        PointNode *ce = chains_.AddPoint(e->x, e->y);
        if (sToE)
            PointNode::Link(cs, ce);
        else
            PointNode::Link(ce, cs);
    }

    void Finish(PointList *out, MergeOutput output);  // merge_engine.cpp

  private:
    PointList &chains_;
};
