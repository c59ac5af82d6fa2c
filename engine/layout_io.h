// What the commands that load and write layout files share: the library a load extends, the
// load itself and the write itself, whatever the format.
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

// One write of the current library to a layout file: `open()` makes the format's writer (a
// format may create its file there), which takes the script's op layers, layer map and text
// setting; the library is updated and its info read; when op layers are set and the library
// stores none of them, "No defined layers exist, skipping <command>" is printed and
// `skipped(writer)` runs; otherwise `write(writer)` writes the library. 1, or 0 after printing
// the error and, for a system failure, its cause at `path`.
template <class Open, class Skipped, class Write>
int32_t WriteLayoutFile(API &api, const char *path, const char *command, Open open, Skipped skipped,
                        Write write) {
    api.RequireLibrary();
    LibraryDatabase &lib = *api.library;
    try {
        auto writer = open();
        writer.layerFilter = api.opLayers->empty() ? nullptr : api.opLayers.get();
        writer.layerMap = api.layerMap->empty() ? nullptr : api.layerMap.get();
        writer.ignoreText = api.tech.ignoreText;
        api.UpdateLibrary();
        if (!(lib.flags & LibraryDatabase::InfoRead)) lib.ReadInfo();
        if (!api.opLayers->empty()) {
            bool any = false;
            for (int32_t key : *api.opLayers) any = any || lib.layers.count(key);
            if (!any) {
                PrintMessage("No defined layers exist, skipping %s\n", command);
                skipped(writer);
                return 1;
            }
        }
        API::ReadDirectoryFiles(lib);
        write(writer);
    } catch (const Error &e) {
        ReportError(e);
        ReportSystemCause(e, path);
        return 0;
    }
    return 1;
}
