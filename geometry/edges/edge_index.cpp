#include "geometry/edges/edge_index.h"

#include <algorithm>
#include <cmath>

#include "geometry/edges/edge_values.h"
#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

inline int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

inline bool IsAxisParallel(const Segment &e) {
    return e.x1 == e.x2 || e.y1 == e.y2;
}

inline int64_t Square(int64_t v) {
    return v * v;
}

// Squared distance of two points; coordinates within int32 keep it below 2^63.
inline int64_t Distance2(const Point &a, const Point &b) {
    return Square(int64_t{a.x} - b.x) + Square(int64_t{a.y} - b.y);
}

// How far a foot lies from e's start, in the Manhattan measure the facing test uses.
inline int64_t FromStart(const Segment &e, const Point &f) {
    return Abs64(int64_t{e.x1} - f.x) + Abs64(int64_t{e.y1} - f.y);
}

// The direction test of the mode, by how near to e's start the feet of a piece's ends lie.
inline bool KeepByMode(ProbeMode mode, int64_t startNear, int64_t endNear) {
    switch (mode) {
        case ProbeMode::Width:
        case ProbeMode::Space:
            return endNear < startNear;
        case ProbeMode::Enclosure:
            return startNear < endNear;
        case ProbeMode::Every:
            break;
    }
    return true;
}

inline bool Parallel(const Segment &p, const Segment &e) {
    if (e.y1 == e.y2) return p.y1 == p.y2;
    if (e.x1 == e.x2) return p.x1 == p.x2;
    return CrossSign(p.Dx(), p.Dy(), e.Dx(), e.Dy()) == 0;
}

}  // namespace

bool FeetKeptByMode(const Segment &e, ProbeMode mode, const Point &fs, const Point &fe) {
    return KeepByMode(mode, FromStart(e, fs), FromStart(e, fe));
}

Box BoxOfSegments(const Segment &a, const Segment &b) {
    // Each probe makes one: the least and most of each axis at once, not point by point.
    const Box p = a.BoundingBox(), q = b.BoundingBox();
    return Box(std::min(p.x1, q.x1), std::min(p.y1, q.y1), std::max(p.x2, q.x2),
               std::max(p.y2, q.y2));
}

EdgeProbe ProbeBeside(const Segment &e, int32_t d) {
    Segment s = e.Shifted(d);
    return EdgeProbe{Quad::BesideEdge(e, s, d > 0), BoxOfSegments(e, s)};
}

namespace {

// Whether the feet of p on e's line come no farther from e's start from p's start to its end,
// read from the places of p's ends along e (dot products with e): on one side of e's start a
// foot is rounded from its place by steps that never turn back (Segment::Foot), so that the
// end whose place lies no farther out has its foot no farther out. Exact integer signs.
bool FeetComeNoFarther(const Segment &e, const Segment &p) {
    const int turn = DotSign(p.Dx(), p.Dy(), e.Dx(), e.Dy());
    const int end = DotSign(int64_t{p.x2} - e.x1, int64_t{p.y2} - e.y1, e.Dx(), e.Dy());
    return (turn <= 0 && end >= 0) || (turn >= 0 && end <= 0);
}

// The feet of the clipped piece p on e and whether the mode keeps it. Enclosure turns away a
// piece whose feet come no farther from e's start before they are measured: most pieces of
// the edges it takes by their feet alone are such, and the feet are the dearer test.
bool KeepByFeet(const Segment &e, ProbeMode mode, const Segment &p, Point &fs, Point &fe) {
    if (mode == ProbeMode::Enclosure && FeetComeNoFarther(e, p)) return false;
    e.Feet(Point(p.x1, p.y1), Point(p.x2, p.y2), fs, fe);
    return KeepByMode(mode, FromStart(e, fs), FromStart(e, fe));
}

}  // namespace

bool KeepProbePiece(const Segment &e, const EdgeProbe &probe, ProbeMode mode, bool parallelOnly,
                    Segment &p, Point &fs, Point &fe) {
    if (parallelOnly && !Parallel(p, e)) return false;
    if (!IsAxisParallel(e) && !probe.quad.ClipSegment(p)) return false;
    return KeepByFeet(e, mode, p, fs, fe);
}

bool KeepProbePiece(const Segment &e, const EdgeProbe &probe, ProbeMode mode, bool parallelOnly,
                    Segment &p, Point &fs, Point &fe, const Segment &drawn, long double from,
                    long double to) {
    if (parallelOnly && !Parallel(p, e)) return false;
    if (!IsAxisParallel(e)) {
        Segment piece = drawn;
        if (!probe.quad.ClipSegment(piece, from, to)) return false;
        p = piece;
    }
    return KeepByFeet(e, mode, p, fs, fe);
}

bool KeepClippedPiece(const Segment &e, ProbeMode mode, bool parallelOnly, Segment &p, Point &fs,
                      Point &fe, const Segment &clipped) {
    if (parallelOnly && !Parallel(p, e)) return false;
    p = clipped;
    return KeepByFeet(e, mode, p, fs, fe);
}

void IndexSegments(const PointList &list, DBSearch &index) {
    for (PointNode *n = list.head; n; n = n->listNext) {
        const PointNode *m = n->ringNext;
        if (!m) continue;
        Box box;
        box.Extend(n->x, n->y);
        box.Extend(m->x, m->y);
        index.Insert(box, n);
    }
}

bool CutToWindow(const Segment &query, const Box &window, const Box &box, Segment &edge) {
    if (!(box.x1 < window.x2 && window.x1 < box.x2 && box.y1 < window.y2 && window.y1 < box.y2))
        return false;
    if (edge == query) return false;
    bool inside =
        box.x1 >= window.x1 && box.x2 <= window.x2 && box.y1 >= window.y1 && box.y2 <= window.y2;
    return inside || edge.OverlapsBox(window);
}

int CollectSegments(DBSearch &index, const Box &window, const Segment &query, SegmentList &out) {
    int count = 0;
    for (DBSearchNode *item = index.FirstInBox(window); item;
         item = index.NextInBox(item, window)) {
        const auto *n = static_cast<const PointNode *>(item->user);
        const PointNode *m = n->ringNext;
        Segment edge(n->x, n->y, m->x, m->y);
        if (!CutToWindow(query, window, item->GetBox(), edge)) continue;
        out.push_back(edge);
        ++count;
    }
    return count;
}

int32_t CollectLineEndNeighbours(DBSearch &index, const Segment &e, int32_t d, SegmentList &work) {
    bool found = false;
    int64_t best = 0;
    ForEachProbePiece(index, e, ProbeBeside(e, d), ProbeMode::Space, false, work,
                      [&](const Segment &p, const Point &fs, const Point &fe) {
                          int64_t toEnd = Distance2(Point(p.x2, p.y2), fe);
                          int64_t toStart = Distance2(Point(p.x1, p.y1), fs);
                          int64_t nearer = toEnd < toStart ? toEnd : toStart;
                          if (!found || nearer < best) best = nearer;
                          found = true;
                      });
    if (!found) return kNoNeighbour;
    long double root = std::sqrt(static_cast<long double>(best));
    int64_t dist = static_cast<int64_t>(root);
    // The root of a 64-bit square may be off by one either way after rounding to long double.
    while (dist > 0 && Square(dist) > best) --dist;
    while (Square(dist + 1) <= best) ++dist;
    return dist >= kNoNeighbour ? kNoNeighbour : static_cast<int32_t>(dist);
}

bool CollectEdgeNeighbours(DBSearch &index, const Segment &e, int32_t d, EdgeValueList &out, int c,
                           SegmentList &work) {
    ForEachProbePiece(index, e, ProbeBeside(e, d), ProbeMode::Space, false, work,
                      [&](const Segment &p, const Point &fs, const Point &fe) {
                          auto *seg = new EdgeValueSeg(fe.x, fe.y, fs.x, fs.y);
                          long double atStart =
                              std::sqrt(static_cast<long double>(Distance2(Point(p.x2, p.y2), fe)));
                          long double atEnd =
                              std::sqrt(static_cast<long double>(Distance2(Point(p.x1, p.y1), fs)));
                          seg->SetValues(c, RoundHalfAway(atStart), RoundHalfAway(atEnd));
                          out.Append(seg);
                      });
    return out.Count() > 0;
}
