// The sort of a load's flat boxes against a plain comparison sort of the stream order, at
// sizes on both sides of every change of method and digit width, over the whole range of a
// field, with repeats and with fields every box shares. The sort keeps state between calls,
// so the sizes run one after another in one thread, larger and smaller in turn.
#include "layoutdb/flat_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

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

enum class Range { Full, Small, SharedSizes, Repeats };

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
    const size_t sizes[] = {0,     1,     2,     2047, 2048,  2049, 30000,
                            65535, 65536, 65537, 3000, 70000, 2048};
    const Range ranges[] = {Range::Full, Range::Small, Range::SharedSizes, Range::Repeats};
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

}  // namespace
