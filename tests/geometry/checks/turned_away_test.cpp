// The enclosure probe's pass over edges turned away, against the cut it spares: on random
// oblique probed edges and edges running against them or square to them, placed about the
// probe's quad with its corners, sides and e's ends as the hard cases, an edge the pass calls
// sure must leave no piece that the cut and the feet test keep, whatever the rounding of the
// rule's cut. The oracle is the cut itself (Quad::ClipSegment) and KeepClippedPiece, with the
// rule's cut placed on its own here and moved by a relative 1e-9 either way.
#include "geometry/checks/turned_away.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "geometry/edges/edge_index.h"
#include "geometry/points/wide_int.h"

namespace {

struct Tally {
    long sure = 0, turned = 0, kept = 0;
};

// The depth of (x, y) beside e on band's side, times |e|.
int64_t DepthOf(const Segment &e, int32_t band, int64_t x, int64_t y) {
    const int64_t c = e.Dx() * (y - e.y1) - e.Dy() * (x - e.x1);
    return band > 0 ? -c : c;
}

// Whether the cut of `edge` to the probe, its span within the rule placed at `from`, `to`,
// leaves a piece that enclosure keeps by its feet: each foot measured on its own, the end's
// farther from e's start (Manhattan) than the start's.
bool Kept(const Segment &e, const EdgeProbe &probe, const Segment &edge, long double from,
          long double to) {
    Segment clipped = edge;
    if (!probe.quad.ClipSegment(clipped, from, to)) return false;
    const Point fs = e.Foot(Point(clipped.x1, clipped.y1)),
                fe = e.Foot(Point(clipped.x2, clipped.y2));
    auto fromStart = [&e](const Point &f) {
        return std::llabs(int64_t{f.x} - e.x1) + std::llabs(int64_t{f.y} - e.y1);
    };
    return fromStart(fs) < fromStart(fe);
}

// One probed edge and one edge beside it; adds to the tally, fails on a sure piece kept.
void CheckPair(const Segment &e, int32_t band, const Segment &edge, Tally &tally) {
    if (DotSign(edge.Dx(), edge.Dy(), e.Dx(), e.Dy()) > 0) return;
    const EdgeProbe probe = ProbeBeside(e, band > 0 ? band + 1 : band - 1);
    const int64_t d1 = DepthOf(e, band, edge.x1, edge.y1), d2 = DepthOf(e, band, edge.x2, edge.y2);
    const long double length2 =
        static_cast<long double>(e.Dx()) * e.Dx() + static_cast<long double>(e.Dy()) * e.Dy();
    const long double rule = std::fabs(static_cast<long double>(band)) * std::sqrt(length2);
    // Which ends lie within the rule, exactly: at or behind e's line, or nearer by squares.
    auto within = [&](int64_t d) {
        return d <= 0 ||
               WideInt::Product(d, d) <
                   WideInt::Product(int64_t{band} * band, e.Dx() * e.Dx() + e.Dy() * e.Dy());
    };
    const bool in1 = within(d1), in2 = within(d2);
    if (!in1 && !in2) return;
    const bool sure = TurnedAwayPieces(e, probe.quad, band).Sure(edge, d1, d2);
    bool kept = false;
    for (const long double move : {0.0L, 1e-9L, -1e-9L}) {
        long double from = 0, to = 1;
        if (in1 != in2) {
            const long double t = (rule - d1) / static_cast<long double>(d2 - d1) * (1 + move);
            if (t <= 0 || t >= 1) continue;
            (in1 ? to : from) = t;
        }
        kept = kept || Kept(e, probe, edge, from, to);
    }
    tally.sure += sure;
    tally.turned += !kept;
    tally.kept += kept;
    ASSERT_FALSE(sure && kept) << "e " << e.x1 << "," << e.y1 << " " << e.x2 << "," << e.y2
                               << " band " << band << " edge " << edge.x1 << "," << edge.y1 << " "
                               << edge.x2 << "," << edge.y2;
}

// A point about the quad beside e: e's start moved by l along e and m across to band's side,
// l and m in units of e and of the rule's shift, jittered by a few grid steps.
Point About(const Segment &e, int32_t band, double l, double m, int jitter, std::mt19937 &rng) {
    const double len = std::hypot(static_cast<double>(e.Dx()), static_cast<double>(e.Dy()));
    const double nx = e.Dy() / len, ny = -e.Dx() / len;  // right of e
    const double s = band > 0 ? band + 1 : band - 1;
    std::uniform_int_distribution<int> j(-jitter, jitter);
    const double x = e.x1 + l * e.Dx() + m * s * nx, y = e.y1 + l * e.Dy() + m * s * ny;
    return Point(static_cast<int32_t>(std::lround(x)) + j(rng),
                 static_cast<int32_t>(std::lround(y)) + j(rng));
}

TEST(TurnedAwayPieces, NeverPassesAPieceTheCutKeeps) {
    const std::vector<uint32_t> seeds = {3u, 20261215u, std::random_device{}()};
    for (const uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> place(-0.4, 1.4), unit(0, 1);
        std::uniform_int_distribution<int> coord(-400, 400), bandPick(1, 60), sizePick(0, 9);
        Tally tally;
        for (int round = 0; round < 4000; ++round) {
            // Mostly short edges as the checks meet them; some long ones past the pass's
            // reach, where it must simply decline.
            const int scale = sizePick(rng) == 0 ? 60 : 1;
            Segment e(coord(rng), coord(rng), coord(rng) * scale, coord(rng) * scale);
            if (e.x1 == e.x2 || e.y1 == e.y2) continue;
            const int32_t band = (rng() & 1) ? bandPick(rng) : -bandPick(rng);
            for (int k = 0; k < 15; ++k) {
                Point a, b;
                switch (k % 5) {
                    case 0:  // anywhere about the quad
                        a = About(e, band, place(rng), place(rng), 0, rng);
                        b = About(e, band, place(rng), place(rng), 0, rng);
                        break;
                    case 1: {  // from near a corner of the quad or of the rule's band
                        const double l = (rng() & 1) ? 0.0 : 1.0, m = (rng() & 1) ? 0.0 : 1.0;
                        a = About(e, band, l, m, 2, rng);
                        b = About(e, band, place(rng), place(rng), 0, rng);
                        break;
                    }
                    case 2:  // short, anywhere
                        a = About(e, band, place(rng), place(rng), 0, rng);
                        b = About(e, band, 0, 0, 3, rng);
                        b = Point(a.x + b.x - e.x1, a.y + b.y - e.y1);
                        break;
                    case 3: {  // back past e's start, where the feet are measured the other way
                        const double m = unit(rng) * 0.9;
                        a = About(e, band, unit(rng) * 0.05, m, 1, rng);
                        b = About(e, band, -unit(rng) * 0.05, m + (unit(rng) - 0.5) * 0.2, 1, rng);
                        break;
                    }
                    default: {  // crossing the band square to e, or nearly
                        const double l = place(rng);
                        a = About(e, band, l, -0.2, 1, rng);
                        b = About(e, band, l + (unit(rng) - 0.5) * 0.05, 1.3, 1, rng);
                        break;
                    }
                }
                if (a == b) continue;
                const Segment edge(a.x, a.y, b.x, b.y);
                CheckPair(e, band, edge, tally);
                CheckPair(e, band, Segment(b.x, b.y, a.x, a.y), tally);
                if (HasFatalFailure()) return;
            }
        }
        // The pass is worth making: it takes most of what the cut turns away, and the cases
        // reach pieces the cut keeps.
        EXPECT_GT(tally.kept, 0);
        EXPECT_GT(tally.sure * 2, tally.turned);
    }
}

}  // namespace
