// The temp DB commands whose words the engine members do not take as they are.
#pragma once

#include <cstdint>

#include "script/conversion.h"

class API;

// API_SavePoly: its file name is a constant text in the argument messages.
int32_t SavePolygons(API *self, int32_t layer1, int32_t datatype1, ConstText fname);
