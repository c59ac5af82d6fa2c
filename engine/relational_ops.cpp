// Relational operations: the sweep of two layers into a Relational DB, the queries that read
// it (booleans, and selections by how polygons relate to the other layer), and the joining
// of two temp layers.
#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/operation_frame.h"
#include "engine/run_log.h"
#include "geometry/merge_engine.h"
#include "layoutdb/layer_key.h"

namespace {

// The headline of each query code; null for a code that is no query.
const char *QueryName(MergeOp op) {
    const int32_t code = CodeOf(op);
    static const char *const kNames[] = {
        "ROR1", "ROR2", "ROR",   "RAND1", "RAND2", "RAND", "RDIFF", "RDIFF2", "RXOR", nullptr, "SIN", "SIN2",
        "SOUT", "SOUT2", "TIN", "TIN2", "TOUT", "TOUT2", "OVER", "OVER2", "IN", "IN2", "OUT", "OUT2",
    };
    if (code < 0 || code >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return nullptr;
    return kNames[code];
}

}  // namespace

int32_t API::Relate(int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    LayerOperation op;
    op.layer1 = layer1;
    op.datatype1 = datatype1;
    op.layer2 = layer2;
    op.datatype2 = datatype2;
    op.headline = [=] {
        PrintMessage("\n%s", TimeStamp());
        PrintMessage("RELATE {%d %d} {%d %d}\n", layer1, datatype1, layer2, datatype2);
    };
    return RunLayerOperation(op, [](OperationWork &work) {
        MergeEngine::BuildRelationalDB(&work.input);
        work.result.Append(work.input);
    });
}

int32_t API::RelationalOp(MergeOp code, int32_t layer1, int32_t datatype1) {
    const char *name = QueryName(code);
    if (Verbose()) {
        PrintMessage("\n%s", TimeStamp());
        if (_edge) PrintMessage("EDGE ");
        if (_not) PrintMessage("NOT ");
        if (name) PrintMessage("%s {%d %d}\n", name, layer1, datatype1);
    }
    if (!name) StopRun(1, "ERROR: Unknown operation %d on Relational DB\n", CodeOf(code));
    RequireLibrary();
    RequireArea();
    if (IsLibraryLayer(layer1)) StopRun(1, "ERROR: needs to input Relational DB\n");
    PointList *source = &InputTempLayer(layer1, datatype1);
    const int32_t index = NewTempLayer();
    PointList &result = (*tempLayers)[static_cast<size_t>(index)];
    if (source->points == 0) {
        if (Verbose()) PrintMessage("Warning: no input layer exists\n");
    } else {
        // The queries only read the Relational DB, so one sweep serves any number of them.
        try {
            if (code <= MergeOp::XOR)
                MergeEngine::ExtractBoolean(source, &result, code,
                                            _edge ? MergeOutput::Edges : MergeOutput::Rings);
            else if (_edge)
                MergeEngine::SelectEdgesByRelation(source, &result, code, _not != 0);
            else
                MergeEngine::SelectByRelation(source, &result, code, _not != 0);
        } catch (const Error &e) {
            StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
        }
        if (Verbose()) {
            PrintMessage("  Total output vertices = %d\n", result.points);
            PointSystem::Report(false);
        }
    }
    if (Verbose()) PrintMessage("Resulting layer is {%d 0}\n", kFirstTempLayer - index);
    return kFirstTempLayer - index;
}

int32_t API::Append(int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    if (Verbose()) PrintMessage("Append {%d %d} {%d %d}\n", layer1, datatype1, layer2, datatype2);
    if (IsLibraryLayer(layer1) || IsLibraryLayer(layer2)) StopRun(1, "ERROR: needs to input temporary layers\n");
    PointList *into = &InputTempLayer(layer1, datatype1);
    PointList *from = &InputTempLayer(layer2, datatype2);
    // A layer moved onto its own end would close its list into a cycle.
    if (into == from) return layer1;
    into->Append(*from);
    if (from == &tempLayers->back()) tempLayers->pop_back();
    return layer1;
}
