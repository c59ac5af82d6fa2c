#include "geometry/checks/edge_pair_region.h"

#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

bool EmitOneWay(const Segment &a, const Segment &b, int32_t dist, PointList &out, RegionForm form) {
    Segment s = a.Shifted(dist);
    const Quad q = Quad::BesideEdge(a, s, dist >= 1);
    Segment c = b;
    if (!q.ClipSegment(c)) return false;
    // The clip rounds its crossings to the grid: a sloped edge just beyond the band (a
    // 45-degree edge less than a unit past the rounded shifted line) can come back as a piece
    // of that line. Such an edge is at least at the rule, as one on the line is.
    auto onShifted = [&s](int32_t x, int32_t y) {
        return CrossSign(s.Dx(), s.Dy(), (int64_t)x - s.x1, (int64_t)y - s.y1) == 0;
    };
    if (onShifted(c.x1, c.y1) && onShifted(c.x2, c.y2) && !onShifted(b.x1, b.y1)) return false;
    const Point fs = a.Foot(Point(c.x1, c.y1)), fe = a.Foot(Point(c.x2, c.y2));
    const RegionStart start = dist >= 1 ? RegionStart::PieceEnd : RegionStart::PieceStart;
    // An edge running the same way as a has its outside turned away from a: what lies
    // between is inside its polygon, and the ring would run clockwise, taking area away from
    // the true violations once the markers are merged. Twice the area of the ring from the
    // piece's end; the ring from its start is the same one reversed.
    const Point v[4] = {Point(c.x2, c.y2), Point(c.x1, c.y1), fs, fe};
    WideInt area2;
    for (int i = 1; i < 3; ++i) {
        int64_t ax = (int64_t)v[i].x - v[0].x, ay = (int64_t)v[i].y - v[0].y;
        int64_t bx = (int64_t)v[i + 1].x - v[0].x, by = (int64_t)v[i + 1].y - v[0].y;
        area2 += WideInt::Product(ax, by) - WideInt::Product(ay, bx);
    }
    if (start == RegionStart::PieceEnd ? area2.Sign() < 0 : area2.Sign() > 0) return false;
    AddPieceRegion(out, c, fs, fe, start, form);
    return true;
}

bool Parallel(const Segment &a, const Segment &b) {
    if (a.y1 == a.y2 && b.y1 == b.y2) return true;
    if (a.x1 == a.x2 && b.x1 == b.x2) return true;
    return CrossSign(a.Dx(), a.Dy(), b.Dx(), b.Dy()) == 0;
}

}  // namespace

void AddPieceRegion(PointList &out, const Segment &p, const Point &fs, const Point &fe,
                    RegionStart start, RegionForm form) {
    const Point ps(p.x1, p.y1), pe(p.x2, p.y2);
    PointNode *n[4];
    if (start == RegionStart::PieceEnd) {
        n[0] = out.AddPoint(pe), n[1] = out.AddPoint(ps), n[2] = out.AddPoint(fs);
        n[3] = out.AddPoint(fe);
    } else {
        n[0] = out.AddPoint(ps), n[1] = out.AddPoint(pe), n[2] = out.AddPoint(fe);
        n[3] = out.AddPoint(fs);
    }
    if (form == RegionForm::Closed) {
        for (int i = 0; i < 4; ++i) PointNode::Link(n[i], n[(i + 1) % 4]);
        ++out.rings;
    } else {
        PointNode::Link(n[0], n[1]);
        PointNode::Link(n[2], n[3]);
    }
}

bool EmitEdgePairViolation(const Segment &a, const Segment &b, int32_t dist, PointList &out,
                           RegionForm form, bool symmetric) {
    bool added = EmitOneWay(a, b, dist, out, form);
    if (symmetric && !Parallel(a, b)) added = EmitOneWay(b, a, dist, out, form) || added;
    return added;
}
