// Edge bias: every edge of a layer moved by its own signed amount. The amounts live on the
// vertices of the layer's rings, one per edge; they are cleaned up first (neighbouring pieces
// with nearly equal amounts joined, short pieces absorbed into windows of a minimum length,
// the guard pieces at the corners given their inner neighbours' amounts), then the edges are
// moved and each ring rebuilt from the moved edges.
//
// Glossary
//   value        the signed amount of the edge from a node to its ring next, held in bits
//                2-14 of the node's flags: 0x0004 the sign, bits 3-14 the magnitude 0-4095.
//   marked node  a fixed input vertex (Marked, 0x0002); the stretch from one marked node to
//                the next along the ring is one input edge, its unmarked nodes split points.
//   piece        the edge from a node to its ring next: part of an input edge.
//   join         pieces p..q become the one piece p->q: p takes the joined value, the nodes
//                between are flagged Deleted and unlinked from the ring.
//   guard        when non-zero, the first and last piece of every input edge (the guard
//                pieces) stay out of joining and smoothing.
//   mode         how joined values combine: 0 minimum, 2 or more the length-weighted mean,
//                any other value the maximum.
//   far          at a squared distance of at least a² (formed in 64 bits).
//
// Contract: the lists hold closed rings; every operation keeps them closed and every live
// node's value in place except where it joins pieces, and purges the nodes it deletes
// before returning. Values outside -4095..4095 do not fit the flag bits: SetEdgeValue
// refuses them with an Error (domain "DRC") instead of letting them spill into Deleted, and
// a joined mean never leaves the range of the values it joins.
#pragma once

#include <cstdint>

#include "geometry/points/point_system.h"

constexpr int32_t kMaxEdgeValue = 4095;

// The value of the edge that starts at n.
int32_t EdgeValue(const PointNode *n);
// Stores v on n, keeping the bits 0x8003; throws Error ("DRC") when |v| > kMaxEdgeValue.
void SetEdgeValue(PointNode *n, int32_t v);
// Copies the value bits (0x7FFC) of `from` onto `to`.
void CopyEdgeValue(PointNode *to, const PointNode *from);

// --- Runs (edge_bias_runs.cpp) ---

// How joined pieces take their value: the smallest, the largest, or the length-weighted mean.
enum class EdgeValueJoin { Min, Max, Mean };
// The join a user's mode number names: 0 the minimum, 1 (and any negative number) the
// maximum, 2 and up the mean.
constexpr EdgeValueJoin EdgeValueJoinOfMode(int32_t mode) {
    return mode == 0 ? EdgeValueJoin::Min : mode <= 1 ? EdgeValueJoin::Max : EdgeValueJoin::Mean;
}

// Joins, per input edge, runs of pieces whose values differ by at most `tolerance`; returns
// the number of pieces joined.
int MergeEdgeValueRuns(PointList &list, EdgeValueJoin join, int32_t guard, int32_t tolerance);
// One run, starting with the piece after q.
int MergeEdgeValueRun(PointList &list, PointNode *q, EdgeValueJoin join, int32_t guard,
                      int32_t tolerance);
// Joins the pieces p..q with the smallest (max false) or largest value; returns p.
PointNode *MergeEdgesByMinMax(PointList &list, PointNode *p, PointNode *q, bool max);
// Joins the pieces p..q with their length-weighted mean, divided by the straight distance
// p->q (the path length when that is 0), kept within the joined values; returns p.
PointNode *MergeEdgesByMean(PointList &list, PointNode *p, PointNode *q);
// The guard pieces take their inner neighbours' values, then equal neighbours are joined.
int PropagateEdgeValues(PointList &list, EdgeValueJoin join);
// Per input edge, joins the pieces into windows at least `minLength` long (an edge shorter
// than two windows becomes one piece).
int SmoothEdgeValues(PointList &list, int32_t minLength, int32_t guard, EdgeValueJoin join);

// Clean-ups that no operation calls today.
// Per input edge, one length-weighted mean over all inner pieces.
int AverageEdgeValueRuns(PointList &list, int32_t guard);
// Absorbs every piece shorter than `minLength` into a window of about that length.
int AbsorbShortEdges(PointList &list, int32_t minLength, int32_t guard);
// The same next to the marked corner q, forwards along the ring or backwards.
void AbsorbAfterCorner(PointList &list, PointNode *q, int32_t minLength, int32_t guard);
void AbsorbBeforeCorner(PointList &list, PointNode *q, int32_t minLength, int32_t guard);
// Removes pieces shorter than `minLength` by giving them a neighbour's value where the
// neighbour runs on in line; returns the number of nodes removed.
int DropTinyEdges(PointList &list, int32_t minLength);

// --- Application (edge_bias.cpp) ---

// Appends one rebuilt, simplified ring per input ring to `out`: every edge moved by its value
// along its right-hand normal (positive grows a counter-clockwise ring), moved neighbours
// met at corners, a two-point step where a straight edge changes its value. Rings that
// collapse are dropped; nodes of open chains are passed over. Visited must be clear on entry
// and is clear again on return; the input keeps its nodes and values.
void ApplyEdgeBias(PointList &in, PointList &out);
// The same for the one ring through `first`, marking its nodes Visited.
void ApplyEdgeBiasRing(PointList &in, PointNode *first, PointList &out);
// Appends one open two-point chain per edge with a non-zero value (points + 2 each).
void EmitValuedEdges(const PointList &in, PointList &out);
