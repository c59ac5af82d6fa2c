// The GDSII reader: parses a GDSII file and hands every structure, element and reference to
// the cell loader (formats/cell_loader.h), which builds the library's cells under the rules
// every load shares; it reports problem geometry of its own kinds and counts the elements.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/cell_loader.h"
#include "formats/gds_records.h"
#include "geometry/points/point_system.h"
#include "layoutdb/library_database.h"

// The options (LoadSettings) are set before Read; the loader's counts (LoadCounts) are those of
// the last read.
class GdsReader : public GdsRecordReader, public LoadSettings, public LoadCounts {
  public:
    // Opens the file; throws Error "Cannot open file <path>!" (domain "GDSIN").
    GdsReader(const std::string &path, bool gzip);
    ~GdsReader();

    // Reads the whole file into the library, which gets the new cells, their data streams,
    // names, texts, layers and hierarchy, and writes the library's directory files. On an
    // Error the library is left in memory as it was before.
    void Read(LibraryDatabase &library);

    // Array elements that may be placed one by one in one read, for arrays whose lattice
    // runs off their axes.
    int64_t expansionLimit = 4000000;

    // ---- statistics of the last read, beside the loader's ----
    int32_t boundaries = 0, paths = 0;
    int32_t arbitraryAngles = 0;
    int32_t polygons45 = 0;
    int32_t nodes = 0, boxes = 0, properties = 0;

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
    // A boundary of the common form, its BOUNDARY, LAYER, DATATYPE, XY and ENDEL records one
    // after the other, decoded at once from the buffer when all of it is there; false, with
    // nothing read, for anything else, which the record by record path then takes.
    bool ReadPlainBoundary();
    // The boundary of xy_ on the layer: its closing checked, then stored unless dropped.
    void StoreBoundary(int16_t layer, int16_t datatype);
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
    // The checks of ReadBoundaryXY on the points of xy_.
    void CheckBoundaryXY(bool closingCheck);
    // The last point of xy_ before the closing one: where a problem polygon is reported.
    Point LastDistinctPoint() const;
    // The points of xy_ but the closing one as a ring at the head of the points.
    void MakeRing();
    // SNAME into `text`, prefixed.
    void ReadReferencedName(const char *missing);
    // Stores an AREF in the record: as an array when its lattice allows, else element by
    // element.
    void StoreArray(const Trans &t, int32_t child, int cols, int rows, const Point p[3]);
    // Fails on a magnification of 0 or below.
    void RefuseMagnification(const Trans &t, int32_t child);
    // The string as a cell name or text: line breaks reported and replaced by blanks.
    void CleanString(const char *what);

    // Stores the ring of the points in the current cell, counts and reports it.
    void StorePolygon(int32_t key, bool boundary);
    void PointLineReport(const Point &at, int32_t key);
    // After a boundary or path: the loader may have moved the cell's geometry into a child.
    void EndElement();

    // ---- reports ----
    int32_t Nm(int32_t v) const { return loader_->Nm(v); }
    void Progress();
    const char *CellName() const { return loader_->CellName(); }
    const char *NameOf(int32_t cell) const { return loader_->Library().cells[cell]->name->c_str(); }
    void PrintCounts() const;

    // The loader of the read in progress.
    CellLoader *loader_ = nullptr;
    std::vector<Point> xy_;
    PointList points_;
    int32_t problemPolygons_ = 0;
    int64_t expanded_ = 0;
    // Report counters by kind.
    int32_t angleReports_ = 0, pointLineReports_ = 0, lineBreakReports_ = 0, arrayReports_ = 0;
    double lastProgress_ = 0;
};
