// Builds the cells of a library from what a layout file reader delivers, whatever the format,
// under the rules every load shares: which layers may be stored, how a cell grown too large
// moves into generated child cells, how references and texts are kept, that no cell places
// itself, and that a load stands whole or not at all.
//
// Glossary
//   key       layer * 256 + datatype (text type for texts) of a stored element.
//   current   the cell being defined, between BeginCell and EndCell. Only it is held in
//             memory: at EndCell its shapes, texts and references go to the library's open
//             cell data file.
//   record    the library's ReaderRefList of a cell: the references read for its definition.
//             A cell with a record was defined before, in this load or an earlier one.
//   pending   vertices of budgeted shapes stored in the current cell since its geometry last
//             moved into a child cell.
//   child     a generated cell ("<name>_torvexh<n>") taking the geometry of a current cell
//             whose pending vertices reached the limit; cut into tiles when the cell is wide.
//             The current cell places each child by an identity reference.
//
// A reader, for one load:
//   1. CellLoader loader(library, settings, counts, "<its error domain>");
//   2. SetUnits and, when the file names its library, SetLibraryName.
//   3. Per cell: BeginCell (by name, or by an index from CellIndex / NewCell); then its
//      elements: GeometryKey or TextKey first (false: drop the element), then AddRectangle,
//      AddPolygon (+ AddPlacement for a repeated outline), AddText, AddReference, AddArray
//      (CountMagnification once per magnified element of the file); EndElement after each
//      geometry element; EndCell last. A cell of NewCell is named (NameCell) any time before
//      Finish. The reader's own problem reports go through Report, positions through Nm.
//   4. Finish, which prints the summary around the reader's own counts, builds the hierarchy
//      (a reference cycle fails the load), writes the directory files and commits.
// Errors of the loader carry the reader's domain (or one of the library's). Any Error before
// Finish has written the info file, the reader's or the loader's, leaves the library in memory
// as it was before step 1 once the loader is destroyed (LoadTransaction); what reached the
// cell data file stays there unreferenced.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/geom_types.h"
#include "formats/load_transaction.h"
#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flat_boxes.h"
#include "layoutdb/flat_outlines.h"
#include "layoutdb/library_database.h"
#include "layoutdb/stream_tiles.h"

// What the caller of a load chooses; a reader holds these as its options.
struct LoadSettings {
    // Detailed reports per problem kind; past it the kind is only counted.
    int32_t reportLimit = 20;
    // Layer keys to keep (null: all).
    const std::set<int32_t> *layerFilter = nullptr;
    bool ignoreText = false;
    // Put before every cell name the file gives.
    std::string cellNamePrefix;
    // Layer keys of geometry to replace (null: none); texts keep their key.
    const std::map<int32_t, int32_t> *layerMap = nullptr;
    // Budgeted vertices of one cell after which its geometry moves into a child cell.
    int32_t pendingVertexLimit = 50000000;
    // Tile size in nm of a wide cell split into child cells.
    int32_t splitTileSize = 200000;
    // Placements from which a cell without references is written by tiles with a tile index
    // (layoutdb/stream_tiles.h), so that windows read only what they meet; a gzip library
    // never is, as its files cannot be read out of order cheaply.
    int64_t tiledStreamPlacements = 65536;
};

// What the loader counts in a load; zeroed when the loader is made. Magnifications are counted
// by the reader (CountMagnification), once per element of its file.
struct LoadCounts {
    int32_t singleRefs = 0, arrayRefs = 0;
    // References dropped because an equal one was kept in the same cell.
    int32_t duplicates = 0;
    int32_t magnifications = 0;
    int32_t texts = 0;
    // Cells defined again that already had a record.
    int32_t redefinedCells = 0;
    // Elements dropped for a layer or datatype out of range.
    int32_t badLayers = 0;
};

// What AddPolygon made of a ring.
enum class StoredOutline {
    PointLine,  // fewer than 3 vertices, or nothing left once simplified: not stored
    Manhattan,
    Diagonal,  // 45-degree edges
    AnyAngle,
};

// An outline AddPolygon stored, for more placements of it (AddPlacement).
struct LoadedOutline {
    FlatOutlines *layer = nullptr;
    // Null when the ring was stored as several outlines.
    const int32_t *record = nullptr;
    Box ringBox;
};

// Whether a shape's vertices count towards the cell's pending vertices.
enum class VertexBudget { Counted, Free };

// The boxes of a cell being loaded, by layer key.
using FlatBoxPieceLayers = std::map<int32_t, FlatBoxPieces>;

class CellLoader {
  public:
    // Starts the load transaction on the library and zeroes the counts. `domain` names the
    // reader in the loader's own errors ("GDSIN", "OASISIN").
    CellLoader(LibraryDatabase &library, const LoadSettings &settings, LoadCounts &counts,
               ErrorDomain domain);
    CellLoader(const CellLoader &) = delete;
    CellLoader &operator=(const CellLoader &) = delete;
    // Without Finish: the library goes back to what it was.
    ~CellLoader();

    LibraryDatabase &Library() { return lib_; }

    // ---- library ----
    // The database unit in metres and the user unit; prints "DB unit=%e meter".
    void SetUnits(double userUnit, double dbUnit);
    void SetLibraryName(const std::string &name) { lib_.name = name; }

    // ---- cells ----
    // The cell of a name as the file gives it (the prefix is put before it here). An unknown
    // name gets a new empty cell without a record, which a later BeginCell defines; a free slot
    // of the name gets its cell back.
    int32_t CellIndex(const std::string &fileName);
    // A new empty cell without a name, for a format that numbers cells before naming them.
    int32_t NewCell();
    // Gives the cell of NewCell its name (prefixed). Throws Error (the reader's domain) when the
    // cell has a name already or the name belongs to another cell.
    void NameCell(int32_t cell, const std::string &fileName);
    // Begins the definition of a cell; the one of a name as CellIndex finds or makes it. A cell
    // with a record is redefined: its references are dropped and it is counted.
    void BeginCell(const std::string &fileName);
    void BeginCell(int32_t cell);
    // Ends the current cell: what is pending goes to one more child when children were made,
    // then the cell's shapes, texts and sorted references, without repeats, are written and
    // the cell points at them. Prints "Created %d cells under %s" for children.
    void EndCell();
    // The current cell's name, or "#<index>" while it has none.
    const char *CellName() const { return currentName_.c_str(); }

    // ---- elements of the current cell ----
    // The key of a geometry element, false when it is dropped: a pair a cell cannot store
    // (IsStorableLayer: a layer outside 0..16383, where 16384 opens a stream's reference block,
    // or a datatype outside 0..255, which would reach another layer's key) is counted in
    // badLayers and reported at `at`; a key not in the filter is dropped silently; a mapped key
    // is replaced. A format whose numbers may pass the int range hands them in saturated.
    bool GeometryKey(int32_t layer, int32_t datatype, const Point &at, int32_t &key);
    // The same for a text, also dropped when texts are ignored; a text's key is not mapped.
    bool TextKey(int32_t layer, int32_t texttype, const Point &at, int32_t &key);
    // A rectangle with area; budgeted as 4 vertices. Held as a flat box until the cell is
    // written, where repeats of a size on a key share a shape.
    void AddRectangle(int32_t key, const Box &rect);
    // Room for `count` more rectangles of the key, for a reader about to add that many: a
    // large repetition then takes what it needs, not up to twice that and a copy.
    void ReserveRectangles(int32_t key, int64_t count);
    // The head ring of `points` (closed, any orientation), simplified; `points` is cleared.
    // When stored, `placed` is its outline, placed once, with the placed ring's box. A ring
    // that crosses itself so that orienting it would leave area of negative winding is stored
    // as the rings of all the area it encloses (OrientFileRings), each an outline of its own:
    // `placed` then holds no record, and a repeat must be stored again.
    StoredOutline AddPolygon(PointList &points, int32_t key, VertexBudget budget);
    StoredOutline AddPolygon(PointList &points, int32_t key, VertexBudget budget,
                             LoadedOutline &placed);
    // One more placement of an outline AddPolygon gave back in this element, its first
    // placement moved by (dx, dy); not budgeted.
    void AddPlacement(const LoadedOutline &placed, int32_t dx, int32_t dy);
    // Call after each geometry element: when the pending vertices reached the limit, the
    // cell's geometry and texts move into a child cell, and true comes back. Outlines given
    // back before are gone then.
    bool EndElement();
    // The index of a text in the library's text table, entered when new.
    int32_t TextIndex(const std::string &text);
    // A slot of the text table for a text whose string the file gives later (NameText); a
    // slot still unnamed at Finish is the reader's error to report.
    int32_t UnnamedText();
    // Gives the slot of UnnamedText its string. A string the table holds already keeps its
    // index for later lookups, and the slot becomes a second index of the same string.
    void NameText(int32_t index, const std::string &text);
    // A text on a key of TextKey; the cell's box takes its point.
    void AddText(int32_t key, const Point &at, int32_t textIndex);
    // A single placement of `cell` by `t`.
    void AddReference(const Trans &t, int32_t cell);
    // xCount x yCount placements of `cell` by `t` moved by multiples of xStep along the x axis
    // and yStep along the y axis of the current cell; counts of at least 1. One element is a
    // single reference; counts past what an array holds make several arrays.
    void AddArray(const Trans &t, int32_t cell, int64_t xCount, int32_t xStep, int64_t yCount,
                  int32_t yStep);
    void CountMagnification();

    // ---- reports ----
    // Prints the report while the counter (raised first) is within the limit, then "Same
    // warning will not be shown any more" once.
    void Report(int32_t &counter, const char *format, ...) __attribute__((format(printf, 3, 4)));
    // A length in database units as whole nm, saturated.
    int32_t Nm(int32_t v) const;

    // ---- the ending ----
    // Prints the layers and cells of the library, the reader's counts (`printCounts`), the
    // references, the elements skipped for their layer and, when the reader's reports or the
    // loader's passed the limit (`readerReportsLimited`), that reports are limited; builds the
    // hierarchy (Error "Reference cycle through cell <name>" in the reader's domain), sorts it,
    // collects and prints the roots and their boxes; closes the cell data file and writes the
    // info file, which commits the load, then the parents file.
    void Finish(const std::function<void()> &printCounts, bool readerReportsLimited);

  private:
    int32_t RegisterCell(const std::string &name);
    void GrowRecordIndex(int32_t cell);
    void Redefine(int32_t cell);
    ReaderRefList &Record() { return *lib_.readerRefs[recordIndex_]; }
    void AddIdentityReference(int32_t child);
    bool LayerInRange(int32_t layer, int32_t datatype, const Point &at);
    bool Selected(int32_t key) const {
        return !settings_.layerFilter || settings_.layerFilter->count(key);
    }
    void StartCellData();
    // Writes the current cell's stream with its boxes and the references given, frees its
    // layers and texts, and leaves the stream's file, start, reference block and end in the
    // cell. `flat`: the stream has no references.
    void FlushLayers(bool flat, const std::vector<ARef> *references = nullptr);
    // Writes the cell's stream (layoutdb/cell_stream_writer.h): its layers with more boxes of
    // them (sorted and freed of repeats here), its texts and the references given; box shapes
    // of its lists join the boxes. A flat cell with enough placements is written by tiles, its
    // tile index after the stream.
    void WriteStream(Cell &cell, FlatBoxPieceLayers &boxes, bool flat,
                     const std::vector<ARef> *references = nullptr,
                     FlatOutlineLayers *outlines = nullptr);
    // The ring at the head of `ring`, oriented unless it is already, as one outline of the key
    // in the current cell; `placed` takes it and its box. Returns the outline's angle class
    // (0 to 2).
    int StoreRing(PointList &ring, int32_t key, LoadedOutline &placed, bool oriented);
    void MoveToChildCell();
    void SplitCellByGrid(int64_t tile);
    int64_t TileSize() const;
    void ForgetBoxes();
    void ForgetOutlines();

    LibraryDatabase &lib_;
    const LoadSettings &settings_;
    LoadCounts &counts_;
    ErrorDomain domain_;
    LoadTransaction transaction_;
    size_t recordsBefore_;
    // The cell being defined: geometry and texts wait here until it is written.
    Cell current_;
    std::string currentName_;
    int32_t currentIndex_ = -1;
    int32_t recordIndex_ = -1;
    int32_t pendingVertices_ = 0;
    int32_t generatedCells_ = 0;
    int32_t layerReports_ = 0;
    // The current cell's rectangles: a flat record each (16 bytes against a shape, an outline
    // and a placement), sorted and written at the end of the cell and freed at once.
    FlatBoxPieceLayers boxes_;
    // The pieces of the last key that took a box: files run on one layer for long stretches.
    int32_t lastBoxKey_ = -1;
    FlatBoxPieces *lastBoxes_ = nullptr;
    // Blocks of the largest piece size that a cut into tiles left, emptied, for the boxes and
    // parts of the next cut of the cell: pages touched once are cheaper than fresh ones. Freed
    // when the cell ends.
    std::vector<std::vector<FlatBox>> spareBlocks_;
    // The current cell's other outlines: a flat record each, sorted and written at the end of
    // the cell, or made shapes when the cell is cut into tiles.
    FlatOutlineLayers outlines_;
    int32_t lastOutlineKey_ = -1;
    FlatOutlines *lastOutlines_ = nullptr;
    // Refilled by every ring stored.
    std::unique_ptr<DBPolygon> scratch_;
};
