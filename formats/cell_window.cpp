/*
 * Hands a writer what of one cell a window keeps, through a CellWindowSink. When the cell's box
 * lies inside the window, the shape lists and text list are walked directly. Otherwise each
 * layer's search index yields its items in the window, and placements crossing the border are
 * tested by clipping a moved copy of their outline. References always come from the cell's
 * reference index, and arrays are trimmed per axis to the block of elements that meet the window.
 */
#include "formats/cell_window.h"

#include "core/db_search.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"

namespace {

// Inclusive on every side, so a box lying on the window's border still counts as inside.
bool Inside(const Box &b, const Box &window) {
    return window.x1 <= b.x1 && b.x2 <= window.x2 && window.y1 <= b.y1 && b.y2 <= window.y2;
}

// The indexes of one array axis whose placed element box meets the window strictly along
// that axis: the element's extent is [lo + k step, hi + k step].
bool AxisRange(int64_t lo, int64_t hi, int64_t step, int count, int32_t wlo, int32_t whi,
               int &first, int &last) {
    // Example: lo 0, hi 10, step 20, count 5, window 15..45 gives extents 0..10 (out), 20..30 and
    // 40..50 (in), 60..70 (out), so first 1, last 2.
    first = -1;
    last = -1;
    for (int k = 0; k < count; ++k) {
        // The step is 64-bit, so the products stay in 64 bits and far elements of a long array do
        // not wrap.
        const int64_t a = lo + k * step, b = hi + k * step;
        if (wlo < b && a < whi) {
            if (first < 0) first = k;
            last = k;
        }
    }
    return first >= 0;
}

// Whether the outline placed at `p` keeps some area inside the window.
bool MeetsWindow(const DBPolygon &outline, const Placement &p, const Box &window) {
    PointList copy;
    outline.ToPointList(copy);
    // The copy is moved to the placement, so the clip works in the cell's own coordinates.
    for (PointNode *v = copy.head; v; v = v->listNext) {
        v->x = Wrap32(static_cast<int64_t>(p.x) + v->x);
        v->y = Wrap32(static_cast<int64_t>(p.y) + v->y);
    }
    ClipToBox(copy, window, false);
    // A clip that leaves only a zero-area sliver along the border counts as not meeting the
    // window.
    const bool meets = copy.head != nullptr && copy.Area() != 0;
    copy.Clear();
    return meets;
}

void WalkReferences(const LibraryDatabase &library, Cell &cell, const Box &window,
                    CellWindowSink &sink) {
    auto refs = cell.indexes.find(kReferenceKey);
    if (refs == cell.indexes.end()) return;
    DBSearch &index = refs->second;
    for (DBSearchNode *item = index.FirstInBox(window); item;
         item = index.NextInBox(item, window)) {
        const SRef *ref = static_cast<const SRef *>(item->user);
        // An index item without a reference behind it is passed over.
        if (!ref) continue;
        const uint32_t child = ref->CellIndex();
        if (child >= library.cells.size() || !library.cells[child] ||
            library.cells[child]->box.IsEmpty())
            continue;
        if (!ref->IsArray()) {
            sink.Reference(*ref);
            continue;
        }
        const ARef &array = static_cast<const ARef &>(*ref);
        // Element (c, r) is the placed child box moved by its offset; x depends on one index
        // and y on the other, so the elements meeting the window form a block.
        Box placed = library.cells[child]->box;
        // The child box is oriented and magnified with a zero offset, so the array origin is added
        // afterwards in 64 bits.
        TransformBox(Trans(0, 0, array.code, array.mag), placed);
        const int64_t x0 = static_cast<int64_t>(array.x) + placed.x1;
        const int64_t x1 = static_cast<int64_t>(array.x) + placed.x2;
        const int64_t y0 = static_cast<int64_t>(array.y) + placed.y1;
        const int64_t y1 = static_cast<int64_t>(array.y) + placed.y2;
        int cFirst, cLast, rFirst, rLast;
        // The code's low bit chooses which count and step are tested against which window axis;
        // both axes must yield a range or the array is dropped.
        const bool any = (array.code & 1) == 0 ? AxisRange(x0, x1, array.colStep, array.cols,
                                                           window.x1, window.x2, cFirst, cLast) &&
                                                     AxisRange(y0, y1, array.rowStep, array.rows,
                                                               window.y1, window.y2, rFirst, rLast)
                                               : AxisRange(y0, y1, array.rowStep, array.cols,
                                                           window.y1, window.y2, cFirst, cLast) &&
                                                     AxisRange(x0, x1, array.colStep, array.rows,
                                                               window.x1, window.x2, rFirst, rLast);
        if (!any) continue;
        // The trimmed array starts at its first kept element and keeps the original steps, so its
        // elements stay where they were.
        const Point at = array.ElementOffset(cFirst, rFirst);
        const Trans t(at.x, at.y, array.code, array.mag);
        if (cFirst == cLast && rFirst == rLast) {
            sink.Reference(SRef(t, child));
            continue;
        }
        // The narrowed counts never exceed the array's own, so the int16 casts keep them.
        sink.Reference(ARef(t, child, static_cast<int16_t>(cLast - cFirst + 1),
                            static_cast<int16_t>(rLast - rFirst + 1), array.colStep,
                            array.rowStep));
    }
}

}  // namespace

void WalkCellInWindow(const LibraryDatabase &library, Cell &cell, const Box &window,
                      const std::set<int32_t> &filter, CellWindowSink &sink) {
    // An empty filter passes every key.
    auto passes = [&](int32_t key) { return filter.empty() || filter.count(key) > 0; };
    // The vector is reused for every shape, so the walk does not allocate per shape.
    std::vector<Point> placements;
    if (Inside(cell.box, window)) {
        for (const auto &entry : cell.shapeLists) {
            if (!passes(entry.first)) continue;
            for (const Shape *s = entry.second.head; s; s = s->next) {
                placements.clear();
                for (const Placement *p = s->placements.head; p; p = p->next)
                    placements.emplace_back(p->x, p->y);
                if (!placements.empty()) sink.Shape(entry.first, *s->outline, placements);
            }
        }
        for (const DListNode *node = cell.texts.head; node; node = node->next) {
            const TextEntry *t = static_cast<const TextEntry *>(node->data);
            if (passes(t->key)) sink.Text(*t);
        }
    } else {
        for (auto &entry : cell.indexes) {
            // The map is ordered by key, so the reference key and anything above it end the
            // layers.
            if (entry.first >= kReferenceKey) break;
            if (!passes(entry.first)) continue;
            DBSearch &index = entry.second;
            for (DBSearchNode *item = index.FirstInBox(window); item;
                 item = index.NextInBox(item, window)) {
                const Box b = item->GetBox();
                // A point item is a text.
                if (b.x1 == b.x2 && b.y1 == b.y2) {
                    const DListNode *node = static_cast<const DListNode *>(item->user);
                    sink.Text(*static_cast<const TextEntry *>(node->data));
                    continue;
                }
                const Placement *p = static_cast<const Placement *>(item->user);
                const DBPolygon &outline = *p->shape->outline;
                // The cheap box test comes first, so clipping is done only for placements that
                // cross the window border.
                if (!Inside(b, window) && !MeetsWindow(outline, *p, window)) continue;
                placements.assign(1, Point(p->x, p->y));
                sink.Shape(entry.first, outline, placements);
            }
        }
    }
    WalkReferences(library, cell, window, sink);
}
