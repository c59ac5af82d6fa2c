/*
 * Selects the working area, converts its box between database units and nm, and keeps the op-layer
 * sets and the layer map. SetArea walks the library slots and picks each one's working cell
 * through FindWorkingCell. It then sets areaBox from the current library, either from the given nm
 * corners or from the working cell's box. The GetArea readers turn that box back to nm with the
 * same units per nm. Every conversion passes through AsDouble and ClampToInt, so both builds agree
 * and no result leaves the int32 range.
 */
#include "engine/area_selection.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/run_log.h"
#include "geometry/points/rounding.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"

namespace {

// The x87 unit of i386 keeps intermediate results in extended precision; a store through
// memory rounds them to double, as x86-64 computes them, so both builds agree at the edges.
double AsDouble(double v) {
    volatile double stored = v;
    return stored;
}

// NaN gives 0, and anything at or beyond an int32 bound gives that bound; values in range are
// truncated toward zero, so callers round before calling.
int32_t ClampToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The working cell of one library: the cell of the name, or the first root for no name.
int32_t FindWorkingCell(LibraryDatabase &lib, const char *cname, int slot) {
    // A non-empty name is looked up as it is. An empty one takes the first root, which is checked
    // against the cell table before its name is read, and the choice is printed with a one-based
    // slot number.
    if (*cname) return lib.CellId(cname);
    if (lib.roots.empty()) return -1;
    int32_t root = lib.roots.front();
    if (root < 0 || root >= static_cast<int32_t>(lib.cells.size()) || !lib.cells[root]) return -1;
    PrintMessage("  Cell adjusted to %s in %d-th library\n", lib.cells[root]->name->c_str(),
                 slot + 1);
    return root;
}

bool HoldsCell(const LibraryDatabase &lib, int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(lib.cells.size()) && lib.cells[index];
}

}  // namespace

double AreaUnitsPerNm(const API &api) {
    return api.library ? api.library->unitsPerNm : 1.0;
}

// Example at 2 units per nm: v = 3 gives 1.5, so FloorToNm yields 1 and CeilToNm yields 2; the nm
// box read back with floor below and ceil above covers the stored one.
int32_t FloorToNm(int32_t v, double unitsPerNm) {
    return ClampToInt(std::floor(AsDouble(v / unitsPerNm)));
}

int32_t CeilToNm(int32_t v, double unitsPerNm) {
    return ClampToInt(std::ceil(AsDouble(v / unitsPerNm)));
}

// Example at 0.5 units per nm: 5 nm gives 2.5, truncated to 2; -5 nm gives -2.5, moved to -3.0 and
// truncated to -3.
int32_t LowerCornerToDb(int32_t nm, double unitsPerNm) {
    double p = AsDouble(nm * unitsPerNm);
    return ClampToInt(std::trunc(p >= 0 ? p : AsDouble(p - 0.5)));
}

int32_t UpperCornerToDb(int32_t nm, double unitsPerNm) {
    // Example at 0.5 units per nm: 7 nm gives 3.5, plus 0.5 floors to 4. The inner AsDouble rounds
    // the product before the half is added.
    return ClampToInt(std::floor(AsDouble(AsDouble(nm * unitsPerNm) + 0.5)));
}

int32_t API::SetArea(const char *cname, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // A report interval of 0 or less reports the first areas only.
    if (areaIter <= 1 || (areaReportIter > 0 && areaIter % areaReportIter == 0)) {
        PrintMessage("%s", TimeStamp());
        PrintMessage("Area: (%d, %d) - (%d, %d) (nm) on cell %s\n", x1, y1, x2, y2, cname);
    }
    RequireLibrary();
    try {
        // The libraries up to the first free slot; then the current one when it lies beyond,
        // since the area box comes from its working cell.
        int visit[kLibrarySlots + 1];
        int count = 0;
        while (count < kLibrarySlots && libraries[count]) {
            visit[count] = count;
            ++count;
        }
        if (currentSlot >= count) visit[count++] = currentSlot;
        // A failing slot returns 0 at once. Slots visited before it keep their new working cells,
        // its own entry keeps the failed index, and workingCell changes only if the current slot
        // was already reached.
        for (int i = 0; i < count; ++i) {
            const int slot = visit[i];
            LibraryDatabase &lib = *libraries[slot];
            ReadDirectoryFiles(lib);
            int32_t index = FindWorkingCell(lib, cname, slot);
            workingCells[slot] = index;
            if (!HoldsCell(lib, index)) {
                PrintMessage("ERROR: Cell %s is not defined", cname);
                if (slot)
                    PrintMessage(" in %d-th library\n", slot);
                else
                    PrintMessage("\n");
                return 0;
            }
            if (slot == currentSlot) workingCell = index;
        }

        // The current slot is always among those visited, so workingCell was set in the loop and
        // names a held cell here.
        const double u = library->unitsPerNm;
        // A box that is empty or inverted on either axis means the whole working cell.
        if (x1 >= x2 || y1 >= y2) {
            areaBox = library->cells[workingCell]->box;
            if (areaIter == 0 || tech.reportDegree)
                PrintMessage("  Area adjusted to (%d, %d) - (%d, %d) (nm) \n",
                             FloorToNm(areaBox.x1, u), FloorToNm(areaBox.y1, u),
                             CeilToNm(areaBox.x2, u), CeilToNm(areaBox.y2, u));
        } else {
            areaBox = Box(LowerCornerToDb(x1, u), LowerCornerToDb(y1, u), UpperCornerToDb(x2, u),
                          UpperCornerToDb(y2, u));
        }
    } catch (const Error &e) {
        ReportError(e);
        return 0;
    }
    return 1;
}

int32_t GetAreaX1(API &api) {
    return FloorToNm(api.areaBox.x1, AreaUnitsPerNm(api));
}
int32_t GetAreaX2(API &api) {
    return CeilToNm(api.areaBox.x2, AreaUnitsPerNm(api));
}
int32_t GetAreaY1(API &api) {
    return FloorToNm(api.areaBox.y1, AreaUnitsPerNm(api));
}
int32_t GetAreaY2(API &api) {
    return CeilToNm(api.areaBox.y2, AreaUnitsPerNm(api));
}

int32_t GetPureAreaX1(API &api) {
    return api.areaBox.x1;
}
int32_t GetPureAreaX2(API &api) {
    return api.areaBox.x2;
}
int32_t GetPureAreaY1(API &api) {
    return api.areaBox.y1;
}
int32_t GetPureAreaY2(API &api) {
    return api.areaBox.y2;
}

void RequireStorableLayer(int32_t layer, int32_t datatype) {
    if (IsStorableLayer(layer, datatype)) return;
    // A layer outside 0 to kReferenceLayer is named by its layer number; otherwise the message
    // names the datatype.
    const bool layerOut = layer < 0 || layer >= kReferenceLayer;
    char message[64];
    std::snprintf(message, sizeof message, "%s %d cannot be stored in a cell",
                  layerOut ? "Layer" : "Datatype", layerOut ? layer : datatype);
    throw Error(message, ErrorDomain::LibOut);
}

void StopUnlessStorableLayer(int32_t layer, int32_t datatype) {
    try {
        RequireStorableLayer(layer, datatype);
    } catch (const Error &e) {
        StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
    }
}

void AddOpLayer(API &api, int32_t layer, int32_t datatype) {
    StopUnlessStorableLayer(layer, datatype);
    api.opLayers->insert(PackLayerKey(layer, datatype));
}

void AddOpLayer2(API &api, int32_t layer, int32_t datatype) {
    StopUnlessStorableLayer(layer, datatype);
    api.opLayers2->insert(PackLayerKey(layer, datatype));
}

void ResetOpLayers(API &api) {
    api.opLayers->clear();
}
void ResetOpLayers2(API &api) {
    api.opLayers2->clear();
}

void AddLayerMap(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2) {
    StopUnlessStorableLayer(layer1, datatype1);
    StopUnlessStorableLayer(layer2, datatype2);
    api.layerMap->emplace(PackLayerKey(layer1, datatype1), PackLayerKey(layer2, datatype2));
}

void ResetLayerMap(API &api) {
    api.layerMap->clear();
}

int32_t LayerExist(API &api, int32_t layer, int32_t datatype) {
    LibraryDatabase *library = api.library;
    if (!library) return 0;
    try {
        // The layer table comes with the library info, which is read here on first use.
        if (!(library->flags & LibraryDatabase::InfoRead)) library->ReadInfo();
    } catch (const Error &e) {
        ReportError(e);
        return 0;
    }
    // A pair out of range packs onto another layer's key: no such layer can exist.
    if (!IsStorableLayer(layer, datatype)) return 0;
    return library->layers.count(PackLayerKey(layer, datatype)) ? 1 : 0;
}
