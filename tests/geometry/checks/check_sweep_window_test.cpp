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

}  // namespace
