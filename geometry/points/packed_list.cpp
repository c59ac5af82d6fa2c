#include "geometry/points/packed_list.h"

#include <algorithm>

namespace {
constexpr uint16_t kUnvisited = static_cast<uint16_t>(~PointNode::Visited);
}  // namespace

void PackedList::Pack(const PointList &list) {
    if (PackRuns(list)) {
        layout_ = Layout::Runs;
    } else {
        std::vector<Point>().swap(points_);
        std::vector<uint32_t>().swap(runs_);
        PackLinks(list);
        layout_ = Layout::Links;
    }
    count_ = list.points;
    rings_ = list.rings;
    for (int k = 0; k < 5; ++k) reserved_[k] = list.reserved[k];
}

// One walk in list order that gives up at the first node breaking the runs; no node is written.
bool PackedList::PackRuns(const PointList &list) {
    points_.clear();
    runs_.clear();
    nodes_.clear();
    const PointNode *p = list.head;
    if (!p) return true;
    flags_ = p->flags & kUnvisited;
    // Rings of one or two nodes run either way; the first longer one tells which.
    const PointNode *first = p;
    while (first && first->ringNext == first->ringPrev) first = first->listNext;
    link_ = first && first->ringNext != first->listNext ? RunLink::Prev : RunLink::Next;
    points_.reserve(static_cast<size_t>(std::max(list.points, 0)));
    runs_.reserve(static_cast<size_t>(std::max(list.rings, 0)));
    while (p) {
        const PointNode *start = p;
        uint32_t n = 0;
        for (;;) {
            if ((p->flags & kUnvisited) != flags_) return false;
            points_.emplace_back(p->x, p->y);
            ++n;
            const PointNode *along = link_ == RunLink::Next ? p->ringNext : p->ringPrev;
            p = p->listNext;
            if (along == start) break;
            if (!along || along != p) return false;
        }
        runs_.push_back(n);
    }
    return true;
}

void PackedList::PackLinks(const PointList &list) {
    nodes_.clear();
    nodes_.reserve(static_cast<size_t>(std::max(list.points, 0)));
    // While packing, each node's x holds its place in the list; the packed copy keeps the
    // true x meanwhile.
    for (PointNode *p = list.head; p; p = p->listNext) {
        nodes_.push_back(Node{p->x, p->y, 0, static_cast<uint16_t>(p->flags & kUnvisited)});
        p->x = static_cast<int32_t>(nodes_.size() - 1);
    }
    // Each node is the ring next of one node only: its place is read once, and its x is given
    // back there and then.
    size_t i = 0;
    for (PointNode *p = list.head; p; p = p->listNext, ++i) {
        PointNode *q = p->ringNext;
        const uint32_t next = static_cast<uint32_t>(q->x);
        nodes_[i].next = next;
        q->x = nodes_[next].x;
    }
}

void PackedList::Unpack(PointList &list) {
    if (layout_ == Layout::Runs) {
        size_t i = 0;
        for (uint32_t n : runs_) {
            PointNode *first = nullptr, *last = nullptr;
            for (uint32_t k = 0; k < n; ++k, ++i) {
                PointNode *p = NewPoint(points_[i].x, points_[i].y);
                p->flags = flags_;
                AppendPoint(list, p);
                if (!first)
                    first = p;
                else if (link_ == RunLink::Next)
                    PointNode::Link(last, p);
                else
                    PointNode::Link(p, last);
                last = p;
            }
            if (link_ == RunLink::Next)
                PointNode::Link(last, first);
            else
                PointNode::Link(first, last);
        }
        std::vector<Point>().swap(points_);
        std::vector<uint32_t>().swap(runs_);
    } else {
        std::vector<PointNode *> made(nodes_.size());
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const Node &n = nodes_[i];
            PointNode *p = NewPoint(n.x, n.y);
            p->flags = n.flags;
            AppendPoint(list, p);
            made[i] = p;
        }
        for (size_t i = 0; i < nodes_.size(); ++i) PointNode::Link(made[i], made[nodes_[i].next]);
        std::vector<Node>().swap(nodes_);
    }
    list.points = count_;
    list.rings = rings_;
    for (int k = 0; k < 5; ++k) list.reserved[k] = reserved_[k];
}

size_t PackedList::Bytes() const {
    return points_.size() * sizeof(Point) + runs_.size() * sizeof(uint32_t) +
           nodes_.size() * sizeof(Node);
}
