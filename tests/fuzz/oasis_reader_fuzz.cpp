// libFuzzer target: any bytes read as an OASIS file into a fresh library. The byte after the
// magic also picks small splitting and expansion limits so that those paths are reached.
#include "formats/oasis_reader.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return reader_fuzz::RunOne("oasis_fuzz", ".oas", data, size,
                               [&](LibraryDatabase &library, const std::string &input) {
                                   OasisReader reader(input);
                                   reader.expansionLimit = 100000;
                                   if (size > 13 && (data[13] & 1)) {
                                       reader.pendingVertexLimit = 8 + (data[13] >> 1);
                                       reader.splitTileSize = 1 + data[13] * 3;
                                   }
                                   reader.Read(library);
                               });
}
