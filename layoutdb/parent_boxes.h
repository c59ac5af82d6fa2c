// The boxes of the cells above a cell that grew. A cell's box covers its shapes and its placed
// children, and each reference item of a cell in memory is its child's box as placed; both are
// what windows and whole-cell operations go by. A cell that grows after it was placed leaves
// the cells above it with boxes too small: a window through them misses the grown part, and
// a library stored so keeps missing it after it is opened again.
//
// Contract: every change that grows a cell's box (shapes saved, copied or loaded into it, a
// reference added or re-pointed in it) is followed by CoverGrownCells with the cells that grew.
// Every cell that places one of them, directly or through others, then has its reference items
// placed over the present boxes of its children and its box grown to hold them; a box never
// shrinks here. Cells whose references are not in memory have them read for the walk and let
// go after (unless changed meanwhile); the info file is marked to be written when a box grew.
// The hierarchy graph of the library (nodes, order, roots) is neither read nor changed, so a
// walk over it in progress stays valid. A grown root, when the hierarchy has not changed since
// the roots were known, costs nothing; any other call reads every reference of the library
// once. Throws the errors of reading references (with the cell's name), leaving every box
// as it was then.
#pragma once

#include <cstdint>
#include <vector>

class Cell;
class LibraryDatabase;

void CoverGrownCells(LibraryDatabase &lib, const std::vector<int32_t> &grown);
inline void CoverGrownCell(LibraryDatabase &lib, int32_t grown) {
    CoverGrownCells(lib, std::vector<int32_t>{grown});
}

// One cell's reference items placed again over the present boxes of their children (items of
// free slots and empty cells left as they are), and the cell's box grown to hold them all;
// true when the box grew.
bool CoverPlacedChildren(LibraryDatabase &lib, Cell &cell);
