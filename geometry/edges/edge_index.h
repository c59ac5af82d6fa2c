// A box index of a layer's edges at any angle and the neighbour queries on it: the indexed
// edges in a window, the pieces of them inside the probe quad beside an edge, the facing
// distance of a line end and the facing neighbours of an edge as edge value segments. The
// indexed checks (geometry/checks/indexed_checks.h) probe with the same pieces.
//
// Glossary
//   edge        a PointNode and its ring next; an index item holds the start node.
//   probe quad  for an edge e and a distance d: e and its copy shifted by d (positive to the
//               right of e), counter-clockwise; its window is the Box of its four points.
//   piece       an indexed edge cut to a window (and, for an oblique probe, to its quad).
//   foot        a point projected on the probed edge's line, rounded half away from zero.
//   facing      a piece runs against the probed edge: the foot of its end is strictly nearer
//               (Manhattan) to the edge's start than the foot of its start.
//   mode        which pieces a probe keeps, by their direction against the probed edge
//               (ProbeMode).
//
// Contract: the index does not own or copy the geometry; the PointList must stay unchanged
// while the index is in use, and the caller clears the index. Nodes without a ring next
// (the ends of open chains, as edge layers hold) are neither indexed nor probed. Squared
// distances are formed in 64 bits, so any distance in database units is measured. Nothing
// here reports an error: an empty input or index adds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/db_search.h"
#include "geometry/points/point_system.h"
#include "geometry/points/segment.h"

class EdgeValueList;

// The work list of the queries; one is reused from probe to probe (cleared, never shrunk).
using SegmentList = std::vector<Segment>;

// Returned by CollectLineEndNeighbours when nothing faces the edge (INT_MAX - 1).
constexpr int32_t kNoNeighbour = 2147483646;

// Inserts one item per node that has a ring next: the box of the edge, the node as user.
void IndexSegments(const PointList &list, DBSearch &index);

// Appends to `out` the indexed edges whose boxes overlap the window strictly, cut to the
// window, leaving out the query edge itself (same start and end; its reverse is kept) and
// edges that only run along the window's border. Returns how many it appended.
int CollectSegments(DBSearch &index, const Box &window, const Segment &query, SegmentList &out);

// CollectSegments' test of one edge with the given box: true when the edge is not the query,
// its box overlaps the window strictly and it does not only run along the window's border;
// the edge is then cut to the window in place (it may be partly cut when false).
bool CutToWindow(const Segment &query, const Box &window, const Box &box, Segment &edge);

// The distance (truncated) from e to the nearest facing piece within d on the side of d
// (positive: right of e), measured from the piece's ends to their feet on e; kNoNeighbour
// when nothing faces e. `work` is the reused work list.
int32_t CollectLineEndNeighbours(DBSearch &index, const Segment &e, int32_t d, SegmentList &work);

// Appends to `out` one segment per facing piece within d of e: from the foot of the piece's
// end to the foot of its start (along e's direction), channel c holding the distance at each
// end (rounded half away from zero). True when `out` holds any segment afterwards.
bool CollectEdgeNeighbours(DBSearch &index, const Segment &e, int32_t d, EdgeValueList &out, int c,
                           SegmentList &work);

// Width and space keep the pieces running against the probed edge (facing it across the
// inside or the outside), enclosure those running with it, Every all of them.
enum class ProbeMode : uint8_t { Width, Space, Enclosure, Every };

// The mode's test of a piece by the feet of its start and end on e's line, as KeepProbePiece
// makes it.
bool FeetKeptByMode(const Segment &e, ProbeMode mode, const Point &fs, const Point &fe);

// The quad a probe keeps pieces in and the window the index is asked for.
struct EdgeProbe {
    Quad quad;
    Box window;
};

// The Box of the four points of two segments.
Box BoxOfSegments(const Segment &a, const Segment &b);

// The probe of e shifted by d: its quad and the Box of e and the shifted copy.
EdgeProbe ProbeBeside(const Segment &e, int32_t d);

// Whether the probe keeps the indexed edge piece p (already cut to the probe's window): for
// an oblique e, p is cut to the quad in place; the mode tests its direction against e, and
// `parallelOnly` keeps only pieces parallel to e. On true, fs and fe are the feet of p's
// start and end on e's line; on false they may be left unset.
bool KeepProbePiece(const Segment &e, const EdgeProbe &probe, ProbeMode mode, bool parallelOnly,
                    Segment &p, Point &fs, Point &fe);
// The same for a piece p cut from the edge `drawn` once already: for an oblique e the piece
// kept is `drawn` cut to the quad and to the span [from, to] of its parameter at once, each end
// rounded once, where clipping the rounded p again could leave its ends more than a unit off
// the edge as drawn.
bool KeepProbePiece(const Segment &e, const EdgeProbe &probe, ProbeMode mode, bool parallelOnly,
                    Segment &p, Point &fs, Point &fe, const Segment &drawn, long double from,
                    long double to);
// The same where the caller has made that cut of `drawn` already (Quad::ClipSegment with the
// span, succeeding): `clipped` is taken for p as it stands, not cut again.
bool KeepClippedPiece(const Segment &e, ProbeMode mode, bool parallelOnly, Segment &p, Point &fs,
                      Point &fe, const Segment &clipped);

// Calls visit(piece, footOfStart, footOfEnd) for every piece of the indexed edges in the
// probe of e that KeepProbePiece keeps. `work` is the reused work list. Returns how many it
// visited.
template <class Visit>
int ForEachProbePiece(DBSearch &index, const Segment &e, const EdgeProbe &probe, ProbeMode mode,
                      bool parallelOnly, SegmentList &work, Visit visit) {
    work.clear();
    CollectSegments(index, probe.window, e, work);
    int visited = 0;
    for (Segment p : work) {
        Point fs, fe;
        if (!KeepProbePiece(e, probe, mode, parallelOnly, p, fs, fe)) continue;
        visit(p, fs, fe);
        ++visited;
    }
    work.clear();
    return visited;
}
