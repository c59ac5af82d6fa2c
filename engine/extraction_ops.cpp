#include "engine/extraction_ops.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "engine/api.h"
#include "engine/run_log.h"
#include "formats/gds_writer.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/clipping.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"

namespace {
// The selected layers of the area, flat and clipped to it, per key.
void ExtractAreaLists(API &api, LayerLists &lists) {
    api.library->ExtractArea(api.WorkingCell(), api.areaBox, Trans(), *api.opLayers, lists, true);
    DBSearch::Report(false);
}

// The union of the lists cut to the area, holes cut in, chopped by the chop size, into
// pieces, with the counts printed. False for an empty area, after its warning.
bool MergedPieces(API &api, LayerLists &lists, PointList &pieces) {
    PointList all;
    for (auto &entry : lists) {
        PrintMessage("  Layer (%d %d): %d polygons\n", LayerOfKey(entry.first),
                     DatatypeOfKey(entry.first), entry.second.rings);
        all.Append(entry.second);
    }
    if (all.points == 0) {
        PrintMessage("Warning: Empty area, skip\n");
        return false;
    }
    all.Orient();
    all.AddBox(api.areaBox, 1);
    PointList merged;
    MergeEngine::Run(&all, &merged, MergeOp::AND, MergeOutput::Rings);
    all.Clear();
    MergeEngine::Run(&merged, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    Chop(merged, pieces, api.ToDBUnits(api.tech.maxSize));
    merged.Clear();
    MergeEngine::Run(&pieces, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    int largest = pieces.CountRings();
    PrintMessage("  Total output polygons = %d\n", pieces.rings);
    PrintMessage("  Total output vertices = %d\n", pieces.points);
    PrintMessage("    Max polygon size = %d nm\n", api.tech.maxSize);
    PrintMessage("    Max no of vertices = %d\n", largest);
    return true;
}

void EndStructure(GdsWriter &writer) {
    writer.WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDSTR);
}

// Runs the body writing the output file `path`; a caught Error is printed, with its system
// cause, and gives 0.
template <typename Body>
int32_t Caught(const char *path, Body body) {
    try {
        return body();
    } catch (const Error &e) {
        ReportError(e);
        ReportSystemCause(e, path);
        return 0;
    }
}
}  // namespace

int32_t ExtractFlat(API &api, const char *gdsName, int32_t gz) {
    PrintMessage("\n%sExtracting by flattening to GDS %s\n", TimeStamp(), gdsName);
    api.RequireLibrary();
    api.RequireArea();
    LayerLists lists;
    return Caught(gdsName, [&] {
        ExtractAreaLists(api, lists);
        GdsWriter writer(gdsName, gz != 0);
        writer.WriteLibraryHeader(*api.library);
        writer.BeginStructure(api.WorkingCell());
        for (auto &entry : lists) {
            PrintMessage("  (%d %d): %d polygons\n", LayerOfKey(entry.first),
                         DatatypeOfKey(entry.first), entry.second.rings);
            writer.WriteBoundaries(entry.second, StoredLayerOfKey(entry.first),
                                   static_cast<int16_t>(DatatypeOfKey(entry.first)));
        }
        EndStructure(writer);
        writer.WriteEndLibrary();
        writer.Close();
        return 1;
    });
}

int32_t ExtractMerge(API &api, int32_t layer, int32_t datatype, const char *gdsName, int32_t gz) {
    PrintMessage("\n%sExtracting merged geometries to GDS %s\n", TimeStamp(), gdsName);
    api.RequireLibrary();
    api.RequireArea();
    LayerLists lists;
    PointList pieces;
    return Caught(gdsName, [&] {
        ExtractAreaLists(api, lists);
        if (!MergedPieces(api, lists, pieces)) return 1;
        GdsWriter writer(gdsName, gz != 0);
        writer.WriteLibraryHeader(*api.library);
        writer.BeginStructure(api.WorkingCell());
        writer.WriteBoundaries(pieces, static_cast<int16_t>(layer), static_cast<int16_t>(datatype));
        EndStructure(writer);
        writer.WriteEndLibrary();
        writer.Close();
        return 1;
    });
}

int32_t ExtractHier(API &api, const char *gdsName, int32_t gz) {
    PrintMessage("\n%sExtracting Hierarchically to GDS %s\n", TimeStamp(), gdsName);
    api.RequireLibrary();
    api.RequireArea();
    LibraryDatabase &lib = *api.library;
    api.WorkingCell();
    auto clearMarks = [&lib] {
        for (Cell *cell : lib.cells)
            if (cell) cell->flags &= static_cast<uint16_t>(~Cell::CellMark);
    };
    int32_t result = Caught(gdsName, [&] {
        lib.nodes.resize(lib.cells.size());
        lib.MarkUsedArea(api.workingCell, api.areaBox);
        DBSearch::Report(false);
        GdsWriter writer(gdsName, gz != 0);
        writer.WriteLibraryHeader(lib);
        for (size_t i = 0; i < lib.cells.size(); ++i) {
            Cell *cell = lib.cells[i];
            if (cell && (cell->flags & Cell::CellMark))
                writer.WriteCellInWindow(*cell, lib.nodes[i].area, *api.opLayers, nullptr);
        }
        writer.WriteEndLibrary();
        clearMarks();
        writer.Close();
        return 1;
    });
    // No cell stays marked, whatever happened.
    clearMarks();
    return result;
}

int32_t ExtractMsk(API &api, int32_t layer, const char *fname) {
    PrintMessage("\n%sExtracting merged geometries to Msk %s\n", TimeStamp(), fname);
    // Written beside its path and put in place when complete, as every output file.
    std::unique_ptr<AtomicFile> file;
    try {
        file = std::make_unique<AtomicFile>(fname, fname, ErrorDomain::Db);
        file->Open();
    } catch (const Error &e) {
        // A target that takes no output says why; one that cannot be opened as before.
        if (file) {
            PrintMessage("Error: Output file could not be opened !\n");
            ReportSystemCause(e, fname);
        } else {
            PrintMessage("ERROR: %s: %s\n", e.DomainText(), e.Message());
        }
        return 0;
    }
    AtomicFile &target = *file;
    FILE *out = target.Stream();
    api.RequireLibrary();
    double k = api.library->unitsPerNm;
    const Box &area = api.areaBox;
    // In double: the box of an unset area spans the whole int range.
    if ((static_cast<double>(area.x2) - area.x1) / k > 100 ||
        (static_cast<double>(area.y2) - area.y1) / k > 100) {
        PrintMessage("Error: area is too big for msk file !\n");
        // Put in place empty, as for an empty area below.
        Caught(fname, [&] {
            target.Commit();
            return 0;
        });
        return 0;
    }
    api.RequireArea();
    LayerLists lists;
    PointList pieces;
    int32_t result = Caught(fname, [&] {
        ExtractAreaLists(api, lists);
        if (!MergedPieces(api, lists, pieces)) return 1;
        std::fprintf(out, "[Version]\n7.2\n[Parameters]\n%s\n", api.WorkingCell().name->c_str());
        for (int i = 0; i < 2; ++i)
            std::fprintf(out, "%.3f, %.3f, %.3f, %.3f\n", std::ceil(area.y2 / k),
                         std::ceil(area.x2 / k), std::floor(area.y1 / k), std::floor(area.x1 / k));
        std::fprintf(out, "%.3f\n%.3f\n0.000\n0\n1\n[Data]\n", api.tech.backTrans,
                     static_cast<double>(api.tech.backPhase));
        // Each ring once, from the node of it that comes first in the list.
        for (PointNode *start = pieces.head; start; start = start->listNext) {
            if ((start->flags & PointNode::Visited) || !start->ringNext) continue;
            std::fprintf(out, "Polygon(%.4f, %.2f, %d)\n{\n", api.tech.transmittance,
                         static_cast<double>(api.tech.phase), layer);
            PointNode *node = start;
            do {
                node->flags |= PointNode::Visited;
                std::fprintf(out, "   %.3f, %.3f\n", static_cast<double>(node->x),
                             static_cast<double>(node->y));
                node = node->ringNext;
            } while (node && node != start);
            std::fprintf(out, "}\n");
        }
        pieces.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
        std::fprintf(out, "[CSE]\n");
        return 1;
    });
    pieces.Clear();
    // An empty area leaves the file there, empty: no older mask of that name is taken for
    // this one. A failed extraction leaves the older file as it was.
    if (result)
        result = Caught(fname, [&] {
            target.Commit();
            return 1;
        });
    return result;
}
