// The computations built on the scan line (geometry/merge/sweep.h), one entry per evaluator; the
// merge engine picks them by operation code. Each takes a list in ComparePointsXY order,
// changes it in place (split vertices, marks, cuts) and may throw "Wrong segment ordering"
// (DRC) as the scan line does.
#pragma once

#include "geometry/merge/merge_engine.h"
#include "geometry/merge/sweep.h"
#include "geometry/points/point_system.h"

// Booleans (sweep_booleans.cpp): at every column each run whose representative bounds the
// code's region (codes 0-9; the others keep nothing) gets a keep mark on its left end. With
// crossings split or settled, kept edges go to `sink` (geometry/merge/chain_sink.h), region on
// their left, as they leave the line; otherwise only kept vertical edges go out and the other
// marks stay for MergeEngine::EmitKeptEdges. A consumed list (not with crossings left) comes back
// empty, its vertices reused as the line passes them. Instantiated for each sink in
// sweep_booleans.cpp.
template <class Sink>
void SweepBooleans(PointList *list, Sink &sink, MergeOp code, SweepCrossings crossings,
                   MergeInput input = MergeInput::Split);

// Relational DB (sweep_relational.cpp): the side states of every edge against both inputs,
// the run representatives and OverMark, left in the flags of the edges' ring starts.
void SweepRelational(PointList *list, SweepCrossings crossings);

// Hole cut (sweep_cuts.cpp): every ring whose leftmost vertex carries HoleStart is opened
// there and joined to the ring above by two coincident vertical edges.
void SweepHoleCuts(PointList *list, SweepCrossings crossings);

// Vertical fracture (sweep_cuts.cpp), code FRACTURE or FRACTURE_FLAT: cuts down from CutDown
// vertices to the edge below and up from CutUp vertices to the edge above; the flat variant
// skips a cut onto a horizontal edge that meets the vertex.
void SweepFracture(PointList *list, MergeOp code, SweepCrossings crossings);

// Nothing but the scan line (sweep.cpp): with crossings split, every crossing, touching and
// overlap point becomes a vertex of each edge through it.
void SweepSplits(PointList *list, SweepCrossings crossings);
