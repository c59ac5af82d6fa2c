#include "engine/check_ops.h"

#include <cstdlib>
#include <functional>

#include "core/db_search.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/operation_frame.h"
#include "engine/run_log.h"
#include "engine/width_by_outline.h"
#include "geometry/checks/check_sweeps.h"
#include "geometry/checks/edge_pair_region.h"
#include "geometry/checks/indexed_checks.h"
#include "geometry/checks/polygon_checks.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/merge/whole_polygons.h"
#include "geometry/outline/clipping.h"
#include "geometry/outline/ring_offset.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/point_order.h"
#include "layoutdb/layer_key.h"

namespace {

// The kind a check command takes, numbered as CheckKind is; every integer names one, as the
// guide says: a negative kind acts as 0, one above 3 as 2.
CheckKind CheckKindOf(int32_t kind) {
    if (kind < 0) return CheckKind::EdgesAndCorners;
    if (kind > 3) return CheckKind::EdgesOnly;
    return static_cast<CheckKind>(kind);
}

// The check frame around a command's own computation: the work fills `result` and says by
// how much the op layers are grown when the markers are cut to them in hierarchical mode.
int32_t RunCheck(API &api, LayerOperation &op, const char *name, RunCounter counter,
                 const std::function<int32_t(OperationWork &)> &body) {
    op.processStarts = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        int32_t restrict = body(work);
        PointList &result = work.result;
        if (result.head) {
            if (api.hierarchical)
                api.RestrictToOpLayers(restrict, result);
            else if (api.tech.areaMargin != 0)
                ClipToBox(result, api.areaBox, false);
        }
        if (result.head) {
            if (api.Verbose()) PrintMessage("  %s violation vertices = %d\n", name, result.points);
            api.runCounters[counter] += result.points;
        }
    });
}

// The first layer in `input`, the second gathered on its own, untagged.
LayerOperation TwoLayers(int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.moreInputs.push_back({layer2, datatype2});
    return op;
}

int32_t OneNm(API &api) {
    return api.ToDBUnits(1.0);
}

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

// Two layers checked by one plane sweep, which sorts their vertices, need only the regions of
// their merges; either at other angles sends both to the checks that read rings.
MergedRings SweptTogether(const PointList &a, const PointList &b) {
    return a.Classify() == AngleClass::Manhattan && b.Classify() == AngleClass::Manhattan
               ? MergedRings::RegionOnly
               : MergedRings::AsRelationalDB;
}

void Union(PointList &list, PointList &out) {
    if (!list.head) return;
    MergeEngine::Run(&list, &out, MergeOp::OR1, MergeOutput::Rings);
    list.Clear();
}

}  // namespace

int32_t SPACE(API &api, int32_t layer1, int32_t datatype1, int32_t amount, int32_t kind) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sSPACE {%d %d} %d\n", TimeStamp(), layer1, datatype1, amount);
    };
    return RunCheck(api, op, "SPACE", kSpaceViolations, [&](OperationWork &work) {
        PointList &l = work.input;
        MergeLibraryInput(layer1, l, MergedRings::RegionOnly);
        const int32_t d = api.ToDBUnits(amount);
        const CheckKind k = CheckKindOf(kind);
        if (d > 0) {
            const AngleClass cls = l.Classify();
            if (cls != AngleClass::AnyAngle) {
                SortAddedPoints(l, 0);
                if (cls == AngleClass::Manhattan)
                    SweepSpaceManhattan(l, work.result, d, OneNm(api), RegionForm::Closed, k,
                                        false);
                else
                    SweepSpace45(l, work.result, d, OneNm(api), RegionForm::Closed, k, false);
            } else {
                CheckSpaceIndexed(l, l, work.result, d, OneNm(api), k);
            }
        }
        l.Clear();
        return d;
    });
}

int32_t SPACE2(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
               int32_t amount, int32_t kind) {
    LayerOperation op = TwoLayers(layer1, datatype1, layer2, datatype2);
    op.everyInputRequired = true;
    op.headline = [&] {
        PrintMessage("\n%sSPACE {%d %d} {%d %d} %d\n", TimeStamp(), layer1, datatype1, layer2,
                     datatype2, amount);
    };
    return RunCheck(api, op, "SPACE", kSpaceViolations, [&](OperationWork &work) {
        PointList &a = work.input, &b = work.moreInputs[0];
        const MergedRings rings = SweptTogether(a, b);
        MergeLibraryInput(layer1, a, rings);
        MergeLibraryInput(layer2, b, rings);
        const int32_t d = api.ToDBUnits(amount);
        const CheckKind k = CheckKindOf(kind);
        const AngleClass ca = a.Classify(), cb = b.Classify();
        if (d <= 0) {
        } else if (ca != AngleClass::AnyAngle && cb != AngleClass::AnyAngle) {
            b.SetFlags(PointNode::SecondInput);
            const int32_t first = a.points;
            a.Append(b);
            SortAddedPoints(a, first);
            if (ca == AngleClass::FortyFive || cb == AngleClass::FortyFive)
                SweepSpace45(a, work.result, d, OneNm(api), RegionForm::Closed, k, true);
            else
                SweepSpaceManhattan(a, work.result, d, OneNm(api), RegionForm::Closed, k, true);
        } else {
            CheckSpaceBetween(a, b, work.result, d, OneNm(api), k);
        }
        a.Clear();
        b.Clear();
        return d;
    });
}

int32_t WIDTH(API &api, int32_t layer1, int32_t datatype1, int32_t amount, int32_t kind) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sWIDTH {%d %d} %d\n", TimeStamp(), layer1, datatype1, amount);
    };
    return RunCheck(api, op, "WIDTH", kWidthViolations, [&](OperationWork &work) {
        PointList &l = work.input;
        const CheckKind k = CheckKindOf(kind);
        MergeLibraryInput(layer1, l,
                          ChecksCorners(k) ? MergedRings::RegionOnly : MergedRings::AsRelationalDB);
        const int32_t d = api.ToDBUnits(amount);
        if (d > 0 && !ChecksCorners(k) && (IsLibraryLayer(layer1) || !l.HasOpenChains())) {
            // Closed rings only (a library layer is merged): each distinct outline is
            // checked once and its markers repeated where it occurs.
            CheckWidthByOutline(l, work.result, d, OneNm(api), k);
        } else if (d > 0) {
            // Edges at other angles than 0, 45 and 90 degrees can face each other further
            // apart in y than the 45-degree sweep looks, so such layers are probed edge by
            // edge like the edges-only kinds.
            const AngleClass cls = ChecksCorners(k) ? l.Classify() : AngleClass::AnyAngle;
            if (cls != AngleClass::AnyAngle) {
                SortAddedPoints(l, 0);
                if (cls == AngleClass::Manhattan)
                    SweepWidthManhattan(l, work.result, -d, OneNm(api), RegionForm::Closed, k);
                else
                    SweepWidth45(l, work.result, -d, OneNm(api), RegionForm::Closed, k);
            } else {
                CheckWidthIndexed(l, l, work.result, d, OneNm(api), k);
            }
        }
        l.Clear();
        return 0;
    });
}

int32_t Enc(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
            int32_t amount, int32_t kind) {
    LayerOperation op = TwoLayers(layer1, datatype1, layer2, datatype2);
    op.headline = [&] {
        PrintMessage("\n%sENC {%d %d} {%d %d} %d\n", TimeStamp(), layer1, datatype1, layer2,
                     datatype2, amount);
    };
    return RunCheck(api, op, "ENC", kEncViolations, [&](OperationWork &work) {
        PointList &in = work.input, &out = work.moreInputs[0];
        const int32_t d = api.ToDBUnits(amount);
        const MergedRings rings = d > 0 ? SweptTogether(in, out) : MergedRings::AsRelationalDB;
        MergeLibraryInput(layer1, in, rings);
        // The enclosing layer as drawn decides what is inside: merged on its own first, the
        // crossings of its shapes would be rounded to the grid apart from the inner layer's
        // edges, and an inner shape drawn on an enclosing one's edge could poke out of the
        // merged outline by a fraction of a unit and count as leaving it.
        PointList drawn;
        if (IsLibraryLayer(layer2) && rings != MergedRings::RegionOnly) out.CopyAll(drawn);
        MergeLibraryInput(layer2, out, rings);
        const CheckKind k = CheckKindOf(kind);
        if (d > 0 && in.Classify() == AngleClass::Manhattan &&
            out.Classify() == AngleClass::Manhattan) {
            drawn.Clear();
            out.SetFlags(PointNode::SecondInput);
            const int32_t first = out.points;
            out.Append(in);
            SortAddedPoints(out, first);
            SweepEnc(out, work.result, d, OneNm(api), RegionForm::Closed, k);
            out.Clear();
            return d;
        }
        PointList inner, whole, x, y;
        in.CopyAll(inner);
        in.CopyAll(whole);
        if (!drawn.head) out.CopyAll(drawn);
        SplitByInside(drawn, in, x, y);
        // A polygon is inside or not as a whole: a hole of one leaving the enclosing layer,
        // or a part meeting it at a point, goes with it. Which rings make a polygon is read
        // from the inner layer as merged, before the relation split its edges.
        if (y.head) {
            LayerPolygons polygons(inner);
            if (x.head) TakeWholePolygons(polygons, y, x);
            // The relation split the edges of both kinds where the enclosing layer's crossed
            // them, at points rounded to the grid, which moves an oblique edge by up to half a
            // unit: the margins are measured on the polygons inside as merged, and a polygon
            // leaving is reported as merged, its rings and holes as drawn. What remains of the
            // layer once the polygons leaving are taken out is those inside; what remains of
            // a second copy once those inside are taken out is those leaving.
            PointList leaving, inside;
            y.CopyAll(leaving);
            TakeWholePolygons(polygons, leaving, whole);
            leaving.Clear();
            y.Clear();
            inner.CopyAll(y);
            whole.CopyAll(inside);
            TakeWholePolygons(polygons, inside, y);
            inside.Clear();
        }
        inner.Clear();
        Union(y, work.result);
        if (x.head && d > 0) CheckEncBetween(whole, out, work.result, d, OneNm(api), k);
        x.Clear();
        whole.Clear();
        out.Clear();
        return d;
    });
}

namespace {

// The facing-edge check of one layer: space looks outward and grows its markers' op-layer
// restriction by the amount, width looks inward and restricts by nothing.
int32_t FacingCheck(API &api, const char *name, RunCounter counter, int32_t layer1,
                    int32_t datatype1, int32_t amount, int sign, RegionStart start) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%s%s {%d %d} %d\n", TimeStamp(), name, layer1, datatype1, amount);
    };
    return RunCheck(api, op, name, counter, [&](OperationWork &work) {
        PointList &l = work.input;
        MergeLibraryInput(layer1, l);
        l.Simplify(OneNm(api));
        const int32_t d = api.ToDBUnits(amount);
        DBSearch index(api.MarginBox());
        IndexSegments(l, index);
        if (d > 0) FacingMarkers(l, index, d, sign, true, start, work.result);
        index.Clear();
        l.Clear();
        return sign > 0 ? d : 0;
    });
}

}  // namespace

int32_t CSPACE(API &api, int32_t layer1, int32_t datatype1, int32_t amount) {
    return FacingCheck(api, "CSPACE", kSpaceViolations, layer1, datatype1, amount, 1,
                       RegionStart::PieceEnd);
}

int32_t CWIDTH(API &api, int32_t layer1, int32_t datatype1, int32_t amount) {
    return FacingCheck(api, "CWIDTH", kWidthViolations, layer1, datatype1, amount, -1,
                       RegionStart::PieceStart);
}

int32_t CEnc(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
             int32_t amount) {
    LayerOperation op = TwoLayers(layer1, datatype1, layer2, datatype2);
    op.headline = [&] {
        PrintMessage("\n%sCENC {%d %d} {%d %d} %d\n", TimeStamp(), layer1, datatype1, layer2,
                     datatype2, amount);
    };
    return RunCheck(api, op, "CENC", kEncViolations, [&](OperationWork &work) {
        PointList &in = work.input, &out = work.moreInputs[0];
        MergeLibraryInput(layer1, in);
        in.Simplify(OneNm(api));
        out.Simplify(OneNm(api));
        PointList tagged, x, y;
        out.CopyAll(tagged);
        SplitByInside(tagged, in, x, y);
        Union(y, work.result);
        const int32_t d = api.ToDBUnits(amount);
        if (x.head && d > 0) {
            DBSearch index(api.MarginBox());
            IndexSegments(out, index);
            FacingMarkers(x, index, d, 1, false, RegionStart::PieceStart, work.result);
            index.Clear();
        }
        x.Clear();
        out.Clear();
        return d;
    });
}

int32_t SSpace(API &api, int32_t layer1, int32_t datatype1, int32_t amount) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sQSPACE {%d %d} %d\n", TimeStamp(), layer1, datatype1, amount);
    };
    return RunCheck(api, op, "QSPACE", kSSpaceViolations, [&](OperationWork &work) {
        PointList &l = work.input;
        MergeLibraryInput(layer1, l);
        const int32_t h = api.ToDBUnits(amount >> 1);
        CheckAcute(l, &work.result, AcuteVertices::Reflex, h, &api.areaBox);
        PointList grown;
        SizeCheckRing(l, grown, h, true);
        l.Clear();
        if (grown.head) MergeEngine::Run(&grown, &work.result, MergeOp::AND1, MergeOutput::Rings);
        grown.Clear();
        return h;
    });
}

int32_t SWidth(API &api, int32_t layer1, int32_t datatype1, int32_t amount) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sQWIDTH {%d %d} %d\n", TimeStamp(), layer1, datatype1, amount);
    };
    return RunCheck(api, op, "QWIDTH", kSWidthViolations, [&](OperationWork &work) {
        PointList &l = work.input;
        MergeLibraryInput(layer1, l);
        const int32_t h = api.ToDBUnits(amount >> 1);
        CheckAcute(l, &work.result, AcuteVertices::Convex, h, &api.areaBox);
        // Each ring shrunk on its own and left unmerged: where a part is narrower than twice
        // h, its moved edges pass each other and the ring turns over there, enclosing that
        // region with negative winding.
        PointList shrunk;
        OffsetEachRing(l, shrunk, -h);
        l.Clear();
        if (shrunk.head)
            MergeEngine::Run(&shrunk, &work.result, MergeOp::NEGATIVE, MergeOutput::Rings);
        shrunk.Clear();
        return h < 0 ? -h : h;
    });
}

int32_t SEnc(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
             int32_t amount) {
    LayerOperation op = TwoLayers(layer1, datatype1, layer2, datatype2);
    op.headline = [&] {
        PrintMessage("\n%sQENC {%d %d} {%d %d} %d\n", TimeStamp(), layer1, datatype1, layer2,
                     datatype2, amount);
    };
    return RunCheck(api, op, "QENC", kSEncViolations, [&](OperationWork &work) {
        PointList &in = work.input, &out = work.moreInputs[0];
        MergeLibraryInput(layer1, in);
        const int32_t a = api.ToDBUnits(amount);
        PointList grown, x, y;
        SizeCheckRing(in, grown, a, true);
        in.Clear();
        SplitByInside(out, grown, x, y);
        x.Clear();
        Union(y, work.result);
        return a;
    });
}
