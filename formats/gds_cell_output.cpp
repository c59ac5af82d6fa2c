// The GDSII reader's side of the library: cells and their records, writing each structure's
// cell into the open cell data file, and moving the geometry of very large structures into
// generated child cells.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/message.h"
#include "formats/gds_reader.h"
#include "formats/load_transaction.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/index_gather.h"
#include "layoutdb/layer_lists.h"

namespace {

// More tiles than this per split only come from degenerate units; the tile then grows.
constexpr int64_t kMaxTilesPerSide = 4096;

int32_t StreamPosition(int64_t position) {
    if (position < 0 || position > INT32_MAX) throw Error("Cell file position invalid", "LIBOUT");
    return static_cast<int32_t>(position);
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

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
// in one array instead of following three pointers each.
void SortShapes(CPgonList &list) {
    struct Entry {
        uint32_t header;
        uint32_t valueCount;
        int32_t v0, v1;
        Shape *shape;
    };
    if (list.count < 2) return;
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(list.count));
    for (Shape *s = list.head; s; s = s->next) {
        const DBPolygon *o = s->outline;
        const size_t n = o->values.size();
        entries.push_back(Entry{o->header, static_cast<uint32_t>(n), n > 0 ? o->values[0] : 0,
                                n > 1 ? o->values[1] : 0, s});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.header != b.header) return a.header < b.header;
        if (a.valueCount != b.valueCount) return a.valueCount < b.valueCount;
        // Extension words come before the values in the order.
        if (!DBPolygon::IsExtendedHeader(a.header)) {
            if (a.v0 != b.v0) return a.v0 < b.v0;
            if (a.v1 != b.v1) return a.v1 < b.v1;
            if (a.valueCount <= 2) return false;
        }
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
}

}  // namespace

void GdsReader::GrowRecordIndex(int32_t cell) {
    std::vector<int32_t> &index = lib_->readerRefIndex;
    if (static_cast<size_t>(cell) < index.size()) return;
    index.resize(std::max(2 * index.size(), static_cast<size_t>(cell) + 1), -1);
}

int32_t GdsReader::RegisterCell(const std::string &name) {
    const int32_t cell = lib_->NewCell(name);
    GrowRecordIndex(cell);
    lib_->readerRefIndex[cell] = static_cast<int32_t>(lib_->readerRefs.size());
    std::unique_ptr<ReaderRefList> record(new ReaderRefList);
    record->cell = cell;
    lib_->readerRefs.push_back(std::move(record));
    return cell;
}

int32_t GdsReader::LookupCell(const std::string &name) {
    int32_t cell = lib_->CellId(name);
    if (cell < 0) {
        cell = lib_->NewCell(name);
        GrowRecordIndex(cell);
        return cell;
    }
    if (!lib_->cells[cell]) {
        // A removed cell keeps its name and slot; the name comes back to life there.
        transaction_->SaveCell(cell);
        Cell *revived = new Cell;
        revived->name = &lib_->cellNames.find(name)->first;
        lib_->cells[cell] = revived;
        GrowRecordIndex(cell);
    }
    return cell;
}

void GdsReader::RegisterStructure() {
    current_.box = Box();
    int32_t cell = lib_->CellId(structureName_);
    if (cell < 0) {
        currentIndex_ = RegisterCell(structureName_);
        recordIndex_ = lib_->readerRefIndex[currentIndex_];
        return;
    }
    cell = LookupCell(structureName_);
    currentIndex_ = cell;
    const int32_t record = lib_->readerRefIndex[cell];
    if (record >= 0) {
        transaction_->SaveRecord(record);
        lib_->readerRefs[record]->refs.clear();
        recordIndex_ = record;
        if (redefinedCells < INT32_MAX) ++redefinedCells;
        return;
    }
    recordIndex_ = static_cast<int32_t>(lib_->readerRefs.size());
    lib_->readerRefIndex[cell] = recordIndex_;
    std::unique_ptr<ReaderRefList> fresh(new ReaderRefList);
    fresh->cell = cell;
    lib_->readerRefs.push_back(std::move(fresh));
}

ReaderRefList &GdsReader::Record() { return *lib_->readerRefs[recordIndex_]; }

void GdsReader::AddIdentityReference(int32_t child) {
    ARef identity;
    identity.cell = static_cast<uint32_t>(child);
    identity.cols = identity.rows = 0;
    Record().refs.push_back(identity);
}

int32_t GdsReader::TextIndex(const std::string &s) {
    auto it = lib_->textMap.find(s);
    if (it != lib_->textMap.end()) return it->second;
    const int32_t index = static_cast<int32_t>(lib_->textTable.size());
    it = lib_->textMap.emplace(s, index).first;
    lib_->textTable.push_back(&it->first);
    return index;
}

void GdsReader::StartCellData() {
    // The scratch cell has no data file of its own, so this continues the library's newest
    // data file, or starts the next one once that one is full.
    lib_->OpenCellDataForWrite(&current_);
}

void GdsReader::FlushLayers(Cell &cell) {
    for (auto &entry : cell.shapeLists) {
        lib_->layers.insert(entry.first);
        SortShapes(entry.second);
        entry.second.MergeIdentical();
    }
    for (const DListNode *node = cell.texts.head; node; node = node->next)
        lib_->layers.insert(static_cast<const TextEntry *>(node->data)->key);
    // A cell without a reference index: this writes the layer records and texts only, and
    // leaves the stream's file, start and end in the cell.
    lib_->WriteLayers(&cell);
    lib_->WriteReferences(&cell);
    const Box box = cell.box;
    cell.ClearLayers();
    cell.box = box;
    if (&cell == &current_) ForgetRectangles();
}

void GdsReader::WriteStructureData() {
    StartCellData();
    const int16_t fileNumber = static_cast<int16_t>(lib_->openFileNumber);
    const int32_t dataStart = StreamPosition(lib_->dataFile.Tell());
    if (generatedCells_ > 0) {
        PrintMessage("Created %d cells under %s\n", generatedCells_, CellName());
        generatedCells_ = 0;
    } else {
        FlushLayers(current_);
    }
    std::vector<ARef> &refs = Record().refs;
    int32_t refOffset = -1;
    if (!refs.empty()) {
        refOffset = StreamPosition(lib_->dataFile.Tell());
        lib_->dataFile.WriteInt16(kReferenceLayer);
        std::stable_sort(refs.begin(), refs.end(),
                         [](const ARef &a, const ARef &b) { return a.Compare(b) < 0; });
        auto last = std::unique(refs.begin(), refs.end(),
                                [](const ARef &a, const ARef &b) { return a.Compare(b) == 0; });
        const int64_t dropped = refs.end() - last;
        duplicates = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, duplicates + dropped));
        refs.erase(last, refs.end());
        const SRef *previous = nullptr;
        for (const ARef &ref : refs) lib_->WriteReference(&ref, previous);
    }
    const int32_t dataEnd = StreamPosition(lib_->dataFile.Tell());
    transaction_->SaveCell(currentIndex_);
    Cell *cell = lib_->cells[currentIndex_];
    cell->fileNumber = fileNumber;
    cell->dataStart = dataStart;
    cell->refOffset = refOffset;
    cell->dataEnd = dataEnd;
    cell->box = current_.box;
    // The flags describe this definition only, also for a structure read before.
    cell->flags &= static_cast<uint16_t>(~(Cell::CellLeaf | Cell::CellModified));
    if (refs.empty()) cell->flags |= Cell::CellLeaf;
    current_.box = Box();
}

int64_t GdsReader::TileSize() const {
    const double t = std::round(static_cast<double>(splitTileSize) * lib_->unitsPerNm);
    if (!(t >= 1)) return 1;
    return t < INT32_MAX ? static_cast<int64_t>(t) : INT32_MAX;
}

void GdsReader::MoveToChildCell() {
    const int64_t tile = TileSize();
    const Box &box = current_.box;
    if (int64_t{box.x2} - box.x1 > tile || int64_t{box.y2} - box.y1 > tile) {
        SplitCellByGrid(tile);
        return;
    }
    ++generatedCells_;
    std::string name;
    lib_->UniqueCellName(structureName_, "torvexh", generatedCells_, name);
    const int32_t child = RegisterCell(name);
    StartCellData();
    FlushLayers(current_);
    Cell *c = lib_->cells[child];
    c->fileNumber = current_.fileNumber;
    c->dataStart = current_.dataStart;
    c->refOffset = -1;
    c->dataEnd = current_.dataEnd;
    c->flags |= Cell::CellLeaf;
    c->box = current_.box;
    current_.box = Box();
    AddIdentityReference(child);
}

void GdsReader::SplitCellByGrid(int64_t tile) {
    const Box box = current_.box;
    const int64_t w = int64_t{box.x2} - box.x1, h = int64_t{box.y2} - box.y1;
    // A tile that would cut the cell into more pieces than any sane unit gives grows.
    tile = std::max(tile, (std::max(w, h) + kMaxTilesPerSide - 1) / kMaxTilesPerSide);
    const int64_t columns = std::max<int64_t>(1, (w + tile - 1) / tile);
    const int64_t rows = std::max<int64_t>(1, (h + tile - 1) / tile);
    // Tiles on a 100 nm grid; a unit coarser than 100 nm makes the grid one unit.
    const int64_t g = std::max<int64_t>(
        1, std::min<double>(INT32_MAX, std::trunc(100 * lib_->unitsPerNm)));
    const int64_t tw = std::max<int64_t>(1, SnapUp((w + columns - 1) / columns, g));
    const int64_t th = std::max<int64_t>(1, SnapUp((h + rows - 1) / rows, g));

    // Texts go with the tile that holds them.
    TileTexts tileTexts;
    for (DListNode *node = current_.texts.head; node;) {
        DListNode *next = node->next;
        const TextEntry *t = static_cast<const TextEntry *>(node->data);
        const int64_t i = std::min(columns - 1, std::max<int64_t>(0, (t->x - int64_t{box.x1}) / tw));
        const int64_t j = std::min(rows - 1, std::max<int64_t>(0, (t->y - int64_t{box.y1}) / th));
        node->next = node->prev = nullptr;
        tileTexts[i * rows + j].push_back(node);
        node = next;
    }
    current_.texts.head = current_.texts.tail = nullptr;
    current_.texts.count = 0;

    current_.BuildIndex();
    for (int64_t i = 0; i < columns; ++i) {
        for (int64_t j = 0; j < rows; ++j) {
            const Box window(Clamp32(box.x1 + i * tw), Clamp32(box.y1 + j * th),
                             Clamp32(box.x1 + (i + 1) * tw), Clamp32(box.y1 + (j + 1) * th));
            // Every layer of the cell, whatever its number.
            LayerLists lists;
            for (auto &entry : current_.indexes) {
                if (entry.first >= kReferenceKey || entry.second.Count() <= 0) continue;
                PointList rings;
                if (GatherPolygonsInBox(entry.second, window, rings, false, false) > 0)
                    lists[entry.first].Append(rings);
            }
            auto found = tileTexts.find(i * rows + j);
            if (lists.empty() && found == tileTexts.end()) continue;
            ++generatedCells_;
            std::string name;
            lib_->UniqueCellName(structureName_, "torvexh", generatedCells_, name);
            const int32_t child = RegisterCell(name);
            Cell *c = lib_->cells[child];
            c->flags |= Cell::CellLeaf;
            for (auto &entry : lists) {
                c->AddPolygons(entry.second, entry.first, false);
                lib_->layers.insert(entry.first);
            }
            if (found != tileTexts.end()) {
                for (DListNode *node : found->second) {
                    const TextEntry *t = static_cast<const TextEntry *>(node->data);
                    lib_->layers.insert(t->key);
                    c->box.Extend(t->x, t->y);
                    c->texts.Append(node);
                }
                tileTexts.erase(found);
            }
            StartCellData();
            lib_->WriteLayers(c);
            lib_->WriteReferences(c);
            c->flags &= static_cast<uint16_t>(~Cell::CellModified);
            c->ClearLayers();
            AddIdentityReference(child);
        }
    }
    current_.ClearLayers();
    current_.box = Box();
    ForgetRectangles();
}
