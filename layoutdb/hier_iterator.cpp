#include "layoutdb/hier_iterator.h"

#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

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
    current = nullptr;
}

DBSearchNode *HierIterator::First(Trans *out, int32_t *key) {
    bool atReferences = *key == kReferenceStart;
    if (atReferences) *key = 0;
    return Start(atReferences, out, key);
}

DBSearchNode *HierIterator::Next(Trans *out, int32_t *key) {
    if (frames.empty()) return nullptr;
    HierFrame &front = frames.front();
    // The front frame tells where the walk stands; the key on entry is not needed for it (a
    // layer key can itself be 0x4000).
    if (IsReferenceFrame(front)) {
        Position p = front.position;
        frames.pop_front();
        *key = 0;
        if (DBSearchNode *item = ContinueAfterReference(p, out, key)) return item;
        return Climb(out, key);
    }
    DBSearch &index = front.position->second;
    if (DBSearchNode *item = index.NextInBox(front.cursor, front.window)) {
        front.cursor = item;
        current = item;
        *out = front.trans;
        *key = front.position->first;
        return item;
    }
    Position p = front.position;
    frames.pop_front();
    if (DBSearchNode *item = Advance(std::next(p), out, key)) return item;
    return Climb(out, key);
}

DBSearchNode *HierIterator::LeaveCell(Trans *out, int32_t *key) {
    if (frames.empty()) return nullptr;
    frames.pop_front();
    if (frames.empty()) return nullptr;
    RestoreFrom(frames.front());
    return Next(out, key);
}

DBSearchNode *HierIterator::Start(bool atReferences, Trans *out, int32_t *key) {
    LoadCellOnDemand(*library, *cell, true);
    IndexCellOnDemand(*cell);
    Position p = cell->indexes.begin();
    if (atReferences) {
        p = cell->indexes.lower_bound(kReferenceKey);
        if (p != cell->indexes.end() && !IsReferenceIndexKey(p->first)) p = cell->indexes.end();
    }
    return Advance(p, out, key);
}

DBSearchNode *HierIterator::Advance(Position p, Trans *out, int32_t *key) {
    for (; p != cell->indexes.end(); ++p) {
        DBSearch &index = p->second;
        if (index.Count() <= 0) continue;
        if (IsReferenceIndexKey(p->first)) {
            for (DBSearchNode *item = index.FirstInBox(window); item;
                 item = index.NextInBox(item, window)) {
                current = item;
                if (!item->user || item->user == excluded) continue;
                if (DBSearchNode *found = Descend(p, out, key)) return found;
            }
            continue;
        }
        // Indexes above the reference indexes own records: no geometry there.
        if (p->first >= kReferenceKey) continue;
        if (layerFilter && !layerFilter->count(p->first & 0xFFFF)) continue;
        DBSearchNode *item = index.FirstInBox(window);
        if (!item) continue;
        current = item;
        PushFrame(p, -1, -1);
        *out = trans;
        *key = p->first;
        return item;
    }
    return nullptr;
}

DBSearchNode *HierIterator::ContinueAfterReference(Position p, Trans *out, int32_t *key) {
    DBSearch &index = p->second;
    for (DBSearchNode *item = index.NextInBox(current, window); item;
         item = index.NextInBox(item, window)) {
        current = item;
        if (!item->user || item->user == excluded) continue;
        if (DBSearchNode *found = Descend(p, out, key)) return found;
    }
    return Advance(std::next(p), out, key);
}

DBSearchNode *HierIterator::Descend(Position p, Trans *out, int32_t *key) {
    const SRef *ref = static_cast<const SRef *>(current->user);
    uint32_t childIndex = ref->CellIndex();
    if (stopCell >= 0 && childIndex == static_cast<uint32_t>(stopCell)) {
        PushFrame(p, -1, -1);
        *key = p->first;
        return current;
    }
    if (childIndex >= library->cells.size()) return nullptr;
    Cell *child = library->cells[childIndex];
    if (!child || child->box.IsEmpty()) return nullptr;
    if (!ref->IsArray()) return Enter(p, *ref, child, -1, -1, out, key);
    return DescendArray(p, 0, 0, out, key);
}

DBSearchNode *HierIterator::DescendArray(Position p, int c, int r, Trans *out, int32_t *key) {
    DBSearchNode *at = current;
    const ARef &ref = *static_cast<const ARef *>(at->user);
    Cell *child = library->cells[ref.CellIndex()];
    ElementRange range = ArrayElementRange(ref, child->box, window);
    for (int col = c > range.c0 ? c : range.c0; col <= range.c1; ++col) {
        int first = col == c && r > range.r0 ? r : range.r0;
        for (int row = first; row <= range.r1; ++row) {
            if (!ElementMeetsWindow(ref, col, row, child->box, window)) continue;
            if (DBSearchNode *item =
                    Enter(p, ElementTrans(ref, col, row), child, col, row, out, key))
                return item;
        }
    }
    return nullptr;
}

DBSearchNode *HierIterator::Enter(Position p, const Trans &element, Cell *child, int c, int r,
                                  Trans *out, int32_t *key) {
    // More levels than cells: some cell places itself.
    if (frames.size() > library->cells.size() + 1)
        ThrowReferenceCycle(
            *library, static_cast<int32_t>(static_cast<const SRef *>(current->user)->CellIndex()));
    PushFrame(p, c, r);
    window = WindowInChild(element, window);
    trans = ComposePlacement(trans, element);
    cell = child;
    if (DBSearchNode *item = Start(false, out, key)) return item;
    RestoreFrom(frames.front());
    frames.pop_front();
    return nullptr;
}

DBSearchNode *HierIterator::Climb(Trans *out, int32_t *key) {
    while (!frames.empty()) {
        HierFrame frame = frames.front();
        frames.pop_front();
        RestoreFrom(frame);
        if (frame.column >= 0) {
            if (DBSearchNode *item =
                    DescendArray(frame.position, frame.column, frame.row + 1, out, key))
                return item;
        }
        if (DBSearchNode *item = ContinueAfterReference(frame.position, out, key)) return item;
    }
    return nullptr;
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
    frames.push_front(frame);
}

void HierIterator::RestoreFrom(const HierFrame &frame) {
    cell = frame.cell;
    window = frame.window;
    trans = frame.trans;
    current = frame.cursor;
}

bool HierIterator::IsReferenceFrame(const HierFrame &frame) const {
    return IsReferenceIndexKey(frame.position->first);
}
