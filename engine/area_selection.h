// Conversions between the area box in database units and the nm values scripts give and
// read back, shared by the area selection and the area queries.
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

