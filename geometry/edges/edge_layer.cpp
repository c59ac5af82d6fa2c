/*
 * Runs the edge-by-edge moves of an edge layer; each first splits the list into 2-point chains of
 * copied nodes, so no node is shared and each edge moves from its old coordinates.
 */
#include "geometry/edges/edge_layer.h"

#include "geometry/points/segment.h"

void SplitIntoEdges(PointList &list) {
    bool shared = false;
    // A node with both ring links is shared by two edges; when none is, the list holds only
    // 2-point chains and is kept.
    for (const PointNode *n = list.head; n && !shared; n = n->listNext)
        shared = n->ringNext && n->ringPrev;
    if (!shared) return;
    PointList edges;
    for (const PointNode *n = list.head; n; n = n->listNext) {
        const PointNode *m = n->ringNext;
        if (!m) continue;
        PointNode *a = edges.AddPoint(n->x, n->y);
        PointNode *b = edges.AddPoint(m->x, m->y);
        PointNode::Link(a, b);
    }
    list.Clear();
    list.Append(edges);
}

void ShiftEdgeLayer(PointList &list, int32_t d) {
    SplitIntoEdges(list);
    list.ShiftEdges(d);
}

void ExtendEdgeLayer(PointList &list, int32_t d) {
    SplitIntoEdges(list);
    list.ExtendEdges(d);
}

void ExtendEdgeLayerEnds(PointList &list, int32_t startBeyond, int32_t endBeyond) {
    SplitIntoEdges(list);
    for (PointNode *n = list.head; n; n = n->listNext) {
        PointNode *m = n->ringNext;
        if (!m) continue;
        // Taken before either end moves.
        const Segment s(n->x, n->y, m->x, m->y);
        int32_t x = 0, y = 0;
        s.PointBeyond(startBeyond, 0, x, y);
        n->x = x;
        n->y = y;
        s.PointBeyond(endBeyond, 1, x, y);
        m->x = x;
        m->y = y;
    }
}
