/*
 * Parses a GDSII stream into a LibraryDatabase through a CellLoader that exists only while Read
 * runs and is reached through loader_. Read checks the library header, BGNLIB and settings
 * records, then reads structures until none follows; each structure reads elements until none
 * follows. Each element kind has its own Read* method that returns false when its opening record
 * is not next, so ReadElement tries them in turn. Boundary, node and box coordinates pass through
 * the shared xy_ buffer, polygon outlines through points_, and names and strings through the
 * inherited text member. Element counters are reset at the start of Read.
 */
#include "formats/gds_reader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/error.h"
#include "core/message.h"
#include "geometry/outline/path_outline.h"
#include "geometry/points/ring_append.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"

namespace {

// Counters of a read never wrap, whatever the size of the file.
inline void Bump(int32_t &counter) {
    // Saturates at INT32_MAX instead of overflowing, which would be undefined for a signed int.
    if (counter < INT32_MAX) ++counter;
}

// An axis-parallel rectangle of area, as a closed XY of five points gives it.
bool IsRectangle(const std::vector<Point> &xy, Box &box) {
    // Only a closed quadrilateral qualifies; the fifth point is not compared here because
    // CheckBoundaryXY has already required it to equal the first.
    if (xy.size() != 5) return false;
    const Point &a = xy[0], &b = xy[1], &c = xy[2], &d = xy[3];
    // Example: (0,0),(0,10),(5,10),(5,0),(0,0) goes up first, so verticalFirst holds and the box
    // is (0,0)-(5,10).
    const bool verticalFirst = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
    const bool horizontalFirst = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
    if (!verticalFirst && !horizontalFirst) return false;
    box = Box(std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y));
    // A degenerate rectangle of zero width or height is refused, so it goes through the ring path
    // and its point/line check instead.
    return box.x1 < box.x2 && box.y1 < box.y2;
}

// a / b rounded half away from zero, b > 0.
inline int64_t RoundedQuotient(int64_t a, int64_t b) {
    // Doubling both sides turns the half into an integer test. Example: 7/2 gives (14+2)/4 = 4 and
    // -7/2 gives -4; 5/3 gives (10+3)/6 = 2.
    return a >= 0 ? (2 * a + b) / (2 * b) : -((2 * -a + b) / (2 * b));
}

}  // namespace

GdsReader::GdsReader(const std::string &path, bool gzip) : GdsRecordReader(path, gzip) {}

GdsReader::~GdsReader() {
    // Releases any ring the reader still holds.
    points_.Clear();
}

// ---- reports ----

void GdsReader::Progress() {
    // The size of a gzip file says nothing about how much of its data is read.
    if (FileSize() <= 0 || Gzip()) return;
    // Progress is printed only after it has grown by more than ten points since the last print,
    // and never at 99% or above. Example: from 0, 0.05 prints nothing and 0.12 prints "12% read".
    const double fraction = static_cast<double>(Tell()) / static_cast<double>(FileSize());
    if (fraction < 0.99 && fraction > lastProgress_ + 0.1) {
        lastProgress_ = fraction;
        PrintMessage("%d%% read\n", static_cast<int>(fraction * 100));
    }
}

// Works in place on the inherited text, so callers must call it right after ReadString and before
// handing text on.
void GdsReader::CleanString(const char *what) {
    bool changed = false;
    for (char &c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
            changed = true;
        }
    }
    // The library keeps names and texts one per line.
    if (changed)
        loader_->Report(lineBreakReports_, "Warning: Line break in %s replaced by blank: %s\n",
                        what, text.c_str());
}

// Besides the limited report, it feeds the per-cell problem count that ReadStructure prints and
// clears.
void GdsReader::PointLineReport(const Point &at, int32_t key) {
    loader_->Report(pointLineReports_,
                    "Warning: point/line polygon at (%d, %d)nm on layer (%d %d) & cell %s, skip\n",
                    Nm(at.x), Nm(at.y), LayerOfKey(key), DatatypeOfKey(key), CellName());
    Bump(problemPolygons_);
}

// ---- library ----

void GdsReader::Read(LibraryDatabase &library) {
    // The loader lives on this stack frame, so loader_ must be cleared on every way out, which the
    // catch and the last line do.
    CellLoader loader(library, *this, *this, ErrorDomain::GdsIn);
    loader_ = &loader;
    try {
        int16_t version;
        // The record order is fixed: HEADER, BGNLIB, then the library settings ending in UNITS; a
        // missing required record stops the read with an Error.
        if (!ReadHeader(version)) Fail("Library Header missing");
        library.streamVersion = version;
        if (!ReadLibraryBegin()) Fail("Library Begin missing");
        ReadLibrarySettings();

        // These counters sum over the whole read and are what PrintCounts shows.
        boundaries = paths = arbitraryAngles = polygons45 = nodes = boxes = properties = 0;
        expanded_ = 0;
        while (ReadStructure()) {
        }
        ReportTotalMemory();
        // A missing ENDLIB only warns; what was read so far is kept.
        if (!ReadRecordOfSize(GDS_ENDLIB, 0)) {
            if (!AtFileEnd()) {
                if (FileSize() > 0 && !Gzip())
                    PrintMessage("%d%% read\n", static_cast<int>(100.0 * Tell() / FileSize()));
                PrintMessage("Warning: Library End missing\n");
            } else {
                PrintMessage("Warning: Library End missing at the end of file\n");
            }
        }
        if (library.cells.empty()) Fail("Empty library");
        // The second argument tells the loader whether any kind of report ran past reportLimit.
        loader.Finish([this] { PrintCounts(); },
                      arbitraryAngles > reportLimit || pointLineReports_ > reportLimit ||
                          lineBreakReports_ > reportLimit || arrayReports_ > reportLimit);
    } catch (...) {
        // Drops a half-built ring so a later read starts with an empty point list.
        points_.Clear();
        loader_ = nullptr;
        throw;
    }
    loader_ = nullptr;
}

void GdsReader::PrintCounts() const {
    PrintMessage("  %d texts, %d nodes, %d boxes, %d properties\n", texts, nodes, boxes,
                 properties);
    PrintMessage("  %d boundary & %d path geometries, %d 45, %d arbitrary angles\n", boundaries,
                 paths, polygons45, arbitraryAngles);
}

bool GdsReader::ReadLibraryBegin() {
    if (!ReadRecordHeader(GDS_BGNLIB)) return false;
    ReadDates();
    return true;
}

bool GdsReader::ReadLibraryName() {
    if (!ReadRecordHeader(GDS_LIBNAME)) return false;
    // A LIBNAME record with an empty body is accepted with a warning and leaves the loader's
    // library name unset.
    if (BodyLength() == 0) {
        PrintMessage("Warning: Library has no name\n");
        return true;
    }
    ReadString();
    CleanString("library name");
    loader_->SetLibraryName(text);
    return true;
}

// The optional records between LIBNAME and UNITS are tried in the order the stream defines them.
void GdsReader::ReadLibrarySettings() {
    if (!ReadLibraryName()) Fail("Library Name missing");
    ReadRefLibs();
    ReadFonts();
    ReadAttrTable();
    ReadGenerations();
    SkipIfNext(GDS_FORMAT);
    if (!ReadUnits()) Fail("UNITS missing (in GDSII)");
}

bool GdsReader::ReadUnits() {
    double user, db;
    if (!ReadUnitValues(user, db)) return false;
    loader_->SetUnits(user, db);
    return true;
}

// ---- structures and elements ----

bool GdsReader::ReadStructureBegin() {
    if (!ReadRecordHeader(GDS_BGNSTR)) return false;
    ReadDates();
    return true;
}

// Returning false when no BGNSTR comes next is what ends the structure loop in Read.
bool GdsReader::ReadStructure() {
    if (!ReadStructureBegin()) return false;
    if (!ReadRecordHeader(GDS_STRNAME)) Fail("GdsCell name record missing");
    ReadString();
    CleanString("cell name");
    loader_->BeginCell(text);
    SkipIfNext(GDS_STRCLASS);
    // ReadElement returns false at the first record that opens no element, which should be ENDSTR.
    while (ReadElement()) {
    }
    // Problem polygons are summed per cell, printed here once and reset for the next cell.
    if (problemPolygons_ > 0) {
        PrintMessage("%d problem polygons in cell %s\n", problemPolygons_, CellName());
        problemPolygons_ = 0;
    }
    // Only a file that ends right there may lack ENDSTR; anywhere else it fails the read.
    if (!ReadRecordOfSize(GDS_ENDSTR, 0)) {
        if (!AtFileEnd()) Fail("Structure End record missing");
        PrintMessage("Warning: Structure End missing at the end of file\n");
    }
    loader_->EndCell();
    Progress();
    return true;
}

bool GdsReader::ReadElement() {
    // The fast path reads its own ENDEL and takes no properties, so it returns before the property
    // loop.
    if (ReadPlainBoundary()) return true;
    if (!ReadBoundary() && !ReadPath() && !ReadSRef() && !ReadARef() && !ReadText() &&
        !ReadNode() && !ReadBox())
        return false;
    // Property values are skipped; properties are only counted.
    while (ReadProperties()) {
    }
    if (!ReadRecordOfSize(GDS_ENDEL, 0)) {
        if (!AtFileEnd()) Fail("Element End missing");
        PrintMessage("Warning: Element End missing at the end of file\n");
    }
    return true;
}

bool GdsReader::ReadElementStart(int type) {
    // The opening record must have an empty body; ELFLAGS is read and PLEX skipped when present.
    if (!ReadRecordOfSize(type, 0)) return false;
    ReadElementFlags();
    SkipIfNext(GDS_PLEX);
    return true;
}

bool GdsReader::ReadProperties() {
    int16_t attribute;
    // False when no PROPATTR is next; a PROPATTR without a PROPVALUE after it fails the read.
    if (!ReadInt16Record(GDS_PROPATTR, attribute, "Property attribute defined but end of file"))
        return false;
    if (!ReadRecordHeader(GDS_PROPVALUE)) Fail("Property value missing");
    SkipRecord();
    Bump(properties);
    return true;
}

void GdsReader::ReadBoundaryXY(bool closingCheck, const char *missing) {
    int n;
    if (!ReadXYHeader(n)) Fail("%s", missing);
    // xy_ is reused for every boundary, node and box to avoid allocating per element.
    xy_.resize(static_cast<size_t>(n));
    ReadPoints(xy_.data(), n);
    CheckBoundaryXY(closingCheck);
}

void GdsReader::CheckBoundaryXY(bool closingCheck) {
    // With a single point there is nothing to close; NODE reads pass false and accept it silently.
    if (xy_.size() == 1) {
        // A lone NODE point is ordinary; a polygon needs more.
        if (closingCheck) {
            loader_->Report(pointLineReports_, "Warning: illegal single point\n");
            Bump(problemPolygons_);
        }
        return;
    }
    // An unclosed boundary or box is fatal: after printing where, the whole read fails.
    if (closingCheck && xy_.back() != xy_.front()) {
        PrintMessage("ERROR: Last point does not match with first point at (%d, %d)nm on cell %s\n",
                     Nm(xy_.back().x), Nm(xy_.back().y), CellName());
        Fail("Last point does not match with first point in Boundary data");
    }
}

Point GdsReader::LastDistinctPoint() const {
    // For a closed XY of n points this is index n-2, the last point before the repeat of the
    // first.
    return xy_.size() == 1 ? xy_[0] : xy_[xy_.size() - 2];
}

void GdsReader::MakeRing() {
    // A lone point stays a ring of one point, so the loader can classify it as a point/line
    // polygon.
    AppendRing(points_, xy_.data(), xy_.size() == 1 ? 1 : xy_.size() - 1);
}

void GdsReader::StorePolygon(int32_t key, bool boundary) {
    // The first point is taken before the loader gets the points, so every report below can name a
    // position.
    const Point at(points_.head->x, points_.head->y);
    const StoredOutline stored =
        loader_->AddPolygon(points_, key, boundary ? VertexBudget::Counted : VertexBudget::Free);
    // A point/line polygon is reported and left out of the boundary and path counts.
    if (stored == StoredOutline::PointLine) {
        PointLineReport(at, key);
        return;
    }
    // Arbitrary-angle and 45-degree outlines are still stored and counted as boundaries or paths
    // below.
    if (stored == StoredOutline::AnyAngle)
        loader_->Report(arbitraryAngles,
                        "  Arbitrary angle at (%d, %d)nm on layer (%d %d) & cell %s\n", Nm(at.x),
                        Nm(at.y), LayerOfKey(key), DatatypeOfKey(key), CellName());
    else if (stored == StoredOutline::Diagonal)
        Bump(polygons45);
    Bump(boundary ? boundaries : paths);
}

void GdsReader::EndElement() {
    // Progress is checked only when the loader reports true for the element.
    if (loader_->EndElement()) Progress();
}

bool GdsReader::ReadBoundary() {
    if (!ReadElementStart(GDS_BOUNDARY)) return false;
    int16_t layer, datatype;
    if (!ReadLayer(layer)) Fail("Boundary data Layer missing");
    if (!ReadDataType(datatype)) Fail("Boundary data Type missing");
    ReadBoundaryXY(true, "Boundary location missing");
    StoreBoundary(layer, datatype);
    return true;
}

namespace {

// GDSII numbers are big-endian: the first byte is the most significant.
inline uint32_t Word(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A record's header as one word: its length (header included), type and data type.
constexpr uint32_t Header(uint32_t length, GdsRecordType type, GdsDataType dataType) {
    // The record length is in the upper 16 bits, followed by one byte each for record type and
    // data type, as they lie in the stream.
    return length << 16 | static_cast<uint32_t>(type) << 8 | static_cast<uint32_t>(dataType);
}

// The fixed-length headers a plain boundary must match exactly; XY is matched separately since its
// length varies.
constexpr uint32_t kBoundaryHeader = Header(4, GDS_BOUNDARY, GDS_NO_DATA),
                   kLayerHeader = Header(6, GDS_LAYER, GDS_INT16),
                   kDatatypeHeader = Header(6, GDS_DATATYPE, GDS_INT16),
                   kEndElementHeader = Header(4, GDS_ENDEL, GDS_NO_DATA);

}  // namespace

// Bytes 0-3 are BOUNDARY, 4-9 LAYER with its value at 8-9, 10-15 DATATYPE with its value at 14-15,
// 16-19 the XY header with its length at 16-17, and the points start at 20.
bool GdsReader::ReadPlainBoundary() {
    // BOUNDARY, LAYER and DATATYPE take 16 bytes, the XY header 4 more.
    constexpr int kLead = 20;
    // A record header already taken from the stream means the buffer is not at an element start,
    // so the record-by-record path must go on.
    if (RecordPending()) return false;
    const unsigned char *p = Peek(kLead);
    if (!p || Word(p) != kBoundaryHeader || Word(p + 4) != kLayerHeader ||
        Word(p + 10) != kDatatypeHeader || p[18] != GDS_XY || p[19] != GDS_INT32)
        return false;
    // The XY length counts its own 4-byte header. Example: 44 gives (44-4)/8 = 5 points and a
    // total of 16+44+4 = 64 bytes.
    const int xyLength = (p[16] << 8) | p[17];
    // A whole number of points, at least one.
    if (xyLength < 12 || (xyLength - 4) % 8 != 0) return false;
    const int total = 16 + xyLength + 4;
    // Peek returns null when fewer bytes are buffered, and the slow path then reads the element
    // instead.
    p = Peek(total);
    if (!p || Word(p + 16 + xyLength) != kEndElementHeader) return false;
    // LAYER and DATATYPE are signed 16-bit values, so the cast keeps a high bit as a negative
    // number.
    const int16_t layer = static_cast<int16_t>((p[8] << 8) | p[9]);
    const int16_t datatype = static_cast<int16_t>((p[14] << 8) | p[15]);
    const int n = (xyLength - 4) / 8;
    xy_.resize(static_cast<size_t>(n));
    const unsigned char *b = p + kLead;
    for (int i = 0; i < n; ++i, b += 8) {
        xy_[i].x = static_cast<int32_t>(Word(b));
        xy_[i].y = static_cast<int32_t>(Word(b + 4));
    }
    // Nothing is consumed until the whole element has been matched; after Skip the checks are the
    // same as on the slow path.
    Skip(total);
    CheckBoundaryXY(true);
    StoreBoundary(layer, datatype);
    return true;
}

void GdsReader::StoreBoundary(int16_t layer, int16_t datatype) {
    int32_t key;
    // When the loader refuses the layer, the element is dropped without EndElement.
    if (!loader_->GeometryKey(layer, datatype, LastDistinctPoint(), key)) return;
    Box rect;
    // An axis-parallel rectangle skips the ring and outline classification and is counted as a
    // boundary directly.
    if (IsRectangle(xy_, rect)) {
        loader_->AddRectangle(key, rect);
        Bump(boundaries);
    } else {
        MakeRing();
        StorePolygon(key, true);
    }
    EndElement();
}

bool GdsReader::ReadPath() {
    if (!ReadElementStart(GDS_PATH)) return false;
    int16_t layer, datatype, type = 0;
    int32_t width = 0, beginExtension = 0, endExtension = 0;
    if (!ReadLayer(layer)) Fail("Path Layer missing");
    if (!ReadDataType(datatype)) Fail("Path Datatype missing");
    // PATHTYPE, WIDTH and the two extensions are optional; absent ones keep their zero defaults.
    ReadInt16Record(GDS_PATHTYPE, type, "Path type defined but end of file");
    ReadWidth(width);
    ReadInt32Record(GDS_BGNEXTN, beginExtension, "Path Begin Extension defined but end of file");
    ReadInt32Record(GDS_ENDEXTN, endExtension, "Path End Extension defined but end of file");
    int n;
    if (!ReadXYHeader(n)) Fail("Path location missing");
    if (n < 2) Fail("Too few points in Path.");
    PathRecord path;
    path.points.resize(static_cast<size_t>(n));
    ReadPoints(path.points.data(), n);
    int32_t key;
    const Point start = path.points.front();
    // A dropped layer still returns true: the XY has been read and ReadElement reads the
    // properties and ENDEL.
    if (!loader_->GeometryKey(layer, datatype, start, key)) return true;
    if (type == 1) {
        PrintMessage(
            "Warning: Round tip path type found at (%d, %d)nm on layer (%d %d) & cell %s\n",
            Nm(start.x), Nm(start.y), LayerOfKey(key), DatatypeOfKey(key), CellName());
        PrintMessage("  It is not supported and will be redefined to square tip\n");
    }
    // Type 4 ends carry their own extensions, like type 3.
    path.type = type == 4 ? 3 : type;
    // A negative width is an absolute one, unaffected by magnification: its size is the same.
    path.width = width >= 0 ? width : (width == INT32_MIN ? INT32_MAX : -width);
    path.beginExtension = beginExtension;
    path.endExtension = endExtension;
    PathToPolygon(path, points_);
    // An empty outline means the path encloses no area and is reported as a point/line polygon.
    if (!points_.head) {
        PointLineReport(start, key);
        return true;
    }
    // The path outline goes to StorePolygon as a single ring.
    points_.rings = 1;
    StorePolygon(key, false);
    EndElement();
    return true;
}

void GdsReader::ReadReferencedName(const char *missing) {
    if (!ReadRecordHeader(GDS_SNAME)) Fail("%s", missing);
    ReadString();
    CleanString("cell name");
}

void GdsReader::RefuseMagnification(const Trans &t, int32_t child) {
    // A placement scaled to nothing or mirrored through a negative factor has no stored form
    // that the library could read back.
    if (!(t.mag > 0))
        Fail("Reference to %s at (%d, %d)nm in cell %s has magnification %g", NameOf(child),
             Nm(t.x), Nm(t.y), CellName(), static_cast<double>(t.mag));
}

bool GdsReader::ReadSRef() {
    if (!ReadElementStart(GDS_SREF)) return false;
    ReadReferencedName("Structure Reference cell name missing");
    const int32_t child = loader_->CellIndex(text);
    Trans t;
    // Cleared before ReadTransform so that a value found afterwards comes from this reference's
    // transform.
    lastArbitraryAngle = 0;
    ReadTransform(t);
    if (!ReadXY(1)) Fail("Structure Reference location missing");
    ReadPoint(t.x, t.y);
    RefuseMagnification(t, child);
    if (t.HasMag()) {
        PrintMessage("  Sref magnification=%f at (%d, %d)nm on cell %s under cell %s\n",
                     static_cast<double>(t.mag), Nm(t.x), Nm(t.y), NameOf(child), CellName());
        loader_->CountMagnification();
    }
    if (lastArbitraryAngle != 0) {
        loader_->Report(angleReports_,
                        "Warning: Arbitrary angle %d changed to manhattan angle\n"
                        "  cell %s under cell %s at (%d, %d)nm\n",
                        lastArbitraryAngle, NameOf(child), CellName(), Nm(t.x), Nm(t.y));
        lastArbitraryAngle = 0;
    }
    loader_->AddReference(t, child);
    return true;
}

bool GdsReader::ReadARef() {
    if (!ReadElementStart(GDS_AREF)) return false;
    ReadReferencedName("Array Reference defined but cell name missing");
    const int32_t child = loader_->CellIndex(text);
    Trans t;
    ReadTransform(t);
    lastArbitraryAngle = 0;
    int16_t cols, rows;
    // COLROW must hold exactly two 16-bit counts, and XY exactly three points: origin, column end
    // and row end.
    if (!ReadRecordOfSize(GDS_COLROW, 4) || !ReadInt16Swapped(cols) || !ReadInt16Swapped(rows))
        Fail("Array Reference defined but end of file");
    if (!ReadXY(3)) Fail("Array Reference defined but end of file");
    Point p[3];
    for (Point &q : p) ReadPoint(q.x, q.y);
    // Zero or negative counts fail before any reference is stored.
    if (cols <= 0 || rows <= 0)
        Fail("Array Reference to %s has %d columns and %d rows", NameOf(child), cols, rows);
    t.x = p[0].x;
    t.y = p[0].y;
    RefuseMagnification(t, child);
    if (t.HasMag()) {
        PrintMessage("  Aref magnification=%f at (%d, %d)nm on cell %s under cell %s\n",
                     static_cast<double>(t.mag), Nm(t.x), Nm(t.y), NameOf(child), CellName());
        loader_->CountMagnification();
    }
    StoreArray(t, child, cols, rows, p);
    return true;
}

void GdsReader::StoreArray(const Trans &t, int32_t child, int cols, int rows, const Point p[3]) {
    // A 1x1 array is stored as a plain reference.
    if (cols == 1 && rows == 1) {
        loader_->AddReference(t, child);
        return;
    }
    // The lattice vectors: towards the column end and towards the row end, each with its count.
    const int64_t cx = int64_t{p[1].x} - p[0].x, cy = int64_t{p[1].y} - p[0].y;
    const int64_t rx = int64_t{p[2].x} - p[0].x, ry = int64_t{p[2].y} - p[0].y;
    // A vector whose count is 1 places nothing and may point anywhere.
    const bool colAlongX = cols == 1 || cy == 0, colAlongY = cols == 1 || cx == 0;
    const bool rowAlongX = rows == 1 || ry == 0, rowAlongY = rows == 1 || rx == 0;
    int64_t xCount = 0, xDelta = 0, yCount = 0, yDelta = 0;
    bool storable = true;
    // Example: 3 columns and 2 rows with p0=(0,0), p1=(300,0), p2=(0,100) give xCount 3, xDelta
    // 300, yCount 2, yDelta 100, and so steps of 100 and 50.
    if (colAlongX && rowAlongY) {
        xCount = cols, xDelta = cols == 1 ? 0 : cx;
        yCount = rows, yDelta = rows == 1 ? 0 : ry;
    } else if (colAlongY && rowAlongX) {
        xCount = rows, xDelta = rows == 1 ? 0 : rx;
        yCount = cols, yDelta = cols == 1 ? 0 : cy;
    } else {
        storable = false;
    }
    // The short-circuit keeps the remainder from being taken when nothing was assigned and the
    // counts are still 0.
    if (storable && xDelta % xCount == 0 && yDelta % yCount == 0) {
        loader_->AddArray(t, child, xCount, static_cast<int32_t>(xDelta / xCount), yCount,
                          static_cast<int32_t>(yDelta / yCount));
        return;
    }
    // Elements off the axes or between database units: placed one by one.
    const int64_t total = int64_t{cols} * rows;
    // expanded_ adds up over the whole read, so many small expansions can also reach
    // expansionLimit; the check comes before any reference is added.
    if (expanded_ + total > expansionLimit)
        Fail("Array Reference to %s of %d x %d elements off its axes is too large to expand",
             NameOf(child), cols, rows);
    expanded_ += total;
    loader_->Report(arrayReports_,
                    "Warning: Array Reference to %s at (%d, %d)nm on cell %s runs off its axes, "
                    "expanded into %d references\n",
                    NameOf(child), Nm(t.x), Nm(t.y), CellName(), static_cast<int>(total));
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            Trans single = t;
            // Positions are rounded to database units. Example: with cx=100 and 3 columns, column
            // 1 lands at 33 and column 2 at 67.
            single.x =
                Wrap32(p[0].x + RoundedQuotient(c * cx, cols) + RoundedQuotient(r * rx, rows));
            single.y =
                Wrap32(p[0].y + RoundedQuotient(c * cy, cols) + RoundedQuotient(r * ry, rows));
            loader_->AddReference(single, child);
        }
    }
}

bool GdsReader::ReadText() {
    if (!ReadElementStart(GDS_TEXT)) return false;
    int16_t layer, texttype;
    if (!ReadLayer(layer)) Fail("Text Layer is missing");
    // Unlike PATHTYPE in a path, TEXTTYPE is required here.
    if (!ReadInt16Record(GDS_TEXTTYPE, texttype, "Text type defined but end of file"))
        Fail("Text Type is missing");
    Point at;
    ReadTextBody(at);
    int32_t key;
    // When the loader refuses the text layer, the text is dropped, but the element is still
    // consumed.
    if (!loader_->TextKey(layer, texttype, at, key)) return true;
    loader_->AddText(key, at, loader_->TextIndex(text));
    return true;
}

void GdsReader::ReadTextBody(Point &at) {
    int16_t unused16;
    int32_t unused32;
    Trans unusedTrans;
    // Presentation, path type, width and transform are read only to move past them; texts keep
    // just their position and string.
    ReadPresentation(unused16);
    ReadInt16Record(GDS_PATHTYPE, unused16, "Text path type defined but end of file");
    ReadWidth(unused32);
    ReadTransform(unusedTrans);
    lastArbitraryAngle = 0;
    if (!ReadXY(1)) Fail("Text location missing");
    ReadPoint(at.x, at.y);
    if (!ReadRecordHeader(GDS_STRING)) Fail("Text string missing");
    // An empty STRING body skips ReadString and leaves text empty.
    if (BodyLength() == 0) {
        SkipRecord();
        text.clear();
        return;
    }
    ReadString();
    CleanString("text");
}

bool GdsReader::ReadNode() {
    if (!ReadElementStart(GDS_NODE)) return false;
    int16_t v;
    // Layer and node type go into the same discarded variable: nodes are checked and counted but
    // store no geometry.
    if (!ReadLayer(v)) Fail("Node data Layer missing");
    if (!ReadNodeType(v)) Fail("Node data Type missing");
    ReadBoundaryXY(false, "Node location missing");
    Bump(nodes);
    return true;
}

bool GdsReader::ReadBox() {
    if (!ReadElementStart(GDS_BOX)) return false;
    int16_t v;
    if (!ReadLayer(v)) Fail("Box Layer missing");
    if (!ReadBoxType(v)) Fail("Box Type missing");
    // A box must be closed like a boundary but, like a node, it is only counted.
    ReadBoundaryXY(true, "Box location missing");
    Bump(boxes);
    return true;
}
