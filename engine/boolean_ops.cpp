#include "engine/boolean_ops.h"

#include "core/message.h"
#include "engine/api.h"
#include "engine/operation_frame.h"
#include "engine/run_log.h"
#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing.h"
#include "layoutdb/layer_key.h"

namespace {

const char *BooleanName(MergeOp mode) {
    switch (mode) {
        case MergeOp::OR1:
            return "OR1";
        case MergeOp::OR:
            return "OR";
        case MergeOp::AND1:
            return "AND1";
        case MergeOp::AND:
            return "AND";
        case MergeOp::DIFF:
            return "DIFF";
        case MergeOp::XOR:
            return "XOR";
        default:
            return "BOOLEAN";
    }
}

}  // namespace

int32_t BooleanOp(API &api, MergeOp mode, int32_t layer1, int32_t datatype1, int32_t layer2,
                  int32_t datatype2) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.layer2 = layer2;
    op.datatype2 = datatype2;
    op.headline = [&] {
        PrintMessage("\n%s", TimeStamp());
        if (api._edge) PrintMessage("EDGE ");
        if (layer2 < 0)
            PrintMessage("%s {%d %d}\n", BooleanName(mode), layer1, datatype1);
        else
            PrintMessage("%s {%d %d} {%d %d}\n", BooleanName(mode), layer1, datatype1, layer2,
                         datatype2);
    };
    op.processStarts = true;
    op.outputCount = true;
    op.memoryLine = true;
    // Rectangles go to the Manhattan sweep as its edge records, without vertices; unions
    // keep their Relational DB order and edges their chains, both from rings.
    op.rectanglesAsBoxes = layer2 >= 0 && mode != MergeOp::OR1 && !api._edge;
    // The boolean merge is itself the merge of library input, which nothing reads after it.
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        if (work.boxes.taken) {
            if (ManhattanBooleanWithBoxes(work.boxes.first, work.boxes.second, work.input,
                                          &work.result, mode))
                return;
            // Boxes the sweep declines come again as the rings it declines too.
            work.boxes = InputBoxes();
            api.GetInputLayers(work.input, layer1, datatype1, layer2, datatype2);
        }
        MergeEngine::Run(&work.input, &work.result, mode,
                         api._edge ? MergeOutput::Edges : MergeOutput::Rings, MergeInput::Consumed);
    });
}

int32_t BooleanOneLayer(API &api, MergeOp mode, int32_t layer1, int32_t datatype1) {
    return BooleanOp(api, mode, layer1, datatype1, -1, 0);
}

int32_t Compress(API &api, int32_t layer1, int32_t datatype1, int32_t dev) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sCompress {%d %d} %d\n", TimeStamp(), layer1, datatype1, dev);
    };
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        MergeLibraryInput(layer1, work.input);
        work.input.Simplify(api.ToDBUnits(dev));
        work.result.Append(work.input);
    });
}

int32_t SIZING(API &api, int32_t layer1, int32_t datatype1, int32_t amount) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [&] {
        PrintMessage("\n%sSIZING {%d %d} %d\n", TimeStamp(), layer1, datatype1, amount);
    };
    op.processStarts = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const int32_t d = api.ToDBUnits(amount);
        // A library layer's shapes, and any layer shrunk, stand for their union (an appended
        // temp layer may hold overlapping rings); growing a temp layer takes its rings as they
        // are. The sizing merges a union only where its result needs it.
        const SizingInput kind =
            d < 0 || IsLibraryLayer(layer1) ? SizingInput::Union : SizingInput::Rings;
        Offset(work.input, work.result, d, true, kind);
        work.input.Clear();
        work.restrictToOpLayers = true;
        work.opLayerAmount = d;
    });
}
