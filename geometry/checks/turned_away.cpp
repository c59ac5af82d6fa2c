#include "geometry/checks/turned_away.h"

#include <algorithm>
#include <cmath>

#include "geometry/points/wide_int.h"

namespace {

// Differences below 2^14 keep every place and depth below 2^29, every bound below 2^30 and
// the products comparing two bounds below 2^60, in 64 bits; the rule's square times |e|^2
// stays below 2^56. The quad's clip, from the same differences, then never leaves its exact
// spans, and no foot near e is clamped.
constexpr int64_t kNear = int64_t{1} << 14;
constexpr int64_t kPlace = int64_t{1} << 30;

inline int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// floor(sqrt(n)) for 0 <= n < 2^63: the double's root is within a unit, settled in integers.
int64_t FloorRoot(int64_t n) {
    auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

// The span [lo, hi] of the edge's parameter t within bounds f0 + f1 t >= 0, as fractions
// n / m with m > 0.
struct Span {
    int64_t loN = 0, loM = 1, hiN = 1, hiM = 1;

    // False when a bound parallel to the edge leaves nothing.
    bool Bound(int64_t f0, int64_t f1) {
        if (f1 > 0) {
            if (loN * f1 < -f0 * loM) loN = -f0, loM = f1;
        } else if (f1 < 0) {
            if (f0 * hiM < hiN * -f1) hiN = f0, hiM = -f1;
        } else if (f0 < 0) {
            return false;
        }
        return true;
    }
    bool Empty() const { return hiN * loM < loN * hiM; }
};

}  // namespace

TurnedAwayPieces::TurnedAwayPieces(const Segment &e, const Quad &quad, int32_t band) {
    ex_ = e.Dx(), ey_ = e.Dy();
    // The quad runs e's points first, then their shifted copies: p1 -> p2 and p0 -> p3 are the
    // same shift where the far side was not clamped.
    vx_ = int64_t{quad.p[2].x} - quad.p[1].x, vy_ = int64_t{quad.p[2].y} - quad.p[1].y;
    const bool eFirst = (quad.p[0] == Point(e.x1, e.y1) && quad.p[1] == Point(e.x2, e.y2)) ||
                        (quad.p[0] == Point(e.x2, e.y2) && quad.p[1] == Point(e.x1, e.y1));
    if (ex_ == 0 || ey_ == 0 || (Abs64(ex_) | Abs64(ey_) | Abs64(vx_) | Abs64(vy_)) >= kNear ||
        band == 0 || Abs64(band) >= (kNear >> 1) || (Abs64(e.x1) | Abs64(e.y1)) >= kPlace ||
        !eFirst || int64_t{quad.p[3].x} - quad.p[0].x != vx_ ||
        int64_t{quad.p[3].y} - quad.p[0].y != vy_)
        return;
    x0_ = e.x1, y0_ = e.y1;
    const int64_t cross = ex_ * vy_ - ey_ * vx_;
    // The quad's depth beside e, on band's side as the depths are taken.
    const int64_t depth = band > 0 ? -cross : cross;
    if (depth <= 0) return;
    turn_ = cross > 0 ? 1 : -1;
    across_ = depth;
    const int64_t root = FloorRoot(int64_t{band} * band * (ex_ * ex_ + ey_ * ey_));
    // The rule's depth is |band| |e|, between root and root + 1.
    inner_ = std::min(root - 1, depth);
    outer_ = root + 2;
    slack_ = Abs64(ex_) + Abs64(ey_);
    reach_ = 3 * slack_ + Abs64(ex_ * vx_ + ey_ * vy_);
    usable_ = true;
}

// Within the quad a point P = e's start + l E + m V (E = e's direction, V the shift) has l and
// m in [0, 1]; `across` measures l, the depth m, both times the quad's depth. The piece is the
// edge's span in the quad below the rule's depth, its ends rounded to the grid, which moves
// each no more than half of `slack` along e. Along e the places (dot products with E) fall
// from the edge's start to its end (g > 0) for an edge running against e.
//  - Where the span in the quad below `outer` is empty, so is the clip: the rule's cut lies a
//    unit of depth or more from the quad's span, far beyond its floating rounding.
//  - Otherwise let S be the span below `inner`, which the piece holds whatever the rounding
//    of the rule's cut. Where the places of S's ends differ by 2 slack or more, the piece's
//    start lies along e at least as far as its end. Where S's start lies `reach` along,
//    the piece's start lies farther from e's start than its end on either side of it (the
//    quad reaches behind e's start by at most the shift's own place, and rounding once more).
// A foot's distance from e's start, as Segment::Foot rounds it, grows with the distance of
// the point's place from 0 on either side, and is the same on both: the piece's feet do not
// come nearer to e's start from its start to its end, which enclosure turns away.
bool TurnedAwayPieces::Sure(const Segment &edge, int64_t d1, int64_t d2) const {
    if (!usable_) return false;
    const int64_t ax = int64_t{edge.x1} - x0_, ay = int64_t{edge.y1} - y0_;
    const int64_t bx = int64_t{edge.x2} - x0_, by = int64_t{edge.y2} - y0_;
    if ((Abs64(ax) | Abs64(ay) | Abs64(bx) | Abs64(by)) >= kNear) return false;
    const int64_t l1 = turn_ * (ax * vy_ - ay * vx_), l2 = turn_ * (bx * vy_ - by * vx_);
    // Wholly before the quad's start side or past its end side.
    if ((l1 < 0 && l2 < 0) || (l1 > across_ && l2 > across_)) return true;
    Span span;
    if (!span.Bound(l1, l2 - l1) || !span.Bound(across_ - l1, l1 - l2) || !span.Bound(d1, d2 - d1))
        return true;
    Span outer = span;
    if (!outer.Bound(outer_ - d1, d1 - d2) || outer.Empty()) return true;
    const int64_t a1 = ex_ * ax + ey_ * ay, g = a1 - (ex_ * bx + ey_ * by);
    if (g <= 0 || !span.Bound(inner_ - d1, d1 - d2) || span.Empty()) return false;
    return (a1 - reach_) * span.loM >= g * span.loN &&
           WideInt::Product(span.hiN * span.loM - span.loN * span.hiM, g) >=
               WideInt::Product(2 * slack_ * span.loM, span.hiM);
}
