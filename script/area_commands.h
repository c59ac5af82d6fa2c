// The area queries and the resets of the op-layer sets and the layer map: commands that read
// or clear the engine's fields themselves.
#pragma once

#include <cstdint>

class API;

// The area box in nm: the lower corner rounded down, the upper one up.
int32_t GetAreaX1(API *self);
int32_t GetAreaX2(API *self);
int32_t GetAreaY1(API *self);
int32_t GetAreaY2(API *self);
// The area box in database units as stored.
int32_t GetPureAreaX1(API *self);
int32_t GetPureAreaX2(API *self);
int32_t GetPureAreaY1(API *self);
int32_t GetPureAreaY2(API *self);

void ResetOpLayers(API *self);
void ResetOpLayers2(API *self);
void ResetLayerMap(API *self);
