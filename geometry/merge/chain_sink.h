// The output seam of the scan line: what an evaluator hands each kept edge to when the sweep
// decides it, and what turns the kept edges into the operation's result afterwards. The
// evaluator takes its sink as a template parameter, as the scan line takes the evaluator, so
// a kept edge costs no virtual call; MergeEngine::RunOnce picks the sink. The Relational DB takes
// no sink: its sweep leaves the side states in the vertex flags, and the extraction reads them
// afterwards.
//
// A sink has
//   void Kept(const PointNode *s, const PointNode *e, bool forward, bool sToE)
//       at the end of s's column, in a splitting sweep: the edge that is s's next-edge
//       (forward) or prev-edge, not vertical, is kept and will come to Edge when it leaves
//       the line (split, perhaps, nearer to s). sToE as for Edge.
//   void Edge(const PointNode *s, const PointNode *e, bool forward, bool sToE)
//       one kept edge between s and e, s before e in sweep order, s's next-edge (forward)
//       or prev-edge; sToE says which way it runs, the kept region lying on its left. Both
//       nodes belong to the swept list: a sink copies what it keeps and never links them.
//   void ColumnEnd()
//       every column's edges are evaluated.
//   void Finish(PointList *out)
//       after the sweep: appends the result to `out` (nothing when out is null). A failure
//       to link rings prints its "Program Error" line and throws, as MergeEngine::BuildRings
//       does.
// ContourSink (contour_sink.h) joins the rings during the sweep, for ring output;
// TwoNodeChainSink below gives the edges as they are, for edge output.
#pragma once

#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

// Every kept edge a directed two-node chain of copies in `chains`, in the order they come.
// `chains` is the caller's, who clears it.
class TwoNodeChainSink {
  public:
    explicit TwoNodeChainSink(PointList &chains) : chains_(chains) {}

    void Kept(const PointNode *, const PointNode *, bool, bool) {}
    void ColumnEnd() {}
    void Edge(const PointNode *s, const PointNode *e, bool, bool sToE) {
        PointNode *cs = chains_.AddPoint(s->x, s->y);
        PointNode *ce = chains_.AddPoint(e->x, e->y);
        if (sToE)
            PointNode::Link(cs, ce);
        else
            PointNode::Link(ce, cs);
    }

    void Finish(PointList *out);  // merge_engine.cpp

  private:
    PointList &chains_;
};
