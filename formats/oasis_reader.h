// The OASIS reader: parses an uncompressed OASIS file record by record and hands every cell,
// element and placement to the cell loader (formats/cell_loader.h), which builds the library's
// cells under the rules every load shares (layer limits, splitting, cycle refusal, rollback).
//
// Glossary
//   modal value   a field an element record may leave out, taken from the last record that
//                 gave it (the OASIS standard's modal variables). One used before any record
//                 gave it is an error.
//   reference     the number a CELLNAME, TEXTSTRING or CELL record gives a name; it maps to a
//   number        library cell or text through a hash map, never by indexing.
//   expansion     positions of repeated elements stored one by one; bounded per read.
//
// Contract: a broken or hostile file ends the read with Error in the domain "OASISIN" (or one
// of the loader's), never with a crash, a hang or unbounded memory; the library is then left
// as it was. Properties, layer names and extension records are read over; CBLOCK is refused.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/cell_loader.h"
#include "formats/oasis_records.h"
#include "layoutdb/library_database.h"

// The options (LoadSettings) are set before Read; the loader's counts (LoadCounts) are those of
// the last read.
class OasisReader : public LoadSettings, public LoadCounts {
  public:
    // Opens the file; throws Error "Cannot open file <path>!" (domain "OASISIN").
    explicit OasisReader(const std::string &path);

    // Reads the whole file into the library and writes the library's directory files. On an
    // Error the library is left in memory as it was before.
    void Read(LibraryDatabase &library);

    // Element positions a read may store one by one (repetitions of shapes and texts, and of
    // placements that no array describes).
    int64_t expansionLimit = 64 * 1024 * 1024;

    // ---- statistics of the last read, beside the loader's ----
    int32_t polygons = 0, paths = 0, boxes = 0, trapezoids = 0, circles = 0;
    int32_t polygons45 = 0, arbitraryAngles = 0, properties = 0;

  private:
    enum Kind { kPlacement, kText, kRectangle, kPolygon, kPath, kTrapezoid, kCTrapezoid, kCircle };

    void ReadStart();
    void ReadRecords();
    void ReadEnd();
    void ReadNameRecord(uint32_t id);
    void ReadCellName(bool explicitNumber);
    // A cell name of the file: empty names and names holding a NUL or a line break are refused.
    void ReadCellNameString();
    void ReadTextString(bool explicitNumber);
    void ReadLayerName();
    // Reads the elements of a cell; gives the id of the record that ended it.
    uint32_t ReadCell(uint32_t id);
    void BeginCell(uint32_t id);
    void ReadPlacement(uint32_t id);
    void ReadText();
    void ReadRectangle();
    void ReadPolygon();
    void ReadPath();
    void ReadPathExtension();
    void ReadTrapezoid(uint32_t id);
    void ReadCTrapezoid();
    void ReadCircle();
    void ReadProperty();
    void ReadXGeometry();
    [[noreturn]] void RejectCBlock();

    // The x and y fields of an element record onto a modal position.
    void ReadXY(uint8_t info, uint8_t xBit, uint8_t yBit, int32_t &x, int32_t &y);
    void ReadLayerFields(uint8_t info);
    // The repetition when `repeated`, else a single position.
    void Positions(bool repeated);
    void Store(Kind kind);
    void StoreGeometry(Kind kind);
    void StorePlacements();
    // Builds the outline of a geometry element at (0, 0) offset into points_ and sets
    // outlineStart_; false when a point/line problem was reported.
    bool BuildOutline(Kind kind);
    void CountExpansion(int64_t n);
    // Refuses, with the budget's error naming the cell and `on` (a layer, or the cell placed),
    // a repetition whose n positions would make `what` at `each` bytes apiece past the memory
    // left to the process, before any of them is made.
    void CheckRepetition(int64_t n, const char *what, uint64_t each, const std::string &on);

    int32_t CellOfNumber(uint32_t number);
    // A modal value that must have been set; Required saturates it to int32, RequiredSize
    // keeps a width or height whole (up to 2^32 - 1, a box across the coordinate range).
    int32_t Required(int64_t value, const char *what) const;
    int64_t RequiredSize(int64_t value, const char *what) const;
    void PointLineReport(Kind kind, const Point &at);
    void PrintCounts() const;
    void Progress();

    OasisIn in_;
    CellLoader *loader_ = nullptr;
    bool inCell_ = false;
    uint32_t offsetFlag_ = 0;
    // Reference numbers to library cells and texts, and the implicit counters (-1 once an
    // explicit number was given).
    std::unordered_map<uint32_t, int32_t> cellNumbers_, textNumbers_;
    // Text reference numbers used before their TEXTSTRING: a text slot waits for the string,
    // and the cell that first used it is named should the string be one the library cannot
    // keep.
    std::map<uint32_t, std::string> unnamedTexts_;
    // TEXTSTRING numbers whose string the library cannot keep, refused once a cell uses them.
    std::set<uint32_t> unstorableTexts_;
    int64_t implicitCells_ = 0, implicitTexts_ = 0;
    bool explicitCells_ = false, explicitTexts_ = false;

    // ---- modal values; -1 (or an empty list) while not set ----
    OasisRepetition repetition_;
    int32_t placementX_ = 0, placementY_ = 0, placementCell_ = -1;
    int64_t layer_ = -1, datatype_ = -1, textlayer_ = -1, texttype_ = -1;
    int32_t textX_ = 0, textY_ = 0, textString_ = -1;
    int32_t geometryX_ = 0, geometryY_ = 0;
    int64_t geometryW_ = -1, geometryH_ = -1, halfwidth_ = -1, ctrapezoidType_ = -1,
            circleRadius_ = -1;
    std::vector<Displacement> polygonPoints_, pathPoints_;
    bool polygonSet_ = false, pathSet_ = false;
    // Extension kinds: 0 not set, 1 flush, 2 half-width, 3 explicit.
    int startKind_ = 0, endKind_ = 0;
    int32_t startExtension_ = 0, endExtension_ = 0;
    bool relative_ = false;

    // ---- the element being stored ----
    double magnification_ = 1, angle_ = 0;
    bool flip_ = false;
    int64_t deltaA_ = 0, deltaB_ = 0;
    bool vertical_ = false;
    // Positions of the element: its offsets from the modal position.
    OasisRepetition single_;
    const OasisRepetition *positions_ = nullptr;

    std::string name_;
    PointList points_;
    // Where problem reports place the outline of BuildOutline: its first vertex as the record
    // gives them (a path's outline as its builder starts it).
    Point outlineStart_;
    int64_t expanded_ = 0;
    int32_t pointLineReports_ = 0;
    int32_t angleReports_ = 0;
    double lastProgress_ = 0;
};
