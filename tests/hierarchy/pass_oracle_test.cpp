// Every hierarchy pass, alone and in the hierarchy handler's order, leaves the flattened
// geometry of each top cell as it was. Random hierarchies (arrays in all eight orientations,
// magnification 2, cells with both geometry and references, several top cells, duplicate
// placements) are built in memory; the expected geometry is flattened here from the
// generator's own description, with transformations written out below, and compared with the
// library's flattened geometry after each pass on a raster: a sample point per grid square,
// inside a polygon by the even-odd rule, covered when inside any polygon of its layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "hierarchy/arrays.h"
#include "hierarchy/explode.h"
#include "hierarchy/flatten.h"
#include "hierarchy/leaf_cells.h"
#include "hierarchy/split.h"
#include "pass_test_support.h"

namespace {

// Every coordinate of the generator is a multiple of the unit, so the raster's squares are
// the unit's and its sample points never lie on an edge.
constexpr int32_t kUnit = 100;
// The two layer keys the generator draws on; the rasters keep each layer separate.
constexpr int32_t kLayers[] = {1 << 8, (2 << 8) | 3};

// One placement in the model. child is a model cell index, code an orientation from 0 to 7 and mag
// the magnification. cols, rows and the two steps matter only when array is set.
struct ModelRef {
    int child;
    int32_t x, y;
    int code;
    float mag;
    bool array;
    int cols, rows;
    int32_t colStep, rowStep;
};

struct ModelCell {
    std::vector<std::pair<int32_t, Ring>> polygons;
    std::vector<ModelRef> refs;
};

using Model = std::vector<ModelCell>;

// ---- the oracle's own placement ----

Point Orient(int code, Point p) {
    // Codes 4 to 7 mirror x first. Then come code % 4 quarter turns, each taking (x, y) to (-y,
    // x). For example, code 5 takes (2, 1) to (-2, 1) and then to (-1, -2).
    if (code >= 4) p.x = -p.x;
    for (int k = 0; k < code % 4; ++k) p = Point(-p.y, p.x);
    return p;
}

// Magnifies, orients and then shifts to the element's offset, in that order; the magnified
// coordinates are cast back to int32.
Point PlaceAt(const ModelRef &r, int32_t ox, int32_t oy, Point p) {
    if (r.mag != 1.0f)
        p = Point(static_cast<int32_t>(p.x * r.mag), static_cast<int32_t>(p.y * r.mag));
    p = Orient(r.code, p);
    return Point(p.x + ox, p.y + oy);
}

using Placed = std::map<int32_t, std::vector<Ring>>;

// place maps this cell's coordinates to the root's. Each level wraps it in one more placement, so
// a deep polygon passes through every placement up to the root.
void FlattenModel(const Model &m, int cell, const std::function<Point(Point)> &place, Placed &out) {
    for (const auto &poly : m[cell].polygons) {
        Ring ring;
        for (const Point &p : poly.second) ring.push_back(place(p));
        out[poly.first].push_back(ring);
    }
    for (const ModelRef &r : m[cell].refs) {
        // A single placement is treated as a 1 x 1 array.
        const int cols = r.array ? r.cols : 1, rows = r.array ? r.rows : 1;
        for (int c = 0; c < cols; ++c)
            for (int w = 0; w < rows; ++w) {
                // For odd codes the two indices trade axes: the row index steps x by colStep and
                // the column index steps y by rowStep. For example, with code 1, column 1 of row 0
                // lands at (x, y + rowStep).
                const bool odd = r.code & 1;
                const int32_t ox = r.x + (odd ? w : c) * r.colStep;
                const int32_t oy = r.y + (odd ? c : w) * r.rowStep;
                // ox and oy are captured by value because they change with each element. r and
                // place are captured by reference, which works because they outlive the
                // synchronous recursive call.
                FlattenModel(
                    m, r.child, [&, ox, oy](Point p) { return place(PlaceAt(r, ox, oy, p)); }, out);
            }
    }
}

// Counts the polygons the cell yields when flattened, each array element counted separately; the
// generator uses it to bound the work.
int64_t FlatCount(const Model &m, int cell) {
    int64_t n = static_cast<int64_t>(m[cell].polygons.size());
    for (const ModelRef &r : m[cell].refs)
        n += (r.array ? int64_t{r.cols} * r.rows : 1) * FlatCount(m, r.child);
    return n;
}

// ---- raster ----

// Even-odd inside test of the sample point of square (X, Y), all scaled by 21 so that the
// point (X + 1/3, Y + 1/7) units is integral.
bool InsideRing(const Ring &ring, int64_t sx, int64_t sy) {
    // Scans the ring's edges with the sample point; its inside/outside state is toggled by each
    // qualifying edge crossing.
    bool inside = false;
    // j trails i by one and starts at the last vertex, so every edge, the closing one included, is
    // visited once.
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const int64_t xi = int64_t{ring[i].x} * 21, yi = int64_t{ring[i].y} * 21;
        const int64_t xj = int64_t{ring[j].x} * 21, yj = int64_t{ring[j].y} * 21;
        // Only edges with one end above sy and the other not are considered, so a vertex lying on
        // the line is counted once.
        if ((yi > sy) == (yj > sy)) continue;
        // x of the edge at sy compared with sx, without division.
        const int64_t lhs = (sx - xi) * (yj - yi), rhs = (xj - xi) * (sy - yi);
        // The edge's x at sy is xi + (xj - xi)(sy - yi) / (yj - yi). Multiplying through by yj -
        // yi flips the comparison when that factor is negative, hence the two branches; each edge
        // right of the point flips inside.
        if ((yj > yi) ? lhs < rhs : lhs > rhs) inside = !inside;
    }
    return inside;
}

// Per layer the covered squares, sorted, each once.
using Raster = std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>>;

Raster Rasterize(const Placed &placed) {
    Raster raster;
    for (const auto &layer : placed) {
        auto &covered = raster[layer.first];
        for (const Ring &ring : layer.second) {
            Box b;
            for (const Point &p : ring) b.Extend(p.x, p.y);
            // Floor division by the unit: -150 gives -((150 + 99) / 100) = -2, where plain
            // division would give -1.
            auto lo = [](int32_t v) { return v >= 0 ? v / kUnit : -((-v + kUnit - 1) / kUnit); };
            // Only squares whose lower corner lies within the ring's bounding box are tested.
            // Their sample point, scaled by 21, is X * kUnit * 21 + 7 * kUnit, which is 21 times
            // (X * kUnit + kUnit / 3).
            for (int32_t X = lo(b.x1); X * kUnit < b.x2; ++X)
                for (int32_t Y = lo(b.y1); Y * kUnit < b.y2; ++Y)
                    if (InsideRing(ring, int64_t{X} * kUnit * 21 + 7 * kUnit,
                                   int64_t{Y} * kUnit * 21 + 3 * kUnit))
                        covered.emplace_back(X, Y);
        }
        // Squares covered by several rings are kept once, sorted so Difference can binary-search
        // them.
        std::sort(covered.begin(), covered.end());
        covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
        // A layer with no covered squares is dropped, so an empty layer and a missing one compare
        // alike.
        if (covered.empty()) raster.erase(layer.first);
    }
    return raster;
}

// The squares covered on one side only, a few of them named: empty when the rasters agree.
std::string Difference(const Raster &actual, const Raster &expected) {
    std::string text;
    int shown = 0;
    // Collects the squares of a that b lacks. It counts them all, but across both calls names only
    // the first six.
    auto report = [&](const Raster &a, const Raster &b, const char *which) {
        for (const auto &layer : a) {
            auto other = b.find(layer.first);
            for (const auto &sq : layer.second) {
                if (other != b.end() &&
                    std::binary_search(other->second.begin(), other->second.end(), sq))
                    continue;
                if (shown++ < 6)
                    text += std::string(which) + " layer " + std::to_string(layer.first) + " (" +
                            std::to_string(sq.first) + ", " + std::to_string(sq.second) + ") ";
            }
        }
    };
    report(actual, expected, "extra");
    report(expected, actual, "missing");
    // The total is added only when more squares were found than named.
    if (shown > 6) text += "... " + std::to_string(shown) + " squares";
    return text;
}

Raster Expected(const Model &m, int cell) {
    Placed placed;
    FlattenModel(
        m, cell, [](Point p) { return p; }, placed);
    return Rasterize(placed);
}

Raster Actual(LibraryDatabase &lib, int32_t cell) {
    LayerLists lists;
    // Reaches 2^29 on every side of the origin, far beyond any coordinate the generator makes, so
    // the whole hierarchy is taken.
    const Box everywhere(-(1 << 29), -(1 << 29), 1 << 29, 1 << 29);
    lib.ExtractArea(*lib.cells[cell], everywhere, Trans(), std::set<int32_t>(), lists, false);
    Placed placed;
    for (auto &entry : lists)
        for (const Ring &ring : Rings(entry.second)) placed[entry.first].push_back(ring);
    return Rasterize(placed);
}

// ---- generator ----

struct Rng {
    std::mt19937 engine;
    explicit Rng(uint32_t seed) : engine(seed) {}
    // Returns a value from lo to hi inclusive, taken as the engine's output modulo the range's
    // width. Chance(p) is true for p draws in 100.
    int Int(int lo, int hi) {
        return lo + static_cast<int>(engine() % static_cast<uint32_t>(hi - lo + 1));
    }
    bool Chance(int percent) { return Int(0, 99) < percent; }
};

// Shifts by (dx, dy) first and then scales by the unit, so every vertex is a multiple of kUnit.
Ring Scaled(Ring ring, int32_t dx, int32_t dy) {
    for (Point &p : ring) p = Point((p.x + dx) * kUnit, (p.y + dy) * kUnit);
    return ring;
}

// Rectangles, 45-degree and any-angle outlines, a ring touching itself at a corner, and a
// ring whose slit joins a hole to its outside.
Ring RandomOutline(Rng &rng) {
    const int a = rng.Int(1, 8), b = rng.Int(1, 8), c = rng.Int(1, 6);
    const int dx = rng.Int(-4, 12), dy = rng.Int(-4, 12);
    switch (rng.Int(0, 5)) {
        case 0:
            return Scaled(BoxRing(0, 0, a, b), dx, dy);
        case 1:
            return Scaled({{0, 0}, {a + c, 0}, {a + c + b, b}, {c + b, b}}, dx, dy);
        case 2:
            return Scaled({{0, 0}, {a, 0}, {a + b, b}, {a + b, b + c}, {0, b + c}}, dx, dy);
        case 3:
            return Scaled({{0, 0}, {a + 2, 1}, {1, b + 2}}, dx, dy);
        case 4:
            // The ring passes through (a, a) twice, so its two squares touch only at that corner.
            return Scaled(
                {{0, 0}, {a, 0}, {a, a}, {2 * a, a}, {2 * a, 2 * a}, {a, 2 * a}, {a, a}, {0, a}},
                dx, dy);
        default:
            // The slit along y = 3, from x = 0 to 2, is traversed out and back and cancels under
            // even-odd. The area is therefore the 6 x 6 square less the 2 x 2 hole.
            return Scaled({{0, 0},
                           {6, 0},
                           {6, 6},
                           {0, 6},
                           {0, 3},
                           {2, 3},
                           {2, 4},
                           {4, 4},
                           {4, 2},
                           {2, 2},
                           {2, 3},
                           {0, 3}},
                          dx, dy);
    }
}

Model RandomModel(Rng &rng) {
    // Cells are filled from the last index down, and a cell places only cells with higher indices.
    // So the hierarchy has no cycles, and cell 0 is never placed.
    for (;;) {
        const int n = rng.Int(3, 7);
        Model m(static_cast<size_t>(n));
        for (int i = n - 1; i >= 0; --i) {
            ModelCell &cell = m[static_cast<size_t>(i)];
            // The last cell has nothing to place and is always a leaf. Other cells become leaves
            // one time in four, and non-leaves get polygons half the time.
            const bool leaf = i == n - 1 || rng.Chance(25);
            if (leaf || rng.Chance(50)) {
                for (int k = rng.Int(1, 3); k > 0; --k)
                    cell.polygons.emplace_back(kLayers[rng.Int(0, 1)], RandomOutline(rng));
            }
            if (leaf) continue;
            for (int k = rng.Int(1, 3); k > 0; --k) {
                ModelRef r{};
                r.child = rng.Int(i + 1, n - 1);
                r.x = rng.Int(-60, 60) * kUnit;
                r.y = rng.Int(-60, 60) * kUnit;
                r.code = rng.Int(0, 7);
                r.mag = rng.Chance(12) ? 2.0f : 1.0f;
                r.array = rng.Chance(40);
                // Counts and steps are drawn for single placements too, although only arrays use
                // them.
                r.cols = rng.Int(1, 3);
                r.rows = rng.Int(1, 3);
                r.colStep = rng.Int(-25, 25) * kUnit;
                r.rowStep = rng.Int(-25, 25) * kUnit;
                cell.refs.push_back(r);
                // Now and then the single placement of an array's first element as well.
                if (r.array && rng.Chance(20)) {
                    // A single placement at the array's offset duplicates the array's first
                    // element.
                    ModelRef twin = r;
                    twin.array = false;
                    cell.refs.push_back(twin);
                }
            }
        }
        // The model is rejected unless cell 0 places something and flattens to at most 300
        // polygons; otherwise a new model is drawn from where the sequence stands.
        if (!m[0].refs.empty() && FlatCount(m, 0) <= 300) return m;
    }
}

// The model as text, for the report of a failure.
std::string Describe(const Model &m) {
    std::string text;
    auto point = [](const Point &p) {
        return " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    };
    for (size_t i = 0; i < m.size(); ++i) {
        text += "C" + std::to_string(i) + "\n";
        for (const auto &poly : m[i].polygons) {
            text += "  polygon " + std::to_string(poly.first) + ":";
            for (const Point &p : poly.second) text += point(p);
            text += "\n";
        }
        for (const ModelRef &r : m[i].refs) {
            text += "  C" + std::to_string(r.child) + " at" + point(Point(r.x, r.y)) + " code " +
                    std::to_string(r.code) + " mag " + std::to_string(r.mag);
            if (r.array)
                text += " array " + std::to_string(r.cols) + "x" + std::to_string(r.rows) +
                        " steps " + std::to_string(r.colStep) + " " + std::to_string(r.rowStep);
            text += "\n";
        }
    }
    return text;
}

// A cell is a root when no placement names it, so cell 0 always is.
std::vector<bool> ModelRoots(const Model &m) {
    std::vector<bool> root(m.size(), true);
    for (const ModelCell &c : m)
        for (const ModelRef &r : c.refs) root[static_cast<size_t>(r.child)] = false;
    return root;
}

// The model as a library: cell i under the name "C<i>", children first.
void Build(const Model &m, LibraryDatabase &lib) {
    // All names are created first, so that slot i holds model cell i; the placements below index
    // the slots by model number.
    for (size_t i = 0; i < m.size(); ++i) lib.NewCell("C" + std::to_string(i));
    // Filled from the last cell down, so every child is complete before a parent places it.
    for (size_t i = m.size(); i-- > 0;) {
        Cell *cell = lib.cells[i];
        for (const auto &poly : m[i].polygons) AddPolygon(cell, poly.first, poly.second);
        for (const ModelRef &r : m[i].refs) {
            Cell *child = lib.cells[static_cast<size_t>(r.child)];
            if (r.array) {
                ARef *a = new ARef(Trans(r.x, r.y, static_cast<uint8_t>(r.code), r.mag),
                                   static_cast<uint32_t>(r.child), static_cast<int16_t>(r.cols),
                                   static_cast<int16_t>(r.rows), r.colStep, r.rowStep);
                Place(lib, cell, a);
            } else {
                PlaceSRef(lib, cell, child, r.x, r.y, r.code, r.mag);
            }
        }
        // Only cells without placements become leaves; cells with both polygons and placements do
        // not.
        if (m[i].refs.empty()) cell->flags |= Cell::CellLeaf;
    }
}

struct PassCase {
    const char *name;
    // Whether top cells other than C0 keep their geometry too (small ones do not).
    bool everyRoot;
    // The steps run in order on one library, and the checks follow each step.
    std::vector<std::function<void(LibraryDatabase &, Rng &)>> steps;
};

// Each live slot joins the set with a 35 percent chance.
void RandomSet(LibraryDatabase &lib, Rng &rng, std::set<int32_t> &set) {
    for (size_t i = 0; i < lib.cells.size(); ++i)
        if (lib.cells[i] && rng.Chance(35)) set.insert(static_cast<int32_t>(i));
}

// A rate from 0.05 to 0.90.
float RandomRate(Rng &rng) {
    return static_cast<float>(rng.Int(5, 90)) / 100.0f;
}

const auto kArrays = [](LibraryDatabase &lib, Rng &) { ExpandArrays(lib); };
// A size below the first top cell's sides: a small top cell is deleted by design.
const auto kFlattenSmall = [](LibraryDatabase &lib, Rng &rng) {
    const Box &top = lib.cells[0]->box;
    // For example, with C0 at 500 x 3000 and a draw of 700, the size is min(700, 499) = 499, so C0
    // stays above it on both sides.
    const int64_t side = std::min(int64_t{top.x2} - top.x1, int64_t{top.y2} - top.y1);
    FlattenSmall(lib, static_cast<int32_t>(std::min<int64_t>(rng.Int(1, 10) * kUnit, side - 1)));
};
const auto kFlattenSet = [](LibraryDatabase &lib, Rng &rng) {
    RandomSet(lib, rng, lib.flattenCells);
    FlattenCells(lib);
};
const auto kLeafCells = [](LibraryDatabase &lib, Rng &) { CreateLeafCells(lib); };
const auto kSplit = [](LibraryDatabase &lib, Rng &rng) { SplitCells(lib, rng.Int(3, 30) * kUnit); };
const auto kLarge = [](LibraryDatabase &lib, Rng &rng) { ExplodeLarge(lib, RandomRate(rng)); };
const auto kSparse = [](LibraryDatabase &lib, Rng &rng) { ExplodeSparse(lib, RandomRate(rng)); };
const auto kOverlapping = [](LibraryDatabase &lib, Rng &rng) {
    ExplodeOverlapping(lib, RandomRate(rng));
};
const auto kManual = [](LibraryDatabase &lib, Rng &rng) {
    RandomSet(lib, rng, lib.explodeCells);
    ExplodeManual(lib);
};

TEST(PassOracle, EveryPassKeepsTheFlattenedGeometryOfEveryTopCell) {
    const PassCase cases[] = {
        {"array expansion", true, {kArrays}},
        {"flattening small cells", false, {kFlattenSmall}},
        {"flattening the flatten set", true, {kFlattenSet}},
        {"leaf cells", true, {kLeafCells}},
        {"splitting", true, {kSplit}},
        {"exploding large instances", true, {kLarge}},
        {"exploding sparse cells", true, {kSparse}},
        {"exploding overlapping instances", true, {kOverlapping}},
        {"exploding the explode set", true, {kManual}},
        {"the handler's order",
         false,
         {kArrays, kFlattenSmall, kSplit, kLeafCells, kLarge, kSparse, kOverlapping, kManual}},
        {"explode passes after leaf cells",
         true,
         {kArrays, kLeafCells, kLarge, kSparse, kOverlapping, kManual, kFlattenSet}},
    };
    PrintedText quiet;
    for (const PassCase &c : cases) {
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            // The seed also depends on the number of steps, so cases of different length draw
            // different models.
            Rng rng(seed * 7919u + static_cast<uint32_t>(c.steps.size()));
            const Model m = RandomModel(rng);
            const std::vector<bool> roots = ModelRoots(m);
            std::map<int, Raster> expected;
            // Only roots are checked, and roots other than C0 only where the case says they keep
            // their geometry.
            for (size_t i = 0; i < m.size(); ++i)
                if (roots[i] && (i == 0 || c.everyRoot))
                    expected[static_cast<int>(i)] = Expected(m, static_cast<int>(i));
            TempDir dir;
            LibraryDatabase lib(dir.Path(), 0);
            Build(m, lib);
            // The library as built must match the model before any pass, which checks the builder
            // and the oracle against each other.
            ASSERT_EQ(Difference(Actual(lib, 0), expected[0]), "") << "the library as built";
            for (size_t s = 0; s < c.steps.size(); ++s) {
                SCOPED_TRACE("step " + std::to_string(s));
                c.steps[s](lib, rng);
                ASSERT_FALSE(PlacesFreeSlot(lib));
                for (const auto &root : expected) {
                    ASSERT_NE(lib.cells[static_cast<size_t>(root.first)], nullptr)
                        << "top cell C" << root.first;
                    ASSERT_EQ(Difference(Actual(lib, root.first), root.second), "")
                        << "top cell C" << root.first << " of\n"
                        << Describe(m);
                }
            }
        }
    }
}

}  // namespace
