// The area commands over the engine: the area box read back in nm or as stored, the op-layer
// sets, the layer map and the layer query; and the conversions between the area box in
// database units and the nm values scripts give and read back, shared with the area
// selection itself (API::SetArea, which lives in area_selection.cpp with the engine's slots).
#pragma once

#include <cstdint>

class API;

// Database units per nm of the engine's current library; 1 without a library.
double AreaUnitsPerNm(const API &api);

// v database units as nm, rounded down or up; limited to the int range.
int32_t FloorToNm(int32_t v, double unitsPerNm);
int32_t CeilToNm(int32_t v, double unitsPerNm);

// nm to database units for the area corners: a lower corner is truncated when not negative
// and rounded half away from zero when negative; an upper corner rounds half up.
int32_t LowerCornerToDb(int32_t nm, double unitsPerNm);
int32_t UpperCornerToDb(int32_t nm, double unitsPerNm);

// The area box in nm: the lower corner rounded down, the upper one up.
int32_t GetAreaX1(API &api);
int32_t GetAreaX2(API &api);
int32_t GetAreaY1(API &api);
int32_t GetAreaY2(API &api);
// The area box in database units as stored.
int32_t GetPureAreaX1(API &api);
int32_t GetPureAreaX2(API &api);
int32_t GetPureAreaY1(API &api);
int32_t GetPureAreaY2(API &api);

// Layer and datatype given to a command as a layer of the library, refused unless a cell can
// store it (IsStorableLayer): packed, an out-of-range pair names another layer's key.
// Throws Error "Layer <l> cannot be stored in a cell" (or "Datatype <d> ...") in the domain
// "LIBOUT".
void RequireStorableLayer(int32_t layer, int32_t datatype);
// The same for the commands that select or map layers for the rest of the run, where a
// pair left out would widen the selection: the error line, then the run ends (status 1).
void StopUnlessStorableLayer(int32_t layer, int32_t datatype);

// The op-layer sets and the layer map take only pairs a cell can store; any other ends the
// run (StopUnlessStorableLayer).
void AddOpLayer(API &api, int32_t layer, int32_t datatype);
void AddOpLayer2(API &api, int32_t layer, int32_t datatype);
void ResetOpLayers(API &api);
void ResetOpLayers2(API &api);
// The first mapping given for a source layer stays.
void AddLayerMap(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2);
void ResetLayerMap(API &api);
// Whether the current library's layer table holds the layer; 0 without a library, and 0
// after printing why when its info cannot be read.
int32_t LayerExist(API &api, int32_t layer, int32_t datatype);
