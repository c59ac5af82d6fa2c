// Loading GDSII into the current library and writing it out again, and polygon text files
// into a cell layer and out of the working area.
#include "engine/layout_io.h"

#include <sys/stat.h>

#include <cstdio>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/area_selection.h"
#include "engine/run_log.h"
#include "formats/gds_reader.h"
#include "formats/gds_writer.h"
#include "formats/polygon_file.h"
#include "geometry/outline/self_crossing.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/parent_boxes.h"
#include "layoutdb/refused_rings.h"
#include "layoutdb/shape_list.h"

namespace {

bool FileExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A GDSII file read with the wrong gzip flag fails on records that make no sense ("Record
// size 8075 is invalid"): its first bytes tell which it is, and a failed load says so.
void NoteGzipMismatch(const char *path, bool gz) {
    // Only a regular file is looked into: opening a FIFO would wait for a writer.
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return;
    unsigned char magic[2] = {0, 0};
    FILE *file = std::fopen(path, "rb");
    if (!file) return;
    const bool read = std::fread(magic, 1, 2, file) == 2;
    std::fclose(file);
    if (!read) return;
    const bool gzip = magic[0] == 0x1f && magic[1] == 0x8b;
    if (gzip && !gz) PrintMessage("Note: %s is a gzip file, though the gzip flag is 0\n", path);
    if (!gzip && gz) PrintMessage("Note: %s is not a gzip file, though the gzip flag is 1\n", path);
}

bool HoldsStoredLibrary(const LibraryDatabase &lib) {
    const std::string info = lib.directory + "/info";
    return FileExists(info) || FileExists(info + ".gz");
}

}  // namespace

void ReadStoredLibrary(LibraryDatabase &lib) {
    if (lib.flags & LibraryDatabase::InfoRead) return;
    if (HoldsStoredLibrary(lib)) API::ReadDirectoryFiles(lib);
}

void ReleaseUnusedShapeRecords() {
    LocList::ReleaseIfUnused();
    CPgonList::ReleaseIfUnused();
}

void ApplyLoadSettings(const API &api, const char *prefix, LoadSettings &settings) {
    settings.layerFilter = api.opLayers->empty() ? nullptr : api.opLayers.get();
    settings.layerMap = api.layerMap->empty() ? nullptr : api.layerMap.get();
    settings.ignoreText = api.tech.ignoreText;
    settings.cellNamePrefix = prefix;
}

void ReportFailedLoad(LibraryDatabase &lib, int16_t lastDataFile, const Error &e) {
    lib.AbandonDataFiles(lastDataFile);
    StopIfWriteFailed(e);
    ReportError(e);
    // A folder that held no library before holds none after: the library is empty, and taken
    // as read, so that the next command says what is missing in it rather than that the info
    // file this load never wrote cannot be opened.
    struct stat folder;
    if (!(lib.flags & LibraryDatabase::InfoRead) && !HoldsStoredLibrary(lib) &&
        stat(lib.directory.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
        lib.writeLock->NoteRead();
        lib.flags |=
            LibraryDatabase::InfoRead | LibraryDatabase::NamesRead | LibraryDatabase::TextsRead;
    }
}

int32_t API::LoadGds(const char *gdsName, int32_t gz, const char *prefix) {
    PrintMessage("\n%sReading GDS %s\n", TimeStamp(), gdsName);
    return LoadLayoutFile(
        *this, prefix, [&] { return GdsReader(gdsName, gz != 0); },
        [&](const Error &e) {
            if (e.In(ErrorDomain::GdsIn)) NoteGzipMismatch(gdsName, gz != 0);
        });
}

int32_t API::OutputGds(const char *gdsName, int32_t gz) {
    PrintMessage("\n%sWriting GDS %s\n", TimeStamp(), gdsName);
    return WriteLayoutFile(
        *this, gdsName, "GDSOut", [&] { return GdsWriter(gdsName, gz != 0); },
        // The file is there, empty: no older output of that name is taken for this one.
        [](GdsWriter &writer) { writer.Close(); },
        [&](GdsWriter &writer) {
            writer.maxVertice = tech.maxVertice;
            writer.Write(*library);
            writer.Close();
        });
}

int32_t API::LoadPoly(const char *fname, const char *cname, int32_t layer, int32_t datatype) {
    PrintMessage("\n%sReading Polygon file %s into cell %s on layer (%d %d)\n", TimeStamp(), fname,
                 cname, layer, datatype);
    RequireLibrary();
    LibraryDatabase &lib = *library;
    PointList list;
    try {
        RequireStorableLayer(layer, datatype);
        ReadDirectoryFiles(lib);
        const int32_t id = *cname ? lib.CellId(cname) : lib.roots.empty() ? -1 : lib.roots.front();
        Cell *cell =
            id >= 0 && static_cast<size_t>(id) < lib.cells.size() ? lib.cells[id] : nullptr;
        if (cell && !*cname) PrintMessage("  Cell adjusted to %s\n", cell->name->c_str());
        if (!cell) {
            PrintMessage("ERROR: Cell %s is not defined", cname);
            return 0;
        }
        if (!cell->box.IsEmpty() && cell->shapeLists.empty() && cell->indexes.empty() &&
            cell->texts.count == 0)
            lib.LoadCell(cell, false);
        bool read = ReadPolygonFile(list, fname, false);
        if (read) list.Simplify(0);
        if (!read || list.points == 0) {
            list.Clear();
            PrintMessage("Warning: nothing in it\n");
            return 0;
        }
        OrientFileRings(list);
        const int32_t key = PackLayerKey(layer, datatype);
        RefusedRings refused;
        const bool grew = cell->AddPolygons(list, key, false, &refused) == 2;
        ReportRefusedRings(refused, key, lib.unitsPerNm);
        const bool stored = list.head != nullptr;
        list.Clear();
        MarkCellChanged(lib, *cell);
        if (stored) AddStoredLayer(lib, key);
        if (grew) {
            MarkInfoChanged(lib);
            CoverGrownCell(lib, id);
        }
    } catch (const Error &e) {
        list.Clear();
        ReportError(e);
        return 0;
    }
    return 1;
}

int32_t API::OutputPoly(const char *fname) {
    RequireLibrary();
    RequireArea();
    LibraryDatabase &lib = *library;
    LayerLists lists;
    PointList out;
    try {
        lib.ExtractArea(WorkingCell(), areaBox, Trans(), *opLayers, lists, true);
        DBSearch::Report(false);
        for (auto &entry : lists) {
            PrintMessage("  (%d %d): %d polygons\n", LayerOfKey(entry.first),
                         DatatypeOfKey(entry.first), entry.second.rings);
            out.Append(entry.second);
        }
        bool written = out.points == 0 || WritePolygonFile(out, fname, false);
        out.Clear();
        // The writer has said why the file could not be written.
        if (!written) return 0;
    } catch (const Error &e) {
        out.Clear();
        ReportError(e);
        return 0;
    }
    return 1;
}
