// Loading OASIS files into the current library, as the GDSII load does: the reader streams
// every cell into a new cell data file of the library, and a failed load leaves the library
// as it was.
#pragma once

#include <cstdint>

class API;

// Reads the whole file into the current library with the engine's op layers as layer filter,
// its layer map, the Tech's ignoreText and `prefix` before every cell name; 1, or 0 after an
// error, which is printed as "ERROR: <domain>: <message>". Without a library the run ends.
int32_t LoadOasis(API &api, const char *fname, const char *prefix);
