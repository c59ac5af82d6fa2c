// The scan-line merge engine behind every merge, boolean, relation, hole cut and vertical
// fracture: the sweep, the Relational DB read by the booleans and relation selections, and
// ring building.
#pragma once

#include "geometry/points/point_order.h"
#include "geometry/points/point_system.h"

// Operation codes of MergeEngine::Run and of the relational commands. The numbers are the
// ones the commands print and the relational operation takes (CodeOf).
enum class MergeOp : int32_t {
    OR1 = 0,       // union of the first input
    OR2 = 1,       // Relational DB only
    OR = 2,        // union of both inputs
    AND1 = 3,      // self-overlap of the first input (count >= 2)
    AND2 = 4,      // Relational DB only
    AND = 5,       // intersection
    DIFF = 6,      // first minus second
    DIFF2 = 7,     // Relational DB only
    XOR = 8,       // symmetric difference
    NEGATIVE = 9,  // negative winding of the first input
    SIN = 10,
    SIN2 = 11,
    SOUT = 12,
    SOUT2 = 13,
    TIN = 14,
    TIN2 = 15,
    TOUT = 16,
    TOUT2 = 17,
    OVER = 18,
    OVER2 = 19,
    INSIDE = 20,
    INSIDE2 = 21,
    OUTSIDE = 22,
    OUTSIDE2 = 23,
    CUT_HOLES = 25,      // cut every hole into the ring above it, in place
    FRACTURE = 30,       // vertical cuts at CutDown / CutUp vertices, in place
    FRACTURE_FLAT = 31,  // the same, skipping cuts onto a horizontal edge at the vertex
    SPLIT = 32,          // make every crossing and touching point a vertex, in place
};
inline int32_t CodeOf(MergeOp op) {
    return static_cast<int32_t>(op);
}

// What a boolean or a relation selection hands back: closed rings (chains linked where they
// meet, holes clockwise), or every kept edge on its own as a directed two-node chain.
enum class MergeOutput : uint8_t { Rings, Edges };

// What a boolean (codes 0-9) leaves of its input list: the list split where edges meet, for
// callers that read it afterwards, or nothing, its vertices back in the pool as early as the
// path taken allows (the Manhattan path frees them before its sweep, the general sweep as it
// passes them), for callers that drop the input anyway. After a failure a consumed list holds
// whatever is left of it.
enum class MergeInput : uint8_t { Split, Consumed };

// Whether a ring of the input may run through one point twice in a row. A builder that never
// repeats a vertex says None, and the Relational DB is then built without the walk over every
// vertex that drops repeats.
enum class RepeatedVertices : uint8_t { Possible, None };

class TwoNodeChainSink;
enum class SweepCrossings : uint8_t;  // geometry/merge/sweep.h

class MergeEngine {
  public:
    // The entry point of every operation (codes 0-9, 25, 30-32; any other code throws).
    // Codes 2-9 split the input and append the result rings to `out` (filled rings
    // counter-clockwise, holes clockwise); 25, 30, 31 and 32 work on `list` in place. With
    // MergeOutput::Edges the kept edges come out as two-node chains instead of rings. With
    // MergeInput::Consumed a boolean's list comes back empty instead of split.
    static void Run(PointList *list, PointList *out, MergeOp code, MergeOutput output,
                    MergeInput input = MergeInput::Split,
                    RepeatedVertices repeats = RepeatedVertices::Possible);
    // One sweep over a list in ComparePointsXY order, by the evaluator of the code
    // (geometry/merge/sweep_evaluators.h): for codes below 25, with `out` null it records the side
    // states of the Relational DB, otherwise it decides keep marks and, when splitting, emits
    // the kept edges into `out` as directed two-node chains; 25, 30 and 31 cut in place, and
    // the other codes only split.
    static void Sweep(PointList *list, PointList *out, MergeOp code, bool split);

    // Relational DB: sorts the list (two inputs, the second tagged SecondInput) and sweeps
    // it once, leaving the side states of every edge in its ring-start node.
    static void BuildRelationalDB(PointList *list,
                                  RepeatedVertices repeats = RepeatedVertices::Possible);
    // The boolean result of code 0-8 appended to `out`. With MergeInput::Consumed the DB may
    // come back empty, the union of one input in rings being made of its own vertices.
    static void ExtractBoolean(PointList *relDB, PointList *out, MergeOp code, MergeOutput output,
                               MergeInput input = MergeInput::Split);
    // Copies of the kept edges pushed into `out`: chains and closed rings, or one two-node
    // chain per edge in edge mode.
    static void Extract(PointList *relDB, PointList *out, MergeOp code, MergeOutput output);
    // 0 drop the node's next-edge, 1 keep it in ring direction, 2 keep it reversed.
    static int BooleanTest(const PointNode *node, MergeOp code);
    // Copies of the rings of the selected input that satisfy relation 10-23 (fail it when
    // negate), simplified, appended to `out`.
    static void SelectByRelation(PointList *relDB, PointList *out, MergeOp code, bool negate);
    // The same per edge: a two-node chain per selected edge.
    static void SelectEdgesByRelation(PointList *relDB, PointList *out, MergeOp code, bool negate);
    // The relation predicate on the flags of an edge's ring-start node: 0, 1, 2 or 3.
    static int RelationTest(const PointNode *node, MergeOp code, MergeOutput output);

    // Links open chains sorted by CompareChainEnds into closed rings; throws "Polygon
    // connection failed" (DRC) at a point that cannot be linked.
    static void Connect(PointList *list);
    // Sort, Connect, optional connectivity check, then exact simplification; returns the
    // number of points the simplification removed.
    static int BuildRings(PointList *list, bool check);
    // Sort and link where it fits, silently leaving the rest open; then drops collinear points.
    static void ConnectQuiet(PointList *list);

    // After a sweep: one two-node chain of copies per kept edge, as the sweep would emit.
    static void EmitKeptEdges(PointList *list, PointList *out);
    // Within each run of nodes of one x in list order, links the open chain ends pairwise.
    static void JoinOpenEnds(PointList *list);

  private:
    // What snap rounding left the sweep: whether the list is in ComparePointsXY order for
    // sure, and what the sweep has to do where edges meet.
    struct Rounded {
        bool sorted;
        SweepCrossings crossings;
    };
    // The sweep behind Run, which sorts the list unless `rounded` says it is in
    // ComparePointsXY order already; the boolean sweep and OR1's extraction consume a
    // consumed list.
    static void RunOnce(PointList *list, PointList *out, MergeOp code, MergeOutput output,
                        Rounded rounded, MergeInput input = MergeInput::Split,
                        RepeatedVertices repeats = RepeatedVertices::Possible);
    // Links the open chains of `list` where their ends meet.
    static void ConnectChains(PointList &list);
    // Snap-rounds the crossings of the list (snap_rounding.h): all of them when some edge is
    // neither axis-parallel nor at 45 degrees, those off the grid when some edge is at 45.
    // Sorted when that added vertices; crossings settled after rounding every meeting.
    // `angles` is the list's AngleClass (PointList::Classify).
    static Rounded SplitCrossings(PointList *list, AngleClass angles);
};
