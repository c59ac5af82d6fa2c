// Rings that a merge of OR1 would hand back as they are, or drop: a simple ring that no other
// ring of the merge comes near. The sizing passes such rings by its merges, which
// otherwise spend most of their time on them when shapes lie apart.
//
// Contract:
// - SimpleRingWay(v) tells which way the ring of the distinct vertices v (no two neighbours
//   equal, 3 to kMaxCheckedVertices of them) runs when it never folds back at a vertex and
//   its edges meet nowhere but neighbours at their shared vertex (the merge's own exact
//   meeting test); No otherwise, or when it has more vertices. A merge of OR1 of such a ring
//   alone keeps its vertices when it runs counter-clockwise, but those on the line of their
//   neighbours, which it simplifies away: no meeting gives it a hot pixel to round to, and its
//   winding is one inside; running clockwise, it winds -1 and leaves nothing.
// - MarkApart(boxes, apart) sets apart[i] when box i widened by one unit meets no other box:
//   then no edge of ring i meets, or passes a pixel of, an edge of another ring, so a merge
//   treats ring i as though it were alone. It gives up (false, nothing apart) when the boxes
//   crowd so that finding out would cost more than a few steps per box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geom_types.h"

constexpr size_t kMaxCheckedVertices = 64;

enum class SimpleRing : uint8_t { No, CounterClockwise, Clockwise };
// How SimpleRingWay decides: by the quickest test that settles the ring, or by testing every
// pair of edges whatever its shape (the same answer, slower; a reference for the others).
enum class RingTest : uint8_t { Fastest, EveryPair };
// The ring of the n vertices from v on. For a simple ring, `straight` (when given) is set to
// whether some vertex lies on the line of its neighbours.
SimpleRing SimpleRingWay(const Point *v, size_t n, bool *straight = nullptr,
                         RingTest test = RingTest::Fastest);
inline SimpleRing SimpleRingWay(const std::vector<Point> &v) {
    return SimpleRingWay(v.data(), v.size());
}

// The box of the ring's vertices.
Box RingBox(const Point *v, size_t n);
inline Box RingBox(const std::vector<Point> &v) {
    return RingBox(v.data(), v.size());
}

bool MarkApart(const std::vector<Box> &boxes, std::vector<char> &apart);
