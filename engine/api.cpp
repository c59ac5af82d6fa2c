#include "engine/api.h"

#include <set>

#include "core/message.h"
#include "engine/rule_tables.h"
#include "engine/run_log.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/library_database.h"

namespace {

bool IsLeaf(const Cell *cell) {
    return cell && (cell->flags & Cell::CellLeaf);
}

// Never destroyed, so that an engine in static storage may go after it.
std::set<API *> &LiveEngines() {
    static std::set<API *> *engines = new std::set<API *>;
    return *engines;
}

}  // namespace

API::API()
    : opLayers(new std::set<int32_t>),
      opLayers2(new std::set<int32_t>),
      layerMap(new std::map<int32_t, int32_t>),
      tempLayers(new std::deque<PointList>) {
    for (int32_t &cell : workingCells) cell = -1;
    // Until a log is opened the run is timed from the engine's creation.
    startTime = EngineNow();
    LiveEngines().insert(this);
}

API::~API() {
    LiveEngines().erase(this);
    if (logStream && GetLogStream() == logStream) SetLogStream(nullptr);
    for (PointList &layer : *tempLayers) layer.Clear();
}

void API::ForEachEngine(void (*visit)(API &engine)) {
    for (API *engine : LiveEngines()) visit(*engine);
}

void API::ReleasePooledData() {
    for (PointList &layer : *tempLayers) layer.Clear();
    for (LibraryDatabase *lib : libraries) {
        if (!lib) continue;
        for (Cell *cell : lib->cells) {
            if (!cell || (cell->indexes.empty() && cell->shapeLists.empty() && !cell->texts.head))
                continue;
            cell->ClearLayers();
            // Its edits are gone with the pools: a later save must not write the emptied cell
            // over the stored one.
            MarkCellStored(*cell);
        }
    }
}

const char *API::LeafFrom(size_t index) const {
    for (; index < library->cells.size(); index++) {
        const Cell *cell = library->cells[index];
        if (IsLeaf(cell) && cell->name && *cell->name != "empty") return cell->name->c_str();
    }
    return nullptr;
}

const char *API::GetFirstLeaf() const {
    RequireLibrary();
    return LeafFrom(0);
}

const char *API::GetNextLeaf() const {
    RequireLibrary();
    if (workingCell < 0) StopRun(1, "ERROR: First area not assigned\n");
    return LeafFrom(static_cast<size_t>(workingCell) + 1);
}

int32_t API::TotalLeaf() const {
    RequireLibrary();
    int32_t count = 0;
    for (const Cell *cell : library->cells) count += IsLeaf(cell);
    return count;
}
