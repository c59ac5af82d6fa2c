#include "formats/gds_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/error.h"
#include "core/message.h"
#include "formats/load_transaction.h"
#include "geometry/path_outline.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"

namespace {

// Counters of a read never wrap, whatever the size of the file.
inline void Bump(int32_t &counter) {
    if (counter < INT32_MAX) ++counter;
}


// An axis-parallel rectangle of area, as a closed XY of five points gives it.
bool IsRectangle(const std::vector<Point> &xy, Box &box) {
    if (xy.size() != 5) return false;
    const Point &a = xy[0], &b = xy[1], &c = xy[2], &d = xy[3];
    const bool verticalFirst = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
    const bool horizontalFirst = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
    if (!verticalFirst && !horizontalFirst) return false;
    box = Box(std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y));
    return box.x1 < box.x2 && box.y1 < box.y2;
}

// a / b rounded half away from zero, b > 0.
inline int64_t RoundedQuotient(int64_t a, int64_t b) {
    return a >= 0 ? (2 * a + b) / (2 * b) : -((2 * -a + b) / (2 * b));
}

}  // namespace

GdsReader::GdsReader(const std::string &path, bool gzip) : GdsRecordReader(path, gzip) {}

GdsReader::~GdsReader() { points_.Clear(); }

// ---- reports ----

void GdsReader::Report(int32_t &counter, const char *format, ...) {
    Bump(counter);
    if (counter > reportLimit) return;
    va_list args;
    va_start(args, format);
    std::string line = FormatArgs(format, args);
    va_end(args);
    PrintMessage("%s", line.c_str());
    if (counter == reportLimit) PrintMessage("Same warning will not be shown any more\n");
}

int32_t GdsReader::Nm(int32_t v) const {
    const double nm = std::floor(v / lib_->unitsPerNm + 0.5);
    if (!(nm > INT32_MIN)) return INT32_MIN;
    if (!(nm < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(nm);
}

void GdsReader::Progress() {
    // The size of a gzip file says nothing about how much of its data is read.
    if (FileSize() <= 0 || Gzip()) return;
    const double fraction = static_cast<double>(Tell()) / static_cast<double>(FileSize());
    if (fraction < 0.99 && fraction > lastProgress_ + 0.1) {
        lastProgress_ = fraction;
        PrintMessage("%d%% read\n", static_cast<int>(fraction * 100));
    }
}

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
        Report(lineBreakReports_, "Warning: Line break in %s replaced by blank: %s\n", what,
               text.c_str());
}

void GdsReader::PointLineReport(const Point &at, int32_t key) {
    Report(pointLineReports_,
           "Warning: point/line polygon at (%d, %d)nm on layer (%d %d) & cell %s, skip\n",
           Nm(at.x), Nm(at.y), LayerOfKey(key), DatatypeOfKey(key), CellName());
    Bump(problemPolygons_);
}

// ---- library ----

void GdsReader::Read(LibraryDatabase &library) {
    LoadTransaction transaction(library);
    lib_ = &library;
    transaction_ = &transaction;
    try {
        int16_t version;
        if (!ReadHeader(version)) Fail("Library Header missing");
        library.streamVersion = version;
        if (!ReadLibraryBegin()) Fail("Library Begin missing");
        ReadLibrarySettings();

        boundaries = paths = arbitraryAngles = singleRefs = arrayRefs = duplicates = 0;
        magnifications = polygons45 = texts = nodes = boxes = properties = 0;
        redefinedCells = badLayers = 0;
        expanded_ = 0;
        library.readerRefs.reserve(library.readerRefs.size() + 10000);
        if (library.readerRefIndex.size() < 10000) library.readerRefIndex.resize(10000, -1);
        if (library.readerRefIndex.size() < library.cells.size())
            library.readerRefIndex.resize(library.cells.size(), -1);
        const size_t recordsBefore = library.readerRefs.size();

        while (ReadStructure()) {
        }
        ReportTotalMemory();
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

        PrintMessage("\nDefined Layers:\n");
        for (int32_t key : library.layers)
            PrintMessage("  %d %d\n", LayerOfKey(key), DatatypeOfKey(key));
        PrintMessage("\nTotal %d cells:\n", static_cast<int>(library.cells.size()));
        const int n = static_cast<int>(library.readerRefs.size() - recordsBefore);
        if (redefinedCells > 0)
            PrintMessage("  Total %d cells newly defined and %d cells redefined\n", n,
                         redefinedCells);
        else
            PrintMessage("  Total %d cells newly defined\n", n);
        PrintMessage("  %d texts, %d nodes, %d boxes, %d properties\n", texts, nodes, boxes,
                     properties);
        PrintMessage("  %d boundary & %d path geometries, %d 45, %d arbitrary angles\n",
                     boundaries, paths, polygons45, arbitraryAngles);
        PrintMessage("  %d single & %d arrary references (%d duplicates), %d magnifications\n",
                     singleRefs, arrayRefs, duplicates, magnifications);
        if (badLayers > 0)
            PrintMessage("  %d elements skipped for layers out of range\n", badLayers);
        if (arbitraryAngles > reportLimit || pointLineReports_ > reportLimit ||
            layerReports_ > reportLimit || lineBreakReports_ > reportLimit ||
            arrayReports_ > reportLimit)
            PrintMessage("  Detailed problem reports are limited to %d cases\n", reportLimit);
        library.magnifiedRefs = static_cast<int32_t>(
            std::min<int64_t>(INT32_MAX, int64_t{library.magnifiedRefs} + magnifications));

        transaction.SaveHierarchy();
        try {
            library.BuildHierarchyFromReader();
        } catch (const Error &e) {
            // A structure that places itself, directly or further down, cannot be read.
            Fail("%s", e.Message());
        }
        library.SortTopologically(0);
        library.CollectRoots();
        library.hierarchyChanged = false;
        library.UpdateBoxesFromReader();
        PrintMessage("Hierarchy depth = %d\n", static_cast<int>(library.depth));
        for (int32_t root : library.roots) {
            const Cell *cell = library.cells[root];
            PrintMessage("  Root %s: (%d %d) - (%d %d) nm\n", cell->name->c_str(), Nm(cell->box.x1),
                         Nm(cell->box.y1), Nm(cell->box.x2), Nm(cell->box.y2));
        }
        library.CloseCellData();
        // The info file commits the names and texts with it.
        library.flags |= LibraryDatabase::NamesDirty | LibraryDatabase::TextsDirty |
                         LibraryDatabase::InfoDirty;
        library.WriteInfo();
        // The info file is the commit: from here on the load stands.
        transaction.Commit();
        library.WriteParents();
    } catch (...) {
        points_.Clear();
        current_.ClearLayers();
        current_.box = Box();
        ForgetRectangles();
        lib_ = nullptr;
        transaction_ = nullptr;
        throw;
    }
    lib_ = nullptr;
    transaction_ = nullptr;
}

bool GdsReader::ReadLibraryBegin() {
    if (!ReadRecordHeader(GDS_BGNLIB)) return false;
    ReadDates();
    return true;
}

bool GdsReader::ReadLibraryName() {
    if (!ReadRecordHeader(GDS_LIBNAME)) return false;
    if (BodyLength() == 0) {
        PrintMessage("Warning: Library has no name\n");
        return true;
    }
    ReadString();
    CleanString("library name");
    lib_->name = text;
    return true;
}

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
    lib_->userUnit = user;
    lib_->dbUnit = db;
    lib_->unitsPerNm = SnapUnit(1e-9 / db);
    PrintMessage("DB unit=%e meter\n", db);
    return true;
}

// ---- structures and elements ----

bool GdsReader::ReadStructureBegin() {
    if (!ReadRecordHeader(GDS_BGNSTR)) return false;
    ReadDates();
    return true;
}

bool GdsReader::ReadStructure() {
    if (!ReadStructureBegin()) return false;
    if (!ReadRecordHeader(GDS_STRNAME)) Fail("GdsCell name record missing");
    ReadString();
    CleanString("cell name");
    structureName_ = cellNamePrefix + text;
    pendingVertices_ = 0;
    RegisterStructure();
    SkipIfNext(GDS_STRCLASS);
    while (ReadElement()) {
    }
    if (generatedCells_ > 0) MoveToChildCell();
    if (problemPolygons_ > 0) {
        PrintMessage("%d problem polygons in cell %s\n", problemPolygons_, CellName());
        problemPolygons_ = 0;
    }
    if (!ReadRecordOfSize(GDS_ENDSTR, 0)) {
        if (!AtFileEnd()) Fail("Structure End record missing");
        PrintMessage("Warning: Structure End missing at the end of file\n");
    }
    WriteStructureData();
    Progress();
    return true;
}

bool GdsReader::ReadElement() {
    if (!ReadBoundary() && !ReadPath() && !ReadSRef() && !ReadARef() && !ReadText() &&
        !ReadNode() && !ReadBox())
        return false;
    while (ReadProperties()) {
    }
    if (!ReadRecordOfSize(GDS_ENDEL, 0)) {
        if (!AtFileEnd()) Fail("Element End missing");
        PrintMessage("Warning: Element End missing at the end of file\n");
    }
    return true;
}

bool GdsReader::ReadElementStart(int type) {
    if (!ReadRecordOfSize(type, 0)) return false;
    ReadElementFlags();
    SkipIfNext(GDS_PLEX);
    return true;
}

bool GdsReader::ReadProperties() {
    int16_t attribute;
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
    xy_.resize(static_cast<size_t>(n));
    ReadPoints(xy_.data(), n);
    if (n == 1) {
        // A lone NODE point is ordinary; a polygon needs more.
        if (closingCheck) {
            Report(pointLineReports_, "Warning: illegal single point\n");
            Bump(problemPolygons_);
        }
        return;
    }
    if (closingCheck && xy_.back() != xy_.front()) {
        PrintMessage("ERROR: Last point does not match with first point at (%d, %d)nm on cell %s\n",
                     Nm(xy_.back().x), Nm(xy_.back().y), CellName());
        Fail("Last point does not match with first point in Boundary data");
    }
}

Point GdsReader::LastDistinctPoint() const {
    return xy_.size() == 1 ? xy_[0] : xy_[xy_.size() - 2];
}

void GdsReader::MakeRing() {
    const size_t n = xy_.size() == 1 ? 1 : xy_.size() - 1;
    PointNode *first = nullptr, *previous = nullptr;
    for (size_t i = 0; i < n; ++i) {
        PointNode *node = points_.AddPoint(xy_[i]);
        if (!first) first = node;
        PointNode::Link(previous, node);
        previous = node;
    }
    PointNode::Link(previous, first);
    ++points_.rings;
}

bool GdsReader::LayerInRange(int32_t layer, int32_t datatype, const Point &at) {
    // The reference layer opens a cell stream's reference block and its key is the reference
    // index; a datatype past a byte lands on another layer's key.
    if (IsStorableLayer(layer, datatype)) return true;
    Bump(badLayers);
    Report(layerReports_, "Warning: layer out of range at (%d, %d)nm on layer (%d %d) & cell %s, skip\n",
           Nm(at.x), Nm(at.y), layer, datatype, CellName());
    return false;
}

bool GdsReader::SelectLayer(int32_t &key, bool mapped) const {
    if (layerFilter && !layerFilter->count(key)) return false;
    if (mapped && layerMap) {
        auto it = layerMap->find(key);
        if (it != layerMap->end()) key = it->second;
    }
    return true;
}

void GdsReader::StorePolygon(int32_t key, bool boundary) {
    const Point at(points_.head->x, points_.head->y);
    if (points_.points < 3) {
        PointLineReport(at, key);
        points_.Clear();
        return;
    }
    points_.Simplify(0);
    if (!points_.head) {
        PointLineReport(at, key);
        points_.Clear();
        return;
    }
    if (boundary) {
        const int64_t pending = int64_t{pendingVertices_} + points_.CountRings();
        pendingVertices_ = static_cast<int32_t>(std::min<int64_t>(pending, INT32_MAX));
    }
    Shape *shape;
    Box ringBox;
    int32_t count;
    const int type = current_.AddPolygon(points_, key, shape, ringBox, count);
    if (type == 2)
        Report(arbitraryAngles, "  Arbitrary angle at (%d, %d)nm on layer (%d %d) & cell %s\n",
               Nm(at.x), Nm(at.y), LayerOfKey(key), DatatypeOfKey(key), CellName());
    else if (type == 1)
        Bump(polygons45);
    Bump(boundary ? boundaries : paths);
    points_.Clear();
}

void GdsReader::StoreRectangle(int32_t key, const Box &rect) {
    const uint32_t w = static_cast<uint32_t>(rect.x2) - static_cast<uint32_t>(rect.x1);
    const uint32_t h = static_cast<uint32_t>(rect.y2) - static_cast<uint32_t>(rect.y1);
    if (rectCache_.empty()) rectCache_.assign(4096, RectEntry{0, 0, 0, 0, nullptr});
    const uint32_t hash = static_cast<uint32_t>(key) * 0x9E3779B1u ^ w * 0x85EBCA77u ^ h * 0xC2B2AE3Du;
    RectEntry &entry = rectCache_[(hash ^ (hash >> 15)) & (rectCache_.size() - 1)];
    if (entry.generation == rectGeneration_ && entry.key == key && entry.width == w &&
        entry.height == h) {
        entry.shape->placements.Add(entry.shape, rect.x1, rect.y1);
        current_.box.Merge(rect);
    } else {
        // Stored as its box, the form its ring would compress to.
        entry = RectEntry{rectGeneration_, key, w, h, current_.AddBox(rect, key)};
    }
    pendingVertices_ = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, pendingVertices_ + 4LL));
    Bump(boundaries);
}

void GdsReader::LimitPending() {
    if (pendingVertices_ < pendingVertexLimit) return;
    MoveToChildCell();
    pendingVertices_ = 0;
    Progress();
}

bool GdsReader::ReadBoundary() {
    if (!ReadElementStart(GDS_BOUNDARY)) return false;
    int16_t layer, datatype;
    if (!ReadLayer(layer)) Fail("Boundary data Layer missing");
    if (!ReadDataType(datatype)) Fail("Boundary data Type missing");
    ReadBoundaryXY(true, "Boundary location missing");
    int32_t key = PackLayerKey(layer, datatype);
    if (!LayerInRange(layer, datatype, LastDistinctPoint()) || !SelectLayer(key, true))
        return true;
    Box rect;
    if (IsRectangle(xy_, rect)) {
        StoreRectangle(key, rect);
    } else {
        MakeRing();
        StorePolygon(key, true);
    }
    LimitPending();
    return true;
}

bool GdsReader::ReadPath() {
    if (!ReadElementStart(GDS_PATH)) return false;
    int16_t layer, datatype, type = 0;
    int32_t width = 0, beginExtension = 0, endExtension = 0;
    if (!ReadLayer(layer)) Fail("Path Layer missing");
    if (!ReadDataType(datatype)) Fail("Path Datatype missing");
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
    int32_t key = PackLayerKey(layer, datatype);
    const Point start = path.points.front();
    if (!LayerInRange(layer, datatype, start) || !SelectLayer(key, true)) return true;
    if (type == 1) {
        PrintMessage("Warning: Round tip path type found at (%d, %d)nm on layer (%d %d) & cell %s\n",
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
    if (!points_.head) {
        PointLineReport(start, key);
        return true;
    }
    points_.rings = 1;
    StorePolygon(key, false);
    LimitPending();
    return true;
}

void GdsReader::ReadReferencedName(const char *missing) {
    if (!ReadRecordHeader(GDS_SNAME)) Fail("%s", missing);
    ReadString();
    CleanString("cell name");
    text.insert(0, cellNamePrefix);
}

bool GdsReader::ReadSRef() {
    if (!ReadElementStart(GDS_SREF)) return false;
    ReadReferencedName("Structure Reference cell name missing");
    const std::string name = text;
    ARef ref;
    ref.cols = ref.rows = 0;
    lastArbitraryAngle = 0;
    ReadTransform(ref);
    if (!ReadXY(1)) Fail("Structure Reference location missing");
    ReadPoint(ref.x, ref.y);
    if (ref.HasMag()) {
        PrintMessage("  Sref magnification=%f at (%d, %d)nm on cell %s under cell %s\n",
                     static_cast<double>(ref.mag), Nm(ref.x), Nm(ref.y), name.c_str(), CellName());
        Bump(magnifications);
    }
    ref.cell = static_cast<uint32_t>(LookupCell(name));
    if (lastArbitraryAngle != 0) {
        Report(angleReports_,
               "Warning: Arbitrary angle %d changed to manhattan angle\n"
               "  cell %s under cell %s at (%d, %d)nm\n",
               lastArbitraryAngle, name.c_str(), CellName(), Nm(ref.x), Nm(ref.y));
        lastArbitraryAngle = 0;
    }
    Record().refs.push_back(ref);
    Bump(singleRefs);
    return true;
}

bool GdsReader::ReadARef() {
    if (!ReadElementStart(GDS_AREF)) return false;
    ReadReferencedName("Array Reference defined but cell name missing");
    const std::string name = text;
    Trans t;
    ReadTransform(t);
    lastArbitraryAngle = 0;
    int16_t cols, rows;
    if (!ReadRecordOfSize(GDS_COLROW, 4) || !ReadInt16Swapped(cols) || !ReadInt16Swapped(rows))
        Fail("Array Reference defined but end of file");
    if (!ReadXY(3)) Fail("Array Reference defined but end of file");
    Point p[3];
    for (Point &q : p) ReadPoint(q.x, q.y);
    if (cols <= 0 || rows <= 0)
        Fail("Array Reference to %s has %d columns and %d rows", name.c_str(), cols, rows);
    t.x = p[0].x;
    t.y = p[0].y;
    if (t.HasMag()) {
        PrintMessage("  Aref magnification=%f at (%d, %d)nm on cell %s under cell %s\n",
                     static_cast<double>(t.mag), Nm(t.x), Nm(t.y), name.c_str(), CellName());
        Bump(magnifications);
    }
    const uint32_t child = static_cast<uint32_t>(LookupCell(name));
    StoreArray(t, child, cols, rows, p, name);
    return true;
}

void GdsReader::StoreArray(const Trans &t, uint32_t child, int cols, int rows, const Point p[3],
                           const std::string &name) {
    std::vector<ARef> &refs = Record().refs;
    if (cols == 1 && rows == 1) {
        ARef single;
        static_cast<Trans &>(single) = t;
        single.cell = child;
        single.cols = single.rows = 0;
        refs.push_back(single);
        Bump(singleRefs);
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
    if (colAlongX && rowAlongY) {
        xCount = cols, xDelta = cols == 1 ? 0 : cx;
        yCount = rows, yDelta = rows == 1 ? 0 : ry;
    } else if (colAlongY && rowAlongX) {
        xCount = rows, xDelta = rows == 1 ? 0 : rx;
        yCount = cols, yDelta = cols == 1 ? 0 : cy;
    } else {
        storable = false;
    }
    if (storable && xDelta % xCount == 0 && yDelta % yCount == 0) {
        // The library runs columns along the instance's x axis, and for a quarter turn along
        // its y axis; the element positions are the same either way.
        const int32_t xStep = static_cast<int32_t>(xDelta / xCount);
        const int32_t yStep = static_cast<int32_t>(yDelta / yCount);
        const bool turned = (t.code & 1) != 0;
        ARef array(t, child, static_cast<int16_t>(turned ? yCount : xCount),
                   static_cast<int16_t>(turned ? xCount : yCount), xStep, yStep);
        refs.push_back(array);
        Bump(arrayRefs);
        return;
    }
    // Elements off the axes or between database units: placed one by one.
    const int64_t total = int64_t{cols} * rows;
    if (expanded_ + total > expansionLimit)
        Fail("Array Reference to %s of %d x %d elements off its axes is too large to expand",
             name.c_str(), cols, rows);
    expanded_ += total;
    Report(arrayReports_,
           "Warning: Array Reference to %s at (%d, %d)nm on cell %s runs off its axes, "
           "expanded into %d references\n",
           name.c_str(), Nm(t.x), Nm(t.y), CellName(), static_cast<int>(total));
    refs.reserve(refs.size() + static_cast<size_t>(total));
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            ARef single;
            static_cast<Trans &>(single) = t;
            single.x = Wrap32(p[0].x + RoundedQuotient(c * cx, cols) + RoundedQuotient(r * rx, rows));
            single.y = Wrap32(p[0].y + RoundedQuotient(c * cy, cols) + RoundedQuotient(r * ry, rows));
            single.cell = child;
            single.cols = single.rows = 0;
            refs.push_back(single);
            Bump(singleRefs);
        }
    }
}

bool GdsReader::ReadText() {
    if (!ReadElementStart(GDS_TEXT)) return false;
    int16_t layer, texttype;
    if (!ReadLayer(layer)) Fail("Text Layer is missing");
    if (!ReadInt16Record(GDS_TEXTTYPE, texttype, "Text type defined but end of file"))
        Fail("Text Type is missing");
    Point at;
    ReadTextBody(at);
    int32_t key = PackLayerKey(layer, texttype);
    if (ignoreText || !LayerInRange(layer, texttype, at) || !SelectLayer(key, false)) return true;
    DListNode *node = DList::AllocNode();
    node->next = nullptr;
    node->prev = nullptr;
    node->data = new TextEntry{at.x, at.y, key, TextIndex(text)};
    current_.texts.Append(node);
    current_.box.Extend(at.x, at.y);
    Bump(texts);
    return true;
}

void GdsReader::ReadTextBody(Point &at) {
    int16_t unused16;
    int32_t unused32;
    Trans unusedTrans;
    ReadPresentation(unused16);
    ReadInt16Record(GDS_PATHTYPE, unused16, "Text path type defined but end of file");
    ReadWidth(unused32);
    ReadTransform(unusedTrans);
    lastArbitraryAngle = 0;
    if (!ReadXY(1)) Fail("Text location missing");
    ReadPoint(at.x, at.y);
    if (!ReadRecordHeader(GDS_STRING)) Fail("Text string missing");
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
    ReadBoundaryXY(true, "Box location missing");
    Bump(boxes);
    return true;
}
