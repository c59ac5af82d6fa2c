#include "engine/hierarchy_ops.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/layout_io.h"
#include "engine/run_log.h"
#include "geometry/points/point_system.h"
#include "hierarchy/flatten.h"
#include "hierarchy/handler.h"
#include "hierarchy/pass_support.h"
#include "hierarchy/replace_cell.h"
#include "layoutdb/cell_stream_writer.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/parent_boxes.h"

// ---- cell editing ----

namespace {

[[noreturn]] void StopOnError(const Error &e) {
    StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
}

// The current library with what is stored of it read.
LibraryDatabase &EditedLibrary(API &api) {
    api.RequireLibrary();
    try {
        ReadStoredLibrary(*api.library);
    } catch (const Error &e) {
        StopOnError(e);
    }
    return *api.library;
}

// The index of the live cell of that name; -1 for an unknown name or a deleted cell's.
int32_t LiveCellId(const LibraryDatabase &lib, const char *name) {
    const int32_t id = lib.CellId(name);
    if (id < 0 || static_cast<size_t>(id) >= lib.cells.size() ||
        !lib.cells[static_cast<size_t>(id)])
        return -1;
    return id;
}

// Stops the run on a name no cell may take; a deleted cell's name is given up for it.
void ClaimName(LibraryDatabase &lib, const char *name) {
    if (!*name || std::strchr(name, '\n'))
        StopRun(1, "  Cell name must be one line of text, not empty\n");
    if (LiveCellId(lib, name) >= 0 || !FreeDeletedCellName(lib, name))
        StopRun(1, "  Cell %s already exists\n", name);
}

// Whether every corner of the box, placed at (x, y) in any orientation, stays a coordinate.
bool PlacementFits(const Box &box, int32_t x, int32_t y) {
    int64_t reach = 0;
    for (int64_t v : {static_cast<int64_t>(box.x1), static_cast<int64_t>(box.y1),
                      static_cast<int64_t>(box.x2), static_cast<int64_t>(box.y2)})
        reach = std::max(reach, v < 0 ? -v : v);
    for (int64_t offset : {static_cast<int64_t>(x), static_cast<int64_t>(y)})
        if (offset - reach < INT32_MIN || offset + reach > INT32_MAX) return false;
    return true;
}

// The slots of the library whose working cell was that cell forget it.
void ForgetWorkingCell(API &api, int32_t cell) {
    for (int slot = 0; slot < API::kLibrarySlots; ++slot)
        if (api.libraries[slot] == api.library && api.workingCells[slot] == cell)
            api.workingCells[slot] = -1;
    if (api.workingCell == cell) api.workingCell = -1;
}

}  // namespace

int32_t CreateCell(API &api, const char *cname) {
    LibraryDatabase &lib = EditedLibrary(api);
    ClaimName(lib, cname);
    const int32_t index = lib.NewCell(cname);
    MarkCellChanged(lib, *lib.cells[static_cast<size_t>(index)]);
    MarkNamesChanged(lib);
    // A new cell is a new root.
    MarkHierarchyChanged(lib);
    return index;
}

int32_t RenameCell(API &api, const char *cname1, const char *cname2) {
    LibraryDatabase &lib = EditedLibrary(api);
    const int32_t id = LiveCellId(lib, cname1);
    if (id < 0) StopRun(1, "  Cell doesn't exist !\n");
    if (std::strcmp(cname1, cname2) == 0) return 1;
    ClaimName(lib, cname2);
    ReleaseCellName(lib, id);
    GiveCellName(lib, id, cname2);
    return 1;
}

int32_t AddInstance(API &api, const char *cname, const char *pname, int32_t x, int32_t y,
                    int32_t ori) {
    LibraryDatabase &lib = EditedLibrary(api);
    const int32_t child = LiveCellId(lib, cname);
    if (child < 0) StopRun(1, "  Child cell doesn't exist\n");
    const int32_t parentId = LiveCellId(lib, pname);
    if (parentId < 0) StopRun(1, "  Parent cell doesn't exist\n");
    Cell &parent = *lib.cells[static_cast<size_t>(parentId)];
    const Box childBox = lib.cells[static_cast<size_t>(child)]->box;
    // A reference to an empty cell has nothing to place, and is not kept when a cell is read.
    if (childBox.IsEmpty()) {
        PrintMessage("Warning: Cell %s is empty, nothing placed\n", cname);
        return 0;
    }
    try {
        if (ReachesCell(lib, child, parentId)) {
            std::string message = std::string("Placing cell ") + cname + " in " + pname +
                                  " would make a reference cycle";
            throw Error(message.c_str(), ErrorDomain::Db);
        }
        if (!PlacementFits(childBox, x, y)) {
            std::string message = std::string("Cell ") + cname + " placed at (" +
                                  std::to_string(x) + ", " + std::to_string(y) +
                                  ") leaves the coordinate range";
            throw Error(message.c_str(), ErrorDomain::Db);
        }
        LoadForEditing(lib, parent);
        // Codes above 7 place like 0; they are stored as 0 too.
        uint8_t code = static_cast<uint8_t>(ori & 0xFF);
        if (code > 7) code = 0;
        auto ref = std::make_unique<SRef>(Trans(x, y, code), static_cast<uint32_t>(child));
        const Box placed = ref->BoundingBox(childBox);
        const Box before = parent.box;
        parent.box.Merge(placed);
        ReferenceIndexOf(parent).Insert(placed, ref.release());
        parent.flags &= static_cast<uint16_t>(~Cell::CellLeaf);
        MarkCellChanged(lib, parent);
        MarkHierarchyChanged(lib);
        if (parent.box != before) CoverGrownCell(lib, parentId);
    } catch (const Error &e) {
        StopOnError(e);
    }
    return 1;
}

int32_t ReplaceCellNamed(API &api, const char *cname1, const char *cname2, const char *pname) {
    LibraryDatabase &lib = EditedLibrary(api);
    int32_t ids[3];
    const char *names[3] = {cname1, cname2, pname};
    for (int k = 0; k < 3; ++k) {
        ids[k] = LiveCellId(lib, names[k]);
        if (ids[k] < 0) StopRun(1, "  cell %s doesn't exist\n", names[k]);
    }
    try {
        const int32_t n = ReplaceCell(lib, ids[2], ids[0], ids[1]);
        if (n != 0) {
            PrintMessage("  %d references were replaced\n", n);
            MarkHierarchyChanged(lib);
        }
    } catch (const Error &e) {
        StopOnError(e);
    }
    DBSearch::Report(false);
    return 1;
}

int32_t RemoveCellNamed(API &api, const char *cname, const char *pname) {
    LibraryDatabase &lib = EditedLibrary(api);
    const int32_t cell = LiveCellId(lib, cname);
    if (cell < 0) StopRun(1, "  cell %s doesn't exist\n", cname);
    // Without a parent the cell goes altogether: its references go from every cell, not only
    // from those below one root.
    const bool everywhere = !*pname;
    const int32_t parent = everywhere ? kEveryCell : LiveCellId(lib, pname);
    if (parent < 0 && !everywhere) StopRun(1, "  cell %s doesn't exist\n", pname);
    try {
        const int32_t n = RemoveCell(lib, parent, cell);
        if (n != 0) {
            PrintMessage("  %d references were removed\n", n);
            MarkHierarchyChanged(lib);
        }
    } catch (const Error &e) {
        StopOnError(e);
    }
    if (everywhere) {
        DeleteCell(lib, cell);
        ForgetCell(lib, cell);
        ForgetWorkingCell(api, cell);
        MarkNamesChanged(lib);
        // The roots change with the cell gone, and its children may become roots.
        MarkHierarchyChanged(lib);
    }
    DBSearch::Report(false);
    return 1;
}

// ---- cell sets ----

namespace {

// Adds the named present cell to the set chosen from the library; `kind` names the set in
// the warning.
void AddToSet(API &api, const char *cname, std::set<int32_t> LibraryDatabase::*set,
              const char *kind) {
    api.RequireLibrary();
    LibraryDatabase &lib = *api.library;
    try {
        API::ReadDirectoryFiles(lib);
    } catch (const Error &e) {
        StopOnError(e);
    }
    if (!lib.FindCell(cname)) {
        PrintMessage("Warning: %s Cell %s doesn't exist !\n", kind, cname);
        return;
    }
    (lib.*set).insert(lib.CellId(cname));
}

void ResetSet(API &api, std::set<int32_t> LibraryDatabase::*set) {
    api.RequireLibrary();
    (api.library->*set).clear();
}

}  // namespace

void ExcludeCell(API &api, const char *cname) {
    AddToSet(api, cname, &LibraryDatabase::excludeCells, "Exclude");
}

void ResetExcludeCells(API &api) {
    ResetSet(api, &LibraryDatabase::excludeCells);
}

void ExplodeCell(API &api, const char *cname) {
    AddToSet(api, cname, &LibraryDatabase::explodeCells, "Explode");
}

void ResetExplodeCells(API &api) {
    ResetSet(api, &LibraryDatabase::explodeCells);
}

void FlattenCell(API &api, const char *cname) {
    AddToSet(api, cname, &LibraryDatabase::flattenCells, "Flatten");
}

void ResetFlattenCells(API &api) {
    ResetSet(api, &LibraryDatabase::flattenCells);
}

void FlattenListedCells(API &api) {
    api.RequireLibrary();
    LibraryDatabase &lib = *api.library;
    if (lib.flattenCells.empty()) return;
    try {
        FlattenCells(lib);
    } catch (const Error &e) {
        StopOnError(e);
    }
}

// ---- hierarchy handler ----

namespace {

// The handler of the current library with the engine's settings and op layers.
void Configure(API &api, HierarchyHandler &handler) {
    const Tech &tech = api.tech;
    handler.explodeRate = tech.explodeRate;
    handler.sparseRate = tech.sparseRate;
    handler.overlapRate = tech.overlapRate;
    handler.geoLevel = tech.geoLevel;
    handler.flattenSize = api.ToDBUnits(tech.flattenSize);
    handler.splitSize = api.ToDBUnits(tech.splitSize);
    handler.areaMargin = tech.areaMargin >= 1 ? api.ToDBUnits(tech.areaMargin) : tech.areaMargin;
    handler.Init(*api.opLayers, *api.opLayers2);
}

void MemoryLines() {
    DBSearch::Report(false);
    PointSystem::Report(false);
}

}  // namespace

void HierarchyHandling(API &api) {
    if (api.tech.areaMargin >= 0)
        PrintMessage("\n%sHierarchyHandling\n", TimeStamp());
    else
        PrintMessage("\n%s", TimeStamp());
    api.RequireLibrary();
    try {
        LibraryDatabase &lib = *api.library;
        API::ReadDirectoryFiles(lib);
        HierarchyHandler handler(lib);
        Configure(api, handler);
        handler.Run();
        MemoryLines();
    } catch (const Error &e) {
        StopOnError(e);
    }
}

void HierarchyInverse(API &api, int32_t layer1, int32_t datatype1, int32_t mode) {
    if (api.Verbose())
        PrintMessage("\n%sHInverse {%d %d} %d\n", TimeStamp(), layer1, datatype1, mode);
    // Refused before the library is touched: a run would rewrite every processed cell.
    if (mode < 0) StopRun(1, "ERROR: HInverse: mode %d is negative\n", mode);
    if (!IsStorableLayer(layer1, datatype1))
        StopRun(1, "ERROR: HInverse: Layer {%d %d} cannot be stored in a library\n", layer1,
                datatype1);
    api.RequireLibrary();
    try {
        LibraryDatabase &lib = *api.library;
        API::ReadDirectoryFiles(lib);
        // The inverse covers the whole area; an empty area box would delete the cell instead.
        if (api.workingCell >= 0 && static_cast<size_t>(api.workingCell) < lib.cells.size() &&
            lib.cells[api.workingCell] && !api.areaBox.IsEmpty())
            lib.cells[api.workingCell]->box = api.areaBox;
        HierarchyHandler handler(lib);
        Configure(api, handler);
        handler.areaMargin = 0;
        // Every script mode but 0 works alike; mode + 1 would overflow at the top of the range.
        handler.mode = mode == 0 ? 1 : 2;
        handler.resultLayer =
            PackLayerKey(static_cast<int16_t>(layer1), static_cast<int16_t>(datatype1));
        handler.Run();
        AddStoredLayer(lib, handler.resultLayer);
        MemoryLines();
    } catch (const Error &e) {
        StopOnError(e);
    }
}

void RemoveEnvLayers(API &api) {
    if (!api.hierarchical) return;
    if (api.Verbose()) PrintMessage("\n%sRemoveEnvLayers\n", TimeStamp());
    api.RequireLibrary();
    LibraryDatabase &lib = *api.library;
    try {
        bool rewritten = false;
        for (Cell *cell : lib.cells) {
            if (!cell || !(cell->flags & Cell::CellLeaf)) continue;
            const bool loaded = !cell->indexes.empty() || !cell->shapeLists.empty();
            if (loaded) {
                if (!cell->DropDerivedLayers()) continue;
                MarkCellChanged(lib, *cell);
                continue;
            }
            // A cell on disk keeps its environment there unless it is rewritten: the layer
            // table and the cells would no longer agree.
            if (cell->box.IsEmpty() || cell->fileNumber == 0) continue;
            lib.LoadCell(cell, false);
            if (cell->DropDerivedLayers()) {
                lib.OpenCellDataForWrite(cell);
                ComposeCellStream(lib, *cell);
                rewritten = true;
            }
            cell->ClearLayers();
        }
        lib.CloseCellData();
        // The cells' new streams reach the info file with the next update.
        if (rewritten) MarkInfoChanged(lib);
    } catch (const Error &e) {
        StopOnError(e);
    }
    bool removed = false;
    for (auto it = lib.layers.begin(); it != lib.layers.end();) {
        if ((static_cast<uint32_t>(*it) >> 8) > kLastLibraryLayer && *it != kReferenceKey) {
            it = lib.layers.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) MarkInfoChanged(lib);
}
