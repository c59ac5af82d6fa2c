/*
 * Handles the lifetime of cells and of the library object, and maps cell names to slots.
 * Cell::ClearLayers frees a loaded cell's contents in a fixed order: first the reference records
 * held inside the indexes, then the shapes, the texts and the indexes themselves. The library
 * destructor closes any open data file, printing a close error instead of propagating it, and then
 * deletes every cell. Name lookups go through cellNames to an index into cells.
 */
#include "layoutdb/library_database.h"

#include <sys/stat.h>

#include "core/error.h"
#include "core/message.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_lock.h"
#include "layoutdb/stream_layers.h"

void FreeReferenceData(DBSearch &index) {
    for (DBSearchNode *node = index.First(); node; node = index.Next(node)) {
        // Only item nodes carry a reference record in user, so every other node is skipped.
        if (!node->IsItem()) continue;
        delete static_cast<SRef *>(node->user);
        node->user = nullptr;
    }
}

Cell::Cell() = default;

Cell::~Cell() {
    ClearLayers();
}

bool Cell::FreeShapes() {
    if (shapeLists.empty()) return false;
    for (auto &entry : shapeLists) entry.second.FreeShapes();
    shapeLists.clear();
    return true;
}

void Cell::ClearLayers() {
    // Every index from the reference index up owns its records.
    for (auto it = indexes.lower_bound(kReferenceKey); it != indexes.end(); ++it)
        FreeReferenceData(it->second);
    FreeShapes();
    for (DListNode *node = texts.head; node; node = node->next)
        delete static_cast<TextEntry *>(node->data);
    texts.Clear();
    // This runs after FreeReferenceData, so clearing the indexes never drops the only pointer to a
    // record.
    for (auto &entry : indexes) entry.second.Clear();
    indexes.clear();
    streamLayers.reset();
}

LibraryDatabase::LibraryDatabase(const std::string &dir, int32_t gzip)
    : directory(dir), gz(gzip), writeLock(std::make_unique<LibraryLock>(directory)) {
    cells.reserve(10000);
}

LibraryDatabase::~LibraryDatabase() {
    if (dataFile.IsOpen()) {
        // A close error is printed, not rethrown, so it never leaves the destructor.
        try {
            dataFile.Close();
        } catch (const Error &e) {
            PrintMessage("ERROR: %s: %s\n", e.DomainText(), e.Message());
        }
    }
    for (Cell *cell : cells) delete cell;
}

int32_t LibraryDatabase::CellId(const std::string &cellName) const {
    auto it = cellNames.find(cellName);
    return it == cellNames.end() ? -1 : it->second;
}

Cell *LibraryDatabase::FindCell(const std::string &cellName) const {
    int32_t id = CellId(cellName);
    // CellId may give a slot past the table or a null slot, and both yield null here.
    if (id < 0 || static_cast<size_t>(id) >= cells.size()) return nullptr;
    return cells[static_cast<size_t>(id)];
}

void RequireLibraryFolder(const LibraryDatabase &lib, ErrorDomain domain) {
    struct stat info;
    if (stat(lib.directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    const std::string message = "Library folder " + lib.directory + " does not exist";
    throw Error(message.c_str(), domain, kLibraryFolderMissing);
}

std::string LibraryDatabase::DirectoryFile(const char *fileName) const {
    return directory + "/" + fileName;
}
