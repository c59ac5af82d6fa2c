// The OASIS writer: a whole library from its cell data files as one uncompressed OASIS file
// that independent readers take: names and texts by explicit reference numbers, one CELL per
// cell with area, every stored outline once with all its placements as one repetition (one
// spanning more than 2^31 once per way its placements read it), arrays as placements with a
// grid repetition. Coordinates are the library's database units as
// stored (the output scale is not applied); polygons are never chopped.
//
// A file of cells restricted to windows (the loaded cells of a hierarchical extraction) is
// written by Begin, WriteCellInWindow per cell and Finish: what a window keeps is that of
// formats/cell_window.h, every kept outline of a cell written whole with all its placements
// as one repetition, of a cell cut by its window once per placement kept. Cells are named
// only when written or referenced; a referenced cell that got no CELL of its own gets an
// empty one, so that no placement names a cell the file lacks.
//
// Contract: the file is written beside its target and renamed over it only when complete
// (Write, Finish), so a failed write, or a writer destroyed before Finish, leaves an existing
// file as it was. Failures throw Error: "OASISOUT" for the
// writer's own (the file cannot be written, a cell name that is no valid OASIS name, a text
// that is no valid OASIS string, a cell written twice in a windowed file), the library's domains
// ("LIBIN") for cell data that cannot be read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/geom_types.h"
#include "formats/oasis_records.h"

class AtomicFile;
class Cell;
class DBPolygon;
class LibraryDatabase;
class ARef;
class SRef;

class OasisWriter {
  public:
    // Layer keys to write (null: all); layer keys to replace (null: none); texts left out.
    const std::set<int32_t> *layerFilter = nullptr;
    const std::map<int32_t, int32_t> *layerMap = nullptr;
    bool ignoreText = false;

    // Writes the library to `path`; reads the cells from their data files and leaves none of
    // them open.
    void Write(LibraryDatabase &library, const std::string &path);

    // Starts a windowed file at `path`: START and the text strings.
    void Begin(LibraryDatabase &library, const std::string &path);
    // One CELL holding what of the loaded, indexed cell its window keeps; an empty `filter`
    // passes every layer, a null `map` maps none (layerFilter and layerMap serve Write only;
    // ignoreText serves both).
    void WriteCellInWindow(Cell &cell, const Box &window, const std::set<int32_t> &filter,
                           const std::map<int32_t, int32_t> *map);
    // Empty CELLs for cells referenced but not written, the names of all cells the file
    // uses, END; then the file replaces its target.
    void Finish();

    OasisWriter();
    ~OasisWriter();

  private:
    class WindowSink;

    void Open(LibraryDatabase &library, const std::string &path);
    void Close();
    void WriteNames();
    void WriteTextStrings();
    // The reference number of a cell slot, given on first use; Error for a name that is no
    // valid OASIS name.
    int64_t NumberOf(size_t index);
    void WriteCellName(size_t index);
    // The reference number of a text: the index its string is found under.
    int64_t TextNumber(int32_t textIndex) const;
    void WriteCell(int32_t index);
    // A stored outline with its placements, under the written layer and datatype: one record
    // per way its placements read it (an outline spanning more than 2^31 may read differently
    // at different places, its vertices being stored modulo 2^32).
    void WriteShape(const DBPolygon &outline, const std::vector<Point> &placements, int32_t layer,
                    int32_t datatype);
    // The outline's vertices relative to the first placement, as every placement reads them,
    // with the placements, as the most compact record that describes it
    // (formats/oasis_shape_records.h).
    void WriteOutline(const std::vector<Displacement> &outline,
                      const std::vector<Point> &placements, int32_t layer, int32_t datatype);
    // The record id and the info bits every geometry record shares (layer, datatype, x, y,
    // repetition), the given width and height bits added; x and y as given.
    uint8_t GeometryHead(OasisRecordId id, uint8_t info, int32_t layer, int32_t datatype, int64_t x,
                         int64_t y, bool repeated);
    void GeometryTail(uint8_t info, const std::vector<Point> &placements);
    void WritePolygonRecord(const std::vector<Displacement> &outline,
                            const std::vector<Point> &placements, int32_t layer, int32_t datatype);
    void WriteText(int32_t layer, int32_t texttype, int32_t x, int32_t y, int32_t textIndex);
    void WritePlacement(const SRef &ref, const ARef *array);
    // The info-byte bit of a field, updating its modal value.
    uint8_t Modal(int64_t &modal, int64_t value, uint8_t bit);
    void WriteRepetition(const std::vector<Point> &placements);
    void ResetModals();

    LibraryDatabase *library_ = nullptr;
    std::unique_ptr<AtomicFile> target_;
    BinaryFile out_;
    // Reference number of each cell slot in this file, -1 for cells not named in it.
    std::vector<int64_t> numbers_;
    int64_t nextNumber_ = 0;
    // By cell slot, in a windowed file: a CELL was written / a placement names the cell.
    std::vector<char> written_, referenced_;
    // Modal values as a reader of this file holds them; -1 (or out of any range) when unset.
    int64_t layer_, datatype_, textlayer_, texttype_, textX_, textY_, placementX_, placementY_,
        geometryX_, geometryY_, geometryW_, geometryH_, ctrapezoidType_;
};
