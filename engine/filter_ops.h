// The shape filters of the engine: the range conditions of the Tech and the filters that
// select by them (ring area, edge length, line ends, vertex count, rectangle sides), holes,
// filled outlines and the inverse of a layer, the vertex and edge checks, shift and jog fill.
// Each layer command runs the operation frame (engine/operation_frame.h) and returns the
// number of its new result temp layer; layer arguments follow the frame (below 256 a library
// layer of the working cell, otherwise a temp layer). Lengths are in nm, converted with the
// library's units per nm and rounded half away from zero.
//
// The filters that need a condition (AREA, Length, LineEnd, LineEndSide, NPoints) end the run
// with status 0 after "Error: missing condition" when none of the six first-set bounds is set,
// before the library check. The filters that walk rings (AREA, NPoints, Rectangle, Acute,
// Non45) pass over open chains.
#pragma once

#include <cstdint>

class API;

// Unset the first (less .. neq) or second (less2 .. neq2) range condition.
void ResetRange(API &api);
void ResetRange2(API &api);

// Rings whose signed area (nm^2) passes; holes of merged input have negative area.
int32_t AREA(API &api, int32_t layer1, int32_t datatype1);
// Edges whose length passes: 2-point chains with size 0, else their boxes grown by size.
int32_t Length(API &api, int32_t layer1, int32_t datatype1, int32_t size);
// Line-end edges whose length passes, as 2-point chains.
int32_t LineEnd(API &api, int32_t layer1, int32_t datatype1);
// The two side segments of each passing line end, from size2 outside to size1 inside.
int32_t LineEndSide(API &api, int32_t layer1, int32_t datatype1, int32_t size1, int32_t size2);
// Rings that are not holes whose vertex count passes; they come out clockwise.
int32_t NPoints(API &api, int32_t layer1, int32_t datatype1);
// Four-vertex axis-parallel rings whose sides pass the first (and second) condition.
int32_t Rectangle(API &api, int32_t layer1, int32_t datatype1);

// The holes of the layer as counter-clockwise polygons; library input merged first.
int32_t Holes(API &api, int32_t layer1, int32_t datatype1);
// The layer's rings without their holes, clockwise; library input merged first.
int32_t FillHoles(API &api, int32_t layer1, int32_t datatype1);
// The area minus the layer.
int32_t Inverse(API &api, int32_t layer1, int32_t datatype1);

// Markers of size nm (single points for 0) at the acute vertices inside the area.
int32_t Acute(API &api, int32_t layer1, int32_t datatype1, int32_t size);
// Markers at the vertices inside the area off the grid (nm); a grid below one database unit
// is an error.
int32_t Offgrid(API &api, int32_t layer1, int32_t datatype1, int32_t grid, int32_t size);
// The edge after every right-angle turn, as 2-point chains.
int32_t Turn90(API &api, int32_t layer1, int32_t datatype1);
// The edges that are not axis-parallel (with the engine's `_not`, those that are).
int32_t Non90(API &api, int32_t layer1, int32_t datatype1);
// Markers at the start of every edge inside the area neither axis-parallel nor diagonal.
int32_t Non45(API &api, int32_t layer1, int32_t datatype1, int32_t size);
// The layer moved by (dx, dy) nm.
int32_t Shift(API &api, int32_t layer1, int32_t datatype1, int32_t dx, int32_t dy);
// The pieces that filling the outline steps narrower than size nm adds.
int32_t JogFill(API &api, int32_t layer1, int32_t datatype1, int32_t size);
