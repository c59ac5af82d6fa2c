/*
 * Runs library-wide repairs and the vertical fracture. The four repairs share RepairCells, which
 * walks the current library's cell table and loads an unmodified cell in full before handing it to
 * the given repair callback. It writes the cell back by a WriteBack policy and unloads it. It then
 * grows the parents of cells whose box changed, registers the target layer and rewrites the
 * library info. The public repairs print their headline, check their arguments and turn the target
 * pair into a key with TargetKey before the walk. FractureVertical instead runs on the operation
 * frame.
 */
#include "engine/repair_ops.h"

#include <functional>
#include <vector>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/operation_frame.h"
#include "engine/run_log.h"
#include "geometry/outline/polygon_repair.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"
#include "layoutdb/parent_boxes.h"

namespace {

// Always writes back every visited cell. WhenCounted writes only a cell where the repair counted
// something or which held unsaved edits.
enum class WriteBack { Always, WhenCounted };

// The library layer key of a target pair; the run ends on a pair no cell can store.
int32_t TargetKey(int32_t layer, int32_t datatype) {
    if (!IsStorableLayer(layer, datatype))
        StopRun(1, "ERROR: Layer {%d %d} cannot be stored in a library\n", layer, datatype);
    // The storability check runs before the narrowing to int16_t, so an unstorable pair ends the
    // run instead of being packed.
    return PackLayerKey(static_cast<int16_t>(layer), static_cast<int16_t>(datatype));
}

// The walk of every repair: returns the sum of what `repair` counted in the cells.
int64_t RepairCells(API &api, WriteBack writeBack, int32_t targetKey,
                    const std::function<int32_t(Cell &)> &repair) {
    api.RequireLibrary();
    LibraryDatabase &lib = *api.library;
    int64_t total = 0;
    try {
        API::ReadDirectoryFiles(lib);
        const size_t count = lib.cells.size();
        std::vector<int32_t> grown;
        for (size_t i = 0; i < count; ++i) {
            Cell *cell = lib.cells[i];
            // Null slots and cells with an empty box are never loaded, repaired or written.
            if (!cell || cell->box.IsEmpty()) continue;
            const bool modified = (cell->flags & Cell::CellModified) != 0;
            // A cell held only in part (its references, or indexes without shapes) would be
            // written back without the rest: an unmodified cell is read afresh in full.
            if (!modified) {
                cell->ClearLayers();
                lib.LoadCell(cell, false);
            }
            const Box before = cell->box;
            const int32_t found = repair(*cell);
            total += found;
            // Indices of grown cells are kept until the walk ends, so that parent boxes are
            // widened once, after every cell is repaired.
            if (cell->box != before) grown.push_back(static_cast<int32_t>(i));
            // Unsaved edits go out with the repair, or they would be lost with the unload.
            if (writeBack == WriteBack::Always || found != 0 || modified) {
                lib.CloseCellData();
                WriteCellStream(lib, *cell);
                lib.CloseCellData();
            }
            // The cell's shapes are dropped after every visit, written or not.
            cell->ClearLayers();
        }
        lib.CloseCellData();
        if (!grown.empty()) {
            CoverGrownCells(lib, grown);
            MarkInfoChanged(lib);
        }
        // A negative key, as FixSelfCrossings passes, registers no target layer.
        if (targetKey >= 0) AddStoredLayer(lib, targetKey);
        WriteLibraryUpdate(lib, LibraryUpdate::StreamsMoved);
    } catch (const Error &e) {
        StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
    }
    return total;
}

void PrintCount(int64_t total, const char *format) {
    // A zero count prints nothing. The 64-bit sum is narrowed to int for the %d of the format.
    if (total != 0) PrintMessage(format, static_cast<int>(total));
}

}  // namespace

void RepairSmallAcute(API &api, int32_t layer1, int32_t datatype1, int32_t layer2,
                      int32_t datatype2) {
    PrintMessage("\n%sFixSmallAcute {%d %d} {%d %d}\n", TimeStamp(), layer1, datatype1, layer2,
                 datatype2);
    api.RequireLibrary();
    const int32_t k2 = TargetKey(layer2, datatype2);
    // Only the target pair goes through TargetKey; the source pair is packed without the
    // storability check.
    const int32_t k1 = PackLayerKeyClamped(layer1, datatype1);
    const int64_t total = RepairCells(api, WriteBack::Always, k2, [&](Cell &cell) {
        return cell.FixSmallAcute(k1, k2, api.ToDBUnits(1));
    });
    PrintCount(total, "  %d acute angles are corrected\n");
    DBSearch::Report(false);
    PointSystem::Report(false);
}

void FindSelfCrossings(API &api, int32_t layer, int32_t datatype, int32_t size) {
    PrintMessage("\n%sFindSelfCross {%d %d} %d\n", TimeStamp(), layer, datatype, size);
    // A marker of no size has no box: it could be found by no window.
    if (size <= 0) StopRun(1, "ERROR: FindSelfCross only takes positive number\n");
    api.RequireLibrary();
    const int32_t k = TargetKey(layer, datatype);
    // The size, in nm, is converted to database units and passed as the half side of each marker
    // square.
    const int32_t half = api.ToDBUnits(size);
    const int64_t total = RepairCells(api, WriteBack::WhenCounted, k,
                                      [&](Cell &cell) { return cell.FindSelfCross(k, half); });
    PrintCount(total, "  %d self-cross polygons are found\n");
    PointSystem::Report(false);
}

void FixSelfCrossings(API &api) {
    PrintMessage("\n%sFixSelfCross\n", TimeStamp());
    // FixSelfCross writes back into the polygons' own layers, so there is no target key.
    const int64_t total = RepairCells(api, WriteBack::WhenCounted, -1,
                                      [](Cell &cell) { return cell.FixSelfCross(); });
    PrintCount(total, "  %d self-cross polygons are fixed\n");
    PointSystem::Report(false);
}

void SizeUpLayer(API &api, int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2,
                 int32_t amount) {
    PrintMessage("\n%sSizeUp {%d %d} {%d %d} %d\n", TimeStamp(), layer1, datatype1, layer2,
                 datatype2, amount);
    // Zero passes the check; only a negative amount is refused.
    if (amount < 0) StopRun(1, "ERROR: SizeUp only takes positive number\n");
    api.RequireLibrary();
    const int32_t k2 = TargetKey(layer2, datatype2);
    const int32_t k1 = PackLayerKeyClamped(layer1, datatype1);
    RepairCells(api, WriteBack::Always, k2, [&](Cell &cell) {
        cell.SizeUp(k1, k2, api.ToDBUnits(amount));
        // SizeUp counts nothing, so the total is always 0. Because of WriteBack::Always, every
        // visited cell is still written.
        return 0;
    });
    DBSearch::Report(false);
    PointSystem::Report(false);
}

int32_t FractureVertical(API &api, int32_t layer1, int32_t datatype1) {
    LayerOperation op = OnLayer(layer1, datatype1);
    op.headline = [] { PrintMessage("\n%sFractureV\n", TimeStamp()); };
    op.processStarts = true;
    op.outputCount = true;
    op.memoryLine = true;
    return api.RunLayerOperation(op, [](OperationWork &work) {
        FractureV(work.input, 1);
        // The fractured shapes are cut in work.input and then appended to the result layer.
        work.result.Append(work.input);
    });
}
