// What the layout reader fuzz targets share: a scratch folder, the input written to a file,
// a fresh library per input, and the check that a read that stands left cells that load back.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "layoutdb/library_database.h"

namespace reader_fuzz {

// A folder on a memory file system when there is one: the library commits with fsync.
inline const std::string &Folder(const char *name) {
    static const std::string folder = [name] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string path = base + "/" + name + "_" + std::to_string(getpid());
        mkdir(path.c_str(), 0777);
        mkdir((path + "/lib").c_str(), 0777);
        // The reader's messages would drown libFuzzer's own.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        return path;
    }();
    return folder;
}

// One input: written to `<folder>/in<extension>`, read into a fresh library by
// `read(library, path)` (its Error is a rejected input), then every stored cell loaded back;
// a cell that does not load aborts. The library's data files are removed afterwards.
template <class Read>
int RunOne(const char *name, const char *extension, const uint8_t *data, size_t size, Read read) {
    const std::string input = Folder(name) + "/in" + extension;
    FILE *f = std::fopen(input.c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    LibraryDatabase library(Folder(name) + "/lib", 0);
    try {
        read(library, input);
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
    const int lastFile = library.lastDataFile;
    library.CloseCellData();
    for (int n = 1; n <= lastFile; ++n) std::remove(library.DataFilePath(n).c_str());
    return 0;
}

}  // namespace reader_fuzz
