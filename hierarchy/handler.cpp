// The run of the hierarchy handler: loading, the preparing passes, the single-root rule, the
// statistics before and after, the level walk and what is written back at the end.
#include "hierarchy/handler.h"

#include <inttypes.h>

#include <cmath>

#include "core/clock.h"
#include "core/error.h"
#include "core/message.h"
#include "hierarchy/arrays.h"
#include "hierarchy/explode.h"
#include "hierarchy/flatten.h"
#include "hierarchy/leaf_cells.h"
#include "hierarchy/split.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"

namespace {

// Converts a coordinate from database units to whole nanometres, rounding halves upward. With
// unitsPerNm 4, the value 10 gives floor(2.5 + 0.5) = 3, and -10 gives floor(-2.5 + 0.5) = -2.
int NmOf(int32_t v, double unitsPerNm) {
    return static_cast<int>(std::floor(v / unitsPerNm + 0.5));
}

// The sum of the per-cell vertex counts stored in the nodes of the order list, in 64 bits.
int64_t StoredVertexCount(const LibraryDatabase &lib) {
    // Positions whose index lies beyond the node table, or whose cell slot is empty, add nothing.
    // The sum is kept in 64 bits so that many large per-cell counts cannot wrap an int32.
    int64_t total = 0;
    for (int32_t c : lib.order)
        if (static_cast<size_t>(c) < lib.nodes.size() && lib.cells[c])
            total += lib.nodes[c].vertexCount;
    return total;
}

// A count in the plain form below 10000, in thousands (cut) from there.
void PrintCount(const char *plain, const char *thousands, int64_t count) {
    // The thousands form truncates: 9999 prints as 9999, while 12345 prints with the second format
    // as 12.
    if (count >= 10000)
        PrintMessage(thousands, static_cast<long long>(count / 1000));
    else
        PrintMessage(plain, static_cast<long long>(count));
}

// A ratio of a count that may be 0: nothing to compress then, shown as 0.
double Ratio(double flattened, int64_t count) {
    // For example, a flattened count of 5000 over a stored count of 2000 gives 2.5.
    return count > 0 ? flattened / static_cast<double>(count) : 0.0;
}

}  // namespace

HierarchyHandler::HierarchyHandler(LibraryDatabase &lib) : library(&lib) {}

HierarchyHandler::~HierarchyHandler() = default;

void HierarchyHandler::Init(const std::set<int32_t> &layers, const std::set<int32_t> &layers2) {
    opLayers = layers;
    opLayers2 = layers2;
    // The whole sets are compared, so the same keys passed in two separate sets give false.
    setsDiffer = opLayers != opLayers2;
}

int32_t HierarchyHandler::RunPreparingPasses() {
    LibraryDatabase &lib = *library;
    // Rates in percent, as the nearest single-precision fraction (70 gives 0.7f).
    auto rate = [](int32_t percent) { return static_cast<float>(0.01 * percent); };
    // The passes run in this fixed order, and each optional one runs only when its size or rate is
    // positive. Only the deletions reported by the flatten and explode passes are summed; the
    // results of ExpandArrays, SplitCells and CreateLeafCells are not used here.
    int32_t deleted = 0;
    ExpandArrays(lib);
    if (flattenSize > 0) deleted += FlattenSmall(lib, flattenSize);
    if (splitSize > 0) SplitCells(lib, splitSize);
    CreateLeafCells(lib);
    if (explodeRate > 0) deleted += ExplodeLarge(lib, rate(explodeRate));
    if (sparseRate > 0) deleted += ExplodeSparse(lib, rate(sparseRate));
    if (overlapRate > 0) deleted += ExplodeOverlapping(lib, rate(overlapRate));
    if (!lib.explodeCells.empty()) deleted += ExplodeManual(lib);
    return deleted;
}

// The first call computes the flattened count into the caller's variable. The second call reuses
// that same value, so both ratios set the flattened total before processing against the counts
// after processing.
void HierarchyHandler::Statistics(bool first, double &flattened) {
    LibraryDatabase &lib = *library;
    if (first) {
        lib.FlattenedCounts(nullptr, &flattened, 1);
        const int64_t count = StoredVertexCount(lib);
        // In the thousands form the stored count is truncated but the flattened count is rounded:
        // 15600 and 15600.0 print as 15k and 16k.
        if (count >= 10000)
            PrintMessage("    Total vertice count = %lldk, total flattened count = %lldk\n",
                         static_cast<long long>(count / 1000),
                         static_cast<long long>(std::floor(flattened / 1000 + 0.5)));
        else
            PrintMessage("    Total vertice count = %lld, total flattened count = %lld\n",
                         static_cast<long long>(count),
                         static_cast<long long>(std::floor(flattened + 0.5)));
        PrintMessage("  Hierarchy compress ratio = %.1f\n", Ratio(flattened, count));
        return;
    }
    const int64_t count = StoredVertexCount(lib);
    PrintCount("    Total vertice count = %lld\n", "    Total vertice count = %lldk\n", count);
    PrintMessage("  Hierarchy compress ratio = %.1f\n", Ratio(flattened, count));
    // The processing count adds the environment vertex count of every cell slot still present.
    // Slots beyond the end of environmentCounts_ contribute nothing.
    int64_t processing = count;
    for (size_t i = 0; i < lib.cells.size() && i < environmentCounts_.size(); ++i)
        if (lib.cells[i]) processing += environmentCounts_[i];
    PrintCount("    Total processing vertice count = %lld\n",
               "    Total processing vertice count = %lldk\n", processing);
    PrintMessage("  Hierarchy process ratio = %.1f\n", Ratio(flattened, processing));
}

void HierarchyHandler::Run() {
    LibraryDatabase &lib = *library;
    lib.LoadAll(false, true);
    // Cells removed here and by the passes are subtracted from the printed totals, both below and
    // after the walk.
    int32_t removed = lib.RemoveEmptyCells();
    // areaMargin below -1 skips the preparing passes. At -1 they run and only the parents are
    // written. From 0 up, the levels are processed as well.
    if (areaMargin >= -1) removed += RunPreparingPasses();

    lib.BuildHierarchy();
    lib.SortTopologically(areaMargin >= 0 ? 1 : 0);
    lib.CollectRoots();
    MarkHierarchyBuilt(lib);

    // The slot count before the walk; every slot added after this point counts as generated.
    cellCountBefore = static_cast<int32_t>(lib.cells.size());
    PrintMessage("\n%sTotal %d cells\n", TimeStamp(), cellCountBefore - removed);
    PrintMessage("Hierarchy depth = %d\n", lib.depth);
    for (int32_t root : lib.roots) {
        const Cell &cell = *lib.cells[root];
        PrintMessage("  Root %s: (%d %d) - (%d %d) nm\n", cell.name ? cell.name->c_str() : "",
                     NmOf(cell.box.x1, lib.unitsPerNm), NmOf(cell.box.y1, lib.unitsPerNm),
                     NmOf(cell.box.x2, lib.unitsPerNm), NmOf(cell.box.y2, lib.unitsPerNm));
    }
    // All roots are printed before this check, so a failing run still shows each root found, and
    // zero roots fails just as several do.
    if (lib.roots.size() != 1)
        throw Error("There must be single root to process", ErrorDomain::HierarchyHandler);

    double flattened = 0;
    Statistics(true, flattened);
    // At -1 the parents are written before returning; below -1 the run returns without writing
    // anything.
    if (areaMargin < 0) {
        if (areaMargin == -1) lib.WriteParents();
        return;
    }

    ComputeLayerBoxes();
    ProcessLevels();
    // Merging identical variants happens only in mode 0; in inverse mode nothing is merged.
    const int32_t merged = mode == 0 ? FinishGenerated() : 0;
    const int32_t slots = static_cast<int32_t>(lib.cells.size());
    PrintMessage("%s", TimeStamp());
    // For example, 120 slots, 100 before the walk, 5 merged and 3 removed print as 112 cells, 15
    // of them generated.
    PrintMessage("Total %d cells (%d generated)\n", slots - merged - removed,
                 slots - cellCountBefore - merged);

    // In mode 0, FinishGenerated has re-pointed references and deleted cells. All parent and child
    // links are therefore rebuilt from scratch. The node table is first grown to cover the new
    // variant slots so that AddCellLinks can fill every slot.
    if (mode == 0) {
        for (HierNode &node : lib.nodes) {
            node.parents.clear();
            node.children.clear();
        }
        if (lib.nodes.size() < lib.cells.size()) lib.nodes.resize(lib.cells.size());
        for (size_t i = 0; i < lib.cells.size(); ++i) lib.AddCellLinks(static_cast<int32_t>(i));
        lib.SortTopologically(0);
        lib.CollectRoots();
        MarkHierarchyBuilt(lib);
    }
    Statistics(false, flattened);

    // Inverse mode writes the DroppedPass update and every other mode writes Pass.
    WriteLibraryUpdate(lib, Inverse() ? LibraryUpdate::DroppedPass : LibraryUpdate::Pass);
}
