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

// Writes the current library as one OASIS file after saving its pending changes (the run
// summary is printed and the counters zeroed), through the op layers and the layer map, in
// its stored database units; 1, or 0 after an error, which is printed as "ERROR: <domain>:
// <message>". Op layers none of which the library holds write no file. The file appears only
// once it is complete.
int32_t OutputOasis(API &api, const char *fname);
