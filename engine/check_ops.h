// The width, space and enclosure check commands and their sizing-based quick forms. Each
// runs the operation frame (engine/operation_frame.h) with the check frame's own steps:
// library input merged first, the markers clipped to the area box when an area margin is set
// (cut to the op layers instead in hierarchical mode), the marker vertex count printed as the
// command's violation line and added to its run counter. Each returns the number of its new
// result temp layer, empty when the tested input is; a caught Error ends the run.
//
// Distances are in nm (converted to database units, half away from zero); `kind` is 0 edges
// and corners, 1 corners only, 2 edges only, 3 edges only and, in the index-based engines,
// only parallel pairs; a negative kind counts as 0 and one above 3 as 2. The geometry of every
// check, and the choice of its algorithm by the layers' angles, is geometry/checks/checks.h's;
// the frame's end is engine/check_frame.h's.
#pragma once

#include <cstdint>

class API;

// Spacing within one layer, and between two layers (only pairs across them).
int32_t SPACE(API &api, int32_t layer1, int32_t datatype1, int32_t amount, int32_t kind);
int32_t SPACE2(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
               int32_t amount, int32_t kind);
// Width: kinds 0 and 1 sweep, kinds 2 and 3 probe every edge against an index of the layer.
int32_t WIDTH(API &api, int32_t layer1, int32_t datatype1, int32_t amount, int32_t kind);
// Enclosure of layer 1 by layer 2: inner polygons not inside the outer layer whole (merged),
// inner edges and corners nearer than the amount to the outer boundary as markers.
int32_t Enc(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
            int32_t amount, int32_t kind);

// The facing-edge forms: every edge marks the stretch of each indexed edge that faces it
// within the amount (space: outside, running against it; width: inside; enclosure: the outer
// layer's edges running along an inner edge inside the outer layer).
int32_t CSPACE(API &api, int32_t layer1, int32_t datatype1, int32_t amount);
int32_t CWIDTH(API &api, int32_t layer1, int32_t datatype1, int32_t amount);
int32_t CEnc(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
             int32_t amount);

// The quick checks by sizing: QSPACE the overlaps of rings grown by half the amount, QWIDTH
// the inversions of rings shrunk by it (both with markers on acute vertices in the area), and
// QENC the inner rings grown by the amount that are not inside the outer layer.
int32_t SSpace(API &api, int32_t layer1, int32_t datatype1, int32_t amount);
int32_t SWidth(API &api, int32_t layer1, int32_t datatype1, int32_t amount);
int32_t SEnc(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
             int32_t amount);
