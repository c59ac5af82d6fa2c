// The GDSII reader: streams every structure of a GDSII file into cells of an open library,
// reports problem geometry, prints the read's statistics and builds the library's hierarchy.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/gds_records.h"
#include "geometry/point_system.h"
#include "layoutdb/library_database.h"

class LoadTransaction;

class GdsReader : public GdsRecordReader {
  public:
    // Opens the file; throws Error "Cannot open file <path>!" (domain "GDSIN").
    GdsReader(const std::string &path, bool gzip);
    ~GdsReader();

    // Reads the whole file into the library, which gets the new cells, their data streams,
    // names, texts, layers and hierarchy, and writes the library's directory files. On an
    // Error the library is left in memory as it was before.
    void Read(LibraryDatabase &library);

    // ---- options ----
    int32_t reportLimit = 20;
    // Layer keys to keep (null: all).
    const std::set<int32_t> *layerFilter = nullptr;
    bool ignoreText = false;
    // Put before every structure name and referenced name.
    std::string cellNamePrefix;
    // Layer keys of boundaries and paths to replace (null: none).
    const std::map<int32_t, int32_t> *layerMap = nullptr;
    // Stored boundary vertices of one cell after which its geometry moves into a child cell.
    int32_t pendingVertexLimit = 50000000;
    // Tile size in nm of a wide cell split into child cells.
    int32_t splitTileSize = 200000;
    // Array elements that may be placed one by one in one read, for arrays whose lattice
    // runs off their axes.
    int64_t expansionLimit = 4000000;

    // ---- statistics of the last read ----
    int32_t boundaries = 0, paths = 0;
    int32_t arbitraryAngles = 0;
    int32_t singleRefs = 0, arrayRefs = 0, duplicates = 0, magnifications = 0;
    int32_t polygons45 = 0;
    int32_t texts = 0, nodes = 0, boxes = 0, properties = 0;
    int32_t redefinedCells = 0;
    // Elements dropped for a layer or datatype out of range.
    int32_t badLayers = 0;

  private:
    // ---- structure and element reading ----
    bool ReadLibraryBegin();
    bool ReadLibraryName();
    void ReadLibrarySettings();
    bool ReadUnits();
    bool ReadStructureBegin();
    bool ReadStructure();
    bool ReadElement();
    bool ReadBoundary();
    bool ReadPath();
    bool ReadSRef();
    bool ReadARef();
    bool ReadText();
    void ReadTextBody(Point &at);
    bool ReadNode();
    bool ReadBox();
    bool ReadProperties();
    // Starts an element: its record, then ELFLAGS and PLEX when present.
    bool ReadElementStart(int type);
    // XY into xy_; `missing` is the failure when no XY comes next. With the closing check the
    // last point must repeat the first, and a lone point is reported.
    void ReadBoundaryXY(bool closingCheck, const char *missing);
    // The last point of xy_ before the closing one: where a problem polygon is reported.
    Point LastDistinctPoint() const;
    // The points of xy_ but the closing one as a ring at the head of the points.
    void MakeRing();
    // SNAME into `text`, prefixed.
    void ReadReferencedName(const char *missing);
    // Stores an AREF in the record: as an array when its lattice allows, else element by
    // element.
    void StoreArray(const Trans &t, uint32_t child, int cols, int rows, const Point p[3],
                    const std::string &name);
    // The string as a cell name or text: line breaks reported and replaced by blanks.
    void CleanString(const char *what);

    // Layer and datatype checks, filter and map; false when the element is dropped.
    bool LayerInRange(int32_t layer, int32_t datatype, const Point &at);
    bool SelectLayer(int32_t &key, bool mapped) const;
    // Stores the ring of the points in the current cell and counts it.
    void StorePolygon(int32_t key, bool boundary);
    // Stores a rectangle boundary in the current cell and counts it.
    void StoreRectangle(int32_t key, const Box &rect);
    // The current cell's shapes are gone: the rectangle cache no longer points at them.
    void ForgetRectangles() { ++rectGeneration_; }
    void PointLineReport(const Point &at, int32_t key);
    void LimitPending();

    // ---- reports ----
    void Report(int32_t &counter, const char *format, ...) __attribute__((format(printf, 3, 4)));
    int32_t Nm(int32_t v) const;
    void Progress();
    const char *CellName() const { return structureName_.c_str(); }

    // ---- cell output ----
    // A new cell with an empty record.
    int32_t RegisterCell(const std::string &name);
    // The cell of a referenced name; an unknown name gets a new empty cell without a record.
    int32_t LookupCell(const std::string &name);
    void GrowRecordIndex(int32_t cell);
    void RegisterStructure();
    void StartCellData();
    void FlushLayers(Cell &cell);
    void MoveToChildCell();
    void SplitCellByGrid(int64_t tile);
    int64_t TileSize() const;
    void WriteStructureData();
    ReaderRefList &Record();
    void AddIdentityReference(int32_t child);
    int32_t TextIndex(const std::string &text);

    LibraryDatabase *lib_ = nullptr;
    LoadTransaction *transaction_ = nullptr;
    std::vector<Point> xy_;
    // Recently stored rectangles by layer and size, so that repeats (vias, contacts) join
    // their shape at once instead of each making an outline that the end of the cell merges.
    struct RectEntry {
        uint32_t generation;
        int32_t key;
        uint32_t width, height;
        Shape *shape;
    };
    std::vector<RectEntry> rectCache_;
    uint32_t rectGeneration_ = 1;
    PointList points_;
    // The structure being read: geometry and texts wait here until it is written.
    Cell current_;
    std::string structureName_;
    int32_t currentIndex_ = -1;
    int32_t recordIndex_ = -1;
    int32_t pendingVertices_ = 0;
    int32_t generatedCells_ = 0;
    int32_t problemPolygons_ = 0;
    int64_t expanded_ = 0;
    // Report counters by kind.
    int32_t angleReports_ = 0, pointLineReports_ = 0, layerReports_ = 0, lineBreakReports_ = 0,
            arrayReports_ = 0;
    double lastProgress_ = 0;
};
