/*
 * Indexes each edge of a PointList by its bounding box, with its start node as user data, and runs
 * width, space and enclosure checks against that index. Around each input edge a probe quad,
 * shifted by the rule, gathers indexed segments in its window. The probe clips them to the quad
 * when the edge is oblique, projects their ends onto the edge, and keeps those running the way the
 * mode asks. Kept pieces become 4-point rings, and corners become boxes around the nearest point
 * found.
 */
#include "geometry/edges/check_index.h"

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

struct Probe {
    Quad quad;
    Box window;
};

// The Box of the four points of two segments.
Box BoxOf(const Segment &a, const Segment &b) {
    Box box;
    box.Extend(a.x1, a.y1);
    box.Extend(a.x2, a.y2);
    box.Extend(b.x1, b.y1);
    box.Extend(b.x2, b.y2);
    return box;
}

// Shifts e by d and takes the quad between e and its shift, on the side that d's sign picks, with
// the Box of both as the index window.
Probe EdgeProbe(const Segment &e, int32_t d) {
    Segment s = e.Shifted(d);
    return Probe{Quad::BesideEdge(e, s, d > 0), BoxOf(e, s)};
}

// How far a foot lies from e's start, in the Manhattan measure the facing test uses.
inline int64_t FromStart(const Segment &e, const Point &f) {
    return Abs64(int64_t{e.x1} - f.x) + Abs64(int64_t{e.y1} - f.y);
}

// The direction test: modes 0 and 1 keep pieces running against e, 2 those running with it,
// larger modes everything.
inline bool KeepByMode(int mode, int64_t startNear, int64_t endNear) {
    // A piece whose start's foot lies 10 from e's start and whose end's foot lies 4 runs against
    // e: modes 0 and 1 keep it and mode 2 drops it. Equal distances are dropped by both.
    if (mode <= 1) return endNear < startNear;
    if (mode == 2) return startNear < endNear;
    return true;
}

inline bool Parallel(const Segment &p, const Segment &e) {
    if (e.y1 == e.y2) return p.y1 == p.y2;
    if (e.x1 == e.x2) return p.x1 == p.x2;
    return CrossSign(p.Dx(), p.Dy(), e.Dx(), e.Dy()) == 0;
}

// Collects the pieces of the probe into `work` and calls visit(piece, footOfStart,
// footOfEnd) for each that the quad holds and the mode keeps. Returns how many were visited.
template <class Visit>
int ForEachPiece(DBSearch &index, const Segment &e, const Probe &probe, int mode, bool parallelOnly,
                 SegmentList &work, Visit visit) {
    // work is scratch shared with the callers. It is cleared on entry and again on leaving, so no
    // segment outlives one probe.
    work.clear();
    if (CollectSegments(index, probe.window, e, work) == 0) return 0;
    // For an axis-parallel e no clip is made and the window alone bounds the pieces. For an
    // oblique e, ClipSegment trims the copy p, and a false result drops it.
    const bool clip = !IsAxisParallel(e);
    int visited = 0;
    for (Segment p : work) {
        if (parallelOnly && !Parallel(p, e)) continue;
        if (clip && !probe.quad.ClipSegment(p)) continue;
        Point fs = e.Foot(Point(p.x1, p.y1)), fe = e.Foot(Point(p.x2, p.y2));
        if (!KeepByMode(mode, FromStart(e, fs), FromStart(e, fe))) continue;
        visit(p, fs, fe);
        ++visited;
    }
    work.clear();
    return visited;
}

// A closed ring of four new nodes pushed at the head of `out` in the given order.
void PushRing4(PointList &out, const Point &a, const Point &b, const Point &c, const Point &d) {
    PointNode *n0 = out.AddPoint(a), *n1 = out.AddPoint(b);
    PointNode *n2 = out.AddPoint(c), *n3 = out.AddPoint(d);
    PointNode::Link(n0, n1);
    PointNode::Link(n1, n2);
    PointNode::Link(n2, n3);
    PointNode::Link(n3, n0);
    ++out.rings;
}

enum class CheckFamily { Width, Space, Enclosure };

void CheckIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a, int32_t b,
                  int kind, CheckFamily family) {
    // The rule's magnitude: width rules may arrive negative.
    int64_t magnitude = Abs64(a);
    if (magnitude == 0) return;
    if (magnitude > INT32_MAX) magnitude = INT32_MAX;
    const int32_t amount = static_cast<int32_t>(magnitude);
    // Width shifts its probes by the negative amount and keeps pieces in mode 0. Space shifts by
    // the positive amount in mode 1, and enclosure does the same in mode 2, keeping pieces that
    // run with the edge.
    const int32_t d = family == CheckFamily::Width ? -amount : amount;
    const int mode = family == CheckFamily::Width ? 0 : family == CheckFamily::Space ? 1 : 2;
    // The squared rule caps a corner's search, so only points strictly nearer than the rule are
    // reported.
    const int64_t limit = Square(amount);
    SegmentList work;
    for (const PointNode *r = input.head; r; r = r->listNext) {
        const PointNode *s = r->ringNext;
        if (!s) continue;
        Segment edge(r->x, r->y, s->x, s->y);
        if (edge.x1 == edge.x2 && edge.y1 == edge.y2) continue;  // no direction, no side
        const int32_t ringsBefore = out.rings;
        // kind 1 checks corners only, kind 0 checks edges and corners, and kinds 2 and 3 check
        // edges only, with kind 3 keeping parallel segments alone.
        if (kind != 1) CheckEdgePair(edge, d, index, out, kind, mode, work);
        const PointNode *t = s->ringNext;
        if (kind > 1 || !t) continue;
        // Sign of the cross product of s - r and t - r, which tells which way the path turns at s.
        int turn = CrossSign(int64_t{s->x} - r->x, int64_t{s->y} - r->y, int64_t{t->x} - r->x,
                             int64_t{t->y} - r->y);
        bool probe = family == CheckFamily::Width   ? turn < 0
                     : family == CheckFamily::Space ? turn > 0
                                                    : turn > 0 && out.rings == ringsBefore;
        if (!probe) continue;
        Segment corner(s->x, s->y, 0, 0);
        edge.PointBeyond(amount, 1, corner.x2, corner.y2);
        CheckCornerPair(corner, d, limit, index, out, b, mode, work);
    }
}

}  // namespace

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

int CollectSegments(DBSearch &index, const Box &window, const Segment &query, SegmentList &out) {
    int count = 0;
    for (DBSearchNode *item = index.FirstInBox(window); item;
         item = index.NextInBox(item, window)) {
        const auto *n = static_cast<const PointNode *>(item->user);
        const PointNode *m = n->ringNext;
        Segment edge(n->x, n->y, m->x, m->y);
        if (edge == query) continue;
        Box box = item->GetBox();
        bool inside = box.x1 >= window.x1 && box.x2 <= window.x2 && box.y1 >= window.y1 &&
                      box.y2 <= window.y2;
        // A box wholly inside the window is taken at once. Otherwise the segment itself must meet
        // the window, since a diagonal's box can reach the window without the segment doing so.
        if (!inside && !edge.OverlapsBox(window)) continue;
        out.push_back(edge);
        ++count;
    }
    return count;
}

int32_t CollectLineEndNeighbours(DBSearch &index, const Segment &e, int32_t d, SegmentList &work) {
    bool found = false;
    int64_t best = 0;
    ForEachPiece(index, e, EdgeProbe(e, d), 1, false, work,
                 [&](const Segment &p, const Point &fs, const Point &fe) {
                     // These are the squared distances of the piece's ends from their feet on e's
                     // line. The smaller one is that piece's gap, and the least gap over all
                     // pieces is the result, so a best of 50 returns 7.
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
    ForEachPiece(index, e, EdgeProbe(e, d), 1, false, work,
                 [&](const Segment &p, const Point &fs, const Point &fe) {
                     // Runs from the foot of the piece's end to that of its start, so its start
                     // value is the piece end's distance from e and its end value the piece
                     // start's, each rounded half away from zero.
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

int CheckEdgePair(const Segment &e, int32_t d, DBSearch &index, PointList &out, int kind, int mode,
                  SegmentList &work) {
    return ForEachPiece(index, e, EdgeProbe(e, d), mode, kind == 3, work,
                        [&](const Segment &p, const Point &fs, const Point &fe) {
                            Point ps(p.x1, p.y1), pe(p.x2, p.y2);
                            // Space lists the four corners in the reverse order of the other
                            // modes, so its ring runs the other way round.
                            if (mode == 1)
                                PushRing4(out, pe, ps, fs, fe);
                            else
                                PushRing4(out, ps, pe, fe, fs);
                        });
}

bool CheckCornerPair(const Segment &q, int32_t d, int64_t limit, DBSearch &index, PointList &out,
                     int32_t b, int mode, SegmentList &work) {
    Segment s = q.Shifted(d);
    // The window reaches one unit behind the corner's line.
    const Probe probe{Quad::BesideEdge(q, s, d > 0), BoxOf(q.Shifted(d <= 0 ? 1 : -1), s)};
    const Point c(q.x1, q.y1);
    int64_t best = limit;
    bool found = false;
    Point nearest;
    auto consider = [&](const Point &candidate) {
        int64_t d2 = Distance2(c, candidate);
        // The comparison is strict, so a candidate at exactly the rule's distance, or one tying an
        // earlier candidate, is not taken.
        if (d2 < best) {
            best = d2;
            nearest = candidate;
            found = true;
        }
    };
    ForEachPiece(index, q, probe, mode, false, work,
                 [&](const Segment &p, const Point &, const Point &) {
                     Point g = p.Foot(c);
                     Box pb = p.BoundingBox();
                     // The foot of c on the piece's line counts only inside the piece's box;
                     // otherwise the nearer of the piece's two ends wins.
                     if (g.x >= pb.x1 && g.x <= pb.x2 && g.y >= pb.y1 && g.y <= pb.y2) {
                         consider(g);
                     } else {
                         consider(Point(p.x1, p.y1));
                         consider(Point(p.x2, p.y2));
                     }
                 });
    if (!found) return false;
    Box box;
    box.Extend(c.x, c.y);
    box.Extend(nearest.x, nearest.y);
    // Each side narrower than b grows by b both ways: c (0, 0) and nearest (3, 0) with b 5 give x
    // from -5 to 8 and y from -5 to 5.
    if (int64_t{box.x2} - box.x1 < b) {
        box.x1 = ClampCoord(int64_t{box.x1} - b);
        box.x2 = ClampCoord(int64_t{box.x2} + b);
    }
    if (int64_t{box.y2} - box.y1 < b) {
        box.y1 = ClampCoord(int64_t{box.y1} - b);
        box.y2 = ClampCoord(int64_t{box.y2} + b);
    }
    out.AddBox(box, 0);
    return true;
}

void CheckWidthIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, int kind) {
    CheckIndexed(input, index, out, a, b, kind, CheckFamily::Width);
}

void CheckSpaceIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, int kind) {
    CheckIndexed(input, index, out, a, b, kind, CheckFamily::Space);
}

void CheckEncIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a, int32_t b,
                     int kind) {
    CheckIndexed(input, index, out, a, b, kind, CheckFamily::Enclosure);
}
