// The edge commands of the engine: edge extraction and edge bias by the bias rules, line ends
// and hammerheads by the hammer rules, and the operations on edge layers, each run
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

// ---- line ends and hammerheads, by the hammer rules ----
// The line ends whose width, front space and side spaces match a hammer rule, as an edge
// layer.
int32_t ExtractLineEnds(API &api, int32_t layer1, int32_t datatype1);
// A hammerhead at every line end that has a rule: rectangles over the line ends only, not
// merged with each other or the layer.
int32_t HammerHead(API &api, int32_t layer1, int32_t datatype1);

// ---- edge layers (distances in nm) ----
// Every chain reversed.
int32_t EInverse(API &api, int32_t layer1, int32_t datatype1);
// Every edge moved sideways by dist (positive: to its right, away from its shape).
int32_t EShift(API &api, int32_t layer1, int32_t datatype1, int32_t dist);
// Every edge lengthened by dist at both ends.
int32_t Extend(API &api, int32_t layer1, int32_t datatype1, int32_t dist);
// Every edge lengthened by dist1 before its start and dist2 after its end.
int32_t ExtendEnds(API &api, int32_t layer1, int32_t datatype1, int32_t dist1, int32_t dist2);
// One rectangle per edge, swept sideways by dist; in hierarchical mode cut to the op-layer
// geometry grown by |dist|.
int32_t Expand(API &api, int32_t layer1, int32_t datatype1, int32_t dist);
// Chains joined where one ends at another's start; what does not pair stays open.
int32_t EConnectPartial(API &api, int32_t layer1, int32_t datatype1);
// All chains joined into closed rings; a point that cannot be paired ends the run with
// "ERROR: DRC: Polygon connection failed".
int32_t EConnect(API &api, int32_t layer1, int32_t datatype1);
