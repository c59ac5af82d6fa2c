// libFuzzer target: any bytes read as a GDSII file into a fresh library. The first byte also
// picks small splitting limits so that the cell splitting paths are reached.
#include "formats/gds_reader.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return reader_fuzz::RunOne("gds_fuzz", ".gds", data, size,
                               [&](LibraryDatabase &library, const std::string &input) {
                                   GdsReader reader(input, false);
                                   // Large expansions are sound but slow; they would crowd out
                                   // other inputs.
                                   reader.expansionLimit = 100000;
                                   if (size > 0 && (data[0] & 1)) {
                                       reader.pendingVertexLimit = 8 + (data[0] >> 1);
                                       reader.splitTileSize = 1 + data[0] * 3;
                                   }
                                   reader.Read(library);
                               });
}
