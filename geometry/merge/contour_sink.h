// The rings of a splitting boolean sweep joined while the scan line decides them: one ring
// node per kept edge, at the vertex the ring leaves along it, linked to the next one as soon
// as the point where they meet has all its kept edges. No chain ends are copied or sorted.
//
// Contract: the result is node for node what TwoNodeChainSink and ring linking
// (MergeEngine::BuildRings) give: the same ring links, the nodes in the same list order (by
// x, then y, and at one point latest edge first, as the stable sort of the chain ends leaves
// them), and then Simplify. A point where four or more kept edges meet is paired by
// PairAtPoint (ring_pairing.h) with its edges in the chain ends' order, so regions touching
// there stay apart alike; that order is known once every edge of the point has left the line,
// so such a point waits until then and its nodes are put in order in the list where they lie.
// A point whose departing and arriving edges do not pair up fails after the sweep, at the
// first such point in sweep order, with the same "Program Error" line and throw.
//
// How a kept edge s -> e (s its left end) comes to the sink:
//   - not vertical: Kept at the end of s's column, when its keep mark is set, then Edge at
//     e's event when it leaves the line (e may be nearer than at Kept: the edge may have been
//     split since, which keeps s and the side);
//   - vertical: Edge at the end of its column.
// ColumnEnd follows the evaluations of every column. Edges are handed over in the order the
// chain sink gets them; the sweep must split crossings (every point where kept edges meet is
// then a vertex of each).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "geometry/merge/ring_pairing.h"
#include "geometry/merge/sweep_edge_index.h"
#include "geometry/points/point_system.h"

class ContourSink {
  public:
    // `rings` is the caller's, empty, and cleared by the caller also after a failure.
    explicit ContourSink(PointList &rings) : rings_(rings) {}
    ~ContourSink();
    ContourSink(const ContourSink &) = delete;
    ContourSink &operator=(const ContourSink &) = delete;

    // The edge that is s's next-edge (forward) or prev-edge is kept, the ring running s -> e
    // when sToE; s lies on the current column.
    void Kept(const PointNode *s, const PointNode *e, bool forward, bool sToE);
    void Edge(const PointNode *s, const PointNode *e, bool forward, bool sToE);
    void ColumnEnd();
    // Simplifies the rings and appends them to `out` (nothing when out is null); throws when
    // some point did not pair up.
    void Finish(PointList *out);

  private:
    // One kept edge at a point of the current column, or of a point waiting to be paired.
    struct End {
        int32_t y;
        bool leaves;      // the ring leaves the point along the edge
        bool forward;     // with key: the side of the edge at its left end
        uint64_t serial;  // the order the edge was handed over in; 0 while it waits for it
        int32_t ox, oy;   // the edge's other end
        // Leaving: the ring node at the point; arriving: the one at the other end, null while
        // that is not made.
        PointNode *node;
        const PointNode *key;  // the edge's left end, while it has not left the line
    };
    // A point of four or more kept edges that waits for some of them to leave the line. Its
    // ring nodes lie in the list right after `before` (the head when null); `behind` and
    // `ahead` are waiting points whose nodes lie right before and after its own.
    struct Fan {
        int32_t x, y;
        std::vector<End> ends;
        int missing;
        PointNode *before;
        Fan *behind, *ahead;
    };

    void Add(int32_t x, const End &end);
    void Fail(const char *what, int32_t x, int32_t y);
    // The waiting fan edge of s's side has left the line: its serial and other end, and
    // `arriving` its ring node when the ring arrives at s along it. Returns the ring node at
    // s when the ring leaves s along it.
    PointNode *FanEdge(const PointNode *s, bool forward, uint64_t serial, const PointNode *e,
                       PointNode *arriving);
    // Links the ends of one point, all handed over, and leaves its leaving nodes in list
    // order in `order_`.
    void Pair(End *ends, size_t n, int32_t x, int32_t y);
    void Resolve(Fan *fan);
    // The most runs of a column walked side by side; a column of more is sorted.
    static constexpr size_t kMaxRuns = 8;
    void WalkRuns(const size_t *starts, size_t runs, int32_t x);
    // Links or keeps waiting the `n` ends of one point (x, y); SettlePair the two ends of a
    // point where one arrives and one leaves.
    void Settle(End *ends, size_t n, int32_t x, int32_t y);
    void SettlePair(const End &a, const End &b);

    PointList &rings_;
    std::vector<End> column_;  // the ends at the points of the current column
    std::vector<End> group_;   // the ends of a point taken from several runs of the column
    int32_t columnX_ = 0;
    uint64_t serial_ = 0;
    // Per left end and side, for kept edges that have not left the line at a point of two: the
    // ring node at the left end when the ring leaves there, else the node it goes on to.
    VertexSideIndex<PointNode> open_;
    VertexSideIndex<Fan> fanOf_;  // the same for edges of waiting fans
    std::deque<Fan> fans_;
    std::vector<Fan *> freeFans_;
    size_t waiting_ = 0;
    Fan *tailFan_ = nullptr;  // a waiting fan whose nodes end the list
    std::vector<End *> leaving_, arriving_;
    std::vector<EdgeDirection> outs_, backs_;
    std::vector<int> pick_;
    std::vector<PointNode *> order_;
    bool failed_ = false;
    const char *failure_ = nullptr;
    int32_t failX_ = 0, failY_ = 0;
};
