#include "layoutdb/stream_layers.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/binary_file.h"
#include "hierarchy_test_support.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flattening_budget.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/stream_extraction.h"
#include "layoutdb/stream_tiles.h"

namespace {

constexpr int32_t kL1 = 0x100;
constexpr int32_t kL2 = 0x200;
constexpr int32_t kL3 = 0x300;

// Per key, the rings in canonical form, sorted: each placement must come back once.
std::map<int32_t, RingSet> Collect(LayerLists &lists) {
    std::map<int32_t, RingSet> out;
    for (auto &entry : lists)
        if (entry.second.head) out[entry.first] = Rings(entry.second);
    return out;
}

std::set<int32_t> ReadKeys(const StreamLayers &read) {
    std::set<int32_t> keys;
    for (const auto &layer : read.layers) keys.insert(layer.first);
    return keys;
}

bool HoldsNothing(const Cell &cell) {
    return cell.shapeLists.empty() && cell.indexes.empty() && !cell.texts.head;
}

// A flat cell of three layers over a 2000 x 2000 field: enough boxes for many tiles, bars
// reaching over several tiles, triangles, 45-degree shapes and texts in each layer; stored and
// unloaded.
Cell *StoredFlatCell(LibraryDatabase &lib, std::mt19937 &gen, const char *name, int count) {
    Cell *cell = NewCellAt(lib, name);
    std::uniform_int_distribution<int32_t> at(0, 2000), side(1, 60), bar(300, 1500), kind(0, 11);
    const int32_t keys[] = {kL1, kL2, kL3};
    for (int i = 0; i < count; ++i) {
        const int32_t key = keys[gen() % 3];
        const int32_t x = at(gen), y = at(gen), w = side(gen), h = side(gen);
        switch (kind(gen)) {
            case 0:
                AddPolygon(cell, key, {Point(x, y), Point(x + w, y), Point(x, y + w)});
                break;
            case 1:
                AddPolygon(
                    cell, key,
                    {Point(x, y), Point(x + w, y), Point(x + w + h, y + h), Point(x, y + h)});
                break;
            case 2:
                AddText(cell, key, x, y, 0);
                break;
            case 10:
                // 45-degree octagon and any-angle hexagon: outlines with extension words.
                AddPolygon(cell, key,
                           {Point(x + w, y), Point(x + 2 * w, y), Point(x + 3 * w, y + w),
                            Point(x + 3 * w, y + 2 * w), Point(x + 2 * w, y + 3 * w),
                            Point(x + w, y + 3 * w), Point(x, y + 2 * w), Point(x, y + w)});
                break;
            case 11:
                AddPolygon(cell, key,
                           {Point(x, y), Point(x + w, y + 1), Point(x + w + h, y + h),
                            Point(x + w, y + 2 * h + 3), Point(x + 1, y + 2 * h),
                            Point(x - h, y + h - 2)});
                break;
            case 3:
                cell->AddBox(
                    gen() % 2 ? Box(x, y, x + bar(gen), y + h) : Box(x, y, x + w, y + bar(gen)),
                    key);
                break;
            default:
                cell->AddBox(Box(x, y, x + w, y + h), key);
                break;
        }
    }
    cell->flags |= Cell::CellModified;
    lib.SaveCells();
    cell->ClearLayers();
    return cell;
}

struct Query {
    Box window;
    std::set<int32_t> layers;
    bool split;
};

}  // namespace

TEST(StreamLayers, CutWindowsOfAStoredFlatCellAnswerAsTheLoadedCell) {
    std::mt19937 gen(7031);
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *cell = StoredFlatCell(lib, gen, "FLAT", 3000);
    const std::vector<std::set<int32_t>> layerSets = {{kL1}, {kL2, kL3}, {kL3}, {}};
    std::uniform_int_distribution<int32_t> corner(-100, 1900), extent(1, 400);
    std::vector<Query> queries;
    for (const auto &layers : layerSets)
        for (int w = 0; w < 12; ++w) {
            const int32_t x = corner(gen), y = corner(gen);
            queries.push_back({Box(x, y, x + extent(gen), y + extent(gen)), layers, w % 2 == 0});
        }
    // Read from the stream: layer by layer, as the sets ask; windows that reach beyond the cell.
    std::vector<std::map<int32_t, RingSet>> fromStream;
    size_t nonEmpty = 0;
    for (const Query &q : queries) {
        LayerLists out;
        lib.ExtractArea(*cell, q.window, Trans(), q.layers, out, q.split);
        fromStream.push_back(Collect(out));
        if (!fromStream.back().empty()) ++nonEmpty;
        for (const auto &entry : fromStream.back())
            EXPECT_TRUE(q.layers.empty() || q.layers.count(entry.first)) << entry.first;
        ASSERT_TRUE(HoldsNothing(*cell));
        ASSERT_TRUE(cell->streamLayers);
        if (&q == &queries[0]) {
            EXPECT_EQ(ReadKeys(*cell->streamLayers), std::set<int32_t>{kL1});
        }
    }
    EXPECT_GT(nonEmpty, queries.size() / 2);
    EXPECT_EQ(cell->streamLayers->storedKeys, (std::set<int32_t>{kL1, kL2, kL3}));
    EXPECT_EQ(ReadKeys(*cell->streamLayers), (std::set<int32_t>{kL1, kL2, kL3}));
    // The same windows of the cell loaded in full.
    lib.LoadCell(cell, false);
    EXPECT_FALSE(cell->streamLayers);
    for (size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "query " << i);
        LayerLists out;
        lib.ExtractArea(*cell, queries[i].window, Trans(), queries[i].layers, out,
                        queries[i].split);
        EXPECT_EQ(Collect(out), fromStream[i]);
    }
}

TEST(StreamLayers, WhichWindowsAndCellsTakeTheStreamPath) {
    std::mt19937 gen(11);
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *flat = StoredFlatCell(lib, gen, "FLAT", 50);
    auto all = [](int32_t) { return true; };
    struct Row {
        const char *name;
        std::function<void()> prepare;
        Box window;
        bool read;
    };
    const Box cut(0, 0, 500, 500);
    const std::vector<Row> rows = {
        {"a window that cuts the stored cell", [] {}, cut, true},
        {"a window that holds the whole cell loads it", [] {}, Box(-10, -10, 3000, 3000), false},
        {"a cell in memory answers itself", [&] { lib.LoadCell(flat, false); }, cut, false},
        {"a new cell has no stream", [&] { flat->fileNumber = 0; }, cut, false},
        {"a cell with references is loaded whole", [&] { flat->refOffset = flat->dataEnd; }, cut,
         false},
    };
    const int16_t fileNumber = flat->fileNumber;
    const int32_t refOffset = flat->refOffset;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        flat->ClearLayers();
        flat->fileNumber = fileNumber;
        flat->refOffset = refOffset;
        row.prepare();
        StreamLayers *read = StreamLayersInWindow(lib, *flat, row.window, all);
        EXPECT_EQ(read != nullptr, row.read);
        if (read) {
            EXPECT_EQ(read, flat->streamLayers.get());
        }
    }
}

TEST(StreamLayers, AStreamThatMovedIsReadAfreshAndADamagedOneLeavesNoRecords) {
    std::mt19937 gen(5);
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *a = StoredFlatCell(lib, gen, "A", 200);
    Cell *b = StoredFlatCell(lib, gen, "B", 200);
    const Box window(100, 100, 900, 900);
    auto extract = [&](Cell &cell) {
        LayerLists out;
        lib.ExtractArea(cell, window, Trans(), {}, out, false);
        return Collect(out);
    };
    const auto fromB = extract(*b);
    const auto fromA = extract(*a);
    ASSERT_NE(fromA, fromB);
    // A box grown by what an engine saved elsewhere leaves the stream and its records as they
    // were.
    const StreamLayers *readOfA = a->streamLayers.get();
    a->box.Merge(Box(-500, -500, 0, 0));
    EXPECT_EQ(extract(*a), fromA);
    EXPECT_EQ(a->streamLayers.get(), readOfA);
    // A's stream rewritten: here, B's stream taken as A's. The copy of A's old stream goes.
    a->dataStart = b->dataStart;
    a->dataEnd = b->dataEnd;
    a->box = b->box;
    EXPECT_EQ(extract(*a), fromB);
    // A stream cut short: the error names the cell, and nothing of the pass is kept.
    b->ClearLayers();
    b->dataEnd = b->dataStart + 9;
    try {
        extract(*b);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.DomainText(), "LIBIN");
        EXPECT_NE(std::string(e.Message()).find(" in cell B"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(b->streamLayers);
    EXPECT_TRUE(HoldsNothing(*b));
}

namespace {

// The stored cell written again, by tiles, its index after it; `cut` edits the index first.
StreamTiles WriteByTiles(LibraryDatabase &lib, Cell *cell,
                         const std::function<void(StreamTiles &)> &cut = nullptr) {
    lib.LoadCell(cell, false);
    lib.OpenCellDataForWrite(cell);
    StreamTiles tiles;
    lib.WriteLayers(cell, nullptr, &tiles);
    lib.WriteReferences(cell);
    StreamTiles written = tiles;
    if (cut) cut(written);
    WriteStreamTiles(lib.dataFile, written, cell->dataStart, cell->dataEnd);
    lib.CloseCellData();
    cell->ClearLayers();
    return tiles;
}

size_t TilesRead(const StreamLayer &layer) {
    return static_cast<size_t>(std::count(layer.tileRead.begin(), layer.tileRead.end(), 1));
}

std::map<int32_t, RingSet> LoadedRings(LibraryDatabase &lib, Cell &cell) {
    lib.LoadCell(&cell, false);
    LayerLists out;
    cell.ExpandLayers({}, out, LayerRange::Library);
    cell.ClearLayers();
    return Collect(out);
}

}  // namespace

// The same cell with its stream read whole and written by tiles: every window answers the
// same, a tiled window reads only tiles it can meet, and a full load reads the tiled stream as
// the plain one. The bars reach over many tiles and go to each layer's wide record.
TEST(StreamLayers, ATiledStreamAnswersWindowsAsThePlainOneFromTheTilesItMeets) {
    std::mt19937 gen(9051);
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *cell = StoredFlatCell(lib, gen, "FLAT", 12000);
    const auto loaded = LoadedRings(lib, *cell);
    const std::vector<std::set<int32_t>> layerSets = {{kL1}, {kL2, kL3}, {}};
    std::uniform_int_distribution<int32_t> corner(-100, 1900), extent(1, 300);
    std::vector<Query> queries;
    for (const auto &layers : layerSets)
        for (int w = 0; w < 16; ++w) {
            const int32_t x = corner(gen), y = corner(gen);
            queries.push_back({Box(x, y, x + extent(gen), y + extent(gen)), layers, w % 2 == 0});
        }
    auto run = [&](const Query &q) {
        LayerLists out;
        lib.ExtractArea(*cell, q.window, Trans(), q.layers, out, q.split);
        return Collect(out);
    };
    std::vector<std::map<int32_t, RingSet>> plain;
    for (const Query &q : queries) plain.push_back(run(q));
    ASSERT_FALSE(cell->streamLayers->tiles);

    const StreamTiles written = WriteByTiles(lib, cell);
    ASSERT_EQ(written.layers.size(), 3u);
    EXPECT_EQ(LoadedRings(lib, *cell), loaded);
    lib.OpenCellData(cell);
    const std::unique_ptr<StreamTiles> read = ReadStreamTiles(lib.dataFile, *cell);
    ASSERT_TRUE(read);
    for (size_t k = 0; k < written.layers.size(); ++k) {
        const StreamTileLayer &a = written.layers[k], &b = read->layers[k];
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(std::make_tuple(a.grid.originX, a.grid.originY, a.grid.columns, a.grid.rows,
                                  a.grid.tileWidth, a.grid.tileHeight, a.grid.reachX, a.grid.reachY,
                                  a.placements, a.vertices, a.offsets),
                  std::make_tuple(b.grid.originX, b.grid.originY, b.grid.columns, b.grid.rows,
                                  b.grid.tileWidth, b.grid.tileHeight, b.grid.reachX, b.grid.reachY,
                                  b.placements, b.vertices, b.offsets));
        EXPECT_GT(a.grid.Tiles(), 16);
        EXPECT_LT(a.offsets[a.grid.Tiles()], a.offsets[a.grid.Tiles() + 1]) << "no wide record";
    }

    for (size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "query " << i);
        EXPECT_EQ(run(queries[i]), plain[i]);
        ASSERT_TRUE(cell->streamLayers && cell->streamLayers->tiles);
        if (i == 0) {
            const StreamLayer &layer = cell->streamLayers->layers.at(kL1);
            EXPECT_LT(TilesRead(layer), layer.tiles.size() / 4);
            EXPECT_LT(layer.records.size(), written.layers[0].placements / 4);
            EXPECT_EQ(layer.polygons, static_cast<double>(written.layers[0].placements));
        }
    }
    EXPECT_EQ(ReadKeys(*cell->streamLayers), (std::set<int32_t>{kL1, kL2, kL3}));
    // And as the cell loaded in full.
    lib.LoadCell(cell, false);
    for (size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "query " << i);
        EXPECT_EQ(run(queries[i]), plain[i]);
    }
}

// A damaged index or a tile that does not hold what the index says is refused with the cell's
// name, and nothing read is kept: bytes of the block cut or changed, and indexes written whole
// (their check sum right) that lie about the stream.
TEST(StreamLayers, ADamagedTileIndexIsRefusedNamingTheCell) {
    struct Row {
        const char *name;
        std::function<void(StreamTiles &)> cut;
        // Applied to the bytes from the stream's end on.
        std::function<void(std::string &)> damage;
    };
    auto firstLayer = [](StreamTiles &t) -> StreamTileLayer & { return t.layers[0]; };
    const std::vector<Row> rows = {
        {"the block cut after its magic", nullptr, [](std::string &b) { b.resize(8); }},
        {"the magic's tail changed", nullptr, [](std::string &b) { b[4] = 'X'; }},
        {"the block cut in its offsets", nullptr, [](std::string &b) { b.resize(b.size() - 6); }},
        {"a byte of the body changed", nullptr, [](std::string &b) { b[40] ^= 0x10; }},
        {"a body longer than the file", nullptr, [](std::string &b) { b[10] = 0x7f; }},
        {"offsets that run backwards",
         [&](StreamTiles &t) { firstLayer(t).offsets[1] = firstLayer(t).offsets.back(); }, nullptr},
        {"a record's end moved by a byte",
         [&](StreamTiles &t) { t.layers.back().offsets.back() += 1; }, nullptr},
        {"a layer's key out of order", [](StreamTiles &t) { std::swap(t.layers[0], t.layers[1]); },
         nullptr},
        {"the grid moved by a tile",
         [&](StreamTiles &t) {
             TileGrid &g = firstLayer(t).grid;
             g.originX = static_cast<int32_t>(g.originX + g.tileWidth);
         },
         nullptr},
        {"a reach too short for the tiles", [&](StreamTiles &t) { firstLayer(t).grid.reachX /= 2; },
         nullptr},
        {"a layer's tiles taken for another's",
         [&](StreamTiles &t) {
             StreamTileLayer other = firstLayer(t);
             other.key = t.layers[1].key;
             t.layers = {other};
         },
         nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 gen(77);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *cell = StoredFlatCell(lib, gen, "DAMAGED", 3000);
        WriteByTiles(lib, cell, row.cut);
        if (row.damage) {
            const std::string path = lib.DataFilePath(cell->fileNumber);
            std::string bytes;
            {
                std::ifstream in(path, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            std::string block = bytes.substr(static_cast<size_t>(cell->dataEnd));
            row.damage(block);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                << bytes.substr(0, static_cast<size_t>(cell->dataEnd)) << block;
        }
        try {
            LayerLists out;
            // Every placement starts in the window: each tile is read.
            lib.ExtractArea(*cell, Box(-10, -10, 2000, 2000), Trans(), {}, out, false);
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_STREQ(e.DomainText(), "LIBIN");
            EXPECT_EQ(std::string(e.Message()), "Damaged tile index in cell DAMAGED");
        }
        EXPECT_FALSE(cell->streamLayers);
        EXPECT_TRUE(HoldsNothing(*cell));
    }
}

namespace {

// Per key, every node in list order with the vertex its ring goes on to: the rings, their
// vertices and their order exactly.
using OrderedNodes = std::map<int32_t, std::vector<std::pair<Point, Point>>>;

OrderedNodes Ordered(const LayerLists &lists) {
    OrderedNodes out;
    for (const auto &entry : lists)
        for (const PointNode *n = entry.second.head; n; n = n->listNext)
            out[entry.first].emplace_back(Point(n->x, n->y), Point(n->ringNext->x, n->ringNext->y));
    return out;
}

}  // namespace

// A window holding the whole of a stored flat cell reads the cell's stream instead of loading
// it, plain or tiled, and gives what the loaded cell gives, node for node in the same order,
// placed by any transformation; the budget counts what a load counts. A cut stream is refused
// naming the cell and leaves the result as it was.
TEST(StreamLayers, AWholeWindowReadsTheStreamAsTheLoadedCellGivesIt) {
    std::mt19937 gen(4421);
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    Cell *cell = StoredFlatCell(lib, gen, "FLAT", 4000);
    const Box whole = cell->box;
    const std::vector<std::set<int32_t>> layerSets = {{kL1}, {kL2, kL3}, {}, {0x400}};
    const std::vector<Trans> placements = {Trans(), Trans(100, -50, 5), Trans(-7, 3, 2, 2.0f)};
    auto runAll = [&] {
        std::vector<OrderedNodes> out;
        for (const auto &layers : layerSets)
            for (const Trans &t : placements) {
                LayerLists lists;
                lib.ExtractArea(*cell, whole, t, layers, lists, false);
                out.push_back(Ordered(lists));
            }
        return out;
    };
    const std::function<bool(int32_t)> all = [](int32_t) { return true; };
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled stream" : "plain stream");
        if (tiled) WriteByTiles(lib, cell);
        ASSERT_TRUE(StreamGivesWholeCell(lib, *cell, whole));
        FlatTally counted;
        ASSERT_TRUE(CountStreamLayers(lib, *cell, all, counted));
        const std::vector<OrderedNodes> fromStream = runAll();
        EXPECT_TRUE(HoldsNothing(*cell));
        EXPECT_FALSE(cell->streamLayers);
        EXPECT_FALSE(fromStream[0].empty());
        EXPECT_TRUE(fromStream.back().empty());
        // The records of the layers left out are read past, not counted.
        std::vector<FlatTally> countedBySet;
        for (const auto &layers : layerSets) {
            countedBySet.emplace_back();
            ASSERT_TRUE(CountStreamLayers(
                lib, *cell, [&](int32_t key) { return layers.empty() || layers.count(key); },
                countedBySet.back()));
        }
        const FlatTally loadedTally = FlatTallies(lib).Whole(*cell);
        EXPECT_EQ(counted.polygons, loadedTally.polygons);
        EXPECT_EQ(counted.vertices, loadedTally.vertices);
        ASSERT_FALSE(HoldsNothing(*cell));
        EXPECT_EQ(runAll(), fromStream);
        for (size_t i = 0; i < layerSets.size(); ++i) {
            FlatTally loaded;
            for (const auto &entry : cell->shapeLists) {
                if (!layerSets[i].empty() && !layerSets[i].count(entry.first)) continue;
                for (const Shape *s = entry.second.head; s; s = s->next) {
                    loaded.polygons += s->placements.count;
                    loaded.vertices +=
                        static_cast<double>(s->placements.count) * s->outline->VertexCount();
                }
            }
            EXPECT_EQ(countedBySet[i].polygons, loaded.polygons) << i;
            EXPECT_EQ(countedBySet[i].vertices, loaded.vertices) << i;
        }
        cell->ClearLayers();
    }
    // A stream cut short.
    cell->dataEnd = cell->dataStart + 9;
    LayerLists before;
    before[kL1].AddBox(Box(0, 0, 5, 5), 0);
    const OrderedNodes kept = Ordered(before);
    try {
        lib.ExtractArea(*cell, whole, Trans(), {}, before, false);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_STREQ(e.DomainText(), "LIBIN");
        EXPECT_NE(std::string(e.Message()).find(" in cell FLAT"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Ordered(before), kept);
    EXPECT_TRUE(HoldsNothing(*cell));
}

// A whole read of a tiled stream takes the spans of the layers it reads from the index and
// reads past no record of the others: with the first bytes of layer 2's records overwritten,
// the other layers still come back as the loaded cell gives them, node for node, while a read
// that takes layer 2, like a load, is refused. An index that does not match its stream, its check
// sum right, is passed over: the whole stream is read and gives what it gives.
TEST(StreamLayers, AWholeReadOfATiledStreamReadsOnlyTheLayersItTakes) {
    auto readAll = [&](LibraryDatabase &lib, Cell &cell,
                       const std::vector<std::set<int32_t>> &layerSets) {
        std::vector<OrderedNodes> out;
        for (const auto &layers : layerSets) {
            LayerLists lists;
            lib.ExtractArea(cell, cell.box, Trans(), layers, lists, false);
            out.push_back(Ordered(lists));
        }
        return out;
    };
    auto layer = [](StreamTiles &t, int32_t key) -> StreamTileLayer & {
        for (StreamTileLayer &l : t.layers)
            if (l.key == key) return l;
        throw std::logic_error("no such layer");
    };
    const struct {
        const char *name;
        std::function<void(StreamTiles &)> cut;
        std::vector<std::set<int32_t>> layerSets;
    } rows[] = {
        {"the index as written", nullptr, {{kL1}, {kL3}, {kL1, kL3}, {kL2}, {}}},
        {"a layer's records ending a byte late",
         [&](StreamTiles &t) { layer(t, kL3).offsets.back() += 1; },
         {{kL1}, {kL3}, {}}},
        {"a gap before a layer",
         [&](StreamTiles &t) { layer(t, kL2).offsets.front() += 1; },
         {{kL1}, {kL2}, {}}},
        {"a layer left out",
         [&](StreamTiles &t) { t.layers.erase(t.layers.begin() + 1); },
         {{kL2}, {kL1}, {kL3}}},
        {"a layer's records taken for another's",
         [&](StreamTiles &t) {
             StreamTileLayer other = layer(t, kL1);
             other.key = kL2;
             t.layers = {other};
         },
         {{kL1}, {kL2}, {kL3}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 gen(3307);
        TempDir dir;
        LibraryDatabase lib(dir.Path(), 0);
        Cell *cell = StoredFlatCell(lib, gen, "FLAT", 3000);
        WriteByTiles(lib, cell, row.cut);
        lib.LoadCell(cell, false);
        const std::vector<OrderedNodes> loaded = readAll(lib, *cell, row.layerSets);
        ASSERT_FALSE(loaded[0].empty());
        cell->ClearLayers();
        ASSERT_TRUE(StreamGivesWholeCell(lib, *cell, cell->box));
        EXPECT_EQ(readAll(lib, *cell, row.layerSets), loaded);
        EXPECT_TRUE(HoldsNothing(*cell));
        if (row.cut) continue;

        lib.OpenCellData(cell);
        const std::unique_ptr<StreamTiles> tiles = ReadStreamTiles(lib.dataFile, *cell);
        lib.CloseCellData();
        ASSERT_TRUE(tiles);
        const uint32_t from = layer(*tiles, kL2).offsets.front();
        ASSERT_LT(from, layer(*tiles, kL2).offsets.back());
        const std::string path = lib.DataFilePath(cell->fileNumber);
        std::string bytes = ReadBytes(path);
        // Layer -1.
        bytes[static_cast<size_t>(cell->dataStart) + from] = '\xff';
        bytes[static_cast<size_t>(cell->dataStart) + from + 1] = '\xff';
        WriteBytes(path, bytes);
        const std::vector<std::set<int32_t>> others(row.layerSets.begin(),
                                                    row.layerSets.begin() + 3);
        EXPECT_EQ(readAll(lib, *cell, others),
                  std::vector<OrderedNodes>(loaded.begin(), loaded.begin() + 3));
        ExpectError([&] { lib.LoadCell(cell, false); }, "Wrong layer format in cell FLAT", "LIBIN");
        cell->ClearLayers();
        for (const std::set<int32_t> &layers : {std::set<int32_t>{kL2}, std::set<int32_t>{}}) {
            LayerLists lists;
            ExpectError([&] { lib.ExtractArea(*cell, cell->box, Trans(), layers, lists, false); },
                        "Wrong layer format in cell FLAT", "LIBIN");
            EXPECT_TRUE(lists.empty());
        }
    }
}

// A damaged record is refused alike whether a load reads it, the stream read takes its layer or
// reads past it, or the count reads past its vertices: behind a sound record of layer 1, each
// case damages a record of layer 2. The numbers that run too long have bytes enough after them
// for the reads that take eight at a time.
TEST(StreamLayers, ADamagedRecordIsRefusedAlikeTakenOrReadPast) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    const std::string sound = Bytes({0x01, 0, 0, 0x01, 0x03, 0, 0, 0, 0x14, 0x01, 0x02, 0x02});
    const std::string tail = Bytes({0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02});
    const struct {
        const char *name;
        std::string layer2;
        const char *message;
        const char *domain;
    } cases[] = {
        {"cut header", Bytes({0x02, 0, 0, 0x01, 0x03, 0}), "Insufficient Polygon Data", "LIBIN"},
        {"cut extension word", Bytes({0x02, 0, 0, 0x01, 0x07, 0, 0, 0x40, 1, 0}),
         "Insufficient Polygon Data", "LIBIN"},
        {"too few vertices", Bytes({0x02, 0, 0, 0x01, 0x02, 0, 0, 0}) + tail, "Wrong format",
         "LIBIN"},
        {"edge code 5", Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0x14, 0x80}) + tail,
         "Wrong polygon edge code", "LIBIN"},
        {"more values than bytes", Bytes({0x02, 0, 0, 0x01, 0x04, 0, 0, 0, 0x14}),
         "Insufficient Polygon Data", "LIBIN"},
        {"value cut inside its number", Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0, 0, 0x80}),
         "Wrong Chained Integer format", "BinaryIn"},
        {"value of six bytes",
         Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x01}) + tail,
         "Wrong Chained Integer format", "BinaryIn"},
        {"no placements", Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0, 0, 0x14, 0x00}) + tail,
         "Wrong format", "LIBIN"},
        {"cut placement", Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0, 0, 0x14, 0x01, 0x02}),
         "Insufficient Cell Data", "LIBIN"},
        {"placement cut inside its number",
         Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0, 0, 0x14, 0x01, 0x02, 0x80}),
         "Wrong Chained Integer format", "BinaryIn"},
        {"placement of six bytes",
         Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0, 0, 0x14, 0x01, 0x02, 0x80, 0x80, 0x80, 0x80, 0x80,
                0x01}) +
             tail,
         "Wrong Chained Integer format", "BinaryIn"},
        {"more shapes than bytes", Bytes({0x02, 0, 0, 0x7f, 0x03, 0, 0, 0, 0x14, 0x01, 0x02}),
         "Insufficient Cell Data", "LIBIN"},
    };
    const std::function<bool(int32_t)> layer1 = [](int32_t key) { return key == kL1; };
    const std::function<bool(int32_t)> all = [](int32_t) { return true; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = sound + c.layer2;
        WriteBytes(dir.File("db1"), bytes);
        Cell cell;
        cell.fileNumber = 1;
        cell.dataStart = 0;
        cell.dataEnd = static_cast<int32_t>(bytes.size());
        cell.box = Box(0, 0, 10, 10);
        lib.CloseCellData();
        ExpectError([&] { lib.LoadCell(&cell, false); }, c.message, c.domain);
        cell.ClearLayers();
        for (const auto *selected : {&layer1, &all}) {
            FlatTally tally;
            ExpectError([&] { CountStreamLayers(lib, cell, *selected, tally); }, c.message,
                        c.domain);
            LayerLists out;
            ExpectError([&] { ExpandStreamLayers(lib, cell, *selected, out); }, c.message,
                        c.domain);
            EXPECT_TRUE(out.empty());
            FlatBudget budget([] { return uint64_t{0}; });
            ExpectError([&] { ExpandStreamLayersWithin(lib, cell, *selected, budget, tally, out); },
                        c.message, c.domain);
            EXPECT_TRUE(out.empty());
        }
    }
}

// One read both counts and expands: within the budget it gives what the count and the
// expansion give apart; refused part way, it drops every ring made, leaves the result as it
// was and still counts the whole stream; the memory left is read only past what is always
// affordable. The stream: a rectangle of layer 1 placed 20 units apart so many times that its
// vertices pass what is always affordable (64 MB) by half again, whatever a vertex record
// weighs on the platform, and a triangle of layer 2 placed once.
TEST(StreamLayers, OneReadCountsAndExpandsWithinTheBudget) {
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    const int placements =
        static_cast<int>((int64_t{96} << 20) / (4 * static_cast<int64_t>(FlatVertexBytes())) + 1);
    std::string bytes = Bytes({0x01, 0, 0, 0x01, 0x04, 0, 0, 0, 0x14, 0x28});
    // The placement count as a chained integer, seven bits a byte, low bits first.
    for (uint32_t v = static_cast<uint32_t>(placements);; v >>= 7) {
        bytes += static_cast<char>(v >= 0x80 ? (v & 0x7F) | 0x80 : v);
        if (v < 0x80) break;
    }
    for (int k = 0; k < placements; ++k) bytes += Bytes({0x28, 0x00});
    bytes += Bytes({0x02, 0, 0, 0x01, 0x03, 0, 0, 0x40, 0x14, 0x01, 0x02, 0x02});
    WriteBytes(dir.File("db1"), bytes);
    Cell cell;
    cell.fileNumber = 1;
    cell.dataStart = 0;
    cell.dataEnd = static_cast<int32_t>(bytes.size());
    cell.box = Box(0, -100000, 20 * placements + 10, 20);
    const std::function<bool(int32_t)> all = [](int32_t) { return true; };
    FlatTally counted;
    ASSERT_TRUE(CountStreamLayers(lib, cell, all, counted));
    EXPECT_EQ(counted.polygons, placements + 1);
    EXPECT_EQ(counted.vertices, 4.0 * placements + 3);
    const std::vector<Point> held = {{0, 0}, {1, 0}, {1, 1}};
    LayerLists expanded;
    AddRing(expanded[kL1], held);
    ASSERT_TRUE(ExpandStreamLayers(lib, cell, all, expanded));
    const OrderedNodes whole = Ordered(expanded);
    expanded.Clear();

    static int asked;
    const struct {
        const char *name;
        uint64_t (*memoryLeft)();
        StreamExpansion read;
    } cases[] = {
        {"ample", [] { return ++asked, uint64_t{1} << 40; }, StreamExpansion::Expanded},
        {"none left", [] { return ++asked, uint64_t{0}; }, StreamExpansion::OverBudget},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        LayerLists out;
        AddRing(out[kL1], held);
        const OrderedNodes before = Ordered(out);
        const int32_t freeBefore = PointSystem::FreeList().points;
        FlatBudget budget(c.memoryLeft);
        FlatTally tally;
        EXPECT_EQ(ExpandStreamLayersWithin(lib, cell, all, budget, tally, out), c.read);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(tally.polygons, counted.polygons);
        EXPECT_EQ(tally.vertices, counted.vertices);
        if (c.read == StreamExpansion::Expanded) {
            EXPECT_EQ(Ordered(out), whole);
        } else {
            EXPECT_EQ(Ordered(out), before);
            EXPECT_GE(PointSystem::FreeList().points, freeBefore);
        }
    }

    // Under what is always affordable the memory left is never read.
    asked = 0;
    FlatBudget small([] { return ++asked, uint64_t{0}; });
    FlatTally tally;
    LayerLists out;
    EXPECT_EQ(ExpandStreamLayersWithin(
                  lib, cell, [](int32_t key) { return key != kL1; }, small, tally, out),
              StreamExpansion::Expanded);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(tally.polygons, 1);
    EXPECT_EQ(tally.vertices, 3);
    EXPECT_EQ(out.size(), 1u);
}

namespace {

// Per key, the list's counts and its nodes as Ordered gives them.
struct OrientedLists {
    OrderedNodes nodes;
    std::map<int32_t, std::pair<int32_t, int32_t>> counts;

    bool operator==(const OrientedLists &o) const { return nodes == o.nodes && counts == o.counts; }
};

OrientedLists Oriented(LayerLists &lists, RingOrientation done) {
    OrientedLists out;
    for (auto &entry : lists) {
        if (done == RingOrientation::AsStored) entry.second.Orient();
        out.counts[entry.first] = {entry.second.points, entry.second.rings};
    }
    out.nodes = Ordered(lists);
    lists.Clear();
    return out;
}

// An outline from the ring through the vertices as they run, and its vertex 0.
DBPolygon *Outline(const Ring &vertices, Point &origin) {
    PointList ring;
    PointNode *start = AddRing(ring, vertices);
    DBPolygon *outline = CompressPolygon(ring, start);
    origin = Point(start->x, start->y);
    ring.Clear();
    return outline;
}

}  // namespace

// Rings read oriented come out node for node as rings read as stored and then oriented: stored
// outlines of either direction, zero-area and self-crossing ones, placed many times, at
// coordinates that reach past int32 and wrap, through the stream, within a budget and past it,
// through the loaded cell and under a placement that mirrors.
TEST(StreamLayers, RingsReadOrientedAreTheStoredRingsOriented) {
    std::mt19937 gen(90210);
    TempDir dir;
    LibraryDatabase lib(dir.Path(), 0);
    std::uniform_int_distribution<int32_t> side(1, 500), near(-5000, 5000),
        anywhere(INT32_MIN, INT32_MAX), kind(0, 6), places(1, 4);
    const int32_t big = 1 << 30;
    BinaryFile file(dir.File("db1"), true, false);
    ASSERT_TRUE(file.Open());
    for (const int32_t layer : {1, 2}) {
        const int shapes = 300;
        file.WriteInt16(static_cast<int16_t>(layer));
        file.PutByte(0);
        file.WriteUnsigned(static_cast<uint32_t>(shapes));
        for (int k = 0; k < shapes; ++k) {
            const int32_t w = side(gen), h = side(gen);
            Ring ring;
            // Each layer ends on a clockwise ring: the last ring read is oriented too.
            const bool last = k == shapes - 1;
            switch (last ? 0 : kind(gen)) {
                case 0:
                    ring = {{0, 0}, {w, 0}, {w, h}, {0, h}};
                    break;
                case 1:
                    ring = {{0, 0}, {w, 3}, {-h, w + h}};
                    break;
                case 2:
                    ring = {{w, 0},         {2 * w, 0}, {3 * w, w}, {3 * w, 2 * w},
                            {2 * w, 3 * w}, {w, 3 * w}, {0, 2 * w}, {0, w}};
                    break;
                case 3:
                    // A bow tie: no area, left as it is.
                    ring = {{0, 0}, {w, w}, {w, 0}, {0, w}};
                    break;
                case 4:
                    // A figure eight of unequal loops.
                    ring = {{0, 0}, {2 * w, 2 * h}, {2 * w, 0}, {0, h}};
                    break;
                case 5:
                    // Steps across most of the int32 range: products beyond 64 bits.
                    ring = {{-big, -big}, {big, -big + w}, {big - h, big}, {-big + 1, big - w}};
                    break;
                default:
                    ring = {{0, 0}, {w, 1}, {w + h, h}, {w, 2 * h + 3}, {1, 2 * h}, {-h, h - 2}};
                    break;
            }
            if (last || gen() % 2) std::reverse(ring.begin(), ring.end());
            Point origin;
            std::unique_ptr<DBPolygon> outline(Outline(ring, origin));
            outline->Write(file);
            const int count = places(gen);
            file.WriteUnsigned(static_cast<uint32_t>(count));
            int32_t x = 0, y = 0;
            for (int m = 0; m < count; ++m) {
                const bool far = gen() % 4 == 0;
                const int32_t nx = m == 0 ? origin.x : far ? anywhere(gen) : x + near(gen);
                const int32_t ny = m == 0 ? origin.y : far ? anywhere(gen) : y + near(gen);
                file.WriteSigned(Wrap32(int64_t{nx} - x));
                file.WriteSigned(Wrap32(int64_t{ny} - y));
                x = nx;
                y = ny;
            }
        }
    }
    const int32_t size = static_cast<int32_t>(file.Tell());
    file.Close();
    Cell cell;
    cell.fileNumber = 1;
    cell.dataStart = 0;
    cell.dataEnd = size;
    cell.box = Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    const Box whole = cell.box;
    const std::function<bool(int32_t)> all = [](int32_t) { return true; };
    const std::function<bool(int32_t)> second = [](int32_t key) { return key == kL2; };
    for (const auto *selected : {&all, &second}) {
        std::vector<OrientedLists> reads[2];
        for (const RingOrientation o :
             {RingOrientation::AsStored, RingOrientation::CounterClockwise}) {
            std::vector<OrientedLists> &read = reads[o == RingOrientation::CounterClockwise];
            LayerLists out;
            ASSERT_TRUE(ExpandStreamLayers(lib, cell, *selected, out, o));
            read.push_back(Oriented(out, o));
            FlatBudget ample([] { return uint64_t{1} << 40; });
            FlatTally tally;
            ASSERT_EQ(ExpandStreamLayersWithin(lib, cell, *selected, ample, tally, out, o),
                      StreamExpansion::Expanded);
            read.push_back(Oriented(out, o));
            ASSERT_TRUE(out.empty());
        }
        EXPECT_EQ(reads[0], reads[1]);
        EXPECT_GT(reads[0][0].counts.at(kL2).second, 300);
    }
    // What extraction gives, from the stream, then from the loaded cell.
    const std::set<int32_t> layers;
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "stream");
        if (loaded) lib.LoadCell(&cell, false);
        EXPECT_EQ(StreamGivesWholeCell(lib, cell, whole), !loaded);
        for (const Trans &t : {Trans(), Trans(100, -50, 5)}) {
            std::vector<OrientedLists> reads;
            for (const RingOrientation o :
                 {RingOrientation::AsStored, RingOrientation::CounterClockwise}) {
                LayerLists out;
                lib.ExtractArea(cell, whole, t, layers, out, false, o);
                reads.push_back(Oriented(out, o));
            }
            EXPECT_EQ(reads[0], reads[1]);
            EXPECT_EQ(reads[0].counts.size(), 2u);
        }
    }
    cell.ClearLayers();
}
