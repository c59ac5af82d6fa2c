#include "geometry/outline/lone_rings.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "geometry/merge/snap_rounding.h"
#include "geometry/points/wide_int.h"

namespace {

// The way of a ring whose x steps run positive, then zero at most at the right end, then
// negative, then zero at most at the left end (each run whole, read round from some edge),
// and which does not fold back: such a ring is simple when its rising chain and its falling
// chain, each strictly monotone in x, keep one side of each other everywhere but at a shared
// end vertex. Their gap is linear between the x of any two vertices, so its sign at every
// vertex and at both ends decides; vertical edges at the ends then lie between the chains.
// No when the ring is of another shape or the chains meet: the caller then asks every pair.
SimpleRing MonotoneRingWay(const Point *v, size_t n, const int64_t *sx) {
    size_t start = 0;  // the first edge of the rising chain
    while (start < n && !(sx[start] > 0 && sx[start == 0 ? n - 1 : start - 1] <= 0)) ++start;
    if (start == n) return SimpleRing::No;
    // Both chains by rising x, as plain pairs: Point's constructor would zero the arrays.
    struct Vertex {
        int32_t x, y;
    } up[kMaxCheckedVertices + 1], down[kMaxCheckedVertices + 1];
    size_t i = start, walked = 0, rising = 0, falling = 0;
    up[0] = {v[start].x, v[start].y};
    while (walked < n && sx[i] > 0) {
        i = i + 1 == n ? 0 : i + 1, ++walked;
        up[++rising] = {v[i].x, v[i].y};
    }
    while (walked < n && sx[i] == 0) i = i + 1 == n ? 0 : i + 1, ++walked;
    const size_t fallStart = i;
    while (walked < n && sx[i] < 0) i = i + 1 == n ? 0 : i + 1, ++walked, ++falling;
    while (walked < n && sx[i] == 0) i = i + 1 == n ? 0 : i + 1, ++walked;
    if (walked != n || falling == 0) return SimpleRing::No;
    for (size_t k = 0, j = fallStart; k <= falling; ++k, j = j + 1 == n ? 0 : j + 1)
        down[falling - k] = {v[j].x, v[j].y};
    // The sign of the falling chain's height over the rising one's, which must be one
    // throughout: 0 where a chain's vertex lies on the other chain.
    int side = (down[0].y > up[0].y) - (down[0].y < up[0].y);
    const int right = (down[falling].y > up[rising].y) - (down[falling].y < up[rising].y);
    if (side == 0)
        side = right;
    else if (right != 0 && right != side)
        return SimpleRing::No;
    auto over = [](const Vertex &a, const Vertex &b, const Vertex &p) {
        return CrossSign(int64_t{b.x} - a.x, int64_t{b.y} - a.y, int64_t{p.x} - a.x,
                         int64_t{p.y} - a.y);
    };
    for (size_t k = 1, j = 0; k < rising; ++k) {
        while (down[j + 1].x < up[k].x) ++j;
        const int s = -over(down[j], down[j + 1], up[k]);
        if (s == 0 || (side != 0 && s != side)) return SimpleRing::No;
        side = s;
    }
    for (size_t k = 1, j = 0; k < falling; ++k) {
        while (up[j + 1].x < down[k].x) ++j;
        const int s = over(up[j], up[j + 1], down[k]);
        if (s == 0 || (side != 0 && s != side)) return SimpleRing::No;
        side = s;
    }
    if (side == 0) return SimpleRing::No;
    // Rightwards below and back above runs counter-clockwise.
    return side > 0 ? SimpleRing::CounterClockwise : SimpleRing::Clockwise;
}

}  // namespace

SimpleRing SimpleRingWay(const Point *v, size_t n, bool *straight, RingTest test) {
    if (n < 3 || n > kMaxCheckedVertices) return SimpleRing::No;
    // The edges' steps, taken once each, and whether every component so far lies within
    // int32: then a cross product of two is exact in 64 bits (as in CrossSign), which spares
    // each turn its range tests. The step into vertex 0 is taken ahead of the walk.
    int64_t sx[kMaxCheckedVertices], sy[kMaxCheckedVertices];
    int64_t ux = int64_t{v[0].x} - v[n - 1].x, uy = int64_t{v[0].y} - v[n - 1].y;
    uint64_t spread =
        (static_cast<uint64_t>(ux) + 0x80000000u) | (static_cast<uint64_t>(uy) + 0x80000000u);
    unsigned turns = 0;  // bit 0: a right turn seen, bit 1: straight on, bit 2: a left turn
    for (size_t i = 0; i < n; ++i) {
        const Point &p = v[i], &q = v[i + 1 == n ? 0 : i + 1];
        const int64_t wx = int64_t{q.x} - p.x, wy = int64_t{q.y} - p.y;
        sx[i] = wx, sy[i] = wy;
        spread |=
            (static_cast<uint64_t>(wx) + 0x80000000u) | (static_cast<uint64_t>(wy) + 0x80000000u);
        int turn;
        if (spread >> 32 == 0) {
            const int64_t c = ux * wy - uy * wx;
            turn = (c > 0) - (c < 0);
        } else {
            turn = CrossSign(ux, uy, wx, wy);
        }
        if (turn == 0 && DotSign(ux, uy, wx, wy) <= 0) return SimpleRing::No;  // folds back
        turns |= 1u << (turn + 1);
        ux = wx, uy = wy;
    }
    const bool left = !(turns & 1), right = !(turns & 4), onLine = turns & 2;
    if (straight) *straight = onLine;
    if (test == RingTest::Fastest && (left || right)) {
        // Turning one way or going straight on at every vertex, the edges' direction goes
        // round k times and the sign of their x steps changes 2k times around the ring; once
        // round is a convex ring.
        int first = 0, last = 0, changes = 0;
        for (size_t i = 0; i < n; ++i) {
            const int step = (sx[i] > 0) - (sx[i] < 0);
            if (step == 0) continue;
            if (first == 0)
                first = step;
            else if (step != last)
                ++changes;
            last = step;
        }
        if (last != first) ++changes;
        if (changes != 2) return SimpleRing::No;
        return left ? SimpleRing::CounterClockwise : SimpleRing::Clockwise;
    }
    if (test == RingTest::Fastest) {
        // Rounding leaves a near-convex ring with a few slight turns the other way, most
        // often still monotone in x, which a walk along both chains settles in one pass.
        const SimpleRing way = MonotoneRingWay(v, n, sx);
        if (way != SimpleRing::No) return way;
    }
    // Edges whose boxes are apart do not meet (the meeting test's own first step), which
    // spares most pairs the call.
    struct EdgeBox {
        int32_t x1, y1, x2, y2;
    } boxes[kMaxCheckedVertices];
    for (size_t i = 0; i < n; ++i) {
        const Point &a = v[i], &b = v[i + 1 == n ? 0 : i + 1];
        boxes[i] = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    for (size_t i = 0; i < n; ++i) {
        const Point &a1 = v[i], &a2 = v[i + 1 == n ? 0 : i + 1];
        const EdgeBox &ab = boxes[i];
        // Edge n - 1 neighbours edge 0 across the start.
        for (size_t j = i + 2, end = i == 0 ? n - 1 : n; j < end; ++j) {
            const EdgeBox &bb = boxes[j];
            if (ab.x2 < bb.x1 || bb.x2 < ab.x1 || ab.y2 < bb.y1 || bb.y2 < ab.y1) continue;
            const Point &b1 = v[j], &b2 = v[(j + 1) % n];
            int32_t x, y;
            if (RoundedMeeting(a1.x, a1.y, a2.x, a2.y, b1.x, b1.y, b2.x, b2.y, x, y) !=
                SegmentMeeting::None)
                return SimpleRing::No;
        }
    }
    // A simple ring turns its way at its lowest vertex in (x, y) order: both neighbours lie
    // above it in that order, so it neither goes straight on nor folds back there.
    size_t low = 0;
    for (size_t i = 1; i < n; ++i)
        if (v[i].x < v[low].x || (v[i].x == v[low].x && v[i].y < v[low].y)) low = i;
    const size_t before = low == 0 ? n - 1 : low - 1;
    const int turn = CrossSign(sx[before], sy[before], sx[low], sy[low]);
    return turn > 0 ? SimpleRing::CounterClockwise : SimpleRing::Clockwise;
}

Box RingBox(const Point *v, size_t n) {
    if (n == 0) return Box();
    // Bounds in locals rather than Extend on the returned box, which the compiler keeps in
    // memory across the loop.
    int32_t x1 = v[0].x, y1 = v[0].y, x2 = x1, y2 = y1;
    for (size_t i = 1; i < n; ++i) {
        x1 = std::min(x1, v[i].x), x2 = std::max(x2, v[i].x);
        y1 = std::min(y1, v[i].y), y2 = std::max(y2, v[i].y);
    }
    return Box(x1, y1, x2, y2);
}

bool MarkApart(const std::vector<Box> &boxes, std::vector<char> &apart) {
    const size_t n = boxes.size();
    apart.assign(n, 1);
    if (n < 2) return true;
    // A grid of square cells about as wide as the boxes: each box is entered in every cell
    // its widened box covers, and only boxes sharing a cell are compared.
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, xEnd = INT64_MIN, yEnd = INT64_MIN;
    long double span = 0;
    for (const Box &b : boxes) {
        x0 = std::min<int64_t>(x0, b.x1), y0 = std::min<int64_t>(y0, b.y1);
        xEnd = std::max<int64_t>(xEnd, b.x2), yEnd = std::max<int64_t>(yEnd, b.y2);
        span += static_cast<long double>(int64_t{b.x2} - b.x1) + (int64_t{b.y2} - b.y1);
    }
    x0 -= 1, y0 -= 1;
    const int64_t cell = std::max<int64_t>(2, static_cast<int64_t>(span / (2 * n)) + 2);
    const size_t budget = 16 * n + 1024;
    // The cells a widened box covers, worked out again where needed rather than kept: an
    // array of them per box is as much fresh memory as the grid.
    struct Cells {
        int64_t x1, y1, x2, y2;
    };
    auto cover = [&](const Box &b) {
        return Cells{(int64_t{b.x1} - 1 - x0) / cell, (int64_t{b.y1} - 1 - y0) / cell,
                     (int64_t{b.x2} + 1 - x0) / cell, (int64_t{b.y2} + 1 - y0) / cell};
    };
    // The cells all boxes cover, counted first against the budget.
    size_t total = 0;
    for (const Box &b : boxes) {
        const Cells c = cover(b);
        const size_t count = static_cast<size_t>((c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1));
        if (count > budget - total) {
            apart.assign(n, 0);
            return false;
        }
        total += count;
    }
    const int64_t columns = (xEnd + 1 - x0) / cell + 1, rows = (yEnd + 1 - y0) / cell + 1;
    auto near = [&](const Box &a, const Box &b) {
        return int64_t{b.x1} <= int64_t{a.x2} + 1 && int64_t{a.x1} <= int64_t{b.x2} + 1 &&
               int64_t{b.y1} <= int64_t{a.y2} + 1 && int64_t{a.y1} <= int64_t{b.y2} + 1;
    };
    uint64_t pairs = 0;  // 64 bits: a count of boxes squared passes a 32-bit size_t
    // A word per cell when that takes no more room than sorted entries would (4 bytes a cell
    // against 16 an entry; the common, dense case, and a few times cheaper), a sort of the
    // entries otherwise. Both compare the same pairs, in another order, and give up alike.
    constexpr uint32_t kChain = 0x80000000u, kFirst = UINT32_MAX;
    if (static_cast<long double>(columns) * rows <= 4.0L * total + 1024 && total < kChain &&
        n < kChain) {
        // A cell holds 0 while empty, one past its box while it has one, and kChain with the
        // last of its entries once it has more; each entry links to the one before in its
        // cell. Most cells hold one box or none, so entries are few, and a box entering a
        // cell is compared at once with those in it: one walk over the boxes' cells.
        struct Entry {
            uint32_t box, before;
        };
        // Zeroed by calloc, which takes fresh pages as they are, rather than a fill that
        // writes every cell once more.
        const size_t cells = static_cast<size_t>(columns * rows);
        std::unique_ptr<uint32_t[], void (*)(void *)> grid(
            static_cast<uint32_t *>(std::calloc(cells, sizeof(uint32_t))), std::free);
        if (!grid) throw std::bad_alloc();
        // Left unset, so that pages are touched only as entries fill them. Each entering of a
        // cell adds one entry at most, counting that of the lone box a second one joins, so
        // `total` bounds them.
        std::unique_ptr<Entry[]> entries(new Entry[total]);
        uint32_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            const Box &a = boxes[i];
            const Cells c = cover(a);
            const size_t height = static_cast<size_t>(c.y2 - c.y1);
            uint32_t *column = grid.get() + static_cast<size_t>(c.x1 * rows + c.y1);
            for (int64_t cx = c.x1; cx <= c.x2; ++cx, column += rows)
                for (uint32_t *cellOf = column; cellOf <= column + height; ++cellOf) {
                    uint32_t &held = *cellOf;
                    if (held == 0) {
                        held = static_cast<uint32_t>(i + 1);
                        continue;
                    }
                    uint32_t e;
                    if (held & kChain) {
                        e = held & ~kChain;
                    } else {
                        e = used;
                        entries[used++] = {held - 1, kFirst};
                    }
                    const uint32_t last = e;
                    for (;;) {
                        const Entry &x = entries[e];
                        ++pairs;
                        if (near(a, boxes[x.box])) apart[i] = apart[x.box] = 0;
                        if (x.before == kFirst) break;
                        e = x.before;
                    }
                    // Pairs only grow: past the budget now is past it at the end.
                    if (pairs > budget) {
                        apart.assign(n, 0);
                        return false;
                    }
                    held = kChain | used;
                    entries[used++] = {static_cast<uint32_t>(i), last};
                }
        }
        return true;
    }
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    entries.reserve(total);
    for (size_t i = 0; i < n; ++i) {
        const Cells c = cover(boxes[i]);
        for (int64_t cx = c.x1; cx <= c.x2; ++cx)
            for (int64_t cy = c.y1; cy <= c.y2; ++cy)
                entries.emplace_back((static_cast<uint64_t>(cx) << 32) | static_cast<uint64_t>(cy),
                                     static_cast<uint32_t>(i));
    }
    std::sort(entries.begin(), entries.end());
    std::vector<size_t> runs;  // where each cell with two or more boxes starts and ends
    for (size_t s = 0; s < total;) {
        size_t t = s + 1;
        while (t < total && entries[t].first == entries[s].first) ++t;
        if (t - s > 1) {
            runs.push_back(s), runs.push_back(t);
            pairs += uint64_t{t - s} * (t - s - 1) / 2;
        }
        s = t;
    }
    if (pairs > budget) {
        apart.assign(n, 0);
        return false;
    }
    for (size_t k = 0; k < runs.size(); k += 2) {
        const size_t s = runs[k], t = runs[k + 1];
        for (size_t i = s; i < t; ++i)
            for (size_t j = i + 1; j < t; ++j) {
                const uint32_t p = entries[i].second, q = entries[j].second;
                if (near(boxes[p], boxes[q])) apart[p] = apart[q] = 0;
            }
    }
    return true;
}
