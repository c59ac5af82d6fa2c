// Writing the geometry of the working area straight to files, without temp layers: flat or
// merged as one GDSII structure, the used cells cut to their windows as a GDSII library, or
// merged as a text mask (msk) file. The selected layers are the op layers (none: all).
// Each prints its headline, needs a library and a working cell (the run ends without them),
// and returns 1 when done, 0 after printing why not.
//
// Glossary: chop size - maxSize nm in database units; the merged pieces are cut on squares
// of that side.
#pragma once

#include <cstdint>

class API;

// Every selected layer as its own layer and data type in one structure named after the
// working cell; an empty area gives an empty structure.
int32_t ExtractFlat(API &api, const char *gdsName, int32_t gz);
// The union of the selected layers, cut to the area and chopped, on (layer, datatype); an
// empty area writes no file ("Warning: Empty area, skip").
int32_t ExtractMerge(API &api, int32_t layer, int32_t datatype, const char *gdsName, int32_t gz);
// Every cell used inside the area, each restricted to the window in which it is used.
int32_t ExtractHier(API &api, const char *gdsName, int32_t gz);
// The merged pieces as an msk file for an area of at most 100 x 100 nm; a larger one is
// refused ("Error: area is too big for msk file !") and leaves the file empty.
int32_t ExtractMsk(API &api, int32_t layer, const char *fname);
