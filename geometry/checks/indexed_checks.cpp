#include "geometry/checks/indexed_checks.h"

#include "geometry/checks/edge_pair_region.h"
#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

inline int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

inline int64_t Square(int64_t v) {
    return v * v;
}

// Squared distance of two points; coordinates within int32 keep it below 2^63.
inline int64_t Distance2(const Point &a, const Point &b) {
    return Square(int64_t{a.x} - b.x) + Square(int64_t{a.y} - b.y);
}

// `mode` names the check: Width, Space or Enclosure.
void CheckIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a, int32_t b,
                  CheckKind kind, ProbeMode mode) {
    // The rule's magnitude: width rules may arrive negative.
    int64_t magnitude = Abs64(a);
    if (magnitude == 0) return;
    if (magnitude > INT32_MAX) magnitude = INT32_MAX;
    const int32_t amount = static_cast<int32_t>(magnitude);
    const int32_t d = mode == ProbeMode::Width ? -amount : amount;
    const int64_t limit = Square(amount);
    SegmentList work;
    for (const PointNode *r = input.head; r; r = r->listNext) {
        const PointNode *s = r->ringNext;
        if (!s) continue;
        Segment edge(r->x, r->y, s->x, s->y);
        if (edge.x1 == edge.x2 && edge.y1 == edge.y2) continue;  // no direction, no side
        const int32_t ringsBefore = out.rings;
        if (ChecksEdges(kind)) CheckEdgePair(edge, d, index, out, kind, mode, work);
        const PointNode *t = s->ringNext;
        if (!ChecksCorners(kind) || !t) continue;
        int turn = CrossSign(int64_t{s->x} - r->x, int64_t{s->y} - r->y, int64_t{t->x} - r->x,
                             int64_t{t->y} - r->y);
        bool probe = mode == ProbeMode::Width   ? turn < 0
                     : mode == ProbeMode::Space ? turn > 0
                                                : turn > 0 && out.rings == ringsBefore;
        if (!probe) continue;
        Segment corner(s->x, s->y, 0, 0);
        edge.PointBeyond(amount, 1, corner.x2, corner.y2);
        CheckCornerPair(corner, d, limit, index, out, b, mode, work);
    }
}

}  // namespace

int CheckEdgePair(const Segment &e, int32_t d, DBSearch &index, PointList &out, CheckKind kind,
                  ProbeMode mode, SegmentList &work) {
    // Counter-clockwise from the piece's end where it faces e from the right (space); from
    // its start where it faces e from the left (width) or runs with e (enclosure).
    const RegionStart start =
        mode == ProbeMode::Space ? RegionStart::PieceEnd : RegionStart::PieceStart;
    return ForEachProbePiece(index, e, ProbeBeside(e, d), mode,
                             kind == CheckKind::ParallelEdgesOnly, work,
                             [&](const Segment &p, const Point &fs, const Point &fe) {
                                 AddPieceRegion(out, p, fs, fe, start, RegionForm::Closed);
                             });
}

bool CheckCornerPair(const Segment &q, int32_t d, int64_t limit, DBSearch &index, PointList &out,
                     int32_t b, ProbeMode mode, SegmentList &work) {
    Segment s = q.Shifted(d);
    // The window reaches one unit behind the corner's line.
    const EdgeProbe probe{Quad::BesideEdge(q, s, d > 0),
                          BoxOfSegments(q.Shifted(d <= 0 ? 1 : -1), s)};
    const Point c(q.x1, q.y1);
    int64_t best = limit;
    bool found = false;
    Point nearest;
    auto consider = [&](const Point &candidate) {
        int64_t d2 = Distance2(c, candidate);
        if (d2 < best) {
            best = d2;
            nearest = candidate;
            found = true;
        }
    };
    ForEachProbePiece(index, q, probe, mode, false, work,
                      [&](const Segment &p, const Point &, const Point &) {
                          Point g = p.Foot(c);
                          Box pb = p.BoundingBox();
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
                       int32_t b, CheckKind kind) {
    CheckIndexed(input, index, out, a, b, kind, ProbeMode::Width);
}

void CheckSpaceIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, CheckKind kind) {
    CheckIndexed(input, index, out, a, b, kind, ProbeMode::Space);
}

void CheckEncIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a, int32_t b,
                     CheckKind kind) {
    CheckIndexed(input, index, out, a, b, kind, ProbeMode::Enclosure);
}
