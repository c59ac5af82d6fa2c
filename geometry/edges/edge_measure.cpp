/*
 * Measures an edge against two indexes. Each side collects the facing neighbour pieces, overlays
 * them keeping the nearer distance, and fills uncovered stretches with the reach. The left and
 * right lists are then joined into one cover. CutEdgeAtPieces then inserts a ring node at each
 * interior piece end.
 */
#include "geometry/edges/edge_measure.h"

#include "geometry/edges/edge_bias.h"

namespace {

// One side: the facing pieces overlaid by nearness, the gaps filled with the reach.
void MeasureSide(DBSearch &index, const Segment &e, int32_t reach, int32_t sideSign, int c,
                 EdgeValueList &side, SegmentList &work) {
    side.descending = EdgeValueList::DirectionOf(e);
    if (reach >= 2) {
        EdgeValueList found;
        found.descending = side.descending;
        if (CollectEdgeNeighbours(index, e, sideSign * reach, found, c, work))
            found.MergeSorted(side, c);
    }
    side.Split(e, reach, c);
}

}  // namespace

void MeasureEdgeDistances(DBSearch &inside, DBSearch &outside, const Segment &e, int32_t g,
                          int32_t h, EdgeValueList &out, SegmentList &work) {
    out.Clear();
    EdgeValueList right;
    // Negative sign: the inside lies left of e, where probe distances are negative.
    MeasureSide(inside, e, g, -1, 0, out, work);
    MeasureSide(outside, e, h, 1, 1, right, work);
    out.MergeChannel(right, 0, 1);
}

int32_t PieceDistance(const EdgeValueSeg &piece, int c) {
    return (static_cast<int32_t>(piece.start[c]) + piece.end[c]) / 2;
}

void CutEdgeAtPieces(PointList &list, PointNode *start, PointNode *end, const EdgeValueList &pieces,
                     const std::vector<int32_t> &values) {
    PointNode *at = start;
    size_t i = 0;
    for (const SListNode *n = pieces.list.head; n; n = n->next, ++i) {
        const EdgeValueSeg *piece = EdgeValueList::Seg(n);
        if (!piece) continue;
        // i counts emptied nodes too, so values follow node positions; a missing value gives 0.
        SetEdgeValue(at, i < values.size() ? values[i] : 0);
        // The last piece ends at e's end, which needs no cut; after a skipped cut the next piece's
        // value overwrites this one on the same node.
        if (!n->next) break;
        Point cut = piece->End();
        // A cut on a node already there would make an edge of no length.
        if (cut == Point(at->x, at->y) || cut == Point(end->x, end->y)) continue;
        PointNode *node = list.AddPoint(cut);
        PointNode::Link(at, node);
        PointNode::Link(node, end);
        at = node;
    }
}
