// Boxes of a cell's layers held flat, as a load gathers them: one 16-byte record per box in
// an array per layer key, instead of a shape with a heap outline and a placement each. Sorted
// and written here, they give the same shape-list records, byte for byte, as the square and
// rectangle shapes of the layer would after sorting by outline and merging identical ones.
//
// Contract: a FlatBox stands for the square (width == height) or rectangle outline of its
// width and height, placed at its lower-left corner; width and height are the box's sides
// modulo 2^32, as Cell::AddBox keeps them. SortFlatBoxes puts an array into the order of the
// cell stream: squares before rectangles (their headers), then width, height, placement x and
// placement y, each compared as a signed word; repeated boxes go. WriteShapeList then writes
// one shape per run of equal outlines, followed by the shapes of the layer's other outlines.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/geom_types.h"

class BinaryFile;
class CPgonList;

struct FlatBox {
    int32_t w, h, x, y;

    static FlatBox Of(const Box &b) {
        return FlatBox{
            static_cast<int32_t>(static_cast<uint32_t>(b.x2) - static_cast<uint32_t>(b.x1)),
            static_cast<int32_t>(static_cast<uint32_t>(b.y2) - static_cast<uint32_t>(b.y1)), b.x1,
            b.y1};
    }
    // The box again, its far corner wrapped as the sides were.
    Box ToBox() const {
        return Box(x, y, static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(w)),
                   static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(h)));
    }
    bool operator==(const FlatBox &o) const { return w == o.w && h == o.h && x == o.x && y == o.y; }
};

// The flat boxes of a cell by layer key.
using FlatBoxLayers = std::map<int32_t, std::vector<FlatBox>>;

// Boxes of one key gathered in pieces, in the order they came: a load appends to the last
// piece and starts another when it is full, so that nothing it holds is copied to make room.
using FlatBoxPieces = std::vector<std::vector<FlatBox>>;

// The boxes of all pieces in one array, in their order; the pieces are freed. A single piece
// becomes the array as it is.
std::vector<FlatBox> JoinFlatBoxPieces(FlatBoxPieces &pieces);

// Sorts into stream order and drops repeats. A radix sort: the digits of a field that is the
// same in every box are skipped, so sizes shared by all boxes cost nothing.
void SortFlatBoxes(std::vector<FlatBox> &boxes);
// The same over [begin, end): the boxes left run from begin to the end returned.
FlatBox *SortFlatBoxRange(FlatBox *begin, FlatBox *end);

// Moves the square and rectangle shapes of `list` into `boxes` (unsorted), one record per
// placement, and frees those shapes and their outlines. The list must be sorted by outline:
// such shapes then lead it.
void TakeBoxShapes(CPgonList &list, std::vector<FlatBox> &boxes);

// The number of distinct outlines of boxes in stream order, and their shape records: one per
// run of equal outlines, its placements in order.
uint32_t BoxOutlineCount(const FlatBox *begin, const FlatBox *end);
void WriteBoxShapes(BinaryFile &file, const FlatBox *begin, const FlatBox *end);

// The shape-list record of a layer whose shapes are the boxes (in stream order, without
// repeats) and then the shapes of `others` (sorted by outline, merged, none a square or a
// rectangle).
void WriteShapeList(BinaryFile &file, const std::vector<FlatBox> &boxes, const CPgonList &others);
