// One open library: its directory of files, the cell table with each cell's file position and
// loaded geometry, names, texts, units, layers and the hierarchy records the upper layers use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/db_search.h"
#include "core/error.h"
#include "core/geom_types.h"
#include "core/pooled_list.h"
#include "layoutdb/flat_boxes.h"
#include "layoutdb/flat_outlines.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/shape_list.h"

class AtomicFile;
class DBPolygon;
class LibraryLock;
class PointList;
class RefusedRings;
struct StreamLayers;
struct StreamTiles;

// One text of a cell.
struct TextEntry {
    int32_t x;
    int32_t y;
    int32_t key;
    // Index into the library's textTable, the text's line in the texts file.
    int32_t textIndex;
};

struct VariantRecord;

// One node of the hierarchy graph, per cell slot.
struct HierNode {
    // The cell this one stands for (kept by the hierarchy handler).
    int32_t origin = 0;
    std::set<int32_t> children;
    // Parent cell index to the number of instances of this cell in it.
    std::map<int32_t, int32_t> parents;
    Box area;
    Box area2;
    VariantRecord *variants = nullptr;
    int32_t vertexCount = 0;
    // Longest chain of references from a root; 0 for a root. As wide as the cell table: a
    // chain of references can be as long as there are cells.
    int32_t level = 0;
};

// The references a format reader met in one cell; an array has bit 31 of its cell index set.
struct ReaderRefList {
    int32_t cell = 0;
    std::vector<ARef> refs;
};

class Cell {
  public:
    static constexpr uint16_t CellModified = 0x8000;
    static constexpr uint16_t CellLeaf = 0x2000;
    static constexpr uint16_t CellMark = 0x0001;

    Cell();
    Cell(const Cell &) = delete;
    Cell &operator=(const Cell &) = delete;
    ~Cell();

    // Unloads the cell: frees its reference records, shapes, texts and indexes, and the layers
    // read for windows. Name, flags, file position and box stay.
    void ClearLayers();
    // Frees every shape list; returns whether there was any.
    bool FreeShapes();

    // ---- geometry store (cell_geometry.cpp, cell_repairs.cpp) ----
    // The reference index, or null.
    DBSearch *References();
    // Whether per-layer indexes exist (the first index key is below the reference index's).
    bool HasLayerIndex() const;
    // The box as a square or rectangle shape placed at its lower-left corner, at the tail of
    // the key's list; the cell's box grows by it.
    Shape *AddBox(const Box &b, int32_t key);
    // Orients the rings, merges their box into the cell's box and stores the head ring as a new
    // shape placed at its lowest-left vertex. Returns the outline type (0, 1 or 2); `count` is
    // the list's shape count afterwards.
    int AddPolygon(PointList &points, int32_t key, Shape *&shape, Box &ringBox, int32_t &count);
    // AddPolygon without orienting and without any box.
    int AddRing(PointList &points, int32_t key, Shape *&shape, int32_t &count);
    // The head ring as one more placement of the list's shape of the same outline (inserted in
    // outline order when there is none); returns the placement.
    Placement *AddPolygonShared(PointList &points, int32_t key);
    // Every ring, identical outlines shared, the indexes kept exact when asked or present.
    // Returns 1 when the box already held the rings (or there were none), 2 when it grew.
    // With `refused`, rings no outline can hold are left out and noted there (see
    // CPgonList::AddPointList), and the box grows over the stored rings only.
    int AddPolygons(PointList &points, int32_t key, bool withIndex,
                    RefusedRings *refused = nullptr);
    // The per-layer indexes from the shape lists and texts.
    void BuildIndex();
    // Target becomes an indexed copy of the source's references and library layers.
    static void CopyIndexed(Cell &source, Cell &target);
    // Boxes of the placed outlines (ShapeBox) or of the index items (IndexBox) of the library
    // layers in the set; null or empty selects all.
    Box ShapeBox(const std::set<int32_t> *layerSet) const;
    Box IndexBox(const std::set<int32_t> *layerSet) const;
    // Outline vertices times placements; with derivedOnly only layers 256 and up.
    int32_t VertexCount(bool derivedOnly) const;
    // Frees the indexes and shape lists of keys 0x10000 and up but the reference index.
    bool DropDerivedLayers();
    // The selected layers among those `from` names, as rings under their keys' low 16 bits; the
    // InBox form only what meets the window, clipped.
    void ExpandLayers(const std::set<int32_t> &layerSet, LayerLists &out, LayerRange from) const;
    void ExpandLayersInBox(const Box &window, const std::set<int32_t> &layerSet, LayerLists &out,
                           LayerRange from, bool split);
    // Per-cell repairs; the corrected shapes go to the target layer with the source's
    // placements. They do not maintain indexes.
    int32_t FixSmallAcute(int32_t source, int32_t target, int32_t distance);
    int32_t FindSelfCross(int32_t target, int32_t size);
    int32_t FixSelfCross();
    void SizeUp(int32_t source, int32_t target, int32_t amount);

    // The key of the cell's entry in the library's cellNames (null until named).
    const std::string *name = nullptr;
    uint16_t flags = 0;
    // Cell data file "db<n>" holding the cell's stream; 0 = none.
    int16_t fileNumber = 0;
    int32_t dataStart = -1;
    // Offset of the reference block; -1 = none.
    int32_t refOffset = -1;
    int32_t dataEnd = -1;
    // Shapes, text points and placed children; the empty Box means an empty cell.
    Box box;
    std::map<int32_t, DBSearch> indexes;
    std::map<int32_t, CPgonList> shapeLists;
    // Each node's data is a TextEntry the cell owns.
    DList texts;
    // Layers of the stream read for windows while nothing of the cell is loaded
    // (layoutdb/stream_layers.h); null when none were.
    std::unique_ptr<StreamLayers> streamLayers;
};

// Frees (deletes) the SRef/ARef of every item of a reference index and nulls the pointers.
void FreeReferenceData(DBSearch &index);

class Error;
// Throws the error again with " in cell <name>" added to its message (unchanged for a cell
// without a name): a damaged stream is reported with the cell it belongs to.
[[noreturn]] void RethrowForCell(const Error &e, const Cell &cell);

// The code of the Error "Library folder <folder> does not exist", which a library opened on a
// folder that is not there gives at the first file it needs from it; its domain is that of the
// file's own error ("LIBIN" reading, "LIBOUT" writing), so a write that cannot be done still
// ends the run.
constexpr int kLibraryFolderMissing = 1;

class LibraryDatabase {
  public:
    // Flag word bits.
    static constexpr uint32_t InfoDirty = 0x80000000u;
    static constexpr uint32_t InfoRead = 0x40000000u;
    static constexpr uint32_t NamesDirty = 0x20000000u;
    static constexpr uint32_t NamesRead = 0x10000000u;
    static constexpr uint32_t CellsUnsaved = 0x08000000u;
    static constexpr uint32_t TextsDirty = 0x01000000u;
    static constexpr uint32_t TextsRead = 0x00800000u;

    // A cell data file past this size takes no further cell streams.
    static constexpr int64_t kDataFileLimit = 999999999;

    // Reads and creates nothing: the directory is expected to exist.
    LibraryDatabase(const std::string &directory, int32_t gz);
    LibraryDatabase(const LibraryDatabase &) = delete;
    LibraryDatabase &operator=(const LibraryDatabase &) = delete;
    // Closes the open data file and frees everything; saves nothing.
    ~LibraryDatabase();

    // Cell index of the name (possibly a free slot), or -1.
    int32_t CellId(const std::string &cellName) const;
    // The cell of the name, or null when it is unknown or its slot is free.
    Cell *FindCell(const std::string &cellName) const;

    // ---- directory text files ----
    void ReadNames();
    void WriteNames();
    void ReadTexts();
    void WriteTexts();
    void WriteParents();
    void ReadOptions();
    void WriteOptions();
    // Appends an empty, unsaved cell under the name; returns its index. Sets no flag.
    int32_t NewCell(const std::string &cellName);
    // base + "_" (unless it ends with one) + suffix + the first free number from `first`.
    void UniqueCellName(const std::string &base, const std::string &suffix, int32_t first,
                        std::string &result) const;

    // ---- info file ----
    void ReadInfo();
    // Commits the library: the pending data files are flushed to disk, the names and texts
    // files are written when dirty, and the info file goes last.
    void WriteInfo();

    // ---- cell data stream (decoded by layoutdb/cell_stream.h, composed by
    // layoutdb/cell_stream_writer.h) ----
    // The file name "db<n>" or "db<n>.gz" inside the directory.
    std::string DataFilePath(int number) const;
    void OpenCellData(Cell *cell);
    // Writes out and closes the open data file.
    void CloseCellData();
    // Null, after consuming the record, when the referenced slot is free or its cell empty.
    SRef *ReadReference(uint32_t &previousCell, int32_t &x, int32_t &y);
    void WriteReference(const SRef *reference, const SRef *&previous);
    // Both leave a cell that fails to load as it was (not loaded) and throw the error with the
    // cell's name added ("... in cell <name>").
    void LoadReferences(Cell *cell);
    void LoadCell(Cell *cell, bool withIndex);
    void OpenCellDataForWrite(Cell *cell);
    // Makes the next data file number the open data file, created empty for writing: a load
    // writes its cells there. The numbering stays when the file cannot be created.
    void StartDataFile();
    // After a write that failed: closes the data file, removes the data files this library
    // started above number `last` (no info file names them) and makes `last` the last again.
    void AbandonDataFiles(int16_t last);
    // The cell's layer records and texts; `boxes`, when given, are more shapes of the cell's
    // layers, sorted (flat_boxes.h), while the cell's own lists hold no square or rectangle.
    // With `tiles`, each layer is written by tiles over the cell's box and indexed there
    // (layoutdb/stream_tiles.h); the caller writes the index after the stream's end.
    // `outlines`, when given, are more shapes of the cell's layers, sorted
    // (flat_outlines.h), on keys whose own lists hold none.
    void WriteLayers(Cell *cell, const FlatBoxLayers *boxes = nullptr, StreamTiles *tiles = nullptr,
                     const FlatOutlineLayers *outlines = nullptr);
    // The reference block, of `references` in their order when given, else of the cell's
    // reference index; the stream is complete and the cell points at it.
    void WriteReferences(Cell *cell, const std::vector<ARef> *references = nullptr);
    void SaveCells();
    void SaveCellsToFile(int fileNumberToUse);
    void LoadAll(bool referencesOnly, bool withIndex);

    // ---- hierarchy graph (hierarchy_graph.cpp) ----
    // Building throws Error "Reference cycle through cell <name>" (domain "DB") when a cell
    // places itself, directly or through others.
    void AddCellLinks(int32_t cell);
    void BuildHierarchy();
    void BuildHierarchyFromReader();
    void SortTopologically(int leafCellsLast);
    void CollectRoots();
    bool UpdateBoxes();
    void UpdateBoxesFromReader();
    bool RefreshReferenceBoxes();
    Box CellExtent(Cell &cell);
    int32_t InstanceCount(int32_t cell) const;
    bool IsSinglePlacementChain(int32_t cell) const;
    void FlattenedCounts(int32_t *hierarchical, double *flattened, int recount);
    int32_t RemoveEmptyCells();
    void AddVariantNode(int32_t parent, int32_t source, int32_t variant);

    // ---- area extraction (area_extraction.cpp) ----
    // The geometry of the selected layers (empty set: all) of the cell and every cell below it
    // inside the window (in the cell's coordinates), placed by `trans`, appended per key. With
    // RingOrientation::CounterClockwise the lists come out as PointList::Orient leaves them,
    // for a `result` empty at the call.
    void ExtractArea(Cell &cell, const Box &window, const Trans &trans,
                     const std::set<int32_t> &layerSet, LayerLists &result, bool splitAtBorder,
                     RingOrientation orientation = RingOrientation::AsStored);
    // The same through a HierIterator, leaving out one reference; keys cut to 16 bits.
    void ExtractAreaByIterator(Cell &cell, const Box &window, const std::set<int32_t> &layerSet,
                               LayerLists &result, const SRef *excluded, bool splitAtBorder);
    // Flags every cell used inside the window with CellMark and grows its node's area.
    void MarkUsedArea(int32_t cell, const Box &window);
    bool HasGeometryInBox(Cell &cell, const Box &window, const std::set<int32_t> &layerSet);
    // Adds at the front of `found` every reference to `target` below the cell in the window.
    void CollectReferencesInBox(Cell &cell, const Box &window, int32_t target, SList &found,
                                bool markModified);

    std::string name;
    std::string directory;
    int32_t gz = 0;
    BinaryFile dataFile;
    int32_t openFileNumber = 0;
    uint32_t flags = 0;
    int16_t streamVersion = 0;
    int16_t lastDataFile = 0;
    double userUnit = 0.001;
    double dbUnit = 1e-9;
    double outputScale = 1.0;
    double unitsPerNm = 1.0;
    int32_t magnifiedRefs = 0;
    std::vector<Cell *> cells;
    std::map<std::string, int32_t> cellNames;
    std::map<std::string, int32_t> textMap;
    std::vector<const std::string *> textTable;
    std::vector<int32_t> roots;
    std::vector<HierNode> nodes;
    int32_t depth = 0;
    bool hierarchyChanged = false;
    std::vector<int32_t> order;
    std::set<int32_t> layers;
    std::vector<std::unique_ptr<ReaderRefList>> readerRefs;
    std::vector<int32_t> readerRefIndex;
    std::set<int32_t> excludeCells;
    std::set<int32_t> explodeCells;
    std::set<int32_t> flattenCells;
    // Serialises this library's writers across processes (layoutdb/library_lock.h); every
    // operation here that writes the library's files holds it while it writes.
    std::unique_ptr<LibraryLock> writeLock;

  private:
    std::string DirectoryFile(const char *fileName) const;
    // The names or texts file written to its temporary file, ready to replace the old one.
    std::unique_ptr<AtomicFile> StageNames();
    std::unique_ptr<AtomicFile> StageTexts();
    // Positions of the stream being written: they reach the cell only when the stream is
    // complete.
    struct PendingWrite {
        Cell *cell = nullptr;
        int32_t fileNumber = 0;
        int32_t dataStart = -1;
    };
    void BeginCellStream(Cell *cell, int32_t fileNumber, const FlatBoxLayers *boxes = nullptr,
                         const FlatOutlineLayers *outlines = nullptr);
    void ReadCellStream(Cell *cell, bool withIndex);
    void LoadReferenceIndex(Cell *cell);
    void WriteLayerRecords(Cell *cell, const FlatBoxLayers *boxes = nullptr,
                           StreamTiles *tiles = nullptr,
                           const FlatOutlineLayers *outlines = nullptr);
    void OpenDataFile(int number, bool writing, bool create);
    void EndDataWriteScope();
    void SyncWrittenDataFiles();

    PendingWrite pending_;
    // The data file is open for writing, under the library's write lock.
    bool dataWriteScope_ = false;
    // Data files written since the last commit, to be flushed to disk before the info file.
    std::set<int32_t> unsyncedDataFiles_;
    // Data files this library created and no info file it wrote names yet.
    std::set<int16_t> startedDataFiles_;
};

// Throws the Error of kLibraryFolderMissing in the domain when the library's folder does not
// exist; for a file of the library that could not be opened, before its own message.
void RequireLibraryFolder(const LibraryDatabase &lib, ErrorDomain domain);
