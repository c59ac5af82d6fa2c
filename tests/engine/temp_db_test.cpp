/*
 * Tests the temp DB. SaveDB writes a temp layer's polygons as records into a binary temp DB file,
 * or into the working cell when the run is hierarchical. CopyTempDB splices the records into a
 * library cell, and AppendBinaries joins whole temp DB files. The fixture stores the test library
 * in a scratch directory, reopens it with top as the working cell and top's box as the area, and
 * names temp.db as the file. Saving needs OpenTempDB first, and the file is read only after
 * CloseTempDB. Results are checked either through CheckTempDB, which validates and summarizes the
 * records, or by reopening the library from disk. Clipping to the area margin, chopping at the
 * vertex limit, unstorable rings, polygon files and damaged files are covered too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/binary_file.h"
#include "core/error.h"
#include "engine/api.h"
#include "formats/polygon_file.h"
#include "layoutdb/library_database.h"
#include "layoutdb/shape_list.h"
#include "layoutdb/temp_db_file.h"
#include "tests/engine/ring_boxes.h"
#include "tests/layoutdb/layoutdb_test_support.h"
#include "tests/scripts/test_library.h"

namespace {

// Returns -1 when the file does not exist, which tells a file never created apart from an empty
// one (0).
int64_t SizeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The polygons of one layer of a cell as the boxes of their rings.
std::vector<Box> Polygons(Cell *cell, int32_t key) {
    // A layer the cell does not hold gives an empty vector.
    auto it = cell->shapeLists.find(key);
    if (it == cell->shapeLists.end()) return {};
    PointList rings;
    it->second.ExpandInto(rings);
    std::vector<Box> boxes = RingBoxes(rings);
    // The expanded rings are freed before the local list goes away.
    rings.Clear();
    return boxes;
}

// The test library stored in a scratch directory (plain or gzip) and opened by an engine
// whose working cell is `top` with its whole box as the area.
class TempDBTest : public ::testing::Test {
  protected:
    // Writes the cells, the info file and the names file, so that a fresh LibraryDatabase can read
    // the library back. gz selects the gzip-compressed storage.
    void Store(int32_t gz) {
        LibraryDatabase lib(dir.Path(), gz);
        test_library::Build(lib);
        lib.SaveCells();
        lib.WriteInfo();
        lib.WriteNames();
    }
    void SetUp() override {
        Store(0);
        Open(0);
    }
    // SetTempDB only names the file. Nothing is created until OpenTempDB, as the hierarchical test
    // shows with a size of -1.
    void Open(int32_t gz) {
        api.OpenLibrary(dir.Path().c_str(), gz);
        API::ReadDirectoryFiles(*api.library);
        api.workingCell = 0;
        api.areaBox = api.library->cells[0]->box;
        tempDB = dir.File("temp.db");
        api.SetTempDB(tempDB.c_str());
    }
    // The temp DB is closed first so that its records are flushed, then the temp layers are freed,
    // then the libraries are closed, all with output captured.
    void TearDown() override {
        testing::internal::CaptureStdout();
        api.CloseTempDB();
        api.ResetTempLayers();
        api.CloseLibraries();
        testing::internal::GetCapturedStdout();
    }
    // A new temp layer holding the boxes; returns its layer number.
    int32_t TempLayer(const std::vector<Box> &boxes) {
        int32_t layer = api.GetTempLayer();
        for (const Box &b : boxes) api.FindTempLayer(layer)->AddBox(b, 0);
        return layer;
    }
    // Runs f with standard output captured and returns what it printed.
    template <typename F>
    std::string Printed(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // The library as stored: a fresh object reading the directory.
    std::unique_ptr<LibraryDatabase> Reopen(int32_t gz = 0) {
        auto lib = std::make_unique<LibraryDatabase>(dir.Path(), gz);
        API::ReadDirectoryFiles(*lib);
        return lib;
    }
    // CheckTempDB throws Error on a damaged file (see the cut-off test), and that would end the
    // test here.
    TempDBContents Contents(const std::string &path) {
        BinaryFile file(path, false, false);
        EXPECT_TRUE(file.Open());
        TempDBContents contents = CheckTempDB(file);
        file.Close();
        return contents;
    }

    TempDir dir;
    API api;
    std::string tempDB;
};

// Two saves write records. The second save of the first layer, already emptied, writes nothing.
TEST_F(TempDBTest, EachSaveWritesOneRecordAndEmptiesTheTempLayer) {
    api.OpenTempDB();
    int32_t first = TempLayer({Box(0, 0, 10, 10), Box(20, 0, 30, 10)});
    int32_t second = TempLayer({Box(5, 5, 8, 9)});
    EXPECT_EQ(api.SaveDB(first, 0, 20, 1), 1);
    EXPECT_EQ(api.FindTempLayer(first)->points, 0);
    const int64_t afterOne = SizeOf(tempDB);
    // The same temp layer again: nothing left to write.
    EXPECT_EQ(api.SaveDB(first, 0, 20, 1), 1);
    EXPECT_EQ(SizeOf(tempDB), afterOne) << "saved records are flushed at once";
    EXPECT_EQ(api.SaveDB(second, 0, 21, 0), 1);
    api.CloseTempDB();

    TempDBContents contents = Contents(tempDB);
    EXPECT_EQ(contents.records, 2);
    // Keys are layer times 256 plus datatype: layer 20 with datatype 1 gives 5121, and layer 21
    // with datatype 0 gives 5376. The box is the union of all saved polygons.
    EXPECT_EQ(contents.keys, (std::set<int32_t>{20 * 256 + 1, 21 * 256}));
    EXPECT_EQ(contents.box, Box(0, 0, 30, 10));
    // The counter counts polygons, two plus one, not records.
    EXPECT_EQ(api.runCounters[kSavedInDB], 3);
    // A save registers the layer in the library and marks the info as needing a rewrite.
    EXPECT_TRUE(api.library->layers.count(20 * 256 + 1));
    EXPECT_TRUE(api.library->flags & LibraryDatabase::InfoDirty);
}

// The three cases run one after another on the same engine. Each leaves the temp DB unopened for
// writing, and each save must fail without consuming its four points or counting anything.
TEST_F(TempDBTest, SavingNeedsAnOpenTempDB) {
    struct Case {
        const char *what;
        void (*prepare)(API &api);
    };
    const Case cases[] = {
        {"never opened", [](API &) {}},
        {"closed", [](API &a) { a.OpenTempDB(), a.CloseTempDB(); }},
        {"read by a copy", [](API &a) { a.OpenTempDB(), a.CloseTempDB(), a.CopyTempDB("top"); }},
    };
    for (const Case &c : cases) {
        std::string printed = Printed([&] { c.prepare(api); });
        int32_t layer = TempLayer({Box(0, 0, 10, 10)});
        int32_t result = 1;
        printed = Printed([&] { result = api.SaveDB(layer, 0, 20, 0); });
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(printed, "ERROR: LIBOUT: Temp DB " + tempDB + " is not open\n") << c.what;
        EXPECT_EQ(api.FindTempLayer(layer)->points, 4) << c.what << ": the polygons stay";
        EXPECT_EQ(api.runCounters[kSavedInDB], 0) << c.what;
    }
}

TEST_F(TempDBTest, SavesThatCannotBeStoredAreRefused) {
    api.OpenTempDB();
    int32_t layer = TempLayer({Box(0, 0, 10, 10)});
    struct Case {
        int32_t layer1, layer2;
        const char *message;
    };
    // Layer numbers of 16384 or more, and negative ones, cannot be stored in a cell and are
    // refused with a message.
    const Case cases[] = {
        {layer, 16384, "ERROR: LIBOUT: Layer 16384 cannot be stored in a cell\n"},
        {layer, 40000, "ERROR: LIBOUT: Layer 40000 cannot be stored in a cell\n"},
        {layer, -1, "ERROR: LIBOUT: Layer -1 cannot be stored in a cell\n"},
    };
    for (const Case &c : cases) {
        int32_t result = 1;
        EXPECT_EQ(Printed([&] { result = api.SaveDB(c.layer1, 0, c.layer2, 0); }), c.message);
        EXPECT_EQ(result, 0);
    }
    // Edges have no outline to store.
    PointList *edges = api.FindTempLayer(layer);
    edges->Clear();
    // Two linked points form an open chain, which SaveDB refuses as edges.
    PointNode *a = edges->AddPoint(0, 0), *b = edges->AddPoint(10, 0);
    PointNode::Link(a, b);
    EXPECT_EQ(
        Printed([&] { api.SaveDB(layer, 0, 20, 0); }),
        "ERROR: DB: Temp layer {" + std::to_string(layer) + " 0} holds edges, not polygons\n");
    api.CloseTempDB();
    // The file exists but no record was written.
    EXPECT_EQ(SizeOf(tempDB), 0);
    // A temp layer that does not exist ends the run, as it does for every layer operation.
    for (int32_t missing : {16000, 5}) {
        EXPECT_EXIT(api.SaveDB(missing, 0, 20, 0), ::testing::ExitedWithCode(1), "") << missing;
        EXPECT_EXIT(api.SavePoly(missing, 0, "never.txt"), ::testing::ExitedWithCode(1), "")
            << missing;
    }
}

// The margin and area are set to cut the polygon, yet the hierarchical save keeps it whole and
// writes no temp DB file.
TEST_F(TempDBTest, HierarchicalSavesGoIntoTheWorkingCell) {
    api.hierarchical = 1;
    api.tech.areaMargin = 10;
    api.areaBox = Box(0, 0, 100, 100);
    // No temp DB is needed, and nothing is clipped to the area.
    int32_t layer = TempLayer({Box(50, 50, 300, 300)});
    EXPECT_EQ(api.SaveDB(layer, 0, 20, 0), 1);
    Cell *top = api.library->cells[0];
    EXPECT_TRUE(top->flags & Cell::CellModified);
    EXPECT_EQ(Polygons(top, 20 * 256), (std::vector<Box>{Box(50, 50, 300, 300)}));
    EXPECT_EQ(api.FindTempLayer(layer)->points, 0);
    EXPECT_TRUE(api.library->layers.count(20 * 256));
    EXPECT_EQ(SizeOf(tempDB), -1);
    // The cell was not loaded: what it held before is saved with the new polygons.
    api.library->SaveCells();
    api.library->WriteInfo();
    auto lib = Reopen();
    top = lib->FindCell("top");
    lib->LoadCell(top, false);
    EXPECT_EQ(Polygons(top, 3 * 256), (std::vector<Box>{Box(0, 0, 2000, 500)}));
    EXPECT_EQ(Polygons(top, 20 * 256), (std::vector<Box>{Box(50, 50, 300, 300)}));
    EXPECT_EQ(top->indexes.at(kReferenceKey).Count(), 2);
}

// All four polygons go into one temp DB. Each case sets the margin just before its save, so only
// the margin at save time matters.
TEST_F(TempDBTest, ClippingKeepsWhatLiesBeyondTheAreaOnlyNearTheCellBorder) {
    // top is (0,0)-(2000,500); the area covers its left part.
    api.areaBox = Box(0, 0, 1000, 500);
    api.tech.areaMargin = 10;
    api.OpenTempDB();
    struct Case {
        const char *what;
        int32_t margin;
        Box polygon;
        Box saved;
    };
    // The area's right side at x=1000 lies inside the cell, so a polygon crossing it is cut there.
    // The left side lies on the cell's border, so a polygon crossing it is cut only at the margin
    // beyond it, -20 in library units here. A margin of 0 turns clipping off altogether.
    const Case cases[] = {
        {"inside", 10, Box(10, 10, 20, 20), Box(10, 10, 20, 20)},
        {"across the inner side", 10, Box(900, 100, 1100, 200), Box(900, 100, 1000, 200)},
        {"beyond the cell's border", 10, Box(-50, 100, 50, 200), Box(-20, 100, 50, 200)},
        {"no margin, no clipping", 0, Box(900, 100, 1100, 200), Box(900, 100, 1100, 200)},
    };
    for (const Case &c : cases) {
        api.tech.areaMargin = c.margin;
        int32_t layer = TempLayer({c.polygon});
        ASSERT_EQ(api.SaveDB(layer, 0, 20, 0), 1) << c.what;
    }
    api.CloseTempDB();
    api.CopyTempDB("lone");
    api.library->WriteInfo();
    auto lib = Reopen();
    Cell *lone = lib->FindCell("lone");
    lib->LoadCell(lone, false);
    PointList want;
    for (const Case &c : cases) want.AddBox(c.saved, 0);
    EXPECT_EQ(Polygons(lone, 20 * 256), RingBoxes(want));
    want.Clear();
}

// The margin is nm like everywhere else: in a library of 10 units per nm, 5 nm move the area's
// sides on the cell's border out by 50 units.
TEST_F(TempDBTest, PolygonFilesAreClippedBeyondTheCellBorderByTheMarginInNm) {
    // Only the library's scale changes between cases. With a margin of 5 nm, the left cut moves
    // from -5 at 1 unit per nm to -50 at 10. Both y sides are on the cell's border, so they move
    // out to -50 and 550.
    api.areaBox = Box(0, 0, 1000, 500);
    api.tech.areaMargin = 5;
    struct Case {
        double perNm;
        Box polygon;
        Box saved;
    };
    const Case cases[] = {
        {1, Box(-100, 100, 1100, 200), Box(-5, 100, 1000, 200)},
        {10, Box(-100, 100, 1100, 200), Box(-50, 100, 1000, 200)},
        {10, Box(100, -100, 200, 600), Box(100, -50, 200, 550)},
    };
    for (const Case &c : cases) {
        api.library->unitsPerNm = c.perNm;
        const std::string file = dir.File("clipped.txt");
        ASSERT_EQ(api.SavePoly(TempLayer({c.polygon}), 0, file.c_str()), 1);
        PointList back;
        ASSERT_TRUE(ReadPolygonFile(back, file, false));
        EXPECT_EQ(RingBoxes(back), std::vector<Box>{c.saved}) << c.perNm;
        back.Clear();
        std::remove(file.c_str());
    }
}

// A staircase ring of more vertices than a stored polygon holds.
void AddStaircase(PointList &list, int steps) {
    std::vector<Point> v;
    v.emplace_back(0, 0);
    for (int i = 0; i < steps; ++i) {
        v.emplace_back(i + 1, i);
        v.emplace_back(i + 1, i + 1);
    }
    v.emplace_back(0, steps);
    AddRing(list, v);
}

// With maxSize 10000 the ring is chopped into pieces below the limit, and the DB's box still
// covers the full staircase.
TEST_F(TempDBTest, LargeRingsAreChoppedBelowTheVertexLimit) {
    api.OpenTempDB();
    api.tech.reportDegree = 1;
    api.tech.maxSize = 10000;
    int32_t layer = api.GetTempLayer();
    AddStaircase(*api.FindTempLayer(layer), 140000);
    std::string printed = Printed([&] { EXPECT_EQ(api.SaveDB(layer, 0, 20, 0), 1); });
    EXPECT_NE(printed.find("    Max no of vertices = 280002\n  Vertice count exceeds DB limit, "
                           "chopping...to max "),
              std::string::npos)
        << printed;
    api.CloseTempDB();
    EXPECT_EQ(Contents(tempDB).box, Box(0, 0, 140000, 140000));

    // A tile that shrinks to nothing stops the chopping with an error.
    api.OpenTempDB();
    // A maxSize of 0 makes the tile shrink to nothing. The save fails, prints an error and leaves
    // the file empty.
    api.tech.maxSize = 0;
    layer = api.GetTempLayer();
    AddStaircase(*api.FindTempLayer(layer), 140000);
    int32_t result = 1;
    printed = Printed([&] { result = api.SaveDB(layer, 0, 20, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(
        printed.find("ERROR: DB: Polygon cannot be chopped below the vertex limit of the DB\n"),
        std::string::npos)
        << printed;
    api.CloseTempDB();
    EXPECT_EQ(SizeOf(tempDB), 0);
}

// Rings whose edges do not alternate between horizontal and vertical, as zero-area check
// markers are: no stored outline can hold them. Each lies beyond top's box, so that a box
// grown over it shows.
struct BadRing {
    const char *what;
    std::vector<Point> ring;
    const char *line;
};
const BadRing kBadRings[] = {
    {"four vertices on one horizontal line",
     {{5100, 700}, {5300, 700}, {5200, 700}, {5000, 700}},
     "ERROR: DB: Non compressed manhattan polygon at (5000, 700)nm on layer (20 0), not stored\n"},
    {"four vertices on one vertical line",
     {{5000, 900}, {5000, 1200}, {5000, 800}, {5000, 700}},
     "ERROR: DB: Non compressed manhattan polygon at (5000, 700)nm on layer (20 0), not stored\n"},
    {"six vertices on one horizontal line",
     {{5100, 700}, {5200, 700}, {5400, 700}, {5300, 700}, {5150, 700}, {4900, 700}},
     "ERROR: DB: Non compressed manhattan polygon at (4900, 700)nm on layer (20 0), not stored\n"},
};

// Saving flat into the temp DB and hierarchically into the working cell: the good rings
// beside the bad one are all stored and counted, the bad one named in one line, and the
// cell's box grows over the stored rings only.
TEST_F(TempDBTest, ARingNoStoredPolygonCanHoldCostsNoOtherRing) {
    // Both modes run over all three bad rings. The flat DB file is deleted before each case, and
    // the hierarchical layer is freed after each, so every case starts clean.
    const std::vector<Box> good = {Box(0, 0, 10, 10), Box(20, 0, 30, 10)};
    Cell *top = api.library->cells[0];
    const Box topBox = top->box;
    for (int hierarchical : {0, 1}) {
        for (const BadRing &c : kBadRings) {
            SCOPED_TRACE(std::string(c.what) + (hierarchical ? ", hierarchical" : ", flat"));
            api.hierarchical = hierarchical;
            const std::string db = dir.File("bad.db");
            std::remove(db.c_str());
            api.SetTempDB(db.c_str());
            if (!hierarchical) api.OpenTempDB();
            const int32_t layer = TempLayer(good);
            AddRing(*api.FindTempLayer(layer), c.ring);
            const int32_t savedBefore = api.runCounters[kSavedInDB];
            int32_t result = 0;
            EXPECT_EQ(Printed([&] { result = api.SaveDB(layer, 0, 20, 0); }), c.line);
            EXPECT_EQ(result, 1);
            // Only the two good rings are counted. The box of top stays as it was because the good
            // rings already lie inside it.
            EXPECT_EQ(api.runCounters[kSavedInDB] - savedBefore, 2);
            EXPECT_EQ(api.FindTempLayer(layer)->points, 0);
            EXPECT_EQ(top->box, topBox);
            if (hierarchical) {
                EXPECT_EQ(Polygons(top, 20 * 256), good);
                top->shapeLists.at(20 * 256).FreeShapes();
                top->shapeLists.erase(20 * 256);
            } else {
                api.CloseTempDB();
                TempDBContents contents = Contents(db);
                EXPECT_EQ(contents.records, 1);
                EXPECT_EQ(contents.box, Box(0, 0, 30, 10));
            }
        }
    }
    // Nothing to store: no record, and the layer is not the library's.
    api.hierarchical = 0;
    api.SetTempDB(tempDB.c_str());
    api.OpenTempDB();
    const int32_t layer = api.GetTempLayer();
    AddRing(*api.FindTempLayer(layer), kBadRings[0].ring);
    EXPECT_EQ(Printed([&] { api.SaveDB(layer, 0, 21, 0); }),
              "ERROR: DB: Non compressed manhattan polygon at (5000, 700)nm on layer (21 0), not "
              "stored\n");
    api.CloseTempDB();
    EXPECT_EQ(SizeOf(tempDB), 0);
    EXPECT_FALSE(api.library->layers.count(21 * 256));
    EXPECT_EQ(top->box, topBox);
}

// Past twenty the rings are only counted; the vertices are named in nm.
TEST_F(TempDBTest, ManyBadRingsAreNamedUpToALimitAndCounted) {
    // At 10 units per nm, each ring's left end of 1000*i+5 units is expected as x = 100*i+1 nm,
    // and y = 50 units is expected as 5.
    api.library->unitsPerNm = 10;
    api.OpenTempDB();
    const int32_t layer = TempLayer({Box(0, 0, 10, 10)});
    for (int i = 0; i < 25; ++i)
        AddRing(
            *api.FindTempLayer(layer),
            {{1000 * i + 5, 50}, {1000 * i + 105, 50}, {1000 * i + 305, 50}, {1000 * i + 205, 50}});
    std::istringstream printed(Printed([&] { EXPECT_EQ(api.SaveDB(layer, 0, 20, 0), 1); }));
    // Twenty different rings, each by its left end.
    std::set<std::string> named;
    std::string line;
    // Only the first twenty lines are read as ring messages. Being distinct shows that twenty
    // different rings were named.
    for (int i = 0; i < 20 && std::getline(printed, line); ++i) named.insert(line);
    EXPECT_EQ(named.size(), 20u);
    for (const std::string &l : named) {
        int x = -1, y = -1, end = 0;
        EXPECT_EQ(std::sscanf(l.c_str(),
                              "ERROR: DB: Non compressed manhattan polygon at (%d, %d)nm on layer "
                              "(20 0), not stored%n",
                              &x, &y, &end),
                  2)
            << l;
        // %n records where parsing stopped, so nothing may follow the message.
        EXPECT_EQ(static_cast<size_t>(end), l.size()) << l;
        EXPECT_TRUE(x % 100 == 1 && x >= 1 && x <= 2401 && y == 5) << l;
    }
    std::string rest((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    EXPECT_EQ(
        rest,
        "Same warning will not be shown any more\n  25 polygons not stored on layer (20 0)\n");
    // Only the box is stored and counted.
    EXPECT_EQ(api.runCounters[kSavedInDB], 1);
    api.CloseTempDB();
    EXPECT_EQ(Contents(tempDB).box, Box(0, 0, 10, 10));
}

// LoadPoly stores what it reads without chopping: a ring of more vertices than an outline
// holds is named and left out, and the rings around it are stored.
TEST_F(TempDBTest, APolygonFileRingNoStoredPolygonCanHoldCostsNoOtherRing) {
    const int steps = 140000;
    // The first line is a 4-vertex box and the second is the oversized staircase starting at
    // (3000,0). The last line, with a count of 0, is expected back as the box (20,0)-(30,10).
    std::string text = "4 0 0 10 0 10 10 0 10\n" + std::to_string(2 * steps + 2) + " 3000 0";
    for (int i = 0; i < steps; ++i)
        text += " " + std::to_string(3000 + i + 1) + " " + std::to_string(i) + " " +
                std::to_string(3000 + i + 1) + " " + std::to_string(i + 1);
    text += " 3000 " + std::to_string(steps) + "\n0 20 0 30 10\n";
    const std::string file = dir.File("rings.txt");
    WriteBytes(file, text);
    Cell *lone = api.library->FindCell("lone");
    const Box loneBox = lone->box;
    int32_t result = 0;
    const std::string printed =
        Printed([&] { result = api.LoadPoly(file.c_str(), "lone", 20, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(printed.find("ERROR: DB: Number of points exceeded limit at (3000, 0)nm on "
                           "layer (20 0), not stored\n"),
              std::string::npos)
        << printed;
    // The rings on either side of the oversized one are both stored in lone.
    EXPECT_EQ(Polygons(lone, 20 * 256), (std::vector<Box>{Box(0, 0, 10, 10), Box(20, 0, 30, 10)}));
    Box grown = loneBox;
    // The cell's box grows over the stored rings only, not over the staircase's extent.
    grown.Merge(Box(0, 0, 30, 10));
    EXPECT_EQ(lone->box, grown);
}

TEST_F(TempDBTest, CopyingPutsTheRecordsBetweenTheCellsLayersAndItsReferences) {
    api.OpenTempDB();
    ASSERT_EQ(api.SaveDB(TempLayer({Box(100, 100, 300, 300)}), 0, 20, 0), 1);
    api.CloseTempDB();
    // top has references, b is a leaf: both keep what they had and gain layer 20.
    for (const char *cell : {"top", "b"}) EXPECT_EQ(Printed([&] { api.CopyTempDB(cell); }), "");
    api.library->SaveCells();
    api.library->WriteInfo();

    auto lib = Reopen();
    Cell *top = lib->FindCell("top");
    lib->LoadCell(top, false);
    EXPECT_EQ(Polygons(top, 3 * 256), (std::vector<Box>{Box(0, 0, 2000, 500)}));
    EXPECT_EQ(Polygons(top, 20 * 256), (std::vector<Box>{Box(100, 100, 300, 300)}));
    EXPECT_EQ(top->indexes.at(kReferenceKey).Count(), 2);
    Cell *b = lib->FindCell("b");
    // b has stored data, so its earlier contents must be merged with the copy.
    EXPECT_GE(b->dataEnd, 0);
    lib->LoadCell(b, false);
    EXPECT_EQ(Polygons(b, 2 * 256), (std::vector<Box>{Box(0, 0, 200, 50)}));
    EXPECT_EQ(Polygons(b, 20 * 256), (std::vector<Box>{Box(100, 100, 300, 300)}));
    // The leaf's box grew over the copied polygon; the layer is the library's.
    EXPECT_EQ(b->box, Box(0, 0, 300, 300));
    EXPECT_TRUE(lib->layers.count(20 * 256));
}

// Copying a temp DB that is still open for writing closes it first and takes the record already
// written.
TEST_F(TempDBTest, CopyingATempDBStillOpenForWritingTakesAllItsRecords) {
    api.OpenTempDB();
    ASSERT_EQ(api.SaveDB(TempLayer({Box(1, 1, 2, 2)}), 0, 20, 0), 1);
    api.CopyTempDB("b");
    EXPECT_FALSE(api.tempDB->IsOpen());
    Cell *b = api.library->FindCell("b");
    api.library->LoadCell(b, false);
    EXPECT_EQ(Polygons(b, 20 * 256), (std::vector<Box>{Box(1, 1, 2, 2)}));
}

TEST_F(TempDBTest, ACutOffTempDBIsNeverSpliced) {
    api.OpenTempDB();
    ASSERT_EQ(api.SaveDB(TempLayer({Box(0, 0, 10, 10), Box(20, 20, 30, 40)}), 0, 20, 0), 1);
    ASSERT_EQ(api.SaveDB(TempLayer({Box(0, 0, 5, 5)}), 0, 21, 0), 1);
    api.CloseTempDB();
    const std::string whole = ReadBytes(tempDB);
    // Tries longer and longer prefixes until CheckTempDB accepts one. That length is where the
    // first of the two records ends.
    const int64_t firstRecord = [&] {
        // The first record ends where a file of it alone ends.
        std::string probe = dir.File("probe.db");
        for (size_t n = 1; n <= whole.size(); ++n) {
            WriteBytes(probe, whole.substr(0, n));
            BinaryFile f(probe, false, false);
            f.Open();
            try {
                CheckTempDB(f);
                return static_cast<int64_t>(n);
            } catch (const Error &) {
            }
        }
        return int64_t{-1};
    }();
    ASSERT_GT(firstRecord, 0);

    const std::string db1 = dir.File("db1");
    const int64_t dataSize = SizeOf(db1);
    // b's stored location is kept so the test can show that no failed copy moved it.
    const int16_t fileOfB = api.library->FindCell("b")->fileNumber;
    const int32_t startOfB = api.library->FindCell("b")->dataStart;
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        // A cut exactly at the first record's end is itself a valid one-record DB, so it is
        // skipped.
        if (static_cast<int64_t>(cut) == firstRecord) continue;
        WriteBytes(tempDB, whole.substr(0, cut));
        std::string printed = Printed([&] { api.CopyTempDB("b"); });
        // The damage is reported at the start of the incomplete record: byte 0 for a cut inside
        // the first record, and the first record's end for a cut inside the second.
        const std::string at =
            cut < static_cast<size_t>(firstRecord) ? "0" : std::to_string(firstRecord);
        ASSERT_EQ(printed, "ERROR: LIBIN: Temp DB " + tempDB + " is truncated or damaged at byte " +
                               at + "\n")
            << "cut at " << cut;
        // The data file keeps its size, so nothing from a damaged DB is appended.
        ASSERT_EQ(SizeOf(db1), dataSize) << "cut at " << cut;
    }
    Cell *b = api.library->FindCell("b");
    EXPECT_EQ(b->fileNumber, fileOfB);
    EXPECT_EQ(b->dataStart, startOfB);
    EXPECT_FALSE(b->flags & Cell::CellModified);
}

// Checks that copying changes nothing when there is no temp DB file, when the file is empty or
// when the cell is unknown.
TEST_F(TempDBTest, CopyingChangesNothingWithoutATempDBOrACell) {
    const int64_t dataSize = SizeOf(dir.File("db1"));
    // No temp DB file, an empty one: silence; but a wrong cell is said in any case.
    EXPECT_EQ(Printed([&] { api.CopyTempDB("b"); }), "");
    // An unknown cell is reported even when there is no temp DB file.
    EXPECT_EQ(Printed([&] { api.CopyTempDB("nosuch"); }), "ERROR: Cell nosuch is not defined\n");
    api.OpenTempDB();
    api.CloseTempDB();
    EXPECT_EQ(Printed([&] { api.CopyTempDB("b"); }), "");
    api.OpenTempDB();
    ASSERT_EQ(api.SaveDB(TempLayer({Box(1, 1, 2, 2)}), 0, 20, 0), 1);
    api.CloseTempDB();
    EXPECT_EQ(Printed([&] { api.CopyTempDB("nosuch"); }), "ERROR: Cell nosuch is not defined\n");
    // Even a rejected copy leaves the temp DB closed, and the data file unchanged.
    EXPECT_FALSE(api.tempDB->IsOpen());
    EXPECT_EQ(SizeOf(dir.File("db1")), dataSize);
    // An empty name means the first root.
    EXPECT_EQ(Printed([&] { api.CopyTempDB(""); }), "  Cell adjusted to top\n");
    EXPECT_GT(SizeOf(dir.File("db1")), dataSize);
}

// The same test library stored gzip-compressed.
class GzipTempDBTest : public TempDBTest {
  protected:
    // The same fixture stores and reopens the library in compressed form.
    void SetUp() override {
        Store(1);
        Open(1);
    }
};

TEST_F(GzipTempDBTest, CopyingTruncatesNoStoredFile) {
    api.OpenTempDB();
    ASSERT_EQ(api.SaveDB(TempLayer({Box(7, 7, 9, 9)}), 0, 20, 0), 1);
    api.CloseTempDB();
    // The compressed data file must keep its bytes while records are copied into a and b.
    const std::string stored = ReadBytes(dir.File("db1.gz"));
    api.CopyTempDB("a");
    api.CopyTempDB("b");
    api.library->WriteInfo();
    EXPECT_EQ(ReadBytes(dir.File("db1.gz")), stored);

    auto lib = Reopen(1);
    // After reopening, only a and b hold layer 20, and a keeps its two layer-1 polygons.
    for (const char *name : {"a", "b", "lone", "top"}) {
        Cell *cell = lib->FindCell(name);
        lib->LoadCell(cell, false);
        const bool copied = std::string(name) == "a" || std::string(name) == "b";
        EXPECT_EQ(Polygons(cell, 20 * 256).size(), copied ? 1u : 0u) << name;
    }
    EXPECT_EQ(Polygons(lib->FindCell("a"), 1 * 256).size(), 2u);
}

// Two single-record parts are made, on layers 20 and 21.
TEST_F(TempDBTest, AppendingJoinsWholeTempDBsOnly) {
    const std::string part1 = dir.File("part1.db"), part2 = dir.File("part2.db");
    for (const std::string *part : {&part1, &part2}) {
        api.SetTempDB(part->c_str());
        api.OpenTempDB();
        ASSERT_EQ(api.SaveDB(TempLayer({Box(0, 0, 10, 10)}), 0, part == &part1 ? 20 : 21, 0), 1);
        api.CloseTempDB();
    }
    const std::string one = ReadBytes(part1), two = ReadBytes(part2);

    // Onto itself: refused, the file unchanged.
    EXPECT_EQ(Printed([&] { api.AppendBinaries(part1.c_str(), part1.c_str()); }),
              "ERROR: File " + part1 + " cannot be appended to itself\n");
    EXPECT_EQ(ReadBytes(part1), one);
    // A cut-off part: refused, the target unchanged.
    const std::string cut = dir.File("cut.db");
    // The part is checked before anything is written, so a part missing its last byte leaves the
    // target unchanged.
    WriteBytes(cut, two.substr(0, two.size() - 1));
    EXPECT_EQ(Printed([&] { api.AppendBinaries(part1.c_str(), cut.c_str()); }),
              "ERROR: LIBIN: Temp DB " + cut + " is truncated or damaged at byte 0\n");
    EXPECT_EQ(ReadBytes(part1), one);
    // A missing part: nothing.
    EXPECT_EQ(Printed([&] { api.AppendBinaries(part1.c_str(), dir.File("none").c_str()); }), "");

    EXPECT_EQ(Printed([&] { api.AppendBinaries(part1.c_str(), part2.c_str()); }), "");
    // A good append is a plain byte concatenation of the two files.
    EXPECT_EQ(ReadBytes(part1), one + two);
    EXPECT_EQ(Contents(part1).keys, (std::set<int32_t>{20 * 256, 21 * 256}));
    // A new target is created.
    const std::string fresh = dir.File("fresh.db");
    // A target that does not exist is created holding the part's bytes.
    api.AppendBinaries(fresh.c_str(), part2.c_str());
    EXPECT_EQ(ReadBytes(fresh), two);
}

// Writes one record by hand for each layer number. CheckTempDB must throw a LIBIN error at byte 0
// for the reference layer, for 20000 and for -1.
TEST(TempDBFile, RecordsOnLayersACellCannotHoldAreRefused) {
    TempDir dir;
    const std::string path = dir.File("layer.db");
    for (int16_t layer : {kReferenceLayer, int16_t{20000}, int16_t{-1}}) {
        BinaryFile out(path, true, false);
        ASSERT_TRUE(out.Open());
        out.WriteInt16(layer);
        out.PutByte(0);
        out.WriteUnsigned(0);
        out.WriteSigned(0);
        out.WriteSigned(0);
        out.WriteUnsigned(0);
        out.Close();
        BinaryFile in(path, false, false);
        ASSERT_TRUE(in.Open());
        try {
            CheckTempDB(in);
            ADD_FAILURE() << "layer " << layer << " not refused";
        } catch (const Error &e) {
            EXPECT_STREQ(e.DomainText(), "LIBIN");
            EXPECT_EQ(std::string(e.Message()),
                      "Temp DB " + path + " is truncated or damaged at byte 0");
        }
    }
}

}  // namespace
