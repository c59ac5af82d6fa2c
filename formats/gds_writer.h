// The GDSII writer: a whole library from its cell data files, single structures, one cell
// restricted to a window, with every coordinate scaled by the library's output scale and
// polygons above the vertex limit chopped into smaller ones.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/geom_types.h"
#include "formats/gds_records.h"

class Cell;
class DBPolygon;
class LibraryDatabase;
class PointList;
struct PointNode;

// One TEXT element as the writer writes it.
struct GdsTextState {
    int32_t x = 0;
    int32_t y = 0;
    float mag = 1.0f;
    uint8_t code = 0;
    int16_t layer = 0;
    int16_t textType = 0;
    std::string text;
    int16_t presentation = 0;
    int16_t pathType = 0;
    int32_t width = 0;
};

// A path as WritePath takes it: the centre line, the GDSII path type and the width.
struct GdsPath {
    std::vector<Point> points;
    int16_t pathType = 0;
    int32_t width = 0;
};

// Failures of the writer's own throw Error in the domain "GDSOUT"; those of the cell data it
// reads come in the library's domains ("LIBIN"), with the cell's name. Either ends the writing;
// the target path keeps what it held before (the file is only put in place by Close).
class GdsWriter : public GdsRecordWriter {
  public:
    // An XY record holds at most 8191 points: a ring of 8190 vertices and its closing point.
    static constexpr int32_t kMaxRecordVertices = 8190;
    // The smallest `maxVertice` chopping can reach: a tile's piece of a rectangle has four
    // vertices. 0 (or less) sets no limit but what one XY record holds.
    static constexpr int32_t kMinVertexLimit = 4;

    // Opens the file; throws Error "Cannot open file <path>!" (domain "GDSOUT").
    GdsWriter(const std::string &path, bool gzip);

    // Every cell with a box of positive width and height, then ENDLIB. Reads the cells from
    // their data files and leaves none of them open.
    void Write(LibraryDatabase &library);
    // HEADER, BGNLIB, LIBNAME and UNITS; the time taken here dates every structure.
    void WriteLibraryHeader(LibraryDatabase &library);
    // BGNSTR and STRNAME.
    void BeginStructure(const Cell &cell);
    // One structure from the cell's data stream, the library's data file positioned at its
    // start; ends with ENDSTR.
    void WriteCell(const Cell &cell);
    // One structure holding what of the loaded, indexed cell lies in the window: whole
    // polygons that meet it, texts in it, and references whose placed cells meet it, arrays
    // cut down to the elements that do. An empty filter passes every layer; a null map maps
    // none. Ends with ENDSTR.
    void WriteCellInWindow(Cell &cell, const Box &window, const std::set<int32_t> &filter,
                           const std::map<int32_t, int32_t> *map);
    // An empty structure for every cell that a written reference names but that got no
    // structure of its own, so that no reference is left dangling; then ENDLIB.
    void WriteEndLibrary();

    // One stored outline placed at (x, y); chopped when it has more than `maxVertice`
    // vertices (or more than one XY record holds).
    void WriteBoundary(const DBPolygon &outline, int32_t x, int32_t y, int16_t layer,
                       int16_t datatype);
    // One BOUNDARY per closed ring of three or more vertices, from the ring's first vertex
    // in list order; rings too long for one record are chopped.
    void WriteBoundaries(PointList &list, int16_t layer, int16_t datatype);
    void WriteText(const GdsTextState &text);
    void WriteSRef(const SRef &ref);
    void WriteARef(const ARef &ref);
    // BOX element with the box's five corner points.
    void WriteBox(const Box &box, int16_t layer, int16_t boxType);
    // The box as a BOUNDARY.
    void WriteBoxBoundary(const Box &box, int16_t layer, int16_t datatype);
    void WritePath(const GdsPath &path, int16_t layer, int16_t datatype);

    // ---- options ----
    // See kMinVertexLimit; a limit below it ends in an Error where a polygon would need it.
    int32_t maxVertice = 4096;
    // Layer keys to write (null: all).
    const std::set<int32_t> *layerFilter = nullptr;
    // Layer keys to replace (null: none).
    const std::map<int32_t, int32_t> *layerMap = nullptr;
    bool ignoreText = false;

  private:
    // A coordinate as written: times the output scale, rounded; Error when out of range.
    int32_t Scaled(int64_t v) const;
    void WriteXY(const std::vector<Point> &points);
    void WriteElementLayer(int recordType, int16_t layer, int recordType2, int16_t value);
    void WriteShortRecord(int recordType, int16_t value);
    // Vertices above which an outline is chopped.
    int32_t VertexLimit() const;
    // Cuts the rings into pieces of at most VertexLimit vertices and writes them.
    void ChopAndWrite(PointList &rings, int32_t vertices, int16_t layer, int16_t datatype);
    void WriteRing(const PointNode *start, int64_t size, int16_t layer, int16_t datatype);
    // The layer and datatype a passing key is written with.
    static void MappedLayer(int32_t key, const std::map<int32_t, int32_t> *map, int16_t &layer,
                            int16_t &datatype);
    void WriteTextEntry(int32_t x, int32_t y, int16_t layer, int16_t datatype, int32_t textIndex);
    // The cell index of a structure begun, or -1 for a cell outside the library.
    int32_t IndexOf(const Cell &cell) const;
    void NoteReference(uint32_t cell);
    const std::string &CellName(uint32_t cell) const;

    LibraryDatabase *library_ = nullptr;
    GdsTextState text_;
    std::tm localTime_{};
    double scale_ = 1.0;
    // By cell index: a structure was written / a reference to the cell was written.
    std::vector<char> written_;
    std::vector<char> referenced_;
};
