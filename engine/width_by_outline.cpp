#include "engine/width_by_outline.h"

#include "geometry/checks/indexed_checks.h"
#include "geometry/merge/merge_engine.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/shape_list.h"

void CheckWidthByOutline(PointList &layer, PointList &result, int32_t a, int32_t b,
                         CheckKind kind) {
    // A polygon with holes is one outline once its holes are cut into it.
    MergeEngine::Run(&layer, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
    CPgonList shapes;
    shapes.AddPointList(layer);
    layer.Clear();
    for (Shape *shape = shapes.head; shape; shape = shape->next) {
        // The outline at its reference vertex (0, 0), its holes restored by the merge.
        PointList cut, outline, markers;
        shape->outline->ToPointList(cut);
        MergeEngine::Run(&cut, &outline, MergeOp::OR1, MergeOutput::Rings);
        cut.Clear();
        CheckWidthIndexed(outline, outline, markers, a, b, kind);
        outline.Clear();
        if (markers.head)
            for (Placement *at = shape->placements.head; at; at = at->next) {
                PointList copy;
                markers.CopyAll(copy);
                for (PointNode *n = copy.head; n; n = n->listNext) {
                    n->x += at->x;
                    n->y += at->y;
                }
                result.Append(copy);
            }
        markers.Clear();
    }
    shapes.FreeShapes();
}
