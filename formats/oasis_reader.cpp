/*
 * Reads an OASIS file into a library through a CellLoader. Read checks the magic and the START
 * record, then walks the top-level records. ReadRecords hands each CELL to ReadCell, whose
 * per-record readers update the modal variables and pass texts, shapes and placements to the
 * loader. Cells and texts can be used by reference number before their CELLNAME or TEXTSTRING
 * record. Such cells and texts are made unnamed and must be named by the END of the file. Repeated
 * elements go through `positions_`, which points at the parsed repetition or at `single_`, a
 * single zero offset. Each expansion is counted against `expansionLimit` and checked against the
 * memory left.
 */
#include "formats/oasis_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/message.h"
#include "formats/gds_records.h"
#include "formats/oasis_shape_records.h"
#include "geometry/outline/path_outline.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/segment.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/layer_key.h"

namespace {

// Adds and clamps at INT32_MAX, so the counters stop at the largest int instead of wrapping. For
// example, INT32_MAX - 1 bumped by 5 gives INT32_MAX.
inline void Bump(int32_t &counter, int64_t by = 1) {
    counter = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, counter + by));
}

// A layer or datatype of the file as the loader takes it: numbers past the int range stay
// out of range.
inline int32_t Saturated(int64_t v) {
    // Clamps upward only. For example, 3000000000 becomes 2147483647, which is still past any
    // valid 16-bit GDSII layer.
    return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
}

// A layer and datatype (or text type) as the load's reports print them.
std::string LayerText(int64_t layer, int64_t type) {
    return "(" + std::to_string(Saturated(layer)) + " " + std::to_string(Saturated(type)) + ")";
}

// The library's names and texts files keep a string a line, and a NUL ends it early in
// every C string.
inline bool HoldsNulOrLineBreak(const std::string &s) {
    // The length 3 is given explicitly because a plain literal would end at its NUL and search for
    // nothing.
    return s.find_first_of(std::string("\0\n\r", 3)) != std::string::npos;
}

// The cell name in the message is where the refused text was used. For a TEXTSTRING it is the cell
// that first used the number.
[[noreturn]] void RefuseText(const char *cell) {
    OasisIn::Fail("Text string holds a NUL byte or a line break in cell %s", cell);
}

}  // namespace

OasisReader::OasisReader(const std::string &path) : in_(path) {
    // One zero offset lets a single element take the same Count/At path as a repetition with one
    // position.
    single_.offsets.emplace_back(0, 0);
}

// ---- the file ----

void OasisReader::Read(LibraryDatabase &library) {
    // `loader` lives only in this call, so `loader_` must not be used outside Read. The counters
    // are reset here so that each file prints its own counts.
    CellLoader loader(library, *this, *this, ErrorDomain::OasisIn);
    loader_ = &loader;
    polygons = paths = boxes = trapezoids = circles = polygons45 = arbitraryAngles = properties = 0;
    try {
        char magic[13];
        // The size is checked first, so a short file gives "Invalid Magic" instead of a failure
        // from the byte read.
        if (in_.Left() < 13) OasisIn::Fail("Invalid Magic");
        in_.Bytes(magic, 13);
        if (std::memcmp(magic, kOasisMagic, 13) != 0) OasisIn::Fail("Invalid Magic");
        ReadStart();
        ReadRecords();
        // A number that only placed cells never got its name: the library names every cell.
        for (const auto &entry : cellNumbers_)
            if (!library.cells[entry.second]->name)
                OasisIn::Fail("Cell reference number %u has no name", entry.first);
        // These are numbers a TEXT record used with no TEXTSTRING after it. The lowest such number
        // is reported, since the map is ordered.
        if (!unnamedTexts_.empty())
            OasisIn::Fail("Text string reference number %u has no TEXTSTRING",
                          unnamedTexts_.begin()->first);
        ReportTotalMemory();
        // The callback prints the element counts. The flag is set when either the arbitrary-angle
        // count or the point/line report count went past `reportLimit`.
        loader.Finish([this] { PrintCounts(); },
                      arbitraryAngles > reportLimit || pointLineReports_ > reportLimit);
    } catch (...) {
        // `loader_` would dangle once `loader` leaves scope, so it is cleared before the exception
        // goes on. The point buffer is emptied as well.
        points_.Clear();
        loader_ = nullptr;
        throw;
    }
    points_.Clear();
    loader_ = nullptr;
}

void OasisReader::PrintCounts() const {
    PrintMessage("  %d texts, %d circle, %d properties\n", texts, circles, properties);
    PrintMessage("  %d polygon, %d path, %d box, %d trapezoid, %d 45, %d arbitrary angles\n",
                 polygons, paths, boxes, trapezoids, polygons45, arbitraryAngles);
}

void OasisReader::Progress() {
    // A size of zero or less would divide by zero.
    if (in_.Size() <= 0) return;
    const double f = static_cast<double>(in_.Tell()) / static_cast<double>(in_.Size());
    // Prints only after the read position moves more than ten points past the last printed value,
    // and never at 99% or more. For example, after 15% the next message needs more than 25%.
    if (f < 0.99 && f > lastProgress_ + 0.1) {
        lastProgress_ = f;
        PrintMessage("%d%% read\n", static_cast<int>(f * 100));
    }
}

void OasisReader::ReadStart() {
    // The record ID must be 1 here. The string that follows is read into `name_` and not kept.
    if (in_.Unsigned() != 1) OasisIn::Fail("Invalid Start");
    in_.String(name_);
    const double unit = in_.Real();
    // 1/unit is taken next, so a zero, negative or non-finite unit is refused.
    if (!std::isfinite(unit) || unit <= 0) OasisIn::Fail("Invalid unit %g in START", unit);
    // One division of whole numbers, not two roundings: 1000 per micron must give the double
    // nearest 1e-9 m, which the GDSII writer encodes as the unit every tool writes.
    loader_->SetUnits(1.0 / unit, 1.0 / (unit * 1e6));
    // When the flag is 0, the twelve unsigned values of the table offsets stand in START and are
    // skipped. Otherwise they stand in END (see ReadEnd).
    offsetFlag_ = in_.Unsigned();
    if (offsetFlag_ == 0)
        for (int i = 0; i < 12; ++i) in_.Unsigned();
}

void OasisReader::ReadEnd() {
    // The last cell has no following CELL record to end it, so END closes it.
    if (inCell_) loader_->EndCell();
    inCell_ = false;
    if (offsetFlag_ != 0)
        for (int i = 0; i < 12; ++i) in_.Unsigned();
    in_.String(name_);
    // A non-zero scheme is followed by four signature bytes. They are read and not compared.
    if (in_.Unsigned() != 0) {
        uint8_t signature[4];
        in_.Bytes(signature, 4);
    }
}

void OasisReader::ReadRecords() {
    // ReadCell returns the ID of the first record it does not handle. The loop takes that ID as it
    // is instead of reading another, so no record is skipped.
    uint32_t id = in_.Unsigned();
    for (;;) {
        switch (static_cast<OasisRecordId>(id)) {
            case OasisRecordId::Pad:
            case OasisRecordId::PropertyRepeated:
                break;
            case OasisRecordId::End:
                ReadEnd();
                return;
            case OasisRecordId::CellNameImplicit:
            case OasisRecordId::CellName:
            case OasisRecordId::TextStringImplicit:
            case OasisRecordId::TextString:
            case OasisRecordId::PropNameImplicit:
            case OasisRecordId::PropName:
            case OasisRecordId::PropStringImplicit:
            case OasisRecordId::PropString:
            case OasisRecordId::LayerName:
            case OasisRecordId::TextLayerName:
            case OasisRecordId::XNameImplicit:
            case OasisRecordId::XName:
                ReadNameRecord(id);
                break;
            case OasisRecordId::CellByNumber:
            case OasisRecordId::CellByName:
                id = ReadCell(id);
                continue;
            case OasisRecordId::Property:
                ReadProperty();
                break;
            case OasisRecordId::CBlock:
                // RejectCBlock always ends in Fail, so the fall into default never runs.
                RejectCBlock();
            default:
                // Element records outside a cell also end up here.
                OasisIn::Fail("Unknown Record ID");
        }
        id = in_.Unsigned();
    }
}

// ---- names ----

void OasisReader::ReadCellNameString() {
    in_.String(name_);
    // Every cell of the library must have a name, and the names file keeps one per line, so empty
    // names and names with a NUL or a line break are refused.
    if (name_.empty()) OasisIn::Fail("Empty cell name");
    if (HoldsNulOrLineBreak(name_)) OasisIn::Fail("Cell name holds a NUL byte or a line break");
}

void OasisReader::ReadNameRecord(uint32_t id) {
    switch (static_cast<OasisRecordId>(id)) {
        case OasisRecordId::CellNameImplicit:
            ReadCellName(false);
            break;
        case OasisRecordId::CellName:
            ReadCellName(true);
            break;
        case OasisRecordId::TextStringImplicit:
            ReadTextString(false);
            break;
        case OasisRecordId::TextString:
            ReadTextString(true);
            break;
        case OasisRecordId::PropNameImplicit:
            // Property names and strings, and X-names, are read only to move past them. Only
            // PROPNAME with a number bumps `properties`.
            in_.String(name_);
            break;
        case OasisRecordId::PropName:
            in_.String(name_);
            in_.Unsigned();
            Bump(properties);
            break;
        case OasisRecordId::PropStringImplicit:
            in_.String(name_);
            break;
        case OasisRecordId::PropString:
            in_.String(name_);
            in_.Unsigned();
            break;
        case OasisRecordId::LayerName:
        case OasisRecordId::TextLayerName:
            ReadLayerName();
            break;
        case OasisRecordId::XNameImplicit:
            in_.Unsigned();
            in_.String(name_);
            break;
        case OasisRecordId::XName:
            in_.Unsigned();
            in_.String(name_);
            in_.Unsigned();
            break;
        default:
            // Only name records come here.
            break;
    }
}

// Implicit numbers count from 0 in record order: three implicit CELLNAME records get 0, 1 and 2. A
// file must use one kind only, so mixing the two kinds fails either way round.
void OasisReader::ReadCellName(bool explicitNumber) {
    ReadCellNameString();
    uint32_t number;
    if (explicitNumber) {
        if (implicitCells_ > 0)
            OasisIn::Fail("CELLNAME records mix implicit and explicit reference numbers");
        explicitCells_ = true;
        number = in_.Unsigned();
    } else {
        if (explicitCells_)
            OasisIn::Fail("CELLNAME records mix implicit and explicit reference numbers");
        if (implicitCells_ > UINT32_MAX) OasisIn::Fail("Too many CELLNAME records");
        number = static_cast<uint32_t>(implicitCells_++);
    }
    auto it = cellNumbers_.find(number);
    if (it == cellNumbers_.end()) {
        // An unseen number takes the cell of that name, which CellIndex finds or makes.
        cellNumbers_.emplace(number, loader_->CellIndex(name_));
        return;
    }
    // The number was seen before, either from a placement or CELL by number, which made an unnamed
    // cell, or from an earlier CELLNAME. Stored names carry `cellNamePrefix`, so the comparison
    // adds it. Repeating the same name is accepted.
    Cell *cell = loader_->Library().cells[it->second];
    const std::string full = cellNamePrefix + name_;
    if (cell->name) {
        if (*cell->name != full) OasisIn::Fail("Cell reference number %u named twice", number);
        return;
    }
    // Names the unnamed cell that CellOfNumber made for this number.
    loader_->NameCell(it->second, name_);
}

void OasisReader::ReadTextString(bool explicitNumber) {
    in_.String(name_);
    uint32_t number;
    if (explicitNumber) {
        if (implicitTexts_ > 0)
            OasisIn::Fail("TEXTSTRING records mix implicit and explicit reference numbers");
        explicitTexts_ = true;
        number = in_.Unsigned();
    } else {
        if (explicitTexts_)
            OasisIn::Fail("TEXTSTRING records mix implicit and explicit reference numbers");
        if (implicitTexts_ > UINT32_MAX) OasisIn::Fail("Too many TEXTSTRING records");
        number = static_cast<uint32_t>(implicitTexts_++);
    }
    // A number whose string was refused never enters `textNumbers_`, so this check catches its
    // second definition.
    if (unstorableTexts_.count(number))
        OasisIn::Fail("Text string reference number %u defined twice", number);
    auto it = textNumbers_.find(number);
    if (it == textNumbers_.end()) {
        // Only a text that uses it makes it the library's: until then it is set aside.
        if (HoldsNulOrLineBreak(name_))
            unstorableTexts_.insert(number);
        else
            textNumbers_.emplace(number, loader_->TextIndex(name_));
        return;
    }
    auto unnamed = unnamedTexts_.find(number);
    // A known number with no pending entry already has a string, so this is a real duplicate. A
    // pending number names its placeholder, and a refused string is reported with the cell that
    // used it.
    if (unnamed == unnamedTexts_.end())
        OasisIn::Fail("Text string reference number %u defined twice", number);
    if (HoldsNulOrLineBreak(name_)) RefuseText(unnamed->second.c_str());
    unnamedTexts_.erase(unnamed);
    loader_->NameText(it->second, name_);
}

void OasisReader::ReadLayerName() {
    in_.String(name_);
    // Reads the name and then two intervals. Type 0 carries no value, types 1 to 3 carry one and
    // type 4 carries two. Any other type fails.
    for (int i = 0; i < 2; ++i) {
        const uint32_t type = in_.Unsigned();
        if (type > 4) OasisIn::Fail("Error in LayerName");
        if (type >= 1) in_.Unsigned();
        if (type == 4) in_.Unsigned();
    }
}

// ---- cells ----

int32_t OasisReader::CellOfNumber(uint32_t number) {
    // Gives each reference number one cell for the whole file. An unknown number gets a new
    // unnamed cell, which a later CELLNAME must name.
    auto it = cellNumbers_.find(number);
    if (it != cellNumbers_.end()) return it->second;
    // Numbers made here are bounded by the records that name them: at least a byte each.
    const int32_t cell = loader_->NewCell();
    cellNumbers_.emplace(number, cell);
    return cell;
}

void OasisReader::BeginCell(uint32_t id) {
    // The previous cell is ended here, since OASIS has no end-of-cell record.
    if (inCell_) loader_->EndCell();
    inCell_ = false;
    Progress();
    if (static_cast<OasisRecordId>(id) == OasisRecordId::CellByNumber) {
        loader_->BeginCell(CellOfNumber(in_.Unsigned()));
    } else {
        ReadCellNameString();
        loader_->BeginCell(name_);
    }
    inCell_ = true;
    // The values a cell starts with; the others keep what the records before left.
    repetition_.type = 0;
    placementX_ = placementY_ = 0;
    // -1 marks a modal value as unset. Required and RequiredSize fail on it with the cell's name.
    layer_ = datatype_ = textlayer_ = texttype_ = -1;
    textX_ = textY_ = 0;
    textString_ = -1;
    geometryX_ = geometryY_ = 0;
    geometryW_ = geometryH_ = -1;
    halfwidth_ = -1;
    ctrapezoidType_ = -1;
    circleRadius_ = -1;
    relative_ = false;
}

// Returns the first record ID that is not a cell element, such as the next CELL or END, for
// ReadRecords to handle.
uint32_t OasisReader::ReadCell(uint32_t id) {
    BeginCell(id);
    for (;;) {
        const uint32_t next = in_.Unsigned();
        switch (static_cast<OasisRecordId>(next)) {
            case OasisRecordId::Pad:
            case OasisRecordId::PropertyRepeated:
                break;
            case OasisRecordId::XYAbsolute:
                // These only switch how ReadXY treats the coordinates of the elements that follow.
                relative_ = false;
                break;
            case OasisRecordId::XYRelative:
                relative_ = true;
                break;
            case OasisRecordId::Placement:
            case OasisRecordId::PlacementMagnified:
                ReadPlacement(next);
                break;
            case OasisRecordId::Text:
                ReadText();
                break;
            case OasisRecordId::Rectangle:
                ReadRectangle();
                break;
            case OasisRecordId::Polygon:
                ReadPolygon();
                break;
            case OasisRecordId::Path:
                ReadPath();
                break;
            case OasisRecordId::Trapezoid:
            case OasisRecordId::TrapezoidDeltaA:
            case OasisRecordId::TrapezoidDeltaB:
                ReadTrapezoid(next);
                break;
            case OasisRecordId::CTrapezoid:
                ReadCTrapezoid();
                break;
            case OasisRecordId::Circle:
                ReadCircle();
                break;
            case OasisRecordId::Property:
                ReadProperty();
                break;
            case OasisRecordId::XElement:
                in_.Unsigned();
                in_.String(name_);
                break;
            case OasisRecordId::XGeometry:
                ReadXGeometry();
                break;
            case OasisRecordId::CBlock:
                RejectCBlock();
            default:
                // The record ID is returned unread, so the caller acts on the record from its
                // start.
                return next;
        }
    }
}

// ---- element fields ----

int64_t OasisReader::RequiredSize(int64_t value, const char *what) const {
    // A negative value is a modal variable the cell never set.
    if (value < 0)
        OasisIn::Fail("Modal %s used before being set in cell %s", what, loader_->CellName());
    return value;
}

int32_t OasisReader::Required(int64_t value, const char *what) const {
    // Clamps large values to INT32_MAX. For example, a layer of 5000000000 becomes INT32_MAX.
    return static_cast<int32_t>(std::min<int64_t>(RequiredSize(value, what), INT32_MAX));
}

void OasisReader::ReadXY(uint8_t info, uint8_t xBit, uint8_t yBit, int32_t &x, int32_t &y) {
    // A coordinate that is absent keeps its modal value. In relative mode the delta is added with
    // 32-bit wrap: x 100 with delta -30 gives 70.
    if (info & xBit) {
        const int32_t v = in_.Signed();
        x = relative_ ? Wrap32(int64_t{x} + v) : v;
    }
    if (info & yBit) {
        const int32_t v = in_.Signed();
        y = relative_ ? Wrap32(int64_t{y} + v) : v;
    }
}

void OasisReader::ReadLayerFields(uint8_t info) {
    if (info & oasis_info::kLayer) layer_ = in_.Unsigned();
    if (info & oasis_info::kDatatype) datatype_ = in_.Unsigned();
}

void OasisReader::Positions(bool repeated) {
    // `positions_` points into a member of this reader, so it stays valid until the next element
    // record.
    if (repeated) {
        in_.Repetition(repetition_);
        positions_ = &repetition_;
    } else {
        positions_ = &single_;
    }
}

void OasisReader::CountExpansion(int64_t n) {
    // `expanded_` is the sum over all repetitions counted so far, not over one element.
    expanded_ += n;
    if (expanded_ > expansionLimit)
        OasisIn::Fail("Repetitions expand to more than %lld positions in cell %s",
                      static_cast<long long>(expansionLimit), loader_->CellName());
}

void OasisReader::CheckRepetition(int64_t n, const char *what, uint64_t each,
                                  const std::string &on) {
    // Asks for memory of n times `each` bytes. The message names the cell, what is made and the
    // layer or placed cell.
    CheckMemoryLeft(std::string("Expanding a repetition in cell ") + loader_->CellName() + on,
                    "make " + CountText(static_cast<double>(n)) + " " + what,
                    static_cast<double>(n) * static_cast<double>(each));
}

void OasisReader::ReadPlacement(uint32_t id) {
    const uint8_t info = in_.Byte();
    // Magnification and angle are not modal: each placement starts from 1 and 0.
    magnification_ = 1;
    angle_ = 0;
    flip_ = (info & oasis_info::kFlip) != 0;
    if (info & oasis_info::kCellGiven) {
        if (info & oasis_info::kCellByNumber) {
            placementCell_ = CellOfNumber(in_.Unsigned());
        } else {
            ReadCellNameString();
            placementCell_ = loader_->CellIndex(name_);
        }
    } else if (placementCell_ < 0) {
        OasisIn::Fail("Modal placement-cell used before being set in cell %s", loader_->CellName());
    }
    if (static_cast<OasisRecordId>(id) == OasisRecordId::Placement) {
        // The quarter-turn bits, shifted down by one, count turns of 90 degrees. A value of 3
        // gives 270.
        angle_ = 90.0 * ((info & oasis_info::kQuarterTurns) >> 1);
    } else {
        if (info & oasis_info::kMagnification) {
            magnification_ = in_.Real();
            if (!std::isfinite(magnification_) || magnification_ <= 0)
                OasisIn::Fail("Invalid magnification %g in cell %s", magnification_,
                              loader_->CellName());
            // Magnifications this close to 1 are stored as 1, so the placement is not counted as
            // magnified.
            if (std::fabs(magnification_ - 1) <= 1.1920928955078125e-07) magnification_ = 1;
        }
        if (info & oasis_info::kAngle) {
            angle_ = in_.Real();
            if (!std::isfinite(angle_))
                OasisIn::Fail("Invalid angle in cell %s", loader_->CellName());
        }
    }
    ReadXY(info, oasis_info::kPlacementX, oasis_info::kPlacementY, placementX_, placementY_);
    // Reads the repetition before storing, because StorePlacements walks `positions_`.
    Positions(info & oasis_info::kPlacementRepetition);
    StorePlacements();
}

void OasisReader::ReadText() {
    const uint8_t info = in_.Byte();
    if (info & oasis_info::kTextGiven) {
        if (info & oasis_info::kTextByNumber) {
            const uint32_t number = in_.Unsigned();
            // A number whose string was refused cannot be used, even before or after its
            // TEXTSTRING.
            if (unstorableTexts_.count(number)) RefuseText(loader_->CellName());
            auto it = textNumbers_.find(number);
            if (it == textNumbers_.end()) {
                // The table may come later: strict-mode writers put every table at the end.
                // Numbers made here are bounded by the records that use them.
                it = textNumbers_.emplace(number, loader_->UnnamedText()).first;
                unnamedTexts_.emplace(number, loader_->CellName());
            }
            textString_ = it->second;
        } else {
            in_.String(name_);
            if (HoldsNulOrLineBreak(name_)) RefuseText(loader_->CellName());
            textString_ = loader_->TextIndex(name_);
        }
    } else if (textString_ < 0) {
        OasisIn::Fail("Modal text-string used before being set in cell %s", loader_->CellName());
    }
    // Text layer, text type and text position are modal values kept apart from those of the
    // geometry records.
    if (info & oasis_info::kTextLayer) textlayer_ = in_.Unsigned();
    if (info & oasis_info::kTextType) texttype_ = in_.Unsigned();
    ReadXY(info, oasis_info::kTextX, oasis_info::kTextY, textX_, textY_);
    Positions(info & oasis_info::kTextRepetition);
    Store(kText);
}

void OasisReader::ReadRectangle() {
    const uint8_t info = in_.Byte();
    ReadLayerFields(info);
    if (info & oasis_info::kWidth) geometryW_ = in_.Unsigned();
    if (info & oasis_info::kHeight) geometryH_ = in_.Unsigned();
    // The square bit copies the width, which may be new or modal, and comes after the width is
    // read.
    if (info & oasis_info::kSquare) geometryH_ = geometryW_;
    ReadXY(info, oasis_info::kX, oasis_info::kY, geometryX_, geometryY_);
    Positions(info & oasis_info::kRepetition);
    Store(kRectangle);
}

void OasisReader::ReadPolygon() {
    const uint8_t info = in_.Byte();
    ReadLayerFields(info);
    if (info & oasis_info::kPointList) {
        // The point list is modal, and `polygonSet_` records that some POLYGON has set it.
        in_.PointList(polygonPoints_, true);
        polygonSet_ = true;
    }
    ReadXY(info, oasis_info::kX, oasis_info::kY, geometryX_, geometryY_);
    Positions(info & oasis_info::kRepetition);
    if (!polygonSet_)
        OasisIn::Fail("Modal polygon-point-list used before being set in cell %s",
                      loader_->CellName());
    Store(kPolygon);
}

void OasisReader::ReadPathExtension() {
    const uint32_t scheme = in_.Unsigned();
    // The start kind is in bits 2–3 and the end kind in bits 0–1. Kind 0 keeps the modal kind, and
    // kind 3 reads an explicit extension. For example, scheme 13 sets start kind 3, reads a value,
    // and sets end kind 1.
    const int start = (scheme >> 2) & 3, end = scheme & 3;
    if (start != 0) startKind_ = start;
    if (start == 3) startExtension_ = in_.Signed();
    if (end != 0) endKind_ = end;
    if (end == 3) endExtension_ = in_.Signed();
}

void OasisReader::ReadPath() {
    const uint8_t info = in_.Byte();
    ReadLayerFields(info);
    if (info & oasis_info::kHalfWidth) halfwidth_ = in_.Unsigned();
    if (info & oasis_info::kExtensions) ReadPathExtension();
    if (info & oasis_info::kPointList) {
        in_.PointList(pathPoints_, false);
        pathSet_ = true;
    }
    ReadXY(info, oasis_info::kX, oasis_info::kY, geometryX_, geometryY_);
    Positions(info & oasis_info::kRepetition);
    if (!pathSet_)
        OasisIn::Fail("Modal path-point-list used before being set in cell %s",
                      loader_->CellName());
    Store(kPath);
}

void OasisReader::ReadTrapezoid(uint32_t id) {
    const uint8_t info = in_.Byte();
    ReadLayerFields(info);
    if (info & oasis_info::kWidth) geometryW_ = in_.Unsigned();
    if (info & oasis_info::kHeight) geometryH_ = in_.Unsigned();
    vertical_ = (info & oasis_info::kVertical) != 0;
    // A DeltaB record reads only b and a DeltaA record reads only a, with the other delta 0. a is
    // assigned first, so the values are read in file order.
    deltaA_ = static_cast<OasisRecordId>(id) == OasisRecordId::TrapezoidDeltaB
                  ? 0
                  : in_.SignedDifference();
    deltaB_ = static_cast<OasisRecordId>(id) == OasisRecordId::TrapezoidDeltaA
                  ? 0
                  : in_.SignedDifference();
    ReadXY(info, oasis_info::kX, oasis_info::kY, geometryX_, geometryY_);
    Positions(info & oasis_info::kRepetition);
    Store(kTrapezoid);
}

void OasisReader::ReadCTrapezoid() {
    const uint8_t info = in_.Byte();
    ReadLayerFields(info);
    if (info & oasis_info::kCTrapezoidType) {
        ctrapezoidType_ = in_.Unsigned();
        // Only types 0 to 25 are known, so any other type fails before it can become modal.
        if (ctrapezoidType_ > 25)
            OasisIn::Fail("Unknown CTRAPEZOID type %lld", static_cast<long long>(ctrapezoidType_));
    }
    if (info & oasis_info::kWidth) geometryW_ = in_.Unsigned();
    if (info & oasis_info::kHeight) geometryH_ = in_.Unsigned();
    // The dimension a type derives becomes the modal value as well, as klayout reads it:
    // files it writes leave that value out of the records that follow.
    const int64_t type = ctrapezoidType_;
    // For example, type 20 with a modal height of 10 sets the width to 20, and type 16 with a
    // width of 8 sets the height to 8.
    if (((type >= 16 && type <= 19) || type == 25) && geometryW_ >= 0) geometryH_ = geometryW_;
    if ((type == 20 || type == 21) && geometryH_ >= 0) geometryW_ = 2 * geometryH_;
    if ((type == 22 || type == 23) && geometryW_ >= 0) geometryH_ = 2 * geometryW_;
    ReadXY(info, oasis_info::kX, oasis_info::kY, geometryX_, geometryY_);
    Positions(info & oasis_info::kRepetition);
    Store(kCTrapezoid);
}

void OasisReader::ReadCircle() {
    const uint8_t info = in_.Byte();
    ReadLayerFields(info);
    if (info & oasis_info::kRadius) circleRadius_ = in_.Unsigned();
    ReadXY(info, oasis_info::kX, oasis_info::kY, geometryX_, geometryY_);
    Positions(info & oasis_info::kRepetition);
    Store(kCircle);
}

void OasisReader::ReadProperty() {
    const uint8_t info = in_.Byte();
    if (info & oasis_info::kPropertyNameGiven) {
        if (info & oasis_info::kPropertyByNumber)
            in_.Unsigned();
        else
            in_.String(name_);
    }
    if (info & oasis_info::kPropertyReuse) return;
    // Up to 14 values are counted in the top four bits. A count of 15 means the count follows as
    // its own number.
    uint32_t count = info >> 4;
    if (count == 15) count = in_.Count("Property value");
    for (uint32_t i = 0; i < count; ++i) in_.PropertyValue();
}

void OasisReader::ReadXGeometry() {
    // Parsed only to move past it, but it still updates the modal layer, datatype and position.
    const uint8_t info = in_.Byte();
    in_.Unsigned();
    ReadLayerFields(info);
    in_.String(name_);
    ReadXY(info, oasis_info::kX, oasis_info::kY, geometryX_, geometryY_);
    if (info & oasis_info::kRepetition) in_.Repetition(repetition_);
}

void OasisReader::RejectCBlock() {
    // The three unsigned values are read before the failure.
    in_.Unsigned();
    in_.Unsigned();
    in_.Unsigned();
    OasisIn::Fail("CBlock not supported yet");
}

// ---- stores ----

void OasisReader::Store(Kind kind) {
    if (kind == kText) {
        const int32_t layer = Required(textlayer_, "textlayer"),
                      type = Required(texttype_, "texttype");
        int32_t key;
        // When TextKey returns false the text is not stored, but the modal values the record set
        // stay.
        if (!loader_->TextKey(layer, type, Point(textX_, textY_), key)) return;
        const int64_t n = positions_->Count();
        if (n > 1) {
            CountExpansion(n);
            CheckRepetition(n, "texts", sizeof(DListNode) + sizeof(TextEntry),
                            " on layer " + LayerText(layer, type));
        }
        // Each position is an offset from the modal text position, added with wrap. The modal
        // position itself does not move.
        for (int64_t k = 0; k < n; ++k) {
            const Point d = positions_->At(k);
            loader_->AddText(key,
                             Point(Wrap32(int64_t{textX_} + d.x), Wrap32(int64_t{textY_} + d.y)),
                             textString_);
        }
        return;
    }
    StoreGeometry(kind);
}

void OasisReader::PointLineReport(Kind kind, const Point &at) {
    // Indexed by Kind, so the word matches the element that gave the point or line.
    static const char *const kWords[] = {"",     "",          "",           "polygon",
                                         "path", "trapezoid", "ctrapezoid", ""};
    loader_->Report(pointLineReports_,
                    "Warning: point/line %s at (%d, %d)nm on layer (%d %d) & cell %s, skip\n",
                    kWords[kind], loader_->Nm(at.x), loader_->Nm(at.y), Saturated(layer_),
                    Saturated(datatype_), loader_->CellName());
}

// Builds the element's outline at the modal geometry position into `points_` and sets
// `outlineStart_` for reports. It returns false when the element reduces to a point or a line,
// which is reported and skipped.
bool OasisReader::BuildOutline(Kind kind) {
    const int64_t x = geometryX_, y = geometryY_;
    std::vector<Point> ring;
    // Coordinates are summed in 64 bits and refused when they leave the int range, not wrapped.
    auto at = [](int64_t px, int64_t py) {
        if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX)
            OasisIn::Fail("Coordinate out of range");
        return Point(static_cast<int32_t>(px), static_cast<int32_t>(py));
    };
    switch (kind) {
        case kPolygon:
            for (const Displacement &p : polygonPoints_) ring.push_back(at(x + p.x, y + p.y));
            outlineStart_ = ring.front();
            // Fewer than three vertices enclose no area.
            if (ring.size() < 3) {
                PointLineReport(kind, ring.front());
                return false;
            }
            break;
        case kPath: {
            if (pathPoints_.size() < 2) OasisIn::Fail("Too few points in Path.");
            const int32_t half = Required(halfwidth_, "path-halfwidth");
            // The width is twice the half-width and must fit an int. A half-width of 1073741824
            // fails.
            if (half > INT32_MAX / 2) OasisIn::Fail("Path half-width %d too large", half);
            if (startKind_ == 0 || endKind_ == 0)
                OasisIn::Fail("Modal path extension used before being set in cell %s",
                              loader_->CellName());
            PathRecord path;
            for (const Displacement &p : pathPoints_) path.points.push_back(at(x + p.x, y + p.y));
            path.width = 2 * half;
            auto extension = [half](int kindOf, int32_t value) {
                return kindOf == 1 ? 0 : kindOf == 2 ? half : value;
            };
            // Flush ends on both sides give type 0, and half-width ends on both sides give type 2.
            // Any other mix is type 3 with explicit extensions, where flush is 0 and half-width is
            // `half`. For example, half 5 with start kind 2 and end kind 3 with value 7 gives
            // begin 5 and end 7.
            if (startKind_ == 1 && endKind_ == 1) {
                path.type = 0;
            } else if (startKind_ == 2 && endKind_ == 2) {
                path.type = 2;
            } else {
                path.type = 3;
                path.beginExtension = extension(startKind_, startExtension_);
                path.endExtension = extension(endKind_, endExtension_);
            }
            PathToPolygon(path, points_);
            // An empty result means the path had no area.
            if (!points_.head) {
                PointLineReport(kind, path.points.front());
                return false;
            }
            points_.rings = 1;
            outlineStart_ = Point(points_.head->x, points_.head->y);
            return true;
        }
        case kTrapezoid: {
            const int64_t w = RequiredSize(geometryW_, "geometry-w"),
                          h = RequiredSize(geometryH_, "geometry-h");
            const int64_t a = deltaA_, b = deltaB_;
            // The deltas pull corners in from the ends of the box. For example, w 10, h 4, a 2 and
            // b -3 give (x,y), (x+10,y), (x+7,y+4) and (x+2,y+4).
            if (!vertical_) {
                ring = {at(x - std::min<int64_t>(a, 0), y), at(x + w - std::max<int64_t>(b, 0), y),
                        at(x + w + std::min<int64_t>(b, 0), y + h),
                        at(x + std::max<int64_t>(a, 0), y + h)};
            } else {
                ring = {at(x, y + std::max<int64_t>(a, 0)), at(x + w, y - std::min<int64_t>(a, 0)),
                        at(x + w, y + h - std::max<int64_t>(b, 0)),
                        at(x, y + h + std::min<int64_t>(b, 0))};
            }
            break;
        }
        case kCTrapezoid: {
            const int type = static_cast<int>(Required(ctrapezoidType_, "ctrapezoid-type"));
            // Types 20 and 21 take no width, and types 16 to 19, 22, 23 and 25 take no height. The
            // dimension a type does not use is 0, and its modal value is not required.
            const bool needsW = !(type == 20 || type == 21);
            const bool needsH =
                !(type >= 16 && type <= 19) && type != 22 && type != 23 && type != 25;
            const int64_t w = needsW ? RequiredSize(geometryW_, "geometry-w") : 0;
            const int64_t h = needsH ? RequiredSize(geometryH_, "geometry-h") : 0;
            int64_t v[4][2];
            const int n = CTrapezoidOutline(type, w, h, v);
            for (int i = 0; i < n; ++i) ring.push_back(at(x + v[i][0], y + v[i][1]));
            break;
        }
        case kCircle: {
            const int32_t r = Required(circleRadius_, "circle-radius");
            // The circle becomes a ring of 32 points around the absolute centre, so FromCircle
            // adds no offset.
            if (r == 0) OasisIn::Fail("Circle radius not provided");
            CircleRecord circle;
            circle.cx = geometryX_;
            circle.cy = geometryY_;
            circle.radius = r;
            circle.count = 32;
            CircleToPolygon(circle);
            points_.FromCircle(circle, 0, 0);
            points_.rings = 1;
            outlineStart_ = Point(points_.head->x, points_.head->y);
            return true;
        }
        default:
            break;
    }
    // The shared end of the polygon, trapezoid and ctrapezoid cases.
    AppendRing(points_, ring.data(), ring.size());
    outlineStart_ = ring.front();
    return true;
}

void OasisReader::StoreGeometry(Kind kind) {
    // Rectangles and outlines store the element at the first repetition position. Other positions
    // are placements of that shape or copies rebuilt there.
    const int32_t layer = Required(layer_, "layer"), datatype = Required(datatype_, "datatype");
    int32_t key;
    if (!loader_->GeometryKey(layer, datatype, Point(geometryX_, geometryY_), key)) return;
    const int64_t n = positions_->Count();
    if (n > 1) {
        CountExpansion(n);
        CheckRepetition(n, kind == kRectangle ? "rectangles" : "placed shapes",
                        kind == kRectangle ? FlatBoxBytes() : PlacementBytes(),
                        " on layer " + LayerText(layer, datatype));
        // Space for all n rectangles is reserved before they are added one by one.
        if (kind == kRectangle) loader_->ReserveRectangles(key, n);
    }
    const Point first = positions_->At(0);
    const int32_t baseX = geometryX_, baseY = geometryY_;
    // BuildOutline reads the modal position, so the modal position moves to the first position for
    // the build. It is put back afterwards, so the next record sees the record's own position.
    geometryX_ = Wrap32(int64_t{baseX} + first.x);
    geometryY_ = Wrap32(int64_t{baseY} + first.y);
    if (kind == kRectangle) {
        const int64_t w = RequiredSize(geometryW_, "geometry-w"),
                      h = RequiredSize(geometryH_, "geometry-h");
        for (int64_t k = 0; k < n; ++k) {
            const Point d = positions_->At(k);
            const int64_t x = int64_t{baseX} + d.x, y = int64_t{baseY} + d.y;
            if (x + w > INT32_MAX || y + h > INT32_MAX || x < INT32_MIN || y < INT32_MIN)
                OasisIn::Fail("Coordinate out of range");
            // Rectangles with zero width or height are not added but are still counted in `boxes`.
            if (w > 0 && h > 0)
                loader_->AddRectangle(
                    key, Box(static_cast<int32_t>(x), static_cast<int32_t>(y),
                             static_cast<int32_t>(x + w), static_cast<int32_t>(y + h)));
        }
        Bump(boxes, n);
        geometryX_ = baseX;
        geometryY_ = baseY;
        loader_->EndElement();
        return;
    }
    const bool built = BuildOutline(kind);
    geometryX_ = baseX;
    geometryY_ = baseY;
    if (!built) return;
    const Point at = outlineStart_;
    LoadedOutline placed;
    // The shape is stored once at the first position. When the loader sets `placed.record`, later
    // positions become placements of it.
    const StoredOutline stored = loader_->AddPolygon(points_, key, VertexBudget::Counted, placed);
    points_.Clear();
    if (stored == StoredOutline::PointLine) {
        PointLineReport(kind, at);
        return;
    }
    // Circles are never reported for angles, since their outline is all-angle by construction.
    if (kind != kCircle) {
        if (stored == StoredOutline::AnyAngle) {
            static const char *const kWords[] = {
                "", "", "", "", " path", " trapezoid", " ctrapezoid", ""};
            loader_->Report(arbitraryAngles,
                            "  Arbitrary angle%s at (%d, %d)nm on layer (%d %d) & cell %s\n",
                            kWords[kind], loader_->Nm(at.x), loader_->Nm(at.y), layer, datatype,
                            loader_->CellName());
        } else if (stored == StoredOutline::Diagonal) {
            Bump(polygons45);
        }
    }
    for (int64_t k = 1; k < n; ++k) {
        const Point d = positions_->At(k);
        if (placed.record) {
            // Offsets are taken relative to the first position. With offsets (5,0) and (15,0), the
            // second copy is placed at (10,0).
            loader_->AddPlacement(placed, Wrap32(int64_t{d.x} - first.x),
                                  Wrap32(int64_t{d.y} - first.y));
            continue;
        }
        // An outline the loader kept as several shapes is stored again at each position.
        geometryX_ = Wrap32(int64_t{baseX} + d.x);
        geometryY_ = Wrap32(int64_t{baseY} + d.y);
        const bool again = BuildOutline(kind);
        geometryX_ = baseX;
        geometryY_ = baseY;
        if (again) loader_->AddPolygon(points_, key, VertexBudget::Counted);
        points_.Clear();
    }
    // Trapezoids and ctrapezoids share the `trapezoids` counter.
    int32_t &counter = kind == kPolygon  ? polygons
                       : kind == kPath   ? paths
                       : kind == kCircle ? circles
                                         : trapezoids;
    Bump(counter, n);
    loader_->EndElement();
}

void OasisReader::StorePlacements() {
    Trans t;
    int arbitrary = 0;
    // Turns the angle and flip into a manhattan orientation code. A non-zero `arbitrary` means the
    // angle was changed and is reported.
    t.code = static_cast<uint8_t>(OrientationFromAngle(angle_, flip_, arbitrary));
    if (arbitrary != 0) {
        const std::string *child = loader_->Library().cells[placementCell_]->name;
        loader_->Report(angleReports_,
                        "Warning: Arbitrary angle %d changed to manhattan angle\n"
                        "  cell %s under cell %s at (%d, %d)nm\n",
                        arbitrary, child ? child->c_str() : "?", loader_->CellName(),
                        loader_->Nm(placementX_), loader_->Nm(placementY_));
    }
    if (magnification_ != 1) {
        t.mag = static_cast<float>(magnification_);
        loader_->CountMagnification();
    }
    t.x = placementX_;
    t.y = placementY_;
    const OasisRepetition &r = *positions_;
    // An axis-aligned grid becomes an array. Either p runs along x and q along y, or the two are
    // swapped.
    if (r.IsGrid() && r.Count() > 1) {
        // A lattice on the axes is an array of the library; elements past what one array
        // holds make several, each counted against the expansion.
        int64_t xCount = 0, yCount = 0;
        int32_t xStep = 0, yStep = 0;
        bool lattice = true;
        if (r.p.y == 0 && r.q.x == 0) {
            xCount = r.n, xStep = r.p.x, yCount = r.m, yStep = r.q.y;
        } else if (r.p.x == 0 && r.q.y == 0) {
            xCount = r.m, xStep = r.q.x, yCount = r.n, yStep = r.p.y;
        } else {
            lattice = false;
        }
        if (lattice) {
            // Counts one expansion per array the loader will need, at most INT16_MAX elements each
            // way. For example, 70000 by 1 counts 3.
            CountExpansion(((xCount + INT16_MAX - 1) / INT16_MAX) *
                           ((yCount + INT16_MAX - 1) / INT16_MAX));
            loader_->AddArray(t, placementCell_, xCount, xStep, yCount, yStep);
            return;
        }
    }
    // A grid off the axes, or any other repetition, gives one reference per position.
    const int64_t n = r.Count();
    if (n > 1) {
        CountExpansion(n);
        const std::string *child = loader_->Library().cells[placementCell_]->name;
        CheckRepetition(n, "references", ReferenceBytes(),
                        std::string(" placing cell ") + (child ? *child : std::string("?")));
    }
    for (int64_t k = 0; k < n; ++k) {
        const Point d = r.At(k);
        Trans at = t;
        // Each reference is the placement point plus the position's offset, added with wrap.
        at.x = Wrap32(int64_t{t.x} + d.x);
        at.y = Wrap32(int64_t{t.y} + d.y);
        loader_->AddReference(at, placementCell_);
    }
}
