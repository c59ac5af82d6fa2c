// The sort of a load's flat boxes against a plain comparison sort of the stream order, at
// sizes on both sides of every change of method and digit width, over the whole range of a
// field, with repeats, with fields every box shares and with fields that just fill a word. The sort
// keeps state between calls, so the sizes run one after another in one thread, larger and smaller
// in turn. The sort into the tiles of a grid against the stream order sorted stably by a tile
// worked out afresh, from one array and from the pieces a load gathers.
#include "layoutdb/flat_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "layoutdb/stream_tiles.h"

namespace {

// Stream order, written from the contract: squares first, then width, height, x and y as
// signed words; repeats dropped.
std::vector<FlatBox> Oracle(std::vector<FlatBox> boxes) {
    auto key = [](const FlatBox &b) { return std::make_tuple(b.w != b.h, b.w, b.h, b.x, b.y); };
    std::sort(boxes.begin(), boxes.end(),
              [&](const FlatBox &a, const FlatBox &b) { return key(a) < key(b); });
    boxes.erase(std::unique(boxes.begin(), boxes.end()), boxes.end());
    return boxes;
}

// WordFull and WordOver: the fields of squares and rectangles of two widths span 64 bits in
// all with the rectangle bit, and one bit more: the most a single word of a box holds, and past
// it.
enum class Range { Full, Small, SharedSizes, Repeats, WordFull, WordOver };

std::vector<FlatBox> RandomBoxes(std::mt19937 &rng, size_t n, Range range) {
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-40, 40);
    std::vector<FlatBox> boxes;
    boxes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        FlatBox b{};
        switch (range) {
            case Range::Full:
                b = FlatBox{any(rng), any(rng), any(rng), any(rng)};
                // Squares among them, and the extremes of every field.
                if (i % 3 == 0) b.h = b.w;
                if (i % 17 == 0) b.x = i % 34 ? INT32_MIN : INT32_MAX;
                if (i % 19 == 0) b.w = b.h = i % 38 ? INT32_MIN : INT32_MAX;
                break;
            case Range::Small:
                b = FlatBox{small(rng), small(rng), small(rng), small(rng)};
                break;
            case Range::SharedSizes:
                // One via size, as most boxes of a layer are: only the placement differs.
                b = FlatBox{120, 120, any(rng), small(rng)};
                break;
            case Range::WordFull:
            case Range::WordOver: {
                // w spans 1 bit, h none, x 32 bits and y 30 or 31 bits.
                const uint32_t yBits = range == Range::WordFull ? 30 : 31;
                const int32_t y = static_cast<int32_t>(rng() & ((1u << yBits) - 1)) - 5;
                b = FlatBox{5 + static_cast<int32_t>(i % 2), 5, any(rng), y};
                if (i % 7 == 0) b.x = i % 14 ? INT32_MIN : INT32_MAX;
                if (i % 11 == 0) b.y = -5 + static_cast<int32_t>((1u << yBits) - 1);
                if (i == 0) b.y = -5;
                break;
            }
            case Range::Repeats:
                b = i > 0 && i % 2 ? boxes[static_cast<size_t>(rng() % i)]
                                   : FlatBox{small(rng), 7, any(rng), any(rng)};
                break;
        }
        boxes.push_back(b);
    }
    std::shuffle(boxes.begin(), boxes.end(), rng);
    return boxes;
}

TEST(FlatBoxes, SortedIntoStreamOrderAtEverySizeAndRange) {
    // Each side of the comparison sort's end, of the change of digit width, and a large one;
    // a small sort between two large ones finds whatever they left behind.
    const size_t sizes[] = {0,     1,     2,     127,   128,  2047,  2048, 2049,
                            30000, 65535, 65536, 65537, 3000, 70000, 2048};
    const Range ranges[] = {Range::Full,    Range::Small,    Range::SharedSizes,
                            Range::Repeats, Range::WordFull, Range::WordOver};
    std::vector<uint32_t> seeds = {1};
    seeds.push_back(std::random_device{}());
    for (uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        for (size_t n : sizes) {
            for (Range range : ranges) {
                std::vector<FlatBox> boxes = RandomBoxes(rng, n, range);
                const std::vector<FlatBox> want = Oracle(boxes);
                SortFlatBoxes(boxes);
                ASSERT_TRUE(boxes == want)
                    << "seed " << seed << ", " << n << " boxes, range " << static_cast<int>(range);
            }
        }
    }
}

// The tile of a box from the grid's contract, in 64-bit arithmetic: the far corner wraps as a
// placed box's does, and a box whose placed sides are negative or wider than a tile is wide.
int64_t OracleTile(const FlatBox &b, const TileGrid &g) {
    const int64_t x2 =
        static_cast<int32_t>(static_cast<uint32_t>(b.x) + static_cast<uint32_t>(b.w));
    const int64_t y2 =
        static_cast<int32_t>(static_cast<uint32_t>(b.y) + static_cast<uint32_t>(b.h));
    const int64_t w = x2 - b.x, h = y2 - b.y;
    if (w < 0 || h < 0 || w > g.tileWidth || h > g.tileHeight) return int64_t{g.columns} * g.rows;
    const auto cell = [](int64_t offset, int64_t size, int64_t count) {
        const int64_t q = offset < 0 ? -1 : offset / size;
        return std::min(count - 1, std::max<int64_t>(0, q));
    };
    return cell(int64_t{b.y} - g.originY, g.tileHeight, g.rows) * g.columns +
           cell(int64_t{b.x} - g.originX, g.tileWidth, g.columns);
}

TEST(FlatBoxes, SortedByTileOfAGridEachTileInStreamOrder) {
    const auto grid = [](int32_t x, int32_t y, int32_t columns, int32_t rows, int64_t w,
                         int64_t h) {
        TileGrid g;
        g.originX = x, g.originY = y, g.columns = columns, g.rows = rows;
        g.tileWidth = w, g.tileHeight = h;
        return g;
    };
    struct Case {
        const char *name;
        TileGrid grid;
        size_t boxes;
        Range range;
    };
    const Case cases[] = {
        {"one tile", grid(-40, -40, 1, 1, 200, 200), 3000, Range::Small},
        {"small tiles, most boxes wide", grid(-40, -40, 9, 7, 9, 12), 5000, Range::Small},
        {"repeats on a coarse grid", grid(INT32_MIN, INT32_MIN, 3, 2, 1LL << 31, 1LL << 32), 4000,
         Range::Repeats},
        {"the whole plane, wrapping sides",
         grid(INT32_MIN, INT32_MIN, 1024, 1024, 1 << 22, 1 << 22), 70000, Range::Full},
        {"one size, tiles of a few boxes", grid(INT32_MIN, -40, 64, 1, 1LL << 26, 200), 2100,
         Range::SharedSizes},
        {"no boxes", grid(0, 0, 4, 4, 10, 10), 0, Range::Small},
    };
    std::vector<uint32_t> seeds = {1};
    seeds.push_back(std::random_device{}());
    for (uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        for (const Case &c : cases) {
            std::vector<FlatBox> boxes = RandomBoxes(rng, c.boxes, c.range);
            std::vector<FlatBox> want = Oracle(boxes);
            std::stable_sort(want.begin(), want.end(), [&](const FlatBox &a, const FlatBox &b) {
                return OracleTile(a, c.grid) < OracleTile(b, c.grid);
            });
            // The same boxes in pieces as a load gathers them, cut at random, empty ones among
            // them; what the output held before goes.
            FlatBoxPieces pieces(1);
            for (const FlatBox &b : boxes) {
                while (rng() % 64 == 0) pieces.emplace_back();
                pieces.back().push_back(b);
            }
            std::vector<FlatBox> fromPieces(5, FlatBox{1, 2, 3, 4});
            SortFlatBoxesByTile(pieces, c.grid, fromPieces);
            ASSERT_TRUE(fromPieces == want) << "seed " << seed << ", " << c.name << ", in pieces";
            ASSERT_TRUE(pieces.empty());
            SortFlatBoxesByTile(boxes, c.grid);
            ASSERT_TRUE(boxes == want) << "seed " << seed << ", " << c.name;
        }
    }
}

}  // namespace
