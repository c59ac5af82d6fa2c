// libFuzzer target: any bytes read as an OASIS file into a fresh library. The first byte also
// picks small splitting and expansion limits so that those paths are reached.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "formats/oasis_reader.h"
#include "layoutdb/library_database.h"

namespace {

// A folder on a memory file system when there is one: the library commits with fsync.
const std::string &Folder() {
    static const std::string folder = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string path = base + "/oasis_fuzz_" + std::to_string(getpid());
        mkdir(path.c_str(), 0777);
        mkdir((path + "/lib").c_str(), 0777);
        // The reader's messages would drown libFuzzer's own.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        return path;
    }();
    return folder;
}

// One read; a read that stands must leave cells that load back.
void RunOne(LibraryDatabase &library, const std::string &input, const uint8_t *data,
            size_t size) {
    try {
        OasisReader reader(input);
        reader.expansionLimit = 100000;
        if (size > 13 && (data[13] & 1)) {
            reader.pendingVertexLimit = 8 + (data[13] >> 1);
            reader.splitTileSize = 1 + data[13] * 3;
        }
        reader.Read(library);
    } catch (const Error &) {
    }
    try {
        for (Cell *cell : library.cells)
            if (cell && cell->fileNumber != 0) {
                library.LoadCell(cell, false);
                cell->ClearLayers();
            }
    } catch (const Error &e) {
        std::fprintf(stderr, "stored cell does not load: %s: %s\n", e.DomainText(), e.Message());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input = Folder() + "/in.oas";
    FILE *f = std::fopen(input.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    LibraryDatabase library(Folder() + "/lib", 0);
    RunOne(library, input, data, size);
    const int lastFile = library.lastDataFile;
    library.CloseCellData();
    for (int n = 1; n <= lastFile; ++n) std::remove(library.DataFilePath(n).c_str());
    return 0;
}
