/*
 * Defines the check commands as bodies run by RunCheck. Each builds a LayerOperation on one or two
 * layers with its headline. Inside the frame each body merges library input, converts the nm
 * amount (through a CheckRule or ToDBUnits) and runs its geometry check into work.result. It then
 * returns the reach by which FinishCheck grows the op layers. The lambdas capture the arguments by
 * reference, which holds because RunCheck calls them before the command returns.
 */
#include "engine/check_ops.h"

#include <functional>

#include "core/message.h"
#include "engine/api.h"
#include "engine/check_frame.h"
#include "engine/operation_frame.h"
#include "engine/run_log.h"
#include "engine/width_by_outline.h"
#include "geometry/checks/checks.h"
#include "geometry/points/point_system.h"
#include "layoutdb/layer_key.h"

namespace {

// The first layer in `input`, the second gathered on its own, untagged.
LayerOperation TwoLayers(int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    // The bodies read this second layer back as work.moreInputs[0], so it must be the first entry
    // added.
    LayerOperation op = OnLayer(layer1, datatype1);
    op.moreInputs.push_back({layer2, datatype2});
    return op;
}

// One nm in database units, handed to the checks beside the converted distance.
int32_t OneNm(API &api) {
    return api.ToDBUnits(1.0);
}

// The nm amount is converted once here; the bodies return rule.distance as their reach, so the
// check and the op-layer cut use the same value.
CheckRule Rule(API &api, CheckRelation relation, int32_t amount, int32_t kind) {
    return CheckRule{relation, api.ToDBUnits(amount), CheckKindOf(kind), OneNm(api)};
}

// When SweptTogether holds for the pair, both layers need only their region merged; otherwise both
// are merged AsRelationalDB. Callers apply the one result to both layers.
MergedRings RingsFor(const PointList &a, const PointList &b) {
    return SweptTogether(a, b) ? MergedRings::RegionOnly : MergedRings::AsRelationalDB;
}

}  // namespace

int32_t SPACE(API &api, int32_t layer1, int32_t datatype1, int32_t amount, int32_t kind) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sSPACE {%d %d} %d\n", TimeStamp(), layer1, datatype1, amount);
    };
    return RunCheck(api, op, "SPACE", kSpaceViolations, [&](OperationWork &work) {
        PointList &l = work.input;
        // One layer is merged RegionOnly before CheckOneLayer sees it.
        MergeLibraryInput(layer1, l, MergedRings::RegionOnly);
        const CheckRule rule = Rule(api, CheckRelation::Space, amount, kind);
        CheckOneLayer(rule, l, work.result);
        // Space markers lie outside the shapes, so the op layers are grown by the spacing distance
        // before the markers are cut to them.
        return rule.distance;
    });
}

int32_t SPACE2(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
               int32_t amount, int32_t kind) {
    LayerOperation op = TwoLayers(layer1, datatype1, layer2, datatype2);
    // Of these commands, only SPACE2 sets everyInputRequired; the spacing between layers needs
    // geometry on both sides.
    op.everyInputRequired = true;
    op.headline = [&] {
        PrintMessage("\n%sSPACE {%d %d} {%d %d} %d\n", TimeStamp(), layer1, datatype1, layer2,
                     datatype2, amount);
    };
    return RunCheck(api, op, "SPACE", kSpaceViolations, [&](OperationWork &work) {
        PointList &a = work.input, &b = work.moreInputs[0];
        // The choice is made on the lists as gathered, before either merge changes them.
        const MergedRings rings = RingsFor(a, b);
        MergeLibraryInput(layer1, a, rings);
        MergeLibraryInput(layer2, b, rings);
        const CheckRule rule = Rule(api, CheckRelation::SpaceBetween, amount, kind);
        CheckSpaceBetweenLayers(rule, a, b, work.result);
        return rule.distance;
    });
}

int32_t WIDTH(API &api, int32_t layer1, int32_t datatype1, int32_t amount, int32_t kind) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sWIDTH {%d %d} %d\n", TimeStamp(), layer1, datatype1, amount);
    };
    return RunCheck(api, op, "WIDTH", kWidthViolations, [&](OperationWork &work) {
        PointList &l = work.input;
        const CheckRule rule = Rule(api, CheckRelation::Width, amount, kind);
        // Kinds that check corners take RegionOnly rings; the others take AsRelationalDB.
        MergeLibraryInput(
            layer1, l,
            ChecksCorners(rule.kind) ? MergedRings::RegionOnly : MergedRings::AsRelationalDB);
        // The outline path needs a positive distance, a kind that checks no corners, and closed
        // rings: a library layer was just merged, and a temp layer qualifies only with no open
        // chains. For example, kind 2 with amount 100 on a library layer takes it; kind 0, or a
        // temp layer holding open chains, goes to CheckOneLayer.
        if (rule.distance > 0 && !ChecksCorners(rule.kind) &&
            (IsLibraryLayer(layer1) || !l.HasOpenChains())) {
            // Closed rings only (a library layer is merged): each distinct outline is
            // checked once and its markers repeated where it occurs.
            CheckWidthByOutline(l, work.result, rule.distance, rule.grid, rule.kind);
            l.Clear();
        } else {
            CheckOneLayer(rule, l, work.result);
        }
        // Width markers lie inside the shapes, so the op layers are not grown when the markers are
        // cut.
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
        const CheckRule rule = Rule(api, CheckRelation::Enclosure, amount, kind);
        // A zero or negative distance skips RingsFor and merges both layers AsRelationalDB.
        const MergedRings rings =
            rule.distance > 0 ? RingsFor(in, out) : MergedRings::AsRelationalDB;
        MergeLibraryInput(layer1, in, rings);
        // The enclosing layer as drawn decides what is inside: merged on its own first, the
        // crossings of its shapes would be rounded to the grid apart from the inner layer's
        // edges, and an inner shape drawn on an enclosing one's edge could poke out of the
        // merged outline by a fraction of a unit and count as leaving it.
        PointList drawn;
        // drawn stays empty unless layer 2 is a library layer and its rings are not RegionOnly. In
        // that case it holds the unmerged outer layer, copied before the merge below replaces it.
        if (IsLibraryLayer(layer2) && rings != MergedRings::RegionOnly) out.CopyAll(drawn);
        MergeLibraryInput(layer2, out, rings);
        CheckEnclosure(rule, in, out, drawn, work.result);
        return rule.distance;
    });
}

namespace {

// The facing-edge check of one layer: space looks outward and grows its markers' op-layer
// restriction by the amount, width looks inward and restricts by nothing.
int32_t FacingCheck(API &api, const char *name, RunCounter counter, int32_t layer1,
                    int32_t datatype1, int32_t amount, bool outward) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%s%s {%d %d} %d\n", TimeStamp(), name, layer1, datatype1, amount);
    };
    return RunCheck(api, op, name, counter, [&](OperationWork &work) {
        PointList &l = work.input;
        MergeLibraryInput(layer1, l);
        // The amount is converted directly, without a CheckRule, so no kind takes part in these
        // checks.
        const int32_t d = api.ToDBUnits(amount);
        CheckFacingEdges(l, d, OneNm(api), outward, api.MarginBox(), work.result);
        return outward ? d : 0;
    });
}

}  // namespace

int32_t CSPACE(API &api, int32_t layer1, int32_t datatype1, int32_t amount) {
    return FacingCheck(api, "CSPACE", kSpaceViolations, layer1, datatype1, amount, true);
}

// CWIDTH adds to the same run counter as WIDTH, and CSPACE to the same one as SPACE.
int32_t CWIDTH(API &api, int32_t layer1, int32_t datatype1, int32_t amount) {
    return FacingCheck(api, "CWIDTH", kWidthViolations, layer1, datatype1, amount, false);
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
        // Only the inner layer is merged; the outer layer reaches CheckFacingEnclosure as
        // gathered.
        MergeLibraryInput(layer1, in);
        const int32_t d = api.ToDBUnits(amount);
        CheckFacingEnclosure(in, out, d, OneNm(api), api.MarginBox(), work.result);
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
        // The nm amount is halved before conversion, so an odd amount loses its last nm: 101 gives
        // the half of 50 nm.
        const int32_t h = api.ToDBUnits(amount >> 1);
        QuickSpace(l, h, api.areaBox, work.result);
        // The op layers are grown by the half amount, which is the distance the rings are sized
        // by.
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
        QuickWidth(l, h, api.areaBox, work.result);
        // A negative amount gives a negative h, so the reach is its magnitude: an amount of -200
        // gives h -100 and a reach of 100.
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
        // The full amount, not half, goes to QuickEnclosure and is returned as the reach.
        const int32_t a = api.ToDBUnits(amount);
        QuickEnclosure(in, out, a, work.result);
        return a;
    });
}
