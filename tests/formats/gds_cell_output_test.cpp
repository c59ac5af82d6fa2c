#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/formats/gds_reader_harness.h"

using gdstest::GdsBytes;
using gdstest::GdsReadTest;

namespace {

class GdsCellOutputTest : public GdsReadTest {
  protected:
    std::vector<std::string> RefNames(const std::string &cell) {
        std::vector<std::string> names;
        for (const ARef &ref : Refs(cell)) {
            EXPECT_EQ(Point(0, 0), Point(ref));
            EXPECT_EQ(0, ref.code);
            names.push_back(NameOf(ref.cell));
        }
        return names;
    }
};

TEST_F(GdsCellOutputTest, LargeCellMovesIntoChildCells) {
    GdsBytes g;
    g.Library().Structure("BIG").Text(2, 0, 5, 5, "early").Rect(1, 0, 0, 0, 10, 10);
    g.Rect(1, 0, 20, 0, 30, 10).Rect(1, 0, 40, 0, 50, 10).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g, [](GdsReader &r) { r.pendingVertexLimit = 8; }));
    EXPECT_TRUE(Printed("Created 2 cells under BIG"));
    EXPECT_EQ((std::vector<std::string>{"BIG_torvexh1", "BIG_torvexh2"}), RefNames("BIG"));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 10, 10), Box(20, 0, 30, 10)}),
              Polygons("BIG_torvexh1", 256));
    EXPECT_EQ((std::vector<std::string>{"5 5 512 early"}), Texts("BIG_torvexh1"));
    EXPECT_EQ((std::vector<Box>{Box(40, 0, 50, 10)}), Polygons("BIG_torvexh2", 256));
    EXPECT_TRUE(Polygons("BIG", 256).empty());
    EXPECT_TRUE(Texts("BIG").empty());
    EXPECT_TRUE(CellOf("BIG_torvexh1")->flags & Cell::CellLeaf);
    EXPECT_FALSE(CellOf("BIG")->flags & Cell::CellLeaf);
    EXPECT_TRUE(Printed("  Root BIG: (0 0) - (50 10) nm"));
    EXPECT_TRUE(Printed("  Total 3 cells newly defined"));
}

TEST_F(GdsCellOutputTest, ChildAtTheEndMayBeEmpty) {
    GdsBytes g;
    g.Library().Structure("BIG").Rect(1, 0, 0, 0, 10, 10).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g, [](GdsReader &r) { r.pendingVertexLimit = 4; }));
    EXPECT_TRUE(Printed("Created 2 cells under BIG"));
    EXPECT_EQ((std::vector<std::string>{"BIG_torvexh1", "BIG_torvexh2"}), RefNames("BIG"));
    EXPECT_TRUE(CellOf("BIG_torvexh2")->box.IsEmpty());
    EXPECT_TRUE(Printed("  Root BIG: (0 0) - (10 10) nm"));
}

TEST_F(GdsCellOutputTest, WideCellSplitsIntoTiles) {
    GdsBytes g;
    g.Library().Structure("BIG").Rect(1, 0, 0, 0, 10, 10);
    g.Rect(1, 0, 999990, 299990, 1000000, 300000).Text(2, 0, 500000, 100, "t");
    // Crosses the tile corner at (200000, 150000).
    g.Rect(1, 0, 190000, 140000, 210000, 160000).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g, [](GdsReader &r) { r.pendingVertexLimit = 12; }));
    EXPECT_TRUE(Printed("Created 7 cells under BIG"));
    const std::vector<std::string> children = RefNames("BIG");
    ASSERT_EQ(7u, children.size());
    for (int i = 0; i < 7; ++i) EXPECT_EQ("BIG_torvexh" + std::to_string(i + 1), children[i]);
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 10, 10), Box(190000, 140000, 200000, 150000)}),
              Polygons("BIG_torvexh1", 256));
    EXPECT_EQ((std::vector<Box>{Box(190000, 150000, 200000, 160000)}),
              Polygons("BIG_torvexh2", 256));
    EXPECT_EQ((std::vector<Box>{Box(200000, 140000, 210000, 150000)}),
              Polygons("BIG_torvexh3", 256));
    EXPECT_EQ((std::vector<Box>{Box(200000, 150000, 210000, 160000)}),
              Polygons("BIG_torvexh4", 256));
    EXPECT_EQ((std::vector<std::string>{"500000 100 512 t"}), Texts("BIG_torvexh5"));
    EXPECT_EQ((std::vector<Box>{Box(999990, 299990, 1000000, 300000)}),
              Polygons("BIG_torvexh6", 256));
    EXPECT_TRUE(CellOf("BIG_torvexh7")->box.IsEmpty());
    EXPECT_TRUE(Printed("  Root BIG: (0 0) - (1000000 300000) nm"));
}

TEST_F(GdsCellOutputTest, GeneratedNamesAvoidTakenOnes) {
    GdsBytes g;
    g.Library().Structure("BIG_torvexh1").Rect(1, 0, 0, 0, 1, 1).EndStructure();
    g.Structure("BIG").Rect(1, 0, 0, 0, 10, 10).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g, [](GdsReader &r) { r.pendingVertexLimit = 4; }));
    EXPECT_EQ((std::vector<std::string>{"BIG_torvexh2", "BIG_torvexh3"}), RefNames("BIG"));
}

TEST_F(GdsCellOutputTest, FullDataFileMakesWayForTheNext) {
    // A sparse first data file just below the limit: TOP still fits, SUB starts db2.
    dir_.Put("lib/db1", {});
    ASSERT_EQ(0, truncate((libDir_ + "/db1").c_str(), 999999990));
    lib_->lastDataFile = 1;
    ASSERT_EQ("", Read(gdstest::FixtureLibrary()));
    EXPECT_EQ(1, CellOf("TOP")->fileNumber);
    EXPECT_EQ(999999990, CellOf("TOP")->dataStart);
    EXPECT_EQ(2, CellOf("SUB")->fileNumber);
    EXPECT_EQ(0, CellOf("SUB")->dataStart);
    EXPECT_EQ(2, lib_->lastDataFile);
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 1000, 1000)}), Polygons("TOP", 256));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 100, 100)}), Polygons("SUB", 256));
}

TEST_F(GdsCellOutputTest, CompressedLibrary) {
    lib_.reset(new LibraryDatabase(libDir_, 1));
    ASSERT_EQ("", Read(gdstest::FixtureLibrary()));
    EXPECT_EQ(0, access((libDir_ + "/db1.gz").c_str(), F_OK));
    EXPECT_EQ((std::vector<Box>{Box(0, 0, 100, 100)}), Polygons("SUB", 256));
    EXPECT_EQ((std::vector<std::string>{"500 500 512 hello"}), Texts("TOP"));
}

}  // namespace
