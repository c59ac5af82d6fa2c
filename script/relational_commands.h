// The relational queries: each passes its fixed operation code, then the layer of the
// Relational DB, to the engine's relational operation.
#pragma once

#include <cstdint>

#include "engine/api.h"

template <MergeOp Code> int32_t RelationalQuery(API *self, int32_t layer1, int32_t datatype1) {
    return self->RelationalOp(Code, layer1, datatype1);
}
