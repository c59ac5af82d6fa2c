// Reads GDSII bytes into a fresh library in a temporary folder and keeps what the read
// printed, for the reader tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/gds_reader.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "tests/formats/gds_bytes.h"

namespace gdstest {

class GdsReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        libDir_ = dir_.File("lib");
        ::mkdir(libDir_.c_str(), 0777);
        // The library before goes first: what it still writes out is on disk before the new
        // one looks at the folder.
        lib_.reset();
        lib_.reset(new LibraryDatabase(libDir_, 0));
    }

    // Reads the bytes; "" on success, else "<domain>: <message>" of the Error.
    std::string Read(const GdsBytes &g, const std::function<void(GdsReader &)> &setup = {},
                     bool gzip = false) {
        std::string path = dir_.File(gzip ? "in.gds.gz" : "in.gds");
        if (gzip) {
            BinaryFile f(path, true, true);
            EXPECT_TRUE(f.Open());
            f.WriteBytes(g.bytes.data(), static_cast<int>(g.bytes.size()));
            f.Close();
        } else {
            dir_.Put("in.gds", g.bytes);
        }
        std::string error;
        testing::internal::CaptureStdout();
        try {
            GdsReader reader(path, gzip);
            if (setup) setup(reader);
            reader.Read(*lib_);
            last_ = Stats(reader);
        } catch (const Error &e) {
            error = std::string(e.DomainText()) + ": " + e.Message();
        }
        out_ = testing::internal::GetCapturedStdout();
        return error;
    }

    // What was printed, without the process memory line.
    std::string Output() const {
        std::istringstream in(out_);
        std::string line, kept;
        while (std::getline(in, line))
            if (line.rfind("Total Memory = ", 0) != 0) kept += line + "\n";
        return kept;
    }
    int Count(const std::string &piece) const {
        int n = 0;
        for (size_t at = out_.find(piece); at != std::string::npos; at = out_.find(piece, at + 1))
            ++n;
        return n;
    }
    bool Printed(const std::string &line) const { return Count(line + "\n") > 0; }

    Cell *CellOf(const std::string &name) const { return lib_->FindCell(name); }

    // Boxes of every stored polygon of the cell on the key, placed, in stream order.
    std::vector<Box> Polygons(const std::string &name, int32_t key) {
        std::vector<Box> out;
        Cell *cell = CellOf(name);
        if (!cell || cell->fileNumber == 0) return out;
        lib_->LoadCell(cell, false);
        auto it = cell->shapeLists.find(key);
        if (it != cell->shapeLists.end()) {
            for (Shape *s = it->second.head; s; s = s->next) {
                const Box b = s->outline->BoundingBox();
                for (Placement *p = s->placements.head; p; p = p->next)
                    out.push_back(Box(b.x1 + p->x, b.y1 + p->y, b.x2 + p->x, b.y2 + p->y));
            }
        }
        cell->ClearLayers();
        return out;
    }
    // Number of shapes (distinct outlines) of the cell on the key.
    int Shapes(const std::string &name, int32_t key) {
        Cell *cell = CellOf(name);
        if (!cell || cell->fileNumber == 0) return 0;
        lib_->LoadCell(cell, false);
        auto it = cell->shapeLists.find(key);
        const int n = it == cell->shapeLists.end() ? 0 : it->second.count;
        cell->ClearLayers();
        return n;
    }
    // Texts of the cell as "x y key text".
    std::vector<std::string> Texts(const std::string &name) {
        std::vector<std::string> out;
        Cell *cell = CellOf(name);
        if (!cell || cell->fileNumber == 0) return out;
        lib_->LoadCell(cell, false);
        for (DListNode *n = cell->texts.head; n; n = n->next) {
            const TextEntry *t = static_cast<const TextEntry *>(n->data);
            out.push_back(std::to_string(t->x) + " " + std::to_string(t->y) + " " +
                          std::to_string(t->key) + " " + *lib_->textTable[t->textIndex]);
        }
        cell->ClearLayers();
        return out;
    }
    // The references the read kept for the cell.
    const std::vector<ARef> &Refs(const std::string &name) const {
        static const std::vector<ARef> none;
        const int32_t id = lib_->CellId(name);
        if (id < 0 || static_cast<size_t>(id) >= lib_->readerRefIndex.size()) return none;
        const int32_t record = lib_->readerRefIndex[id];
        return record < 0 ? none : lib_->readerRefs[record]->refs;
    }
    std::string NameOf(uint32_t cell) const { return *lib_->cells[cell & 0x7fffffff]->name; }

    struct Stats {
        Stats() = default;
        explicit Stats(const GdsReader &r)
            : boundaries(r.boundaries),
              paths(r.paths),
              singles(r.singleRefs),
              arrays(r.arrayRefs),
              duplicates(r.duplicates),
              texts(r.texts),
              redefined(r.redefinedCells),
              badLayers(r.badLayers) {}
        int boundaries = 0, paths = 0, singles = 0, arrays = 0, duplicates = 0, texts = 0,
            redefined = 0, badLayers = 0;
    };

    TempDir dir_;
    std::string libDir_;
    std::unique_ptr<LibraryDatabase> lib_;
    std::string out_;
    Stats last_;
};

// The fixture library: TOP with a 1000 x 1000 boundary on 1/0, a text on 2/0 and SUB placed
// at (2000, 0); SUB with a 100 x 100 boundary.
inline GdsBytes FixtureLibrary() {
    GdsBytes g;
    g.Library();
    g.Structure("TOP").Rect(1, 0, 0, 0, 1000, 1000).Text(2, 0, 500, 500, "hello");
    g.SRef("SUB", 2000, 0).EndStructure();
    g.Structure("SUB").Rect(1, 0, 0, 0, 100, 100).EndStructure();
    return g.EndLibrary();
}

}  // namespace gdstest
