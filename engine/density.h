// Layer merge and the density report as engine commands.
//
// MergeLayers: the geometry of the op layers (every layer when none are set) of the working
// cell inside the area, flat through all levels, merged by positive winding into one new temp
// layer; returns its number. A missing library or area and a caught Error end the run.
//
// Density: one line of the density report per call, "x1 y1 x2 y2 density", the area in nm
// (left and bottom rounded down, right and top up) and the signed area of the layer's rings
// (not merged: overlaps count each time, holes subtract) over the area's size, narrowed to
// single precision and printed as %g. `areaIter` 1 starts the report afresh; any other value
// appends. An empty input writes no line; an empty area reports density 0. A missing library
// or area ends the run as the layer operations do.
#pragma once

#include <cstdint>

class API;

int32_t MergeLayers(API &api);
void Density(API &api, int32_t layer1, int32_t datatype1, const char *fname);
