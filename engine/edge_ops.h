// The edge commands of the engine: edge extraction and edge bias by the bias rules, each run
// in the operation frame (engine/operation_frame.h) and bound by one row of the command
// table. Layer arguments follow the frame: below 256 a library layer of the working cell,
// otherwise a temp layer ({n 0} moved, {n d} copied). Inputs are closed rings; the edge
// layers made here hold 2-point chains, each a stretch of an edge with its shape on the left.
#pragma once

#include <cstdint>

class API;

// The stretches of the layer's edges whose inside and outside distances match a bias rule, as
// an edge layer. Returns the new temp layer's number.
int32_t ExtractEdges(API &api, int32_t layer1, int32_t datatype1);
// The same, measuring the inside distance against the edges of the second layer and the
// outside distance against those of the third (a negative layer: nothing to face).
int32_t ExtractEdgesAgainst(API &api, int32_t layer1, int32_t datatype1, int32_t layer2,
                            int32_t datatype2, int32_t layer3, int32_t datatype3);
// The layer's rings with every stretch of every edge moved by the bias of the rule its
// distances match, merged and smoothed by the Tech's bias settings.
int32_t EdgeBias(API &api, int32_t layer1, int32_t datatype1);
