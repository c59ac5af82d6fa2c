#include "geometry/checks/checks.h"

#include <cstdlib>

#include "core/db_search.h"
#include "geometry/checks/check_sweeps.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/checks/polygon_checks.h"
#include "geometry/edges/edge_index.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/merge/whole_polygons.h"
#include "geometry/outline/ring_offset.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/packed_list.h"
#include "geometry/points/point_order.h"

namespace {

// The facing-edge markers: for every edge E of the subject, each indexed segment C within the
// amount on the side `sign` gives the ring between C and its projection on E's line when C
// runs against E (`against`) or along it, from C's end or from its start as `start` says.
void FacingMarkers(const PointList &subject, DBSearch &index, int32_t d, int sign, bool against,
                   RegionStart start, PointList &out) {
    SegmentList work;
    for (const PointNode *n = subject.head; n; n = n->listNext) {
        const PointNode *m = n->ringNext;
        if (!m) continue;
        Segment e(n->x, n->y, m->x, m->y);
        Segment s = e.Shifted(sign > 0 ? d : -d);
        Box query(e.x1, e.y1, e.x1, e.y1);
        query.Extend(e.x2, e.y2);
        query.Extend(s.x1, s.y1);
        query.Extend(s.x2, s.y2);
        const Quad q = Quad::BesideEdge(e, s, sign > 0);
        work.clear();
        CollectSegments(index, query, e, work);
        const bool axis = e.x1 == e.x2 || e.y1 == e.y2;
        for (Segment c : work) {
            if (!axis && !q.ClipSegment(c)) continue;
            Point p1 = e.Foot(Point(c.x1, c.y1)), p2 = e.Foot(Point(c.x2, c.y2));
            int64_t d1 = std::llabs((int64_t)e.x1 - p1.x) + std::llabs((int64_t)e.y1 - p1.y);
            int64_t d2 = std::llabs((int64_t)e.x1 - p2.x) + std::llabs((int64_t)e.y1 - p2.y);
            if (against ? !(d1 > d2) : !(d1 < d2)) continue;
            AddPieceRegion(out, c, p1, p2, start, RegionForm::Closed);
        }
    }
}

// The inner rings inside the outer layer (X) and those not inside it (Y); `outer` is used up.
void SplitByInside(PointList &outer, PointList &inner, PointList &x, PointList &y) {
    outer.SetFlags(PointNode::SecondInput);
    outer.Append(inner);
    MergeEngine::BuildRelationalDB(&outer);
    MergeEngine::SelectByRelation(&outer, &x, MergeOp::INSIDE, false);
    MergeEngine::SelectByRelation(&outer, &y, MergeOp::INSIDE, true);
    outer.Clear();
}

void Union(PointList &list, PointList &out) {
    if (!list.head) return;
    MergeEngine::Run(&list, &out, MergeOp::OR1, MergeOutput::Rings);
    list.Clear();
}

// Two layers for one plane sweep: `tagged` marked as the second input, `other`'s vertices
// added to `into` (one of the two) and sorted.
void JoinForSweep(PointList &into, PointList &other, PointList &tagged) {
    tagged.SetFlags(PointNode::SecondInput);
    const int32_t added = into.points;
    into.Append(other);
    SortAddedPoints(into, added);
}

// An inner layer checked against the enclosing one as drawn: the polygons leaving it go to
// `markers` whole, the margins of those inside are measured against `outer`, emptied after.
void EncloseAsDrawn(const CheckRule &rule, PointList &in, PointList &outer, PointList &drawn,
                    PointList &markers) {
    // Two copies of the layer as merged wait packed while the relation is built, the pool's
    // peak, instead of standing beside it as nodes.
    PackedList innerCopy, wholeCopy;
    {
        PointList copy;
        in.CopyAll(copy);
        innerCopy.Pack(copy);
        wholeCopy.Pack(copy);
        copy.Clear();
    }
    PointList x, y;
    if (!drawn.head) outer.CopyAll(drawn);
    SplitByInside(drawn, in, x, y);
    // A polygon is inside or not as a whole: a hole of one leaving the enclosing layer, or a
    // part meeting it at a point, goes with it. Which rings make a polygon is read from the
    // inner layer as merged, before the relation split its edges. Each list goes back to the
    // pool once it has served, so that the next copies take its nodes.
    PointList whole;
    bool anyInside = x.head != nullptr;
    if (y.head) {
        PointList inner;
        innerCopy.Unpack(inner);
        LayerPolygons polygons(inner);
        if (x.head) TakeWholePolygons(polygons, y, x);
        // Only whether any polygon is inside counts now: its rings go back before the
        // margins' markers are made.
        anyInside = x.head != nullptr;
        x.Clear();
        // The relation split the edges of both kinds where the enclosing layer's crossed them,
        // at points rounded to the grid, which moves an oblique edge by up to half a unit: the
        // margins are measured on the polygons inside as merged, and a polygon leaving is
        // reported as merged, its rings and holes as drawn. What remains of the layer once the
        // polygons leaving are taken out is those inside; what remains of a second copy once
        // those inside are taken out is those leaving.
        PointList leaving, inside;
        y.CopyAll(leaving);
        wholeCopy.Unpack(whole);
        TakeWholePolygons(polygons, leaving, whole);
        leaving.Clear();
        y.Clear();
        inner.CopyAll(y);
        inner.Clear();
        whole.CopyAll(inside);
        TakeWholePolygons(polygons, inside, y);
        inside.Clear();
    } else {
        innerCopy = PackedList();
        wholeCopy.Unpack(whole);
    }
    x.Clear();
    Union(y, markers);
    if (anyInside && rule.distance > 0) {
        ProbeMarkers probed;
        CheckEncBetween(whole, outer, probed, rule.distance, rule.grid, rule.kind);
        whole.Clear();
        outer.Clear();
        probed.LayInto(markers);
    }
    whole.Clear();
}

}  // namespace

CheckKind CheckKindOf(int32_t kind) {
    if (kind < 0) return CheckKind::EdgesAndCorners;
    if (kind > 3) return CheckKind::EdgesOnly;
    return static_cast<CheckKind>(kind);
}

bool SweptTogether(const PointList &a, const PointList &b) {
    return a.Classify() == AngleClass::Manhattan && b.Classify() == AngleClass::Manhattan;
}

void CheckOneLayer(const CheckRule &rule, PointList &layer, PointList &markers) {
    const int32_t d = rule.distance;
    const CheckKind k = rule.kind;
    const bool width = rule.relation == CheckRelation::Width;
    if (d > 0) {
        // Edges at other angles than 0, 45 and 90 degrees can face each other further apart in
        // y than the 45-degree width sweep looks, so a width check of edges only probes edge by
        // edge whatever the angles.
        const AngleClass cls = !width || ChecksCorners(k) ? layer.Classify() : AngleClass::AnyAngle;
        if (cls != AngleClass::AnyAngle) {
            SortAddedPoints(layer, 0);
            if (cls == AngleClass::Manhattan) {
                if (width)
                    SweepWidthManhattan(layer, markers, -d, rule.grid, RegionForm::Closed, k);
                else
                    SweepSpaceManhattan(layer, markers, d, rule.grid, RegionForm::Closed, k, false);
            } else if (width) {
                SweepWidth45(layer, markers, -d, rule.grid, RegionForm::Closed, k);
            } else {
                SweepSpace45(layer, markers, d, rule.grid, RegionForm::Closed, k, false);
            }
        } else {
            // The markers are laid once the layer's nodes are back in the pool, which they
            // take again instead of growing it.
            ProbeMarkers probed;
            if (width)
                CheckWidthWithinPolygons(layer, probed, d, rule.grid, k);
            else
                CheckSpaceIndexed(layer, layer, probed, d, rule.grid, k);
            layer.Clear();
            probed.LayInto(markers);
        }
    }
    layer.Clear();
}

void CheckSpaceBetweenLayers(const CheckRule &rule, PointList &first, PointList &second,
                             PointList &markers) {
    const int32_t d = rule.distance;
    const AngleClass ca = first.Classify(), cb = second.Classify();
    if (d > 0 && ca != AngleClass::AnyAngle && cb != AngleClass::AnyAngle) {
        JoinForSweep(first, second, second);
        if (ca == AngleClass::FortyFive || cb == AngleClass::FortyFive)
            SweepSpace45(first, markers, d, rule.grid, RegionForm::Closed, rule.kind, true);
        else
            SweepSpaceManhattan(first, markers, d, rule.grid, RegionForm::Closed, rule.kind, true);
    } else if (d > 0) {
        ProbeMarkers probed;
        CheckSpaceBetween(first, second, probed, d, rule.grid, rule.kind);
        first.Clear();
        second.Clear();
        probed.LayInto(markers);
    }
    first.Clear();
    second.Clear();
}

void CheckEnclosure(const CheckRule &rule, PointList &inner, PointList &outer,
                    PointList &drawnOuter, PointList &markers) {
    if (rule.distance > 0 && inner.Classify() == AngleClass::Manhattan &&
        outer.Classify() == AngleClass::Manhattan) {
        drawnOuter.Clear();
        JoinForSweep(outer, inner, outer);
        SweepEnc(outer, markers, rule.distance, rule.grid, RegionForm::Closed, rule.kind);
    } else {
        EncloseAsDrawn(rule, inner, outer, drawnOuter, markers);
    }
    inner.Clear();
    outer.Clear();
}

void CheckFacingEdges(PointList &layer, int32_t distance, int32_t grid, bool outward,
                      const Box &area, PointList &markers) {
    layer.Simplify(grid);
    DBSearch index(area);
    IndexSegments(layer, index);
    if (distance > 0)
        FacingMarkers(layer, index, distance, outward ? 1 : -1, true,
                      outward ? RegionStart::PieceEnd : RegionStart::PieceStart, markers);
    index.Clear();
    layer.Clear();
}

void CheckFacingEnclosure(PointList &inner, PointList &outer, int32_t distance, int32_t grid,
                          const Box &area, PointList &markers) {
    inner.Simplify(grid);
    outer.Simplify(grid);
    PointList tagged, x, y;
    outer.CopyAll(tagged);
    SplitByInside(tagged, inner, x, y);
    Union(y, markers);
    if (x.head && distance > 0) {
        DBSearch index(area);
        IndexSegments(outer, index);
        FacingMarkers(x, index, distance, 1, false, RegionStart::PieceStart, markers);
        index.Clear();
    }
    x.Clear();
    outer.Clear();
}

void QuickSpace(PointList &layer, int32_t half, const Box &area, PointList &markers) {
    CheckAcute(layer, &markers, AcuteVertices::Reflex, half, &area);
    PointList grown;
    SizeCheckRing(layer, grown, half, true);
    layer.Clear();
    if (grown.head) MergeEngine::Run(&grown, &markers, MergeOp::AND1, MergeOutput::Rings);
    grown.Clear();
}

void QuickWidth(PointList &layer, int32_t half, const Box &area, PointList &markers) {
    CheckAcute(layer, &markers, AcuteVertices::Convex, half, &area);
    // Each ring shrunk on its own and left unmerged: where a part is narrower than twice half,
    // its moved edges pass each other and the ring turns over there, enclosing that region
    // with negative winding.
    PointList shrunk;
    OffsetEachRing(layer, shrunk, -half);
    layer.Clear();
    if (shrunk.head) MergeEngine::Run(&shrunk, &markers, MergeOp::NEGATIVE, MergeOutput::Rings);
    shrunk.Clear();
}

void QuickEnclosure(PointList &inner, PointList &outer, int32_t amount, PointList &markers) {
    PointList grown, x, y;
    SizeCheckRing(inner, grown, amount, true);
    inner.Clear();
    SplitByInside(outer, grown, x, y);
    x.Clear();
    Union(y, markers);
}
