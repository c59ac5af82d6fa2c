#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "geometry/checks/check_sweep_frame.h"

using check_sweep::Window;

namespace {

using Entry = std::tuple<int32_t, int32_t, const PointNode *>;  // (y, x, node)

std::vector<Entry> Walk(const Window &w, Window::Iter from) {
    std::vector<Entry> seen;
    for (Window::Iter it = from; it != w.End(); ++it) seen.emplace_back(it->y, it->x, it->p);
    return seen;
}

std::vector<Entry> Walk(const std::set<Entry> &s, std::set<Entry>::const_iterator from) {
    return std::vector<Entry>(from, s.end());
}

// The window against a std::set of the same entries: vertices come column by column in
// (x, y) order as the sweep hands them over, and each column change drops those at least w
// behind. After every column the whole order, lookups from any height, walks down from
// there and range scans agree. The layouts range from a few entries to columns thousands
// high, whose entries land between those of earlier columns, so runs split and empty.
TEST(CheckSweepWindowTest, KeepsTheOrderOfASortedSetThroughInsertsAndPruning) {
    struct Layout {
        const char *name;
        int columns, perColumn, height, w;
    };
    const Layout layouts[] = {
        {"sparse", 200, 2, 1000, 5},
        {"rule wide", 400, 10, 100000, 40},
        {"tall columns", 30, 3000, 20000, 8},
        {"repeated heights", 100, 50, 20, 12},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::mt19937 rng(7);
        PointList nodes;
        Window window;
        std::set<Entry> oracle;
        std::vector<Entry> inserted;  // oracle entries in insertion order
        size_t dropped = 0;
        int32_t x = 0;
        for (int c = 0; c < layout.columns; ++c) {
            x += 1 + static_cast<int32_t>(rng() % 3);
            window.NextColumn(x, layout.w);
            while (dropped < inserted.size() &&
                   int64_t{std::get<1>(inserted[dropped])} + layout.w <= x)
                oracle.erase(inserted[dropped++]);
            std::vector<int32_t> ys;
            for (int i = 0; i < layout.perColumn; ++i)
                ys.push_back(static_cast<int32_t>(rng() % layout.height));
            std::sort(ys.begin(), ys.end());
            for (int32_t y : ys) {
                PointNode *p = nodes.AddPoint(x, y);
                window.Insert(p);
                inserted.emplace_back(y, x, p);
                oracle.insert(inserted.back());
            }
            ASSERT_EQ(Walk(window, window.Begin()), Walk(oracle, oracle.begin()));
            ASSERT_EQ(window.Empty(), oracle.empty());
            for (int probe = 0; probe < 5; ++probe) {
                const int32_t y = static_cast<int32_t>(rng() % (layout.height + 2)) - 1;
                auto expected = oracle.lower_bound(Entry(y, INT32_MIN, nullptr));
                Window::Iter from = window.From(y);
                ASSERT_EQ(Walk(window, from), Walk(oracle, expected));
                std::vector<Entry> down, downExpected;
                window.ScanDown(
                    from, [](PointNode *) { return true; },
                    [&](PointNode *v) { down.push_back(Entry(int32_t{v->y}, int32_t{v->x}, v)); });
                for (auto it = expected; it != oracle.begin();) downExpected.push_back(*--it);
                ASSERT_EQ(down, downExpected);
                std::vector<const PointNode *> scanned, scannedExpected;
                window.Scan(y, y + layout.height / 10, [&](PointNode *v) { scanned.push_back(v); });
                for (auto it = expected;
                     it != oracle.end() && std::get<0>(*it) <= y + layout.height / 10; ++it)
                    scannedExpected.push_back(std::get<2>(*it));
                ASSERT_EQ(scanned, scannedExpected);
            }
        }
        // Far past the last column every entry is gone.
        window.NextColumn(x + layout.w, layout.w);
        EXPECT_TRUE(window.Empty());
        EXPECT_TRUE(window.Begin() == window.End());
        nodes.Clear();
    }
    // The lookups beyond the coordinate range.
    Window empty;
    EXPECT_TRUE(empty.From(int64_t{INT32_MAX} + 1) == empty.End());
    EXPECT_TRUE(empty.From(int64_t{INT32_MIN} - 1) == empty.Begin());
}

// The window as a sweep uses it: in each column, vertex by vertex in rising y, searches
// from heights around the vertex, at some the spanning edges below it, then its insertion. The
// vertices' ring neighbours lie anywhere from beside them to thousands above or below, so
// that the entries that can span a height reach from next to it to far below it, and the
// longest of them leave the window while shorter ones stay. After every vertex the spanning
// list, the scans and the whole order agree with a std::set and a brute-force list.
TEST(CheckSweepWindowTest, SpanningEdgesAndSearchesBetweenInsertsMatchBruteForce) {
    struct Layout {
        const char *name;
        int columns, perColumn, height, w, longRise;
    };
    const Layout layouts[] = {
        {"short edges", 300, 4, 5000, 30, 0},
        {"some long edges", 300, 6, 20000, 30, 15000},
        {"dense columns", 40, 400, 3000, 6, 2500},
    };
    const unsigned fixedSeeds[] = {3, 11};
    for (const Layout &layout : layouts) {
        const unsigned fresh = std::random_device{}();
        for (unsigned seed : {fixedSeeds[0], fixedSeeds[1], fresh}) {
            SCOPED_TRACE(testing::Message() << layout.name << " seed " << seed);
            std::mt19937 rng(seed);
            PointList nodes;
            Window window;
            std::set<Entry> oracle;
            std::vector<Entry> inserted;
            std::vector<Window::Edge> spanning;
            size_t dropped = 0;
            int32_t x = 0;
            // A neighbour at a height of its own; most edges are short, some long.
            auto neighbour = [&](int32_t y) -> PointNode * {
                if (rng() % 5 == 0) return nullptr;
                int32_t rise = static_cast<int32_t>(rng() % 60) - 30;
                if (layout.longRise > 0 && rng() % 20 == 0)
                    rise = static_cast<int32_t>(rng() % (2 * layout.longRise)) - layout.longRise;
                return nodes.AddPoint(x + 1 + static_cast<int32_t>(rng() % 50), y + rise);
            };
            for (int c = 0; c < layout.columns; ++c) {
                x += 1 + static_cast<int32_t>(rng() % 3);
                window.NextColumn(x, layout.w);
                while (dropped < inserted.size() &&
                       int64_t{std::get<1>(inserted[dropped])} + layout.w <= x)
                    oracle.erase(inserted[dropped++]);
                spanning.clear();
                int64_t scanned = INT64_MIN;
                std::vector<int32_t> ys;
                for (int i = 0; i < layout.perColumn; ++i)
                    ys.push_back(static_cast<int32_t>(rng() % layout.height));
                std::sort(ys.begin(), ys.end());
                for (int32_t y : ys) {
                    // Searches from around y, highest or lowest first.
                    for (int probe = 0; probe < 3; ++probe) {
                        const int32_t lo = y + static_cast<int32_t>(rng() % 81) - 40;
                        std::vector<const PointNode *> got, expected;
                        window.Scan(lo, lo + 30, [&](PointNode *v) { got.push_back(v); });
                        for (auto it = oracle.lower_bound(Entry(lo, INT32_MIN, nullptr));
                             it != oracle.end() && std::get<0>(*it) <= lo + 30; ++it)
                            expected.push_back(std::get<2>(*it));
                        ASSERT_EQ(got, expected);
                    }
                    // The spanning edges, asked for at some vertices only (as the sweeps
                    // do), so that an insertion can also follow searches from above y.
                    if (rng() % 2 == 0) {
                        window.CollectSpanning(y, [](PointNode *p) { return p->ringNext; });
                        for (const Entry &e : oracle) {
                            PointNode *p = const_cast<PointNode *>(std::get<2>(e));
                            PointNode *q = p->ringNext;
                            if (std::get<0>(e) >= scanned && std::get<0>(e) < y && q && q->y > y)
                                spanning.push_back(Window::Edge(p, q));
                        }
                        scanned = std::max<int64_t>(scanned, y);
                        ASSERT_EQ(window.spanning, spanning);
                    }
                    PointNode *p = nodes.AddPoint(x, y);
                    p->ringNext = neighbour(y);
                    p->ringPrev = neighbour(y);
                    window.Insert(p);
                    inserted.emplace_back(y, x, p);
                    oracle.insert(inserted.back());
                }
                ASSERT_EQ(Walk(window, window.Begin()), Walk(oracle, oracle.begin()));
                ASSERT_EQ(window.Empty(), oracle.empty());
            }
            nodes.Clear();
        }
    }
}

}  // namespace
