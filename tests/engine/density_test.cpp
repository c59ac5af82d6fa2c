// Layer merge and the density report. Random rectangles on three layers go through a polygon
// file into a cell; the merged layer's area and the report's density are checked against
// counts on the grid of all rectangle edges, which share nothing with the merge engine or
// the ring area. The report's fields are checked on areas that do not fall on whole nm.
#include "engine/density.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/geom_types.h"
#include "engine/api.h"
#include "geometry/points/point_system.h"
#include "layoutdb/library_database.h"
#include "tests/engine/one_cell_engine.h"

namespace {

using Boxes = std::vector<Box>;

// Area of the union (multiplicity false) or the sum of the areas counted with multiplicity.
long double GridArea(const std::vector<Boxes> &layers, bool multiplicity) {
    std::vector<int32_t> xs, ys;
    for (const Boxes &set : layers)
        for (const Box &b : set) {
            xs.insert(xs.end(), {b.x1, b.x2});
            ys.insert(ys.end(), {b.y1, b.y2});
        }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    long double area = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            int n = 0;
            for (const Boxes &set : layers)
                for (const Box &b : set)
                    n += b.x1 <= xs[i] && xs[i] < b.x2 && b.y1 <= ys[j] && ys[j] < b.y2;
            if (!multiplicity) n = n > 0;
            area += static_cast<long double>(n) * (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
        }
    return area;
}

class Density : public OneCellEngine {
  protected:
    void SetUp() override {
        OneCellEngine::SetUp();
        report = directory + "/report.txt";
    }

    // The report's only line, written afresh.
    std::string Line(int32_t layer) {
        api.areaIter = 1;
        ::Density(api, layer, 0, report.c_str());
        std::ifstream in(report);
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::string report;
};

TEST_F(Density, MergedAreaAndDensityMatchTheGrid) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int32_t> corner(0, 5000), side(20, 2000);
    std::vector<Boxes> layers(3);
    for (size_t l = 0; l < layers.size(); ++l) {
        for (int i = 0; i < 15; ++i) {
            int32_t x = corner(random), y = corner(random);
            layers[l].emplace_back(x, y, x + side(random), y + side(random));
        }
        Load(layers[l], static_cast<int32_t>(l + 1));
    }
    // A window holding every rectangle, so that the margin gathers nothing more.
    ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);
    const Box area = api.areaBox;
    const double size = static_cast<double>(area.x2 - area.x1) * (area.y2 - area.y1);

    struct Case {
        const char *what;
        std::set<int32_t> opLayers;
        std::vector<Boxes> expected;
    };
    const Case cases[] = {
        {"every layer", {}, layers},
        {"layers 1 and 3", {1 * 256, 3 * 256}, {layers[0], layers[2]}},
        {"layer 2", {2 * 256}, {layers[1]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        *api.opLayers = c.opLayers;
        int32_t merged = MergeLayers(api);
        PointList *result = api.FindTempLayer(merged);
        ASSERT_NE(result, nullptr);
        const long double union_ = GridArea(c.expected, false);
        EXPECT_EQ(result->Area(), union_);
        // The density of the merged temp layer is the union's; of a library layer, the sum.
        float density = 0;
        int x1, y1, x2, y2;
        ASSERT_EQ(sscanf(Line(merged).c_str(), "%d %d %d %d %g", &x1, &y1, &x2, &y2, &density), 5);
        EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}),
                  std::vector<int>({area.x1, area.y1, area.x2, area.y2}));
        EXPECT_NEAR(density, static_cast<double>(union_) / size, 1e-5);
    }
    api.opLayers->clear();
    for (size_t l = 0; l < layers.size(); ++l) {
        float density = 0;
        int x1, y1, x2, y2;
        const std::string line = Line(static_cast<int32_t>(l + 1));
        ASSERT_EQ(sscanf(line.c_str(), "%d %d %d %d %g", &x1, &y1, &x2, &y2, &density), 5);
        EXPECT_NEAR(density, static_cast<double>(GridArea({layers[l]}, true)) / size, 1e-5) << line;
    }
}

TEST_F(Density, FieldsRoundOutwardAndAnEmptyAreaReportsZero) {
    Load({Box(0, 0, 10, 10)}, 1);
    ASSERT_EQ(api.SetArea("TOP", 0, 0, 0, 0), 1);
    api.library->unitsPerNm = 2;
    struct Case {
        Box area;
        const char *line;
    };
    const Case cases[] = {
        {Box(-5, -3, 7, 9), "-3 -2 4 5 0.4375"},
        {Box(0, 0, 20, 10), "0 0 10 5 0.5"},
        {Box(0, 0, 10, 10), "0 0 5 5 1"},
        // Empty areas: nothing to cover, never inf or nan.
        {Box(4, 0, 4, 10), "2 0 2 5 0"},
        {Box(0, 8, 10, 2), "0 4 5 1 0"},
    };
    for (const Case &c : cases) {
        api.areaBox = c.area;
        EXPECT_EQ(Line(1), c.line);
    }
}

}  // namespace
