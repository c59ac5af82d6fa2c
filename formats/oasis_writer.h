// The OASIS writer: a whole library from its cell data files as one uncompressed OASIS file
// that independent readers take: names and texts by explicit reference numbers, one CELL per
// cell with area, every stored outline once with all its placements as one repetition, arrays
// as placements with a grid repetition. Coordinates are the library's database units as
// stored (the output scale is not applied); polygons are never chopped.
//
// Contract: the file is written beside its target and renamed over it only when complete, so
// a failed write leaves an existing file as it was. Failures throw Error: "OASISOUT" for the
// writer's own (the file cannot be written, a cell name that is no valid OASIS name, a text
// that is no valid OASIS string), the library's domains ("LIBIN") for cell data that cannot
// be read.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/geom_types.h"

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

  private:
    void WriteStart();
    void WriteNames();
    void WriteCell(int32_t index);
    void WriteEnd();
    // A stored outline with its placements, under the written layer and datatype.
    void WriteShape(const DBPolygon &outline, const std::vector<Point> &placements,
                    int32_t layer, int32_t datatype);
    void WriteText(int32_t layer, int32_t texttype, int32_t x, int32_t y, int32_t textIndex);
    void WritePlacement(const SRef &ref, const ARef *array);
    // The info-byte bit of a field, updating its modal value.
    uint8_t Modal(int64_t &modal, int64_t value, uint8_t bit);
    void WriteRepetition(const std::vector<Point> &placements);
    void ResetModals();

    LibraryDatabase *library_ = nullptr;
    BinaryFile out_;
    // Reference number of each cell slot in this file, -1 for cells not written.
    std::vector<int64_t> numbers_;
    // Modal values as a reader of this file holds them; -1 (or out of any range) when unset.
    int64_t layer_, datatype_, textlayer_, texttype_, textX_, textY_, placementX_, placementY_,
        geometryX_, geometryY_, geometryW_, geometryH_;
};
