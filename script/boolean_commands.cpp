/*
 * Maps each boolean command onto API::BooleanOp with a MergeOp fixed in code, and returns
 * BooleanOp's result unchanged. The two-layer forms pass both layer and datatype pairs in argument
 * order.
 */
#include "script/boolean_commands.h"

#include "engine/api.h"
#include "geometry/merge_engine.h"

// The layer -1 with datatype 0 fills the second operand slot for the one-layer modes OR1 and AND1.
int32_t OrOneLayer(API *self, int32_t layer1, int32_t datatype1) {
    return self->BooleanOp(MergeOp::OR1, layer1, datatype1, -1, 0);
}

int32_t OrTwoLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                    int32_t datatype2) {
    return self->BooleanOp(MergeOp::OR, layer1, datatype1, layer2, datatype2);
}

int32_t AndOneLayer(API *self, int32_t layer1, int32_t datatype1) {
    return self->BooleanOp(MergeOp::AND1, layer1, datatype1, -1, 0);
}

int32_t AndTwoLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                     int32_t datatype2) {
    return self->BooleanOp(MergeOp::AND, layer1, datatype1, layer2, datatype2);
}

int32_t XorLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                  int32_t datatype2) {
    return self->BooleanOp(MergeOp::XOR, layer1, datatype1, layer2, datatype2);
}

int32_t DiffLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                   int32_t datatype2) {
    return self->BooleanOp(MergeOp::DIFF, layer1, datatype1, layer2, datatype2);
}
