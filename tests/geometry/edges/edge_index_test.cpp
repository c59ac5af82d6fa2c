// The probe's test of a piece by its feet (KeepClippedPiece, KeepProbePiece) against the feet
// measured one by one: each foot rounded on its own (Segment::Foot), their Manhattan distances
// from the probed edge's start compared as the mode says. Random oblique and axis-parallel
// edges, small and near the ends of the coordinate range, with pieces crossing the edge's
// start, square to it, running along it either way and shrunk to a point; a fresh seed beside
// fixed ones, printed on failure.
#include "geometry/edges/edge_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

int64_t FromStart(const Segment &e, const Point &f) {
    return std::llabs(int64_t{f.x} - e.x1) + std::llabs(int64_t{f.y} - e.y1);
}

TEST(EdgeIndex, PieceKeptByItsFeetAsMeasuredOneByOne) {
    std::vector<uint32_t> seeds = {5u, 20261215u, std::random_device{}()};
    const ProbeMode modes[] = {ProbeMode::Enclosure, ProbeMode::Width, ProbeMode::Space,
                               ProbeMode::Every};
    for (const uint32_t seed : seeds) {
        std::mt19937 rng(seed);
        long kept = 0, turned = 0;
        for (int round = 0; round < 20000; ++round) {
            const int32_t span = round % 3 == 0 ? 4 : round % 3 == 1 ? 300 : 1 << 20;
            const int64_t base = round % 5 == 4 ? INT32_MAX - 3 * int64_t{span} : 0;
            auto coord = [&] {
                return static_cast<int32_t>(base + static_cast<int64_t>(rng() % (2 * span + 1)) -
                                            span);
            };
            Segment e(coord(), coord(), coord(), coord());
            if (round % 7 == 0) e.y2 = e.y1;
            if (round % 7 == 1) e.x2 = e.x1;
            if (e.x1 == e.x2 && e.y1 == e.y2) continue;
            Segment p(coord(), coord(), coord(), coord());
            // A piece from e's start or square to e: the feet meet or straddle the start.
            if (round % 4 == 1) p.x1 = e.x1, p.y1 = e.y1;
            if (round % 4 == 2) {
                const int64_t k = static_cast<int64_t>(rng() % 5) - 2;
                p.x2 = static_cast<int32_t>(
                    std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, p.x1 - k * e.Dy())));
                p.y2 = static_cast<int32_t>(
                    std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, p.y1 + k * e.Dx())));
            }
            if (round % 11 == 0) p.x2 = p.x1, p.y2 = p.y1;
            const Point es = e.Foot(Point(p.x1, p.y1)), ee = e.Foot(Point(p.x2, p.y2));
            const int64_t startNear = FromStart(e, es), endNear = FromStart(e, ee);
            for (const ProbeMode mode : modes) {
                const bool expected = mode == ProbeMode::Enclosure ? startNear < endNear
                                      : mode == ProbeMode::Every   ? true
                                                                   : endNear < startNear;
                Segment piece;
                Point fs, fe;
                const bool got = KeepClippedPiece(e, mode, false, piece, fs, fe, p);
                ASSERT_EQ(got, expected)
                    << "seed " << seed << " mode " << static_cast<int>(mode) << " e " << e.x1 << ","
                    << e.y1 << " " << e.x2 << "," << e.y2 << " p " << p.x1 << "," << p.y1 << " "
                    << p.x2 << "," << p.y2;
                if (!got) continue;
                EXPECT_EQ(piece, p) << "seed " << seed;
                EXPECT_TRUE(fs == es && fe == ee) << "seed " << seed;
                EXPECT_TRUE(FeetKeptByMode(e, mode, fs, fe)) << "seed " << seed;
            }
            (startNear < endNear ? kept : turned) += 1;
        }
        // Both answers are met often, so that neither side of the test goes untried.
        EXPECT_GT(kept, 1000) << "seed " << seed;
        EXPECT_GT(turned, 1000) << "seed " << seed;
    }
}

}  // namespace
