#include <sys/stat.h>

#include <cmath>
#include <new>
#include <optional>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/run_log.h"
#include "hierarchy/replace_cell.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"

namespace {

bool ValidSlot(int32_t lid) {
    return lid >= 0 && lid < API::kLibrarySlots;
}

const char *NameOf(const Cell *cell) {
    if (!cell || !cell->name || *cell->name == "empty") return "";
    return cell->name->c_str();
}

}  // namespace

void API::ReadDirectoryFiles(LibraryDatabase &lib) {
    if (!(lib.flags & LibraryDatabase::InfoRead)) lib.ReadInfo();
    if (!(lib.flags & LibraryDatabase::NamesRead)) lib.ReadNames();
    if (!(lib.flags & LibraryDatabase::TextsRead)) lib.ReadTexts();
}

LibraryDatabase *API::ReadyLibrary() {
    RequireLibrary();
    try {
        ReadDirectoryFiles(*library);
    } catch (const Error &e) {
        ReportError(e);
        return nullptr;
    }
    return library;
}

void API::SetLibrary(int32_t lid) {
    // A wrong slot would send every later command to another library.
    if (!ValidSlot(lid)) StopRun(1, "ERROR: Library slot %d does not exist\n", lid);
    library = libraries[lid];
    currentSlot = lid;
    workingCell = workingCells[lid];
}

int32_t API::OpenLibrary(const char *libName, int32_t gz) {
    std::set_new_handler(&OutOfMemory);
    // A library is a folder; one not made yet comes with the first write.
    struct stat info;
    if (::stat(libName, &info) == 0 && !S_ISDIR(info.st_mode)) {
        PrintMessage("ERROR: LIBIN: Library %s is not a folder\n", libName);
        return 0;
    }
    // A library held by the slot before is dropped as it is: neither saved nor closed.
    library = new LibraryDatabase(libName, gz);
    libraries[currentSlot] = library;
    return 1;
}

void API::CloseLibrary() {
    ReportTotalMemory();
    if (!library) return;
    // After a library update `library` may be another slot's: every slot holding it lets go.
    for (LibraryDatabase *&slot : libraries)
        if (slot == library) slot = nullptr;
    delete library;
    library = nullptr;
}

void API::CloseLibraries() {
    ReportTotalMemory();
    for (LibraryDatabase *&slot : libraries) {
        delete slot;
        slot = nullptr;
    }
    library = nullptr;
}

int32_t API::LoadLibraryInfo() {
    PrintMessage("\n%sReading Library Info\n", TimeStamp());
    return ReadyLibrary() ? 1 : 0;
}

int32_t API::LoadLibraryInfos() {
    PrintMessage("\n%sReading Libraries Info\n", TimeStamp());
    RequireLibrary();
    try {
        for (LibraryDatabase *slot : libraries) {
            if (!slot) break;
            ReadDirectoryFiles(*slot);
        }
    } catch (const Error &e) {
        ReportError(e);
        return 0;
    }
    return 1;
}

int32_t API::LoadLibraryAll(int32_t db) {
    PrintMessage("\n%sReading whole library\n", TimeStamp());
    RequireLibrary();
    try {
        ReadDirectoryFiles(*library);
        library->LoadAll(false, db != 0);
    } catch (const Error &e) {
        ReportError(e);
        return 0;
    }
    DBSearch::Report(false);
    return 1;
}

void API::ClearMemory() {
    if (!library || workingCell < 0) return;
    const Cell *working = static_cast<size_t>(workingCell) < library->cells.size()
                              ? library->cells[static_cast<size_t>(workingCell)]
                              : nullptr;
    for (Cell *cell : library->cells) {
        if (!cell || cell == working || cell->box.IsEmpty()) continue;
        if (cell->flags & Cell::CellModified) continue;
        if (cell->indexes.empty() && cell->shapeLists.empty()) continue;
        cell->ClearLayers();
        cell->flags &= static_cast<uint16_t>(~0x4000u);
    }
}

void API::ChangeDBUnit(double unit) {
    RequireLibrary();
    // Any other unit would make every later nm value infinite or negative.
    if (!(unit > 0) || !std::isfinite(unit)) {
        PrintMessage("ERROR: DB unit %g nm is not a positive number\n", unit);
        return;
    }
    try {
        if (!(library->flags & LibraryDatabase::InfoRead)) library->ReadInfo();
    } catch (const Error &e) {
        ReportError(e);
        return;
    }
    library->dbUnit = unit * 1e-9;
    library->unitsPerNm = SnapUnit(1e-9 / library->dbUnit);
    MarkInfoChanged(*library);
}

void API::ScaleOut(double sf) {
    RequireLibrary();
    library->outputScale = sf;
}

int32_t API::TotalCell() {
    LibraryDatabase *lib = ReadyLibrary();
    return lib ? static_cast<int32_t>(lib->cells.size()) : 0;
}

int32_t API::TotalRoot() {
    LibraryDatabase *lib = ReadyLibrary();
    return lib ? static_cast<int32_t>(lib->roots.size()) : 0;
}

const char *API::GetCellName(int32_t i) {
    LibraryDatabase *lib = ReadyLibrary();
    if (!lib || i < 0 || static_cast<size_t>(i) >= lib->cells.size()) return "";
    return NameOf(lib->cells[static_cast<size_t>(i)]);
}

const char *API::GetRootName(int32_t i) {
    LibraryDatabase *lib = ReadyLibrary();
    if (!lib || i < 0 || static_cast<size_t>(i) >= lib->roots.size()) return "";
    int32_t root = lib->roots[static_cast<size_t>(i)];
    if (root < 0 || static_cast<size_t>(root) >= lib->cells.size()) return "";
    return NameOf(lib->cells[static_cast<size_t>(root)]);
}

const char *API::GetWorkingCell() {
    LibraryDatabase *lib = ReadyLibrary();
    if (!lib || workingCell < 0 || static_cast<size_t>(workingCell) >= lib->cells.size()) return "";
    return NameOf(lib->cells[static_cast<size_t>(workingCell)]);
}

int32_t API::ExistLibrary(int32_t lid) const {
    return ValidSlot(lid) && libraries[lid] ? 1 : 0;
}

const char *API::GetLibraryPath(int32_t lid) const {
    return ValidSlot(lid) && libraries[lid] ? libraries[lid]->directory.c_str() : "";
}

int32_t API::GetCellId(const char *cname) {
    LibraryDatabase *lib = ReadyLibrary();
    return lib ? lib->CellId(cname) : -1;
}

void API::UpdateLibraryFiles(LibraryDatabase &lib) {
    try {
        // A library with nothing to save is left alone, even when another process changed it.
        const uint32_t pending = LibraryDatabase::CellsUnsaved | LibraryDatabase::InfoDirty |
                                 LibraryDatabase::NamesDirty | LibraryDatabase::TextsDirty;
        std::optional<LibraryWriteScope> scope;
        if (lib.hierarchyChanged || (lib.flags & pending)) scope.emplace(lib);
        if (lib.hierarchyChanged) {
            int32_t depth = lib.depth;
            bool boxesChanged;
            {
                // The graph is built from the references in memory: those of the cells not
                // read yet are read for it, or their children would pass for roots. Placed
                // cells that grew meanwhile are taken up by their parents' items and boxes.
                ReferenceGraphLoad graph(lib);
                lib.BuildHierarchy();
                lib.SortTopologically(0);
                lib.CollectRoots();
                boxesChanged = lib.RefreshReferenceBoxes();
            }
            // Only with the cells read for the graph let go again: they hold no shapes, and
            // would pass for cells of references alone.
            boxesChanged = lib.UpdateBoxes() || boxesChanged;
            if (boxesChanged || lib.depth != depth) MarkInfoChanged(lib);
            MarkHierarchyBuilt(lib);
        }
        WriteLibraryUpdate(lib, LibraryUpdate::Run);
    } catch (const Error &e) {
        StopIfWriteFailed(e);
        ReportError(e);
    }
}

void API::PrintSummary() {
    PrintMessage("\nSummary:\n");
    ReportCount();
    for (int32_t &counter : runCounters) counter = 0;
}

void API::UpdateLibrary() {
    RequireLibrary();
    UpdateLibraryFiles(*library);
    PrintSummary();
}

void API::UpdateLibraries() {
    for (LibraryDatabase *slot : libraries) {
        if (!slot) continue;
        library = slot;
        UpdateLibraryFiles(*slot);
    }
    PrintSummary();
}
