// A copy of a list of closed rings in far fewer bytes than its nodes, kept while the nodes
// themselves go back to the pool, and rebuilt only when needed.
//
// Contract:
// - Pack(list) copies every node of `list` (closed rings only) and leaves the list as it was.
// - Unpack(list), into an empty list, rebuilds it node for node in new nodes: list order,
//   coordinates, flags but Visited, ring links and the header's counts; the copy is let go of.
// - Most lists are rings laid one after another, each ring's nodes following its links one
//   way round in list order with one set of flags: such a list takes 8 bytes a node and 4 a
//   ring. Any other list takes 14 bytes a node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/geom_types.h"
#include "geometry/points/point_system.h"

class PackedList {
  public:
    void Pack(const PointList &list);
    void Unpack(PointList &list);
    // The bytes the copy holds.
    size_t Bytes() const;

  private:
    // How the copy holds the list: as runs of rings in list order, or node by node with the
    // place of each node's ring next.
    enum class Layout : uint8_t { Runs, Links };
    // Which link of a run's nodes leads to the node after it in list order.
    enum class RunLink : uint8_t { Next, Prev };

    bool PackRuns(const PointList &list);
    void PackLinks(const PointList &list);

    struct __attribute__((packed)) Node {
        int32_t x, y;
        uint32_t next;
        uint16_t flags;
    };
    Layout layout_ = Layout::Runs;
    RunLink link_ = RunLink::Next;
    uint16_t flags_ = 0;
    std::vector<Point> points_;   // Runs: the vertices in list order
    std::vector<uint32_t> runs_;  // Runs: the node count of each ring
    std::vector<Node> nodes_;     // Links
    int32_t count_ = 0, rings_ = 0;
    int32_t reserved_[5] = {0, 0, 0, 0, 0};
};
