// The booleans of axis-parallel input without the scan line's slopes: the winding counts of
// both inputs are kept per y interval in one ordered map, changed column by column by the
// vertical edges only, and the changes of the code's region are the result's vertical edges;
// the horizontal edges join them into rings as the columns are passed.
//
// Contract: ManhattanBoolean takes a list of closed rings (the second input's vertices tagged
// SecondInput) whose every edge is horizontal or vertical and longer than zero; for any other
// list, or a code other than OR1, OR, AND1, AND, DIFF, XOR and NEGATIVE, it does nothing
// and returns false, and the caller runs the general engine. Otherwise it appends to `out` the
// rings of the region the code keeps (InRegion of geometry/merge/boolean_region.h on the two
// winding counts): for codes 2-9 exactly the rings and node order the general sweep builds for
// MergeOutput::Rings, for OR1 the same region (the Relational DB lists its nodes in its own
// order, which MergeEngine::Run restores with ListAsExtracted where it can):
//   - filled rings counter-clockwise, holes clockwise as rings of their own (the region lies
//     left of every edge);
//   - no vertex where a ring runs straight on, none repeated;
//   - where two pieces of the region meet only at a corner, each edge arriving there turns
//     left: two filled pieces stay separate rings, two holes become one ring that passes the
//     corner twice;
//   - the nodes lie in `out` in (x, y) order, after whatever `out` held.
// With MergeInput::Split, as MergeEngine::Run promises for codes 2-9, every point where an
// edge of `list` meets another edge inside itself (crossing, touching or overlapping it)
// becomes a vertex of that edge, pushed at the list's head; for OR1 the list is left as it
// came. With MergeInput::Consumed nothing is split: the vertical edges are copied out and the
// list goes back to the pool before the sweep, so that the result reuses its vertices. The
// work is
// O(n log n) in the edges plus the map intervals each vertical edge spans and the meeting
// points of the split.
//
// Glossary
//   column      the vertical edges of one x, taken together: their winding steps (+1 where
//               a ring runs down, -1 where it runs up) make the column's profile over y.
//   interval    an entry of the map: from its y up to the next entry's y the counts left of
//               the coming column are the same. Entries whose counts equal those below are
//               dropped, so the map holds only the heights where something changes.
//   piece       a stretch of a column where the region differs left and right: a vertical
//               edge of the result, up when the region lies left, down when right.
//   waiting     the vertex at the west end of a horizontal edge whose east end is not found
//               yet; it waits on the map entry of its height, which cannot be dropped while
//               the region differs above and below it.
#pragma once

#include <vector>

#include "core/geom_types.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

// The boolean of `code` on the rings of `list`, appended to `out` as rings, when every edge
// is axis-parallel (see the head of this file); false, with nothing done, otherwise.
bool ManhattanBoolean(PointList &list, PointList *out, MergeOp code,
                      MergeInput input = MergeInput::Split);

// The boolean of `code` on the rings of `list` and on boxes of either input, as
// ManhattanBoolean with MergeInput::Consumed gives it for the boxes added to the list as
// counter-clockwise rings (those of `second` tagged SecondInput): the boxes go straight into
// the sweep's edges, two records a box instead of four vertices. `list`, `first` and
// `second` come back empty, their memory released before the sweep. False, with nothing
// done, when ManhattanBoolean takes neither the code nor the list, or a box is empty or
// reaches the map's floor (y = INT32_MIN).
bool ManhattanBooleanWithBoxes(std::vector<Box> &first, std::vector<Box> &second, PointList &list,
                               PointList *out, MergeOp code);

// Relists the rings of a list in (x, y) order (as ManhattanBoolean leaves them) the way the
// Relational DB's extraction lists the union of rings that meet no other ring: rings by their
// lowest-left vertex, the highest first, each from the vertex before that one backwards
// round the ring to it. Where rings of the input meet, that extraction follows the order in
// which the scan line split their edges, which no other sweep reproduces: there the rings
// still come in this order, a deterministic one.
void ListAsExtracted(PointList &rings);
