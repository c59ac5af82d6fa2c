// How rings go on at a point where kept edges meet: which edge arriving there continues along
// which edge leaving it, and the failure when the point does not pair up. Shared by the linking
// of chain ends after a sweep (ring_builder.cpp) and the contours joined during one
// (contour_sink.h), so that both pair every point alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/points/point_system.h"

// From the point towards the other end of an edge there.
struct EdgeDirection {
    int64_t x, y;
};

// The edge arriving along backs[i] (towards where it came from) continues along
// outs[pick[i]]; pick[i] is -1 when there are more arrivals than departures. Two of each
// follow the cross-product rule on outs[0] and backs[0]; larger fans send every arrival on
// along the first free departure clockwise from where it came, which keeps regions that touch
// at the point apart. Both lists in the order the caller's chain ends come (the result
// depends on it where edges crowd into less than a half-turn).
void PairAtPoint(const std::vector<EdgeDirection> &outs, const std::vector<EdgeDirection> &backs,
                 std::vector<int> &pick);

// Whether a node may lie at one of a set of points: a bit for each point's hash among at least
// sixteen a point, so that nearly every node at none of them is turned away by one bit instead
// of a search. No set holds no node.
class PointSieve {
  public:
    explicit PointSieve(const std::vector<Point> &points);
    bool MayHold(const PointNode *n) const {
        if (near_.empty()) return false;
        const size_t h = Hash(n->x, n->y);
        return near_[h / 64] >> (h % 64) & 1;
    }

  private:
    size_t Hash(int32_t x, int32_t y) const {
        const uint64_t key = (uint64_t)(uint32_t)x << 32 | (uint32_t)y;
        return (size_t)((key * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - bits_));
    }
    int bits_ = 6;
    std::vector<uint64_t> near_;
};

// Closed rings that pass one of `points` (in ComparePointsXY order, each once) more than once
// with passes crossing there are paired there anew by PairAtPoint: the pass nodes stay where
// they are in the list and only the links from the nodes before them change. Extraction
// follows each input ring through its own vertices, and where loops of the result touch at a
// point that an input ring crosses itself at, it can go straight through another loop's pass.
// Returns the number of points paired anew.
int UncrossPasses(PointList &rings, const std::vector<Point> &points);
// The same for rings whose nodes at `points` are all in `marked`, in their list's order (others
// may be there too): only they are looked up, and the flag `mark` is cleared on each.
int UncrossMarkedPasses(const std::vector<PointNode *> &marked, const std::vector<Point> &points,
                        uint16_t mark);

// What is wrong with a point where `outs` edges leave and `arrivals` arrive, counts that differ.
inline const char *MismatchReason(size_t outs, size_t arrivals) {
    return outs >= 2 && arrivals > 0 ? "wrong connection condition" : "lost connection";
}

// Prints "Program Error: <what> at (x, y)" and throws "Polygon connection failed" (DRC).
[[noreturn]] void ConnectionFailed(const char *what, int32_t x, int32_t y);
