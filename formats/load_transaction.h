// Undoes in memory what a format reader added to a library when its load fails, so that a
// later update cannot write a half-read library.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/geom_types.h"
#include "layoutdb/library_database.h"

// Taken when a load starts. The reader reports every existing cell and reader record before
// it changes them; new cells, names, texts, records and layers are recognised by position.
// Unless Commit is called, the destructor restores the library. Bytes already written to cell
// data files stay there, unreferenced.
class LoadTransaction {
  public:
    explicit LoadTransaction(LibraryDatabase &library);
    LoadTransaction(const LoadTransaction &) = delete;
    LoadTransaction &operator=(const LoadTransaction &) = delete;
    ~LoadTransaction();

    // Before a cell that existed when the load started gets new data positions or flags, or
    // before a free slot of that time gets a cell.
    void SaveCell(int32_t index);
    // Before a record that existed when the load started loses its references.
    void SaveRecord(int32_t recordIndex);
    // Takes the hierarchy out of the library to be rebuilt there.
    void SaveHierarchy();
    // Whether the cell existed before the load.
    bool IsOldCell(int32_t index) const { return index < cellCount_; }
    // The load stands: cells it redefined that held geometry in memory are unloaded, since
    // that geometry belongs to their old definition.
    void Commit();

  private:
    struct CellState {
        bool freeSlot;
        Box box;
        uint16_t flags;
        int16_t fileNumber;
        int32_t dataStart, refOffset, dataEnd;
    };
    void Restore();

    LibraryDatabase &lib_;
    bool done_ = false;
    int32_t cellCount_;
    size_t textCount_;
    size_t recordCount_;
    std::vector<int32_t> recordIndex_;
    std::set<int32_t> layers_;
    std::string name_;
    int16_t streamVersion_;
    double userUnit_, dbUnit_, unitsPerNm_;
    int32_t magnifiedRefs_;
    uint32_t flags_;
    std::map<int32_t, CellState> cells_;
    std::map<int32_t, std::vector<ARef>> records_;
    bool hierarchySaved_ = false;
    std::vector<HierNode> nodes_;
    std::vector<int32_t> order_, roots_;
    int32_t depth_ = 0;
    bool hierarchyChanged_ = false;
};
