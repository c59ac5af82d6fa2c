// The booleans, compress and sizing of the engine. Random rectangles on two layers go the
// whole way through it (written as polygon files, loaded into a cell, gathered from the working
// area, combined and sized) and must cover exactly the region the geometry engine gives when
// run on the same rectangles directly; the booleans' areas are counted once more on a grid.
#include "engine/boolean_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/geom_types.h"
#include "engine/api.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/point_system.h"
#include "layoutdb/box_extraction.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"
#include "tests/engine/one_cell_engine.h"

namespace {

using Boxes = std::vector<Box>;

Boxes RandomBoxes(std::mt19937 &random, int count) {
    std::uniform_int_distribution<int32_t> corner(0, 10000), side(50, 3000);
    Boxes boxes;
    for (int i = 0; i < count; ++i) {
        int32_t x = corner(random), y = corner(random);
        boxes.emplace_back(x, y, x + side(random), y + side(random));
    }
    return boxes;
}

void AddBoxes(PointList &list, const Boxes &boxes, int tag) {
    for (const Box &b : boxes) list.AddBox(b, tag);
}

// The area of the region a boolean of the two box sets covers, counted on the grid of all box
// edges: an oracle that shares nothing with the merge engine.
long double GridArea(const Boxes &first, const Boxes &second, MergeOp code) {
    std::vector<int32_t> xs, ys;
    for (const Boxes *set : {&first, &second})
        for (const Box &b : *set) {
            xs.insert(xs.end(), {b.x1, b.x2});
            ys.insert(ys.end(), {b.y1, b.y2});
        }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    auto count = [](const Boxes &set, int32_t x, int32_t y) {
        int n = 0;
        for (const Box &b : set) n += b.x1 <= x && x < b.x2 && b.y1 <= y && y < b.y2;
        return n;
    };
    long double area = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            int a = count(first, xs[i], ys[j]), b = count(second, xs[i], ys[j]);
            bool inside = false;
            switch (code) {
                case MergeOp::OR1:
                    inside = a > 0;
                    break;
                case MergeOp::AND1:
                    inside = a > 1;
                    break;
                case MergeOp::OR:
                    inside = a > 0 || b > 0;
                    break;
                case MergeOp::AND:
                    inside = a > 0 && b > 0;
                    break;
                case MergeOp::DIFF:
                    inside = a > 0 && b == 0;
                    break;
                case MergeOp::XOR:
                    inside = (a > 0) != (b > 0);
                    break;
                default:
                    break;
            }
            if (inside) area += static_cast<long double>(xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
        }
    return area;
}

// Whether the two lists cover the same region: their exclusive or is empty. Both are kept.
bool SameRegion(PointList &a, PointList &b) {
    PointList both, difference;
    a.CopyAll(both);
    PointList second;
    b.CopyAll(second);
    second.SetFlags(PointNode::SecondInput);
    both.Append(second);
    MergeEngine::Run(&both, &difference, MergeOp::XOR, MergeOutput::Rings);
    bool same = difference.points == 0;
    both.Clear();
    difference.Clear();
    return same;
}

// Each node in list order with its ring successor.
std::vector<std::vector<int32_t>> Nodes(const PointList &list) {
    std::vector<std::vector<int32_t>> nodes;
    for (const PointNode *n = list.head; n; n = n->listNext)
        nodes.push_back({n->x, n->y, n->ringNext->x, n->ringNext->y});
    return nodes;
}

class BooleanOps : public OneCellEngine {};

TEST_F(BooleanOps, BooleansAndSizingMatchTheGeometryEngine) {
    std::mt19937 random(20071002);
    struct Mode {
        MergeOp code;
        bool twoLayers;
    };
    const Mode modes[] = {{MergeOp::OR1, false}, {MergeOp::AND1, false}, {MergeOp::OR, true},
                          {MergeOp::AND, true},  {MergeOp::DIFF, true},  {MergeOp::XOR, true}};
    const int32_t amounts[] = {0, 40, 333, -25, -200};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int32_t layer1 = 2 * round + 1, layer2 = 2 * round + 2;
        Boxes first = RandomBoxes(random, 25), second = RandomBoxes(random, 25);
        Load(first, layer1);
        Load(second, layer2);
        ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);
        std::map<int32_t, Boxes> taken;
        ASSERT_TRUE(ExtractBoxes(*api.library, api.WorkingCell(), api.MarginBox(),
                                 {PackLayerKey(layer1, 0), PackLayerKey(layer2, 0)}, taken));

        for (const Mode &mode : modes) {
            SCOPED_TRACE("merge code " + std::to_string(CodeOf(mode.code)));
            int32_t result = BooleanOp(api, mode.code, layer1, 0, mode.twoLayers ? layer2 : -1, 0);
            PointList input, expected;
            AddBoxes(input, first, 0);
            if (mode.twoLayers) AddBoxes(input, second, PointNode::SecondInput);
            MergeEngine::Run(&input, &expected, mode.code, MergeOutput::Rings);
            EXPECT_TRUE(SameRegion(TempLayer(result), expected));
            EXPECT_EQ(TempLayer(result).Area(), GridArea(first, second, mode.code));
            input.Clear();
            expected.Clear();
            if (mode.twoLayers) {
                // The rectangles went to the sweep as boxes; gathered as rings they give the
                // same rings node for node.
                PointList rings, viaRings;
                api.GetInputLayers(rings, layer1, 0, layer2, 0);
                MergeEngine::Run(&rings, &viaRings, mode.code, MergeOutput::Rings,
                                 MergeInput::Consumed);
                EXPECT_EQ(Nodes(TempLayer(result)), Nodes(viaRings));
                viaRings.Clear();
            }
        }

        for (int32_t amount : amounts) {
            SCOPED_TRACE("sizing by " + std::to_string(amount));
            int32_t result = SIZING(api, layer1, 0, amount);
            PointList input, merged, sized, expected;
            AddBoxes(input, first, 0);
            MergeEngine::Run(&input, &merged, MergeOp::OR1, MergeOutput::Rings);
            Offset(merged, sized, amount, true);
            MergeEngine::Run(&sized, &expected, MergeOp::OR1, MergeOutput::Rings);
            EXPECT_TRUE(SameRegion(TempLayer(result), expected));
            for (PointList *list : {&input, &merged, &sized, &expected}) list->Clear();
        }

        // A temp layer given as input ({n 0}) is taken whole: the union of the union is itself.
        int32_t joined = BooleanOp(api, MergeOp::OR, layer1, 0, layer2, 0);
        PointList copy;
        TempLayer(joined).CopyAll(copy);
        int32_t again = BooleanOp(api, MergeOp::OR1, joined, 0, -1, 0);
        EXPECT_EQ(TempLayer(joined).points, 0);
        EXPECT_TRUE(SameRegion(TempLayer(again), copy));
        copy.Clear();
        api.ResetTempLayers();
    }
}

TEST_F(BooleanOps, ALayerWithItselfCountsAsSecondInputOnly) {
    Load({Box(0, 0, 100, 100), Box(50, 50, 150, 150)}, 1);
    ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);
    struct Case {
        MergeOp code;
        int32_t points;
    };
    // Gathered once and tagged as the second input, the layer has no first input: what is
    // left is nothing, or the union of the two squares, an outline of 8 vertices.
    const Case cases[] = {
        {MergeOp::DIFF, 0}, {MergeOp::AND, 0}, {MergeOp::OR, 8}, {MergeOp::XOR, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE("merge code " + std::to_string(CodeOf(c.code)));
        EXPECT_EQ(TempLayer(BooleanOp(api, c.code, 1, 0, 1, 0)).points, c.points);
    }
    // A layer without self-overlaps has no AND1 result.
    Load({Box(0, 0, 10, 10), Box(20, 0, 30, 10)}, 2);
    EXPECT_EQ(TempLayer(BooleanOp(api, MergeOp::AND1, 2, 0, -1, 0)).points, 0);
}

TEST_F(BooleanOps, EdgeModeGivesOpenEdges) {
    Load({Box(0, 0, 100, 100)}, 1);
    Load({Box(50, 50, 150, 150)}, 2);
    ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);
    api._edge = 1;
    PointList &edges = TempLayer(BooleanOp(api, MergeOp::AND, 1, 0, 2, 0));
    EXPECT_TRUE(edges.HasOpenChains());
    // The four sides of the 50 x 50 overlap, each a chain of its two ends.
    EXPECT_EQ(edges.points, 8);
}

TEST_F(BooleanOps, TempLayerInputIsMovedWithDatatypeZeroAndCopiedOtherwise) {
    Load({Box(0, 0, 100, 100), Box(50, 50, 150, 150)}, 1);
    ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);
    const int32_t merged = BooleanOp(api, MergeOp::OR1, 1, 0, -1, 0);
    const int32_t points = TempLayer(merged).points;
    ASSERT_GT(points, 0);
    SIZING(api, merged, 1, 10);
    EXPECT_EQ(TempLayer(merged).points, points);
    SIZING(api, merged, 0, 10);
    EXPECT_EQ(TempLayer(merged).points, 0);
}

TEST_F(BooleanOps, CompressMergesLibraryInputOnlyAndSimplifiesWithinTheDeviation) {
    // Two overlapping squares, and a ring whose vertex (100, 201) lies 1 nm off a straight side.
    Load({Box(0, 0, 100, 100), Box(50, 50, 150, 150)}, 1);
    const std::string path = directory + "/bent.txt";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "5 0 200 100 201 200 200 200 300 0 300\n");
    fclose(f);
    ASSERT_EQ(api.LoadPoly(path.c_str(), "TOP", 2, 0), 1);
    ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);

    EXPECT_EQ(TempLayer(Compress(api, 1, 0, 0)).points, 8);
    // From a temp layer the two squares stay two rings.
    const int32_t squares = api.GetTempLayer();
    TempLayer(squares).AddBox(Box(0, 0, 100, 100), 0);
    TempLayer(squares).AddBox(Box(50, 50, 150, 150), 0);
    EXPECT_EQ(TempLayer(Compress(api, squares, 0, 0)).points, 8);

    EXPECT_EQ(TempLayer(Compress(api, 2, 0, 0)).points, 5);
    EXPECT_EQ(TempLayer(Compress(api, 2, 0, 2)).points, 4);
}

// Written by the engine as GDSII, the results are read and recomputed from the input layers
// by an independent layout tool, where one is installed.
TEST_F(BooleanOps, AnIndependentReaderFindsTheSameResultsInTheWrittenLibrary) {
    if (system("command -v klayout > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "klayout is not installed";
    std::mt19937 random(4242);
    const Boxes first = RandomBoxes(random, 40), second = RandomBoxes(random, 40);
    Load(first, 1);
    Load(second, 2);
    ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);
    // Result layer, its temp layer, and how the tool computes it from a (1/0) and b (2/0);
    // the self-overlap of a is the union of the overlaps of every two of its rectangles.
    struct Result {
        int32_t layer;
        int32_t temp;
        const char *expected;
    };
    const Result results[] = {
        {100, BooleanOp(api, MergeOp::OR, 1, 0, 2, 0), "a | b"},
        {101, BooleanOp(api, MergeOp::AND, 1, 0, 2, 0), "a & b"},
        {102, BooleanOp(api, MergeOp::XOR, 1, 0, 2, 0), "a ^ b"},
        {103, BooleanOp(api, MergeOp::DIFF, 1, 0, 2, 0), "a - b"},
        {104, BooleanOp(api, MergeOp::AND1, 1, 0, -1, 0), "overlaps(a)"},
        {105, SIZING(api, 1, 0, 120), "a.merged().sized(120)"},
        {106, SIZING(api, 2, 0, -60), "b.merged().sized(-60)"},
    };
    const std::string tempDB = directory + "/results.tdb";
    api.SetTempDB(tempDB.c_str());
    api.OpenTempDB();
    for (const Result &r : results) ASSERT_EQ(api.SaveDB(r.temp, 0, r.layer, 0), 1);
    api.CloseTempDB();
    api.CopyTempDB("TOP");
    const std::string gds = directory + "/out.gds";
    ASSERT_EQ(api.OutputGds(gds.c_str(), 0), 1);

    std::string script =
        "import pya\n"
        "layout = pya.Layout()\n"
        "layout.read(path)\n"
        "top = layout.cell('TOP')\n"
        "def region(l):\n"
        "    return pya.Region(top.begin_shapes_rec(layout.layer(l, 0)))\n"
        "def overlaps(r):\n"
        "    p = list(r.each())\n"
        "    both = pya.Region()\n"
        "    for i in range(len(p)):\n"
        "        for j in range(i + 1, len(p)):\n"
        "            both += pya.Region(p[i]) & pya.Region(p[j])\n"
        "    return both.merged()\n"
        "a = region(1)\n"
        "b = region(2)\n";
    std::string expected;
    for (const Result &r : results) {
        script += "r = region(" + std::to_string(r.layer) + ")\n";
        script += "print(" + std::to_string(r.layer) + ", r.is_empty(), (r ^ (" + r.expected +
                  ")).is_empty())\n";
        expected += std::to_string(r.layer) + " False True\n";
    }
    const std::string scriptPath = directory + "/check.py", out = directory + "/klayout.out";
    FILE *f = fopen(scriptPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(script.c_str(), f);
    fclose(f);
    const std::string command =
        "klayout -b -r '" + scriptPath + "' -rd path='" + gds + "' > '" + out + "' 2>&1";
    EXPECT_EQ(system(command.c_str()), 0);
    std::string said;
    f = fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    for (int c; (c = fgetc(f)) != EOF;) said += static_cast<char>(c);
    fclose(f);
    // Every result holds something, and differs from the tool's by nothing.
    EXPECT_EQ(said, expected);
}

}  // namespace
