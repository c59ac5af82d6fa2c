/*
 * Builds and queries a Relational DB and joins temp layers. Relate sweeps two layers into a
 * Relational DB kept in a new temp layer. RelationalOp reads that DB and answers a boolean or a
 * selection query into another new temp layer. Each of the two describes itself as a
 * LayerOperation (headline, argument check, refusal text, output flags) and hands
 * RunLayerOperation a work lambda that fills work.result. Append works on the two temp layers
 * directly, without the frame.
 */
#include "engine/relational_ops.h"

#include "core/message.h"
#include "engine/api.h"
#include "engine/operation_frame.h"
#include "engine/run_log.h"
#include "geometry/merge/merge_engine.h"
#include "layoutdb/layer_key.h"

namespace {

// The headline of each query code; null for a code that is no query.
const char *QueryName(MergeOp op) {
    const int32_t code = CodeOf(op);
    static const char *const kNames[] = {
        "ROR1", "ROR2",  "ROR",  "RAND1", "RAND2", "RAND",  "RDIFF", "RDIFF2",
        "RXOR", nullptr, "SIN",  "SIN2",  "SOUT",  "SOUT2", "TIN",   "TIN2",
        "TOUT", "TOUT2", "OVER", "OVER2", "IN",    "IN2",   "OUT",   "OUT2",
    };
    // The query code is the table index. Code 9, negative codes and codes of 24 and up give null,
    // which RelationalOp's check refuses; code 10, for example, gives "SIN".
    if (code < 0 || code >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return nullptr;
    return kNames[code];
}

}  // namespace

int32_t Relate(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.layer2 = layer2;
    op.datatype2 = datatype2;
    op.headline = [=] {
        PrintMessage("\n%s", TimeStamp());
        PrintMessage("RELATE {%d %d} {%d %d}\n", layer1, datatype1, layer2, datatype2);
    };
    return api.RunLayerOperation(op, [](OperationWork &work) {
        // The sweep builds the DB inside work.input, and the built DB is then appended to the
        // result, so the new temp layer holds it for later queries.
        MergeEngine::BuildRelationalDB(&work.input);
        work.result.Append(work.input);
    });
}

int32_t RelationalOp(API &api, MergeOp code, int32_t layer1, int32_t datatype1) {
    const char *name = QueryName(code);
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%s", TimeStamp());
        if (api._edge) PrintMessage("EDGE ");
        if (api._not) PrintMessage("NOT ");
        // When the name is null, no query line is printed, because the refusal line from
        // checkArguments follows.
        if (name) PrintMessage("%s {%d %d}\n", name, layer1, datatype1);
    };
    op.checkArguments = [&] {
        if (!name) StopRun(1, "ERROR: Unknown operation %d on Relational DB\n", CodeOf(code));
    };
    op.inPlaceRefusal = "ERROR: needs to input Relational DB\n";
    op.outputCount = true;
    op.memoryLine = true;
    // The queries only read the Relational DB, so one sweep serves any number of them.
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        // Codes up to MergeOp::XOR (0 to 8) are booleans, extracted as edges or as rings by _edge.
        // Higher codes select polygons, or edges under _edge, by their relation, with _not
        // inverting the choice. Every branch reads work.inPlace and writes only work.result.
        if (code <= MergeOp::XOR)
            MergeEngine::ExtractBoolean(work.inPlace, &work.result, code,
                                        api._edge ? MergeOutput::Edges : MergeOutput::Rings);
        else if (api._edge)
            MergeEngine::SelectEdgesByRelation(work.inPlace, &work.result, code, api._not != 0);
        else
            MergeEngine::SelectByRelation(work.inPlace, &work.result, code, api._not != 0);
    });
}

int32_t Append(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    if (api.Verbose())
        PrintMessage("Append {%d %d} {%d %d}\n", layer1, datatype1, layer2, datatype2);
    // Both pairs must name temp layers; a library layer on either side ends the run.
    if (IsLibraryLayer(layer1) || IsLibraryLayer(layer2))
        StopRun(1, "ERROR: needs to input temporary layers\n");
    PointList *into = &api.InputTempLayer(layer1, datatype1);
    PointList *from = &api.InputTempLayer(layer2, datatype2);
    // A layer moved onto its own end would close its list into a cycle.
    if (into == from) return layer1;
    into->Append(*from);
    // Only the newest temp layer can be popped off the end of the list. An older source stays in
    // its slot.
    if (from == &api.tempLayers->back()) api.tempLayers->pop_back();
    return layer1;
}
