// The explode passes: instances that would cost hierarchical processing more than they save
// are replaced by their cell's own references, composed with the instance's placement.
//
// Exploding instance r of cell C in parent P removes r from P and puts into P, for every
// reference g of C, a reference to g's cell at g's offset placed by r, orientation g's code
// then r's, magnification g's times r's (when r's is not 1). Arrays, on either side, are
// taken element by element. No duplicate check is made. Only explodable cells are exploded
// (references and no geometry of their own, never leaf cells: promoting their references
// loses nothing); references to absent children are passed over.
//
//   Exploding 1       instances whose placed box covers at least `rate` of their parent's box
//   Exploding 2       instances of sparse cells: the placed boxes of a cell's references sum
//                     to less than `rate` of its box; children before parents, so a cell is
//                     judged with its references as they are after its own explosions
//   Exploding 3       pairs of instances whose placed boxes overlap by more than `rate` of
//                     each of the two
//   Exploding Manual  every instance of the cells in the library's explode set
//
// What is deleted afterwards. Exploding 1 and 3 delete the cells that no longer hang below any
// root the library had when the pass began, so every top-level tree of a library keeps its
// cells; a deleted cell that held no references is announced with "Warning: unreferenced leaf
// cell removed". Exploding 2 and Manual delete the cells whose instances they exploded. A root
// is never deleted: it has no instance to explode, so its content would be lost.
//
// Changes stay in memory: parents changed are marked modified; when any instance was exploded
// the library flags info dirty and cells unsaved are set and "  %d insts and %d cells were
// removed\n" is printed. The hierarchy graph is rebuilt at the start of the first three passes
// and left as it was built. Cell marks (flag 0x0001) are left clear. Errors of loading and of a
// reference cycle propagate as Error. Rates are fractions (0.7 for 70 percent).
#pragma once

#include <cstdint>

class Cell;
class LibraryDatabase;

// One cell's share of each pass; each returns the instances exploded in the cell.
int64_t ExplodeLargeInCell(LibraryDatabase &lib, Cell &cell, float rate);
int64_t ExplodeOverlappingInCell(LibraryDatabase &lib, Cell &cell, float rate);
// Instances of children that carry the cell mark.
int64_t ExplodeMarkedInCell(LibraryDatabase &lib, Cell &cell);
// Marks the cell (and returns true) when it is explodable and its references' placed boxes sum
// to less than `rate` of its box.
bool MarkSparse(Cell &cell, float rate);

// The passes; each returns the number of cells it deleted.
int32_t ExplodeLarge(LibraryDatabase &lib, float rate);
int32_t ExplodeSparse(LibraryDatabase &lib, float rate);
int32_t ExplodeOverlapping(LibraryDatabase &lib, float rate);
int32_t ExplodeManual(LibraryDatabase &lib);
