// A cell layer's polygons: shapes that each own one compressed outline and the list of its
// placements, both pooled records recycled through process-wide free lists.
#pragma once

#include <cstdint>
#include <vector>

#include "core/geom_types.h"
#include "core/pooled_list.h"

class BinaryFile;
class DBPolygon;
class PointList;
class RefusedRings;
struct PointNode;
struct Shape;

// One position of a shape's outline: the cell coordinates of its reference vertex.
struct Placement {
    Placement *next;
    Shape *shape;
    Placement *prev;
    int32_t x;
    int32_t y;
};

using PlacementCompare = int (*)(const Placement *a, const Placement *b);

// The placements of one shape, a doubly linked list. AllocNode, FreeNode, Clear (which on
// the free list itself releases the pool), ReleasePool and Report come from PooledList.
class LocList : public PooledList<Placement, LocList> {
  public:
    static constexpr const char *kPoolName = "LocList";
    static constexpr int kRecordsPerBlock = 50000;

    // A new placement at the tail.
    Placement *Add(Shape *owner, int32_t x, int32_t y);
    // Links a record whose fields are set at the tail.
    void Append(Placement *node);
    // Frees the placement; returns the one that followed it.
    Placement *Unlink(Placement *node);
    // Stable.
    void Sort(PlacementCompare cmp);
};

// One distinct outline of a layer and where it occurs; owns both.
struct Shape {
    Shape *next;
    DBPolygon *outline;
    Shape *prev;
    LocList placements;

    // Full order: outline, placement count, then the placements pairwise.
    static int Compare(const Shape *a, const Shape *b);
    // Outline order only.
    static int CompareOutline(const Shape *a, const Shape *b);
    // The shape record: polygon record, unsigned placement count, delta-coded placements.
    void Write(BinaryFile &file) const;
};

using ShapeCompare = int (*)(const Shape *a, const Shape *b);

// Links every node of `from` after the tail of `to` (a LocList or a CPgonList), leaving
// `from` empty.
template <class List>
void SpliceList(List &from, List &to) {
    if (!from.head) return;
    if (to.tail) {
        to.tail->next = from.head;
        from.head->prev = to.tail;
    } else {
        to.head = from.head;
    }
    to.tail = from.tail;
    to.count += from.count;
    from.head = from.tail = nullptr;
    from.count = 0;
}

// One placement of a shape record, coded as its step from the one before (px, py; (0, 0) for
// the first), which it then becomes.
void WritePlacementStep(BinaryFile &file, int32_t x, int32_t y, int32_t &px, int32_t &py);

// A copy of the ring through `from` moved by (dx, dy), sums wrapping to int32, laid into the list
// as DBPolygon::AppendPlaced lays a ring, the copy of `from` as its vertex 0: an outline's next
// placement from its last, without decoding it again. rings + 1; returns the copy of `from`.
PointNode *AppendMovedRing(const PointNode *from, int32_t dx, int32_t dy, PointList &points);

// Placement order: x, then y.
int ComparePlacements(const Placement *a, const Placement *b);
// Outline order of shapes.
int CompareShapes(const Shape *a, const Shape *b);

// The shapes of one layer of one cell. Clear returns only the shape records (neither
// placements nor outlines); on the free list itself it releases the pool.
class CPgonList : public PooledList<Shape, CPgonList> {
  public:
    static constexpr const char *kPoolName = "CPgonList";
    static constexpr int kRecordsPerBlock = 50000;

    // A new shape owning `outline`, without placements, at the tail.
    Shape *Add(DBPolygon *outline);
    // The same, linked just before `before` (at the tail when it is null).
    Shape *InsertBefore(Shape *before, DBPolygon *outline);
    // Clears the shape's placements and frees the record (not the outline); returns the
    // shape that followed it.
    Shape *Unlink(Shape *node);
    // Frees every shape with its placements and outline, leaving the list empty.
    void FreeShapes();
    void Sort(ShapeCompare cmp);

    // First shape whose outline does not compare below `outline`, or null.
    Shape *FindFirstNotLess(const DBPolygon *outline) const;
    // Every ring of `points` becomes a shape placed at its lowest-left vertex; identical
    // outlines are merged. Returns the number of duplicate placements dropped. The rings'
    // vertices are left marked Visited. With `refused`, a ring no outline can hold is noted
    // there and taken out of `points` (its count of rings too), and every other ring is
    // stored; without, the compressor's Error leaves the list and the shapes added so far.
    int AddPointList(PointList &points, RefusedRings *refused = nullptr);
    // For a list sorted by outline: joins shapes of equal outlines, sorts each shape's
    // placements and drops repeated ones; returns the number dropped.
    int MergeIdentical();
    // Appends one closed ring per placement to `points`.
    void ExpandInto(PointList &points) const;
    // Appends a deep copy of every shape of `source` to `destination`.
    static void AppendCopy(const CPgonList &source, CPgonList &destination);
    // The shape-list record: unsigned shape count, then every shape record.
    void Write(BinaryFile &file) const;
    // The shape records alone.
    void WriteShapes(BinaryFile &file) const;
};
