// The slits that join holes to their ring (where two vertical edges run both ways along one
// line, as the hole cut leaves them, the stretch they share), and when the chop's AND by a grid
// of tiles may leave them out and still give its rings node for node.
//
// Why: the general sweep splits a slit and the tile edges it crosses at every tile row: on a
// ring whose holes are cut in by long slits (a stack of long staggered holes) that is the slits
// times the rows. Left out, the two edges of a slit change no winding number anywhere, so the
// AND covers the same region; what they can change is how it is drawn. The rings of the AND are
// its kept edges as the sweep hands them over, linked at each point (merge_engine.h: the chain
// sink and MergeEngine::BuildRings give what the contour sink gives), the nodes at one point in
// the order their edges came, latest first, then simplified exactly. A slit left out changes
// them only where something meets it, so the checks below make sure nothing does but what can
// change no ring:
//   1. No third edge of the ring lies along it (SlitsToLeaveOut). The vertical edges of one
//      line that overlap or touch in a chain go out together, every slit of them or none;
//      where one runs on past the others, the part left over stays in the ring.
//   2. It lies on no tile column line: the tiles' vertical edges never meet it, and a tile is
//      on the same side of it all along.
//   3. No edge of the ring crosses it or touches it between its ends: the splitting sweep adds
//      no vertex on its line but where an edge of such a chain passes an end of another, and
//      with 45-degree edges none anywhere else either. Then it meets the tile rows' edges and
//      nothing else inside; each meeting is a point of two kept edges in line, which the exact
//      simplification takes out again, and its two edges are never kept (the same winding on
//      both sides).
//   4. With edges at any angle, no edge of the ring comes within a pixel of the unit pixel of
//      a point where it crosses a tile row: snap rounding makes those pixels hot, and would
//      bend such an edge (moved by up to a pixel by other hot pixels) through them only when
//      the slit is there. Hot pixels on the slit's line only cut it there. Without edges at any
//      angle only crossings off the grid are hot, and with 3 the ring and the tiles have none.
//   5. At a point where four or more kept edges meet, their order of hand-over is the same
//      (SlitsKeepEdgeOrder). A column hands its edges over as they leave the line at its
//      points by rising y, then its vertical ones; an edge leaves at its right end, and one
//      that a slit crosses leaves at the crossing instead, earlier. So edges ending at the
//      point keep their order unless it lies on a slit, vertical ones unless its column holds
//      one; two running right keep theirs when the columns they may leave in (from the first
//      slit crossing one to its right end) do not meet, or both leave at their right ends in
//      one column at points apart or at one point off every slit.
// Slits failing 1 to 4 stay in the ring; a phase failing 5 is chopped with every slit.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/points/point_system.h"

// One slit by where it lies: the vertical segment x, from lo to hi (lo < hi).
struct HoleSlit {
    int32_t x, lo, hi;
};

// The grid of a chop: tile a x b from (x0, y0), `columns` by `rows` tiles, its lines clamped to
// coordinates as the tiles are.
struct ChopGrid {
    int64_t x0, y0, a, b, columns, rows;
};

// The slits of the closed ring through `start` that pass checks 1 to 4 for the grid, sorted by
// x, then lo. The ring is left as it was (its Visited marks too).
std::vector<HoleSlit> SlitsToLeaveOut(PointNode *start, const ChopGrid &grid);

// Takes the slits of `slits` (sorted as SlitsToLeaveOut returns them) out of the rings of
// `list`: the edges along them are cut at one another's ends, the pieces along a slit are
// freed and the ring goes on from where one arrived to where the other left; every vertex off
// the slits keeps its edge and its place in the list. Returns the slits taken out, in order.
std::vector<HoleSlit> TakeOutSlits(PointList &list, const std::vector<HoleSlit> &slits);

// Check 5 on the kept edges of the AND without `taken` (two-node chains, as the chain sink
// gives them). Gives up, returning false, when the slits it would look through pass a bound
// linear in the input.
bool SlitsKeepEdgeOrder(const PointList &chains, const std::vector<HoleSlit> &taken);
