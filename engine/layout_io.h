// What the commands that load layout files share: the library a load extends, and the load
// itself, whatever the format.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/run_log.h"
#include "formats/cell_loader.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"

// A library whose directory already holds one is read before anything is added to it, so
// that a load extends it instead of starting its data files and cell table anew.
void ReadStoredLibrary(LibraryDatabase &lib);

// The script's choices a load follows: op layers as the layer filter, the layer map, the
// text setting and the cell name prefix.
void ApplyLoadSettings(const API &api, const char *prefix, LoadSettings &settings);

// Puts the data file numbering back after a failed load (the reader has restored the
// library in memory; what it wrote stays unreferenced) and prints the error; a failed write
// of the library ends the run instead. A folder that held no library is left holding an empty
// one, taken as read.
void ReportFailedLoad(LibraryDatabase &lib, int16_t lastDataFile, const Error &e);

// A load builds each cell's shapes and placements, writes them and frees them onto their free
// lists, where nothing but more shapes would take them again: their pools are released when no
// record of them is in use any more, so that what follows has that memory.
void ReleaseUnusedShapeRecords();

// One load into the current library: the stored library read first, then `open()` makes the
// format's reader (it may throw), a data file is started and the reader reads with the
// script's settings. 1, or 0 after printing why; the library stands as before on failure.
// `failed(error)` runs after the error of a failed open or read is printed, for a format's
// hint on the likely cause.
template <class Open, class Failed>
int32_t LoadLayoutFile(API &api, const char *prefix, Open open, Failed failed) {
    api.RequireLibrary();
    LibraryDatabase &lib = *api.library;
    int16_t lastDataFile = lib.lastDataFile;
    try {
        ReadStoredLibrary(lib);
        lastDataFile = lib.lastDataFile;
        auto reader = open();
        LibraryWriteScope scope(lib);
        try {
            lib.StartDataFile();
        } catch (const Error &e) {
            if (e.Code() == kLibraryFolderMissing)
                ReportError(e);
            else
                PrintMessage("ERROR: Library cannot be written\n");
            return 0;
        }
        ApplyLoadSettings(api, prefix, reader);
        reader.Read(lib);
    } catch (const Error &e) {
        ReportFailedLoad(lib, lastDataFile, e);
        failed(e);
        ReleaseUnusedShapeRecords();
        return 0;
    }
    ReleaseUnusedShapeRecords();
    return 1;
}
