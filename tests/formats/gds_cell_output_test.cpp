#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "layoutdb/library_lock.h"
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

// Squares of the grid the box edges make that the boxes cover, per layer: two sets of boxes
// cover the same area exactly when these agree on the grid of both sets' edges.
std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> Covered(
    const std::map<int32_t, std::vector<Box>> &boxes, const std::vector<int32_t> &xs,
    const std::vector<int32_t> &ys) {
    std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> covered;
    for (const auto &entry : boxes) {
        auto &mine = covered[entry.first];
        for (const Box &b : entry.second) {
            const auto x0 = std::lower_bound(xs.begin(), xs.end(), b.x1) - xs.begin();
            const auto x1 = std::lower_bound(xs.begin(), xs.end(), b.x2) - xs.begin();
            const auto y0 = std::lower_bound(ys.begin(), ys.end(), b.y1) - ys.begin();
            const auto y1 = std::lower_bound(ys.begin(), ys.end(), b.y2) - ys.begin();
            for (auto i = x0; i < x1; ++i)
                for (auto j = y0; j < y1; ++j)
                    mine.emplace(static_cast<int32_t>(i), static_cast<int32_t>(j));
        }
    }
    return covered;
}

// Random boxes over two layers, many across tile borders, loaded in several chunks (the vertex
// limit) that are each wide enough to be cut into tiles: the children together cover exactly
// what the boxes covered, and no piece is larger than a tile.
TEST_F(GdsCellOutputTest, TilesTogetherCoverWhatTheBoxesCovered) {
    constexpr int32_t kStep = 2500, kColumns = 400, kRows = 120, kTile = 200000;
    std::mt19937 random(7);
    std::set<std::vector<int32_t>> drawn;
    while (drawn.size() < 400) {
        const int32_t layer = 1 + static_cast<int32_t>(random() % 2);
        const int32_t x = static_cast<int32_t>(random() % (kColumns - 1));
        const int32_t y = static_cast<int32_t>(random() % (kRows - 1));
        const int32_t w = 1 + static_cast<int32_t>(random() % std::min(120, kColumns - x - 1));
        const int32_t h = 1 + static_cast<int32_t>(random() % std::min(100, kRows - y - 1));
        drawn.insert({layer, x * kStep, y * kStep, (x + w) * kStep, (y + h) * kStep});
    }
    std::map<int32_t, std::vector<Box>> expected, got;
    std::vector<int32_t> xs, ys;
    GdsBytes g;
    g.Library().Structure("BIG");
    for (const std::vector<int32_t> &b : drawn) {
        g.Rect(b[0], 0, b[1], b[2], b[3], b[4]);
        expected[PackLayerKey(static_cast<int16_t>(b[0]), 0)].push_back(
            Box(b[1], b[2], b[3], b[4]));
    }
    g.EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g, [](GdsReader &r) { r.pendingVertexLimit = 600; }));
    const std::vector<std::string> children = RefNames("BIG");
    ASSERT_GT(children.size(), 8u);
    for (const std::string &child : children) {
        for (const auto &entry : expected) {
            for (const Box &b : Polygons(child, entry.first)) {
                // Tiles are the tile size rounded up to the 100 nm grid.
                EXPECT_LE(b.x2 - b.x1, kTile + 100);
                EXPECT_LE(b.y2 - b.y1, kTile + 100);
                got[entry.first].push_back(b);
            }
        }
    }
    for (const auto *set : {&expected, &got}) {
        for (const auto &entry : *set) {
            for (const Box &b : entry.second) {
                xs.insert(xs.end(), {b.x1, b.x2});
                ys.insert(ys.end(), {b.y1, b.y2});
            }
        }
    }
    for (auto *v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    EXPECT_TRUE(Covered(got, xs, ys) == Covered(expected, xs, ys));
}

using Ring = std::vector<std::pair<int32_t, int32_t>>;

// Even-odd containment, from the ring's edges alone, of a point on none of them; exact in
// 64-bit integers.
bool Inside(const Ring &ring, int64_t px, int64_t py) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const int64_t xi = ring[i].first, yi = ring[i].second;
        const int64_t xj = ring[j].first, yj = ring[j].second;
        if ((yi > py) == (yj > py)) continue;
        const int64_t lhs = (px - xi) * (yj - yi), rhs = (py - yi) * (xj - xi);
        if (yj > yi ? lhs < rhs : lhs > rhs) in = !in;
    }
    return in;
}

Ring Stairs(int32_t x, int32_t y, int steps, int32_t step) {
    Ring r = {{x, y}};
    for (int i = 0; i < steps; ++i) {
        r.emplace_back(x + (i + 1) * step, y + i * step);
        r.emplace_back(x + (i + 1) * step, y + (i + 1) * step);
    }
    r.emplace_back(x, y + steps * step);
    return r;
}

Ring Octagon(int32_t x, int32_t y, int32_t w, int32_t h, int32_t c) {
    return {{x + c, y},         {x + w - c, y}, {x + w, y + c}, {x + w, y + h - c},
            {x + w - c, y + h}, {x + c, y + h}, {x, y + h - c}, {x, y + c}};
}

// Polygons other than boxes, of two layers, across the borders and corners of the tiles of a
// wide cell, along a border, inside a tile, and repeated, loaded in two chunks (the vertex
// limit) that are each wide enough to be cut into tiles: no child is larger than a tile, and
// each point of a raster is covered by exactly as many children's polygons as the polygons
// loaded cover it, which never overlap. The points lie on no edge: vertices are on a 1000 nm
// grid and tile borders on a 100 nm one, the points off both and off the diagonals of the
// first.
TEST_F(GdsCellOutputTest, TilesCutPolygonsWithoutLossOrOverlap) {
    constexpr int32_t kTile = 200000;
    const std::vector<std::pair<int, Ring>> drawn = {
        {1, Stairs(190000, 190000, 4, 5000)},               // a tile corner
        {1, Octagon(390000, 90000, 20000, 30000, 5000)},    // a border
        {1, Octagon(385000, 185000, 30000, 30000, 10000)},  // a corner
        {2, {{100000, 190000}, {110000, 200000}, {100000, 210000}, {90000, 200000}}},
        {2, Stairs(180000, 100000, 4, 5000)},  // touches the border x = 200000
        {1, Stairs(50000, 50000, 3, 4000)},    // inside
        {1, Stairs(250000, 250000, 3, 4000)},  // three repeats in two tiles
        {1, Stairs(260000, 300000, 3, 4000)},
        {1, Stairs(450000, 250000, 3, 4000)},
        {2, Octagon(150000, 380000, 100000, 15000, 5000)},  // across three tiles' tops
    };
    GdsBytes g;
    g.Library().Structure("BIG").Rect(1, 0, 0, 0, 1000, 1000);
    for (const auto &d : drawn) g.Boundary(d.first, 0, d.second);
    g.Rect(1, 0, 599000, 399000, 600000, 400000).EndStructure().EndLibrary();
    ASSERT_EQ("", Read(g, [](GdsReader &r) { r.pendingVertexLimit = 44; }));
    std::map<int32_t, std::vector<Ring>> pieces;
    const std::vector<std::string> children = RefNames("BIG");
    ASSERT_GT(children.size(), 6u);
    for (const std::string &name : children) {
        Cell *cell = CellOf(name);
        ASSERT_TRUE(cell != nullptr);
        // The last child takes what the last cut left: nothing.
        if (cell->box.IsEmpty()) continue;
        // Tiles are the tile size at most, rounded up to the 100 nm grid.
        EXPECT_LE(cell->box.x2 - cell->box.x1, kTile + 100) << name;
        EXPECT_LE(cell->box.y2 - cell->box.y1, kTile + 100) << name;
        lib_->LoadCell(cell, false);
        for (const auto &entry : cell->shapeLists) {
            for (const Shape *s = entry.second.head; s; s = s->next) {
                std::vector<Point> vertices;
                s->outline->Vertices(vertices);
                for (const Placement *p = s->placements.head; p; p = p->next) {
                    Ring ring;
                    for (const Point &v : vertices) ring.emplace_back(v.x + p->x, v.y + p->y);
                    pieces[entry.first].push_back(ring);
                }
            }
        }
        cell->ClearLayers();
    }
    for (const auto &d : drawn) {
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (const auto &v : d.second) {
            x1 = std::min(x1, v.first);
            y1 = std::min(y1, v.second);
            x2 = std::max(x2, v.first);
            y2 = std::max(y2, v.second);
        }
        const int32_t key = PackLayerKey(static_cast<int16_t>(d.first), 0);
        for (int64_t x = x1 - 1000 + 250; x < x2 + 1000; x += 1000) {
            for (int64_t y = y1 - 1000 + 550; y < y2 + 1000; y += 1000) {
                int want = 0, got = 0;
                for (const auto &e : drawn) want += e.first == d.first && Inside(e.second, x, y);
                for (const Ring &r : pieces[key]) got += Inside(r, x, y);
                ASSERT_EQ(want, got) << "layer " << d.first << " at (" << x << ", " << y << ")";
            }
        }
    }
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
    // Made after the library looked at its folder: taken as read.
    lib_->writeLock->NoteRead();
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
