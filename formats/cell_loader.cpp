#include "formats/cell_loader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/message.h"
#include "formats/gds_records.h"
#include "geometry/outline/self_crossing.h"
#include "geometry/points/rounding.h"
#include "layoutdb/cell_stream_writer.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_changes.h"
#include "layoutdb/reference_placement.h"

namespace {

// Counters of a load never wrap, whatever the size of the file.
inline void Bump(int32_t &counter) {
    if (counter < INT32_MAX) ++counter;
}

// A new piece for at least `room` more boxes of a key. Pieces grow eightfold from a small
// first one (a small cell takes little) up to a size past which growing saves no more pieces
// worth having. Small pieces come from the heap and stay there, freed, until something of
// their size comes along, so a large layer leaves them behind soon; large ones are mapped on
// their own, and the part beyond their boxes is never written, so the system gives it no
// pages.
constexpr int kLargestPieceShift = 20;
constexpr size_t kLargestPiece = size_t{1} << kLargestPieceShift;

// A piece of the largest size is a spare block when there is one (emptied, pages touched).
void StartBoxPiece(FlatBoxPieces &pieces, size_t room, std::vector<std::vector<FlatBox>> &spare) {
    constexpr size_t kFirstPiece = 64;
    const size_t last = pieces.empty() ? 0 : pieces.back().capacity();
    const size_t size = std::max(room, std::min(kLargestPiece, std::max(kFirstPiece, 8 * last)));
    pieces.emplace_back();
    if (size == kLargestPiece && !spare.empty()) {
        pieces.back().swap(spare.back());
        spare.pop_back();
        pieces.back().clear();
        return;
    }
    pieces.back().reserve(size);
}

// More tiles than this per split only come from degenerate units; the tile then grows.
constexpr int64_t kMaxTilesPerSide = 4096;

// v rounded up to a multiple of g when it is not one.
int64_t SnapUp(int64_t v, int64_t g) {
    if (v % g == 0) return v;
    int64_t snapped = g * static_cast<int64_t>(std::floor(static_cast<double>(v) / g + 0.5));
    if (snapped < v) snapped += g;
    return snapped;
}

// Texts taken out of a cell on their way to the tiles; those still held when it goes (an
// error cut the split short) are freed.
struct TileTexts : std::map<int64_t, std::vector<DListNode *>> {
    ~TileTexts() {
        for (auto &entry : *this) {
            for (DListNode *node : entry.second) {
                delete static_cast<TextEntry *>(node->data);
                DList::FreeNode(node);
            }
        }
    }
};

// Sorts a layer's shapes into the outline order of CompareShapes, stably, as CPgonList::Sort
// does; the leading words of each outline are gathered first, so that most comparisons stay
// in one array instead of following three pointers each. The words are those CompareShapes
// meets in turn once header and value count agree: the extension words (as signed words),
// then the values. Gives back the placements of the list, counted on the way.
int64_t SortShapes(CPgonList &list) {
    constexpr size_t kLeading = 3;
    struct Entry {
        uint32_t header;
        uint32_t valueCount;
        int32_t words[kLeading];
        Shape *shape;
    };
    int64_t placements = 0;
    if (list.count < 2) {
        for (Shape *s = list.head; s; s = s->next) placements += s->placements.count;
        return placements;
    }
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(list.count));
    for (Shape *s = list.head; s; s = s->next) {
        placements += s->placements.count;
        const DBPolygon *o = s->outline;
        Entry e{o->header, static_cast<uint32_t>(o->values.size()), {0, 0, 0}, s};
        size_t k = 0;
        if (DBPolygon::IsExtendedHeader(o->header))
            for (uint32_t w : static_cast<const DBPolygonExt *>(o)->ext)
                if (k < kLeading) e.words[k++] = static_cast<int32_t>(w);
        for (size_t v = 0; v < o->values.size() && k < kLeading; ++v) e.words[k++] = o->values[v];
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.header != b.header) return a.header < b.header;
        if (a.valueCount != b.valueCount) return a.valueCount < b.valueCount;
        for (size_t k = 0; k < kLeading; ++k)
            if (a.words[k] != b.words[k]) return a.words[k] < b.words[k];
        // Header and count agree, so both have as many words; the leading ones held them all.
        if (static_cast<size_t>(DBPolygon::ExtensionWordCount(a.header)) + a.valueCount <= kLeading)
            return false;
        return CompareShapes(a.shape, b.shape) < 0;
    });
    Shape *previous = nullptr;
    for (const Entry &e : entries) {
        e.shape->prev = previous;
        if (previous)
            previous->next = e.shape;
        else
            list.head = e.shape;
        previous = e.shape;
    }
    previous->next = nullptr;
    list.tail = previous;
    return placements;
}

}  // namespace

CellLoader::CellLoader(LibraryDatabase &library, const LoadSettings &settings, LoadCounts &counts,
                       ErrorDomain domain)
    : lib_(library), settings_(settings), counts_(counts), domain_(domain), transaction_(library) {
    counts_ = LoadCounts();
    library.readerRefs.reserve(library.readerRefs.size() + 10000);
    if (library.readerRefIndex.size() < 10000) library.readerRefIndex.resize(10000, -1);
    if (library.readerRefIndex.size() < library.cells.size())
        library.readerRefIndex.resize(library.cells.size(), -1);
    recordsBefore_ = library.readerRefs.size();
}

CellLoader::~CellLoader() = default;

// ---- library ----

void CellLoader::SetUnits(double userUnit, double dbUnit) {
    // A unit the GDSII writer would put down as 0 (or not at all) makes a library whose
    // output no reader takes back; whatever the input's format, such a file is refused. An
    // OASIS output keeps only the DB unit and reads back with a user unit of a micron's
    // worth of it, which must be writable too.
    for (double unit : {userUnit, dbUnit, 1.0 / (1e-6 / dbUnit)}) {
        uint8_t bytes[8];
        if (!(unit > 0) || !EncodeGdsReal(unit, bytes) || DecodeGdsReal(bytes) == 0) {
            char message[96];
            std::snprintf(message, sizeof message, "Invalid units: user unit %g, DB unit %g",
                          userUnit, dbUnit);
            throw Error(message, domain_);
        }
    }
    lib_.userUnit = userUnit;
    lib_.dbUnit = dbUnit;
    lib_.unitsPerNm = SnapUnit(1e-9 / dbUnit);
    PrintMessage("DB unit=%e meter\n", dbUnit);
}

// ---- reports ----

void CellLoader::Report(int32_t &counter, const char *format, ...) {
    Bump(counter);
    if (counter > settings_.reportLimit) return;
    va_list args, copy;
    va_start(args, format);
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(&line[0], line.size(), format, args);
    va_end(args);
    line.resize(n > 0 ? static_cast<size_t>(n) : 0);
    PrintMessage("%s", line.c_str());
    if (counter == settings_.reportLimit) PrintMessage("Same warning will not be shown any more\n");
}

int32_t CellLoader::Nm(int32_t v) const {
    const double nm = std::floor(v / lib_.unitsPerNm + 0.5);
    if (!(nm > INT32_MIN)) return INT32_MIN;
    if (!(nm < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(nm);
}

// ---- cells ----

void CellLoader::GrowRecordIndex(int32_t cell) {
    std::vector<int32_t> &index = lib_.readerRefIndex;
    if (static_cast<size_t>(cell) < index.size()) return;
    index.resize(std::max(2 * index.size(), static_cast<size_t>(cell) + 1), -1);
}

int32_t CellLoader::RegisterCell(const std::string &name) {
    const int32_t cell = lib_.NewCell(name);
    GrowRecordIndex(cell);
    lib_.readerRefIndex[cell] = static_cast<int32_t>(lib_.readerRefs.size());
    std::unique_ptr<ReaderRefList> record(new ReaderRefList);
    record->cell = cell;
    lib_.readerRefs.push_back(std::move(record));
    return cell;
}

namespace {

// Neither writer can put down a cell without a name, nor would the library's names file
// keep one apart from the next.
void RequireName(const std::string &name, ErrorDomain domain) {
    if (name.empty()) throw Error("Cell without a name", domain);
}

}  // namespace

int32_t CellLoader::CellIndex(const std::string &fileName) {
    const std::string name = settings_.cellNamePrefix + fileName;
    RequireName(name, domain_);
    int32_t cell = lib_.CellId(name);
    if (cell < 0) {
        cell = lib_.NewCell(name);
        GrowRecordIndex(cell);
        return cell;
    }
    if (!lib_.cells[cell]) {
        // A removed cell keeps its name and slot; the name comes back to life there.
        transaction_.SaveCell(cell);
        Cell *revived = new Cell;
        revived->name = &lib_.cellNames.find(name)->first;
        lib_.cells[cell] = revived;
        GrowRecordIndex(cell);
    }
    return cell;
}

int32_t CellLoader::NewCell() {
    const int32_t cell = static_cast<int32_t>(lib_.cells.size());
    lib_.cells.push_back(new Cell);
    GrowRecordIndex(cell);
    return cell;
}

void CellLoader::NameCell(int32_t cell, const std::string &fileName) {
    const std::string name = settings_.cellNamePrefix + fileName;
    RequireName(name, domain_);
    Cell *c =
        cell >= 0 && static_cast<size_t>(cell) < lib_.cells.size() ? lib_.cells[cell] : nullptr;
    if (!c || transaction_.IsOldCell(cell) || c->name) {
        const std::string message = "Cell #" + std::to_string(cell) + " cannot be named " + name;
        throw Error(message.c_str(), domain_);
    }
    const auto entry = lib_.cellNames.emplace(name, cell);
    if (!entry.second) {
        const std::string message = "Cell name " + name + " given to two cells";
        throw Error(message.c_str(), domain_);
    }
    c->name = &entry.first->first;
    if (cell == currentIndex_) currentName_ = name;
}

void CellLoader::BeginCell(const std::string &fileName) {
    BeginCell(CellIndex(fileName));
}

void CellLoader::BeginCell(int32_t cell) {
    current_.box = Box();
    pendingVertices_ = 0;
    currentIndex_ = cell;
    const std::string *name = lib_.cells[cell]->name;
    currentName_ = name ? *name : "#" + std::to_string(cell);
    const int32_t record = lib_.readerRefIndex[cell];
    if (record >= 0) {
        transaction_.SaveRecord(record);
        lib_.readerRefs[record]->refs.clear();
        recordIndex_ = record;
        Bump(counts_.redefinedCells);
        return;
    }
    recordIndex_ = static_cast<int32_t>(lib_.readerRefs.size());
    lib_.readerRefIndex[cell] = recordIndex_;
    std::unique_ptr<ReaderRefList> fresh(new ReaderRefList);
    fresh->cell = cell;
    lib_.readerRefs.push_back(std::move(fresh));
}

void CellLoader::AddIdentityReference(int32_t child) {
    ARef identity;
    identity.cell = static_cast<uint32_t>(child);
    identity.cols = identity.rows = 0;
    Record().refs.push_back(identity);
}

void CellLoader::StartCellData() {
    // The scratch cell has no data file of its own, so this continues the library's newest
    // data file, or starts the next one once that one is full.
    lib_.OpenCellDataForWrite(&current_);
}

void CellLoader::WriteStream(Cell &cell, FlatBoxPieceLayers &pieces, bool flat,
                             const std::vector<ARef> *references, FlatOutlineLayers *outlines) {
    // Placements of the other shapes by key, and of the whole cell: whether the cell is
    // written by tiles, and each layer's grid, count the boxes without repeats. They are
    // counted where the list is walked in the order its shapes were made, which is about
    // their order in memory, rather than in a walk of its own.
    std::map<int32_t, int64_t> others;
    int64_t otherPlacements = 0;
    for (auto &entry : cell.shapeLists) {
        lib_.layers.insert(entry.first);
        int64_t &n = others[entry.first];
        n = SortShapes(entry.second);
        n -= entry.second.MergeIdentical();
        // Squares and rectangles of other sources (paths, polygon rings) join the flat boxes,
        // which are written first.
        if (entry.second.head) {
            const uint32_t header = entry.second.head->outline->header;
            if (header == DBPolygon::kSquare || header == DBPolygon::kRectangle) {
                FlatBoxPieces &to = pieces[entry.first];
                to.emplace_back();
                TakeBoxShapes(entry.second, to.back());
                n -= static_cast<int64_t>(to.back().size());
            }
        }
        otherPlacements += n;
    }
    // The flat outlines the same way; a key holds them or shapes, never both.
    if (outlines) {
        for (auto &entry : *outlines) {
            if (entry.second.Empty()) continue;
            lib_.layers.insert(entry.first);
            int64_t &n = others[entry.first];
            n = entry.second.Sort();
            const std::vector<const int32_t *> &sorted = entry.second.Sorted();
            if (!sorted.empty() && (FlatOutlineHeader(sorted.front()) == DBPolygon::kSquare ||
                                    FlatOutlineHeader(sorted.front()) == DBPolygon::kRectangle)) {
                FlatBoxPieces &to = pieces[entry.first];
                to.emplace_back();
                n -= static_cast<int64_t>(entry.second.TakeBoxes(to.back()));
            }
            otherPlacements += n;
        }
    }
    const auto count = [](const FlatBoxPieces &p) {
        size_t n = 0;
        for (const std::vector<FlatBox> &piece : p) n += piece.size();
        return n;
    };
    for (auto &entry : pieces)
        if (count(entry.second) > 0) lib_.layers.insert(entry.first);
    for (const DListNode *node = cell.texts.head; node; node = node->next)
        lib_.layers.insert(static_cast<const TextEntry *>(node->data)->key);
    std::unique_ptr<StreamTiles> tiles;
    FlatBoxLayers boxes;
    const auto placements = [&] {
        int64_t n = otherPlacements;
        for (const auto &entry : boxes) n += static_cast<int64_t>(entry.second.size());
        return n;
    };
    const auto gridOf = [&](int32_t key, size_t boxCount) {
        const auto found = others.find(key);
        const int64_t n = found == others.end() ? 0 : found->second;
        return LayerTileGrid(cell.box, static_cast<uint64_t>(n) + boxCount);
    };
    int64_t withRepeats = otherPlacements;
    for (const auto &entry : pieces) withRepeats += static_cast<int64_t>(count(entry.second));
    const bool mayTile = flat && !lib_.gz && withRepeats >= settings_.tiledStreamPlacements;
    if (mayTile) {
        // Boxes go into tile order at once, on the grid of their count with repeats; repeats
        // are rare, and only when dropping them changes the grid or the choice of tiles is a
        // layer sorted again.
        std::map<int32_t, int32_t> columns;
        for (auto &entry : pieces) {
            const TileGrid grid = gridOf(entry.first, count(entry.second));
            SortFlatBoxesByTile(entry.second, grid, boxes[entry.first]);
            columns[entry.first] = grid.columns;
        }
        if (placements() >= settings_.tiledStreamPlacements) {
            tiles = std::make_unique<StreamTiles>();
            for (auto &entry : boxes) {
                const TileGrid grid = gridOf(entry.first, entry.second.size());
                if (grid.columns != columns[entry.first]) SortFlatBoxesByTile(entry.second, grid);
            }
        }
    } else {
        for (auto &entry : pieces) boxes[entry.first] = JoinFlatBoxPieces(entry.second);
    }
    if (!tiles)
        for (auto &entry : boxes) SortFlatBoxes(entry.second);
    StreamParts parts;
    parts.boxes = &boxes;
    parts.tiles = tiles.get();
    parts.references = references;
    parts.outlines = outlines;
    ComposeCellStream(lib_, cell, parts);
}

void CellLoader::FlushLayers(bool flat, const std::vector<ARef> *references) {
    // The stream takes the pieces lastBoxes_ points at.
    lastBoxes_ = nullptr;
    lastOutlines_ = nullptr;
    WriteStream(current_, boxes_, flat, references, &outlines_);
    const Box box = current_.box;
    current_.ClearLayers();
    current_.box = box;
    ForgetBoxes();
    ForgetOutlines();
}

void CellLoader::ForgetBoxes() {
    FlatBoxPieceLayers().swap(boxes_);
    lastBoxKey_ = -1;
    lastBoxes_ = nullptr;
}

void CellLoader::ForgetOutlines() {
    FlatOutlineLayers().swap(outlines_);
    lastOutlineKey_ = -1;
    lastOutlines_ = nullptr;
}

void CellLoader::EndCell() {
    if (generatedCells_ > 0) MoveToChildCell();
    StartCellData();
    std::vector<ARef> &refs = Record().refs;
    std::stable_sort(refs.begin(), refs.end(),
                     [](const ARef &a, const ARef &b) { return a.Compare(b) < 0; });
    auto last = std::unique(refs.begin(), refs.end(),
                            [](const ARef &a, const ARef &b) { return a.Compare(b) == 0; });
    const int64_t dropped = refs.end() - last;
    counts_.duplicates =
        static_cast<int32_t>(std::min<int64_t>(INT32_MAX, counts_.duplicates + dropped));
    refs.erase(last, refs.end());
    if (generatedCells_ > 0) {
        PrintMessage("Created %d cells under %s\n", generatedCells_, CellName());
        generatedCells_ = 0;
        // The cell's own shapes went to the generated cells: its stream is their references.
        StreamParts parts;
        parts.references = &refs;
        ComposeCellStream(lib_, current_, parts);
    } else {
        FlushLayers(refs.empty(), &refs);
    }
    transaction_.SaveCell(currentIndex_);
    Cell *cell = lib_.cells[currentIndex_];
    cell->fileNumber = current_.fileNumber;
    cell->dataStart = current_.dataStart;
    cell->refOffset = current_.refOffset;
    cell->dataEnd = current_.dataEnd;
    cell->box = current_.box;
    // The flags describe this definition only, also for a cell read before.
    cell->flags &= static_cast<uint16_t>(~Cell::CellLeaf);
    MarkCellStored(*cell);
    if (refs.empty()) cell->flags |= Cell::CellLeaf;
    current_.box = Box();
    std::vector<std::vector<FlatBox>>().swap(spareBlocks_);
}

// ---- elements ----

bool CellLoader::LayerInRange(int32_t layer, int32_t datatype, const Point &at) {
    if (IsStorableLayer(layer, datatype)) return true;
    Bump(counts_.badLayers);
    Report(layerReports_,
           "Warning: layer out of range at (%d, %d)nm on layer (%d %d) & cell %s, skip\n", Nm(at.x),
           Nm(at.y), layer, datatype, CellName());
    return false;
}

bool CellLoader::GeometryKey(int32_t layer, int32_t datatype, const Point &at, int32_t &key) {
    if (!LayerInRange(layer, datatype, at)) return false;
    key = PackLayerKey(static_cast<int16_t>(layer), static_cast<int16_t>(datatype));
    if (!Selected(key)) return false;
    if (settings_.layerMap) {
        auto it = settings_.layerMap->find(key);
        if (it != settings_.layerMap->end()) key = it->second;
    }
    return true;
}

bool CellLoader::TextKey(int32_t layer, int32_t texttype, const Point &at, int32_t &key) {
    if (settings_.ignoreText || !LayerInRange(layer, texttype, at)) return false;
    key = PackLayerKey(static_cast<int16_t>(layer), static_cast<int16_t>(texttype));
    return Selected(key);
}

void CellLoader::AddRectangle(int32_t key, const Box &rect) {
    if (!lastBoxes_ || key != lastBoxKey_) {
        lastBoxes_ = &boxes_[key];
        lastBoxKey_ = key;
    }
    FlatBoxPieces &pieces = *lastBoxes_;
    if (pieces.empty() || pieces.back().size() == pieces.back().capacity())
        StartBoxPiece(pieces, 1, spareBlocks_);
    pieces.back().push_back(FlatBox::Of(rect));
    current_.box.Merge(rect);
    pendingVertices_ = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, pendingVertices_ + 4LL));
}

void CellLoader::ReserveRectangles(int32_t key, int64_t count) {
    FlatBoxPieces &pieces = boxes_[key];
    if (pieces.empty() ||
        pieces.back().capacity() - pieces.back().size() < static_cast<uint64_t>(count))
        StartBoxPiece(pieces, static_cast<size_t>(count), spareBlocks_);
}

StoredOutline CellLoader::AddPolygon(PointList &points, int32_t key, VertexBudget budget) {
    LoadedOutline placed;
    return AddPolygon(points, key, budget, placed);
}

int CellLoader::StoreRing(PointList &ring, int32_t key, LoadedOutline &placed, bool oriented) {
    if (!oriented) ring.Orient();
    placed.ringBox = ring.BoundingBox();
    current_.box.Merge(placed.ringBox);
    PointNode *start = PointList::LowestLeft(ring.head);
    CompressPolygonInto(start, scratch_);
    if (!lastOutlines_ || key != lastOutlineKey_) {
        lastOutlines_ = &outlines_[key];
        lastOutlineKey_ = key;
    }
    placed.layer = lastOutlines_;
    placed.record = lastOutlines_->Add(*scratch_, start->x, start->y);
    return static_cast<int>(scratch_->header >> 30);
}

StoredOutline CellLoader::AddPolygon(PointList &points, int32_t key, VertexBudget budget,
                                     LoadedOutline &placed) {
    placed = LoadedOutline();
    if (points.points < 3) {
        points.Clear();
        return StoredOutline::PointLine;
    }
    points.Simplify(0);
    if (!points.head) {
        points.Clear();
        return StoredOutline::PointLine;
    }
    if (budget == VertexBudget::Counted) {
        const int64_t pending = int64_t{pendingVertices_} + points.CountRings();
        pendingVertices_ = static_cast<int32_t>(std::min<int64_t>(pending, INT32_MAX));
    }
    int type;
    if (OrientFileRings(points) == 0) {
        // OrientFileRings has oriented it already.
        type = StoreRing(points, key, placed, true);
    } else {
        // It crossed itself: every ring of the area it encloses is an outline of its own, so
        // there is no one outline to place again.
        type = 0;
        Box all;
        for (PointNode *start = points.head; start; start = start->listNext) {
            if (start->flags & PointNode::Visited) continue;
            PointList one;
            PointList::CloneRing(one, start);
            one.rings = 1;
            type = std::max(type, StoreRing(one, key, placed, false));
            all.Merge(placed.ringBox);
            one.Clear();
        }
        placed.record = nullptr;
        placed.ringBox = all;
    }
    points.Clear();
    return type == 2   ? StoredOutline::AnyAngle
           : type == 1 ? StoredOutline::Diagonal
                       : StoredOutline::Manhattan;
}

void CellLoader::AddPlacement(const LoadedOutline &placed, int32_t dx, int32_t dy) {
    const int32_t *first = placed.record;
    placed.layer->AddPlaced(first, ClampCoord(int64_t{FlatOutlineX(first)} + dx),
                            ClampCoord(int64_t{FlatOutlineY(first)} + dy));
    const Box &ringBox = placed.ringBox;
    current_.box.Merge(
        Box(ClampCoord(int64_t{ringBox.x1} + dx), ClampCoord(int64_t{ringBox.y1} + dy),
            ClampCoord(int64_t{ringBox.x2} + dx), ClampCoord(int64_t{ringBox.y2} + dy)));
}

bool CellLoader::EndElement() {
    if (pendingVertices_ < settings_.pendingVertexLimit) return false;
    MoveToChildCell();
    pendingVertices_ = 0;
    return true;
}

int32_t CellLoader::TextIndex(const std::string &s) {
    auto it = lib_.textMap.find(s);
    if (it != lib_.textMap.end()) return it->second;
    const int32_t index = static_cast<int32_t>(lib_.textTable.size());
    it = lib_.textMap.emplace(s, index).first;
    lib_.textTable.push_back(&it->first);
    return index;
}

int32_t CellLoader::UnnamedText() {
    lib_.textTable.push_back(nullptr);
    return static_cast<int32_t>(lib_.textTable.size() - 1);
}

void CellLoader::NameText(int32_t index, const std::string &text) {
    auto it = lib_.textMap.emplace(text, index).first;
    lib_.textTable[static_cast<size_t>(index)] = &it->first;
}

void CellLoader::AddText(int32_t key, const Point &at, int32_t textIndex) {
    DListNode *node = DList::AllocNode();
    node->next = nullptr;
    node->prev = nullptr;
    node->data = new TextEntry{at.x, at.y, key, textIndex};
    current_.texts.Append(node);
    current_.box.Extend(at.x, at.y);
    Bump(counts_.texts);
}

void CellLoader::AddReference(const Trans &t, int32_t cell) {
    ARef single;
    static_cast<Trans &>(single) = t;
    single.cell = static_cast<uint32_t>(cell);
    single.cols = single.rows = 0;
    Record().refs.push_back(single);
    Bump(counts_.singleRefs);
}

void CellLoader::AddArray(const Trans &t, int32_t cell, int64_t xCount, int32_t xStep,
                          int64_t yCount, int32_t yStep) {
    // The library runs columns along the instance's x axis, and for a quarter turn along its
    // y axis; the element positions are the same either way.
    const bool turned = (t.code & 1) != 0;
    constexpr int64_t kMaxCount = INT16_MAX;
    for (int64_t x0 = 0; x0 < xCount; x0 += kMaxCount) {
        for (int64_t y0 = 0; y0 < yCount; y0 += kMaxCount) {
            const int64_t nx = std::min(kMaxCount, xCount - x0),
                          ny = std::min(kMaxCount, yCount - y0);
            Trans at = t;
            at.x = Wrap32(t.x + x0 * xStep);
            at.y = Wrap32(t.y + y0 * yStep);
            if (nx == 1 && ny == 1) {
                AddReference(at, cell);
                continue;
            }
            // A step along one element places nothing.
            const int32_t xs = nx == 1 ? 0 : xStep, ys = ny == 1 ? 0 : yStep;
            Record().refs.push_back(ARef(at, static_cast<uint32_t>(cell),
                                         static_cast<int16_t>(turned ? ny : nx),
                                         static_cast<int16_t>(turned ? nx : ny), xs, ys));
            Bump(counts_.arrayRefs);
        }
    }
}

void CellLoader::CountMagnification() {
    Bump(counts_.magnifications);
}

// ---- children of large cells ----

int64_t CellLoader::TileSize() const {
    const double t = std::round(static_cast<double>(settings_.splitTileSize) * lib_.unitsPerNm);
    if (!(t >= 1)) return 1;
    return t < INT32_MAX ? static_cast<int64_t>(t) : INT32_MAX;
}

void CellLoader::MoveToChildCell() {
    const int64_t tile = TileSize();
    const Box &box = current_.box;
    if (int64_t{box.x2} - box.x1 > tile || int64_t{box.y2} - box.y1 > tile) {
        SplitCellByGrid(tile);
        return;
    }
    ++generatedCells_;
    std::string name;
    lib_.UniqueCellName(currentName_, "torvexh", generatedCells_, name);
    const int32_t child = RegisterCell(name);
    StartCellData();
    FlushLayers(true);
    Cell *c = lib_.cells[child];
    c->fileNumber = current_.fileNumber;
    c->dataStart = current_.dataStart;
    c->refOffset = -1;
    c->dataEnd = current_.dataEnd;
    c->flags |= Cell::CellLeaf;
    c->box = current_.box;
    current_.box = Box();
    AddIdentityReference(child);
}

void CellLoader::SplitCellByGrid(int64_t tile) {
    const Box box = current_.box;
    const int64_t w = int64_t{box.x2} - box.x1, h = int64_t{box.y2} - box.y1;
    // A tile that would cut the cell into more pieces than any sane unit gives grows.
    tile = std::max(tile, (std::max(w, h) + kMaxTilesPerSide - 1) / kMaxTilesPerSide);
    const int64_t columns = std::max<int64_t>(1, (w + tile - 1) / tile);
    const int64_t rows = std::max<int64_t>(1, (h + tile - 1) / tile);
    // Tiles on a 100 nm grid; a unit coarser than 100 nm makes the grid one unit.
    const int64_t g =
        std::max<int64_t>(1, std::min<double>(INT32_MAX, std::trunc(100 * lib_.unitsPerNm)));
    const int64_t tw = std::max<int64_t>(1, SnapUp((w + columns - 1) / columns, g));
    const int64_t th = std::max<int64_t>(1, SnapUp((h + rows - 1) / rows, g));

    // Texts go with the tile that holds them.
    TileTexts tileTexts;
    for (DListNode *node = current_.texts.head; node;) {
        DListNode *next = node->next;
        const TextEntry *t = static_cast<const TextEntry *>(node->data);
        const int64_t i =
            std::min(columns - 1, std::max<int64_t>(0, (t->x - int64_t{box.x1}) / tw));
        const int64_t j = std::min(rows - 1, std::max<int64_t>(0, (t->y - int64_t{box.y1}) / th));
        node->next = node->prev = nullptr;
        tileTexts[i * rows + j].push_back(node);
        node = next;
    }
    current_.texts.head = current_.texts.tail = nullptr;
    current_.texts.count = 0;

    // Boxes go straight to the tiles they reach, cut there, as flat records: turning them
    // into shapes and indexing them only to gather them again cost most of a big load. The
    // parts of a layer are placed in tile order by counting them per tile first: linear, where
    // sorting them was a tenth of the load.
    // The first and last column (or row) a span [lo, hi) of one axis reaches; most boxes
    // stay in one, which takes a single division.
    const auto reach = [](int64_t lo, int64_t hi, int64_t start, int64_t step, int64_t count,
                          int64_t &first, int64_t &last) {
        first = std::max<int64_t>(0, (lo - start) / step);
        last = hi - 1 - start < (first + 1) * step ? first
                                                   : std::min(count - 1, (hi - 1 - start) / step);
    };
    const auto forEachPart = [&](const FlatBox &f, auto &&take) {
        const Box b = f.ToBox();
        int64_t i0, i1, j0, j1;
        reach(b.x1, b.x2, box.x1, tw, columns, i0, i1);
        reach(b.y1, b.y2, box.y1, th, rows, j0, j1);
        for (int64_t i = i0; i <= i1; ++i) {
            const int64_t x1 = std::max<int64_t>(b.x1, ClampCoord(box.x1 + i * tw));
            const int64_t x2 = std::min<int64_t>(b.x2, ClampCoord(box.x1 + (i + 1) * tw));
            if (x2 <= x1) continue;
            for (int64_t j = j0; j <= j1; ++j) {
                const int64_t y1 = std::max<int64_t>(b.y1, ClampCoord(box.y1 + j * th));
                const int64_t y2 = std::min<int64_t>(b.y2, ClampCoord(box.y1 + (j + 1) * th));
                if (y2 <= y1) continue;
                take(static_cast<size_t>(i * rows + j),
                     FlatBox::Of(Box(static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                                     static_cast<int32_t>(x2), static_cast<int32_t>(y2))));
            }
        }
    };
    // The parts of a layer in tile order, in blocks the size of the largest piece. A block
    // is a largest piece of a layer placed before when there is one: its pages were touched
    // already, and a page touched first costs more here than placing the boxes it holds.
    struct Parts {
        std::vector<std::vector<FlatBox>> blocks;
        size_t size = 0;
        FlatBox &At(size_t i) { return blocks[i >> kLargestPieceShift][i & (kLargestPiece - 1)]; }
    };
    std::map<int32_t, Parts> parts;
    // Blocks left by an earlier cut of this cell come first.
    std::vector<std::vector<FlatBox>> &spare = spareBlocks_;
    std::vector<size_t> offsets(static_cast<size_t>(columns * rows) + 1);
    for (auto &entry : boxes_) {
        std::fill(offsets.begin(), offsets.end(), 0);
        for (const std::vector<FlatBox> &piece : entry.second)
            for (const FlatBox &f : piece)
                forEachPart(f, [&](size_t tile, const FlatBox &) { ++offsets[tile + 1]; });
        for (size_t t = 1; t < offsets.size(); ++t) offsets[t] += offsets[t - 1];
        Parts &out = parts[entry.first];
        out.size = offsets.back();
        for (size_t at = 0; at < out.size; at += kLargestPiece) {
            std::vector<FlatBox> block;
            if (!spare.empty()) {
                block.swap(spare.back());
                spare.pop_back();
            } else {
                block.reserve(kLargestPiece);
            }
            block.resize(std::min(kLargestPiece, out.size - at));
            out.blocks.push_back(std::move(block));
        }
        for (std::vector<FlatBox> &piece : entry.second) {
            for (const FlatBox &f : piece)
                forEachPart(
                    f, [&](size_t tile, const FlatBox &part) { out.At(offsets[tile]++) = part; });
            if (piece.capacity() >= kLargestPiece) {
                piece.clear();
                spare.push_back(std::move(piece));
            } else {
                std::vector<FlatBox>().swap(piece);
            }
        }
        FlatBoxPieces().swap(entry.second);
    }
    // What no layer took goes now, so that it does not add to the peak of the tiles below.
    std::vector<std::vector<FlatBox>>().swap(spare);
    std::vector<size_t>().swap(offsets);
    ForgetBoxes();
    std::map<int32_t, size_t> cursors;
    for (const auto &entry : parts) cursors[entry.first] = 0;

    // The other shapes, far fewer, as shapes, each placement listed in tile order under every
    // tile its box overlaps (strictly, as a window search finds it), key by key: a search per
    // tile and layer in an index of the whole cell cost more than all the cutting, and the
    // more so the larger the cell. The order of the rings within a layer of a tile does not
    // reach the stream, which sorts them into shapes.
    for (auto &entry : outlines_) entry.second.MoveInto(current_.shapeLists[entry.first]);
    ForgetOutlines();
    const auto windowOf = [&](int64_t i, int64_t j) {
        return Box(ClampCoord(box.x1 + i * tw), ClampCoord(box.y1 + j * th),
                   ClampCoord(box.x1 + (i + 1) * tw), ClampCoord(box.y1 + (j + 1) * th));
    };
    struct PlacedShape {
        int32_t key;
        int32_t x, y;
        const DBPolygon *outline;
        Box box;
    };
    const auto forEachShapeTile = [&](auto &&take) {
        for (auto &entry : current_.shapeLists) {
            if (entry.first >= kReferenceKey) continue;
            for (const Shape *s = entry.second.head; s; s = s->next) {
                const Box outlineBox = s->outline->BoundingBox();
                for (const Placement *p = s->placements.head; p; p = p->next) {
                    const Box b = MovedBox(outlineBox, p->x, p->y);
                    int64_t i0, i1, j0, j1;
                    reach(b.x1, b.x2, box.x1, tw, columns, i0, i1);
                    reach(b.y1, b.y2, box.y1, th, rows, j0, j1);
                    for (int64_t i = i0; i <= i1; ++i)
                        for (int64_t j = j0; j <= j1; ++j)
                            if (Overlaps(b, windowOf(i, j)))
                                take(static_cast<size_t>(i * rows + j),
                                     PlacedShape{entry.first, p->x, p->y, s->outline, b});
                }
            }
        }
    };
    std::vector<size_t> shapeStart(static_cast<size_t>(columns * rows) + 1, 0);
    forEachShapeTile([&](size_t tile, const PlacedShape &) { ++shapeStart[tile + 1]; });
    for (size_t t = 1; t < shapeStart.size(); ++t) shapeStart[t] += shapeStart[t - 1];
    std::vector<PlacedShape> shapesByTile(shapeStart.back());
    {
        std::vector<size_t> next(shapeStart.begin(), shapeStart.end() - 1);
        forEachShapeTile(
            [&](size_t tile, const PlacedShape &shape) { shapesByTile[next[tile]++] = shape; });
    }
    for (int64_t i = 0; i < columns; ++i) {
        for (int64_t j = 0; j < rows; ++j) {
            const Box window = windowOf(i, j);
            // The parts of this tile are those whose lower-left corner it holds.
            const int64_t tx1 = box.x1 + i * tw, ty1 = box.y1 + j * th;
            const auto inTile = [&](const FlatBox &part) {
                return part.x >= tx1 && part.x < tx1 + tw && part.y >= ty1 && part.y < ty1 + th;
            };
            FlatBoxPieceLayers tileBoxes;
            Box boxesBox;
            for (auto &entry : parts) {
                size_t &at = cursors[entry.first];
                Parts &list = entry.second;
                if (at >= list.size || !inTile(list.At(at))) continue;
                const size_t first = at;
                for (; at < list.size && inTile(list.At(at)); ++at)
                    boxesBox.Merge(list.At(at).ToBox());
                // A run across blocks goes as a piece from each.
                FlatBoxPieces &to = tileBoxes[entry.first];
                for (size_t from = first; from < at;) {
                    const size_t block = from >> kLargestPieceShift;
                    const size_t stop = std::min(at, (block + 1) << kLargestPieceShift);
                    to.emplace_back(&list.At(from), &list.At(stop - 1) + 1);
                    from = stop;
                }
            }
            // Every layer of the cell, whatever its number.
            LayerLists lists;
            const size_t tile = static_cast<size_t>(i * rows + j);
            for (size_t e = shapeStart[tile], stop = shapeStart[tile + 1]; e < stop;) {
                const int32_t key = shapesByTile[e].key;
                PointList rings;
                bool any = false;
                for (; e < stop && shapesByTile[e].key == key; ++e) {
                    const PlacedShape &shape = shapesByTile[e];
                    any |= AppendPlacedOutline(*shape.outline, shape.x, shape.y, shape.box, window,
                                               false, rings);
                }
                if (any) lists[key].Append(rings);
            }
            auto found = tileTexts.find(i * rows + j);
            if (tileBoxes.empty() && lists.empty() && found == tileTexts.end()) continue;
            ++generatedCells_;
            std::string name;
            lib_.UniqueCellName(currentName_, "torvexh", generatedCells_, name);
            const int32_t child = RegisterCell(name);
            Cell *c = lib_.cells[child];
            c->flags |= Cell::CellLeaf;
            c->box.Merge(boxesBox);
            for (auto &entry : lists) c->AddPolygons(entry.second, entry.first, false);
            if (found != tileTexts.end()) {
                for (DListNode *node : found->second) {
                    const TextEntry *t = static_cast<const TextEntry *>(node->data);
                    c->box.Extend(t->x, t->y);
                    c->texts.Append(node);
                }
                tileTexts.erase(found);
            }
            StartCellData();
            WriteStream(*c, tileBoxes, true);
            MarkCellStored(*c);
            c->ClearLayers();
            AddIdentityReference(child);
        }
    }
    // The next cut of this cell places its boxes and parts in these blocks again.
    for (auto &entry : parts)
        for (std::vector<FlatBox> &block : entry.second.blocks)
            spareBlocks_.push_back(std::move(block));
    current_.ClearLayers();
    current_.box = Box();
}

// ---- the ending ----

void CellLoader::Finish(const std::function<void()> &printCounts, bool readerReportsLimited) {
    // A cell the file numbered and never named cannot be listed, written or found again.
    for (int32_t i = static_cast<int32_t>(lib_.cells.size()) - 1;
         i >= 0 && !transaction_.IsOldCell(i); --i) {
        if (lib_.cells[i] && !lib_.cells[i]->name) {
            const std::string message = "Cell #" + std::to_string(i) + " has no name";
            throw Error(message.c_str(), domain_);
        }
    }
    PrintMessage("\nDefined Layers:\n");
    for (int32_t key : lib_.layers) PrintMessage("  %d %d\n", LayerOfKey(key), DatatypeOfKey(key));
    PrintMessage("\nTotal %d cells:\n", static_cast<int>(lib_.cells.size()));
    const int n = static_cast<int>(lib_.readerRefs.size() - recordsBefore_);
    if (counts_.redefinedCells > 0)
        PrintMessage("  Total %d cells newly defined and %d cells redefined\n", n,
                     counts_.redefinedCells);
    else
        PrintMessage("  Total %d cells newly defined\n", n);
    if (printCounts) printCounts();
    PrintMessage("  %d single & %d arrary references (%d duplicates), %d magnifications\n",
                 counts_.singleRefs, counts_.arrayRefs, counts_.duplicates, counts_.magnifications);
    if (counts_.badLayers > 0)
        PrintMessage("  %d elements skipped for layers out of range\n", counts_.badLayers);
    if (readerReportsLimited || layerReports_ > settings_.reportLimit)
        PrintMessage("  Detailed problem reports are limited to %d cases\n", settings_.reportLimit);
    lib_.magnifiedRefs = static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, int64_t{lib_.magnifiedRefs} + counts_.magnifications));

    transaction_.SaveHierarchy();
    try {
        lib_.BuildHierarchyFromReader();
    } catch (const Error &e) {
        // A cell that places itself, directly or further down, cannot be loaded.
        throw Error(e.Message(), domain_);
    }
    lib_.SortTopologically(0);
    lib_.CollectRoots();
    MarkHierarchyBuilt(lib_);
    lib_.UpdateBoxesFromReader();
    PrintMessage("Hierarchy depth = %d\n", static_cast<int>(lib_.depth));
    for (int32_t root : lib_.roots) {
        const Cell *cell = lib_.cells[root];
        PrintMessage("  Root %s: (%d %d) - (%d %d) nm\n", cell->name->c_str(), Nm(cell->box.x1),
                     Nm(cell->box.y1), Nm(cell->box.x2), Nm(cell->box.y2));
    }
    lib_.CloseCellData();
    // The info file commits the names and texts with it.
    MarkNamesChanged(lib_);
    MarkTextsChanged(lib_);
    lib_.WriteInfo();
    // The info file is the commit: from here on the load stands.
    transaction_.Commit();
    lib_.WriteParents();
}
