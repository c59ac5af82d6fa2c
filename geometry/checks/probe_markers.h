// The markers of the indexed checks' probe sweep (geometry/checks/probe_sweep.h), held as
// their vertices until a check lays them into its list: 8 bytes a vertex instead of a pool
// node's 34, so that the check lays them after the layers it probed have gone back to the
// pool, whose nodes the markers then take, instead of growing the pool beside them.
//
// Contract:
// - A probe's markers are closed rings pushed at the head of a list vertex by vertex, each
//   node linked after the one pushed before it and the last linked to the first, every flag
//   clear (AppendRing's layout: AddPieceRegion, AddBox and AppendRing make them so). Take
//   throws Error otherwise.
// - Take(made, place, cornerBox) moves every node of `made` into the store as the markers of
//   the probe at `place` (its place among the probed vertices in input order, each place at
//   most once a pass; `cornerBox`: the ring pushed last is the box of the probe's corner) and
//   gives the nodes back to the pool, leaving `made` empty.
// - EndPass() closes the probes taken since the last pass: they go in the order probing
//   vertex after vertex in input order gives, the last place first, and a corner box with the
//   same corners as one before it in input order goes (two corners each the other's nearest
//   point find the same box).
// - LayInto(out) pushes the markers of every closed pass at the head of `out`, the last pass
//   first, node for node as the probes made them (list order, ring links, flags, the list's
//   point and ring counts), and empties the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"

class ProbeMarkers {
  public:
    void Take(PointList &made, uint32_t place, bool cornerBox);
    void EndPass();
    void LayInto(PointList &out);
    bool Empty() const { return blocks_.empty(); }

  private:
    // One probe's markers: its rings' vertices from `point` on in list order, the node counts
    // of its `rings` rings from `ring` on.
    struct Block {
        uint32_t point;
        uint32_t ring;
        uint32_t place;
        uint16_t rings;
        bool cornerBox;
    };

    void PutLastPlaceFirst(size_t from);
    void DropRepeatedCornerBoxes(size_t from);

    // Deques: grown by small blocks, they hold no room to spare and never a second copy
    // while they grow, as a vector doubling would at the check's peak.
    std::deque<Point> points_;
    std::deque<uint8_t> sizes_;
    std::deque<Block> blocks_;
    std::vector<size_t> passEnds_;  // where each closed pass's blocks end
    int64_t rings_ = 0;             // the rings as the probes counted them
};
