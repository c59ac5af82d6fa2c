// HierIterator: walks the index items (shape placements and texts) of a cell and of every cell
// placed below it inside a window, one at a time, with the transformation placing each in the
// top cell; its stack of levels is open to callers that steer the walk themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>

#include "core/db_search.h"
#include "core/geom_types.h"
#include "layoutdb/layer_key.h"

class Cell;
class LibraryDatabase;

// One open position of the walk. A layer frame stands on the item yielded last; a reference
// frame on the reference (or array element) through which the next level was entered, or on a
// reference yielded as a stop-cell item.
struct HierFrame {
    // The iterator's trans, cell and window at the frame's level.
    Trans trans;
    Cell *cell = nullptr;
    Box window;
    // The index of that level being walked.
    std::map<int32_t, DBSearch>::iterator position;
    DBSearchNode *cursor = nullptr;
    // The array element entered; -1 for a layer frame and a single reference.
    int32_t column = -1;
    int32_t row = -1;
    // Whether some reference on the way down to that level had a magnification.
    bool magnified = false;
    // Free for the caller that steers the walk (marks an instance as already tested).
    bool tested = false;
};

class HierIterator {
  public:
    // First and Next with this key start at, or go on after, a level's references.
    static constexpr int32_t kReferenceStart = 0x4000;

    HierIterator() = default;
    HierIterator(const HierIterator &) = delete;
    HierIterator &operator=(const HierIterator &) = delete;

    // Binds the walk; an empty layer set means all layers. `excluded` is cleared: set it after
    // Init to leave one reference out. stopCell >= 0 makes the references to that cell items
    // of their own instead of being entered.
    void Init(LibraryDatabase *lib, Cell *top, const Box *area, const std::set<int32_t> *layers,
              int32_t stopCell);

    // Starts at the current cell; with *key == kReferenceStart at its references (the key is
    // then set to 0). Yields an item and sets *key to its index key and *out to the placement
    // of its cell in the top cell; null at the end. A stop-cell item sets *key to the
    // reference index's key and leaves *out alone.
    DBSearchNode *First(Trans *out, int32_t *key);
    // Continues after the item yielded last. When the front frame is a reference frame (a
    // stop-cell item was yielded, or the caller made the frame through which a cell was
    // entered the front one) the walk goes on with the next reference of that level; callers
    // pass kReferenceStart then, as the key is not otherwise needed on entry.
    DBSearchNode *Next(Trans *out, int32_t *key);
    // Abandons the rest of the cell holding the item yielded last and continues with the next
    // reference of the level that placed it (remaining elements of an array are not visited).
    // For an item of the top cell the walk ends.
    DBSearchNode *LeaveCell(Trans *out, int32_t *key);

    // Makes the frame's level the current one: cell, window, trans and current (its cursor).
    // Steering the walk, a caller drops frames from the front, restores from the new front
    // frame (a reference frame) and calls Next to go on after that reference.
    void RestoreFrom(const HierFrame &frame);

    LibraryDatabase *library = nullptr;
    const std::set<int32_t> *layerFilter = nullptr;
    // Innermost first: the front frame belongs to the current level.
    std::deque<HierFrame> frames;
    const SRef *excluded = nullptr;
    Cell *cell = nullptr;
    Box window;
    Trans trans;
    DBSearchNode *current = nullptr;
    int32_t stopCell = -1;
    // Some reference on the way down to the current level had a magnification, so that its
    // window is only close to the top's (see WindowInChild).
    bool magnified = false;

  private:
    using Position = std::map<int32_t, DBSearch>::iterator;
    // Where the walk of a reference index goes on: at its first item, after `current`, or
    // with the elements of the array at `current` from column, row on.
    struct Resume {
        enum From { kFresh, kAfterCurrent, kArrayElement } from = kFresh;
        int column = 0;
        int row = 0;
    };

    // Loads and indexes the current cell when the walk reaches it.
    void PrepareCell();
    // The walk from index position p of the current level on, down into references and back
    // up through the frames above `floor`; the next item, or null.
    DBSearchNode *Seek(Position p, Resume resume, size_t floor, Trans *out, int32_t *key);
    // The cell a reference places, or null for a free slot or an empty cell.
    Cell *PlacedChild(uint32_t index) const;
    // Enters the reference at p, or the first element from column c, row r on (column by
    // column) of the array at `current` that meets the window; false when there is none.
    bool EnterReference(Position p, const SRef &ref);
    bool EnterElement(Position p, int c, int r);
    void Enter(Position p, const Trans &element, Cell *child, int c, int r);
    // A frame of the current level standing on `current`.
    void PushFrame(Position p, int c, int r);
    bool IsReferenceFrame(const HierFrame &frame) const;
};
