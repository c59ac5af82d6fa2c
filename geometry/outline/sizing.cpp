// Glossary:
//   material      the region the rings enclose; it lies left of every edge (filled rings run
//                 counter-clockwise, holes clockwise).
//   walk          a ring's vertices in the order sizing takes them: forward when growing, so
//                 that the side being grown is right of every edge; backward when shrinking,
//                 so that the complement is the material being grown.
//   edge piece    the quadrilateral between a walked edge and its copy moved right by the
//                 amount.
//   corner piece  at a vertex where the walk turns left: the quadrilateral between the input
//                 vertex, the two moved edge ends and their meeting point (the miter), cut by
//                 the corner square when the angle is acute.
//   offset ring   the closed chain the pieces of a ring leave once their shared sides cancel:
//                 moved edges, corner pieces at left turns, and at right turns a detour
//                 through the input vertex (moved end, vertex, next moved start).
//   band          a closed ring bounding the pieces of a run of consecutive edges: their
//                 offset chain, then back along the input edges.
//
// Growing is the union of the material with every piece. As a chain, a ring's offset ring is
// the ring plus the boundaries of its pieces, so its winding is the ring's plus the pieces
// covering a point, and the offset rings of all rings together wind (material) + (pieces).
// No piece counts below zero inside the material: an edge piece is a parallelogram (both
// ends move by one rounded vector, on one side of the edge), and a corner piece lies between
// the vertex's two moved-edge ends, whose directions stand a right angle away from the
// material's wedge at the vertex on either side, far more than a unit of rounding at a >= 1
// can turn. So the offset rings alone wind at least 1 exactly on the material and the
// pieces, and one merge of them is the result: the material itself never joins it. When the
// pieces overlap heavily (amounts large against the layout) the union is built instead from
// bands, a few at a time, and the partial unions joined pairwise, so that no merge sees more
// than a few crossings per edge.
#include "geometry/outline/sizing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/area_sum.h"
#include "geometry/outline/lone_rings.h"
#include "geometry/outline/polygon_repair.h"
#include "geometry/points/packed_list.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/vertex_predicates.h"
#include "geometry/points/wide_int.h"

namespace {

constexpr uint16_t kVisited = PointNode::Visited;
constexpr uint16_t kMarked = PointNode::Marked;

// |amount| as an int32 (INT32_MIN, which has no magnitude in 32 bits, counts as INT32_MAX).
int32_t Magnitude(int32_t amount) {
    if (amount == INT32_MIN) return INT32_MAX;
    return amount < 0 ? -amount : amount;
}

using Pt = Point;

// The n items from p on, held elsewhere.
template <class T>
struct RunView {
    const T *p = nullptr;
    size_t n = 0;
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    const T &operator[](size_t i) const { return p[i]; }
    const T *begin() const { return p; }
    const T *end() const { return p + n; }
};
using RingView = RunView<Pt>;

// A ring in walk order with the distance each edge (v[i] -> v[i + 1]) moves by: `reach`, or
// d[i] when the edges move by different distances (d stays empty otherwise, sparing an array
// per ring where nearly every ring has one distance). The vertices are ring `ring` of the
// RingSet that holds the walk (see Walk and Settle), the distances held by the walk's caller.
// Views only, 40 bytes: a sizing holds one per ring of its input.
struct WalkedRing {
    RingView v;
    RunView<int32_t> d;
    uint32_t ring = 0;
    int32_t reach = 0;
    int32_t Distance(size_t i) const { return d.empty() ? reach : d[i]; }
};

// Rings one after another in one array, ring k from pts[Begin(k)] up to pts[ends[k]]: the
// rings of a sizing take a few allocations between them instead of one each.
struct RingSet {
    std::vector<Pt> pts;
    std::vector<size_t> ends;
    // Of each ring found simple: whether a vertex lies on the line of its neighbours.
    std::vector<char> straight;
    size_t Size() const { return ends.size(); }
    size_t Begin(size_t k) const { return k == 0 ? 0 : ends[k - 1]; }
    size_t Count(size_t k) const { return ends[k] - Begin(k); }
    const Pt *Data(size_t k) const { return pts.data() + Begin(k); }
    // Closes the ring whose vertices were appended to pts since the last.
    void EndRing() { ends.push_back(pts.size()); }
};

long double SignedArea2(const Pt *v, size_t n) {
    long double s = 0;
    for (size_t i = 0; i < n; ++i) {
        const Pt &a = v[i], &b = v[i + 1 == n ? 0 : i + 1];
        s += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
    }
    return s;
}
long double SignedArea2(const std::vector<Pt> &v) {
    return SignedArea2(v.data(), v.size());
}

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

// The angle class of the ring of the n vertices from v on, no two neighbours equal, as
// PointList::ClassifyRing gives it for the ring they were read from; `repeats` tells whether
// that ring had equal neighbours, whose edges of no length count as 45-degree ones there.
AngleClass RingClass(const Pt *v, size_t n, bool repeats) {
    if (n == 0) return AngleClass::Manhattan;
    bool diagonal = repeats;
    Pt p = v[n - 1];
    for (size_t i = 0; i < n; ++i) {
        const Pt q = v[i];
        const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y;
        if (dx == dy || dx == -dy)
            diagonal = true;
        else if (dx != 0 && dy != 0)
            return AngleClass::AnyAngle;
        p = q;
    }
    return diagonal ? AngleClass::FortyFive : AngleClass::Manhattan;
}

// Drops the repeated neighbours of the ring of the n vertices from v on, moving the kept ones
// to its front, and returns their count; fewer than three left means no area.
size_t DropRepeatedVertices(Pt *v, size_t n) {
    // Up to the first repeat every vertex stays where it is: only compared, not moved.
    size_t kept = n == 0 ? 0 : 1;
    while (kept < n && v[kept - 1] != v[kept]) ++kept;
    for (size_t i = kept; i < n; ++i)
        if (v[kept - 1] != v[i]) v[kept++] = v[i];
    while (kept > 1 && v[kept - 1] == v[0]) --kept;
    return kept;
}

// Builds one closed ring from the n points from pts on, starting at pts[from], dropping
// repeated neighbours. The run at the end that repeats the first point is left out before
// any node is made, and the nodes are made and linked in the one pass.
void AddRing(PointList &list, const Pt *pts, size_t n, size_t from = 0) {
    if (n == 0) return;
    auto at = [&](size_t k) -> const Pt & { return pts[from + k < n ? from + k : from + k - n]; };
    const Pt start = at(0);
    size_t m = n;
    while (m > 1 && at(m - 1) == start) --m;
    PointNode *first = list.AddPoint(start.x, start.y), *last = first;
    Pt prev = start;
    // The points after the start in ring order are one or two runs of the array, each taken
    // without an index that wraps round.
    auto add = [&](const Pt *p, const Pt *end) {
        for (; p != end; ++p) {
            if (*p == prev) continue;
            prev = *p;
            PointNode *node = list.AddPoint(prev.x, prev.y);
            PointNode::Link(last, node);
            last = node;
        }
    };
    const size_t end = from + m;
    if (end <= n) {
        add(pts + from + 1, pts + end);
    } else {
        add(pts + from + 1, pts + n);
        add(pts, pts + (end - n));
    }
    CloseRing(first, last);
    ++list.rings;
}
void AddRing(PointList &list, const std::vector<Pt> &pts) {
    AddRing(list, pts.data(), pts.size());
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

// Appends `ring` to `list` as a ring running the other way.
void AddReversedRing(PointList &list, std::vector<Pt> ring) {
    std::reverse(ring.begin(), ring.end());
    AddRing(list, ring);
}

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

// Whether the pieces of the rings overlap so much that one merge of them all would meet
// crossings far beyond their number: the summed areas of the edge pieces' boxes against the
// area of the box of them all. The sum is taken in integers, and in extended precision only
// where integers might overflow, which gives the answer the extended sum always gave.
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

// Merges `list` (emptied) with `code` into `out`; axis-parallel rings take the sweep without
// slopes, which gives the same region with a few times fewer instructions and builds the
// result from the list's own nodes.
void MergeInto(PointList &list, PointList &out, MergeOp code,
               RepeatedVertices repeats = RepeatedVertices::Possible) {
    // The list is dropped afterwards: the sweep may hand its vertices back as it passes them,
    // for the result to reuse.
    if (!ManhattanBoolean(list, &out, code, MergeInput::Consumed))
        MergeEngine::Run(&list, &out, code, MergeOutput::Rings, MergeInput::Consumed, repeats);
    list.Clear();
}

// Appends to `u` the union of the merged lists of `level` (emptied), joined a few at a time so
// that no merge meets more than a few crossings per edge.
void JoinPairwise(std::vector<PointList> &level, PointList &u) {
    while (level.size() > 1) {
        std::vector<PointList> next;
        for (size_t i = 0; i < level.size(); i += 4) {
            PointList group;
            for (size_t k = i; k < std::min(level.size(), i + 4); ++k) group.Append(level[k]);
            next.emplace_back();
            MergeInto(group, next.back(), MergeOp::OR1);
        }
        level.swap(next);
    }
    if (!level.empty()) u.Append(level.front());
    level.clear();
}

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

// The lowest vertex of a ring in the merge's point order: x, then y.
size_t LowestVertex(const Pt *v, size_t n) {
    size_t low = 0;
    for (size_t i = 1; i < n; ++i)
        if (v[i].x < v[low].x || (v[i].x == v[low].x && v[i].y < v[low].y)) low = i;
    return low;
}

bool PointBelow(const Pt &p, const Pt &q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
}

// A key of the point whose order as an unsigned integer is the merge's point order (see
// PointBelow).
uint64_t PointKey(const Pt &p) {
    return (uint64_t{static_cast<uint32_t>(p.x) ^ 0x80000000u} << 32) |
           (static_cast<uint32_t>(p.y) ^ 0x80000000u);
}

// Visits the rings `which` of `rings` (simple, counter-clockwise, apart from everything else)
// and the closed rings of `merged` in the list order a merge of them all would give: it takes
// each ring from its first node in point order and puts what it takes at the head of its
// output, so rings kept whole come from the highest lowest vertex down, each walked from the
// vertex before its lowest. The lone rings go in among the merged ones by that rule (exact
// where the merged ones were kept whole). `lone(k, low)` takes ring k, whose lowest vertex is
// `low`; `ring(start, before)` each closed ring of `merged` at its first node in list order,
// after the lone rings that go before it, `before` being that node's list predecessor (null
// at the head). `ring` finds no node of the ring marked Visited; it marks every one or none
// and says which, and may relink the list before `start`. Returns whether `merged` holds an
// open chain (none is expected), which may leave Visited marks behind for the caller to clear.
template <class Lone, class Ring>
bool VisitInMergeOrder(const RingSet &rings, const std::vector<size_t> &which, PointList &merged,
                       Lone lone, Ring ring) {
    // The rings of `which` from the highest lowest vertex down, each with the index of that
    // vertex in the ring. Rings apart from each other have different lowest vertices, so the
    // order is total; the entries hold the vertices' keys, sorted without looking elsewhere.
    struct Entry {
        uint64_t key;  // the lowest vertex's PointKey, complemented: the highest comes first
        uint32_t ring, low;
    };
    std::vector<Entry> order(which.size());
    for (size_t i = 0; i < which.size(); ++i) {
        const size_t k = which[i];
        const size_t low = LowestVertex(rings.Data(k), rings.Count(k));
        order[i] = {~PointKey(rings.Data(k)[low]), static_cast<uint32_t>(k),
                    static_cast<uint32_t>(low)};
    }
    // Offset rings of rings walked in merge order come nearly in order, most a step or two
    // from their place: an insertion sort puts them there, and gives way to a merge sort,
    // which takes far fewer steps than a quick sort on such an order, once it has moved
    // entries a quarter of their number of steps. Rings in list order come in no order.
    auto byKey = [](const Entry &a, const Entry &b) { return a.key < b.key; };
    size_t descents = 0;
    for (size_t i = 1; i < order.size(); ++i) descents += order[i].key < order[i - 1].key;
    if (descents <= order.size() / 8) {
        size_t i = 1, moves = 0;
        for (; i < order.size() && moves <= order.size() / 4; ++i) {
            const Entry e = order[i];
            size_t j = i;
            for (; j > 0 && e.key < order[j - 1].key; --j) order[j] = order[j - 1];
            order[j] = e;
            moves += i - j;
        }
        if (i < order.size()) std::stable_sort(order.begin(), order.end(), byKey);
    } else {
        std::sort(order.begin(), order.end(), byKey);
    }
    size_t next = 0;
    auto loneBefore = [&](const Pt &lowest) {
        const uint64_t before = ~PointKey(lowest);
        while (next < order.size() && order[next].key < before)
            lone(order[next].ring, order[next].low), ++next;
    };
    // A ring is met first at its first node in list order. The merge lays the rings it keeps
    // whole in the list backward from that node, and most others begin so: the walk back
    // along the ring passes the nodes the list holds next, which the list walk then skips,
    // and marks the rest, each unmarked when the list walk reaches it.
    bool open = false;
    PointNode *before = nullptr;
    for (PointNode *p = merged.head; p;) {
        if (p->flags & kVisited) {
            p->flags &= ~kVisited;
            before = p, p = p->listNext;
            continue;
        }
        Pt lowest{p->x, p->y};
        auto low = [&lowest](const PointNode *r) {
            if (PointBelow(Pt{r->x, r->y}, lowest)) lowest = Pt{r->x, r->y};
        };
        // Back along links that agree both ways, first while the list follows, then on.
        PointNode *q = p, *r = p->ringPrev;
        while (r && r != p && r->ringNext == q && q->listNext == r && !(r->flags & kVisited))
            low(r), q = r, r = q->ringPrev;
        PointNode *const run = q;  // the last node the list holds in the ring's order
        while (r && r != p && r->ringNext == q && !(r->flags & kVisited))
            low(r), q = r, r = q->ringPrev;
        if (r == p && p->ringNext == q) {
            loneBefore(lowest);
            if (ring(p, before)) {
                // The nodes the list walk skips are unmarked again; the rest stay marked.
                for (PointNode *m = p; m != run; m = m->ringPrev) m->flags &= ~kVisited;
                run->flags &= ~kVisited;
            } else {
                for (PointNode *m = run->ringPrev; m != p; m = m->ringPrev) m->flags |= kVisited;
            }
            before = run, p = run->listNext;
            continue;
        }
        // Links that do not close a ring both ways: walked forward as a ring when they close
        // one that way, marking its later nodes.
        if (IsClosedRing(p)) {
            lowest = Pt{p->x, p->y};
            for (PointNode *m = p->ringNext; m != p; m = m->ringNext) low(m);
            loneBefore(lowest);
            if (ring(p, before))
                p->flags &= ~kVisited;
            else
                for (PointNode *m = p->ringNext; m != p; m = m->ringNext) m->flags |= kVisited;
        } else {
            open = true;
        }
        before = p, p = p->listNext;
    }
    for (; next < order.size(); ++next) lone(order[next].ring, order[next].low);
    return open;
}

// Builds the lone ring k of `rings` as a merge would give it, from its lowest vertex `low`,
// into `one`.
void AddLoneRing(const RingSet &rings, size_t k, size_t low, PointList &one) {
    const Pt *v = rings.Data(k);
    const size_t n = rings.Count(k);
    // AddRing puts each vertex at the head: the last one added comes first.
    AddRing(one, v, n, low);
    // The merge drops vertices on their neighbours' line after taking the ring (a pass
    // over the list that finds nothing to drop changes nothing).
    if (rings.straight[k]) one.Simplify(0);
}

// Appends to `out` the merged rings of `merged` (emptied) with the rings `which` of `rings`
// in the list order a merge of them all would give (see VisitInMergeOrder). The lone rings
// are spliced into the list of the merged ones, which is otherwise left as it is.
void AddInMergeOrder(const RingSet &rings, const std::vector<size_t> &which, PointList &merged,
                     PointList &out) {
    PointList pending;  // the lone rings that go before the next merged ring
    auto addLone = [&](size_t k, size_t low) {
        PointList one;
        AddLoneRing(rings, k, low, one);
        pending.Append(one);
    };
    auto ring = [&](PointNode *start, PointNode *before) {
        if (!pending.head) return false;
        if (before)
            before->listNext = pending.head;
        else
            merged.head = pending.head;
        pending.tail->listNext = start;
        merged.points += pending.points;
        merged.rings += pending.rings;
        pending.head = pending.tail = nullptr;
        pending.points = pending.rings = 0;
        return false;
    };
    const bool open = VisitInMergeOrder(rings, which, merged, addLone, ring);
    merged.Append(pending);
    if (open) merged.MaskFlags(static_cast<uint16_t>(~kVisited));
    out.Append(merged);
}

// What the caller of SizeWalked knows of how much the pieces overlap (see
// PiecesOverlapHeavily): nothing, or that they overlap too little for bands.
enum class PieceOverlap : uint8_t { Unknown, Light };

// Keeps of `rings` only the rings `which` (ascending), in a set of their own size with room
// for rings of `spare` nodes more, and renumbers `which` to match, 0 up.
void KeepRings(RingSet &rings, std::vector<size_t> &which, size_t spare = 0) {
    RingSet kept;
    size_t total = 0;
    for (size_t k : which) total += rings.Count(k);
    // Sized once and copied into by plain loops: an insert a ring cost several times its
    // few vertices.
    if (spare) {
        kept.pts.reserve(total + spare);
        kept.ends.reserve(which.size() + spare / 3);
    }
    kept.pts.resize(total);
    kept.ends.resize(which.size());
    kept.straight.resize(which.size());
    Pt *to = kept.pts.data();
    for (size_t j = 0; j < which.size(); ++j) {
        const size_t k = which[j];
        to = std::copy(rings.Data(k), rings.Data(k) + rings.Count(k), to);
        kept.ends[j] = static_cast<size_t>(to - kept.pts.data());
        kept.straight[j] = rings.straight[k];
        which[j] = j;
    }
    rings = std::move(kept);
}

// Sizes the material bounded by `walked` (rings in walk order: forward to grow, backward to
// shrink), whose vertices `store` holds, and appends the merged result to `output`. Both are
// let go of (emptied) before the merge of the offset rings where the pieces overlap lightly:
// that merge makes the sizing's peak, and neither is read again.
void SizeWalked(std::vector<WalkedRing> &walked, RingSet &store, bool grow, int32_t square,
                bool cut, PointList &output, PieceOverlap overlap = PieceOverlap::Unknown) {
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
        // the head of the file; for rings whose offset runs through the meeting points, see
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

// Makes room in `rings` for the rings of `list` read with ReadRing, at most its nodes, in
// threes or more, and for `spare` nodes more: arrays grown ring by ring would be copied into
// fresh ones about twice over, and room reserved but never written costs no memory.
void ReserveForRings(const PointList &list, RingSet &rings, size_t spare = 0) {
    const size_t nodes = static_cast<size_t>(std::max(list.points, 0)) + spare;
    rings.pts.reserve(rings.pts.size() + nodes);
    rings.ends.reserve(rings.ends.size() + nodes / 3);
}

// Appends the ring through `start` to `rings`, its repeated neighbours dropped, marking its
// nodes Visited: counted first, the ring takes room once and is written in place (the rings
// of a sizing are held until their merge). Returns the count of its nodes, repeats included.
size_t ReadRing(PointNode *start, RingSet &rings) {
    const size_t from = rings.pts.size();
    size_t n = 0;
    PointNode *p = start;
    do {
        ++n;
        p = p->ringNext;
    } while (p != start);
    rings.pts.resize(from + n);
    Pt *v = rings.pts.data() + from;
    for (size_t i = 0; i < n; ++i, p = p->ringNext) {
        p->flags |= kVisited;
        v[i] = Pt{p->x, p->y};
    }
    rings.pts.resize(from + DropRepeatedVertices(v, n));
    rings.EndRing();
    return n;
}

// The ring through `start` on its own, read as above.
std::vector<Pt> ReadRing(PointNode *start) {
    RingSet one;
    ReadRing(start, one);
    return std::move(one.pts);
}

// The walked form of ring k of `store` (turned round there when shrinking), every edge moving
// by `reach`, or by `chamferReach` when its start is Marked in `marked`, the edges' distances
// then held in `distances` (which must outlive the walked ring); its vertices are found once
// the store holds all its rings (see Settle).
WalkedRing Walk(RingSet &store, size_t k, const std::vector<char> &marked, bool grow, int32_t reach,
                int32_t chamferReach, std::vector<int32_t> *distances = nullptr) {
    WalkedRing r;
    const size_t n = store.Count(k);
    r.ring = static_cast<uint32_t>(k);
    r.reach = reach;
    if (!marked.empty() && chamferReach != reach) {
        distances->resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Backward, edge i runs from v[n-1-i] to v[n-2-i], the input edge starting at
            // v[n-2-i].
            const size_t start = grow ? i : (2 * n - 2 - i) % n;
            (*distances)[i] = !marked[start] ? reach : chamferReach;
        }
        r.d = RunView<int32_t>{distances->data(), n};
    }
    if (!grow) {
        Pt *v = store.pts.data() + store.Begin(k);
        std::reverse(v, v + n);
    }
    return r;
}

// Points the walked rings at their vertices in `store`, which holds all of them now.
void Settle(std::vector<WalkedRing> &walked, const RingSet &store) {
    for (WalkedRing &r : walked) r.v = RingView{store.Data(r.ring), store.Count(r.ring)};
}

// Drops the last ring of `rings`.
void DropLastRing(RingSet &rings) {
    rings.pts.resize(rings.Begin(rings.Size() - 1));
    rings.ends.pop_back();
}

// Whether every edge of the ring runs along an axis.
bool AxisParallel(const Pt *v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Pt &p = v[i], &q = v[i + 1 == n ? 0 : i + 1];
        if (p.x != q.x && p.y != q.y) return false;
    }
    return true;
}
bool AxisParallel(const std::vector<Pt> &v) {
    return AxisParallel(v.data(), v.size());
}

// Whether some walked ring has an edge off the axes.
bool AnySlanted(const std::vector<WalkedRing> &walked) {
    return std::any_of(walked.begin(), walked.end(),
                       [](const WalkedRing &r) { return !AxisParallel(r.v.begin(), r.v.size()); });
}

// The box of the rings in `list`, or false for an empty list.
bool BoxOf(const PointList &list, int64_t &x1, int64_t &y1, int64_t &x2, int64_t &y2) {
    x1 = y1 = INT64_MAX;
    x2 = y2 = INT64_MIN;
    for (const PointNode *p = list.head; p; p = p->listNext) {
        x1 = std::min<int64_t>(x1, p->x), x2 = std::max<int64_t>(x2, p->x);
        y1 = std::min<int64_t>(y1, p->y), y2 = std::max<int64_t>(y2, p->y);
    }
    return list.head != nullptr;
}

bool FitsCoord(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Appends to `output` the merged union of `boxes`, each widened in place by a on every side
// (the array may come back empty), and of the rings of `others` (emptied), which are merged
// already or lie apart from the boxes.
void UniteGrownBoxes(std::vector<Box> &boxes, int32_t a, PointList &others, PointList &output) {
    // Grown far beyond their spacing, the rectangles overlap so much that one merge of them
    // all would meet crossings far beyond their number: then they are joined a few at a time
    // (neighbours in the order given join first).
    long double sum = 0;
    int64_t bx1 = INT64_MAX, by1 = INT64_MAX, bx2 = INT64_MIN, by2 = INT64_MIN;
    for (const Box &b : boxes) {
        const int64_t x1 = int64_t{b.x1} - a, y1 = int64_t{b.y1} - a;
        const int64_t x2 = int64_t{b.x2} + a, y2 = int64_t{b.y2} + a;
        sum += static_cast<long double>(x2 - x1) * (y2 - y1);
        bx1 = std::min(bx1, x1), by1 = std::min(by1, y1);
        bx2 = std::max(bx2, x2), by2 = std::max(by2, y2);
    }
    const bool heavy =
        !boxes.empty() && sum > 8 * static_cast<long double>(bx2 - bx1) * (by2 - by1);
    for (Box &b : boxes) b = Box(b.x1 - a, b.y1 - a, b.x2 + a, b.y2 + a);
    PointList result;
    if (!heavy) {
        // The boxes enter the sweep as its edge records, never as rings of vertices.
        std::vector<Box> none;
        if (!ManhattanBooleanWithBoxes(boxes, none, others, &result, MergeOp::OR1)) {
            PointList all;
            for (const Box &b : boxes) all.AddBox(b, 0);
            all.Append(others);
            MergeInto(all, result, MergeOp::OR1);
        }
        output.Append(result);
        return;
    }
    constexpr int32_t kLeafPoints = 512;
    std::vector<PointList> level;
    PointList leaf;
    for (size_t i = 0; i < boxes.size(); ++i) {
        leaf.AddBox(boxes[i], 0);
        if (leaf.points >= kLeafPoints || i + 1 == boxes.size()) {
            level.emplace_back();
            MergeInto(leaf, level.back(), MergeOp::OR1);
        }
    }
    if (others.head) {
        level.emplace_back();
        MergeInto(others, level.back(), MergeOp::OR1);
    }
    JoinPairwise(level, result);
    output.Append(result);
}

// Appends to `output` the merged region `region` (emptied), axis-parallel, grown by the
// square of half-size a: the region is cut into rectangles by vertical lines through its
// turning vertices, and the dilation of a union is the union of the dilations, so each
// rectangle simply becomes its box widened by a on every side. A piece that is no rectangle
// (none is expected) is sized the general way on its own, which keeps the union exact.
void GrowRectangles(PointList &region, int32_t a, bool cut, PointList &output) {
    FractureV(region, 0);
    std::vector<Box> boxes;
    PointList others;
    for (PointNode *start = region.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        std::vector<Pt> v = ReadRing(start);
        if (v.size() < 3 || SignedArea2(v) == 0) continue;
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (const Pt &p : v) {
            x1 = std::min(x1, p.x), x2 = std::max(x2, p.x);
            y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
        }
        if (v.size() == 4 && SignedArea2(v) > 0 && AxisParallel(v)) {
            boxes.push_back(Box(x1, y1, x2, y2));
        } else {
            RingSet store;
            store.pts = std::move(v);
            store.EndRing();
            std::vector<WalkedRing> walked;
            walked.push_back(Walk(store, 0, {}, true, a, a));
            Settle(walked, store);
            SizeWalked(walked, store, true, a, cut, others);
        }
    }
    region.Clear();
    UniteGrownBoxes(boxes, a, others, output);
}

// Whether the box widened by a on every side stays in the 32-bit range (the general
// construction clamps what leaves it).
bool FitsGrown(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t a) {
    return FitsCoord(x1 - a) && FitsCoord(y1 - a) && FitsCoord(x2 + a) && FitsCoord(y2 + a);
}

// Grows axis-parallel `material` (emptied) by the square of half-size a and appends the
// merged result to `output`: the union of the region's rectangles grown by a. With `merged`
// the material is the merge engine's output already. False, with `material` untouched, when
// a coordinate would leave the 32-bit range. (Shrinking takes the offset rings instead, see
// ShrinkAxisParallel: the complement's fracture runs thin columns through every gap, and grown
// by a they overlap so much that the erosion as the complement of their union costs several
// times more.)
bool GrowAxisParallel(PointList &material, int32_t a, bool cut, bool merged, PointList &output) {
    int64_t x1, y1, x2, y2;
    if (!BoxOf(material, x1, y1, x2, y2)) return true;
    if (!FitsGrown(x1, y1, x2, y2, a)) return false;
    PointList region;
    if (merged)
        region.Append(material);
    else
        MergeInto(material, region, MergeOp::OR1);
    GrowRectangles(region, a, cut, output);
    return true;
}

// The box of the ring through `p` when it is a counter-clockwise axis-parallel rectangle
// (four edges, none empty, turning between the axes); false otherwise. `first` tells whether
// `p` is the ring's lowest corner in (x, y) order, so that a walk over the list takes each
// rectangle once.
bool RectangleRing(const PointNode *p, Box &box, bool &first) {
    const PointNode *q[4] = {p, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4; ++i)
        if (!(q[i] = q[i - 1]->ringNext)) return false;
    if (q[3]->ringNext != p) return false;
    bool horizontal[4];
    int64_t area2 = 0;
    for (int i = 0; i < 4; ++i) {
        const PointNode *s = q[i], *t = q[(i + 1) % 4];
        if ((s->x == t->x) == (s->y == t->y)) return false;
        horizontal[i] = s->y == t->y;
        area2 += int64_t{s->x} * t->y - int64_t{t->x} * s->y;
    }
    for (int i = 0; i < 4; ++i)
        if (horizontal[i] == horizontal[(i + 1) % 4]) return false;
    if (area2 <= 0) return false;
    box = Box(std::min(q[0]->x, q[2]->x), std::min(q[0]->y, q[2]->y), std::max(q[0]->x, q[2]->x),
              std::max(q[0]->y, q[2]->y));
    first = p->x == box.x1 && p->y == box.y1;
    return true;
}

// Grows `input` by a when every one of its nodes lies on a rectangle ring (see
// RectangleRing): the dilation of their union is then the union of the grown boxes, one
// merge with no fracture. False, with nothing changed, otherwise (or when a grown box would
// leave the 32-bit range); true with the result appended to `output` and the input's nodes
// Visited, or with `consume` the input emptied before the merge, whose vertices take its
// place in the pool.
bool GrowRectangleRings(PointList &input, int32_t a, bool consume, PointList &output) {
    std::vector<Box> boxes;
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    for (const PointNode *p = input.head; p; p = p->listNext) {
        Box b;
        bool first = false;
        if (!RectangleRing(p, b, first)) return false;
        if (!first) continue;
        boxes.push_back(b);
        x1 = std::min<int64_t>(x1, b.x1), y1 = std::min<int64_t>(y1, b.y1);
        x2 = std::max<int64_t>(x2, b.x2), y2 = std::max<int64_t>(y2, b.y2);
    }
    if (boxes.empty() || !FitsGrown(x1, y1, x2, y2, a)) return false;
    if (consume)
        input.Clear();
    else
        for (PointNode *p = input.head; p; p = p->listNext) p->flags |= kVisited;
    PointList none;
    UniteGrownBoxes(boxes, a, none, output);
    return true;
}

// Shrinks the axis-parallel rings of `input` by a and appends the merged result to `output`,
// building exactly the offset rings of the general construction (see SizeWalked and
// MeetingVertices) straight from the nodes: every corner of an axis-parallel ring is a right
// angle, so a right turn of the walk loses a on each of its edges and a moved vertex is the
// vertex plus a times the sum of its edges' right normals, all in integers. False, with the
// input as it came, when a ring has a slanted edge or folds back on itself, when a
// coordinate would leave the 32-bit range, or when the pieces overlap so heavily that the
// general construction joins them in bands; true with the input's nodes Visited, or with
// `consume` the input emptied before the merge, whose vertices take its place in the pool.
bool ShrinkAxisParallel(PointList &input, int32_t a, bool consume, PointList &output) {
    int64_t bx1, by1, bx2, by2;
    if (!BoxOf(input, bx1, by1, bx2, by2)) return true;
    if (!FitsGrown(bx1, by1, bx2, by2, a)) return false;
    std::vector<PointNode *> starts;
    auto giveUp = [&] {
        for (PointNode *s : starts) {
            PointNode *p = s;
            do {
                p->flags &= ~kVisited;
                p = p->ringNext;
            } while (p != s);
        }
        return false;
    };
    std::vector<Pt> v, dir;
    std::vector<int8_t> turn;
    // The offset rings one after another, ring k ending before ringEnds[k]: 8 bytes a vertex
    // while the input is still held, made into nodes once it has gone back to the pool.
    std::vector<Point> rings;
    std::vector<size_t> ringEnds;
    long double pieceArea = 0;  // the summed boxes of the edge pieces, as PiecesOverlapHeavily
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        starts.push_back(start);
        // The walk runs backward: the complement is the material being grown.
        v.clear();
        PointNode *p = start;
        do {
            p->flags |= kVisited;
            const Pt q{p->x, p->y};
            if (v.empty() || v.back() != q) v.push_back(q);
            p = p->ringPrev;
        } while (p != start);
        while (v.size() > 1 && v.back() == v.front()) v.pop_back();
        const size_t n = v.size();
        if (n < 3 || !AxisParallel(v) || SignedArea2(v) == 0) {
            if (n >= 3 && !AxisParallel(v)) return giveUp();
            continue;
        }
        // Unit direction of each edge, the turn at each vertex (+1 left, -1 right, 0 straight
        // on) and the box.
        dir.resize(n);
        turn.resize(n);
        int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (size_t i = 0; i < n; ++i) {
            const Pt &s = v[i], &t = v[i + 1 == n ? 0 : i + 1];
            dir[i] = Pt{(t.x > s.x) - (t.x < s.x), (t.y > s.y) - (t.y < s.y)};
            x1 = std::min(x1, s.x), x2 = std::max(x2, s.x);
            y1 = std::min(y1, s.y), y2 = std::max(y2, s.y);
            const int64_t w = std::abs(int64_t{t.x} - s.x) + 2 * int64_t{a};
            const int64_t h = std::abs(int64_t{t.y} - s.y) + 2 * int64_t{a};
            pieceArea += static_cast<long double>(w) * static_cast<long double>(h);
        }
        for (size_t i = 0; i < n; ++i) {
            const Pt &u = dir[i == 0 ? n - 1 : i - 1], &w = dir[i];
            turn[i] = static_cast<int8_t>(u.x * w.y - u.y * w.x);
            // A fold back has no right angle: the general construction takes it.
            if (turn[i] == 0 && u.x * w.x + u.y * w.y < 0) return giveUp();
        }
        // A part the shrinking removes whole, no wider than 2a somewhere, is left out.
        if (SignedArea2(v) < 0 && std::min(int64_t{x2} - x1, int64_t{y2} - y1) <= 2 * int64_t{a})
            continue;
        // Whether edge i outlasts what its moved copy loses at right turns, with two to spare.
        auto longEdge = [&](size_t i) {
            const size_t j = i + 1 == n ? 0 : i + 1;
            const int64_t len =
                std::abs(int64_t{v[j].x} - v[i].x) + std::abs(int64_t{v[j].y} - v[i].y);
            return len > ((turn[i] < 0) + (turn[j] < 0)) * int64_t{a} + 2;
        };
        // The offset ring, written backward (the ring reversed, as shrinking takes it).
        const size_t ringStart = rings.size();
        auto put = [&](const Pt &q) {
            if (rings.size() == ringStart || rings.back().x != q.x || rings.back().y != q.y)
                rings.push_back(Point(q.x, q.y));
        };
        for (size_t i = n; i-- > 0;) {
            const Pt &u = dir[i == 0 ? n - 1 : i - 1], &w = dir[i], &V = v[i];
            // The right normal of (dx, dy) is (dy, -dx).
            const Pt E1{V.x + u.y * a, V.y - u.x * a}, E2{V.x + w.y * a, V.y - w.x * a};
            const Pt T{E1.x + w.y * a, E1.y - w.x * a};
            if (turn[i] > 0) {
                // A left turn: the corner piece is the square up to the meeting point.
                put(E2), put(T), put(E1);
            } else if (turn[i] == 0) {
                put(E1);
            } else if (longEdge(i == 0 ? n - 1 : i - 1) && longEdge(i)) {
                put(T);
            } else {
                put(E2), put(V), put(E1);
            }
        }
        while (rings.size() - ringStart > 1 && rings.back().x == rings[ringStart].x &&
               rings.back().y == rings[ringStart].y)
            rings.pop_back();
        ringEnds.push_back(rings.size());
    }
    if (ringEnds.empty()) return true;
    const long double whole = static_cast<long double>(bx2 - bx1 + 2 * int64_t{a}) *
                              static_cast<long double>(by2 - by1 + 2 * int64_t{a});
    if (pieceArea > 8 * whole) return giveUp();
    if (consume) input.Clear();
    PointList list;
    for (size_t k = 0, from = 0; k < ringEnds.size(); from = ringEnds[k++])
        AppendRing(list, rings.data() + from, ringEnds[k] - from);
    std::vector<Point>().swap(rings);
    PointList result;
    MergeInto(list, result, MergeOp::OR1);
    output.Append(result);
    return true;
}

bool IsRingNode(const PointNode *n) {
    return n->ringNext && n->ringPrev;
}

// |(dx, dy)|^2 < limit^2 for a limit of at most 2^31, exactly.
bool ShorterThan(int64_t dx, int64_t dy, int64_t limit) {
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    if (dx >= limit || dy >= limit) return false;
    return dx * dx + dy * dy < limit * limit;
}

WideInt SquaredLength(int64_t dx, int64_t dy) {
    return WideInt::Product(dx, dx) + WideInt::Product(dy, dy);
}

// The foot of the perpendicular from the far end of the short leg onto the long leg's line
// (through p along (lx, ly)), where (sx, sy) is the short leg.
void FootOnLine(const PointNode *p, int64_t lx, int64_t ly, int64_t sx, int64_t sy, int32_t &x,
                int32_t &y) {
    WideInt dot = WideInt::Product(lx, sx) + WideInt::Product(ly, sy);
    long double t = dot.ToLongDouble() / SquaredLength(lx, ly).ToLongDouble();
    x = ClampCoord(RoundHalfAway(p->x + lx * t));
    y = ClampCoord(RoundHalfAway(p->y + ly * t));
}

// One vertex of FixAcuteRing; true when it moved.
bool FixAcuteVertex(PointNode *p, int32_t amount) {
    if (!IsRingNode(p) || amount == 0) return false;
    const PointNode *next = p->ringNext, *prev = p->ringPrev;
    int64_t ex = int64_t(next->x) - p->x, ey = int64_t(next->y) - p->y;
    int64_t fx = int64_t(prev->x) - p->x, fy = int64_t(prev->y) - p->y;
    if (DotSign(ex, ey, fx, fy) <= 0) return false;
    int m = CrossSign(ex, ey, fx, fy);
    if (!((m > 0 && amount < 0) || (m < 0 && amount > 0))) return false;
    int64_t limit = Magnitude(amount);
    if (amount == INT32_MIN) ++limit;
    if (!ShorterThan(fx, fy, limit) && !ShorterThan(ex, ey, limit)) return false;
    int32_t x, y;
    if (SquaredLength(fx, fy) <= SquaredLength(ex, ey)) {
        // The incoming edge is the shorter: stand it upright on the outgoing one.
        if (ex == 0) {
            x = p->x, y = prev->y;
        } else if (ey == 0) {
            x = prev->x, y = p->y;
        } else {
            FootOnLine(p, ex, ey, fx, fy, x, y);
        }
    } else if (fx == 0) {
        x = p->x, y = next->y;
    } else if (fy == 0) {
        x = next->x, y = p->y;
    } else {
        FootOnLine(p, fx, fy, ex, ey, x, y);
    }
    p->x = x;
    p->y = y;
    return true;
}

// Lexicographic direction of a -> b: ascending when a.x < b.x, or a.x = b.x and a.y <= b.y.
bool Ascending(const PointNode *a, const PointNode *b) {
    return a->x < b->x || (a->x == b->x && a->y <= b->y);
}

// Moves the nodes of `list` that are not Visited to `out` (empty), in their list order and
// linked as they were: a merge breaks ties between equal points by list order, and how it
// links rings that touch at a point depends on that. Every ring of `list` must be Visited
// throughout or not at all. `list` keeps the Visited nodes and its ring count.
void TakeUnvisitedInOrder(PointList &list, PointList &out) {
    PointNode *kept = nullptr, *last = nullptr;
    int32_t count = 0;
    for (PointNode *p = list.head, *next; p; p = next) {
        next = p->listNext;
        if (p->flags & kVisited) {
            if (kept)
                kept->listNext = p;
            else
                list.head = p;
            kept = p;
            continue;
        }
        if (last)
            last->listNext = p;
        else
            out.head = p;
        last = p;
        ++count;
    }
    if (kept)
        kept->listNext = nullptr;
    else
        list.head = nullptr;
    list.tail = kept;
    list.points -= count;
    if (last) last->listNext = nullptr;
    out.tail = last;
    out.points = count;
}

// The walked rings (by a; backward when shrinking) that reading the list AddInMergeOrder(rings,
// which, merged, ...) builds ring by ring, each from its first node in list order, would give;
// `merged` stays as it came. Their vertices stay in `rings`: a lone ring is walked where it
// lies, turned round to start where the merge would start it and, when shrinking, reversed
// (TurnBackLoneRings undoes that); the merged rings are read after the others, as is a lone
// ring with a vertex on its neighbours' line, which is built as nodes for the simplification
// the merge would give it. Room made beforehand for the merged rings spares a copy of them all.
void WalkInMergeOrder(RingSet &rings, const std::vector<size_t> &which, PointList &merged,
                      bool grow, int32_t a, std::vector<WalkedRing> &walked) {
    walked.clear();
    RingSet &store = rings;
    const size_t mergedNodes = static_cast<size_t>(std::max(merged.points, 0));
    store.pts.reserve(store.pts.size() + mergedNodes);
    store.ends.reserve(store.ends.size() + mergedNodes / 3);
    walked.reserve(which.size() + mergedNodes / 3);
    // Walks the ring just added to the store, or drops it when it has no area.
    auto take = [&] {
        const size_t k = store.Size() - 1;
        if (store.Count(k) >= 3 && SignedArea2(store.Data(k), store.Count(k)) != 0)
            walked.push_back(Walk(store, k, {}, grow, a, a));
        else
            DropLastRing(store);
    };
    auto lone = [&](size_t k, size_t low) {
        if (!rings.straight[k]) {
            // Built from its lowest vertex, the ring lists the vertex before that one first.
            // Simple and counter-clockwise, it has an area.
            Pt *v = rings.pts.data() + rings.Begin(k);
            const size_t n = rings.Count(k);
            std::rotate(v, v + (low == 0 ? n - 1 : low - 1), v + n);
            walked.push_back(Walk(store, k, {}, grow, a, a));
            return;
        }
        PointList one;
        AddLoneRing(rings, k, low, one);
        for (PointNode *p = one.head; p; p = p->listNext)
            if (!(p->flags & kVisited) && IsClosedRing(p)) ReadRing(p, store), take();
        one.Clear();
    };
    // Reading marks the ring.
    auto ring = [&](PointNode *p, PointNode *) {
        ReadRing(p, store);
        take();
        return true;
    };
    if (VisitInMergeOrder(rings, which, merged, lone, ring))
        merged.MaskFlags(static_cast<uint16_t>(~kVisited));
    Settle(walked, store);
}

// Gives the lone rings `which` of `rings` that WalkInMergeOrder walked where they lie the way
// round they were read, if not the first vertex (AddInMergeOrder starts each at its lowest).
void TurnBackLoneRings(RingSet &rings, const std::vector<size_t> &which, bool grow) {
    if (grow) return;
    for (size_t k : which) {
        if (rings.straight[k]) continue;
        Pt *v = rings.pts.data() + rings.Begin(k);
        std::reverse(v, v + rings.Count(k));
    }
}

// Merges the union of `input` (emptied) into `merged` with the rings that lie apart from all
// others passed by the merge (see geometry/outline/lone_rings.h), when that leaves the merge
// of the rest rounding and linking as before and the sizing by a taking the same way after
// it: its offset rings, not bands, which are joined in ring order. When a > 0 and a ring of
// the union is slanted, `walked` becomes the walked rings of the union as the sizing by a reads
// them, so that it need not read them again, their vertices held in `store`, and `merged` stays
// empty: the sizing takes them alone. Otherwise `walked` is left empty. False, with `input` as
// it came, when nothing is apart or that does not hold.
bool MergeApart(PointList &input, bool grow, int32_t a, PointList &merged,
                std::vector<WalkedRing> &walked, RingSet &store) {
    RingSet rings;
    std::vector<PointNode *> starts;
    std::vector<Box> boxes;
    // With room for the union of the rings that are not lone, about as many nodes as they
    // have, which the walk reads after them (see WalkInMergeOrder).
    const size_t nodes = static_cast<size_t>(std::max(input.points, 0));
    ReserveForRings(input, rings, nodes);
    starts.reserve(nodes / 3);
    boxes.reserve(nodes / 3);
    // The angle classes of the rings up to the first with any angle, from their vertices as
    // read rather than from their nodes; the rest below reads the nodes of the later ones.
    std::vector<AngleClass> classes;
    AngleClass whole = AngleClass::Manhattan;
    // A ring is read from the first of its nodes in the list, so every mark the reading leaves
    // lies ahead and is cleared where the list walk meets it, without a pass of its own.
    for (PointNode *start = input.head; start; start = start->listNext) {
        if (start->flags & kVisited) {
            start->flags &= static_cast<uint16_t>(~kVisited);
            continue;
        }
        if (!IsClosedRing(start)) {
            input.MaskFlags(static_cast<uint16_t>(~kVisited));
            return false;
        }
        starts.push_back(start);
        const size_t nodes = ReadRing(start, rings);
        start->flags &= static_cast<uint16_t>(~kVisited);
        const size_t k = rings.Size() - 1;
        boxes.push_back(RingBox(rings.Data(k), rings.Count(k)));
        if (whole != AngleClass::AnyAngle) {
            // Equal neighbours, which the vertices as read no longer show, make edges of no
            // length, which count as 45-degree ones.
            classes.push_back(RingClass(rings.Data(k), rings.Count(k), rings.Count(k) != nodes));
            whole = std::max(whole, classes.back());
        }
    }
    if (whole == AngleClass::Manhattan) return false;
    std::vector<char> apart;
    if (!MarkApart(boxes, apart)) return false;
    AngleClass rest = AngleClass::Manhattan;
    size_t alone = 0;
    rings.straight.assign(rings.Size(), 0);
    for (size_t i = 0; i < rings.Size(); ++i) {
        bool straight = false;
        apart[i] = apart[i] && SimpleRingWay(rings.Data(i), rings.Count(i), &straight) ==
                                   SimpleRing::CounterClockwise;
        rings.straight[i] = straight;
        if (apart[i]) {
            ++alone;
            PointNode *p = starts[i];
            do {
                p->flags |= kVisited;
                p = p->ringNext;
            } while (p != starts[i]);
        } else {
            rest = std::max(rest,
                            i < classes.size() ? classes[i] : PointList::ClassifyRing(starts[i]));
        }
    }
    if (alone == 0 || (alone < rings.Size() && rest != whole)) {
        input.MaskFlags(static_cast<uint16_t>(~kVisited));
        return false;
    }
    std::vector<size_t> lone;
    for (size_t i = 0; i < rings.Size(); ++i)
        if (apart[i]) lone.push_back(i);
    // From here on the lone rings are read from `rings` alone, and the input only when the
    // pieces turn out to overlap heavily, from its packed copy: its nodes go to the merge of
    // the rest or back to the pool before that merge, whose peak they would otherwise raise.
    std::vector<PointNode *>().swap(starts);
    std::vector<Box>().swap(boxes);
    std::vector<char>().swap(apart);
    // The rings that are not lone are let go of when they hold much of the array; when the
    // lone ones hold most of it, copying those costs more than the little it frees. The room
    // for the union of the rest stays.
    if (2 * lone.size() < rings.Size()) KeepRings(rings, lone, nodes);
    PackedList packed;
    if (a != 0) packed.Pack(input);
    PointList others, mergedRest;
    TakeUnvisitedInOrder(input, others);
    input.Clear();
    if (others.head)
        MergeEngine::Run(&others, &mergedRest, MergeOp::OR1, MergeOutput::Rings,
                         MergeInput::Consumed);
    WalkInMergeOrder(rings, lone, mergedRest, grow, a, walked);
    if (a != 0 && PiecesOverlapHeavily(walked)) {
        mergedRest.Clear();
        walked.clear();
        packed.Unpack(input);
        return false;
    }
    // With a slanted ring among them the walked rings are sized as they are, and no node of
    // the union is needed: its nodes go back before the sizing, whose merge reuses them.
    if (a > 0 && AnySlanted(walked)) {
        mergedRest.Clear();
        store = std::move(rings);
        return true;
    }
    // The walked rings go with the vertices they lie on.
    walked.clear();
    TurnBackLoneRings(rings, lone, grow);
    PointList part;
    AddInMergeOrder(rings, lone, mergedRest, part);
    merged.Append(part);
    return true;
}

}  // namespace

int FixAcuteRing(PointList &list, int32_t amount) {
    int moved = 0;
    for (PointNode *p = list.head; p; p = p->listNext)
        if (FixAcuteVertex(p, amount)) ++moved;
    if (moved) list.Simplify(0);
    return moved;
}

int FixAcuteOneRing(PointList &list, PointNode *node, int32_t amount) {
    int moved = 0;
    PointNode *p = node;
    do {
        if (FixAcuteVertex(p, amount)) ++moved;
        p = p->ringNext;
    } while (p && p != node);
    if (moved) list.Simplify(0);
    return moved;
}

void Offset(PointList &input, PointList &output, int32_t amount, bool corners, SizingInput kind) {
    const bool grow = amount >= 0;
    const int32_t a = Magnitude(amount);
    if (grow && a > 0 && GrowRectangleRings(input, a, kind == SizingInput::Union, output)) return;
    if (kind == SizingInput::Union) {
        PointList merged;
        std::vector<WalkedRing> walked;
        RingSet store;
        if (!ManhattanBoolean(input, &merged, MergeOp::OR1, MergeInput::Consumed) &&
            !MergeApart(input, grow, a, merged, walked, store))
            MergeEngine::Run(&input, &merged, MergeOp::OR1, MergeOutput::Rings);
        // With a slanted ring among them the rings the union passed apart are sized the
        // general way, as read while passing them: the axis-parallel ways decline them.
        // Their pieces were found to overlap lightly before the union was taken so.
        if (a > 0 && AnySlanted(walked)) {
            SizeWalked(walked, store, grow, a, corners, output, PieceOverlap::Light);
            return;
        }
        walked.clear();
        // The union is this call's own: the shrinking lets go of it before its merge.
        if (!grow && a > 0 && ShrinkAxisParallel(merged, a, true, output)) {
            merged.Clear();
            return;
        }
        Offset(merged, output, amount, corners, SizingInput::Merged);
        merged.Clear();
        return;
    }
    if (!grow && a > 0 && ShrinkAxisParallel(input, a, false, output)) return;
    RingSet rings;
    ReserveForRings(input, rings);
    bool axisParallel = true;
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        ReadRing(start, rings);
        const size_t k = rings.Size() - 1;
        const Pt *v = rings.Data(k);
        const size_t n = rings.Count(k);
        if (n < 3 || SignedArea2(v, n) == 0) {
            DropLastRing(rings);
            continue;
        }
        axisParallel = axisParallel && AxisParallel(v, n);
    }
    if (rings.Size() == 0) return;
    if (a == 0 || (grow && axisParallel)) {
        PointList material;
        for (size_t k = 0; k < rings.Size(); ++k) AddRing(material, rings.Data(k), rings.Count(k));
        if (a == 0) {
            PointList merged;
            MergeInto(material, merged, MergeOp::OR1);
            output.Append(merged);
            return;
        }
        if (GrowAxisParallel(material, a, corners, kind == SizingInput::Merged, output)) return;
        material.Clear();
    }
    std::vector<WalkedRing> walked;
    walked.reserve(rings.Size());
    for (size_t k = 0; k < rings.Size(); ++k) walked.push_back(Walk(rings, k, {}, grow, a, a));
    Settle(walked, rings);
    SizeWalked(walked, rings, grow, a, corners, output);
}

void CutRightCorners(PointNode *ringNode, PointList &local, bool shrink) {
    PointNode *first = nullptr, *last = nullptr;
    PointNode *c = ringNode;
    do {
        c->flags |= kVisited;
        const PointNode *d = c->ringPrev, *e = c->ringNext;
        int turn = CrossAt(c, e, d);
        bool cut = DotAt(c, d, e) == 0 && ((turn > 0 && !shrink) || (turn < 0 && shrink));
        if (!cut) {
            AppendRingVertex(local, first, last, Point(c->x, c->y));
        } else {
            int32_t ax, ay, bx, by;
            SegmentOf(d, c).PointBeyond(-1, 1, ax, ay);
            SegmentOf(c, e).PointBeyond(-1, 0, bx, by);
            bool lastAtA = last && last->x == ax && last->y == ay;
            if (ax == bx && ay == by) {
                if (!lastAtA) AppendRingVertex(local, first, last, Point(c->x, c->y));
            } else {
                if (!lastAtA) AppendRingVertex(local, first, last, Point(ax, ay));
                last->flags |= kMarked;
                if (bx != e->x || by != e->y) AppendRingVertex(local, first, last, Point(bx, by));
            }
        }
        c = c->ringNext;
    } while (c != ringNode);
    CloseRing(first, last);
}

void SizeCheckRing(PointList &input, PointList &output, int32_t amount, bool corners) {
    for (PointNode *start = input.head; start; start = start->listNext) {
        if ((start->flags & kVisited) || !IsClosedRing(start)) continue;
        PointList local;
        CutRightCorners(start, local, amount < 0);
        // The chamfered copy as an array, with the chamfer edges known by their Marked start.
        std::vector<Pt> v;
        std::vector<char> marked;
        const PointNode *p = local.tail ? local.tail : local.head;
        // Walk from the first linked node: the copy's first node is its list tail.
        const PointNode *q = p;
        do {
            if (v.empty() || v.back() != Pt{q->x, q->y}) {
                v.push_back(Pt{q->x, q->y});
                marked.push_back((q->flags & kMarked) != 0);
            } else if (q->flags & kMarked) {
                marked.back() = 1;
            }
            q = q->ringNext;
        } while (q != p);
        local.Clear();
        while (v.size() > 1 && v.back() == v.front()) {
            if (marked.back()) marked.front() = 1;
            v.pop_back();
            marked.pop_back();
        }
        const long double area = v.size() < 3 ? 0 : SignedArea2(v);
        if (area == 0 || amount == 0) continue;
        // Each ring is sized as a region of its own: a hole as the region it encloses, sized
        // the other way, and handed out clockwise again.
        const bool hole = area < 0;
        int64_t regionAmount = hole ? -int64_t{amount} : int64_t{amount};
        if (hole) {
            std::reverse(v.begin(), v.end());
            // Edge i of the reversed ring is the input edge starting at old vertex n-2-i.
            std::vector<char> m(marked.size());
            const size_t n = v.size();
            for (size_t i = 0; i < n; ++i) m[i] = marked[(2 * n - 2 - i) % n];
            marked.swap(m);
        }
        const bool grow = regionAmount > 0;
        const int32_t a = ClampCoord(regionAmount < 0 ? -regionAmount : regionAmount);
        // A chamfer moves one unit further than the other edges in the input's sense.
        const int64_t chamfer = hole ? int64_t{a} - (grow ? 1 : -1) : int64_t{a} + (grow ? 1 : -1);
        RingSet store;
        store.pts = std::move(v);
        store.EndRing();
        std::vector<WalkedRing> walked;
        std::vector<int32_t> distances;
        walked.push_back(
            Walk(store, 0, marked, grow, a, ClampCoord(std::max<int64_t>(0, chamfer)), &distances));
        Settle(walked, store);
        PointList sized;
        SizeWalked(walked, store, grow, a, corners, sized);
        if (hole) sized.ReverseAll();
        output.Append(sized);
    }
}

void OffsetRing(PointNode *ringNode, PointList &output, int32_t amount) {
    const bool shrink = amount < 0;
    PointList ring;
    PointNode *first = nullptr, *last = nullptr;
    int flips = 0, edges = 0;
    const PointNode *v = ringNode;
    do {
        ++edges;
        const PointNode *s = v->ringPrev, *n = v->ringNext;
        Segment ep = SegmentOf(s, v), en = SegmentOf(v, n);
        ep.Shift(amount);
        en.Shift(amount);
        int32_t tx, ty;
        if (!MeetRounded(ep, en, tx, ty)) {
            tx = ep.x2;
            ty = ep.y2;
        }
        PointNode *prevLast = last;
        AppendRingVertex(ring, first, last, Point(tx, ty));
        if (shrink && prevLast && Ascending(s, v) != Ascending(prevLast, last)) ++flips;
        v = n;
    } while (v != ringNode);
    CloseRing(first, last);
    if (shrink && flips > edges / 2) ring.ReverseAll();
    output.Append(ring);
}
