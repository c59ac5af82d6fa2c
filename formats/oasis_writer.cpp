/*
 * Writes a library's cells as one uncompressed OASIS stream into a temporary file, which replaces
 * the target only when Close commits it. Open writes the magic bytes and START and sizes the
 * per-slot tables. Write then names every cell with area, writes the text strings and writes one
 * CELL per numbered cell from its stored records. Begin, WriteCellInWindow and Finish build the
 * same kind of file from windowed cells through WindowSink and write the names last. Shapes go
 * through WriteShape and WriteOutline, which turn each stored outline and its placements into one
 * geometry record with a g-list repetition. The modal members mirror what a reader holds, so a
 * field is written only when its value changes, and ResetModals must run after every CELL record.
 */
#include "formats/oasis_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/error.h"
#include "formats/cell_window.h"
#include "formats/oasis_records.h"
#include "formats/oasis_shape_records.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/cell_stream.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"

namespace o = oasis_out;

namespace {

constexpr ErrorDomain kDomain = ErrorDomain::OasisOut;
// Out of the range of every field: the modal value a reader has not been given.
constexpr int64_t kUnset = INT64_MIN;

// The vertices of an outline relative to its reference point, vertex 0 at (0, 0), as the
// library stores them: modulo 2^32.
std::vector<Point> StoredVertices(const DBPolygon &outline) {
    std::vector<Point> v;
    const int n = outline.VertexCount();
    v.reserve(static_cast<size_t>(n));
    int32_t x = 0, y = 0;
    int cursor = 0;
    // Vertex 0 is the reference point and is not read from the outline. The walk starts at index 1
    // with cursor, x and y at zero, and these three carry over from one NextVertex call to the
    // next.
    v.emplace_back(0, 0);
    for (int i = 1; i < n; ++i) {
        outline.NextVertex(i, cursor, x, y);
        v.emplace_back(x, y);
    }
    return v;
}

// The vertices as the outline placed at `at` has them: a stored vertex v lies at at + v
// wrapped to int32, so it is that less `at`, whatever multiple of 2^32 the store dropped.
std::vector<Displacement> VerticesAt(const std::vector<Point> &stored, const Point &at) {
    std::vector<Displacement> v;
    v.reserve(stored.size());
    // Example: at.x = 2147483638 plus a stored x of 20 is 2147483658, which Wrap32 turns into
    // -2147483638. Less at.x, that gives -4294967276, the stored 20 minus 2^32; placed at (0, 0),
    // the same vertex reads 20.
    for (const Point &p : stored)
        v.emplace_back(int64_t{Wrap32(int64_t{at.x} + p.x)} - at.x,
                       int64_t{Wrap32(int64_t{at.y} + p.y)} - at.y);
    return v;
}

// Whether every placement has the vertices as stored: no placed vertex wraps, which holds for
// every outline within 2^31 of its reference point.
bool ReadAsStored(const std::vector<Point> &stored, const std::vector<Point> &placements) {
    // The box starts at (0, 0), which is vertex 0, and grows over the stored vertices. A placement
    // passes when the box moved by it stays inside int32, and the sums are taken in int64 so they
    // cannot overflow themselves. Example: a box reaching x = 20 fails at at.x = 2147483638, since
    // 2147483658 > INT32_MAX.
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const Point &p : stored) {
        x1 = std::min<int64_t>(x1, p.x), x2 = std::max<int64_t>(x2, p.x);
        y1 = std::min<int64_t>(y1, p.y), y2 = std::max<int64_t>(y2, p.y);
    }
    for (const Point &at : placements)
        if (at.x + x1 < INT32_MIN || at.x + x2 > INT32_MAX || at.y + y1 < INT32_MIN ||
            at.y + y2 > INT32_MAX)
            return false;
    return true;
}

}  // namespace

void OasisWriter::ResetModals() {
    // Positions start at 0, as a reader sets them at each CELL. Layer, datatype, text layer and
    // type, width, height and trapezoid type start unset, so the first record in the cell that
    // uses each one writes it.
    layer_ = datatype_ = textlayer_ = texttype_ = geometryW_ = geometryH_ = ctrapezoidType_ =
        kUnset;
    textX_ = textY_ = placementX_ = placementY_ = geometryX_ = geometryY_ = 0;
}

uint8_t OasisWriter::Modal(int64_t &modal, int64_t value, uint8_t bit) {
    // Example: with layer_ at 5, a value of 5 returns 0 and the field is left out. A value of 6
    // stores 6 and returns the bit, so the caller writes the field. kUnset matches no value a
    // caller passes, so an unset modal always writes.
    if (modal == value) return 0;
    modal = value;
    return bit;
}

OasisWriter::OasisWriter() = default;
OasisWriter::~OasisWriter() = default;

void OasisWriter::Open(LibraryDatabase &library, const std::string &path) {
    library_ = &library;
    // The AtomicFile hands its temporary file to out_ through AssignTemp, with no compression.
    // Nothing reaches `path` until Close calls Commit.
    target_ = std::make_unique<AtomicFile>(path, path, kDomain);
    target_->AssignTemp(out_, false);
    if (!out_.Open()) throw SystemError(("Cannot open file " + path + "!").c_str(), kDomain, errno);
    // Every per-slot table is sized to the library's cell count. Numbers start at -1 (no number
    // yet), and the windowed flags start at 0.
    numbers_.assign(library.cells.size(), -1);
    nextNumber_ = 0;
    written_.assign(library.cells.size(), 0);
    referenced_.assign(library.cells.size(), 0);
    out_.WriteBytes(kOasisMagic, 13);
    o::Id(out_, OasisRecordId::Start);
    o::String(out_, "1.0");
    // The START unit is 1e-6 / dbUnit; for example, a dbUnit of 1e-9 writes 1000.
    o::Real(out_, 1e-6 / library.dbUnit);
    // The table offsets come in END.
    o::Unsigned(out_, 1);
}

void OasisWriter::Close() {
    // END follows the last record: twelve zero fields, a string of 240 spaces and a final 0. out_
    // must be closed before Commit so that the renamed file is complete, and target_ is reset once
    // committed.
    o::Id(out_, OasisRecordId::End);
    for (int i = 0; i < 12; ++i) o::Unsigned(out_, 0);
    o::String(out_, std::string(240, ' '));
    o::Unsigned(out_, 0);
    out_.Close();
    target_->Commit();
    target_.reset();
}

void OasisWriter::Write(LibraryDatabase &library, const std::string &path) {
    try {
        // The order is fixed. WriteNames gives every cell with area its number before any CELL is
        // written, so placements and names agree. Then come the text strings, then the numbered
        // cells in slot order; WriteCell opens each one's data, and CloseCellData closes them all
        // together.
        Open(library, path);
        WriteNames();
        WriteTextStrings();
        for (size_t i = 0; i < library.cells.size(); ++i)
            if (numbers_[i] >= 0) WriteCell(static_cast<int32_t>(i));
        library.CloseCellData();
        Close();
    } catch (...) {
        // On any exception, the cell data and out_ are closed with their own Errors swallowed, so
        // the exception that stopped the write is the one rethrown. target_ is reset without
        // Commit, so the target is not replaced.
        try {
            library.CloseCellData();
        } catch (const Error &) {
        }
        try {
            out_.Close();
        } catch (const Error &) {
        }
        target_.reset();
        throw;
    }
}

int64_t OasisWriter::TextNumber(int32_t textIndex) const {
    const std::vector<const std::string *> &table = library_->textTable;
    // A negative, out-of-range or empty slot, or a string absent from textMap, keeps its own index
    // as its number. Example: if slots 3 and 7 both hold "VDD" and textMap maps it to 3,
    // TextNumber(7) = 3, so texts at slot 7 refer to the string written at 3.
    if (textIndex < 0 || static_cast<size_t>(textIndex) >= table.size() || !table[textIndex])
        return textIndex;
    auto it = library_->textMap.find(*table[textIndex]);
    return it == library_->textMap.end() ? textIndex : it->second;
}

int64_t OasisWriter::NumberOf(size_t index) {
    // Numbers are handed out 0, 1, 2… in order of first use. In Write that is slot order, since
    // WriteNames numbers every cell first; in a windowed file it is the order of first CELL or
    // first placement. The name is checked before the number is given, so a bad name throws before
    // any record names the cell.
    if (numbers_[index] >= 0) return numbers_[index];
    const Cell *cell = library_->cells[index];
    const std::string name = cell && cell->name ? *cell->name : std::string();
    if (!o::IsNString(name))
        throw Error(("Cell name \"" + name + "\" of cell #" + std::to_string(index) +
                     " is not a valid OASIS name")
                        .c_str(),
                    kDomain);
    return numbers_[index] = nextNumber_++;
}

void OasisWriter::WriteCellName(size_t index) {
    o::Id(out_, OasisRecordId::CellName);
    o::String(out_, *library_->cells[index]->name);
    // Precondition: the slot already has a number, which becomes the CELLNAME's reference number.
    o::Unsigned(out_, static_cast<uint32_t>(numbers_[index]));
}

void OasisWriter::WriteNames() {
    const std::vector<Cell *> &cells = library_->cells;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell *cell = cells[i];
        // A null cell, or one whose box is empty or inverted (x2 <= x1 or y2 <= y1), gets no
        // number, name or CELL.
        if (!cell || cell->box.x2 <= cell->box.x1 || cell->box.y2 <= cell->box.y1) continue;
        NumberOf(i);
        WriteCellName(i);
    }
}

void OasisWriter::WriteTextStrings() {
    for (size_t i = 0; i < library_->textTable.size(); ++i) {
        const std::string *text = library_->textTable[i];
        // A string held at two indexes (a load that met its number before its string) is
        // written once, under the index that finds it.
        if (!text || TextNumber(static_cast<int32_t>(i)) != static_cast<int64_t>(i)) continue;
        if (!o::IsAString(*text))
            throw Error(("Text \"" + *text + "\" is not a valid OASIS string").c_str(), kDomain);
        o::Id(out_, OasisRecordId::TextString);
        o::String(out_, *text);
        // A string's reference number is its table index, the same number TextNumber yields for
        // every slot that holds it.
        o::Unsigned(out_, static_cast<uint32_t>(i));
    }
}

// ---- windowed files ----

class OasisWriter::WindowSink : public CellWindowSink {
  public:
    // The sink turns each WalkCellInWindow callback into a record of the CELL that
    // WriteCellInWindow opened. Each layer key passes through map_ before it is split into layer
    // and datatype.
    WindowSink(OasisWriter &writer, const std::map<int32_t, int32_t> *map)
        : w_(writer), map_(map) {}
    void Shape(int32_t key, const DBPolygon &outline,
               const std::vector<Point> &placements) override {
        key = Mapped(key);
        w_.WriteShape(outline, placements, LayerOfKey(key), DatatypeOfKey(key));
    }
    void Text(const TextEntry &t) override {
        if (w_.ignoreText) return;
        const int32_t key = Mapped(t.key);
        w_.WriteText(LayerOfKey(key), DatatypeOfKey(key), t.x, t.y, t.textIndex);
    }
    void Reference(const SRef &ref) override {
        // Marking the target as referenced lets Finish give it an empty CELL if it never gets one
        // of its own. The cast to ARef relies on IsArray.
        w_.referenced_[ref.CellIndex()] = 1;
        w_.WritePlacement(ref, ref.IsArray() ? static_cast<const ARef *>(&ref) : nullptr);
    }

  private:
    int32_t Mapped(int32_t key) const {
        // A null map, or a key absent from it, leaves the key as it is.
        if (!map_) return key;
        auto it = map_->find(key);
        return it == map_->end() ? key : it->second;
    }
    OasisWriter &w_;
    const std::map<int32_t, int32_t> *map_;
};

void OasisWriter::Begin(LibraryDatabase &library, const std::string &path) {
    // Unlike Write, no names are written here. The cells a windowed file uses are known only at
    // Finish, which writes their names then.
    Open(library, path);
    WriteTextStrings();
}

void OasisWriter::WriteCellInWindow(Cell &cell, const Box &window, const std::set<int32_t> &filter,
                                    const std::map<int32_t, int32_t> *map) {
    // The cell must be the library's own object: its name must look up to a slot holding this very
    // pointer, or Error is thrown. A cell without a name is refused too.
    const int32_t id = cell.name ? library_->CellId(*cell.name) : -1;
    if (id < 0 || static_cast<size_t>(id) >= library_->cells.size() ||
        library_->cells[static_cast<size_t>(id)] != &cell)
        throw Error("The cell to write is not one of the library's", kDomain);
    const size_t index = static_cast<size_t>(id);
    if (written_[index])
        throw Error(("Cell \"" + (cell.name ? *cell.name : std::string()) + "\" of cell #" +
                     std::to_string(index) + " is written twice")
                        .c_str(),
                    kDomain);
    // The flag is set before any record is written, so a second call for the same cell throws even
    // if this call fails partway.
    written_[index] = 1;
    o::Id(out_, OasisRecordId::CellByNumber);
    // NumberOf checks the name and numbers a cell met here for the first time. A cell already
    // placed keeps the number its placement gave it.
    o::Unsigned(out_, static_cast<uint32_t>(NumberOf(index)));
    ResetModals();
    WindowSink sink(*this, map);
    WalkCellInWindow(*library_, cell, window, filter, sink);
}

void OasisWriter::Finish() {
    // Every slot that a placement marked but no WriteCellInWindow wrote gets a CELL record with no
    // content, under the number that placement gave it.
    for (size_t i = 0; i < written_.size(); ++i)
        if (referenced_[i] && !written_[i]) {
            o::Id(out_, OasisRecordId::CellByNumber);
            o::Unsigned(out_, static_cast<uint32_t>(numbers_[i]));
        }
    // Names come last, one CELLNAME per numbered slot. This covers every written and every
    // referenced cell, since both went through NumberOf.
    for (size_t i = 0; i < numbers_.size(); ++i)
        if (numbers_[i] >= 0) WriteCellName(i);
    Close();
}

void OasisWriter::WriteCell(int32_t index) {
    Cell *cell = library_->cells[static_cast<size_t>(index)];
    // The cell's data is opened here and left open; Write closes every cell's data with
    // CloseCellData after the last CELL.
    library_->OpenCellData(cell);
    o::Id(out_, OasisRecordId::CellByNumber);
    o::Unsigned(out_, static_cast<uint32_t>(numbers_[static_cast<size_t>(index)]));
    ResetModals();
    // Records collects the stream's events. An outline is held together with the placements that
    // follow it until Flush writes them as one shape. A new outline, a layer switch, a text, the
    // start of references or the end of the walk triggers that Flush.
    struct Records {
        explicit Records(OasisWriter &writer) : w(writer) {}
        OasisWriter &w;
        bool passes = false;
        int32_t layer = 0, datatype = 0;
        std::unique_ptr<DBPolygon> outline;
        std::vector<Point> placements;

        void Flush() {
            // Nothing is written for a layer the filter drops, or for an outline with no
            // placements. The pending state is cleared in every case.
            if (outline && passes && !placements.empty())
                w.WriteShape(*outline, placements, layer, datatype);
            outline.reset();
            placements.clear();
        }
        void OnLayer(int32_t key) {
            Flush();
            // The filter is tested on the key as stored, before layerMap replaces it, so filter
            // keys name source layers.
            passes = !w.layerFilter || w.layerFilter->count(key) > 0;
            if (w.layerMap) {
                auto it = w.layerMap->find(key);
                if (it != w.layerMap->end()) key = it->second;
            }
            layer = LayerOfKey(key);
            datatype = DatatypeOfKey(key);
        }
        void OnText(int32_t key, int32_t x, int32_t y, uint32_t textIndex) {
            OnLayer(key);
            if (!w.ignoreText && passes)
                w.WriteText(layer, datatype, x, y, static_cast<int32_t>(textIndex));
        }
        void OnShapes(int32_t key) { OnLayer(key); }
        void OnOutline(std::unique_ptr<DBPolygon> polygon) {
            Flush();
            outline = std::move(polygon);
        }
        void OnPlacement(int32_t x, int32_t y) { placements.emplace_back(x, y); }
        void OnReferences() { Flush(); }
        void OnReference(std::unique_ptr<SRef> ref) {
            // A placement of a cell with no number is dropped; these are the cells WriteNames
            // skipped for lacking area. So no placement names a cell without a CELL.
            if (ref->CellIndex() >= w.numbers_.size() || w.numbers_[ref->CellIndex()] < 0) return;
            w.WritePlacement(*ref, ref->IsArray() ? static_cast<const ARef *>(ref.get()) : nullptr);
        }
    } records(*this);
    WalkCellStream(*library_, *cell, records);
    // The stream may end with the last outline's placements, so they are flushed here.
    records.Flush();
}

void OasisWriter::WriteRepetition(const std::vector<Point> &placements) {
    // WriteRepetition is called only with two or more placements: the count field holds size − 2,
    // and the first placement is the record's own position. Example: (0,0), (10,0), (10,5) write
    // count 1 and deltas (10,0), (0,5).
    o::Id(out_, OasisRepetitionType::GList);
    o::Unsigned(out_, static_cast<uint32_t>(placements.size() - 2));
    for (size_t k = 1; k < placements.size(); ++k)
        o::DeltaG(out_, int64_t{placements[k].x} - placements[k - 1].x,
                  int64_t{placements[k].y} - placements[k - 1].y);
}

namespace {

using namespace oasis_info;

}  // namespace

uint8_t OasisWriter::GeometryHead(OasisRecordId id, uint8_t info, int32_t layer, int32_t datatype,
                                  int64_t x, int64_t y, bool repeated) {
    // Layer, datatype, x and y each get their bit only when they differ from the modal value. x
    // and y are written not here but by GeometryTail, after the record's own fields, from the
    // modal values Modal just set.
    info |= Modal(layer_, layer, kLayer) | Modal(datatype_, datatype, kDatatype) |
            Modal(geometryX_, x, kX) | Modal(geometryY_, y, kY);
    if (repeated) info |= kRepetition;
    o::Unsigned(out_, static_cast<uint32_t>(id));
    out_.PutByte(info);
    if (info & kLayer) o::Unsigned(out_, static_cast<uint32_t>(layer));
    if (info & kDatatype) o::Unsigned(out_, static_cast<uint32_t>(datatype));
    return info;
}

void OasisWriter::GeometryTail(uint8_t info, const std::vector<Point> &placements) {
    if (info & kX) o::Signed(out_, static_cast<int32_t>(geometryX_));
    if (info & kY) o::Signed(out_, static_cast<int32_t>(geometryY_));
    if (info & kRepetition) WriteRepetition(placements);
}

void OasisWriter::WriteShape(const DBPolygon &outline, const std::vector<Point> &placements,
                             int32_t layer, int32_t datatype) {
    const std::vector<Point> stored = StoredVertices(outline);
    // When no placement wraps, the vertices read at (0, 0) are the stored ones for every
    // placement, so one record serves them all.
    if (ReadAsStored(stored, placements)) {
        WriteOutline(VerticesAt(stored, Point(0, 0)), placements, layer, datatype);
        return;
    }
    // Each reading with the placements that read it so, in the order they come.
    std::vector<std::pair<std::vector<Displacement>, std::vector<Point>>> readings;
    // Example: an outline with a vertex at stored x = 20, placed at x = 0 and at x = 2147483638,
    // reads two ways. Two records come out, each carrying the placements that read it that way.
    for (const Point &at : placements) {
        std::vector<Displacement> v = VerticesAt(stored, at);
        auto same = std::find_if(readings.begin(), readings.end(),
                                 [&v](const auto &reading) { return reading.first == v; });
        if (same == readings.end())
            readings.emplace_back(std::move(v), std::vector<Point>{at});
        else
            same->second.push_back(at);
    }
    for (const auto &reading : readings)
        WriteOutline(reading.first, reading.second, layer, datatype);
}

void OasisWriter::WriteOutline(const std::vector<Displacement> &v,
                               const std::vector<Point> &placements, int32_t layer,
                               int32_t datatype) {
    // A single placement writes no repetition. With more, the first is the record's position and
    // the rest follow in the g-list.
    const bool repeated = placements.size() > 1;
    const Point at = placements.front();
    const ShapeRecordChoice shape = ChooseShapeRecord(v);
    // The record's position is the first placement moved by the offset the chosen record carries,
    // with the sum taken in int64.
    const int64_t x = int64_t{at.x} + shape.x, y = int64_t{at.y} + shape.y;
    switch (shape.record) {
        case ShapeRecord::Rectangle: {
            // A square's height is its width: the S bit, and the modal height becomes it.
            const bool square = shape.w == shape.h;
            uint8_t sizes = Modal(geometryW_, shape.w, kWidth);
            // Example: a square with w = h = 10, after a rectangle of width 10, writes the S bit
            // alone, with no width or height. geometryH_ becomes 10 because the reader takes the
            // height from the width.
            if (square)
                sizes |= kSquare, geometryH_ = shape.w;
            else
                sizes |= Modal(geometryH_, shape.h, kHeight);
            const uint8_t info =
                GeometryHead(OasisRecordId::Rectangle, sizes, layer, datatype, x, y, repeated);
            if (info & kWidth) o::Unsigned(out_, static_cast<uint32_t>(shape.w));
            if (info & kHeight) o::Unsigned(out_, static_cast<uint32_t>(shape.h));
            GeometryTail(info, placements);
            return;
        }
        case ShapeRecord::CTrapezoid: {
            // The types whose second dimension the reader derives leave it out.
            const int type = shape.ctrapezoidType;
            const bool needsW = type != 20 && type != 21;
            const bool needsH = !(type >= 16 && type <= 19) && type != 22 && type != 23;
            // The trapezoid type is modal like the sizes, so a run of the same type writes it
            // once.
            uint8_t sizes = Modal(ctrapezoidType_, type, kCTrapezoidType);
            if (needsW) sizes |= Modal(geometryW_, shape.w, kWidth);
            if (needsH) sizes |= Modal(geometryH_, shape.h, kHeight);
            const uint8_t info =
                GeometryHead(OasisRecordId::CTrapezoid, sizes, layer, datatype, x, y, repeated);
            if (info & kCTrapezoidType) o::Unsigned(out_, static_cast<uint32_t>(type));
            if (info & kWidth) o::Unsigned(out_, static_cast<uint32_t>(shape.w));
            if (info & kHeight) o::Unsigned(out_, static_cast<uint32_t>(shape.h));
            // Readers differ on whether the derived dimension becomes the modal value
            // (klayout's does): the next record that needs it writes it.
            if (!needsW) geometryW_ = kUnset;
            if (!needsH) geometryH_ = kUnset;
            GeometryTail(info, placements);
            return;
        }
        case ShapeRecord::Trapezoid: {
            // A zero deltaA picks the form that writes only deltaB, and a zero deltaB the form
            // that writes only deltaA. When both are zero, the first test wins. Example: deltaA 0
            // and deltaB 5 write just 5.
            const OasisRecordId id = shape.deltaA == 0   ? OasisRecordId::TrapezoidDeltaB
                                     : shape.deltaB == 0 ? OasisRecordId::TrapezoidDeltaA
                                                         : OasisRecordId::Trapezoid;
            const uint8_t sizes =
                Modal(geometryW_, shape.w, kWidth) | Modal(geometryH_, shape.h, kHeight);
            const uint8_t info = GeometryHead(id, sizes, layer, datatype, x, y, repeated);
            if (info & kWidth) o::Unsigned(out_, static_cast<uint32_t>(shape.w));
            if (info & kHeight) o::Unsigned(out_, static_cast<uint32_t>(shape.h));
            if (id != OasisRecordId::TrapezoidDeltaB) o::Signed(out_, shape.deltaA);
            if (id != OasisRecordId::TrapezoidDeltaA) o::Signed(out_, shape.deltaB);
            GeometryTail(info, placements);
            return;
        }
        case ShapeRecord::Polygon:
            WritePolygonRecord(v, placements, layer, datatype);
            return;
    }
}

void OasisWriter::WritePolygonRecord(const std::vector<Displacement> &v,
                                     const std::vector<Point> &placements, int32_t layer,
                                     int32_t datatype) {
    const Point at = placements.front();
    // The point list is never compared with a modal value: kPointList is always set and the list
    // is always written.
    const uint8_t info = GeometryHead(OasisRecordId::Polygon, kPointList, layer, datatype, at.x,
                                      at.y, placements.size() > 1);
    // Every point list starts at the outline's first vertex; the closing edge is implied.
    switch (ChoosePointListForm(v)) {
        case PointListForm::Manhattan:
            // Every other vertex implied, the last one too.
            o::Unsigned(out_, 0);
            // Example: (0,0), (10,0), (10,5), (0,5) writes count 2 and deltas 10 then 5, with odd
            // indexes stepping in x and even ones in y. The reader derives the last vertex, (0,5),
            // itself.
            o::Unsigned(out_, static_cast<uint32_t>(v.size() - 2));
            for (size_t i = 1; i + 1 < v.size(); ++i)
                o::Delta1(out_, i % 2 == 1 ? v[i].x - v[i - 1].x : v[i].y - v[i - 1].y);
            break;
        case PointListForm::Diagonal:
            // Type 3 and type 4 lists give every vertex after the first as a delta from the one
            // before it; only the closing edge is left out.
            o::Unsigned(out_, 3);
            o::Unsigned(out_, static_cast<uint32_t>(v.size() - 1));
            for (size_t i = 1; i < v.size(); ++i)
                o::Delta3(out_, v[i].x - v[i - 1].x, v[i].y - v[i - 1].y);
            break;
        case PointListForm::AnyAngle:
            o::Unsigned(out_, 4);
            o::Unsigned(out_, static_cast<uint32_t>(v.size() - 1));
            for (size_t i = 1; i < v.size(); ++i)
                o::DeltaG(out_, v[i].x - v[i - 1].x, v[i].y - v[i - 1].y);
            break;
    }
    GeometryTail(info, placements);
}

void OasisWriter::WriteText(int32_t layer, int32_t texttype, int32_t x, int32_t y,
                            int32_t textIndex) {
    // The string is always given, by its reference number from TextNumber. Layer, type and
    // position are written only when they change.
    uint8_t info = kTextGiven | kTextByNumber;
    info |= Modal(textX_, x, kTextX) | Modal(textY_, y, kTextY) |
            Modal(texttype_, texttype, kTextType) | Modal(textlayer_, layer, kTextLayer);
    o::Id(out_, OasisRecordId::Text);
    out_.PutByte(info);
    o::Unsigned(out_, static_cast<uint32_t>(TextNumber(textIndex)));
    if (info & kTextLayer) o::Unsigned(out_, static_cast<uint32_t>(layer));
    if (info & kTextType) o::Unsigned(out_, static_cast<uint32_t>(texttype));
    if (info & kTextX) o::Signed(out_, x);
    if (info & kTextY) o::Signed(out_, y);
}

void OasisWriter::WritePlacement(const SRef &ref, const ARef *array) {
    static const int kQuarterTurns[8] = {0, 1, 2, 3, 2, 3, 0, 1};
    // Only the low three bits of the code count. Codes 4 to 7 are flipped, and each code's quarter
    // turns come from the table.
    const int code = ref.code & 7;
    const bool flip = code >= 4;
    const int turns = kQuarterTurns[code];
    const double mag = ref.mag;
    // A magnification within this tolerance of 1 takes the plain placement record, with the turns
    // in its info bits. Any other magnification takes the magnified record, with the magnification
    // and the angle (90 degrees per turn) written as reals.
    const bool unit = std::fabs(mag - 1) <= 1.1920928955078125e-07;
    // The lattice: column vector P, row vector Q, as the library places the elements.
    int64_t n = 1, m = 1;
    int64_t px = 0, py = 0, qx = 0, qy = 0;
    if (array) {
        n = array->cols;
        m = array->rows;
        // For an odd code the steps swap axes: P takes rowStep along y and Q takes colStep along
        // x, while n still counts columns and m rows.
        if (code & 1) {
            py = array->rowStep;
            qx = array->colStep;
        } else {
            px = array->colStep;
            qy = array->rowStep;
        }
        // Counts below 1 are taken as 1, so an array with a count of 0 places one element along
        // that direction.
        if (n < 1) n = 1;
        if (m < 1) m = 1;
    }
    const bool repeated = n * m > 1;
    uint8_t info = kCellGiven | kCellByNumber | (flip ? kFlip : 0);
    info |= Modal(placementX_, ref.x, kPlacementX) | Modal(placementY_, ref.y, kPlacementY);
    if (repeated) info |= kPlacementRepetition;
    if (unit) {
        info |= static_cast<uint8_t>(turns << 1);
        o::Id(out_, OasisRecordId::Placement);
    } else {
        info |= kMagnification | (turns ? kAngle : 0);
        o::Id(out_, OasisRecordId::PlacementMagnified);
    }
    out_.PutByte(info);
    // NumberOf numbers a cell first placed here, so Finish will name it.
    o::Unsigned(out_, static_cast<uint32_t>(NumberOf(ref.CellIndex())));
    if (!unit) {
        o::Real(out_, mag);
        if (turns) o::Real(out_, 90.0 * turns);
    }
    if (info & kPlacementX) o::Signed(out_, ref.x);
    if (info & kPlacementY) o::Signed(out_, ref.y);
    if (!repeated) return;
    // Grids on the axes with steps that are not negative are types 1-3 (their spaces are
    // unsigned); every other lattice is type 8 or 9 with g-deltas, which carry signs.
    const bool xFirst = py == 0 && qx == 0 && px >= 0 && qy >= 0;
    const bool yFirst = px == 0 && qy == 0 && py >= 0 && qx >= 0;
    if (xFirst || yFirst) {
        const int64_t cols = xFirst ? n : m, rows = xFirst ? m : n;
        const int64_t xs = xFirst ? px : qx, ys = xFirst ? qy : py;
        // With one row the grid is a row along x; with one column it is a column along y;
        // otherwise it is a matrix.
        if (rows == 1) {
            o::Id(out_, OasisRepetitionType::Row);
            o::Unsigned(out_, static_cast<uint32_t>(cols - 2));
            o::Unsigned(out_, static_cast<uint32_t>(xs));
        } else if (cols == 1) {
            o::Id(out_, OasisRepetitionType::Column);
            o::Unsigned(out_, static_cast<uint32_t>(rows - 2));
            o::Unsigned(out_, static_cast<uint32_t>(ys));
        } else {
            o::Id(out_, OasisRepetitionType::Matrix);
            o::Unsigned(out_, static_cast<uint32_t>(cols - 2));
            o::Unsigned(out_, static_cast<uint32_t>(rows - 2));
            o::Unsigned(out_, static_cast<uint32_t>(xs));
            o::Unsigned(out_, static_cast<uint32_t>(ys));
        }
        return;
    }
    // At this point a step is negative or off its axis. If one count is 1, the other is above 1
    // and the single stepping vector is written as one g-delta; otherwise both vectors are
    // written.
    if (m == 1 || n == 1) {
        o::Id(out_, OasisRepetitionType::GRow);
        o::Unsigned(out_, static_cast<uint32_t>((m == 1 ? n : m) - 2));
        if (m == 1)
            o::DeltaG(out_, px, py);
        else
            o::DeltaG(out_, qx, qy);
        return;
    }
    o::Id(out_, OasisRepetitionType::GMatrix);
    o::Unsigned(out_, static_cast<uint32_t>(n - 2));
    o::Unsigned(out_, static_cast<uint32_t>(m - 2));
    o::DeltaG(out_, px, py);
    o::DeltaG(out_, qx, qy);
}
