/*
 * Writes a LibraryDatabase as a GDSII stream through the record layer of GdsRecordWriter.
 * WriteLibraryHeader must run before any other write, because it sets library_, scale_, the date
 * and the written_ and referenced_ flags that the element writers use. Each non-empty cell becomes
 * a structure by walking its stored records: polygons become BOUNDARY, texts become TEXT and
 * references become SREF or AREF, with coordinates scaled and rounded to int32. Polygons above the
 * vertex limit are cut on a grid and merged, halving the tile until each piece fits.
 * WriteEndLibrary adds an empty structure for each cell referenced but not written, then ENDLIB.
 */
#include "formats/gds_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "core/error.h"
#include "core/message.h"
#include "formats/cell_window.h"
#include "formats/ring_walk.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/clipping.h"
#include "geometry/points/point_system.h"
#include "layoutdb/cell_stream.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"

namespace {

[[noreturn]] void Fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The fixed buffer cuts the message to 255 characters; the error is in the GdsOut domain.
void Fail(const char *format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw Error(message, ErrorDomain::GdsOut);
}

// A stored coordinate plus a stored offset: both are kept modulo 2^32.
int32_t Placed(int32_t at, int32_t delta) {
    // The sum is taken in 64 bits before wrapping, so no signed overflow occurs: INT32_MAX plus 1
    // comes out as INT32_MIN.
    return Wrap32(static_cast<int64_t>(at) + delta);
}

// Tile sizes of the chopping stay on a grid of `grid` units.
int64_t SnapToGrid(int64_t t, int64_t grid) {
    // Rounds to the nearest multiple, halves up: with grid 100, 250 gives 300 and 149 gives 100.
    // grid must not be 0.
    if (t % grid == 0) return t;
    return grid * static_cast<int64_t>(std::floor(static_cast<double>(t) / grid + 0.5));
}

}  // namespace

GdsWriter::GdsWriter(const std::string &path, bool gzip) : GdsRecordWriter(path, gzip) {}

// With scale 1, a value already in int32 range passes unchanged; otherwise the product is rounded
// half up and range-checked. With scale 0.001, 1500 gives 2 and -1500 gives -1. A NaN product also
// fails the check.
int32_t GdsWriter::Scaled(int64_t v) const {
    if (scale_ == 1.0 && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
    const double r = std::floor(scale_ * static_cast<double>(v) + 0.5);
    if (!(r >= INT32_MIN && r <= INT32_MAX))
        Fail("Coordinate %lld scaled by %g is out of range", static_cast<long long>(v), scale_);
    return static_cast<int32_t>(r);
}

void GdsWriter::WriteXY(const std::vector<Point> &points) {
    // Each point takes eight bytes, and WriteRecordHeader throws past 65530 data bytes, so one XY
    // holds at most 8191 points.
    WriteRecordHeader(static_cast<int>(points.size() * 8), GDS_INT32, GDS_XY);
    for (const Point &p : points) {
        WriteInt32Swapped(p.x);
        WriteInt32Swapped(p.y);
    }
}

void GdsWriter::WriteShortRecord(int recordType, int16_t value) {
    WriteRecordHeader(2, GDS_INT16, recordType);
    WriteInt16Swapped(value);
}

// The element record has no body; LAYER and the second 16-bit record (DATATYPE, TEXTTYPE or
// BOXTYPE) follow it.
void GdsWriter::WriteElementLayer(int recordType, int16_t layer, int recordType2, int16_t value) {
    WriteRecordHeader(0, GDS_NO_DATA, recordType);
    WriteShortRecord(GDS_LAYER, layer);
    WriteShortRecord(recordType2, value);
}

int32_t GdsWriter::VertexLimit() const {
    // A maxVertice of 0 or below means no user limit, and any limit is capped at
    // kMaxRecordVertices.
    return maxVertice <= 0 ? kMaxRecordVertices : std::min(maxVertice, kMaxRecordVertices);
}

// The map, when given, replaces the key before it is split; keys it lacks are used as they are.
// Both halves are narrowed to int16_t.
void GdsWriter::MappedLayer(int32_t key, const std::map<int32_t, int32_t> *map, int16_t &layer,
                            int16_t &datatype) {
    if (map) {
        auto it = map->find(key);
        if (it != map->end()) key = it->second;
    }
    layer = static_cast<int16_t>(LayerOfKey(key));
    datatype = static_cast<int16_t>(DatatypeOfKey(key));
}

// ---- library and structures ----

void GdsWriter::WriteLibraryHeader(LibraryDatabase &library) {
    // Keeps the library for later lookups and sizes both flag vectors to one entry per cell, all
    // clear.
    library_ = &library;
    scale_ = library.outputScale;
    written_.assign(library.cells.size(), 0);
    referenced_.assign(library.cells.size(), 0);
    WriteShortRecord(GDS_HEADER, library.streamVersion);
    // The time is taken once, and every BGNSTR repeats it through localTime_.
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &localTime_);
    WriteRecordHeader(24, GDS_INT16, GDS_BGNLIB);
    WriteDates(localTime_);
    WriteRecordHeader(static_cast<int>(library.name.size()), GDS_ASCII, GDS_LIBNAME);
    WriteString(library.name);
    WriteRecordHeader(16, GDS_REAL8, GDS_UNITS);
    WriteReal(library.userUnit);
    WriteReal(library.dbUnit);
    PrintMessage("DB unit=%e meter\n", library.dbUnit);
}

// Finds the cell by name and accepts the index only when the library holds this very object there.
// A nameless cell, or another cell with the same name, gives -1.
int32_t GdsWriter::IndexOf(const Cell &cell) const {
    if (!library_ || !cell.name) return -1;
    const int32_t index = library_->CellId(*cell.name);
    if (index < 0 || static_cast<size_t>(index) >= library_->cells.size() ||
        library_->cells[static_cast<size_t>(index)] != &cell)
        return -1;
    return index;
}

// A nameless cell gets an empty STRNAME, and only cells that IndexOf finds are marked written.
void GdsWriter::BeginStructure(const Cell &cell) {
    WriteRecordHeader(24, GDS_INT16, GDS_BGNSTR);
    WriteDates(localTime_);
    const std::string name = cell.name ? *cell.name : std::string();
    WriteRecordHeader(static_cast<int>(name.size()), GDS_ASCII, GDS_STRNAME);
    WriteString(name);
    const int32_t index = IndexOf(cell);
    if (index >= 0 && static_cast<size_t>(index) < written_.size())
        written_[static_cast<size_t>(index)] = 1;
}

// Every cell named by an SREF or AREF but never given a structure gets an empty one, for example a
// cell that Write skipped for its empty box. This way each SNAME has its structure in the file.
void GdsWriter::WriteEndLibrary() {
    for (size_t i = 0; i < referenced_.size() && i < written_.size(); ++i) {
        if (!referenced_[i] || written_[i]) continue;
        BeginStructure(*library_->cells[i]);
        WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDSTR);
    }
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDLIB);
}

// Does not call Close, so the caller commits the file. ENDLIB is written only when every cell
// succeeded.
void GdsWriter::Write(LibraryDatabase &library) {
    WriteLibraryHeader(library);
    try {
        for (Cell *cell : library.cells) {
            if (!cell || cell->box.IsEmpty()) continue;
            try {
                // The cell's stored data must be open before WriteCell walks it.
                library.OpenCellData(cell);
                WriteCell(*cell);
            } catch (const Error &e) {
                // Damage in the stored cell is reported with the cell's name.
                if (e.In(ErrorDomain::LibIn) || e.In(ErrorDomain::BinaryIn))
                    RethrowForCell(e, *cell);
                throw;
            }
        }
        library.CloseCellData();
    } catch (...) {
        // Closing is attempted on every failure too, and its own error is dropped so that the
        // first one propagates.
        try {
            library.CloseCellData();
        } catch (const Error &) {
            // The first failure is the one to report.
        }
        throw;
    }
    WriteEndLibrary();
}

// The walk calls these methods in stream order, and they share state. OnLayer and OnText set
// passes, layer and datatype, and OnOutline keeps the outline. Each OnPlacement then writes that
// outline at its position under the current layer, so an outline must arrive before its
// placements. References ignore the layer filter.
void GdsWriter::WriteCell(const Cell &cell) {
    // Each layer record goes out as it is decoded, those the filter passes under their mapped
    // layer, and each reference as it is read.
    struct RecordWriter {
        explicit RecordWriter(GdsWriter &w) : writer(w) {}

        GdsWriter &writer;
        bool passes = false;
        int16_t layer = 0, datatype = 0;
        std::unique_ptr<DBPolygon> outline;

        void OnLayer(int32_t key) {
            // With no filter every key passes, and the mapped layer is computed even for keys that
            // do not pass.
            passes = !writer.layerFilter || writer.layerFilter->count(key) > 0;
            MappedLayer(key, writer.layerMap, layer, datatype);
        }
        void OnText(int32_t key, int32_t x, int32_t y, uint32_t textIndex) {
            OnLayer(key);
            // A text updates the current layer even when it is not written.
            if (!writer.ignoreText && passes)
                writer.WriteTextEntry(x, y, layer, datatype, static_cast<int32_t>(textIndex));
        }
        void OnShapes(int32_t key) { OnLayer(key); }
        void OnOutline(std::unique_ptr<DBPolygon> polygon) { outline = std::move(polygon); }
        void OnPlacement(int32_t x, int32_t y) {
            if (passes) writer.WriteBoundary(*outline, x, y, layer, datatype);
        }
        void OnReferences() {}
        void OnReference(std::unique_ptr<SRef> ref) {
            if (ref->IsArray())
                writer.WriteARef(static_cast<const ARef &>(*ref));
            else
                writer.WriteSRef(*ref);
        }
    };
    RecordWriter records(*this);
    BeginStructure(cell);
    WalkCellStream(*library_, cell, records);
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDSTR);
}

// Unlike WriteCell, the sink applies no filter itself: filter goes to WalkCellInWindow, and the
// sink only maps the layer and writes each shape once per placement.
void GdsWriter::WriteCellInWindow(Cell &cell, const Box &window, const std::set<int32_t> &filter,
                                  const std::map<int32_t, int32_t> *map) {
    struct Sink : CellWindowSink {
        GdsWriter &w;
        const std::map<int32_t, int32_t> *map;
        Sink(GdsWriter &writer, const std::map<int32_t, int32_t> *m) : w(writer), map(m) {}
        void Shape(int32_t key, const DBPolygon &outline,
                   const std::vector<Point> &placements) override {
            int16_t layer, datatype;
            MappedLayer(key, map, layer, datatype);
            for (const Point &p : placements) w.WriteBoundary(outline, p.x, p.y, layer, datatype);
        }
        void Text(const TextEntry &t) override {
            if (w.ignoreText) return;
            int16_t layer, datatype;
            MappedLayer(t.key, map, layer, datatype);
            w.WriteTextEntry(t.x, t.y, layer, datatype, t.textIndex);
        }
        void Reference(const SRef &ref) override {
            if (ref.IsArray())
                w.WriteARef(static_cast<const ARef &>(ref));
            else
                w.WriteSRef(ref);
        }
    } sink(*this, map);
    BeginStructure(cell);
    WalkCellInWindow(*library_, cell, window, filter, sink);
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDSTR);
}

// ---- elements ----

void GdsWriter::WriteBoundary(const DBPolygon &outline, int32_t x, int32_t y, int16_t layer,
                              int16_t datatype) {
    // Long outlines are first moved to their placement, so chopping works in placed coordinates
    // and WriteRing only scales. Short ones start at the placement, add each decoded offset to it,
    // and repeat the first point to close the ring, so n vertices give n + 1 points.
    const int32_t n = outline.VertexCount();
    if (n > VertexLimit()) {
        PrintMessage("Found %d vertice polygon, chopping...", n);
        PointList rings;
        outline.ToPointList(rings);
        // Chopped where the polygon lies: the tiles start at its box either way.
        for (PointNode *v = rings.head; v; v = v->listNext) {
            v->x = Placed(x, v->x);
            v->y = Placed(y, v->y);
        }
        rings.Orient();
        ChopAndWrite(rings, n, layer, datatype);
        return;
    }
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(n) + 1);
    points.emplace_back(Scaled(x), Scaled(y));
    int cursor = 0;
    int32_t dx = 0, dy = 0;
    for (int i = 1; i < n; ++i) {
        // cursor carries the decoding position between calls. dx and dy are offsets from the
        // placement, applied with wrapping and then scaled.
        outline.NextVertex(i, cursor, dx, dy);
        points.emplace_back(Scaled(Placed(x, dx)), Scaled(Placed(y, dy)));
    }
    points.push_back(points.front());
    WriteElementLayer(GDS_BOUNDARY, layer, GDS_DATATYPE, datatype);
    WriteXY(points);
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
}

// grid is 100 nm in DB units, or 100 without a library. The first tile is the longer side divided
// by vertices/limit + 1, rounded up to the grid. For example, a 1000000-unit side with 20000
// vertices and a limit of 8000 gives 333333, raised to 333400. Each round cuts the last round's
// pieces, merges them into rings and stops once CountRings gives no more than limit.
void GdsWriter::ChopAndWrite(PointList &rings, int32_t vertices, int16_t layer, int16_t datatype) {
    const int32_t limit = VertexLimit();
    PointList pieces, source;
    pieces.Append(rings);
    try {
        const int64_t grid = static_cast<int64_t>(100.0 * (library_ ? library_->unitsPerNm : 1.0));
        if (grid <= 0)
            Fail("Cannot chop a %d vertice polygon: 100 nm is less than one DB unit", vertices);
        const Box box = pieces.BoundingBox();
        const int64_t width = static_cast<int64_t>(box.x2) - box.x1;
        const int64_t height = static_cast<int64_t>(box.y2) - box.y1;
        int64_t tile = std::max(width, height) / (vertices / limit + 1);
        if (tile % grid != 0) {
            const int64_t snapped = SnapToGrid(tile, grid);
            tile = snapped < tile ? snapped + grid : snapped;
        }
        // Chop takes an int32_t tile, and the cap stays on the grid.
        if (tile > INT32_MAX) tile = INT32_MAX / grid * grid;
        int32_t largest = 0;
        for (;;) {
            // A tile that cannot shrink any further would cut the same pieces forever.
            if (tile <= 0)
                Fail("Cannot chop a %d vertice polygon into pieces of at most %d vertices",
                     vertices, limit);
            PrintMessage("iterating w/ %d\n", static_cast<int32_t>(tile));
            source.Append(pieces);
            Chop(source, pieces, static_cast<int32_t>(tile));
            source.Clear();
            MergeEngine::Run(&pieces, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
            largest = pieces.CountRings();
            if (largest <= limit) break;
            // Halving stops making progress at one grid step. With grid 100, a tile of 100 halves
            // to 50, which snaps back to 100, so the tile becomes 0 and the next round throws.
            const int64_t next = SnapToGrid(tile / 2, grid);
            tile = next < tile ? next : 0;
        }
        PrintMessage("  to max %d vertices\n", largest);
        WriteBoundaries(pieces, layer, datatype);
    } catch (...) {
        // Both lists free their nodes before the error leaves.
        pieces.Clear();
        source.Clear();
        throw;
    }
    pieces.Clear();
}

// Follows ringNext around until it returns to start; size only reserves space. The first point is
// repeated to close the boundary.
void GdsWriter::WriteRing(const PointNode *start, int64_t size, int16_t layer, int16_t datatype) {
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(size) + 1);
    const PointNode *node = start;
    do {
        points.emplace_back(Scaled(node->x), Scaled(node->y));
        node = node->ringNext;
    } while (node != start);
    points.push_back(points.front());
    WriteElementLayer(GDS_BOUNDARY, layer, GDS_DATATYPE, datatype);
    WriteXY(points);
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
}

// Walks each unvisited ring once. Rings of up to kMaxRecordVertices go out directly, and longer
// ones are copied into their own lists so they can be chopped after the Visited flags of list are
// cleared. On any failure, release clears the flags and frees the copies.
void GdsWriter::WriteBoundaries(PointList &list, int16_t layer, int16_t datatype) {
    std::vector<PointList> tooLong;
    auto release = [&]() {
        list.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
        for (PointList &ring : tooLong) ring.Clear();
    };
    try {
        for (PointNode *start = list.head; start; start = start->listNext) {
            if (start->flags & PointNode::Visited) continue;
            int64_t size = 0;
            // Open chains and rings of fewer than three vertices enclose nothing.
            if (!WalkRing(start, size) || size < 3) continue;
            if (size <= kMaxRecordVertices) {
                WriteRing(start, size, layer, datatype);
                continue;
            }
            tooLong.emplace_back();
            PointList::CopyRing(tooLong.back(), start);
        }
        list.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
        // Each ring too long for one record is chopped on a grid of its own.
        for (PointList &ring : tooLong) {
            const int32_t size = ring.points;
            PrintMessage("Found %d vertice polygon, chopping...", size);
            ring.Orient();
            ChopAndWrite(ring, size, layer, datatype);
        }
    } catch (...) {
        release();
        throw;
    }
}

void GdsWriter::WriteTextEntry(int32_t x, int32_t y, int16_t layer, int16_t datatype,
                               int32_t textIndex) {
    // An index outside textTable, or one pointing to an empty slot, throws in LibIn, which Write
    // reports with the cell's name.
    if (!library_ || textIndex < 0 ||
        static_cast<size_t>(textIndex) >= library_->textTable.size() ||
        !library_->textTable[static_cast<size_t>(textIndex)])
        throw Error("Text id invalid", ErrorDomain::LibIn);
    // Only position, layer, type and string are set; the other fields of text_, such as
    // presentation, width and code, keep the values they already hold.
    text_.x = x;
    text_.y = y;
    text_.layer = layer;
    text_.textType = datatype;
    text_.text = *library_->textTable[static_cast<size_t>(textIndex)];
    WriteText(text_);
}

// Records go out in this order: LAYER, TEXTTYPE, then PRESENTATION, PATHTYPE and WIDTH only when
// non-zero, then the transform, one XY point, STRING and ENDEL.
void GdsWriter::WriteText(const GdsTextState &text) {
    WriteElementLayer(GDS_TEXT, text.layer, GDS_TEXTTYPE, text.textType);
    if (text.presentation != 0) {
        WriteRecordHeader(2, GDS_BIT_ARRAY, GDS_PRESENTATION);
        WriteInt16Swapped(text.presentation);
    }
    if (text.pathType != 0) WriteShortRecord(GDS_PATHTYPE, text.pathType);
    if (text.width != 0) {
        WriteRecordHeader(4, GDS_INT32, GDS_WIDTH);
        WriteInt32Swapped(text.width);
    }
    // With code 0 and no magnification, WriteTransform writes nothing.
    WriteTransform(Trans(0, 0, text.code, text.mag));
    WriteXY({Point(Scaled(text.x), Scaled(text.y))});
    WriteRecordHeader(static_cast<int>(text.text.size()), GDS_ASCII, GDS_STRING);
    WriteString(text.text);
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
}

// ---- references ----

const std::string &GdsWriter::CellName(uint32_t cell) const {
    if (!library_ || cell >= library_->cells.size() || !library_->cells[cell] ||
        !library_->cells[cell]->name)
        Fail("Reference to an undefined cell %u", cell);
    return *library_->cells[cell]->name;
}

void GdsWriter::NoteReference(uint32_t cell) {
    // Indexes past the flags, which WriteLibraryHeader sized, are ignored.
    if (cell < referenced_.size()) referenced_[cell] = 1;
}

void GdsWriter::WriteSRef(const SRef &ref) {
    // The name is resolved before any byte is written, so a bad reference fails without leaving a
    // partial element.
    const std::string &name = CellName(ref.CellIndex());
    WriteRecordHeader(0, GDS_NO_DATA, GDS_SREF);
    WriteRecordHeader(static_cast<int>(name.size()), GDS_ASCII, GDS_SNAME);
    WriteString(name);
    WriteTransform(ref);
    WriteXY({Point(Scaled(ref.x), Scaled(ref.y))});
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
    // The reference is noted only after the element is complete, for WriteEndLibrary.
    NoteReference(ref.CellIndex());
}

// The three XY points are the origin, the end of the columns and the end of the rows, with each
// product taken in 64 bits before scaling. With cols 3, colStep 10, rows 2, rowStep 20 at the
// origin and an even code, p1 is (30, 0) and p2 is (0, 40); with an odd code, p1 is (0, 60) and p2
// is (20, 0).
void GdsWriter::WriteARef(const ARef &ref) {
    const std::string &name = CellName(ref.CellIndex());
    const int64_t x = ref.x, y = ref.y;
    Point p1, p2;
    if ((ref.code & 1) == 0) {
        p1 = Point(Scaled(x + static_cast<int64_t>(ref.cols) * ref.colStep), Scaled(y));
        p2 = Point(Scaled(x), Scaled(y + static_cast<int64_t>(ref.rows) * ref.rowStep));
    } else {
        p1 = Point(Scaled(x), Scaled(y + static_cast<int64_t>(ref.cols) * ref.rowStep));
        p2 = Point(Scaled(x + static_cast<int64_t>(ref.rows) * ref.colStep), Scaled(y));
    }
    WriteRecordHeader(0, GDS_NO_DATA, GDS_AREF);
    WriteRecordHeader(static_cast<int>(name.size()), GDS_ASCII, GDS_SNAME);
    WriteString(name);
    WriteTransform(ref);
    // COLROW holds columns then rows as 16-bit values.
    WriteRecordHeader(4, GDS_INT16, GDS_COLROW);
    WriteInt16Swapped(ref.cols);
    WriteInt16Swapped(ref.rows);
    WriteXY({Point(Scaled(x), Scaled(y)), p1, p2});
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
    NoteReference(ref.CellIndex());
}

// ---- boxes and paths ----

void GdsWriter::WriteBox(const Box &box, int16_t layer, int16_t boxType) {
    // Five points close the rectangle, going from (x1, y1) through (x2, y1), (x2, y2) and (x1, y2)
    // back to the start.
    const Point a(Scaled(box.x1), Scaled(box.y1)), b(Scaled(box.x2), Scaled(box.y2));
    WriteElementLayer(GDS_BOX, layer, GDS_BOXTYPE, boxType);
    WriteXY({a, Point(b.x, a.y), b, Point(a.x, b.y), a});
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
}

// The same rectangle as in WriteBox, written as a BOUNDARY with a DATATYPE instead of a BOX with a
// BOXTYPE.
void GdsWriter::WriteBoxBoundary(const Box &box, int16_t layer, int16_t datatype) {
    const Point a(Scaled(box.x1), Scaled(box.y1)), b(Scaled(box.x2), Scaled(box.y2));
    WriteElementLayer(GDS_BOUNDARY, layer, GDS_DATATYPE, datatype);
    WriteXY({a, Point(b.x, a.y), b, Point(a.x, b.y), a});
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
}

// A path needs at least 2 points and is not closed, and at most kMaxRecordVertices + 1 points are
// accepted. PATHTYPE and WIDTH are written only when non-zero.
void GdsWriter::WritePath(const GdsPath &path, int16_t layer, int16_t datatype) {
    if (path.points.size() < 2 || path.points.size() > static_cast<size_t>(kMaxRecordVertices) + 1)
        Fail("Path of %d points cannot be written", static_cast<int>(path.points.size()));
    std::vector<Point> points;
    points.reserve(path.points.size());
    for (const Point &p : path.points) points.emplace_back(Scaled(p.x), Scaled(p.y));
    WriteElementLayer(GDS_PATH, layer, GDS_DATATYPE, datatype);
    if (path.pathType != 0) WriteShortRecord(GDS_PATHTYPE, path.pathType);
    if (path.width != 0) {
        WriteRecordHeader(4, GDS_INT32, GDS_WIDTH);
        WriteInt32Swapped(path.width);
    }
    WriteXY(points);
    WriteRecordHeader(0, GDS_NO_DATA, GDS_ENDEL);
}
