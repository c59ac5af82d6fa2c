// Range filters, holes and inverse, vertex and edge checks, shift and jog fill.
#include "engine/filter_ops.h"

#include <string>

#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/check_frame.h"
#include "engine/operation_frame.h"
#include "engine/run_log.h"
#include "geometry/checks/polygon_checks.h"
#include "geometry/checks/shape_filters.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/rounding.h"
#include "geometry/points/touching_rings.h"
#include "layoutdb/library_database.h"

namespace {

// Copies the Tech's first set of range bounds into a condition; a field of -1 counts as unset,
// which is what ResetRange writes and what PrintCondition tests with `>= 0`.
RangeCondition FirstCondition(const Tech &t) {
    RangeCondition c;
    c.eq = t.eq;
    c.neq = t.neq;
    c.less = t.less;
    c.lesseq = t.lesseq;
    c.greater = t.greater;
    c.greatereq = t.greatereq;
    return c;
}

// The same copy from the Tech's second set of bounds (the `2` fields); only Rectangle reads it,
// and only when the first set is in use.
RangeCondition SecondCondition(const Tech &t) {
    RangeCondition c;
    c.eq = t.eq2;
    c.neq = t.neq2;
    c.less = t.less2;
    c.lesseq = t.lesseq2;
    c.greater = t.greater2;
    c.greatereq = t.greatereq2;
    return c;
}

// The factor from nm to database units of the loaded library; AREA squares it to convert an area
// bound.
double UnitsPerNm(const API &api) {
    return api.library->unitsPerNm;
}

// The condition as the log shows it: `open`, then the equal or not-equal form, else the
// bounds (lesseq and greatereq shown before less and greater), then the closing text;
// `afterValue` stands between an equal or not-equal value and the closing text.
void PrintCondition(const RangeCondition &c, const char *open, const char *afterValue,
                    const std::string &closing) {
    // Precedence is eq, then neq, then the bounds; each side of the bounds prints at most one
    // form. With lesseq 10 and greater 2 the log shows "<= 10 > 2 " and then the closing text.
    PrintMessage("%s", open);
    if (c.eq >= 0) {
        PrintMessage("== %d %s", c.eq, afterValue);
    } else if (c.neq >= 0) {
        PrintMessage("!= %d %s", c.neq, afterValue);
    } else {
        if (c.lesseq >= 0)
            PrintMessage("<= %d ", c.lesseq);
        else if (c.less >= 0)
            PrintMessage("< %d ", c.less);
        if (c.greatereq >= 0)
            PrintMessage(">= %d ", c.greatereq);
        else if (c.greater >= 0)
            PrintMessage("> %d ", c.greater);
    }
    PrintMessage("%s", closing.c_str());
}

// The text is cut to 63 characters by snprintf. `b` is always passed, and a format with one
// conversion leaves it unused.
std::string Format(const char *format, int32_t a, int32_t b = 0) {
    char text[64];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

// The frame of a range filter on one input: its headline with the condition after it
// (`open` before the condition, `closing` after it), and the missing-condition stop.
LayerOperation RangeFilter(API &api, const char *name, int32_t layer1, int32_t datatype1,
                           const char *open, const char *afterValue, std::string closing) {
    // The lambdas capture `name`, `open` and `afterValue` as pointers, so the callers pass string
    // literals that outlive the run. The condition is read from the Tech when the headline prints,
    // not when the frame is built.
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&api, name, layer1, datatype1, open, afterValue, closing] {
        PrintMessage("\n%s%s {%d %d}%s", TimeStamp(), name, layer1, datatype1, open);
        PrintCondition(FirstCondition(api.tech), "", afterValue, closing);
    };
    op.checkArguments = [&api] {
        if (FirstCondition(api.tech).Missing()) StopRun(0, "\nError: missing condition\n");
    };
    op.memoryLine = true;
    return op;
}

// The frame of a one-input operation with a plain headline.
LayerOperation OneInput(int32_t layer1, int32_t datatype1, std::string headline) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [headline] { PrintMessage("\n%s%s", TimeStamp(), headline.c_str()); };
    return op;
}

// The line-end side minimum: endcapMinLength when set, else the larger condition target.
int32_t LineEndMinSide(API &api, const RangeCondition &c) {
    // With endcapMinLength 0 and unitsPerNm 10, targets of 4.5 and 12 nm give 45 and 120 units, so
    // the minimum is 120. The larger target is rounded half away from zero and clamped to the
    // coordinate range.
    if (api.tech.endcapMinLength != 0) return api.ToDBUnits(api.tech.endcapMinLength);
    const double f = UnitsPerNm(api);
    const double t1 = c.UpperTarget(f), t2 = c.LowerTarget(f);
    return ClampCoord(RoundHalfAway(t1 > t2 ? t1 : t2));
}

}  // namespace

// Writes -1 to every first-set bound, so none of them is in use until a new condition is set.
void ResetRange(API &api) {
    Tech &t = api.tech;
    t.less = t.lesseq = t.greater = t.greatereq = t.eq = t.neq = -1;
}

// The same reset for the second set of bounds.
void ResetRange2(API &api) {
    Tech &t = api.tech;
    t.less2 = t.lesseq2 = t.greater2 = t.greatereq2 = t.eq2 = t.neq2 = -1;
}

// Area bounds are in nm², so the factor is squared: at 10 units per nm a bound of 5 nm² is tested
// as 500 square units. Open chains enclose no area and are dropped first, and the result is cut to
// the op layers with no growth.
int32_t AREA(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = RangeFilter(api, "AREA", layer1, datatype1, " { ", "", "}\n");
    op.processStarts = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const double f = UnitsPerNm(api);
        DropOpenChains(work.input);
        SelectRingsByArea(work.input, work.result, FirstCondition(api.tech), f * f);
        work.input.Clear();
        work.restrictToOpLayers = true;
        work.opLayerAmount = 0;
    });
}

// `size` becomes `s` in database units. It is used both to select the edges and to grow the
// op-layer restriction in hierarchical mode.
int32_t Length(API &api, int32_t layer1, int32_t datatype1, int32_t size) {
    LayerOperation op =
        RangeFilter(api, "Length", layer1, datatype1, " { ", "", Format("} %d\n", size));
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const int32_t s = api.ToDBUnits(size);
        SelectEdgesByLength(work.input, work.result, FirstCondition(api.tech), UnitsPerNm(api), s,
                            api.areaBox);
        work.input.Clear();
        // An empty selection skips the clipping, the log line and the counter.
        if (!work.result.head) return;
        if (api.hierarchical) {
            api.RestrictToOpLayers(s, work.result);
        } else if (api.tech.areaMargin != 0 && s != 0) {
            // Markers may reach beyond the area; edges (size 0) lie inside it already but
            // for their ends, and clipping takes rings only.
            ClipToBox(work.result, api.areaBox, false);
        }
        // The restriction or clipping can remove every marker, so the result is tested again
        // before anything is counted.
        if (!work.result.head) return;
        if (api.Verbose()) PrintMessage("  Length violation vertices = %d\n", work.result.points);
        // The counter adds vertices, not edges or markers.
        api.runCounters[kLengthViolations] += work.result.points;
    });
}

// The result is an edge layer of 2-point chains, so half its points is the edge count.
int32_t LineEnd(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = RangeFilter(api, "LineEnd", layer1, datatype1, " { ", "", "}\n");
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const RangeCondition c = FirstCondition(api.tech);
        SelectLineEnds(work.input, work.result, c, UnitsPerNm(api), LineEndMinSide(api, c),
                       api.areaBox);
        work.input.Clear();
        if (work.result.head && api.Verbose())
            PrintMessage("  LineEnd edges = %d\n", work.result.points / 2);
    });
}

int32_t LineEndSide(API &api, int32_t layer1, int32_t datatype1, int32_t size1, int32_t size2) {
    // `afterValue` is "\n", so an equal or not-equal condition ends its line before the two sizes
    // are printed.
    LayerOperation op = RangeFilter(api, "LineEndSide", layer1, datatype1, " { ", "\n",
                                    Format("} %d %d\n", size1, size2));
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const RangeCondition c = FirstCondition(api.tech);
        SelectLineEndSides(work.input, work.result, c, UnitsPerNm(api), LineEndMinSide(api, c),
                           api.areaBox, api.ToDBUnits(size1), api.ToDBUnits(size2));
        work.input.Clear();
        if (work.result.head && api.Verbose())
            PrintMessage("  LineEndSide edges = %d\n", work.result.points / 2);
    });
}

// `open` is "\n", so the condition prints on the line after the layer. The selected rings are
// reversed before they are stored.
int32_t NPoints(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = RangeFilter(api, "NPoints", layer1, datatype1, "\n", "", "}\n");
    op.processStarts = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        DropOpenChains(work.input);
        SelectRingsByVertexCount(work.input, work.result, FirstCondition(api.tech));
        work.input.Clear();
        work.result.ReverseAll();
    });
}

// Whether each condition is in use is fixed here, before the run. The headline captures these
// locals by reference, which holds because RunLayerOperation runs the headline before this
// function returns.
int32_t Rectangle(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OnLayer(layer1, datatype1);
    const RangeCondition first = FirstCondition(api.tech);
    const bool firstInUse = first.InUse();
    const bool secondInUse = firstInUse && SecondCondition(api.tech).InUse();
    op.headline = [&] {
        PrintMessage("\n%sRectangle {%d %d} ", TimeStamp(), layer1, datatype1);
        if (firstInUse) PrintCondition(first, "{ ", "", "} ");
        if (secondInUse) PrintCondition(SecondCondition(api.tech), "{ ", "", "} ");
        PrintMessage("\n");
    };
    op.processStarts = true;
    op.outputCount = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        // With no condition the body writes one more newline to the log after the headline's own.
        if (!firstInUse) PrintMessage("\n");
        const double f = UnitsPerNm(api);
        ValueRange range1, range2;
        // A condition that is not in use leaves its range default-constructed for
        // SelectRectangles.
        if (firstInUse) range1 = first.ToValueRange(f);
        if (secondInUse) range2 = SecondCondition(api.tech).ToValueRange(f);
        DropOpenChains(work.input);
        SelectRectangles(work.input, work.result, range1, range2);
        work.input.Clear();
    });
}

namespace {

// The holes (or, with nonHoles, the other rings) of the layer, each reversed; library input
// merged first.
int32_t HoleRings(API &api, const char *name, int32_t layer1, int32_t datatype1, bool nonHoles) {
    // Rings come from the library merged, so overlapping shapes give their true holes. Open chains
    // are dropped because only rings have an inside.
    LayerOperation op =
        OneInput(layer1, datatype1, std::string(name) + Format(" {%d %d}\n", layer1, datatype1));
    op.processStarts = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        MergeLibraryInput(layer1, work.input);
        DropOpenChains(work.input);
        // A hole touching its outline comes out of the merge inside the outline's ring.
        SplitTouchingRings(work.input);
        // `nonHoles` false keeps the holes, and true keeps the other rings. Each kept ring is then
        // reversed.
        work.input.SelectHoles(&work.result, nonHoles);
        work.input.Clear();
        work.result.ReverseAll();
    });
}

}  // namespace

int32_t Holes(API &api, int32_t layer1, int32_t datatype1) {
    return HoleRings(api, "Holes", layer1, datatype1, false);
}

int32_t FillHoles(API &api, int32_t layer1, int32_t datatype1) {
    return HoleRings(api, "FillHoles", layer1, datatype1, true);
}

// `worked` records whether the body ran at all.
int32_t Inverse(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OneInput(layer1, datatype1, Format("Inverse {%d %d}\n", layer1, datatype1));
    op.processStarts = true;
    op.memoryLine = true;
    bool worked = false;
    const int32_t layer = api.RunLayerOperation(op, [&](OperationWork &work) {
        worked = true;
        // The shapes are reversed and the area box is added before the OR1 merge, so the merge
        // yields the area box minus the shapes.
        work.input.ReverseAll();
        work.input.AddBox(api.areaBox, 0);
        MergeEngine::Run(&work.input, &work.result, MergeOp::OR1, MergeOutput::Rings);
        work.input.Clear();
    });
    // An empty input leaves the whole area.
    if (!worked) api.FindTempLayer(layer)->AddBox(api.areaBox, 0);
    return layer;
}

int32_t Acute(API &api, int32_t layer1, int32_t datatype1, int32_t size) {
    LayerOperation op = OneInput(
        layer1, datatype1, Format("Acute {%d %d} ", layer1, datatype1) + Format("%d\n", size));
    op.processStarts = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        // `s` is the violation marker size in database units; the same value goes to FinishCheck,
        // which keeps markers that reach outside the area.
        const int32_t s = api.ToDBUnits(size);
        DropOpenChains(work.input);
        CheckAcute(work.input, &work.result, AcuteVertices::All, s, &api.areaBox);
        work.input.Clear();
        FinishCheck(api, work.result, s, AreaClip::Kept, "  Acute violation vertices = %d\n",
                    kAcuteViolations);
    });
}

int32_t Offgrid(API &api, int32_t layer1, int32_t datatype1, int32_t grid, int32_t size) {
    LayerOperation op =
        OneInput(layer1, datatype1,
                 Format("Offgrid {%d %d} ", layer1, datatype1) + Format("%d %d\n", grid, size));
    op.processStarts = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        // A grid smaller than one database unit converts to below 1 and stops the operation with a
        // DRC error. A grid of 0 nm does the same.
        const int32_t g = api.ToDBUnits(grid);
        if (g < 1)
            throw Error(Format("Offgrid grid %d nm is below one database unit", grid).c_str(),
                        ErrorDomain::Drc);
        const int32_t s = api.ToDBUnits(size);
        CheckOffgrid(work.input, work.result, g, s, &api.areaBox);
        work.input.Clear();
        FinishCheck(api, work.result, s, AreaClip::Kept, "  Offgrid violation vertices = %d\n",
                    kOffgridViolations);
    });
}

int32_t Turn90(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OneInput(layer1, datatype1, Format("Turn90 {%d %d}\n", layer1, datatype1));
    op.processStarts = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        CheckTurn90(work.input, work.result);
        work.input.Clear();
        if (work.result.head && api.Verbose())
            PrintMessage("  Turn90 violation segments = %d\n", work.result.points);
    });
}

int32_t Non90(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OneInput(layer1, datatype1, Format("Non90 {%d %d}\n", layer1, datatype1));
    op.processStarts = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        // The third argument is true only when `api._not` is 0.
        CheckNon90(work.input, work.result, api._not == 0);
        work.input.Clear();
        if (work.result.head && api.Verbose())
            PrintMessage("  Non90 violation segments = %d\n", work.result.points);
    });
}

int32_t Non45(API &api, int32_t layer1, int32_t datatype1, int32_t size) {
    LayerOperation op = OneInput(
        layer1, datatype1, Format("Non45 {%d %d} ", layer1, datatype1) + Format("%d\n", size));
    op.processStarts = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const int32_t s = api.ToDBUnits(size);
        DropOpenChains(work.input);
        CheckNon45(work.input, work.result, s, &api.areaBox);
        work.input.Clear();
        FinishCheck(api, work.result, s, AreaClip::Kept, "  Non45 violation segments = %d\n",
                    kNon45Violations);
    });
}

int32_t Shift(API &api, int32_t layer1, int32_t datatype1, int32_t dx, int32_t dy) {
    LayerOperation op = OneInput(
        layer1, datatype1, Format("Shift {%d %d} ", layer1, datatype1) + Format("%d %d\n", dx, dy));
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        // The offsets are 64-bit, so `p->x + ddx` cannot overflow before it is compared with its
        // clamped value.
        const int64_t ddx = api.ToDBUnits(dx), ddy = api.ToDBUnits(dy);
        // Clamped at the edge of the range, shapes would be squashed without a word.
        for (const PointNode *p = work.input.head; p; p = p->listNext)
            if (ClampCoord(p->x + ddx) != p->x + ddx || ClampCoord(p->y + ddy) != p->y + ddy)
                throw Error((Format("Shift by (%d, %d) moves the vertex ", dx, dy) +
                             Format("(%d, %d) beyond the coordinate range", p->x, p->y))
                                .c_str(),
                            ErrorDomain::Drc);
        // All vertices are checked before any is moved, so a failing shift throws with the input
        // untouched.
        for (PointNode *p = work.input.head; p; p = p->listNext) {
            p->x = static_cast<int32_t>(p->x + ddx);
            p->y = static_cast<int32_t>(p->y + ddy);
        }
        work.result.Append(work.input);
    });
}

// The body fills the jogs on a copy, flags the originals as second input and merges with DIFF. The
// result holds only the added fill, not the original shapes.
int32_t JogFill(API &api, int32_t layer1, int32_t datatype1, int32_t size) {
    LayerOperation op = OneInput(
        layer1, datatype1, Format("JogFill {%d %d} ", layer1, datatype1) + Format("%d\n", size));
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const int32_t s = api.ToDBUnits(size);
        // The fill walks rings only.
        DropOpenChains(work.input);
        PointList filled;
        work.input.CopyAll(filled);
        filled.JogFill(s);
        work.input.SetFlags(PointNode::SecondInput);
        filled.Append(work.input);
        MergeEngine::Run(&filled, &work.result, MergeOp::DIFF, MergeOutput::Rings);
        filled.Clear();
        work.restrictToOpLayers = true;
        // The result is restricted to the op-layer geometry grown by the fill size, since the fill
        // can reach up to `s` beyond the shapes.
        work.opLayerAmount = s;
    });
}
