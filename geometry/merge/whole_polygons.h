// Which rings of a merged layer make one polygon, so that a check reporting polygons reports
// each whole.
//
// A polygon of a merged layer is an outline with its holes; rings that meet at a point (a
// vertex of one on a vertex or an edge of the other) belong to one polygon too: the merge may
// hand two parts touching at a point back as one ring passing twice through it or as two
// rings, and rounding a crossing onto the grid can turn a sliver overlap of two shapes into
// such a point, so only taking them together gives one answer either way.
//
// Contract: the layer holds closed rings as the merge engine gives them (outlines
// counter-clockwise, holes clockwise, no overlaps); open chains are passed over. A ring asked
// about may be a copy of a layer ring with vertices added on its edges (as a relation
// selection leaves it, split where the other layer crossed it): it belongs to the polygon
// most of its vertices are vertices of.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/points/point_system.h"

class LayerPolygons {
  public:
    // Reads the layer, cutting its holes in and splitting its edges at the points of other
    // rings in place; the caller clears it afterwards.
    explicit LayerPolygons(PointList &layer);
    int32_t Count() const { return static_cast<int32_t>(parent_.size()); }
    // The polygon of the ring through `node`, or -1 when none of its vertices is the layer's.
    int32_t Of(const PointNode *node);
    // The polygon of the layer's point (x, y), or -1 when no ring has a vertex there.
    int32_t AtPoint(int32_t x, int32_t y);

  private:
    struct Corner {
        int32_t x, y;
        int32_t ring;
    };
    int32_t Root(int32_t ring);

    std::vector<Corner> corners_;  // every vertex of the layer with its holes cut in, sorted
    std::vector<int32_t> parent_;  // ring numbers joined into polygons
    std::vector<std::pair<int32_t, int32_t>> votes_;  // Of's polygons and counts, reused
};

// `selected` and `rest` hold rings of the layer the polygons were read from. Moves into
// `selected` (new nodes; the counts follow) every ring of `rest` whose polygon has a ring in
// `selected`, so that each polygon ends up whole in one of the two lists. Returns the number
// of rings moved.
int TakeWholePolygons(LayerPolygons &polygons, PointList &selected, PointList &rest);

// The polygon of each edge of `layer` (each node with a ring next, in list order): two edges
// get one number exactly where LayerPolygons read from a copy of the layer puts them in one
// polygon; -1 for the edges of open chains. The layer is left as it is (its links are
// borrowed meanwhile).
std::vector<int32_t> PolygonOfEachEdge(PointList &layer);
