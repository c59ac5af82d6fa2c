#include "engine/api.h"

#include <cstdlib>

#include "core/message.h"
#include "layoutdb/library_database.h"

namespace {

bool IsLeaf(const Cell *cell) { return cell && (cell->flags & Cell::CellLeaf); }

}  // namespace

API::API()
    : opLayers(new std::set<int32_t>),
      opLayers2(new std::set<int32_t>),
      layerMap(new std::map<int32_t, int32_t>) {
    for (int32_t &cell : workingCells) cell = -1;
}

void API::RequireLibrary() const {
    if (library) return;
    PrintMessage("ERROR: Library not assigned\n");
    exit(1);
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
    if (workingCell < 0) {
        PrintMessage("ERROR: First area not assigned\n");
        exit(1);
    }
    return LeafFrom(static_cast<size_t>(workingCell) + 1);
}

int32_t API::TotalLeaf() const {
    RequireLibrary();
    int32_t count = 0;
    for (const Cell *cell : library->cells) count += IsLeaf(cell);
    return count;
}
