// What the pieces of the sizing (geometry/outline/sizing.h) share: a ring in walk order with
// the distance each edge moves (WalkedRing), the rings of one sizing held one after another
// in one array (RingSet), the reading, walking, building and merging of such rings, the
// estimate of how much their pieces overlap, and the general construction that sizes walked
// rings by their offset rings or bands (walked_sizing.cpp). Internal to geometry/outline; the
// contract of the sizing as a whole is in sizing.h.
//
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_system.h"

namespace sizing_detail {

constexpr uint16_t kVisited = PointNode::Visited;
constexpr uint16_t kMarked = PointNode::Marked;

// |amount| as an int32 (INT32_MIN, which has no magnitude in 32 bits, counts as INT32_MAX).
inline int32_t Magnitude(int32_t amount) {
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

// What the caller of SizeWalked knows of how much the pieces overlap (see
// PiecesOverlapHeavily): nothing, or that they overlap too little for bands.
enum class PieceOverlap : uint8_t { Unknown, Light };

// ---- The ring arrays (sizing_rings.cpp).

long double SignedArea2(const Pt *v, size_t n);
long double SignedArea2(const std::vector<Pt> &v);

// The angle class of the ring of the n vertices from v on, no two neighbours equal, as
// PointList::ClassifyRing gives it for the ring they were read from; `repeats` tells whether
// that ring had equal neighbours, whose edges of no length count as 45-degree ones there.
AngleClass RingClass(const Pt *v, size_t n, bool repeats);

// Drops the repeated neighbours of the ring of the n vertices from v on, moving the kept ones
// to its front, and returns their count; fewer than three left means no area.
size_t DropRepeatedVertices(Pt *v, size_t n);

// Builds one closed ring from the n points from pts on, starting at pts[from], dropping
// repeated neighbours. The run at the end that repeats the first point is left out before
// any node is made, and the nodes are made and linked in the one pass.
void AddRing(PointList &list, const Pt *pts, size_t n, size_t from = 0);
void AddRing(PointList &list, const std::vector<Pt> &pts);

// Appends `ring` to `list` as a ring running the other way.
void AddReversedRing(PointList &list, std::vector<Pt> ring);

// Keeps of `rings` only the rings `which` (ascending), in a set of their own size with room
// for rings of `spare` nodes more, and renumbers `which` to match, 0 up.
void KeepRings(RingSet &rings, std::vector<size_t> &which, size_t spare = 0);

// Makes room in `rings` for the rings of `list` read with ReadRing, at most its nodes, in
// threes or more, and for `spare` nodes more: arrays grown ring by ring would be copied into
// fresh ones about twice over, and room reserved but never written costs no memory.
void ReserveForRings(const PointList &list, RingSet &rings, size_t spare = 0);

// Appends the ring through `start` to `rings`, its repeated neighbours dropped, marking its
// nodes Visited: counted first, the ring takes room once and is written in place (the rings
// of a sizing are held until their merge). Returns the count of its nodes, repeats included.
size_t ReadRing(PointNode *start, RingSet &rings);

// The ring through `start` on its own, read as above.
std::vector<Pt> ReadRing(PointNode *start);

// The walked form of ring k of `store` (turned round there when shrinking), every edge moving
// by `reach`, or by `chamferReach` when its start is Marked in `marked`, the edges' distances
// then held in `distances` (which must outlive the walked ring); its vertices are found once
// the store holds all its rings (see Settle).
WalkedRing Walk(RingSet &store, size_t k, const std::vector<char> &marked, bool grow, int32_t reach,
                int32_t chamferReach, std::vector<int32_t> *distances = nullptr);

// Points the walked rings at their vertices in `store`, which holds all of them now.
void Settle(std::vector<WalkedRing> &walked, const RingSet &store);

// Drops the last ring of `rings`.
void DropLastRing(RingSet &rings);

// Whether every edge of the ring runs along an axis.
bool AxisParallel(const Pt *v, size_t n);
bool AxisParallel(const std::vector<Pt> &v);

// Whether some walked ring has an edge off the axes.
bool AnySlanted(const std::vector<WalkedRing> &walked);

// ---- The merges of the pieces (sizing_rings.cpp).

// Merges `list` (emptied) with `code` into `out`; axis-parallel rings take the sweep without
// slopes, which gives the same region with a few times fewer instructions and builds the
// result from the list's own nodes.
void MergeInto(PointList &list, PointList &out, MergeOp code,
               RepeatedVertices repeats = RepeatedVertices::Possible);

// Appends to `u` the union of the merged lists of `level` (emptied), joined a few at a time so
// that no merge meets more than a few crossings per edge.
void JoinPairwise(std::vector<PointList> &level, PointList &u);

// ---- How much the pieces overlap (piece_overlap.cpp).

// Whether the pieces of the rings overlap so much that one merge of them all would meet
// crossings far beyond their number: the summed areas of the edge pieces' boxes against the
// area of the box of them all. The sum is taken in integers, and in extended precision only
// where integers might overflow, which gives the answer the extended sum always gave.
bool PiecesOverlapHeavily(const std::vector<WalkedRing> &rings);

// ---- The general construction (walked_sizing.cpp).

// Sizes the material bounded by `walked` (rings in walk order: forward to grow, backward to
// shrink), whose vertices `store` holds, and appends the merged result to `output`. Both are
// let go of (emptied) before the merge of the offset rings where the pieces overlap lightly:
// that merge makes the sizing's peak, and neither is read again.
void SizeWalked(std::vector<WalkedRing> &walked, RingSet &store, bool grow, int32_t square,
                bool cut, PointList &output, PieceOverlap overlap = PieceOverlap::Unknown);

}  // namespace sizing_detail
