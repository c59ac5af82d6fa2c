// The cells above a cell that grows: every command that grows a cell leaves the cells placing
// it, directly or through others, covering it, in memory, in the stored library, and so for a
// whole-cell operation through the top.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../hierarchy/random_hierarchy.h"
#include "engine/api.h"
#include "engine/boolean_ops.h"
#include "engine/hierarchy_ops.h"
#include "engine/repair_ops.h"

namespace {

using namespace random_hierarchy;

// What every path grows C2 (or the cell it puts in C2's place) to, on layer 5.
const Box kGrown(-500, -500, 600, 600);

//   C0  C1 at (0, 0)
//   C1  C2 at (0, 0)
//   C2  the box (0,0)-(100,100) on layer 1
//   C3  a root of its own, with a square on layer 1
Model Chain() {
    Model m(4);
    m[0].refs = {ModelRef{1, 0, 0, 0}};
    m[1].refs = {ModelRef{2, 0, 0, 0}};
    m[2].polygons = {BoxRing(0, 0, 100, 100)};
    m[3].polygons = {BoxRing(0, 0, 10, 10)};
    return m;
}

// The chain stored in a scratch directory and opened by an engine, nothing read yet.
class ChainLibrary {
  public:
    ChainLibrary() {
        LibraryDatabase lib(dir.Path(), 0);
        BuildLibrary(lib, Chain());
        lib.SaveCells();
        lib.WriteInfo();
        lib.WriteNames();
        api.OpenLibrary(dir.Path().c_str(), 0);
        api.SetTempDB(dir.File("temp.db").c_str());
    }
    ~ChainLibrary() {
        testing::internal::CaptureStdout();
        api.CloseTempDB();
        api.ResetTempLayers();
        api.CloseLibraries();
        testing::internal::GetCapturedStdout();
    }

    // A temp layer holding the grown box.
    int32_t GrownLayer() {
        const int32_t layer = api.GetTempLayer();
        api.FindTempLayer(layer)->AddBox(kGrown, 0);
        return layer;
    }
    // The grown box loaded into the cell on layer 5 through a polygon file.
    void LoadGrown(const char *cell) {
        const std::string path = dir.File("grown.txt");
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "0 %d %d %d %d\n", kGrown.x1, kGrown.y1, kGrown.x2, kGrown.y2);
        fclose(f);
        ASSERT_EQ(api.LoadPoly(path.c_str(), cell, 5, 0), 1);
    }
    // A new root BIG holding the grown box.
    void MakeBig() {
        ASSERT_GE(CreateCell(api, "BIG"), 0);
        LoadGrown("BIG");
    }

    TempDir dir;
    API api;
};

// The rings of a whole-cell OR of layer 5 through C0, as boxes; a ring that is no rectangle
// adds an empty box.
std::vector<Box> OrThroughTop(API &engine) {
    engine.hierarchical = 0;
    EXPECT_EQ(engine.SetArea("C0", 0, 0, 0, 0), 1);
    PointList *result = engine.FindTempLayer(BooleanOneLayer(engine, MergeOp::OR1, 5, 0));
    std::vector<Box> boxes;
    for (const Ring &ring : Rings(*result)) {
        Box box;
        for (const Point &p : ring) box.Extend(p.x, p.y);
        boxes.push_back(ring.size() == 4 ? box : Box());
    }
    return boxes;
}

TEST(ParentBoxes, EveryPathThatGrowsACellGrowsTheCellsAboveIt) {
    struct Case {
        const char *path;
        // Grows C2 to kGrown (or puts a cell of that box in its place in C1).
        std::function<void(ChainLibrary &)> grow;
        // Whatever the path needs after the grow for C2's layer 5 to be stored.
        std::function<void(ChainLibrary &)> finish;
    };
    auto none = [](ChainLibrary &) {};
    const Case cases[] = {
        {"SaveDB, hierarchical",
         [](ChainLibrary &t) {
             t.api.hierarchical = 1;
             ASSERT_EQ(t.api.SetArea("C2", 0, 0, 0, 0), 1);
             ASSERT_EQ(t.api.SaveDB(t.GrownLayer(), 0, 5, 0), 1);
         },
         none},
        {"SaveDB, flat",
         [](ChainLibrary &t) {
             ASSERT_EQ(t.api.SetArea("C2", 0, 0, 0, 0), 1);
             t.api.OpenTempDB();
             ASSERT_EQ(t.api.SaveDB(t.GrownLayer(), 0, 5, 0), 1);
         },
         [](ChainLibrary &t) {
             t.api.CloseTempDB();
             t.api.CopyTempDB("C2");
         }},
        {"CopyTempDB",
         [](ChainLibrary &t) {
             // Saved from another root, whose growth concerns no cell of the chain.
             ASSERT_EQ(t.api.SetArea("C3", 0, 0, 0, 0), 1);
             t.api.OpenTempDB();
             ASSERT_EQ(t.api.SaveDB(t.GrownLayer(), 0, 5, 0), 1);
             t.api.CloseTempDB();
             t.api.CopyTempDB("C2");
         },
         none},
        {"LoadPoly", [](ChainLibrary &t) { t.LoadGrown("C2"); }, none},
        {"AddInstance",
         [](ChainLibrary &t) {
             t.MakeBig();
             ASSERT_EQ(AddInstance(t.api, "BIG", "C2", 0, 0, 0), 1);
         },
         none},
        {"ReplaceCellNamed",
         [](ChainLibrary &t) {
             t.MakeBig();
             ASSERT_EQ(ReplaceCellNamed(t.api, "C2", "BIG", "C1"), 1);
         },
         none},
        {"SizeUp",
         [](ChainLibrary &t) {
             API::ReadDirectoryFiles(*t.api.library);
             SizeUpLayer(t.api, 1, 0, 5, 0, 500);
         },
         none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        auto chain = std::make_unique<ChainLibrary>();
        API &api = chain->api;
        testing::internal::CaptureStdout();
        c.grow(*chain);
        std::string printed = testing::internal::GetCapturedStdout();
        for (const char *above : {"C1", "C0"}) {
            const Cell *cell = api.library->FindCell(above);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->box, kGrown) << above << " after the grow\n" << printed;
        }
        testing::internal::CaptureStdout();
        c.finish(*chain);
        const std::vector<Box> inSession = OrThroughTop(api);
        api.UpdateLibrary();
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(inSession, std::vector<Box>{kGrown}) << "OR through C0 before the update\n"
                                                       << printed;

        LibraryDatabase stored(chain->dir.Path(), 0);
        API::ReadDirectoryFiles(stored);
        for (const char *above : {"C1", "C0"})
            EXPECT_EQ(stored.FindCell(above)->box, kGrown) << above << " as stored";

        API reopened;
        testing::internal::CaptureStdout();
        reopened.OpenLibrary(chain->dir.Path().c_str(), 0);
        const std::vector<Box> afterReopening = OrThroughTop(reopened);
        reopened.ResetTempLayers();
        reopened.CloseLibraries();
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(afterReopening, std::vector<Box>{kGrown}) << "OR through C0 reopened\n"
                                                            << printed;
    }
}

}  // namespace
