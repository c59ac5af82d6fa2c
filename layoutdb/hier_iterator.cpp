/*
 * Walks the indexes of a cell and, through its reference indexes, of every cell placed below it
 * inside a window, yielding one index item at a time. Levels live as frames on a deque with the
 * innermost at the front: entering a reference or array element pushes a frame of the level left,
 * and Seek pops frames to go on after that reference once a level yields nothing. The iterator's
 * cell, window, trans and current always describe the current level; RestoreFrom puts them back
 * from a frame. Init comes first; Next and LeaveCell go on from the frames that First and earlier
 * calls built.
 */
#include "layoutdb/hier_iterator.h"

#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

// Resets every field; a null area leaves a default-constructed Box, and a null or empty layer set
// turns filtering off.
void HierIterator::Init(LibraryDatabase *lib, Cell *top, const Box *area,
                        const std::set<int32_t> *layers, int32_t stop) {
    library = lib;
    cell = top;
    window = area ? *area : Box();
    stopCell = stop;
    layerFilter = layers && !layers->empty() ? layers : nullptr;
    excluded = nullptr;
    frames.clear();
    trans = Trans();
    magnified = false;
    current = nullptr;
}

DBSearchNode *HierIterator::First(Trans *out, int32_t *key) {
    bool atReferences = *key == kReferenceStart;
    if (atReferences) *key = 0;
    PrepareCell();
    Position p = cell->indexes.begin();
    if (atReferences) {
        // When the key at or after kReferenceKey is not a reference index key the cell has no
        // references, and starting at the end makes Seek yield nothing.
        p = cell->indexes.lower_bound(kReferenceKey);
        if (p != cell->indexes.end() && !IsReferenceIndexKey(p->first)) p = cell->indexes.end();
    }
    // The floor is the depth on entry, so First never climbs above the level it started at.
    return Seek(p, Resume{}, frames.size(), out, key);
}

DBSearchNode *HierIterator::Next(Trans *out, int32_t *key) {
    if (frames.empty()) return nullptr;
    HierFrame &front = frames.front();
    // The front frame tells where the walk stands; the key on entry is not needed for it (a
    // layer key can itself be 0x4000).
    if (IsReferenceFrame(front)) {
        // A reference frame is popped and the walk resumes after its cursor in that reference
        // index, with floor 0 so it can climb back to the top.
        Position p = front.position;
        frames.pop_front();
        *key = 0;
        return Seek(p, Resume{Resume::kAfterCurrent}, 0, out, key);
    }
    // A layer frame yields the next item of the same index inside the frame's window, placed by
    // the frame's trans.
    DBSearch &index = front.position->second;
    if (DBSearchNode *item = index.NextInBox(front.cursor, front.window)) {
        front.cursor = item;
        current = item;
        *out = front.trans;
        *key = front.position->first;
        return item;
    }
    // Its index is exhausted: the frame goes and the walk tries the level's next index.
    Position p = front.position;
    frames.pop_front();
    return Seek(std::next(p), Resume{}, 0, out, key);
}

DBSearchNode *HierIterator::LeaveCell(Trans *out, int32_t *key) {
    if (frames.empty()) return nullptr;
    // The popped frame belongs to the item's level; the new front is the reference frame through
    // which that level was entered, so Next then resumes after that reference.
    frames.pop_front();
    if (frames.empty()) return nullptr;
    RestoreFrom(frames.front());
    return Next(out, key);
}

void HierIterator::PrepareCell() {
    LoadCellOnDemand(*library, *cell, true);
    IndexCellOnDemand(*cell);
}

// Going down a level pushes a reference frame and starts the child's indexes; a level that
// yields nothing more pops it and goes on after the reference in the level above. The levels
// live on the frame stack only, so any depth of hierarchy is walked in this one loop.
DBSearchNode *HierIterator::Seek(Position p, Resume resume, size_t floor, Trans *out,
                                 int32_t *key) {
    for (;;) {
        bool entered = false;
        // The resume state applies to the first index only; the increment resets it to a fresh
        // start.
        for (; !entered && p != cell->indexes.end(); ++p, resume = Resume{}) {
            DBSearch &index = p->second;
            if (index.Count() <= 0) continue;
            if (IsReferenceIndexKey(p->first)) {
                DBSearchNode *item;
                if (resume.from == Resume::kFresh) {
                    item = index.FirstInBox(window);
                } else {
                    // When an array element is resumed, the next element of the same array is
                    // tried first; only when none is left does the walk go on to the next
                    // reference.
                    if (resume.from == Resume::kArrayElement &&
                        EnterElement(p, resume.column, resume.row)) {
                        entered = true;
                        break;
                    }
                    item = index.NextInBox(current, window);
                }
                for (; item; item = index.NextInBox(item, window)) {
                    current = item;
                    // current still moves onto a skipped item, so NextInBox goes on from it.
                    if (!item->user || item->user == excluded) continue;
                    const SRef *ref = static_cast<const SRef *>(item->user);
                    uint32_t childIndex = ref->CellIndex();
                    // A reference to the stop cell is yielded itself, with a frame marked -1, and
                    // *out left as it was.
                    if (stopCell >= 0 && childIndex == static_cast<uint32_t>(stopCell)) {
                        PushFrame(p, -1, -1);
                        *key = p->first;
                        return current;
                    }
                    // An array starts at element 0, 0, which EnterElement raises to the first
                    // column and row meeting the window.
                    if (ref->IsArray() ? EnterElement(p, 0, 0) : EnterReference(p, *ref)) {
                        entered = true;
                        break;
                    }
                }
                if (entered) break;
                continue;
            }
            // Indexes above the reference indexes own records: no geometry there.
            if (p->first >= kReferenceKey) continue;
            // The filter tests the low 16 bits of the key.
            if (layerFilter && !layerFilter->count(p->first & 0xFFFF)) continue;
            DBSearchNode *item = index.FirstInBox(window);
            if (!item) continue;
            current = item;
            // The layer frame lets Next go on within this index.
            PushFrame(p, -1, -1);
            *out = trans;
            *key = p->first;
            return item;
        }
        if (entered) {
            // Entering made the child the current cell, so its indexes are walked from their
            // first.
            p = cell->indexes.begin();
            resume = Resume{};
            continue;
        }
        // The level is done: back to the reference through which it was entered.
        if (frames.size() <= floor) return nullptr;
        HierFrame frame = frames.front();
        frames.pop_front();
        RestoreFrom(frame);
        p = frame.position;
        // An array frame resumes at the next row of its column, for example element 2, 5 at 2, 6;
        // EnterElement moves on to the next column when the rows run out.
        resume = frame.column >= 0 ? Resume{Resume::kArrayElement, frame.column, frame.row + 1}
                                   : Resume{Resume::kAfterCurrent};
    }
}

Cell *HierIterator::PlacedChild(uint32_t index) const {
    if (index >= library->cells.size()) return nullptr;
    Cell *child = library->cells[index];
    return child && !child->box.IsEmpty() ? child : nullptr;
}

bool HierIterator::EnterReference(Position p, const SRef &ref) {
    Cell *child = PlacedChild(ref.CellIndex());
    if (!child) return false;
    Enter(p, ref, child, -1, -1);
    return true;
}

bool HierIterator::EnterElement(Position p, int c, int r) {
    const ARef &ref = *static_cast<const ARef *>(current->user);
    Cell *child = PlacedChild(ref.CellIndex());
    if (!child) return false;
    ElementRange range = ArrayElementRange(ref, child->box, window);
    // Columns start at the later of c and the range's first; only column c starts at row r, others
    // at the range's first row. For example c = 2, r = 6 with rows 0..5 skips column 2 and enters
    // column 3 at row 0.
    for (int col = c > range.c0 ? c : range.c0; col <= range.c1; ++col) {
        int first = col == c && r > range.r0 ? r : range.r0;
        for (int row = first; row <= range.r1; ++row) {
            if (!ElementMeetsWindow(ref, col, row, child->box, window)) continue;
            Enter(p, ElementTrans(ref, col, row), child, col, row);
            return true;
        }
    }
    return false;
}

// More than cells + 1 frames means some cell places itself; the cell of the reference at current
// is named.
void HierIterator::Enter(Position p, const Trans &element, Cell *child, int c, int r) {
    // More levels than cells: some cell places itself.
    if (frames.size() > library->cells.size() + 1)
        ThrowReferenceCycle(
            *library, static_cast<int32_t>(static_cast<const SRef *>(current->user)->CellIndex()));
    // The frame is pushed before any state changes, so it records the parent level; the window is
    // mapped into the child before the trans is composed.
    PushFrame(p, c, r);
    window = WindowInChild(element, window);
    trans = ComposePlacement(trans, element);
    // Once a magnifying reference is passed, every level below stays marked.
    magnified = magnified || element.HasMag();
    cell = child;
    PrepareCell();
}

void HierIterator::PushFrame(Position p, int c, int r) {
    HierFrame frame;
    frame.trans = trans;
    frame.cell = cell;
    frame.window = window;
    frame.position = p;
    frame.cursor = current;
    frame.column = c;
    frame.row = r;
    frame.magnified = magnified;
    frames.push_front(frame);
}

void HierIterator::RestoreFrom(const HierFrame &frame) {
    cell = frame.cell;
    window = frame.window;
    trans = frame.trans;
    current = frame.cursor;
    magnified = frame.magnified;
}

bool HierIterator::IsReferenceFrame(const HierFrame &frame) const {
    // A frame is a reference frame by the key of its index position: one through which a level was
    // entered, or a stop-cell item.
    return IsReferenceIndexKey(frame.position->first);
}
