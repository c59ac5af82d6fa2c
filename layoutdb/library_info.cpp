// The binary info file of a library: units, depth, roots, layers and one 30-byte record per
// cell slot with the cell's box and the position of its stream.
#include <algorithm>
#include <fstream>
#include <string>

#include "core/error.h"
#include "core/message.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/commit_journal.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"

namespace {

// Layers above this number are not kept in the info file.
constexpr int kLastStoredLayer = 511;

// The name the names file (the committed one, else the one in place) gives the cell of slot
// `index`, "" when it has none to give: for the message that refuses the slot's record, read
// before the names are.
std::string StoredCellName(const std::string &committed, const std::string &inPlace,
                           int32_t index) {
    std::ifstream in(committed, std::ios::binary);
    if (!in.is_open()) in.open(inPlace, std::ios::binary);
    std::string line;
    // The library's own name comes first.
    for (int64_t k = 0; k <= index + 1; ++k)
        if (!std::getline(in, line)) return "";
    return line;
}

std::string BaseName(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

void LibraryDatabase::ReadInfo() {
    writeLock->NoteRead();
    // An update that committed but was cut short before its renames is read from the files
    // its journal names; one renamed meanwhile is found under its own name.
    auto open = [&](BinaryFile &file, const char *name) {
        file.Assign(CommittedPath(directory, name), false, gz != 0);
        if (file.Open()) return true;
        file.Assign(DirectoryFile(name), false, gz != 0);
        return file.Open();
    };
    BinaryFile file;
    bool opened = open(file, gz ? "info.gz" : "info");
    if (!opened && !gz) {
        gz = 1;
        opened = open(file, "info.gz");
    }
    const std::string path = file.Name();
    if (!opened) {
        RequireLibraryFolder(*this, ErrorDomain::LibIn);
        throw Error("Cannot open file info", ErrorDomain::LibIn);
    }

    // Counts are only trusted as far as the file could hold them: a plain file by its size;
    // for a gzip file the table still grows as records actually arrive.
    const int64_t size = gz ? -1 : FileSize(path);
    auto bound = [&](int64_t count, int64_t recordBytes, int64_t cap) {
        int64_t limit = size >= 0 ? std::max<int64_t>(0, size - file.Tell()) / recordBytes : cap;
        return std::min(count, std::min(limit, cap));
    };

    int16_t version = 0, last = 0;
    double unit = 0;
    int32_t levels = 0;
    if (!file.ReadInt16(version) || !file.ReadDouble(unit) || !file.ReadInt16(last) ||
        !file.ReadInt32(levels))
        throw Error("Insufficient info", ErrorDomain::LibIn);
    streamVersion = version;
    dbUnit = unit;
    lastDataFile = last;
    depth = levels;
    unitsPerNm = SnapUnit(1e-9 / dbUnit);

    int32_t rootCount = 0;
    if (!file.ReadInt32(rootCount) || rootCount <= 0)
        throw Error("Insufficient root info", ErrorDomain::LibIn);
    roots.reserve(static_cast<size_t>(bound(rootCount, 4, 1 << 20)));
    for (int32_t i = 0; i < rootCount; ++i) {
        int32_t root;
        if (!file.ReadInt32(root)) throw Error("Insufficient root info", ErrorDomain::LibIn);
        roots.push_back(root);
    }

    int32_t layerCount = 0;
    if (!file.ReadInt32(layerCount) || layerCount < 0)
        throw Error("Insufficient layer info", ErrorDomain::LibIn);
    for (int32_t i = 0; i < layerCount; ++i) {
        int32_t key;
        if (!file.ReadInt32(key)) throw Error("Insufficient layer info", ErrorDomain::LibIn);
        layers.insert(key);
    }

    int32_t cellCount = 0;
    if (!file.ReadInt32(cellCount) || cellCount < 0)
        throw Error("Insufficient cell info", ErrorDomain::LibIn);
    PrintMessage("DB unit=%e meter, ncell=%d\n", dbUnit, cellCount);
    cells.reserve(static_cast<size_t>(std::max<int64_t>(10000, bound(cellCount, 30, 1 << 20))));
    for (int32_t v = 0; v < cellCount; ++v) {
        Cell *cell = new Cell;
        cells.push_back(cell);
        int32_t x1, y1, x2, y2, start, ref, end;
        int16_t number;
        if (!file.ReadInt32(x1) || !file.ReadInt32(y1) || !file.ReadInt32(x2) ||
            !file.ReadInt32(y2) || !file.ReadInt16(number) || !file.ReadInt32(start) ||
            !file.ReadInt32(ref) || !file.ReadInt32(end)) {
            PrintMessage("Stop at %d-th cell\n", v + 1);
            throw Error("Insufficient cell info", ErrorDomain::LibIn);
        }
        // A record is a stored cell's, with a box and a stream where the record says, or an
        // empty cell's, with neither (WriteInfo writes no stream for a cell without a box).
        // Any other is refused here: its stream would be read from wherever the offsets
        // point, and written back without it or in a record the next open refuses.
        const bool sound =
            number > 0 && start >= 0 && end >= start && (ref == -1 || (ref >= start && ref < end));
        if (x2 > x1 && y2 > y1 ? !sound : number != 0) {
            const std::string cellName =
                StoredCellName(CommittedPath(directory, "names"), DirectoryFile("names"), v);
            const std::string message = "Wrong cell info in record " + std::to_string(v + 1) +
                                        (cellName.empty() ? "" : " (cell " + cellName + ")") +
                                        " of " + path;
            throw Error(message.c_str(), ErrorDomain::LibIn);
        }
        cell->box = Box(x1, y1, x2, y2);
        cell->fileNumber = number;
        cell->dataStart = start;
        cell->refOffset = ref;
        cell->dataEnd = end;
        if (x2 > x1 && y2 > y1 && ref == -1) cell->flags |= Cell::CellLeaf;
    }
    if (cells.size() != static_cast<size_t>(cellCount))
        throw Error("Insufficient cell info", ErrorDomain::LibIn);
    // A root outside the table would send every later walk out of bounds.
    for (int32_t root : roots)
        if (root < 0 || root >= cellCount) throw Error("Cell id invalid", ErrorDomain::LibIn);
    file.Close();
    flags |= InfoRead;
}

void LibraryDatabase::WriteInfo() {
    // Commit order: the cell streams reach the disk first; then the names, texts and info
    // files are written out in full; a journal naming them is the one commit point when there
    // is more than one (layoutdb/commit_journal.h); then they are put in place.
    LibraryWriteScope scope(*this);
    CloseCellData();
    SyncWrittenDataFiles();
    std::unique_ptr<AtomicFile> namesFile, textsFile;
    if (flags & NamesDirty) namesFile = StageNames();
    if ((flags & TextsDirty) && !textTable.empty()) textsFile = StageTexts();

    std::string path = DirectoryFile("info");
    if (gz) path += ".gz";
    if (roots.empty() && !cells.empty()) roots.push_back(0);

    AtomicFile target(path, "info", ErrorDomain::LibOut, LinkAtPath::kReplace);
    BinaryFile file;
    target.AssignTemp(file, gz != 0);
    if (!file.Open()) throw Error("Cannot open file info", ErrorDomain::LibOut);
    int32_t empty = 0;
    try {
        file.WriteInt16(streamVersion);
        file.WriteDouble(dbUnit);
        file.WriteInt16(lastDataFile);
        file.WriteInt32(depth);
        file.WriteInt32(static_cast<int32_t>(roots.size()));
        for (int32_t root : roots) file.WriteInt32(root);

        std::vector<int32_t> kept;
        for (int32_t key : layers) {
            if (StoredLayerOfKey(key) > kLastStoredLayer) break;
            kept.push_back(key);
        }
        file.WriteInt32(static_cast<int32_t>(kept.size()));
        for (int32_t key : kept) file.WriteInt32(key);

        file.WriteInt32(static_cast<int32_t>(cells.size()));
        for (Cell *cell : cells) {
            // A cell without saved data has no stream to point at: it is stored as a zero
            // record, but keeps its box in memory until it is saved.
            if (cell && !cell->box.IsEmpty() && cell->fileNumber != 0 && cell->dataStart >= 0) {
                file.WriteInt32(cell->box.x1);
                file.WriteInt32(cell->box.y1);
                file.WriteInt32(cell->box.x2);
                file.WriteInt32(cell->box.y2);
                file.WriteInt16(cell->fileNumber);
                file.WriteInt32(cell->dataStart);
                file.WriteInt32(cell->refOffset);
                file.WriteInt32(cell->dataEnd);
                if (cell->refOffset == -1) cell->flags |= Cell::CellLeaf;
            } else {
                for (int k = 0; k < 4; ++k) file.WriteInt32(0);
                file.WriteInt16(0);
                for (int k = 0; k < 3; ++k) file.WriteInt32(0);
                ++empty;
            }
        }
        file.Close();
    } catch (const Error &) {
        try {
            file.Close();
        } catch (const Error &) {
        }
        throw Error("Cannot write file info", ErrorDomain::LibOut);
    }
    target.Finish();
    std::vector<AtomicFile *> staged;
    for (AtomicFile *f : {namesFile.get(), textsFile.get(), &target})
        if (f) staged.push_back(f);
    bool committed = false;
    try {
        if (staged.size() > 1) {
            std::vector<StagedFile> journal;
            for (AtomicFile *f : staged)
                journal.push_back({BaseName(f->TempPath()), BaseName(f->Path())});
            WriteCommitJournal(directory, journal, committed);
        }
        for (AtomicFile *f : staged) f->Replace();
    } catch (const Error &) {
        // Past the commit point the update stands, whatever failed after it: the journal's
        // files are left for the next writer to put in place, and the data files the new info
        // file names are no longer this writer's to take back.
        if (staged.size() == 1) committed = target.Renamed();
        if (committed) {
            for (AtomicFile *f : staged) f->Keep();
            startedDataFiles_.clear();
        }
        throw;
    }
    if (staged.size() > 1) RemoveCommitJournal(directory);
    if (empty) PrintMessage("Warning: %d empty cells exist\n", empty);
    if (namesFile) flags = (flags & ~NamesDirty) | NamesRead;
    if (textsFile) flags &= ~TextsDirty;
    flags &= ~InfoDirty;
    flags |= InfoRead;
    // The info file names them now.
    startedDataFiles_.clear();
}
