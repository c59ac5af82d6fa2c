// How much the pieces of a sizing overlap, from the boxes of its edge pieces alone.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "geometry/outline/area_sum.h"
#include "geometry/outline/sizing_internal.h"

namespace sizing_detail {

namespace {

// Adds to `sum` the areas of the edge pieces' boxes of the rings, in ring and edge order, and
// sets x1..y2 to the box of them all (x1 > x2 when there is none), `edges` to their number
// and `far` to the largest magnitude of their distances.
template <typename Sum>
void SumPieceBoxes(const std::vector<WalkedRing> &rings, Sum &sum, int64_t &x1, int64_t &y1,
                   int64_t &x2, int64_t &y2, size_t &edges, int64_t &far) {
    x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    edges = 0, far = 0;
    for (const WalkedRing &r : rings) {
        const size_t n = r.v.size();
        edges += n;
        if (!r.d.empty()) {
            for (size_t i = 0; i < n; ++i) {
                const Pt &p = r.v[i], &q = r.v[(i + 1) % n];
                const int64_t d = r.d[i];
                const int64_t lx = std::min(p.x, q.x) - d, hx = std::max(p.x, q.x) + d;
                const int64_t ly = std::min(p.y, q.y) - d, hy = std::max(p.y, q.y) + d;
                sum.Add(hx - lx, hy - ly);
                x1 = std::min(x1, lx), y1 = std::min(y1, ly);
                x2 = std::max(x2, hx), y2 = std::max(y2, hy);
                far = std::max(far, std::abs(d));
            }
            continue;
        }
        if (n == 0) continue;
        // One distance: the edges' boxes reach the vertices' bounds widened by it, and each
        // box is its edge's steps widened by twice it, summed in the same order as above.
        const int64_t d = r.reach, twice = 2 * d;
        far = std::max(far, std::abs(d));
        int32_t lx = r.v[0].x, ly = r.v[0].y, hx = lx, hy = ly;
        for (size_t i = 0; i < n; ++i) {
            const Pt &p = r.v[i], &q = r.v[i + 1 == n ? 0 : i + 1];
            const int64_t w = std::abs(int64_t{q.x} - p.x) + twice;
            const int64_t h = std::abs(int64_t{q.y} - p.y) + twice;
            sum.Add(w, h);
            lx = std::min(lx, p.x), hx = std::max(hx, p.x);
            ly = std::min(ly, p.y), hy = std::max(hy, p.y);
        }
        x1 = std::min(x1, lx - d), y1 = std::min(y1, ly - d);
        x2 = std::max(x2, hx + d), y2 = std::max(y2, hy + d);
    }
}

}  // namespace

bool PiecesOverlapHeavily(const std::vector<WalkedRing> &rings) {
    ExactAreaSum exact;
    int64_t x1, y1, x2, y2, far;
    size_t edges;
    SumPieceBoxes(rings, exact, x1, y1, x2, y2, edges, far);
    if (x1 > x2) return false;
    const long double whole = static_cast<long double>(x2 - x1) * static_cast<long double>(y2 - y1);
    // Every vertex lies within `far` of the box of all pieces, so no side of a piece's box,
    // whatever the sign of its distance, exceeds the box's side plus 4 far.
    const long double side = 4 * static_cast<long double>(far);
    if (WithinExactRange(static_cast<long double>(edges) * (x2 - x1 + side) * (y2 - y1 + side)))
        return static_cast<long double>(exact.Value()) > 8 * whole;
    ExtendedAreaSum extended;
    SumPieceBoxes(rings, extended, x1, y1, x2, y2, edges, far);
    return extended.sum > 8 * whole;
}

}  // namespace sizing_detail
