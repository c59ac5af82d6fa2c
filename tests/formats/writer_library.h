// A library in a scratch directory for the writer tests: cells filled by hand, saved to
// their data files, and GDSII files written from it with standard output captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/gds_writer.h"
#include "geometry/points/point_system.h"
#include "geometry/points/ring_append.h"
#include "layoutdb/library_database.h"
#include "tests/formats/gds_bytes.h"
#include "tests/formats/gds_parse.h"

namespace writertest {

using Ring = std::vector<Point>;

template <class F>
void ExpectError(F f, const std::string &message, const char *domain) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const Error &e) {
        EXPECT_EQ(message, e.Message());
        EXPECT_STREQ(domain, e.DomainText());
    }
}

class WriterLibrary : public testing::Test {
  protected:
    void SetUp() override {
        const std::string path = dir.File("lib" + std::to_string(++libraries_));
        ASSERT_EQ(0, mkdir(path.c_str(), 0700));
        lib = std::make_unique<LibraryDatabase>(path, 0);
        lib->name = "LIB";
        lib->streamVersion = 600;
    }
    void TearDown() override { lib.reset(); }

    Cell *NewCell(const std::string &name) {
        return lib->cells[static_cast<size_t>(lib->NewCell(name))];
    }
    // The rings, oriented, as shapes of the layer; identical outlines share a shape.
    void AddRings(Cell *cell, int32_t key, const std::vector<Ring> &rings) {
        PointList points;
        for (const Ring &r : rings) {
            AppendRing(points, r);
            for (const Point &p : r) cell->box.Extend(p.x, p.y);
        }
        points.Orient();
        cell->shapeLists[key].AddPointList(points);
        points.Clear();
        cell->flags |= Cell::CellModified;
    }
    void AddText(Cell *cell, int32_t key, int32_t x, int32_t y, const std::string &text) {
        auto entry = lib->textMap.emplace(text, static_cast<int32_t>(lib->textTable.size()));
        if (entry.second) lib->textTable.push_back(&entry.first->first);
        DListNode *node = DList::AllocNode();
        node->next = node->prev = nullptr;
        node->data = new TextEntry{x, y, key, entry.first->second};
        cell->texts.Append(node);
        cell->box.Extend(x, y);
        cell->flags |= Cell::CellModified;
    }
    void AddRef(Cell *cell, SRef *ref) {
        const Box placed = ref->BoundingBox(lib->cells[ref->CellIndex()]->box);
        cell->indexes.try_emplace(kReferenceKey, Box()).first->second.Insert(placed, ref);
        cell->box.Merge(placed);
        cell->flags |= Cell::CellModified;
    }
    void Save() {
        testing::internal::CaptureStdout();
        lib->SaveCells();
        testing::internal::GetCapturedStdout();
    }

    // Runs `write` on a new writer of a fresh file and gives back the file's bytes; what it
    // prints goes to `out` when given.
    template <class F>
    std::string WriteWith(F write, std::string *out = nullptr) {
        const std::string path = dir.File("out" + std::to_string(++files_) + ".gds");
        testing::internal::CaptureStdout();
        try {
            GdsWriter writer(path, false);
            write(writer, *lib);
            writer.Close();
        } catch (...) {
            const std::string printed = testing::internal::GetCapturedStdout();
            if (out) *out = printed;
            throw;
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return gdstest::SlurpFile(path);
    }

    gdstest::TempDir dir;
    std::unique_ptr<LibraryDatabase> lib;

  private:
    int libraries_ = 0;
    int files_ = 0;
};

}  // namespace writertest
