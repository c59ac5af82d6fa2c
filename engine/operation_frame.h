// The frame every layer operation runs around its own work: the headline and the checks, the
// input gathering, the result temp layer, the hierarchical filter, the closing log lines and
// the end of the run on a caught Error.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"

// What a layer operation brings to the frame.
struct LayerOperation {
    // The input pairs; layer2 -1 for a single input.
    int32_t layer1 = 0;
    int32_t datatype1 = 0;
    int32_t layer2 = -1;
    int32_t datatype2 = 0;
    // Further layer pairs, each gathered as a single input into a list of its own after the
    // first input (a negative layer gathers nothing); the empty-input test looks at the
    // first input alone.
    std::vector<std::pair<int32_t, int32_t>> moreInputs;
    // The empty-input test looks at every input, not the first alone.
    bool everyInputRequired = false;
    // Prints the headline; called only when the engine is verbose.
    std::function<void()> headline;
    // The optional log lines, each only when verbose: "%sProcess starts" before the work,
    // "  Total output vertices = %d" of the stored result, and the vertex store's memory line.
    bool processStarts = false;
    bool outputCount = false;
    bool memoryLine = false;
    // Checks of the operation's own arguments, after the headline and before the library and
    // area checks; a refusal ends the run there.
    std::function<void()> checkArguments;
    // Two library layers gathered flat whose every shape is a rectangle come as boxes
    // (OperationWork::boxes) instead of rings, when ExtractBoxes takes them.
    bool rectanglesAsBoxes = false;
    // Set for an operation that reads a temp layer where it lies instead of gathering input:
    // the temp layer layer1 names (datatype1 plays no part) is neither moved nor changed, and
    // a library layer there ends the run with this line after the library and area checks.
    const char *inPlaceRefusal = nullptr;
};

// The frame of an operation whose input is the one layer pair; the rest set as each needs.
inline LayerOperation OnLayer(int32_t layer1, int32_t datatype1) {
    LayerOperation op;
    op.layer1 = layer1;
    op.datatype1 = datatype1;
    return op;
}

// The input of two library layers as the boxes of their rectangles, first and second input;
// `taken` when the gathering gave these instead of rings.
struct InputBoxes {
    bool taken = false;
    std::vector<Box> first, second;
};

// The lists of one operation's work, owned by the frame: the work turns the gathered input
// into the result (consuming the input or not), and may ask for the hierarchical filter.
struct OperationWork {
    PointList input;
    // Set instead of `input` for LayerOperation::rectanglesAsBoxes when the boxes were taken.
    InputBoxes boxes;
    PointList result;
    // The temp layer an in-place operation reads (LayerOperation::inPlaceRefusal); the work
    // leaves it as it found it. Null for gathered input.
    PointList *inPlace = nullptr;
    // One list per pair of LayerOperation::moreInputs, in order.
    std::vector<PointList> moreInputs;
    // In hierarchical mode a result that is not empty is cut to the op-layer geometry, grown
    // first by this amount (database units).
    bool restrictToOpLayers = false;
    int32_t opLayerAmount = 0;
};

// What an operation needs of its merged input: the rings the Relational DB builds, whose order
// and splits at touching corners follow the input rings and show in some results, or only the
// region they cover (the plane-sweep checks, which sort the vertices), which axis-parallel input
// then gets from the Manhattan merge, in (x, y) order, at a fraction of the cost.
enum class MergedRings : uint8_t { AsRelationalDB, RegionOnly };

// Overlapping shapes of a library layer are merged first, so that they count once; temp
// layers are taken as they are.
void MergeLibraryInput(int32_t layer, PointList &input,
                       MergedRings rings = MergedRings::AsRelationalDB);
