// The general construction of the sizing (see sizing_internal.h): the offset rings of walked
// rings merged in one go, or, where their pieces overlap heavily, bands of consecutive edges
// merged a few at a time and joined pairwise. A corner piece at an acute corner (or a fold
// back) is cut by the corner square of half-size a around its input vertex: the four sides of
// the square clip it in the order right, left, top, bottom, each meeting taken on the line of
// the clipped edge, not on the rounded chord.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/outline/lone_ring_order.h"
#include "geometry/outline/lone_rings.h"
#include "geometry/outline/sizing_internal.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"
#include "geometry/points/vertex_predicates.h"
#include "geometry/points/wide_int.h"

namespace sizing_detail {

namespace {

// SignedArea2 of the ring of the n vertices from v on, with its box (as RingBox gives it) set
// to `box` in the same pass.
long double SignedArea2AndBox(const Pt *v, size_t n, Box &box) {
    long double s = 0;
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (size_t i = 0; i < n; ++i) {
        const Pt &a = v[i], &b = v[i + 1 == n ? 0 : i + 1];
        s += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
        x1 = std::min(x1, a.x), x2 = std::max(x2, a.x);
        y1 = std::min(y1, a.y), y2 = std::max(y2, a.y);
    }
    box = Box(x1, y1, x2, y2);
    return s;
}

Pt Start(const Segment &s) {
    return Pt{s.x1, s.y1};
}
Pt End(const Segment &s) {
    return Pt{s.x2, s.y2};
}

// An edge moved by its distance, with its slope as vertex_detail::SimpleSlope classes it:
// both corners of the edge meet it with their other edge, and the meeting of two edges along
// axes and diagonals takes their slopes.
struct MovedEdge {
    Segment s;
    int slope = 3;
};

// MeetRounded of two moved edges, from their slopes as MoveEdges took them.
inline bool MeetRounded(const MovedEdge &a, const MovedEdge &b, int32_t &x, int32_t &y) {
    if (a.slope != 3 && b.slope != 3)
        return vertex_detail::MeetSimple(a.s, a.slope, b.s, b.slope, x, y);
    return vertex_detail::MeetThroughIntersection(a.s, b.s, x, y);
}

// A vertex of a polygon being clipped, with the line its outgoing edge runs on: meeting
// points are taken on that line, not on the rounded chord between two vertices.
struct ClipVertex {
    Pt p;
    Segment line;
};

// A corner piece being cut, held without allocation: a piece starts with at most five
// vertices, and a clip at most doubles them (each edge gives at most two), so four clips
// leave at most 80.
struct ClipPolygon {
    static constexpr size_t kCapacity = 80;
    ClipVertex v[kCapacity];
    size_t n = 0;
    void Push(const ClipVertex &c) { v[n++] = c; }
};

// Whether p lies on the kept side of one side of the corner square; `side` 0..3 keeps
// x <= c, x >= c, y <= c, y >= c.
template <int side>
bool InsideSide(const Pt &p, int32_t c) {
    if constexpr (side == 0) return p.x <= c;
    if constexpr (side == 1) return p.x >= c;
    if constexpr (side == 2) return p.y <= c;
    return p.y >= c;
}

// Where `line` (the line of a clipped edge ending at b) meets the line of the square's side
// at c; b's coordinate along the side when the two are parallel.
template <int side>
inline __attribute__((always_inline)) Pt SideMeet(const Segment &line, int32_t c, const Pt &b) {
    int32_t along;
    if constexpr (side < 2) return Pt{c, MeetRoundedAxis(line, true, c, along) ? along : b.y};
    return Pt{MeetRoundedAxis(line, false, c, along) ? along : b.x, c};
}

// Clips the polygon against one side of the corner square (see InsideSide). False, with
// `out` untouched, when every vertex lies inside: the clip would only start the same cycle
// one vertex later, and CutBySquare reads the cycle from V.
template <int side>
bool ClipSide(const ClipPolygon &poly, int32_t c, const Segment &sideLine, ClipPolygon &out) {
    auto inside = [c](const Pt &p) { return InsideSide<side>(p, c); };
    const size_t n = poly.n;
    size_t outside = 0;
    while (outside < n && inside(poly.v[outside].p)) ++outside;
    if (outside == n) return false;
    auto meet = [c](const ClipVertex &a, const Pt &b) { return SideMeet<side>(a.line, c, b); };
    out.n = 0;
    bool inb = inside(poly.v[0].p);
    for (size_t i = 0; i < n; ++i) {
        const ClipVertex &a = poly.v[i];
        const ClipVertex &b = poly.v[i + 1 == n ? 0 : i + 1];
        const bool ina = inb;
        inb = inside(b.p);
        if (ina && inb) {
            out.Push(b);
        } else if (ina) {
            out.Push({meet(a, b.p), sideLine});
        } else if (inb) {
            out.Push({meet(a, b.p), a.line});
            out.Push(b);
        }
    }
    return true;
}

// Cuts the corner piece polygon `poly` (starting at the input vertex V) by the square of
// half-size a around V and appends to `chain` (not empty) its vertices after V up to V again,
// each unless it repeats the chain's last. `poly` and `spare` are scratch.
void CutBySquare(ClipPolygon &poly, ClipPolygon &spare, const Pt &V, int32_t a,
                 std::vector<Pt> &chain) {
    const int32_t left = ClampCoord(int64_t{V.x} - a), right = ClampCoord(int64_t{V.x} + a);
    const int32_t bottom = ClampCoord(int64_t{V.y} - a), top = ClampCoord(int64_t{V.y} + a);
    // Skipping a side that cuts nothing keeps the cycle but not where it starts, which only
    // V, met once on it, may decide: a square clamped onto V's line could put V there twice.
    const bool mayPass = left < V.x && V.x < right && bottom < V.y && V.y < top;
    ClipPolygon *from = &poly, *to = &spare;
    // After ClipSide from *from into *to, told whether it clipped.
    auto step = [&](bool clipped) {
        if (!clipped) {
            if (mayPass) return;
            to->n = 0;
            for (size_t k = 1; k < from->n; ++k) to->Push(from->v[k]);
            if (from->n) to->Push(from->v[0]);
        }
        std::swap(from, to);
    };
    step(ClipSide<0>(*from, right, Segment(right, bottom, right, top), *to));
    step(ClipSide<1>(*from, left, Segment(left, bottom, left, top), *to));
    step(ClipSide<2>(*from, top, Segment(left, top, right, top), *to));
    step(ClipSide<3>(*from, bottom, Segment(left, bottom, right, bottom), *to));
    const ClipPolygon &cut = *from;
    size_t at = 0;
    while (at < cut.n && cut.v[at].p != V) ++at;
    for (size_t k = 1; k < cut.n; ++k) {
        const Pt &p = cut.v[(at + k) % cut.n].p;
        if (p == V) break;
        if (chain.back() != p) chain.push_back(p);
    }
}

// Appends p to the chain unless it repeats the chain's last, as CutBySquare does.
inline __attribute__((always_inline)) void PushNew(std::vector<Pt> &chain, const Pt &p) {
    if (chain.back() != p) chain.push_back(p);
}

// The cut of the acute corner piece V, E1, T, E2 (E1 ending the moved edge ep, T on en,
// which E2 starts) when only T lies outside the square, beyond the single side `side` at c:
// that side's clip alone cuts, replacing T by where ep and en meet the side, and the others
// pass. Appends what CutBySquare would, from the same meeting points; false, with `chain`
// untouched, when another side would cut too. `square` holds each side's c.
template <int side>
bool CutOneSide(const Pt &T, const MovedEdge &ep, const MovedEdge &en, const Pt &E2,
                const int32_t (&square)[4], std::vector<Pt> &chain) {
    const int32_t c = square[side];
    const Pt M1 = SideMeet<side>(ep.s, c, T), M2 = SideMeet<side>(en.s, c, E2);
    auto others = [&](const Pt &p) {
        return (side == 0 || InsideSide<0>(p, square[0])) &&
               (side == 1 || InsideSide<1>(p, square[1])) &&
               (side == 2 || InsideSide<2>(p, square[2])) &&
               (side == 3 || InsideSide<3>(p, square[3]));
    };
    if (!others(M1) || !others(M2)) return false;
    PushNew(chain, M1);
    PushNew(chain, M2);
    PushNew(chain, E2);
    return true;
}

// The same when T lies beyond the x side sx (0 or 1) and the y side sy (2 or 3): sx cuts
// first, replacing T by M1 on ep and M2 on en; then sy cuts whichever of them lies beyond
// it, along the same line (P1, P2), or along sx's side for the edge M1 M2, which meets sy's
// side at the square's corner C. False when sx's cut leaves M1 or M2 beyond another side.
template <int sx, int sy>
bool CutTwoSides(const Pt &T, const MovedEdge &ep, const MovedEdge &en, const Pt &E2,
                 const int32_t (&square)[4], std::vector<Pt> &chain) {
    constexpr int ox = sx ^ 1, oy = sy ^ 1;
    const int32_t cx = square[sx], cy = square[sy];
    const Pt M1 = SideMeet<sx>(ep.s, cx, T), M2 = SideMeet<sx>(en.s, cx, E2);
    if (!InsideSide<ox>(M1, square[ox]) || !InsideSide<ox>(M2, square[ox]) ||
        !InsideSide<oy>(M1, square[oy]) || !InsideSide<oy>(M2, square[oy]))
        return false;
    const bool in1 = InsideSide<sy>(M1, cy), in2 = InsideSide<sy>(M2, cy);
    PushNew(chain, in1 ? M1 : SideMeet<sy>(ep.s, cy, M1));
    if (in1 != in2) PushNew(chain, Pt{cx, cy});
    PushNew(chain, in2 ? M2 : SideMeet<sy>(en.s, cy, E2));
    PushNew(chain, E2);
    return true;
}

// CutBySquare's cut of the acute corner piece V, E1, T, E2 without its polygons, in the
// common case: V strictly inside the square of half-size a, E1 and E2 in it and apart from
// V, and T beyond one side or one corner. False, with `chain` untouched, otherwise.
bool CutAtFewSides(const Pt &V, const Pt &E1, const Pt &T, const Pt &E2, const MovedEdge &ep,
                   const MovedEdge &en, int32_t a, std::vector<Pt> &chain) {
    const int32_t left = ClampCoord(int64_t{V.x} - a), right = ClampCoord(int64_t{V.x} + a);
    const int32_t bottom = ClampCoord(int64_t{V.y} - a), top = ClampCoord(int64_t{V.y} + a);
    // As in CutBySquare: with V strictly inside, sides that cut nothing leave the cycle alone;
    // E1 and E2 apart from V keep V met once, ending the cut piece.
    if (!(left < V.x && V.x < right && bottom < V.y && V.y < top)) return false;
    if (E1 == V || E2 == V) return false;
    // Both ends tested at once, without a branch per comparison.
    auto in = [&](const Pt &p) {
        return (left <= p.x) & (p.x <= right) & (bottom <= p.y) & (p.y <= top);
    };
    if (!(in(E1)&in(E2))) return false;
    const int32_t square[4] = {right, left, top, bottom};
    const int bx = T.x > right ? 0 : T.x < left ? 1 : -1;
    const int by = T.y > top ? 2 : T.y < bottom ? 3 : -1;
    if (bx < 0 && by < 0) return false;
    if (by < 0)
        return bx == 0 ? CutOneSide<0>(T, ep, en, E2, square, chain)
                       : CutOneSide<1>(T, ep, en, E2, square, chain);
    if (bx < 0)
        return by == 2 ? CutOneSide<2>(T, ep, en, E2, square, chain)
                       : CutOneSide<3>(T, ep, en, E2, square, chain);
    if (bx == 0)
        return by == 2 ? CutTwoSides<0, 2>(T, ep, en, E2, square, chain)
                       : CutTwoSides<0, 3>(T, ep, en, E2, square, chain);
    return by == 2 ? CutTwoSides<1, 2>(T, ep, en, E2, square, chain)
                   : CutTwoSides<1, 3>(T, ep, en, E2, square, chain);
}

// Appends to `rings` as a new ring the n vertices from v on without those that lie on the
// straight way between their neighbours, unless fewer than three would be left, when it
// appends them all; reversed with `reversed`. Returns the box of what it appended: taken as
// the vertices are written, it spares the ring a pass of its own.
Box AppendStraightDropped(const Pt *v, size_t n, bool reversed, RingSet &rings) {
    const size_t from = rings.pts.size();
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    auto keep = [&](const Pt &p) {
        rings.pts.push_back(p);
        x1 = std::min(x1, p.x), x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
    };
    Pt a = n ? v[n - 1] : Pt{};  // the last vertex kept; before any, the ring's last
    for (size_t i = 0; i < n; ++i) {
        const Pt &p = v[i], &b = v[i + 1 == n ? 0 : i + 1];
        const int64_t ux = int64_t{p.x} - a.x, uy = int64_t{p.y} - a.y;
        const int64_t wx = int64_t{b.x} - p.x, wy = int64_t{b.y} - p.y;
        // The steps are two sides of the triangle a, p, b.
        const bool parallel = CrossIsZero(ux, uy, wx, wy);
        // Parallel steps run the same way exactly when a coordinate steps the same strict
        // way in both: each product ux * wx, uy * wy has the sign of their dot product or is 0.
        if (parallel &&
            ((ux > 0 && wx > 0) || (ux < 0 && wx < 0) || (uy > 0 && wy > 0) || (uy < 0 && wy < 0)))
            continue;
        keep(p);
        a = p;
    }
    if (rings.pts.size() - from < 3) {
        rings.pts.resize(from);
        x1 = y1 = INT32_MAX, x2 = y2 = INT32_MIN;
        for (size_t i = 0; i < n; ++i) keep(v[i]);
    }
    if (reversed)
        std::reverse(rings.pts.begin() + static_cast<std::ptrdiff_t>(from), rings.pts.end());
    rings.EndRing();
    return Box(x1, y1, x2, y2);
}

// The signs of cross and dot products of steps between the vertices of one ring: with the
// ring's box less than 2^31 wide and high (`small`) every step lies within int32 and plain
// 64-bit products are exact, without the range tests of CrossSign and DotSign.
struct StepSigns {
    bool small;
    int Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) const {
        if (!small) return CrossSign(ax, ay, bx, by);
        const int64_t c = ax * by - ay * bx;
        return (c > 0) - (c < 0);
    }
    int Dot(int64_t ax, int64_t ay, int64_t bx, int64_t by) const {
        if (!small) return DotSign(ax, ay, bx, by);
        const int64_t c = ax * bx + ay * by;
        return (c > 0) - (c < 0);
    }
};

// Builds offset chains and bands for the walked rings of one sizing.
class OffsetBuilder {
  public:
    OffsetBuilder(int32_t square, bool cut) : square_(square), cut_(cut) {}

    // Sets moved_ to the ring's edges, each moved by its distance: every edge serves two
    // corners, and its move (a square root and a division when slanted) and slope are taken
    // once.
    __attribute__((always_inline)) void MoveEdges(const WalkedRing &r) const {
        const size_t n = r.v.size();
        // Only grown: the first n are the ring's, and a resize per ring would clear the rest.
        if (moved_.size() < n) moved_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const Pt &A = r.v[i], &B = r.v[i + 1 == n ? 0 : i + 1];
            moved_[i] = {Segment(A.x, A.y, B.x, B.y).Shifted(r.Distance(i)),
                         vertex_detail::SimpleSlope(int64_t{B.x} - A.x, int64_t{B.y} - A.y)};
        }
    }

    // Appends to `chain` the offset chain at vertex i of the ring whose edges MoveEdges moved
    // last: from the end of the moved incoming edge to the start of the moved outgoing edge.
    // With `toVertex` the chain stops at the input vertex instead (the end of a band).
    void Corner(const WalkedRing &r, size_t i, bool toVertex, std::vector<Pt> &chain,
                bool fast = false) const {
        const size_t n = r.v.size();
        const size_t ip = i == 0 ? n - 1 : i - 1, in = i + 1 == n ? 0 : i + 1;
        const Pt S = r.v[ip], V = r.v[i], N = r.v[in];
        const MovedEdge &ep = moved_[ip];
        const MovedEdge &en = moved_[i];
        const Pt E1 = End(ep.s), E2 = Start(en.s);
        const int64_t sx = int64_t{S.x} - V.x, sy = int64_t{S.y} - V.y;
        const int64_t nx = int64_t{N.x} - V.x, ny = int64_t{N.y} - V.y;
        const int turn = signs_.Cross(nx, ny, sx, sy);
        const int dot = signs_.Dot(sx, sy, nx, ny);
        if (turn < 0 && fast) {
            // A right turn where neither moved edge runs past the other's line: the moved
            // edges meet, and the kite between their meeting point and the vertex lies in
            // both edge pieces, so leaving it out changes no union (see MeetingVertices).
            int32_t tx = E1.x, ty = E1.y;
            MeetRounded(ep, en, tx, ty);
            chain.push_back(Pt{tx, ty});
            return;
        }
        chain.push_back(E1);
        if (turn < 0) {
            // A right turn: the two edge pieces overlap; their sides meet at the vertex.
            chain.push_back(V);
            if (!toVertex) chain.push_back(E2);
            return;
        }
        if (turn == 0 && dot <= 0) {
            // Straight on: the moved edges join end to start.
            if (toVertex) {
                if (E2 != E1) chain.push_back(E2);
                chain.push_back(V);
            } else {
                chain.push_back(E2);
            }
            return;
        }
        if (turn == 0) {
            FoldBack(V, sx, sy, ep, en, chain);
        } else {
            int32_t tx = E1.x, ty = E1.y;
            MeetRounded(ep, en, tx, ty);
            const Pt T{tx, ty};
            if (dot > 0 && cut_) {
                if (CutAcute(V, T, ep, en, chain)) {
                    if (toVertex) chain.push_back(V);
                    return;
                }
            } else {
                // A wide corner keeps its miter, unless rounded moves of nearly parallel
                // edges put T far beyond where the miter can lie, or behind the end of the
                // moved incoming edge or the start of the moved outgoing one: then E1, T, E2
                // would fold back into a spike that counts against the pieces.
                const long double reach =
                    std::max(r.Distance(ip), r.Distance(i)) * static_cast<long double>(kSqrt2) + 2;
                const long double dx = static_cast<long double>(T.x) - V.x;
                const long double dy = static_cast<long double>(T.y) - V.y;
                const bool ahead =
                    DotSign(int64_t{T.x} - E1.x, int64_t{T.y} - E1.y, -sx, -sy) >= 0 &&
                    DotSign(int64_t{E2.x} - T.x, int64_t{E2.y} - T.y, nx, ny) >= 0;
                const bool withT = ahead && (dot > 0 || dx * dx + dy * dy <= reach * reach);
                // Taken as CutBySquare takes a cut piece (E1, T, E2 up to V), without its
                // array: after E1, the chain's last, only T can add a vertex before E2, which
                // follows whether the piece reaches V or not.
                const Pt M = withT ? T : E2;
                if (E1 != V && M != V && M != E1) {
                    chain.push_back(M);
                    if (M != E2) chain.push_back(E2);
                } else if (E1 != E2) {
                    chain.push_back(E2);
                }
                if (toVertex) chain.push_back(V);
                return;
            }
        }
        if (chain.back() != E2) chain.push_back(E2);
        if (toVertex) chain.push_back(V);
    }

    // Corner's cut of the ring folding back on itself at V (its step back from V (sx, sy)):
    // the half of the corner square ahead of the fold. Out of line: a rare case, whose clip
    // polygons and square root would otherwise widen the frame of every corner.
    __attribute__((noinline)) void FoldBack(const Pt &V, int64_t sx, int64_t sy,
                                            const MovedEdge &ep, const MovedEdge &en,
                                            std::vector<Pt> &chain) const {
        const Pt E1 = End(ep.s), E2 = Start(en.s);
        const long double len =
            std::sqrt(static_cast<long double>(sx) * sx + static_cast<long double>(sy) * sy);
        const long double reach = 2.0L * square_;
        const int64_t fx = RoundHalfAway(-sx * reach / len), fy = RoundHalfAway(-sy * reach / len);
        const Pt F1{ClampCoord(E1.x + fx), ClampCoord(E1.y + fy)};
        const Pt F2{ClampCoord(E2.x + fx), ClampCoord(E2.y + fy)};
        clip_.n = 0;
        clip_.Push({V, Segment(V.x, V.y, E1.x, E1.y)});
        clip_.Push({E1, ep.s});
        clip_.Push({F1, Segment(F1.x, F1.y, F2.x, F2.y)});
        clip_.Push({F2, en.s});
        clip_.Push({E2, Segment(E2.x, E2.y, V.x, V.y)});
        CutBySquare(clip_, spare_, V, square_, chain);
    }

    // Corner's cut of the acute corner at V, whose moved edges meet at T, by the corner square
    // instead of running out to T. True when the cut ends at the start of the moved outgoing
    // edge, as CutAtFewSides leaves it.
    bool CutAcute(const Pt &V, const Pt &T, const MovedEdge &ep, const MovedEdge &en,
                  std::vector<Pt> &chain) const {
        const Pt E1 = End(ep.s), E2 = Start(en.s);
        if (CutAtFewSides(V, E1, T, E2, ep, en, square_, chain)) return true;
        clip_.n = 0;
        clip_.Push({V, Segment(V.x, V.y, E1.x, E1.y)});
        clip_.Push({E1, ep.s});
        clip_.Push({T, en.s});
        clip_.Push({E2, Segment(E2.x, E2.y, V.x, V.y)});
        CutBySquare(clip_, spare_, V, square_, chain);
        return false;
    }

    // The closed offset ring of the whole walked ring; the right turns set in `meet` (see
    // MeetingVertices; empty for none) take the moved edges' meeting point instead of the
    // detour through the vertex. Moved edges that run straight on through a corner's end
    // are joined. Appended to `rings` as its last ring, reversed with `reversed`; returns
    // the ring's box.
    Box OffsetRing(const WalkedRing &r, StepSigns signs, const std::vector<char> &meet,
                   bool reversed, RingSet &rings) const {
        std::vector<Pt> &built = built_;
        built.clear();
        signs_ = signs;
        MoveEdges(r);
        for (size_t i = 0; i < r.v.size(); ++i)
            Corner(r, i, false, built, !meet.empty() && meet[i]);
        return AppendStraightDropped(built.data(), DropRepeatedVertices(built.data(), built.size()),
                                     reversed, rings);
    }

    // The bands of runs of at most `maxEdges` consecutive edges, each closed ring appended
    // to `out`.
    void Bands(const WalkedRing &r, size_t maxEdges, PointList &out) const {
        const size_t n = r.v.size();
        std::vector<Pt> band;
        signs_ = StepSigns{false};
        MoveEdges(r);
        for (size_t s = 0; s < n; s += maxEdges) {
            const size_t t = std::min(n, s + maxEdges);  // edges s .. t - 1
            band.clear();
            band.push_back(Start(moved_[s].s));
            for (size_t e = s; e < t; ++e) Corner(r, (e + 1) % n, e + 1 == t, band);
            for (size_t k = t; k-- > s;) band.push_back(r.v[k]);
            AddRing(out, band);
        }
    }

  private:
    int32_t square_;
    bool cut_;
    // The moved edges of the ring at hand, and how its turns are read.
    mutable std::vector<MovedEdge> moved_;
    mutable StepSigns signs_{false};
    // Scratch of Corner, kept to spare an allocation per corner.
    mutable ClipPolygon clip_, spare_;
    mutable std::vector<Pt> built_;
};

// The right turns of the walked ring that may take the moved edges' meeting point T, or none
// (an empty answer). A right turn may when both its edges are longer than the stretches their
// moved copies lose at their two ends, a * tan(turn / 2) at each right turn (with two units to
// spare for rounding): then the kite V, E1, T, E2 there lies in both its edge pieces. The
// offset ring through the meeting points of a set K of right turns winds (ring's winding +
// pieces - kites of K), and wherever it counts kites it counts more pieces: a point in the
// kites of the vertices K' of K lies in the pieces of every edge meeting K', which are one
// more than K' for each run of consecutive vertices in K' when K' is not the whole ring;
// when it is, every edge is long and the kites of a whole ring share no point. So the ring
// still winds at least one exactly where the material or a piece is when growing, and, taken
// reversed for shrinking, at most zero wherever a piece of the complement reaches, whichever
// vertices take their meeting point.
// `meet` and `loss` are the caller's scratch, kept across rings to spare their allocations.
void MeetingVertices(const WalkedRing &r, StepSigns signs, std::vector<char> &meet,
                     std::vector<long double> &loss) {
    const size_t n = r.v.size();
    meet.clear();
    // Meeting points of edges moved by different amounts lie elsewhere.
    for (int32_t d : r.d)
        if (d != r.d[0]) return;
    const int32_t reach = r.Distance(0);
    // Sized at the first right turn: a ring turning only left needs neither.
    bool sized = false, any = false;
    // The step into vertex i, carried over from the step out of the one before.
    int64_t stepX = n ? int64_t{r.v[0].x} - r.v[n - 1].x : 0;
    int64_t stepY = n ? int64_t{r.v[0].y} - r.v[n - 1].y : 0;
    for (size_t i = 0; i < n; ++i) {
        const Pt &V = r.v[i], &N = r.v[i + 1 == n ? 0 : i + 1];
        const int64_t ux = stepX, uy = stepY;
        const int64_t wx = int64_t{N.x} - V.x, wy = int64_t{N.y} - V.y;
        stepX = wx, stepY = wy;
        // A left turn grows its corner; straight on and a fold back lose nothing.
        if (signs.Cross(ux, uy, wx, wy) >= 0) continue;
        if (!sized) {
            loss.assign(n, 0);  // a * tan(turn / 2) at each right turn
            meet.assign(n, 0);
            sized = true;
        }
        const long double lu =
            std::sqrt(static_cast<long double>(ux) * ux + static_cast<long double>(uy) * uy);
        const long double lw =
            std::sqrt(static_cast<long double>(wx) * wx + static_cast<long double>(wy) * wy);
        const long double cross =
            std::fabs(static_cast<long double>(ux) * wy - static_cast<long double>(uy) * wx);
        const long double den =
            lu * lw + (static_cast<long double>(ux) * wx + static_cast<long double>(uy) * wy);
        if (!(den > 0)) {
            loss[i] = HUGE_VALL;
            continue;
        }
        loss[i] = reach * (cross / den);
        meet[i] = 1;
        any = true;
    }
    if (!any) {
        meet.clear();
        return;
    }
    auto longEdge = [&](size_t i) {
        const size_t j = i + 1 == n ? 0 : i + 1;
        const Pt &A = r.v[i], &B = r.v[j];
        const long double dx = static_cast<long double>(B.x) - A.x;
        const long double dy = static_cast<long double>(B.y) - A.y;
        const long double need = loss[i] + loss[j] + 2;
        return dx * dx + dy * dy > need * need;
    };
    any = false;
    bool before = longEdge(n - 1);  // the edge ending at vertex i
    for (size_t i = 0; i < n; ++i) {
        const bool after = longEdge(i);
        meet[i] = meet[i] && before && after;
        any = any || meet[i];
        before = after;
    }
    if (!any) meet.clear();
}

}  // namespace

namespace {

// The union of the pieces, built from bands a few at a time and joined pairwise.
void UnionOfBands(const std::vector<WalkedRing> &rings, const std::vector<char> &fill,
                  const OffsetBuilder &builder, PointList &u) {
    constexpr int32_t kLeafPoints = 512;
    constexpr size_t kBandEdges = 64;
    std::vector<PointList> level;
    PointList leaf;
    auto flush = [&] {
        if (!leaf.head) return;
        level.emplace_back();
        MergeInto(leaf, level.back(), MergeOp::OR1);
    };
    for (size_t i = 0; i < rings.size(); ++i) {
        if (fill[i]) {
            // The whole region closes up: it is one piece.
            AddReversedRing(leaf, std::vector<Pt>(rings[i].v.begin(), rings[i].v.end()));
        } else {
            builder.Bands(rings[i], kBandEdges, leaf);
        }
        if (leaf.points >= kLeafPoints) flush();
    }
    flush();
    JoinPairwise(level, u);
}

}  // namespace

void SizeWalked(std::vector<WalkedRing> &walked, RingSet &store, bool grow, int32_t square,
                bool cut, PointList &output, PieceOverlap overlap) {
    const OffsetBuilder builder(square, cut);
    // A region that the sizing closes up entirely (a hole when growing, a polygon when
    // shrinking) whose box is no wider than twice the amount in some direction vanishes
    // whatever its shape: it is filled instead of sized, which keeps huge amounts cheap.
    std::vector<char> fill(walked.size(), 0);
    // Of each ring, whether its box is less than 2^31 wide and high (see StepSigns).
    std::vector<char> small(walked.size(), 0);
    for (size_t i = 0; i < walked.size(); ++i) {
        const WalkedRing &r = walked[i];
        Box box;
        const long double area2 = SignedArea2AndBox(r.v.begin(), r.v.size(), box);
        const int64_t width = int64_t{box.x2} - box.x1, height = int64_t{box.y2} - box.y1;
        small[i] = std::max(width, height) < (int64_t{1} << 31);
        if (area2 >= 0) continue;
        const int64_t least = std::min(width, height);
        int32_t reach = r.d.empty() ? r.reach : INT32_MAX;
        for (int32_t d : r.d) reach = std::min(reach, d);
        if (least <= 2 * int64_t{reach}) fill[i] = 1;
    }
    PointList list, result;
    if (overlap == PieceOverlap::Light || !PiecesOverlapHeavily(walked)) {
        // Grow: inside the offset rings (winding >= 1), which count the material too (see
        // sizing_internal.h; for rings whose offset runs through the meeting points, see
        // MeetingVertices). Shrink: inside the offset rings of the complement, taken reversed: they
        // wind (material) - (pieces of the complement), by the same argument on the
        // complement.
        // Room for four points a vertex, more than the corners of common layouts take (acute
        // triangles about three): grown ring by ring, the array would be copied into fresh
        // ones about twice over, and room never written costs no memory.
        RingSet rings;
        size_t vertices = 0;
        for (const WalkedRing &r : walked) vertices += r.v.size();
        rings.pts.reserve(4 * vertices);
        rings.ends.reserve(walked.size());
        std::vector<Box> boxes;
        boxes.reserve(walked.size());
        std::vector<char> meet;
        std::vector<long double> loss;
        for (size_t i = 0; i < walked.size(); ++i) {
            if (fill[i]) continue;
            const StepSigns signs{small[i] != 0};
            MeetingVertices(walked[i], signs, meet, loss);
            boxes.push_back(builder.OffsetRing(walked[i], signs, meet, !grow, rings));
        }
        std::vector<WalkedRing>().swap(walked);
        store = RingSet();
        std::vector<char>().swap(fill);
        // A simple counter-clockwise ring that no other comes near is what the merge would
        // make of it, unless leaving it out changes how the merge rounds the rest.
        std::vector<char> apart;
        MarkApart(boxes, apart);
        std::vector<Box>().swap(boxes);
        // Lone rings running clockwise wind -1 alone: the merge leaves nothing of them.
        std::vector<size_t> lone, vanishing;
        rings.straight.assign(rings.Size(), 0);
        for (size_t k = 0; k < rings.Size(); ++k) {
            bool straight = false;
            const SimpleRing way =
                apart[k] ? SimpleRingWay(rings.Data(k), rings.Count(k), &straight) : SimpleRing::No;
            rings.straight[k] = straight;
            if (way == SimpleRing::CounterClockwise)
                lone.push_back(k);
            else if (way == SimpleRing::Clockwise)
                vanishing.push_back(k);
            else
                AddRing(list, rings.Data(k), rings.Count(k));
        }
        std::vector<char>().swap(apart);
        // The merge rounds by the highest angle class of its input.
        AngleClass loneClass = AngleClass::Manhattan;
        for (const std::vector<size_t> *set : {&lone, &vanishing})
            for (size_t k : *set) {
                if (loneClass == AngleClass::AnyAngle) break;
                loneClass = std::max(loneClass, RingClass(rings.Data(k), rings.Count(k), false));
            }
        if (list.head && loneClass > list.Classify()) {
            for (size_t k : lone) AddRing(list, rings.Data(k), rings.Count(k));
            for (size_t k : vanishing) AddRing(list, rings.Data(k), rings.Count(k));
            lone.clear();
        }
        // The merge needs of the offset rings only the lone ones, which go in among its
        // rings after it; the rest are its nodes now. AddRing repeats no vertex.
        if (list.head) {
            KeepRings(rings, lone);
            MergeInto(list, result, MergeOp::OR1, RepeatedVertices::None);
        }
        AddInMergeOrder(rings, lone, result, output);
        return;
    } else {
        PointList u, m;
        UnionOfBands(walked, fill, builder, u);
        // The material, its rings as they came (a shrinking walk runs them backward).
        for (const WalkedRing &r : walked) {
            if (grow)
                AddRing(m, r.v.begin(), r.v.size());
            else
                AddReversedRing(m, std::vector<Pt>(r.v.begin(), r.v.end()));
        }
        if (grow) {
            list.Append(m);
            list.Append(u);
            MergeInto(list, result, MergeOp::OR1);
        } else {
            u.SetFlags(PointNode::SecondInput);
            list.Append(m);
            list.Append(u);
            MergeInto(list, result, MergeOp::DIFF);
        }
    }
    output.Append(result);
}

}  // namespace sizing_detail
