// The cell data files: the byte stream of each cell (layer records, texts, reference block),
// loading cells from it and appending saved cells to it.
#include "layoutdb/cell_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "core/error.h"
#include "core/message.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/cell_stream_writer.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "layoutdb/library_lock.h"
#include "layoutdb/stream_layers.h"
#include "layoutdb/stream_tiles.h"

namespace {

// Flag byte of a stored reference: the low three bits carry its code, 0x08 means a float
// magnification follows, 0x10 means array counts and steps follow, and 0x20 means the cell index
// is the previous reference's and is not written.
constexpr uint8_t kMagnified = 0x08;
constexpr uint8_t kArray = 0x10;
constexpr uint8_t kSameCell = 0x20;

// A new data file's number was taken by a file already there.
struct DataFileTaken {};

// A cell stream's offsets are held as non-negative int32.
int32_t StreamPosition(int64_t position) {
    // Offsets beyond int32 are refused rather than wrapped, since the cell's dataStart, refOffset
    // and dataEnd hold int32.
    if (position < 0 || position > INT32_MAX)
        throw Error("Cell file position invalid", ErrorDomain::LibOut);
    return static_cast<int32_t>(position);
}

// A record stored on the reference layer reads back as the start of the reference block, which is
// why BeginCellStream refuses such keys.
bool StoresAsReferenceLayer(int32_t key) {
    return StoredLayerOfKey(key) == kReferenceLayer;
}

// Builds the shapes, texts and reference index of a cell loaded from its stream, and its layer
// indexes when asked; a layer's index is made before its first item goes in.
struct CellBuilder {
    CellBuilder(const LibraryDatabase &l, Cell *c, bool index)
        : lib(l), cell(c), withIndex(index) {}

    const LibraryDatabase &lib;
    Cell *cell;
    bool withIndex;
    DBSearch *index = nullptr;
    CPgonList *list = nullptr;
    Shape *shape = nullptr;
    Box outlineBox;

    // Repeated records of one key reuse the same index, created with the cell's box as it stands;
    // null when no index is built.
    DBSearch *IndexOf(int32_t key) {
        return withIndex ? &cell->indexes.try_emplace(key, cell->box).first->second : nullptr;
    }
    // A text is appended to the cell's text list and extends the cell's box by its point. It is
    // indexed as a point box with its node as the item, as BuildIndex does.
    void OnText(int32_t key, int32_t x, int32_t y, uint32_t textIndex) {
        DListNode *node = DList::AllocNode();
        node->next = nullptr;
        node->prev = nullptr;
        node->data = new TextEntry{x, y, key, static_cast<int32_t>(textIndex)};
        cell->texts.Append(node);
        cell->box.Extend(x, y);
        if (DBSearch *layerIndex = IndexOf(key)) layerIndex->Insert(Box(x, y, x, y), node);
    }
    void OnShapes(int32_t key) {
        index = IndexOf(key);
        list = &cell->shapeLists[key];
    }
    // The list takes ownership of the outline. Its box is kept for the placements that follow it
    // in the stream.
    void OnOutline(std::unique_ptr<DBPolygon> outline) {
        shape = list->Add(outline.release());
        outlineBox = shape->outline->BoundingBox();
    }
    // The placed box is the outline box moved with 32-bit wrap. For example, outline box (0, 0,
    // 10, 5) at (100, 200) gives (100, 200, 110, 205).
    void OnPlacement(int32_t x, int32_t y) {
        Placement *p = shape->placements.Add(shape, x, y);
        if (!index) return;
        const Box &b = outlineBox;
        index->Insert(Box(Wrap32(int64_t{b.x1} + x), Wrap32(int64_t{b.y1} + y),
                          Wrap32(int64_t{b.x2} + x), Wrap32(int64_t{b.y2} + y)),
                      p);
    }
    void OnReferences() {
        references = &cell->indexes.try_emplace(kReferenceKey, cell->box).first->second;
    }
    // The reference's box is derived from its target cell's box; ReadReference has already checked
    // the index against `cells`. The index takes the pointer.
    void OnReference(std::unique_ptr<SRef> ref) {
        const Box box = ref->BoundingBox(lib.cells[ref->CellIndex()]->box);
        references->Insert(box, ref.release());
    }

    DBSearch *references = nullptr;
};

// Write failures of the binary file are reported in the library's own domain.
[[noreturn]] void RethrowAsLibOut(const Error &e) {
    // The message is kept; errors of any other domain pass on unchanged.
    if (e.In(ErrorDomain::BinaryOut)) throw Error(e.Message(), ErrorDomain::LibOut);
    throw e;
}

}  // namespace

std::string LibraryDatabase::DataFilePath(int number) const {
    char file[32];
    // The name is "db<n>", with ".gz" for a compressed library, inside the library's directory.
    std::snprintf(file, sizeof file, gz ? "db%d.gz" : "db%d", number);
    return DirectoryFile(file);
}

void LibraryDatabase::OpenDataFile(int number, bool writing, bool create) {
    // Closing also ends a write scope held for the previous file.
    CloseCellData();
    // Every byte of a data file is written under the library's lock, and only into a library
    // that no other writer changed since this one read it.
    if (writing) {
        writeLock->BeginWrite();
        dataWriteScope_ = true;
    }
    dataFile.Assign(DataFilePath(number), writing, gz != 0);
    // Streams are written straight on, so a writer takes a big buffer and a system call per
    // megabyte; a reader seeks from cell to cell and keeps the small one.
    dataFile.SetBufferSize(writing ? 1 << 20 : BinaryFile::kBufferSize);
    // An existing file is continued at its end, while a new one is opened exclusively, so EEXIST
    // shows the number is taken.
    if (writing && !create)
        dataFile.SetOpenMode(BinaryFile::kBinary | BinaryFile::kAppend | BinaryFile::kOutput);
    // A new data file is this writer's own: one already there belongs to another writer or
    // holds what a killed one left, and is never cut short.
    if (writing && create)
        dataFile.SetOpenMode(BinaryFile::kBinary | BinaryFile::kExclusive | BinaryFile::kOutput);
    if (!dataFile.Open()) {
        // errno is saved before the calls below can change it. A taken number on create becomes
        // DataFileTaken, which StartDataFile catches to try the next one.
        const int err = errno;
        EndDataWriteScope();
        if (writing && create && err == EEXIST) throw DataFileTaken();
        RequireLibraryFolder(*this, writing ? ErrorDomain::LibOut : ErrorDomain::LibIn);
        char message[48];
        std::snprintf(message, sizeof message,
                      gz ? "Cannot open file db%d.gz" : "Cannot open file db%d", number);
        throw Error(message, writing ? ErrorDomain::LibOut : ErrorDomain::LibIn);
    }
    // Recorded only once the file is open. Files opened for writing wait in unsyncedDataFiles_ for
    // SyncWrittenDataFiles.
    openFileNumber = number;
    if (writing) unsyncedDataFiles_.insert(number);
}

void LibraryDatabase::CloseCellData() {
    // The write scope ends whether Close succeeds or throws.
    openFileNumber = 0;
    try {
        if (dataFile.IsOpen()) dataFile.Close();
    } catch (...) {
        EndDataWriteScope();
        throw;
    }
    EndDataWriteScope();
}

void LibraryDatabase::EndDataWriteScope() {
    // Calling it twice is harmless: EndWrite runs once per BeginWrite.
    if (!dataWriteScope_) return;
    dataWriteScope_ = false;
    writeLock->EndWrite();
}

void LibraryDatabase::SyncWrittenDataFiles() {
    // Files are synced in ascending number. A number leaves the set only after its sync succeeds,
    // so on failure it and all later ones stay pending.
    while (!unsyncedDataFiles_.empty()) {
        int number = *unsyncedDataFiles_.begin();
        if (!SyncFile(DataFilePath(number))) {
            char message[48];
            std::snprintf(message, sizeof message,
                          gz ? "Cannot write file db%d.gz" : "Cannot write file db%d", number);
            throw Error(message, ErrorDomain::LibOut);
        }
        unsyncedDataFiles_.erase(unsyncedDataFiles_.begin());
    }
}

// ---- reading ----

void LibraryDatabase::OpenCellData(Cell *cell) {
    // A file number of 0 means the cell has no stored stream.
    if (cell->fileNumber == 0) throw Error("Cell file id invalid", ErrorDomain::LibIn);
    if (cell->dataStart < 0) throw Error("Cell file position invalid", ErrorDomain::LibIn);
    // Reopens for reading when another file is open, none is, or the open one is being written.
    // The seek is skipped when already in place.
    if (openFileNumber != cell->fileNumber || !dataFile.IsOpen() || dataFile.Writing())
        OpenDataFile(cell->fileNumber, false, false);
    if (dataFile.Tell() != cell->dataStart && !dataFile.Seek(cell->dataStart))
        throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
}

// previousCell, x and y carry state from one reference to the next. The cell index may be omitted,
// and positions are deltas from the previous reference, so x 100 with a delta of -30 gives 70.
SRef *LibraryDatabase::ReadReference(uint32_t &previousCell, int32_t &x, int32_t &y) {
    uint8_t flagByte;
    if (!dataFile.ReadByte(flagByte))
        throw Error("Insufficient Reference Data", ErrorDomain::LibIn);
    uint32_t c = previousCell;
    if (!(flagByte & kSameCell)) {
        c = dataFile.ReadUnsigned();
        previousCell = c;
    }
    if (c >= cells.size()) throw Error("Cell id invalid", ErrorDomain::LibIn);
    float mag = 1.0f;
    if ((flagByte & kMagnified) && !dataFile.ReadFloat(mag))
        throw Error("Insufficient Reference Data", ErrorDomain::LibIn);
    x = Wrap32(static_cast<int64_t>(x) + dataFile.ReadSigned());
    y = Wrap32(static_cast<int64_t>(y) + dataFile.ReadSigned());
    uint32_t cols = 0, rows = 0;
    int32_t colStep = 0, rowStep = 0;
    if (flagByte & kArray) {
        cols = dataFile.ReadUnsigned();
        rows = dataFile.ReadUnsigned();
        colStep = dataFile.ReadSigned();
        rowStep = dataFile.ReadSigned();
        // The writer stores int16 counts sign-extended; an array has 1 to 32767 of each.
        if (cols == 0 || cols > 0x7fff || rows == 0 || rows > 0x7fff)
            throw Error("Wrong array reference", ErrorDomain::LibIn);
    }
    // !(mag > 0) also rejects NaN.
    if (!(mag > 0) || !std::isfinite(mag))
        throw Error("Wrong reference magnification", ErrorDomain::LibIn);
    const Cell *target = cells[c];
    // Null only after every field is read, so the stream stays in step for the next reference.
    if (!target || target->box.IsEmpty()) return nullptr;
    Trans t(x, y, static_cast<uint8_t>(flagByte & 7), mag);
    if (flagByte & kArray)
        return new ARef(t, c, static_cast<int16_t>(cols), static_cast<int16_t>(rows), colStep,
                        rowStep);
    return new SRef(t, c);
}

void RethrowForCell(const Error &e, const Cell &cell) {
    // An unnamed cell's error goes on unchanged; otherwise " in cell <name>" is added, keeping
    // domain and code.
    if (!cell.name || cell.name->empty()) throw e;
    const std::string message = std::string(e.Message()) + " in cell " + *cell.name;
    throw Error(message.c_str(), e.Domain(), e.Code());
}

void LibraryDatabase::LoadReferences(Cell *cell) {
    // A negative refOffset means the stream has no reference block.
    if (cell->refOffset < 0) return;
    // An index that was there before the read is left in place on failure.
    const bool hadReferences = cell->indexes.count(kReferenceKey) > 0;
    try {
        LoadReferenceIndex(cell);
    } catch (const Error &e) {
        // No half-read reference index stays behind.
        if (!hadReferences) {
            auto it = cell->indexes.find(kReferenceKey);
            if (it != cell->indexes.end()) {
                FreeReferenceData(it->second);
                it->second.Clear();
                cell->indexes.erase(it);
            }
        }
        RethrowForCell(e, *cell);
    }
}

void LibraryDatabase::LoadReferenceIndex(Cell *cell) {
    OpenCellData(cell);
    if (!dataFile.Seek(cell->refOffset)) throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
    // Reads int16 values from refOffset until the reference-layer marker. Reaching dataEnd first
    // returns with no block read.
    for (;;) {
        if (dataFile.Tell() >= cell->dataEnd) return;
        int16_t layer;
        if (!dataFile.ReadInt16(layer)) throw Error("Insufficient Cell Data", ErrorDomain::LibIn);
        if (layer == kReferenceLayer) break;
    }
    // References are read up to dataEnd, with no layer indexes built.
    CellBuilder references(*this, cell, false);
    ReadReferenceBlock(*this, cell->dataEnd, references);
}

void LibraryDatabase::LoadCell(Cell *cell, bool withIndex) {
    // The cell's state before the read decides whether a failure is undone.
    const bool wasEmpty = cell->indexes.empty() && cell->shapeLists.empty() && !cell->texts.head;
    const Box box = cell->box;
    try {
        ReadCellStream(cell, withIndex);
        // The whole cell answers every window now.
        cell->streamLayers.reset();
    } catch (const Error &e) {
        // A cell that was not loaded stays so: nothing of a stream that failed half-way is
        // left for the next operation to take as the cell.
        if (wasEmpty) {
            // Texts read before the failure extended the box, so the old box is put back.
            cell->ClearLayers();
            cell->box = box;
        }
        RethrowForCell(e, *cell);
    }
}

void LibraryDatabase::ReadCellStream(Cell *cell, bool withIndex) {
    OpenCellData(cell);
    CellBuilder builder(*this, cell, withIndex);
    WalkCellStream(*this, *cell, builder);
}

void LibraryDatabase::LoadAll(bool referencesOnly, bool withIndex) {
    PrintMessage("Loading all...\n");
    for (Cell *cell : cells) {
        // Cells without content (null, an empty box, no indexes or shape lists) are read; any with
        // something loaded are passed over.
        if (!cell || cell->box.IsEmpty() || !cell->indexes.empty() || !cell->shapeLists.empty())
            continue;
        if (referencesOnly)
            LoadReferences(cell);
        else
            LoadCell(cell, withIndex);
    }
    CloseCellData();
    DBSearch::Report(false);
}

// ---- writing ----

void LibraryDatabase::WriteReference(const SRef *reference, const SRef *&previous) {
    const uint32_t cell = reference->CellIndex();
    // Checked before any byte goes out, so a refused reference leaves no partial record.
    if (cell >= cells.size()) throw Error("Cell id invalid", ErrorDomain::LibOut);
    // Only three bits carry the code, so codes above 7 are stored as 0.
    uint8_t flagByte = reference->code <= 7 ? reference->code : 0;
    // A magnification within FLT_EPSILON (2^-23) of 1 is not written and reads back as exactly 1.
    if (std::fabs(static_cast<long double>(reference->mag) - 1.0L) > 1.1920928955078125e-7L)
        flagByte |= kMagnified;
    if (reference->IsArray()) flagByte |= kArray;
    if (previous && previous->CellIndex() == cell) flagByte |= kSameCell;
    dataFile.PutByte(flagByte);
    if (!(flagByte & kSameCell)) dataFile.WriteUnsigned(cell);
    if (flagByte & kMagnified) dataFile.WriteFloat(reference->mag);
    // Positions are written as deltas from the previous reference, the first from (0, 0). For
    // example, references at (100, 50) then (130, 40) store (100, 50) then (30, -10).
    const int32_t px = previous ? previous->x : 0, py = previous ? previous->y : 0;
    dataFile.WriteSigned(Wrap32(static_cast<int64_t>(reference->x) - px));
    dataFile.WriteSigned(Wrap32(static_cast<int64_t>(reference->y) - py));
    previous = reference;
    if (reference->IsArray()) {
        const ARef *array = static_cast<const ARef *>(reference);
        // int16 counts are sign-extended into the unsigned field; the reader accepts 1 to 32767.
        dataFile.WriteUnsigned(static_cast<uint32_t>(static_cast<int32_t>(array->cols)));
        dataFile.WriteUnsigned(static_cast<uint32_t>(static_cast<int32_t>(array->rows)));
        dataFile.WriteSigned(array->colStep);
        dataFile.WriteSigned(array->rowStep);
    }
}

void LibraryDatabase::OpenCellDataForWrite(Cell *cell) {
    const bool writingNow = dataFile.IsOpen() && dataFile.Writing();
    // A gzip library keeps writing only into the last data file, already open for writing and not
    // past kDataFileLimit; any other case starts a new file.
    if (gz) {
        // A gzip data file cannot be continued without rewriting it, so a library that is
        // updated writes into a file of its own; streams stored elsewhere stay untouched.
        if (writingNow && openFileNumber == lastDataFile && dataFile.Tell() <= kDataFileLimit)
            return;
        StartDataFile();
        return;
    }
    // 0 means no data file yet, so the first is 1.
    if (lastDataFile == 0) lastDataFile = 1;
    // A plain cell is appended to its own file, or else to the last one. When that is past the
    // limit the last file is tried, then a new one.
    const int number = cell->fileNumber != 0 ? cell->fileNumber : lastDataFile;
    if (!writingNow || openFileNumber != number) OpenDataFile(number, true, false);
    dataFile.SeekEnd();
    if (dataFile.Tell() <= kDataFileLimit) return;
    if (lastDataFile != openFileNumber) {
        OpenDataFile(lastDataFile, true, false);
        dataFile.SeekEnd();
        if (dataFile.Tell() <= kDataFileLimit) return;
    }
    StartDataFile();
}

void LibraryDatabase::StartDataFile() {
    // On any failure other than a taken number, lastDataFile goes back to its value before the
    // call.
    const int16_t previousLast = lastDataFile;
    // Numbers taken by files this library does not know yet (another writer's, not committed
    // yet, or a killed writer's) are passed over.
    for (;;) {
        if (lastDataFile == INT16_MAX) {
            lastDataFile = previousLast;
            throw Error("No data file number left", ErrorDomain::LibOut);
        }
        lastDataFile = static_cast<int16_t>(lastDataFile + 1);
        try {
            OpenDataFile(lastDataFile, true, true);
            // Remembered so a failed save can remove it again through AbandonDataFiles.
            startedDataFiles_.insert(lastDataFile);
            return;
        } catch (const DataFileTaken &) {
            continue;
        } catch (...) {
            lastDataFile = previousLast;
            throw;
        }
    }
}

void LibraryDatabase::AbandonDataFiles(int16_t last) {
    try {
        CloseCellData();
    } catch (const Error &) {
        // The file goes anyway.
    }
    // upper_bound keeps `last` itself: only files this library started with higher numbers are
    // deleted. They are also forgotten by the lock and dropped from the files still to sync.
    for (auto it = startedDataFiles_.upper_bound(last); it != startedDataFiles_.end();) {
        const std::string path = DataFilePath(*it);
        ::unlink(path.c_str());
        // The lock knows data files by their name alone, without the folder.
        writeLock->Forget(path.substr(path.rfind('/') + 1));
        unsyncedDataFiles_.erase(*it);
        it = startedDataFiles_.erase(it);
    }
    lastDataFile = last;
}

// Every check runs before any byte is written. The cell's own stream fields stay as they are until
// WriteReferences completes the stream.
void LibraryDatabase::BeginCellStream(Cell *cell, int32_t fileNumber, const FlatBoxLayers *boxes,
                                      const FlatOutlineLayers *outlines) {
    // Layer 16384 would read back as the start of the reference block.
    for (const auto &entry : cell->shapeLists)
        if (entry.second.count > 0 && StoresAsReferenceLayer(entry.first))
            throw Error("Layer 16384 cannot be stored in a cell", ErrorDomain::LibOut);
    if (boxes)
        for (const auto &entry : *boxes)
            if (!entry.second.empty() && StoresAsReferenceLayer(entry.first))
                throw Error("Layer 16384 cannot be stored in a cell", ErrorDomain::LibOut);
    if (outlines)
        for (const auto &entry : *outlines)
            if (!entry.second.Sorted().empty() && StoresAsReferenceLayer(entry.first))
                throw Error("Layer 16384 cannot be stored in a cell", ErrorDomain::LibOut);
    for (const DListNode *node = cell->texts.head; node; node = node->next)
        if (StoresAsReferenceLayer(static_cast<const TextEntry *>(node->data)->key))
            throw Error("Layer 16384 cannot be stored in a cell", ErrorDomain::LibOut);
    pending_.cell = cell;
    pending_.fileNumber = fileNumber;
    pending_.dataStart = StreamPosition(dataFile.Tell());
}

void LibraryDatabase::WriteLayers(Cell *cell, const FlatBoxLayers *boxes, StreamTiles *tiles,
                                  const FlatOutlineLayers *outlines) {
    // The stream is filed under whichever data file is open.
    BeginCellStream(cell, openFileNumber, boxes, outlines);
    WriteLayerRecords(cell, boxes, tiles, outlines);
}

void LibraryDatabase::WriteLayerRecords(Cell *cell, const FlatBoxLayers *boxes, StreamTiles *tiles,
                                        const FlatOutlineLayers *outlines) {
    // Empty defaults let one loop treat a missing input as a layer with nothing in it.
    static const std::vector<FlatBox> kNoBoxes;
    static const CPgonList kNoShapes;
    static const FlatBoxLayers kNoBoxLayers;
    static const FlatOutlineLayers kNoOutlineLayers;
    if (!boxes) boxes = &kNoBoxLayers;
    if (!outlines) outlines = &kNoOutlineLayers;
    // The keys of all three in ascending order, each layer once.
    auto shapes = cell->shapeLists.begin();
    const auto shapesEnd = cell->shapeLists.end();
    auto flat = boxes->begin();
    auto flatOutlines = outlines->begin();
    // Each pass takes the smallest key left among the three inputs and advances every input that
    // holds it, so a layer present in several becomes one record. For example, shapes {1, 5},
    // boxes {5} and outlines {3} give keys 1, 3, 5.
    for (;;) {
        int64_t key = INT64_MAX;
        if (shapes != shapesEnd) key = std::min<int64_t>(key, shapes->first);
        if (flat != boxes->end()) key = std::min<int64_t>(key, flat->first);
        if (flatOutlines != outlines->end()) key = std::min<int64_t>(key, flatOutlines->first);
        if (key == INT64_MAX) break;
        const CPgonList *list = &kNoShapes;
        const std::vector<FlatBox> *flatBoxes = &kNoBoxes;
        const FlatOutlines *more = nullptr;
        if (shapes != shapesEnd && shapes->first == key) list = &(shapes++)->second;
        if (flat != boxes->end() && flat->first == key) flatBoxes = &(flat++)->second;
        if (flatOutlines != outlines->end() && flatOutlines->first == key)
            more = &(flatOutlines++)->second;
        // Empty outlines count as absent, so a layer with nothing gets no record at all.
        if (more && more->Sorted().empty()) more = nullptr;
        if (list->count == 0 && flatBoxes->empty() && !more) continue;
        const int32_t layer = static_cast<int32_t>(key);
        if (tiles) {
            WriteLayerByTiles(dataFile, pending_.dataStart, layer, *flatBoxes, *list, cell->box,
                              *tiles, more);
            continue;
        }
        WriteLayerRecord(dataFile, layer, *list, flatBoxes, more);
    }
    // Texts follow all layer records. Each has its stored layer, a datatype byte, a zero, x, y and
    // the text index.
    for (const DListNode *node = cell->texts.head; node; node = node->next) {
        const TextEntry *text = static_cast<const TextEntry *>(node->data);
        dataFile.WriteInt16(StoredLayerOfKey(text->key));
        dataFile.PutByte(static_cast<uint8_t>(DatatypeOfKey(text->key)));
        dataFile.WriteUnsigned(0);
        dataFile.WriteSigned(text->x);
        dataFile.WriteSigned(text->y);
        dataFile.WriteUnsigned(static_cast<uint32_t>(text->textIndex));
    }
}

void LibraryDatabase::WriteReferences(Cell *cell, const std::vector<ARef> *references) {
    // Stays -1 when there are no references, which LoadReferences reads as no block.
    int32_t refOffset = -1;
    const SRef *previous = nullptr;
    // The block opens with the reference-layer marker, which LoadReferenceIndex scans for.
    const auto beginBlock = [&] {
        refOffset = StreamPosition(dataFile.Tell());
        dataFile.WriteInt16(kReferenceLayer);
    };
    auto it = cell->indexes.find(kReferenceKey);
    // A given vector replaces the cell's own reference index as the source.
    if (references) {
        if (!references->empty()) beginBlock();
        for (const ARef &ref : *references) WriteReference(&ref, previous);
    } else if (it != cell->indexes.end() && it->second.Count() > 0) {
        beginBlock();
        for (DBSearchNode *node = it->second.First(); node; node = it->second.Next(node))
            if (node->IsItem() && node->user)
                WriteReference(static_cast<const SRef *>(node->user), previous);
    }
    const int32_t dataEnd = StreamPosition(dataFile.Tell());
    // The cell moves to its new stream only now that the stream is complete.
    if (pending_.cell == cell) {
        cell->fileNumber = static_cast<int16_t>(pending_.fileNumber);
        cell->dataStart = pending_.dataStart;
        pending_ = PendingWrite();
    }
    cell->refOffset = refOffset;
    cell->dataEnd = dataEnd;
}

void LibraryDatabase::SaveCells() {
    struct Saved {
        Cell *cell;
        int16_t fileNumber;
        int32_t dataStart, refOffset, dataEnd;
    };
    // The library's write scope covers the whole save.
    LibraryWriteScope scope(*this);
    CloseCellData();
    const int16_t previousLast = lastDataFile;
    // Plain libraries start at file 1; gzip ones get their first file from StartDataFile.
    if (lastDataFile == 0 && !gz) lastDataFile = 1;
    std::vector<Saved> saved;
    try {
        for (Cell *cell : cells) {
            if (!cell || cell->box.IsEmpty() || !(cell->flags & Cell::CellModified)) continue;
            // The old stream fields are kept so a failure can put every written cell back.
            saved.push_back(
                {cell, cell->fileNumber, cell->dataStart, cell->refOffset, cell->dataEnd});
            OpenCellDataForWrite(cell);
            WriteLayers(cell);
            WriteReferences(cell);
            // Cleared per cell, but put back if anything later fails.
            cell->flags &= static_cast<uint16_t>(~Cell::CellModified);
        }
        CloseCellData();
        SyncWrittenDataFiles();
    } catch (const Error &e) {
        // Nothing of this save counts: every cell keeps its stored stream and stays modified.
        pending_ = PendingWrite();
        try {
            CloseCellData();
        } catch (const Error &) {
        }
        for (const Saved &s : saved) {
            s.cell->fileNumber = s.fileNumber;
            s.cell->dataStart = s.dataStart;
            s.cell->refOffset = s.refOffset;
            s.cell->dataEnd = s.dataEnd;
            s.cell->flags |= Cell::CellModified;
        }
        // Files this save started are deleted, and lastDataFile returns to its value before the
        // save.
        AbandonDataFiles(previousLast);
        RethrowAsLibOut(e);
    }
    // Cleared only when every cell was written and every file synced.
    flags &= ~CellsUnsaved;
}

// Writes every non-empty cell, modified or not, into the data file already open, under the given
// number. No lock scope, sync or undo on failure happens here.
void LibraryDatabase::SaveCellsToFile(int fileNumberToUse) {
    for (Cell *cell : cells) {
        if (!cell || cell->box.IsEmpty()) continue;
        BeginCellStream(cell, fileNumberToUse);
        WriteLayerRecords(cell);
        WriteReferences(cell);
        cell->flags &= static_cast<uint16_t>(~Cell::CellModified);
    }
    flags &= ~CellsUnsaved;
}
