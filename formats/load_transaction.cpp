/*
 * Snapshots a library when a load starts so that a failed load can be undone. The constructor
 * records the counts of cells, texts and reader records and copies the library-wide settings.
 * SaveCell and SaveRecord keep the first state reported for each existing entry, and SaveHierarchy
 * moves the hierarchy out whole. Unless Commit runs first, the destructor calls Restore: it
 * deletes what lies past the recorded counts, puts saved cells and records back and returns the
 * hierarchy. Commit instead unloads in-memory geometry from the saved cells that had a definition
 * before the load.
 */
#include "formats/load_transaction.h"

#include <utility>

// The counts mark where the load's additions begin. Index `cellCount_` and above, text slot
// `textCount_` and above, and record `recordCount_` and above are new, and Restore drops them by
// position.
LoadTransaction::LoadTransaction(LibraryDatabase &library)
    : lib_(library),
      cellCount_(static_cast<int32_t>(library.cells.size())),
      textCount_(library.textTable.size()),
      recordCount_(library.readerRefs.size()),
      recordIndex_(library.readerRefIndex),
      layers_(library.layers),
      name_(library.name),
      streamVersion_(library.streamVersion),
      userUnit_(library.userUnit),
      dbUnit_(library.dbUnit),
      unitsPerNm_(library.unitsPerNm),
      magnifiedRefs_(library.magnifiedRefs),
      flags_(library.flags) {}

// Any exit without Commit, an exception included, puts the library back in its starting state.
LoadTransaction::~LoadTransaction() {
    if (!done_) Restore();
}

void LoadTransaction::SaveCell(int32_t index) {
    // Only the first save of an index is kept, so a later call made after the load changed the
    // cell cannot overwrite its starting state. Indexes at or past `cellCount_` belong to the
    // load, and Restore deletes them anyway.
    if (index < 0 || index >= cellCount_ || cells_.count(index)) return;
    const Cell *c = lib_.cells[index];
    if (!c) {
        // A slot that was empty at the start is marked `freeSlot`, so Restore deletes whatever
        // cell the load put there and empties the slot again.
        cells_[index] = CellState{true, Box(), 0, 0, -1, -1, -1};
        return;
    }
    cells_[index] =
        CellState{false, c->box, c->flags, c->fileNumber, c->dataStart, c->refOffset, c->dataEnd};
}

void LoadTransaction::SaveRecord(int32_t recordIndex) {
    // Only the `refs` vector of an existing record is copied, and only the first time. Records
    // added by the load are cut off by size in Restore.
    if (recordIndex < 0 || static_cast<size_t>(recordIndex) >= recordCount_ ||
        records_.count(recordIndex))
        return;
    records_[recordIndex] = lib_.readerRefs[recordIndex]->refs;
}

void LoadTransaction::SaveHierarchy() {
    // A second call must not overwrite the saved hierarchy with the partly rebuilt one.
    if (hierarchySaved_) return;
    hierarchySaved_ = true;
    nodes_ = std::move(lib_.nodes);
    order_ = std::move(lib_.order);
    roots_ = std::move(lib_.roots);
    // A moved-from vector has an unspecified state, so the clears guarantee that the rebuild
    // starts from empty vectors.
    lib_.nodes.clear();
    lib_.order.clear();
    lib_.roots.clear();
    depth_ = lib_.depth;
    hierarchyChanged_ = lib_.hierarchyChanged;
}

void LoadTransaction::Commit() {
    // Set first, so that the destructor does not restore.
    done_ = true;
    for (const auto &entry : cells_) {
        Cell *c = lib_.cells[entry.first];
        // Slots that were free at the start hold new cells, so they are skipped. Of the other
        // saved cells, only those still holding shape lists, indexes or texts in memory are
        // unloaded.
        if (c && !entry.second.freeSlot &&
            (!c->shapeLists.empty() || !c->indexes.empty() || c->texts.head))
            c->ClearLayers();
    }
}

void LoadTransaction::Restore() {
    done_ = true;
    // Goes from the last new cell down to `cellCount_`. A name is dropped only when the map points
    // at this index, because the name may belong to an older cell.
    for (int32_t i = static_cast<int32_t>(lib_.cells.size()) - 1; i >= cellCount_; --i) {
        Cell *c = lib_.cells[i];
        if (!c) continue;
        if (c->name) {
            auto it = lib_.cellNames.find(*c->name);
            if (it != lib_.cellNames.end() && it->second == i) lib_.cellNames.erase(it);
        }
        delete c;
    }
    // Shrinks the vector only after its cells are deleted, so no pointer is lost.
    lib_.cells.resize(cellCount_);
    for (const auto &entry : cells_) {
        Cell *&c = lib_.cells[entry.first];
        const CellState &s = entry.second;
        // Before the load this slot was empty, so the cell the load put there is deleted.
        if (s.freeSlot) {
            delete c;
            c = nullptr;
            continue;
        }
        c->box = s.box;
        c->flags = s.flags;
        c->fileNumber = s.fileNumber;
        c->dataStart = s.dataStart;
        c->refOffset = s.refOffset;
        c->dataEnd = s.dataEnd;
    }
    // A slot of this load may share the string of an earlier one, whose entry stays.
    for (size_t i = textCount_; i < lib_.textTable.size(); ++i) {
        if (!lib_.textTable[i]) continue;
        auto it = lib_.textMap.find(*lib_.textTable[i]);
        // The map entry is dropped only when it points at a new slot, so an older string with the
        // same text stays mapped.
        if (it != lib_.textMap.end() && static_cast<size_t>(it->second) >= textCount_)
            lib_.textMap.erase(it);
    }
    lib_.textTable.resize(textCount_);
    lib_.readerRefs.resize(recordCount_);
    for (auto &entry : records_) lib_.readerRefs[entry.first]->refs = std::move(entry.second);
    lib_.readerRefIndex = std::move(recordIndex_);
    lib_.layers = std::move(layers_);
    lib_.name = std::move(name_);
    lib_.streamVersion = streamVersion_;
    lib_.userUnit = userUnit_;
    lib_.dbUnit = dbUnit_;
    lib_.unitsPerNm = unitsPerNm_;
    lib_.magnifiedRefs = magnifiedRefs_;
    lib_.flags = flags_;
    // The hierarchy is put back only if it was taken out. Otherwise the library's own hierarchy
    // stands as it is.
    if (hierarchySaved_) {
        lib_.nodes = std::move(nodes_);
        lib_.order = std::move(order_);
        lib_.roots = std::move(roots_);
        lib_.depth = depth_;
        lib_.hierarchyChanged = hierarchyChanged_;
    }
}
