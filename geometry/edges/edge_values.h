// Edge value segments: what edge extraction and edge bias measure along one edge, piece by
// piece, as the distance to the facing neighbour on each side, and the list operations that
// turn raw neighbour pieces into one ordered, gap-free cover of the edge.
//
// Glossary
//   segment   an EdgeValueSeg: a piece of the edge's line with up to four 16-bit values
//             (channels) at its start and at its end, linear in between.
//   channel   0 = distance to the facing neighbour on the left of the edge, 1 = on the right;
//             2 and 3 stay 0.
//   direction every segment of a list runs the way the list does: ascending (x, then y) or
//             descending; "before" and "after" below are meant in that direction.
//   cursor    the node of the output list at which the next input segment is overlaid.
//   interp    the value of a segment in one channel at a point on it (Interpolate).
//
// Contract: all segments of one list lie on the line of one edge. Values are stored as
// unsigned 16-bit, saturating at 0 and 65535 rather than wrapping. Nothing here reports an
// error; running out of memory is the process-wide fatal path.
#pragma once

#include <cstdint>

#include "core/pooled_list.h"
#include "geometry/points/segment.h"

struct EdgeValueSeg {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint16_t start[4] = {0, 0, 0, 0};
    uint16_t end[4] = {0, 0, 0, 0};

    EdgeValueSeg() = default;
    EdgeValueSeg(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2)
        : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}

    Point Start() const { return Point(x1, y1); }
    Point End() const { return Point(x2, y2); }
    // Both ends of channel c; v saturates into 0-65535.
    void SetValues(int c, int64_t atStart, int64_t atEnd);
};

// The stored form of a value: below 0 becomes 0, above 65535 becomes 65535.
uint16_t EdgeValueStore(int64_t v);

// The value of s in channel c at the point x on it (both ends equal: that value; otherwise
// start + the length-proportional share of end - start, rounded half away from zero).
int32_t Interpolate(const EdgeValueSeg &s, const Point &x, int c);

// Comparators of list nodes holding EdgeValueSegs, for SList::Sort: -1 when the first
// segment's start comes first (ascending x, then y; or the reverse), else 0.
int CompareEdgeValueSegAscending(const SListNode *a, const SListNode *b);
int CompareEdgeValueSegDescending(const SListNode *a, const SListNode *b);

// An SList of EdgeValueSegs plus its direction. Each node owns the segment its data points to
// (null once the segment has been moved elsewhere); Clear and the destructor free them.
class EdgeValueList {
  public:
    SList list;
    uint8_t descending = 0;  // 1 when the edge runs towards smaller x (or, at one x, smaller y)

    EdgeValueList() = default;
    EdgeValueList(const EdgeValueList &) = delete;
    EdgeValueList &operator=(const EdgeValueList &) = delete;
    ~EdgeValueList() { Clear(); }

    // The direction of the edge, as the callers set it before filling the list.
    static uint8_t DirectionOf(const Segment &e) {
        return e.x2 < e.x1 || (e.x2 == e.x1 && e.y2 < e.y1) ? 1 : 0;
    }
    static EdgeValueSeg *Seg(const SListNode *n) { return static_cast<EdgeValueSeg *>(n->data); }

    // Frees every segment and node.
    void Clear();
    // Links a node holding `seg` (now owned by the list) at the tail; returns the node.
    SListNode *Append(EdgeValueSeg *seg);
    int32_t Count() const { return list.count; }

    // "(%d,%d) - (%d,%d):" and the four channels' start and end values per segment, then an
    // empty line.
    void Print() const;

    // Fills every gap along e, from its start to its end, with a new segment carrying `value`
    // at both ends in channel c. The list must be sorted and free of overlaps.
    void Split(const Segment &e, int64_t value, int c);

    // Sorts this list by start point (stable) and overlays its segments into `out`, keeping
    // per stretch the segment with the smaller start value in channel c; then coalesces
    // `out`. The segments move to `out`; this list keeps its nodes with null data.
    void MergeSorted(EdgeValueList &out, int c);

    // Overlays the segment of `node` (taken from it) at `cursor` of this list. The input must
    // come in start order; the cursor moves forward as the input does.
    void MergeOne(SListNode *&cursor, SListNode *node, int c);

    // Joins neighbours that meet and whose channel-c values continue linearly; the joined
    // segment keeps channel c only.
    void Coalesce(int c);

    // Copies channel c of `source` into this list, cutting segments of either list where the
    // other has a break; channel k (already here) is interpolated onto new cut points. Both
    // lists must cover the same stretch, as Split leaves them. The source is cut in place.
    void MergeChannel(EdgeValueList &source, int k, int c);

  private:
    bool Before(const Point &a, const Point &b) const;
    // A new node holding seg right after `after` (at the head when null); count + 1.
    SListNode *InsertAfter(SListNode *after, EdgeValueSeg *seg);
};
