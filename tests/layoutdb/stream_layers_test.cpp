#include "layoutdb/stream_layers.h"

#include <map>
#include <random>
#include <set>
#include <vector>

#include "hierarchy_test_support.h"
#include "layoutdb/layer_lists.h"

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
    std::uniform_int_distribution<int32_t> at(0, 2000), side(1, 60), bar(300, 1500), kind(0, 9);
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
