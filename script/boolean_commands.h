// The boolean commands: each passes its fixed merge mode and its layers to the engine's
// boolean operation; the one-layer forms pass no second layer.
#pragma once

#include <cstdint>

class API;

int32_t OrOneLayer(API *self, int32_t layer1, int32_t datatype1);
int32_t OrTwoLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                    int32_t datatype2);
int32_t AndOneLayer(API *self, int32_t layer1, int32_t datatype1);
int32_t AndTwoLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                     int32_t datatype2);
int32_t XorLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                  int32_t datatype2);
int32_t DiffLayers(API *self, int32_t layer1, int32_t datatype1, int32_t layer2,
                   int32_t datatype2);
