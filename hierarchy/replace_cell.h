// Edits of the references between the cells of a library, in memory: every reference to one
// cell below a parent re-pointed to another cell or removed, a deleted cell forgotten, the
// test that a placement would make a cell place itself, and the references of every cell held
// in memory while the hierarchy graph is rebuilt from them.
//
// Contract:
// - Cells are named by their slots in the cell table. A free slot is absent: it is never
//   dereferenced, and references to it are passed over.
// - "Below a parent" means the parent and every cell it reaches through references, whatever
//   the boxes of the reference items say; kEveryCell as the parent stands for every cell.
// - Cells are read from the data files as a walk needs them. A cell that held nothing in memory
//   and is left unchanged is unloaded again; a cell about to change is first read in full, so
//   that saving it loses none of its shapes. A failed read throws the reader's Error before
//   any reference has changed.
// - A changed cell is marked modified; the library's state flags are the caller's.
#pragma once

#include <cstdint>
#include <vector>

class Cell;
class LibraryDatabase;

// The parent that stands for every cell of the library.
constexpr int32_t kEveryCell = -1;

// Re-points every reference to oldCell below the parent to newCell (the array mark, columns,
// rows and steps kept) and gives the number re-pointed. The items of the re-pointed references
// take the new cell's placed box and their cells' boxes grow by them, as do those of the cells
// above (layoutdb/parent_boxes.h). Throws Error (domain "DB"), changing nothing, when newCell
// is or reaches a cell that would place it.
int32_t ReplaceCell(LibraryDatabase &lib, int32_t parent, int32_t oldCell, int32_t newCell);

// Deletes every reference to the cell below the parent, printing each as
// "\t<cell> <containing cell> <x> <y> <orientation code>", and gives the number deleted. A
// cell left without references, shapes and texts becomes empty (its box too).
int32_t RemoveCell(LibraryDatabase &lib, int32_t parent, int32_t cell);

// The traces of a deleted cell's slot (hierarchy/pass_support.h, DeleteCell) leave the
// library: the roots, the topological order, the exclude, explode and flatten sets and the
// links of the hierarchy nodes. Its name stays in the name map, naming the free slot.
void ForgetCell(LibraryDatabase &lib, int32_t cell);

// Whether `from` is `target` or places it, directly or through other cells.
bool ReachesCell(LibraryDatabase &lib, int32_t from, int32_t target);

// Reads a cell that is about to change in full when it may hold less than its stream: a cell
// without unsaved edits whose shapes are not in memory.
void LoadForEditing(LibraryDatabase &lib, Cell &cell);

// The references of every cell in memory for as long as the object lives: a cell that held
// nothing and has a stream gets its references read, and is unloaded again at the end unless
// it was changed meanwhile.
class ReferenceGraphLoad {
  public:
    explicit ReferenceGraphLoad(LibraryDatabase &lib);
    ~ReferenceGraphLoad();
    ReferenceGraphLoad(const ReferenceGraphLoad &) = delete;
    ReferenceGraphLoad &operator=(const ReferenceGraphLoad &) = delete;

  private:
    LibraryDatabase &lib_;
    std::vector<Cell *> loaded_;
};
