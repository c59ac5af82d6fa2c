// An engine over a library held in memory: one cell TOP in a temporary directory, nothing
// read from it, the directory removed afterwards. Rectangles reach TOP's layers through a
// polygon file, as a script would load them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/geom_types.h"
#include "engine/api.h"
#include "layoutdb/library_database.h"

class OneCellEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvex-engine-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        api.OpenLibrary(directory.c_str(), 0);
        LibraryDatabase &lib = *api.library;
        lib.NewCell("TOP");
        lib.flags |=
            LibraryDatabase::InfoRead | LibraryDatabase::NamesRead | LibraryDatabase::TextsRead;
    }

    void TearDown() override {
        api.ResetTempLayers();
        api.CloseLibraries();
        std::string command = "rm -rf '" + directory + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Loads the boxes through a polygon file into TOP under the layer.
    void Load(const std::vector<Box> &boxes, int32_t layer) {
        std::string path = directory + "/layer" + std::to_string(layer) + ".txt";
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (const Box &b : boxes) fprintf(f, "0 %d %d %d %d\n", b.x1, b.y1, b.x2, b.y2);
        fclose(f);
        ASSERT_EQ(api.LoadPoly(path.c_str(), "TOP", layer, 0), 1);
    }

    PointList &TempLayer(int32_t number) {
        PointList *list = api.FindTempLayer(number);
        EXPECT_NE(list, nullptr);
        return *list;
    }

    std::string directory;
    API api;
};
