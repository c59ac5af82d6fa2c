// Edge extraction and edge bias: every stretch of every edge measured against its facing
// edges on both sides, and the bias rule table probed with the two distances; line ends and
// hammerheads, probing the hammer rule table; the edge layer operations.
#include "engine/edge_ops.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/db_search.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/operation_frame.h"
#include "engine/rule_tables.h"
#include "engine/run_log.h"
#include "geometry/edges/edge_bias.h"
#include "geometry/edges/edge_index.h"
#include "geometry/edges/edge_layer.h"
#include "geometry/edges/edge_measure.h"
#include "geometry/edges/line_end.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/rounding.h"

namespace {

// The edge index of a layer covers the margin box, widened to the layer's own extent so that
// temp-layer input beyond the area is indexed as well.
Box IndexExtent(const API &api, const PointList &list) {
    Box extent = api.MarginBox();
    if (list.head) {
        Box b = list.BoundingBox();
        extent.Extend(b.x1, b.y1);
        extent.Extend(b.x2, b.y2);
    }
    return extent;
}

// The measuring both commands share: the pieces of the stretch s with their inside and
// outside distances, and per piece the value of the bias rule those match (0 when none), or
// with `selectOnly` 1 for a match.
void MeasureAndProbe(const RuleTable &table, DBSearch &inside, DBSearch &outside, const Segment &s,
                     bool selectOnly, EdgeValueList &pieces, std::vector<int32_t> &values,
                     SegmentList &work) {
    MeasureEdgeDistances(inside, outside, s, table.Reach(0), table.Reach(1), pieces, work);
    values.clear();
    for (const SListNode *n = pieces.list.head; n; n = n->next) {
        const EdgeValueSeg &piece = *EdgeValueList::Seg(n);
        const int32_t probe[kRuleSlots] = {PieceDistance(piece, 0), PieceDistance(piece, 1), 0, 0};
        const DBSearchNNode *rule = table.Find(probe, 0x3);
        values.push_back(!rule ? 0 : selectOnly ? 1 : rule->values[0]);
    }
}

bool IsPoint(const Segment &s) {
    return s.x1 == s.x2 && s.y1 == s.y2;
}

// Every edge of `work` cut into its measured pieces, those matching a rule valued 1 and
// copied into `out` as chains. The nodes the cuts add are pushed at the head of `work`, so
// the walk meets only the edges it started with.
void SelectEdges(const RuleTable &table, PointList &work, DBSearch &inside, DBSearch &outside,
                 PointList &out) {
    EdgeValueList pieces;
    std::vector<int32_t> values;
    SegmentList segments;
    for (PointNode *s = work.head; s; s = s->listNext) {
        PointNode *p = s->ringNext;
        if (!p) continue;
        const Segment e(s->x, s->y, p->x, p->y);
        if (IsPoint(e)) {
            SetEdgeValue(s, 0);
            continue;
        }
        MeasureAndProbe(table, inside, outside, e, true, pieces, values, segments);
        CutEdgeAtPieces(work, s, p, pieces, values);
    }
    pieces.Clear();
    EmitValuedEdges(work, out);
}

// The stretch of e that edge bias measures: e itself without corner guard; e less the guard at
// each end when it is long enough; else, unless short edges are skipped (false), its middle.
bool ProbeStretch(const Segment &e, int32_t guard, int32_t shortMode, Segment &stretch) {
    stretch = e;
    if (guard == 0) return true;
    const int64_t dx = e.Dx(), dy = e.Dy();
    const long double length = std::sqrt(static_cast<long double>(dx * dx + dy * dy));
    if (static_cast<int64_t>(length) >= 2 * static_cast<int64_t>(guard)) {
        const int64_t ox = RoundHalfAway(dx * guard / length);
        const int64_t oy = RoundHalfAway(dy * guard / length);
        stretch = Segment(ClampCoord(e.x1 + ox), ClampCoord(e.y1 + oy), ClampCoord(e.x2 - ox),
                          ClampCoord(e.y2 - oy));
        return true;
    }
    if (shortMode == 0) return false;
    auto half = [](int64_t v) {
        int64_t a = v / 2;
        return a > 0 ? a - 1 : a < 0 ? a + 1 : a;
    };
    const int64_t a = half(dx), b = half(dy);
    stretch = Segment(ClampCoord(e.x1 + a), ClampCoord(e.y1 + b), ClampCoord(e.x2 - a),
                      ClampCoord(e.y2 - b));
    return true;
}

}  // namespace

int32_t ExtractEdges(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sExtractEdges {%d %d}\n", TimeStamp(), layer1, datatype1);
    };
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        MergeLibraryInput(layer1, work.input);
        DBSearch index(IndexExtent(api, work.input));
        IndexSegments(work.input, index);
        // The index keeps pointing at the unsplit edges of the input.
        PointList copy;
        work.input.CopyAll(copy);
        SelectEdges(EngineRuleTables(api).biasRuleDB, copy, index, index, work.result);
        copy.Clear();
        work.input.Clear();
        index.Clear();
    });
}

int32_t ExtractEdgesAgainst(API &api, int32_t layer1, int32_t datatype1, int32_t layer2,
                            int32_t datatype2, int32_t layer3, int32_t datatype3) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.moreInputs = {{layer2, datatype2}, {layer3, datatype3}};
    op.headline = [&] {
        PrintMessage("\n%sExtractEdges {%d %d} {%d %d} {%d %d}\n", TimeStamp(), layer1, datatype1,
                     layer2, datatype2, layer3, datatype3);
    };
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        MergeLibraryInput(layer1, work.input);
        PointList &inside = work.moreInputs[0], &outside = work.moreInputs[1];
        if (layer2 >= 0) MergeLibraryInput(layer2, inside);
        if (layer3 >= 0) MergeLibraryInput(layer3, outside);
        DBSearch insideIndex(IndexExtent(api, inside)), outsideIndex(IndexExtent(api, outside));
        IndexSegments(inside, insideIndex);
        IndexSegments(outside, outsideIndex);
        SelectEdges(EngineRuleTables(api).biasRuleDB, work.input, insideIndex, outsideIndex,
                    work.result);
        work.input.Clear();
        inside.Clear();
        outside.Clear();
        insideIndex.Clear();
        outsideIndex.Clear();
    });
}

int32_t EdgeBias(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%s", TimeStamp());
        PrintMessage("EdgeBias {%d %d}\n", layer1, datatype1);
    };
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        MergeLibraryInput(layer1, work.input);
        const RuleTables &tables = EngineRuleTables(api);
        const RuleTable &table = tables.biasRuleDB;
        DBSearch index(IndexExtent(api, work.input));
        IndexSegments(work.input, index);
        PointList w;
        work.input.CopyAll(w);
        w.SetFlags(PointNode::Marked);

        const Tech &tech = api.tech;
        const int32_t minLength = api.ToDBUnits(tech.biasMinLength);
        const int32_t guard = api.ToDBUnits(tech.biasCornerGuard);
        const int32_t tolerance = api.ToDBUnits(std::max(tech.biasDiff - 1, 0));
        const EdgeValueJoin join = EdgeValueJoinOfMode(tech.biasMergeMode);

        EdgeValueList pieces;
        std::vector<int32_t> values;
        SegmentList segments;
        for (PointNode *s = w.head; s; s = s->listNext) {
            PointNode *p = s->ringNext;
            if (!p || !(s->flags & PointNode::Marked)) continue;
            const Segment e(s->x, s->y, p->x, p->y);
            Segment stretch;
            if (IsPoint(e) || !ProbeStretch(e, guard, tech.biasShortMode, stretch)) continue;
            MeasureAndProbe(table, index, index, stretch, false, pieces, values, segments);
            PointNode *m = s, *n = p;
            if (guard != 0) {
                m = w.AddPoint(stretch.x1, stretch.y1);
                n = w.AddPoint(stretch.x2, stretch.y2);
                PointNode::Link(s, m);
                PointNode::Link(m, n);
                PointNode::Link(n, p);
            }
            CutEdgeAtPieces(w, m, n, pieces, values);
        }
        pieces.Clear();
        work.input.Clear();
        index.Clear();

        MergeEdgeValueRuns(w, join, guard, 0);
        if (minLength > 0) SmoothEdgeValues(w, minLength, guard, join);
        if (tolerance != 0) MergeEdgeValueRuns(w, join, guard, tolerance);
        if (guard != 0) PropagateEdgeValues(w, join);
        ApplyEdgeBias(w, work.result);
        w.Clear();
        work.restrictToOpLayers = true;
        work.opLayerAmount = tables.maxBiasRange;
    });
}

namespace {

// The hammerhead sizes of one side whose space a side rule covers: its overhang, and with
// `adjust` a depth that keeps the area of the main rule's side part. A side rule without an
// overhang has no side part to keep the area of: the depth stays.
void SideRule(const int32_t *main, const int32_t *side, bool adjust, int32_t &depth, int32_t &ext) {
    ext = side[2];
    if (adjust && side[2] != main[2] && side[2] != 0)
        depth = ClampCoord(int64_t{main[0]} * main[2] / side[2] - main[1]);
}

// The line ends of the input, measured by the reaches of the hammer table.
void LineEnds(API &api, const RuleTable &table, PointList &input, DBSearch &index,
              std::vector<LineEnd> &ends) {
    if (table.Count() == 0) return;
    const int32_t m = table.Reach(0);
    const int32_t u = api.tech.endcapMinLength != 0 ? api.ToDBUnits(api.tech.endcapMinLength) : m;
    FindLineEnds(input, index, m, u, table.Reach(1), table.Reach(2), ends);
}

}  // namespace

int32_t ExtractLineEnds(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sExtractLineEnds {%d %d}\n", TimeStamp(), layer1, datatype1);
    };
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        MergeLibraryInput(layer1, work.input);
        const RuleTable &table = EngineRuleTables(api).hammerRuleDB;
        DBSearch index(IndexExtent(api, work.input));
        IndexSegments(work.input, index);
        std::vector<LineEnd> ends;
        LineEnds(api, table, work.input, index, ends);
        for (const LineEnd &end : ends) {
            const int32_t probe[kRuleSlots] = {end.width, end.front, end.sideN, 0};
            const DBSearchNNode *rule = table.Find(probe, 0x7);
            if (!rule || rule->lo[2] > end.sideQ || end.sideQ > rule->hi[2]) continue;
            PointNode *a = work.result.AddPoint(end.n->x, end.n->y);
            PointNode *b = work.result.AddPoint(end.q->x, end.q->y);
            PointNode::Link(a, b);
        }
        work.input.Clear();
        index.Clear();
    });
}

int32_t HammerHead(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%s", TimeStamp());
        PrintMessage("HammerHead {%d %d}\n", layer1, datatype1);
    };
    op.processStarts = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        MergeLibraryInput(layer1, work.input);
        const RuleTables &tables = EngineRuleTables(api);
        const RuleTable &table = tables.hammerRuleDB;
        const bool adjust = api.tech.hammerSideAdjust != 0;
        DBSearch index(IndexExtent(api, work.input));
        IndexSegments(work.input, index);
        std::vector<LineEnd> ends;
        LineEnds(api, table, work.input, index, ends);
        for (const LineEnd &end : ends) {
            auto find = [&](int32_t side) {
                const int32_t probe[kRuleSlots] = {end.width, end.front, side, 0};
                const DBSearchNNode *rule = table.Find(probe, 0x7);
                return rule ? rule->values : nullptr;
            };
            // The main rule is one that asks nothing of the sides, else one that a side's
            // space selects, which then sizes that side.
            bool usedN = false, usedQ = false;
            const int32_t *main = find(kNoNeighbour);
            if (!main && end.sideN != kNoNeighbour) usedN = (main = find(end.sideN)) != nullptr;
            if (!main && end.sideQ != kNoNeighbour) usedQ = (main = find(end.sideQ)) != nullptr;
            if (!main) continue;
            int32_t depthN = ClampCoord(int64_t{main[0]} - main[1]), depthQ = depthN;
            int32_t extN = main[2], extQ = main[2];
            if (end.sideN != kNoNeighbour && !usedN) {
                const int32_t *side = find(end.sideN);
                if (!side) continue;
                SideRule(main, side, adjust, depthN, extN);
            }
            if (end.sideQ != kNoNeighbour && !usedQ) {
                const int32_t *side = find(end.sideQ);
                if (!side) continue;
                SideRule(main, side, adjust, depthQ, extQ);
            }
            AddHammerhead(work.result, end, main[1], depthN, depthQ, extN, extQ);
        }
        work.input.Clear();
        index.Clear();
        work.restrictToOpLayers = true;
        work.opLayerAmount = tables.maxHammerRange;
    });
}

namespace {

// The frame of the edge layer commands: one input, never merged, changed in place by `move`
// and handed on as the result.
int32_t EdgeLayerOperation(API &api, int32_t layer1, int32_t datatype1,
                           const std::function<void()> &headline, bool logged,
                           const std::function<void(PointList &)> &move) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = headline;
    op.processStarts = logged;
    op.memoryLine = logged;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        move(work.input);
        work.result.Append(work.input);
    });
}

}  // namespace

int32_t EInverse(API &api, int32_t layer1, int32_t datatype1) {
    return EdgeLayerOperation(
        api, layer1, datatype1,
        [&] { PrintMessage("\n%sEInverse {%d %d}\n", TimeStamp(), layer1, datatype1); }, true,
        [](PointList &edges) { edges.ReverseChains(); });
}

int32_t EShift(API &api, int32_t layer1, int32_t datatype1, int32_t dist) {
    return EdgeLayerOperation(
        api, layer1, datatype1,
        [&] { PrintMessage("\n%sEShift {%d %d} %d\n", TimeStamp(), layer1, datatype1, dist); },
        false, [&](PointList &edges) { ShiftEdgeLayer(edges, api.ToDBUnits(dist)); });
}

int32_t Extend(API &api, int32_t layer1, int32_t datatype1, int32_t dist) {
    return EdgeLayerOperation(
        api, layer1, datatype1,
        [&] { PrintMessage("\n%sExtend {%d %d} %d\n", TimeStamp(), layer1, datatype1, dist); },
        false, [&](PointList &edges) { ExtendEdgeLayer(edges, api.ToDBUnits(dist)); });
}

int32_t ExtendEnds(API &api, int32_t layer1, int32_t datatype1, int32_t dist1, int32_t dist2) {
    return EdgeLayerOperation(
        api, layer1, datatype1,
        [&] {
            PrintMessage("\n%sExtend {%d %d} %d %d\n", TimeStamp(), layer1, datatype1, dist1,
                         dist2);
        },
        false,
        [&](PointList &edges) {
            ExtendEdgeLayerEnds(edges, api.ToDBUnits(dist1), api.ToDBUnits(dist2));
        });
}

int32_t Expand(API &api, int32_t layer1, int32_t datatype1, int32_t dist) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sExpand {%d %d} %d\n", TimeStamp(), layer1, datatype1, dist);
    };
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const int32_t d = api.ToDBUnits(dist);
        work.input.EdgesToQuads(d, work.result);
        work.input.Clear();
        // The rectangles reach |d| to one side of their edges, whichever side that is: the
        // op-layer geometry grows by as much, never shrinks.
        work.restrictToOpLayers = true;
        work.opLayerAmount = d < 0 ? ClampCoord(-int64_t{d}) : d;
    });
}

int32_t EConnectPartial(API &api, int32_t layer1, int32_t datatype1) {
    return EdgeLayerOperation(
        api, layer1, datatype1,
        [&] { PrintMessage("\n%sEConnectPartial {%d %d}\n", TimeStamp(), layer1, datatype1); },
        true, [](PointList &edges) { MergeEngine::ConnectQuiet(&edges); });
}

int32_t EConnect(API &api, int32_t layer1, int32_t datatype1) {
    return EdgeLayerOperation(
        api, layer1, datatype1,
        [&] { PrintMessage("\n%sEConnect {%d %d}\n", TimeStamp(), layer1, datatype1); }, true,
        [](PointList &edges) { MergeEngine::BuildRings(&edges, true); });
}
