// Relational operations as engine commands: the sweep of two layers into a Relational DB, the
// queries that read it (booleans, and selections by how polygons relate to the other layer),
// and the joining of two temp layers. Relate and the queries run the operation frame
// (engine/operation_frame.h); every refusal ends the run with its line.
#pragma once

#include <cstdint>

#include "geometry/merge/merge_engine.h"

class API;

// Both layers (the second tagged) swept once and kept as a Relational DB in a new temp layer,
// for any number of queries.
int32_t Relate(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2);
// Query `code` (merge codes 0-8: booleans; 10-23: selections by relation, inverted by the
// engine's `_not`, per edge with its `_edge`) of the Relational DB in temp layer layer1,
// answered in a new temp layer; the Relational DB stays as it was. Another code, or a library
// layer, ends the run.
int32_t RelationalOp(API &api, MergeOp code, int32_t layer1, int32_t datatype1);
// Moves every polygon of temp layer layer2 onto the end of temp layer layer1 and returns
// layer1; layer2 is given up when it is the newest. Neither library nor area is needed.
int32_t Append(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2);
