// The basic layer operations as engine commands: the booleans of one or two layers, vertex
// reduction and sizing. Each runs the operation frame (engine/operation_frame.h) on the
// engine's working area and returns the number of its new result temp layer; a missing
// library or area and a caught Error end the run there, as the frame does.
#pragma once

#include <cstdint>

#include "geometry/merge/merge_engine.h"

class API;

// A merge of the gathered input with the merge code as mode (OR1, OR, AND1, AND, DIFF or XOR);
// layer2 -1 gathers one layer only. With the engine's `_edge` set the result is the boundary as
// open edges.
int32_t BooleanOp(API &api, MergeOp mode, int32_t layer1, int32_t datatype1, int32_t layer2,
                  int32_t datatype2);
// The same of one layer (layer2 -1, datatype2 0): the one-layer forms of API_OR and API_AND.
int32_t BooleanOneLayer(API &api, MergeOp mode, int32_t layer1, int32_t datatype1);
// The layer with every ring simplified within dev nm; library input merged first.
int32_t Compress(API &api, int32_t layer1, int32_t datatype1, int32_t dev);
// The layer grown (amount > 0) or shrunk by amount nm, merged; library input merged first.
// In hierarchical mode the result is cut to the op layers grown by the same amount.
int32_t SIZING(API &api, int32_t layer1, int32_t datatype1, int32_t amount);
