// The per-cell repair and sizing passes over a cell's stored shapes: acute corners, self-touching
// outlines (found or split) and size-up into another layer.
#include "core/error.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/polygon_repair.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"

namespace {

inline int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// A scratch vertex list that gives its vertices back however the pass ends.
struct ScratchPoints {
    PointList list;
    ScratchPoints() = default;
    ScratchPoints(const ScratchPoints &) = delete;
    ScratchPoints &operator=(const ScratchPoints &) = delete;
    ~ScratchPoints() { list.Clear(); }
};

// New shapes are gathered apart and reach the target layer only when the walk over the source
// layer is over, so a pass never walks the list it appends to (source and target may be one
// layer). They reach it also when a ring fails to compress: what was added before stays.
class PendingShapes {
  public:
    PendingShapes(Cell &cell, int32_t target) : cell_(cell), target_(target) {}
    PendingShapes(const PendingShapes &) = delete;
    PendingShapes &operator=(const PendingShapes &) = delete;
    ~PendingShapes() {
        if (shapes.head) SpliceList(shapes, cell_.shapeLists[target_]);
    }
    CPgonList shapes;

  private:
    Cell &cell_;
    int32_t target_;
};

// Every ring of `rings` becomes its own shape of `out`, placed at the ring's lowest-left vertex
// in each placement of `source`; the placed outline boxes are merged into `placed`.
void StoreRings(PointList &rings, const Shape *source, CPgonList &out, Box &placed) {
    for (PointNode *node = rings.head; node; node = node->listNext) {
        if (node->flags & PointNode::Visited) continue;
        PointNode *start = PointList::LowestLeft(node);
        DBPolygon *outline = CompressPolygon(rings, start);
        Shape *shape = out.Add(outline);
        Box outlineBox = outline->BoundingBox();
        for (const Placement *p = source->placements.head; p; p = p->next) {
            Placement *q = shape->placements.Add(shape, Wrap(static_cast<int64_t>(start->x) + p->x),
                                                 Wrap(static_cast<int64_t>(start->y) + p->y));
            placed.Merge(MovedBox(outlineBox, q->x, q->y));
        }
    }
}

// Every shape of the source layer is merged, reworked by `rework` (which leaves the result in
// its list) and stored with its holes cut into the target layer, one shape per result ring.
// The cell's box grows over the new shapes.
template <class Rework>
void RepairLayer(Cell &cell, int32_t source, int32_t target, Rework rework) {
    auto it = cell.shapeLists.find(source);
    if (it == cell.shapeLists.end()) return;
    cell.shapeLists[target];
    Box placed;
    {
        PendingShapes pending(cell, target);
        for (const Shape *s = it->second.head; s; s = s->next) {
            ScratchPoints ring, merged;
            s->outline->ToPointList(ring.list);
            MergeEngine::Run(&ring.list, &merged.list, MergeOp::OR1, MergeOutput::Rings);
            ring.list.Clear();
            rework(merged.list);
            MergeEngine::Run(&merged.list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
            StoreRings(merged.list, s, pending.shapes, placed);
        }
    }
    cell.box.Merge(placed);
}

}  // namespace

int32_t Cell::FixSmallAcute(int32_t source, int32_t target, int32_t distance) {
    int32_t corrections = 0;
    RepairLayer(*this, source, target,
                [&](PointList &merged) { corrections += ::FixSmallAcute(merged, distance); });
    return corrections;
}

void Cell::SizeUp(int32_t source, int32_t target, int32_t amount) {
    RepairLayer(*this, source, target, [amount](PointList &merged) {
        ScratchPoints sized;
        Offset(merged, sized.list, amount, true);
        merged.Clear();
        merged.Append(sized.list);
    });
}

int32_t Cell::FindSelfCross(int32_t target, int32_t size) {
    int32_t found = 0;
    PendingShapes pending(*this, target);
    Shape *marker = nullptr;
    Box markerBox;
    for (auto &entry : shapeLists) {
        for (const Shape *s = entry.second.head; s; s = s->next) {
            ScratchPoints ring, points;
            s->outline->ToPointList(ring.list);
            if (!ListCoincidentPoints(ring.list, points.list)) continue;
            if (!marker) {
                DBPolygon *square = new DBPolygon(DBPolygon::kSquare);
                square->values = {Wrap(2 * static_cast<int64_t>(size))};
                markerBox = square->BoundingBox();
                marker = pending.shapes.Add(square);
            }
            for (const PointNode *c = points.list.head; c; c = c->listNext) {
                for (const Placement *p = s->placements.head; p; p = p->next) {
                    Placement *q = marker->placements.Add(
                        marker, Wrap(static_cast<int64_t>(c->x) + p->x - size),
                        Wrap(static_cast<int64_t>(c->y) + p->y - size));
                    // The markers reach past the polygons they mark: the cell's box must
                    // cover them for window queries to find them.
                    box.Merge(MovedBox(markerBox, q->x, q->y));
                }
            }
            ++found;
        }
    }
    return found;
}

int32_t Cell::FixSelfCross() {
    int32_t total = 0;
    for (auto &entry : shapeLists) {
        CPgonList &list = entry.second;
        int32_t split = 0;
        for (Shape *s = list.head; s;) {
            ScratchPoints ring;
            s->outline->ToPointList(ring.list);
            if (!SplitAtCoincidentPoints(ring.list)) {
                s = s->next;
                continue;
            }
            for (PointNode *node = ring.list.head; node; node = node->listNext) {
                if (node->flags & PointNode::Visited) continue;
                ScratchPoints piece;
                PointList::CloneRing(piece.list, node);
                PointNode *start = PointList::LowestLeft(piece.list.head);
                DBPolygon *outline = CompressPolygon(piece.list, start);
                Shape *shape = list.InsertBefore(list.head, outline);
                for (const Placement *p = s->placements.head; p; p = p->next)
                    shape->placements.Add(shape, Wrap(static_cast<int64_t>(start->x) + p->x),
                                          Wrap(static_cast<int64_t>(start->y) + p->y));
            }
            DBPolygon *old = s->outline;
            s = list.Unlink(s);
            delete old;
            ++split;
        }
        if (split > 0) {
            list.Sort(CompareShapes);
            list.MergeIdentical();
        }
        total += split;
    }
    return total;
}
