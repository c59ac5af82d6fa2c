// Outlines of a cell's layers held flat, as a load gathers them: one run of words per placed
// outline in pieces that never move, instead of a shape record, a placement record and an
// outline of up to three heap blocks (the object, its values and its extension words) each.
// Sorted here, they give the same shape records, byte for byte, as the layer's shapes would
// after sorting by outline and merging identical ones.
//
// Contract: a record is the placement's x and y, then the outline's header, its value count,
// its extension words and its values, as the DBPolygon it was made from holds them, or, for a
// further placement of an outline, a 0 and the address of the record that holds it; records
// are handed out as pointers to their first word and stay valid until the store is cleared.
// Sort puts the records into stream order, by outline in the order of CompareOutlines and
// then by x and y as signed words, and drops repeats; squares and rectangles lead then, and
// TakeBoxes moves them out to the flat boxes (flat_boxes.h), where the stream wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/geom_types.h"
#include "layoutdb/flat_boxes.h"

class BinaryFile;
class CPgonList;
class DBPolygon;

class FlatOutlines {
  public:
    // A record of `outline` placed at (x, y).
    const int32_t *Add(const DBPolygon &outline, int32_t x, int32_t y);
    // Another placement, at (x, y), of the outline of `record`, a record of this store.
    const int32_t *AddPlaced(const int32_t *record, int32_t x, int32_t y);
    bool Empty() const { return records_ == 0; }

    // Sorts the records into stream order without repeats; returns how many are kept. Records
    // added afterwards are not in the order.
    int64_t Sort();
    // After Sort: moves the square and rectangle records into `boxes` (unsorted) and out of
    // the order; returns how many.
    size_t TakeBoxes(std::vector<FlatBox> &boxes);
    // After Sort: the records in stream order, and how many distinct outlines they hold.
    const std::vector<const int32_t *> &Sorted() const { return sorted_; }
    uint32_t OutlineCount() const;
    // After Sort: one shape record per distinct outline with its placements in order.
    void WriteShapes(BinaryFile &file) const;

    // Every record as a shape of its own, placed once, at the tail of `list`, in the order the
    // records came; the store is emptied. For what needs a layer's shapes as records.
    void MoveInto(CPgonList &list);

  private:
    struct Piece {
        std::unique_ptr<int32_t[]> words;
        size_t used = 0;
        size_t capacity = 0;
    };
    int32_t *Room(size_t words);

    std::vector<Piece> pieces_;
    size_t records_ = 0;
    std::vector<const int32_t *> sorted_;
};

// The flat outlines of a cell by layer key.
using FlatOutlineLayers = std::map<int32_t, FlatOutlines>;

// The parts of a record.
inline int32_t FlatOutlineX(const int32_t *record) {
    return record[0];
}
inline int32_t FlatOutlineY(const int32_t *record) {
    return record[1];
}
// The record that holds the outline of `record`: itself, or for a further placement
// (AddPlaced), which holds a 0 in place of a header and then the address of the record it
// repeats, that record.
inline const int32_t *FlatOutlineOf(const int32_t *record) {
    if (record[2] != 0) return record;
    const int32_t *to;
    std::memcpy(&to, record + 3, sizeof to);
    return to;
}
inline uint32_t FlatOutlineHeader(const int32_t *record) {
    return static_cast<uint32_t>(FlatOutlineOf(record)[2]);
}

// The outline of a record: its box relative to the placement, its vertex count, and whether
// two records hold the same outline.
Box FlatOutlineBox(const int32_t *record);
int FlatOutlineVertices(const int32_t *record);
bool SameFlatOutline(const int32_t *a, const int32_t *b);
// The polygon record of the record's outline: what DBPolygon::Write writes for it.
void WriteFlatOutline(BinaryFile &file, const int32_t *record);
