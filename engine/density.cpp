/*
 * MergeLayers gathers the op layers of the working cell inside the margin box into one list,
 * orients it and merges it with OR1 into a new temp layer. Density takes the signed area of one
 * layer over the area box and writes one report line. It opens the report fresh on the first area
 * and appends to it on later ones. Both commands require the library and the area before any other
 * step.
 */
#include "engine/density.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/run_log.h"
#include "geometry/merge/merge_engine.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"

int32_t MergeLayers(API &api) {
    if (api.Verbose()) PrintMessage("\n%sMerge\n", TimeStamp());
    api.RequireLibrary();
    api.RequireArea();
    const int32_t index = api.NewTempLayer();
    // Temp layers are numbered down from kFirstTempLayer: index 0 gives kFirstTempLayer itself,
    // and index 3 gives kFirstTempLayer - 3.
    const int32_t number = API::kFirstTempLayer - index;
    try {
        LayerLists lists;
        api.library->ExtractArea(api.WorkingCell(), api.MarginBox(), Trans(), *api.opLayers, lists,
                                 false);
        if (api.Verbose()) DBSearch::Report(false);
        PointList common;
        for (auto &entry : lists) {
            if (api.Verbose()) {
                entry.second.CountRings();
                // The datatype is printed as a signed byte, so a key datatype of 255 prints as -1.
                PrintMessage("  Layer (%d %d): %d polygons\n", LayerOfKey(entry.first),
                             static_cast<int>(static_cast<int8_t>(DatatypeOfKey(entry.first))),
                             entry.second.rings);
            }
            common.Append(entry.second);
        }
        // The temp layer was created before the try, so with no input its number is still returned
        // and the layer stays empty.
        if (common.head) {
            // Orientation comes before the merge, because the merge goes by winding.
            common.Orient();
            PointList merged;
            MergeEngine::Run(&common, &merged, MergeOp::OR1, MergeOutput::Rings);
            common.Clear();
            api.FindTempLayer(number)->Append(merged);
            if (api.Verbose()) PointSystem::Report(false);
        } else if (api.Verbose()) {
            PrintMessage("Warning: no input layer exists\n");
        }
    } catch (const Error &e) {
        StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
    }
    if (api.Verbose()) PrintMessage("Resulting layer is {%d 0}\n", number);
    return number;
}

void Density(API &api, int32_t layer1, int32_t datatype1, const char *fname) {
    if (api.Verbose()) PrintMessage("\n%sDensity Checking:\n", TimeStamp());
    // Without them the input and the units per nm would be read from nowhere.
    api.RequireLibrary();
    api.RequireArea();
    // A new report is written beside its path and put in place when complete; later areas
    // add their lines to it, and a failed addition leaves it as it was.
    std::unique_ptr<AtomicFile> fresh;
    std::unique_ptr<AppendedFile> added;
    FILE *report = nullptr;
    try {
        // Only one of fresh and added is ever set; report points into whichever was opened, and
        // the commit step below picks its call by which one exists.
        if (api.areaIter == 1) {
            fresh = std::make_unique<AtomicFile>(fname, fname, ErrorDomain::Drc);
            fresh->Open();
            report = fresh->Stream();
        } else {
            added = std::make_unique<AppendedFile>(fname, fname, ErrorDomain::Drc);
            added->Open();
            report = added->Stream();
        }
    } catch (const Error &e) {
        // A target that takes no output (a folder, a FIFO nobody reads) says why.
        if (std::string(e.Message()).rfind("Cannot write file ", 0) == 0)
            PrintMessage("ERROR: %s: %s\n", e.DomainText(), e.Message());
        else
            PrintMessage("Error: Output file %s could not be opened !\n", fname);
        // A report that cannot be opened prints its cause and returns without writing a line or
        // stopping the run.
        ReportSystemCause(e, fname);
        return;
    }
    try {
        PointList input;
        api.GetInputLayers(input, layer1, datatype1, -1, 0);
        if (input.head) {
            const long double covered = input.Area();
            input.Clear();
            const Box &area = api.areaBox;
            // An empty area has nothing to cover: its density is 0, never a division by zero.
            double size = 0;
            // The coordinates are widened to 64 bits before subtracting, so a box from -2e9 to 2e9
            // gives a side of 4e9 instead of overflowing.
            if (area.x2 > area.x1 && area.y2 > area.y1)
                size = static_cast<double>(static_cast<int64_t>(area.x2) - area.x1) *
                       static_cast<double>(static_cast<int64_t>(area.y2) - area.y1);
            // For example, a covered area of 2.5e11 over a size of 1e12 prints 0.25.
            const float density = size > 0 ? static_cast<float>(covered / size) : 0.0f;
            const double f = api.library->unitsPerNm;
            // Dividing by unitsPerNm turns database units into nm, and floor and ceil keep the
            // printed box around the area: with 1000, x1 -1500 prints -2 and x2 2500 prints 3.
            std::fprintf(report, "%d %d %d %d %g\n", static_cast<int>(std::floor(area.x1 / f)),
                         static_cast<int>(std::floor(area.y1 / f)),
                         static_cast<int>(std::ceil(area.x2 / f)),
                         static_cast<int>(std::ceil(area.y2 / f)), static_cast<double>(density));
        }
    } catch (const Error &e) {
        // The run ends without unwinding: an addition is cut back first.
        added.reset();
        StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
    }
    // A failed Commit or Finish is only recorded here, so both files are released before the run
    // is stopped.
    bool written = true;
    try {
        if (fresh)
            fresh->Commit();
        else
            added->Finish();
    } catch (const Error &) {
        written = false;
    }
    // The files are released before StopRun, since the run ends without unwinding and their
    // destructors would not run after it.
    fresh.reset();
    added.reset();
    if (!written) StopRun(1, "ERROR: Output file %s could not be written\n", fname);
}
