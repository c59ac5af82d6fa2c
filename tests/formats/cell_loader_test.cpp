// The cell loader driven directly, as a format reader drives it: cells numbered before they
// are named, repeated outlines, arrays of any size and orientation, the layer rules, and a
// load that fails leaving the library as it was.
#include "formats/cell_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/error.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/library_database.h"
#include "layoutdb/stream_tiles.h"
#include "tests/formats/gds_bytes.h"

namespace {

class CellLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = dir_.File("lib");
        ::mkdir(dir.c_str(), 0777);
        lib_.reset(new LibraryDatabase(dir, 0));
    }

    // Runs the body on a fresh loader and finishes it; "" on success, else
    // "<domain>: <message>". Printing is kept out of the test's output.
    template <typename Body>
    std::string Load(Body body) {
        std::string error;
        testing::internal::CaptureStdout();
        try {
            CellLoader loader(*lib_, settings_, counts_, ErrorDomain::OasisIn);
            body(loader);
            loader.Finish([] {}, false);
        } catch (const Error &e) {
            error = std::string(e.DomainText()) + ": " + e.Message();
        }
        out_ = testing::internal::GetCapturedStdout();
        return error;
    }

    // Hands every shape of a random cell to the loader's open cell, as a reader would.
    static void AddShapes(CellLoader &l, const struct RandomCell &content);

    static void Ring(PointList &points, std::vector<Point> ring) {
        PointNode *first = nullptr, *previous = nullptr;
        for (const Point &p : ring) {
            PointNode *node = points.AddPoint(p);
            if (!first) first = node;
            PointNode::Link(previous, node);
            previous = node;
        }
        PointNode::Link(previous, first);
        ++points.rings;
    }

    // The stored references of a cell.
    const std::vector<ARef> &Refs(const std::string &name) const {
        const int32_t record = lib_->readerRefIndex[lib_->CellId(name)];
        return lib_->readerRefs[record]->refs;
    }
    // Every placement of the cell's shapes on the key, as the placed outline's box.
    std::vector<Box> Placed(const std::string &name, int32_t key) {
        std::vector<Box> out;
        Cell *cell = lib_->FindCell(name);
        lib_->LoadCell(cell, false);
        for (Shape *s = cell->shapeLists[key].head; s; s = s->next) {
            const Box b = s->outline->BoundingBox();
            for (Placement *p = s->placements.head; p; p = p->next)
                out.push_back(Box(b.x1 + p->x, b.y1 + p->y, b.x2 + p->x, b.y2 + p->y));
        }
        cell->ClearLayers();
        std::sort(out.begin(), out.end(), [](const Box &a, const Box &b) {
            return std::make_pair(a.x1, a.y1) < std::make_pair(b.x1, b.y1);
        });
        return out;
    }
    bool Printed(const std::string &line) const {
        return out_.find(line + "\n") != std::string::npos;
    }

    gdstest::TempDir dir_;
    std::unique_ptr<LibraryDatabase> lib_;
    LoadSettings settings_;
    LoadCounts counts_;
    std::string out_;
};

TEST_F(CellLoaderTest, CellsNumberedBeforeTheirNamesCome) {
    ASSERT_EQ("", Load([](CellLoader &l) {
                  const int32_t top = l.NewCell(), leaf = l.NewCell();
                  l.BeginCell(top);
                  EXPECT_STREQ("#0", l.CellName());
                  l.AddReference(Trans(100, 0), leaf);
                  l.AddRectangle(PackLayerKey(1, 0), Box(0, 0, 10, 10));
                  l.EndCell();
                  l.BeginCell(leaf);
                  l.AddRectangle(PackLayerKey(1, 0), Box(0, 0, 5, 5));
                  l.NameCell(leaf, "LEAF");
                  EXPECT_STREQ("LEAF", l.CellName());
                  l.EndCell();
                  l.NameCell(top, "TOP");
              }));
    EXPECT_EQ(0, lib_->CellId("TOP"));
    EXPECT_EQ(1, lib_->CellId("LEAF"));
    ASSERT_EQ(1u, Refs("TOP").size());
    EXPECT_EQ(1u, Refs("TOP")[0].cell);
    EXPECT_TRUE(Printed("  Root TOP: (0 0) - (105 10) nm"));
    EXPECT_TRUE(Printed("  Total 2 cells newly defined"));
}

// Each case fails the load; the library keeps what an earlier load gave it and nothing else.
TEST_F(CellLoaderTest, FailedLoadsLeaveTheLibraryAsItWas) {
    ASSERT_EQ("", Load([](CellLoader &l) {
                  l.SetLibraryName("FIRST");
                  l.BeginCell("A");
                  l.AddRectangle(PackLayerKey(1, 0), Box(0, 0, 10, 10));
                  l.AddText(PackLayerKey(2, 0), Point(1, 1), l.TextIndex("one"));
                  l.EndCell();
              }));
    const Cell *a = lib_->FindCell("A");
    const int32_t dataStart = a->dataStart, fileNumber = a->fileNumber;
    struct Case {
        const char *name;
        const char *error;
        void (*body)(CellLoader &);
    };
    const Case cases[] = {
        {"a cycle through a redefined cell", "OASISIN: Reference cycle through cell A",
         [](CellLoader &l) {
             l.BeginCell("A");
             l.AddRectangle(PackLayerKey(7, 0), Box(0, 0, 1, 1));
             l.AddReference(Trans(), l.CellIndex("B"));
             l.EndCell();
             l.BeginCell("B");
             l.AddReference(Trans(), l.CellIndex("A"));
             l.EndCell();
         }},
        {"a numbered cell never named", "OASISIN: Cell #2 has no name",
         [](CellLoader &l) {
             l.BeginCell("C");
             l.AddReference(Trans(), l.NewCell());
             l.AddText(PackLayerKey(3, 0), Point(), l.TextIndex("two"));
             l.EndCell();
         }},
        {"a name given to two cells", "OASISIN: Cell name A given to two cells",
         [](CellLoader &l) { l.NameCell(l.NewCell(), "A"); }},
        {"an old cell renamed", "OASISIN: Cell #0 cannot be named Z",
         [](CellLoader &l) { l.NameCell(0, "Z"); }},
        {"the reader's own failure in a cell", "DB: stop",
         [](CellLoader &l) {
             l.SetLibraryName("SECOND");
             l.BeginCell("A");
             l.AddRectangle(PackLayerKey(9, 0), Box(0, 0, 1, 1));
             throw Error("stop", ErrorDomain::Db);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error, Load(c.body));
        EXPECT_EQ(1u, lib_->cells.size());
        EXPECT_EQ(1u, lib_->cellNames.size());
        EXPECT_EQ(1u, lib_->textTable.size());
        EXPECT_EQ(1u, lib_->readerRefs.size());
        EXPECT_EQ((std::set<int32_t>{PackLayerKey(1, 0), PackLayerKey(2, 0)}), lib_->layers);
        EXPECT_EQ("FIRST", lib_->name);
        a = lib_->FindCell("A");
        ASSERT_TRUE(a);
        EXPECT_EQ(dataStart, a->dataStart);
        EXPECT_EQ(fileNumber, a->fileNumber);
        EXPECT_TRUE(Refs("A").empty());
        EXPECT_EQ((std::vector<Box>{Box(0, 0, 10, 10)}), Placed("A", PackLayerKey(1, 0)));
        EXPECT_EQ((std::vector<int32_t>{0}), lib_->roots);
    }
}

// Element positions of every array the loader made equal the grid asked for, whatever the
// orientation and however many arrays the counts need.
TEST_F(CellLoaderTest, ArraysPlaceTheGridAskedFor) {
    struct Case {
        int64_t xCount, yCount;
        int32_t xStep, yStep;
        size_t arrays, singles;
    };
    const Case cases[] = {
        {1, 1, 50, 60, 0, 1},    {3, 1, 50, 60, 1, 0},   {1, 4, 50, 60, 1, 0},
        {3, 4, -50, 60, 1, 0},   {32768, 1, 7, 0, 1, 1}, {32768, 2, 3, 5, 2, 0},
        {2, 65535, 3, -5, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.xCount) + " x " + std::to_string(c.yCount));
        lib_.reset(new LibraryDatabase(dir_.File("lib"), 0));
        ASSERT_EQ("", Load([&](CellLoader &l) {
                      l.BeginCell("TOP");
                      for (uint8_t code = 0; code < 8; ++code)
                          l.AddArray(Trans(1000, -2000, code), l.CellIndex("LEAF"), c.xCount,
                                     c.xStep, c.yCount, c.yStep);
                      l.EndCell();
                      l.BeginCell("LEAF");
                      l.AddRectangle(PackLayerKey(1, 0), Box(0, 0, 1, 1));
                      l.EndCell();
                  }));
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (int64_t i = 0; i < c.xCount; ++i)
            for (int64_t j = 0; j < c.yCount; ++j)
                expected.emplace_back(static_cast<int32_t>(1000 + i * c.xStep),
                                      static_cast<int32_t>(-2000 + j * c.yStep));
        std::sort(expected.begin(), expected.end());
        for (uint8_t code = 0; code < 8; ++code) {
            SCOPED_TRACE("code " + std::to_string(code));
            std::vector<std::pair<int32_t, int32_t>> placed;
            size_t arrays = 0, singles = 0;
            for (const ARef &ref : Refs("TOP")) {
                if (ref.code != code) continue;
                if (!ref.IsArray()) {
                    ++singles;
                    placed.emplace_back(ref.x, ref.y);
                    continue;
                }
                ++arrays;
                for (int i = 0; i < ref.cols; ++i)
                    for (int j = 0; j < ref.rows; ++j) {
                        const Point p = ref.ElementOffset(i, j);
                        placed.emplace_back(p.x, p.y);
                    }
            }
            std::sort(placed.begin(), placed.end());
            EXPECT_EQ(c.arrays, arrays);
            EXPECT_EQ(c.singles, singles);
            EXPECT_TRUE(placed == expected);
        }
        EXPECT_EQ(static_cast<int32_t>(8 * c.arrays), counts_.arrayRefs);
        EXPECT_EQ(static_cast<int32_t>(8 * c.singles), counts_.singleRefs);
    }
}

TEST_F(CellLoaderTest, LayerRules) {
    const std::set<int32_t> filter{PackLayerKey(1, 0), PackLayerKey(2, 0),
                                   PackLayerKey(16383, 255)};
    const std::map<int32_t, int32_t> map{{PackLayerKey(1, 0), PackLayerKey(5, 5)}};
    struct Case {
        int32_t layer, datatype;
        bool geometry;  // kept as geometry, and its key then
        int32_t geometryKey;
        bool text;
        int32_t textKey;
    };
    const Case cases[] = {
        {1, 0, true, PackLayerKey(5, 5), true, PackLayerKey(1, 0)},
        {2, 0, true, PackLayerKey(2, 0), true, PackLayerKey(2, 0)},
        {16383, 255, true, PackLayerKey(16383, 255), true, PackLayerKey(16383, 255)},
        {3, 0, false, 0, false, 0},  // filtered out: not counted
        {16384, 0, false, 0, false, 0},
        {-1, 0, false, 0, false, 0},
        {1, 256, false, 0, false, 0},
        {1, -1, false, 0, false, 0},
        {INT32_MAX, INT32_MAX, false, 0, false, 0},
    };
    settings_.layerFilter = &filter;
    settings_.layerMap = &map;
    for (bool ignoreText : {false, true}) {
        settings_.ignoreText = ignoreText;
        lib_.reset(new LibraryDatabase(dir_.File("lib"), 0));
        ASSERT_EQ("", Load([&](CellLoader &l) {
                      l.BeginCell("TOP");
                      for (const Case &c : cases) {
                          SCOPED_TRACE(std::to_string(c.layer) + " " + std::to_string(c.datatype));
                          int32_t key = -1;
                          EXPECT_EQ(c.geometry, l.GeometryKey(c.layer, c.datatype, Point(), key));
                          if (c.geometry) {
                              EXPECT_EQ(c.geometryKey, key);
                          }
                          key = -1;
                          EXPECT_EQ(c.text && !ignoreText,
                                    l.TextKey(c.layer, c.datatype, Point(), key));
                          if (c.text && !ignoreText) {
                              EXPECT_EQ(c.textKey, key);
                          }
                      }
                      l.EndCell();
                  }));
        // Five pairs out of range, each met as geometry and, unless texts are ignored, as text.
        EXPECT_EQ(ignoreText ? 5 : 10, counts_.badLayers);
        EXPECT_TRUE(
            Printed("Warning: layer out of range at (0, 0)nm on layer (16384 0) & cell TOP, skip"));
        EXPECT_TRUE(Printed(std::string("  ") + (ignoreText ? "5" : "10") +
                            " elements skipped for layers out of range"));
    }
}

// A repeated outline is one shape with a placement per repeat; point and line rings are
// refused; only budgeted vertices move a cell's geometry into a child.
TEST_F(CellLoaderTest, PolygonsRepeatsAndTheVertexBudget) {
    settings_.pendingVertexLimit = 7;
    for (VertexBudget budget : {VertexBudget::Counted, VertexBudget::Free}) {
        lib_.reset(new LibraryDatabase(dir_.File("lib"), 0));
        ASSERT_EQ("", Load([&](CellLoader &l) {
                      const int32_t key = PackLayerKey(1, 0);
                      l.BeginCell("TOP");
                      PointList points;
                      Ring(points, {Point(0, 0), Point(10, 0), Point(20, 0)});
                      EXPECT_EQ(StoredOutline::PointLine, l.AddPolygon(points, key, budget));
                      Ring(points, {Point(0, 0), Point(10, 0)});
                      EXPECT_EQ(StoredOutline::PointLine, l.AddPolygon(points, key, budget));
                      EXPECT_FALSE(l.EndElement());
                      LoadedOutline placed;
                      Ring(points, {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)});
                      EXPECT_EQ(StoredOutline::Manhattan,
                                l.AddPolygon(points, key, budget, placed));
                      EXPECT_EQ(0, points.points);
                      l.AddPlacement(placed, 100, 0);
                      l.AddPlacement(placed, 0, -100);
                      EXPECT_FALSE(l.EndElement());
                      Ring(points, {Point(0, 0), Point(10, 10), Point(0, 20)});
                      EXPECT_EQ(StoredOutline::Diagonal, l.AddPolygon(points, key, budget));
                      EXPECT_EQ(budget == VertexBudget::Counted, l.EndElement());
                      Ring(points, {Point(0, 0), Point(10, 3), Point(0, 20)});
                      EXPECT_EQ(StoredOutline::AnyAngle, l.AddPolygon(points, key, budget));
                      l.EndCell();
                  }));
        const std::vector<Box> squares{Box(0, -100, 10, -90), Box(0, 0, 10, 10),
                                       Box(100, 0, 110, 10)};
        if (budget == VertexBudget::Free) {
            EXPECT_EQ(1u, lib_->cells.size());
            EXPECT_EQ(5u, Placed("TOP", PackLayerKey(1, 0)).size());
        } else {
            EXPECT_TRUE(Printed("Created 2 cells under TOP"));
            std::vector<Box> first = Placed("TOP_torvexh1", PackLayerKey(1, 0));
            EXPECT_EQ(4u, first.size());
            first.erase(std::remove(first.begin(), first.end(), Box(0, 0, 10, 20)), first.end());
            EXPECT_EQ(squares, first);
            EXPECT_EQ(1u, Placed("TOP_torvexh2", PackLayerKey(1, 0)).size());
        }
        EXPECT_TRUE(Printed("  Root TOP: (0 -100) - (110 20) nm"));
    }
}

}  // namespace

namespace {

// The bytes of a written cell stream, layer records and texts, from its data file.
std::string StreamBytes(const LibraryDatabase &lib, const Cell &cell) {
    std::ifstream in(lib.DataFilePath(cell.fileNumber), std::ios::binary);
    const int32_t end = cell.refOffset >= 0 ? cell.refOffset : cell.dataEnd;
    std::string bytes(static_cast<size_t>(end - cell.dataStart), '\0');
    in.seekg(cell.dataStart);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::string("unreadable");
}

// A random cell's content: rectangles (sizes and spots repeating, squares, sides past 2^31)
// and rings (rectangles, staircases, 45-degree and any-angle ones), on keys that hold only
// rectangles, only rings, or both.
struct RandomCell {
    std::vector<std::pair<int32_t, Box>> rects;
    std::vector<std::pair<int32_t, std::vector<Point>>> rings;
    std::vector<std::pair<int32_t, Point>> texts;

    RandomCell(uint32_t seed, int rectCount, int32_t span) {
        std::mt19937 gen(seed);
        const int32_t rectKeys[] = {PackLayerKey(1, 0), PackLayerKey(2, 7), PackLayerKey(5, 0)};
        const int32_t ringKeys[] = {PackLayerKey(2, 7), PackLayerKey(3, 0)};
        auto pick = [&gen](int n) { return static_cast<int>(gen() % static_cast<uint32_t>(n)); };
        auto at = [&] { return static_cast<int32_t>(pick(2 * span)) - span; };
        for (int i = 0; i < rectCount; ++i) {
            const int32_t key = rectKeys[pick(3)];
            const int32_t x = at(), y = at();
            // A few sizes recur, as vias do; the rest are spread.
            const int32_t w = pick(3) == 0 ? 20 : 1 + pick(span);
            const int32_t h = pick(2) == 0 ? w : 1 + pick(span);
            rects.push_back({key, Box(x, y, x + w, y + h)});
            if (pick(10) == 0) rects.push_back(rects.back());
        }
        // Sides that wrap past the int range, at the ends of the coordinate space.
        rects.push_back({rectKeys[0], Box(-2000000000, 5, 2000000000, 9)});
        rects.push_back({rectKeys[0], Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)});
        for (int i = 0; i < rectCount / 10 + 4; ++i) {
            const int32_t key = ringKeys[pick(2)];
            const int32_t x = at(), y = at(), s = 1 + pick(50);
            // Cut corners of 45 degrees: 45-degree outlines of seven and eight vertices, whose
            // edge codes run past the header.
            const int32_t c = 1 + pick(10), w = 2 * c + 1 + pick(40), h = 2 * c + 1 + pick(40);
            switch (pick(8)) {
                case 0:  // a rectangle given as a ring, as a path gives one
                    rings.push_back(
                        {key, {{x, y}, {x + s, y}, {x + s, y + 2 * s}, {x, y + 2 * s}}});
                    break;
                case 1:
                    rings.push_back({key,
                                     {{x, y},
                                      {x + 2 * s, y},
                                      {x + 2 * s, y + s},
                                      {x + s, y + s},
                                      {x + s, y + 2 * s},
                                      {x, y + 2 * s}}});
                    break;
                case 2:
                    rings.push_back({key, {{x, y}, {x + s, y}, {x, y + s}}});
                    break;
                case 3:
                    rings.push_back({key, {{x, y}, {x + s, y + 1}, {x + 1, y + 2 * s + 3}}});
                    break;
                case 4:
                case 5: {
                    // Every corner cut, or all but one: the corner left square moves the
                    // edge codes on, so that outlines of one vertex count differ there.
                    const int square = pick(4) == 0 ? 4 : pick(4);
                    const auto corner = [&](int k, Point cut1, Point full, Point cut2) {
                        if (k == square) return std::vector<Point>{full};
                        return std::vector<Point>{cut1, cut2};
                    };
                    std::vector<Point> ring;
                    for (const auto &part :
                         {corner(0, {x, y + c}, {x, y}, {x + c, y}),
                          corner(1, {x + w - c, y}, {x + w, y}, {x + w, y + c}),
                          corner(2, {x + w, y + h - c}, {x + w, y + h}, {x + w - c, y + h}),
                          corner(3, {x + c, y + h}, {x, y + h}, {x, y + h - c})})
                        ring.insert(ring.end(), part.begin(), part.end());
                    rings.push_back({key, ring});
                    break;
                }
                case 6: {
                    // A top of twenty random steps of 45 degrees or flat: outlines of one
                    // vertex count and header that differ in their extension words, past the
                    // sign bit of a word for the longest.
                    const int32_t d = 1 + pick(3), steps = 20, right = x + steps * d;
                    int32_t top = y + 2 * steps * d + 1;
                    std::vector<Point> ring = {{x, y}, {right, y}, {right, top}};
                    // Each step turns from the one before: no vertex lies on a straight line.
                    int32_t slope = 2;
                    for (int32_t k = steps - 1; k >= 0; --k) {
                        slope = (slope + 1 + pick(2)) % 3;
                        top += (slope - 1) * d;
                        ring.push_back({x + k * d, top});
                    }
                    rings.push_back({key, ring});
                    break;
                }
                default:  // any angle, six vertices
                    rings.push_back({key,
                                     {{x, y},
                                      {x + 3 * s, y + 1},
                                      {x + 4 * s, y + 2 * s + 1},
                                      {x + 3 * s + 1, y + 4 * s},
                                      {x + 1, y + 4 * s + 3},
                                      {x - s, y + 2 * s}}});
                    break;
            }
            if (pick(5) == 0) rings.push_back(rings.back());
        }
        texts.push_back({PackLayerKey(9, 1), Point(at(), at())});
    }
};

}  // namespace

void CellLoaderTest::AddShapes(CellLoader &l, const RandomCell &content) {
    for (const auto &r : content.rects) l.AddRectangle(r.first, r.second);
    for (const auto &r : content.rings) {
        PointList points;
        Ring(points, r.second);
        l.AddPolygon(points, r.first, VertexBudget::Counted);
    }
    for (const auto &t : content.texts) l.AddText(t.first, t.second, l.TextIndex("T"));
}

// What the loader writes for a cell equals, byte for byte, the stream of the same cell built
// shape by shape (a box shape per rectangle, lists sorted by outline, identical outlines
// merged) and written by the library: random cells at the sizes where the sort changes
// method, with repeats, squares, wrapping sides and outlines that differ only past their
// header.
TEST_F(CellLoaderTest, CellStreamsEqualThoseOfShapeByShapeCells) {
    struct Case {
        uint32_t seed;
        int rects;
        int32_t span;
    };
    const Case cases[] = {
        {1, 0, 100}, {2, 30, 40}, {3, 1500, 300}, {4, 9000, 60}, {5, 9000, 100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const RandomCell content(c.seed, c.rects, c.span);
        const std::string libDir = dir_.File("lib" + std::to_string(c.seed));
        ::mkdir(libDir.c_str(), 0777);
        lib_.reset(new LibraryDatabase(libDir, 0));
        ASSERT_EQ("", Load([&](CellLoader &l) {
                      l.BeginCell("TOP");
                      AddShapes(l, content);
                      l.EndCell();
                  }));

        const std::string refDir = dir_.File("reference" + std::to_string(c.seed));
        ::mkdir(refDir.c_str(), 0777);
        LibraryDatabase reference(refDir, 0);
        Cell cell;
        for (const auto &r : content.rects) cell.AddBox(r.second, r.first);
        for (const auto &r : content.rings) {
            PointList points;
            Ring(points, r.second);
            Shape *shape;
            Box box;
            int32_t count;
            cell.AddPolygon(points, r.first, shape, box, count);
            points.Clear();
        }
        for (const auto &t : content.texts) {
            DListNode *node = DList::AllocNode();
            node->next = node->prev = nullptr;
            node->data = new TextEntry{t.second.x, t.second.y, t.first, 0};
            cell.texts.Append(node);
        }
        for (auto &entry : cell.shapeLists) {
            entry.second.Sort(CompareShapes);
            entry.second.MergeIdentical();
        }
        reference.OpenCellDataForWrite(&cell);
        reference.WriteLayers(&cell);
        reference.WriteReferences(&cell);
        reference.CloseCellData();

        const std::string expected = StreamBytes(reference, cell);
        EXPECT_GT(expected.size(), 0u);
        EXPECT_TRUE(expected == StreamBytes(*lib_, *lib_->FindCell("TOP")));
    }
}

namespace {

// Every placement of a stored cell: key, outline and position, sorted.
using PlacedOutline = std::tuple<int32_t, uint32_t, std::vector<int32_t>, int32_t, int32_t>;
std::vector<PlacedOutline> StoredPlacements(LibraryDatabase &lib, Cell &cell) {
    lib.LoadCell(&cell, false);
    std::vector<PlacedOutline> out;
    for (const auto &entry : cell.shapeLists)
        for (const Shape *s = entry.second.head; s; s = s->next)
            for (const Placement *p = s->placements.head; p; p = p->next)
                out.emplace_back(entry.first, s->outline->header, s->outline->values, p->x, p->y);
    cell.ClearLayers();
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A flat cell with enough placements is written by tiles with its index after the stream, and
// reads back with the same placements as when written whole: random cells with rectangles
// wrapping past the int range, which go to the wide records. A cell with references, or a
// gzip library, is written whole. Placements are counted without repeats: a cell of many
// repeats is tiled on the grid of what is left, or written whole when too little is left.
TEST_F(CellLoaderTest, CellsWrittenByTilesHoldTheSamePlacements) {
    struct Case {
        const char *name;
        uint32_t seed;
        int rects;
        int32_t span;
        bool references;
        int gz;
        int64_t tiledFrom;
        bool tiled;
        size_t atLeast;
    };
    const Case cases[] = {
        {"a flat cell", 6, 3000, 5000, false, 0, 1, true, 1500},
        {"a flat cell of few rectangles", 7, 12, 5000, false, 0, 1, true, 6},
        {"a cell with a reference", 8, 3000, 5000, true, 0, 1, false, 1500},
        {"a flat cell of a gzip library", 9, 3000, 5000, false, 1, 1, false, 1500},
        {"repeats that change the grids", 10, 3000, 2, false, 0, 1, true, 100},
        {"repeats that leave too few to tile", 11, 3000, 2, false, 0, 1000, false, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RandomCell content(c.seed, c.rects, c.span);
        std::vector<PlacedOutline> placements[2];
        for (int tiled = 0; tiled < 2; ++tiled) {
            const std::string libDir =
                dir_.File("tiles" + std::to_string(c.seed) + "_" + std::to_string(tiled));
            ::mkdir(libDir.c_str(), 0777);
            lib_.reset(new LibraryDatabase(libDir, c.gz));
            settings_.tiledStreamPlacements = tiled ? c.tiledFrom : INT64_MAX;
            ASSERT_EQ("", Load([&](CellLoader &l) {
                          if (c.references) {
                              l.BeginCell("LEAF");
                              l.AddRectangle(PackLayerKey(1, 0), Box(0, 0, 5, 5));
                              l.EndCell();
                          }
                          l.BeginCell("TOP");
                          AddShapes(l, content);
                          if (c.references) l.AddReference(Trans(), l.CellIndex("LEAF"));
                          l.EndCell();
                      }));
            Cell &top = *lib_->FindCell("TOP");
            placements[tiled] = StoredPlacements(*lib_, top);
            lib_->OpenCellData(&top);
            const std::unique_ptr<StreamTiles> tiles = ReadStreamTiles(lib_->dataFile, top);
            EXPECT_EQ(tiles != nullptr, tiled && c.tiled);
            if (tiles) {
                EXPECT_EQ(tiles->layers.size(), 4u);
            }
            lib_->CloseCellData();
        }
        EXPECT_GT(placements[0].size(), c.atLeast);
        EXPECT_TRUE(placements[0] == placements[1]);
    }
    settings_ = LoadSettings();
}

// Repeated placements of a polygon count once towards writing a cell by tiles, as repeated
// boxes do: a cell whose repeats alone reach the bound is written whole.
TEST_F(CellLoaderTest, RepeatedPolygonsCountOnceTowardsTiles) {
    struct Case {
        const char *name;
        int distinct;
        int repeats;
        bool tiled;
    };
    const Case cases[] = {
        {"repeats would reach the bound", 60, 100, false},
        {"distinct placements reach it", 100, 100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string libDir = dir_.File(std::string("repeats_") + (c.tiled ? "1" : "0"));
        ::mkdir(libDir.c_str(), 0777);
        lib_.reset(new LibraryDatabase(libDir, 0));
        settings_.tiledStreamPlacements = 100;
        ASSERT_EQ("", Load([&](CellLoader &l) {
                      l.BeginCell("TOP");
                      for (int i = 0; i < c.distinct + c.repeats; ++i) {
                          const int32_t x = i < c.distinct ? 10 * i : 0;
                          PointList points;
                          Ring(points, {{x, 0}, {x + 5, 0}, {x, 7}});
                          l.AddPolygon(points, PackLayerKey(3, 0), VertexBudget::Counted);
                      }
                      l.EndCell();
                  }));
        Cell &top = *lib_->FindCell("TOP");
        lib_->OpenCellData(&top);
        EXPECT_EQ(ReadStreamTiles(lib_->dataFile, top) != nullptr, c.tiled);
        lib_->CloseCellData();
    }
    settings_ = LoadSettings();
}
