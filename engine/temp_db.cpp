// The temp DB: temp layers saved into it (or into polygon text files), opening and closing
// it, copying it into a cell of the library, and joining two of its files.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/message.h"
#include "core/output_file.h"
#include "engine/api.h"
#include "engine/area_selection.h"
#include "engine/run_log.h"
#include "formats/polygon_file.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/rounding.h"
#include "layoutdb/cell_stream_writer.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"
#include "layoutdb/parent_boxes.h"
#include "layoutdb/refused_rings.h"
#include "layoutdb/temp_db_file.h"

namespace {

// The cell of that index, or null when the library has none there.
Cell *CellAt(const LibraryDatabase *lib, int32_t index) {
    if (!lib || index < 0 || static_cast<size_t>(index) >= lib->cells.size()) return nullptr;
    return lib->cells[static_cast<size_t>(index)];
}

// Open chains have no outline to store.
void RequireRings(const PointList &list, int32_t layer, int32_t datatype) {
    if (!list.HasOpenChains()) return;
    char message[96];
    std::snprintf(message, sizeof message, "Temp layer {%d %d} holds edges, not polygons", layer,
                  datatype);
    throw Error(message, ErrorDomain::Db);
}

// list becomes its part inside the clip box.
void ClipTo(PointList &list, const Box &clip) {
    list.AddBox(clip, 1);
    PointList inside;
    MergeEngine::Run(&list, &inside, MergeOp::AND, MergeOutput::Rings);
    list = std::move(inside);
}

bool Inside(const Box &b, const Box &clip) {
    return b.x1 >= clip.x1 && b.y1 >= clip.y1 && b.x2 <= clip.x2 && b.y2 <= clip.y2;
}

// Holes cut into their rings, the counts reported, and rings too large for a stored polygon
// chopped by ever smaller tiles. False when nothing is left to save.
bool PrepareRings(API &api, PointList &list) {
    if (list.points == 0) return false;
    MergeEngine::Run(&list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    if (list.points == 0) return false;
    int largest = list.CountRings();
    if (api.tech.reportCount != 0 || api.Verbose())
        PrintMessage("  Total output polygons = %d\n", list.rings);
    if (api.Verbose()) {
        PrintMessage("  Total output vertices = %d\n", list.points);
        PrintMessage("    Max no of vertices = %d\n", largest);
    }
    if (largest <= DBPolygon::kMaxVertices) return true;
    if (api.Verbose()) PrintMessage("  Vertice count exceeds DB limit, chopping...");
    const int64_t maxSize = api.library ? api.ToDBUnits(api.tech.maxSize) : api.tech.maxSize;
    largest = ChopToVertexLimit(list, 16 * maxSize, DBPolygon::kMaxVertices);
    if (largest < 0)
        throw Error("Polygon cannot be chopped below the vertex limit of the DB", ErrorDomain::Db);
    if (api.Verbose()) PrintMessage("to max %d vertices\n", largest);
    return true;
}

void CountSaved(API &api, RunCounter counter, int32_t rings) {
    api.runCounters[counter] += rings;
    if (api.runCounters[counter] != 0 && api.Verbose())
        PrintMessage("\nTotal %d polygons were added\n", api.runCounters[counter]);
}

bool SameFile(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

void API::SetTempDB(const char *fname) {
    try {
        tempDB->Assign(fname, true, false);
    } catch (const Error &e) {
        // The file open before could not be written out; the new name holds all the same.
        ReportError(e);
        tempDB->Assign(fname, true, false);
    }
}

void API::OpenTempDB() {
    // Whatever a copy left behind, the temp DB is opened to be written.
    try {
        tempDB->Assign(tempDB->Name(), true, false);
    } catch (const Error &e) {
        ReportError(e);
        tempDB->Assign(tempDB->Name(), true, false);
    }
    if (!tempDB->Open() && !tempDB->Name().empty()) {
        const int err = errno;
        PrintMessage("ERROR: LIBOUT: Cannot write file %s: %s\n", tempDB->Name().c_str(),
                     OutputOpenProblem(tempDB->Name(), err).c_str());
        // A path refused for what it is (a folder) has no system cause.
        if (OutputRefusal(tempDB->Name()).empty()) ReportSystemCause(err, tempDB->Name().c_str());
    }
}

void API::CloseTempDB() {
    try {
        tempDB->Close();
    } catch (const Error &e) {
        ReportError(e);
    }
}

int32_t API::SaveDB(int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    if (Verbose()) {
        PrintMessage("\n%s", TimeStamp());
        PrintMessage("SaveDB {%d %d} {%d %d}\n", layer1, datatype1, layer2, datatype2);
    }
    RequireLibrary();
    RequireArea();
    try {
        RequireStorableLayer(layer2, datatype2);
        PointList &list = InputTempLayer(layer1, datatype1);
        RequireRings(list, layer1, datatype1);
        if (list.points == 0) return 1;
        return SaveLayerToDB(list, PackLayerKey(layer2, datatype2));
    } catch (const Error &e) {
        ReportError(e);
        return 0;
    }
}

int32_t API::SaveLayerToDB(PointList &list, int32_t key) {
    LibraryDatabase &lib = *library;
    Cell *cell = &WorkingCell();
    // Layer 16384 would read back as the start of a cell's reference block, and layers
    // beyond it or below 0 would not read back at all.
    const int32_t layer = LayerOfKey(key);
    if (layer < 0 || layer >= kReferenceLayer) {
        char message[64];
        std::snprintf(message, sizeof message, "Layer %d cannot be stored in a cell", layer);
        throw Error(message, ErrorDomain::LibOut);
    }
    if (!hierarchical && !(tempDB->IsOpen() && tempDB->Writing())) {
        const std::string message = tempDB->Name().empty()
                                        ? "Temp DB is not open"
                                        : "Temp DB " + tempDB->Name() + " is not open";
        throw Error(message.c_str(), ErrorDomain::LibOut);
    }

    if (!hierarchical && tech.areaMargin != 0 && list.HasPointOutside(areaBox)) {
        // Sides of the area within two margins of the cell's border move out by two margins,
        // so that what lies beyond the area there is kept.
        Box clip = areaBox;
        const int64_t f = 2 * static_cast<int64_t>(ToDBUnits(tech.areaMargin));
        const Box &b = cell->box;
        if (b.x1 + f >= clip.x1) clip.x1 = ClampCoord(clip.x1 - f);
        if (b.y1 + f >= clip.y1) clip.y1 = ClampCoord(clip.y1 - f);
        if (b.x2 - f <= clip.x2) clip.x2 = ClampCoord(clip.x2 + f);
        if (b.y2 - f <= clip.y2) clip.y2 = ClampCoord(clip.y2 + f);
        if (!Inside(list.BoundingBox(), clip)) ClipTo(list, clip);
    }
    if (!PrepareRings(*this, list)) return 1;

    // A ring no outline can hold is named and left out; the others are stored all the same.
    RefusedRings refused;
    if (hierarchical) {
        // Saving the cell later writes what it holds in memory: all of it must be there.
        if (!cell->box.IsEmpty() && cell->shapeLists.empty() && cell->indexes.empty() &&
            !cell->texts.head)
            lib.LoadCell(cell, false);
        const bool grew = cell->AddPolygons(list, key, false, &refused) == 2;
        MarkCellChanged(lib, *cell);
        if (grew) CoverGrownCell(lib, workingCell);
    } else {
        const Box before = cell->box;
        CPgonList shapes;
        try {
            shapes.AddPointList(list, &refused);
            if (shapes.head) {
                WriteLayerRecord(*tempDB, key, shapes);
                tempDB->Flush();
            }
        } catch (...) {
            shapes.FreeShapes();
            throw;
        }
        shapes.FreeShapes();
        if (list.head) cell->box.Merge(list.BoundingBox());
        if (cell->box != before) CoverGrownCell(lib, workingCell);
    }
    ReportRefusedRings(refused, key, lib.unitsPerNm);
    CountSaved(*this, kSavedInDB, list.rings);
    const bool stored = list.head != nullptr;
    list.Clear();
    if (stored) AddStoredLayer(lib, key);
    return 1;
}

int32_t API::SavePoly(int32_t layer1, int32_t datatype1, const char *fname) {
    if (Verbose()) {
        PrintMessage("\n%s", TimeStamp());
        PrintMessage("Report {%d %d} to %s\n", layer1, datatype1, fname);
    }
    try {
        PointList &list = InputTempLayer(layer1, datatype1);
        RequireRings(list, layer1, datatype1);
        if (list.points == 0) return 1;
        // The area is known only with the working cell of the current library.
        const Cell *cell = CellAt(library, workingCell);
        if (!hierarchical && tech.areaMargin != 0 && cell && list.HasPointOutside(areaBox)) {
            // Sides of the area on the cell's border move out by the margin.
            Box clip = areaBox;
            const int64_t m = ToDBUnits(tech.areaMargin);
            const Box &b = cell->box;
            if (b.x1 == clip.x1) clip.x1 = ClampCoord(clip.x1 - m);
            if (b.y1 == clip.y1) clip.y1 = ClampCoord(clip.y1 - m);
            if (b.x2 == clip.x2) clip.x2 = ClampCoord(clip.x2 + m);
            if (b.y2 == clip.y2) clip.y2 = ClampCoord(clip.y2 + m);
            ClipTo(list, clip);
        }
        if (!PrepareRings(*this, list)) return 1;
        const bool append = runCounters[kSavedInText] != 0;
        const int32_t rings = list.rings;
        CountSaved(*this, kSavedInText, rings);
        if (!WritePolygonFile(list, fname, append)) {
            runCounters[kSavedInText] -= rings;
            const std::string message = std::string("Cannot write file ") + fname;
            throw Error(message.c_str(), ErrorDomain::Db);
        }
        list.Clear();
        return 1;
    } catch (const Error &e) {
        ReportError(e);
        return 0;
    }
}

void API::CopyTempDB(const char *cname) {
    RequireLibrary();
    LibraryDatabase &lib = *library;
    BinaryFile &db = *tempDB;
    try {
        // A wrong cell is said whatever the temp DB holds: the results it was to take would
        // otherwise be lost without a word.
        ReadDirectoryFiles(lib);
        const int32_t id = *cname ? lib.CellId(cname) : lib.roots.empty() ? -1 : lib.roots.front();
        Cell *cell = CellAt(&lib, id);
        if (!cell) {
            PrintMessage("ERROR: Cell %s is not defined\n", cname);
            return;
        }
        // Still open for writing, its last bytes go out first; then it is read.
        db.Assign(db.Name(), false, false);
        if (!db.Open()) return;
        if (db.FileSize() == 0) {
            db.Close();
            return;
        }
        // Nothing of a file that a writer left cut off reaches the library.
        const TempDBContents contents = CheckTempDB(db);
        if (!db.Seek(0)) throw Error("Cannot read the temp DB", ErrorDomain::LibIn);
        if (!*cname) PrintMessage("  Cell adjusted to %s\n", cell->name->c_str());
        if (!cell->box.IsEmpty() && cell->shapeLists.empty() && cell->indexes.empty() &&
            !cell->texts.head)
            lib.LoadCell(cell, false);
        lib.CloseCellData();
        LibraryWriteScope scope(lib);
        lib.OpenCellDataForWrite(cell);
        StreamParts parts;
        parts.records = &db;
        ComposeCellStream(lib, *cell, parts);
        cell->ClearLayers();
        MarkCellStored(*cell);
        // The copied layers are the cell's and the library's now.
        const Box before = cell->box;
        cell->box.Merge(contents.box);
        for (int32_t key : contents.keys) AddStoredLayer(lib, key);
        MarkInfoChanged(lib);
        lib.CloseCellData();
        if (cell->box != before) CoverGrownCell(lib, id);
    } catch (const Error &e) {
        try {
            db.Close();
            lib.CloseCellData();
        } catch (const Error &) {
        }
        StopIfWriteFailed(e);
        ReportError(e);
    }
}

void API::AppendBinaries(const char *fname1, const char *fname2) {
    // The copy would double the file and every record in it.
    if (SameFile(fname1, fname2)) {
        PrintMessage("ERROR: File %s cannot be appended to itself\n", fname2);
        return;
    }
    BinaryFile source(fname2, false, false);
    if (!source.Open()) return;
    try {
        CheckTempDB(source);
        if (!source.Seek(0)) throw Error("Cannot read the temp DB", ErrorDomain::LibIn);
        BinaryFile target(fname1, true, false);
        target.SetOpenMode(BinaryFile::kBinary | BinaryFile::kAppend | BinaryFile::kOutput);
        if (!target.Open()) {
            const std::string message = std::string("Cannot write file ") + fname1 + ": " +
                                        OutputOpenProblem(fname1, errno);
            throw Error(message.c_str(), ErrorDomain::LibOut);
        }
        target.AppendFile(source);
        target.Close();
    } catch (const Error &e) {
        ReportError(e);
    }
}
