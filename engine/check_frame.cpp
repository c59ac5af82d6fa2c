/*
 * Ends every check the same way: RunCheck turns on the frame's process line and memory line,
 * builds the violation line from the command's name, runs the body inside RunLayerOperation and
 * passes the reach the body returns to FinishCheck. FinishCheck first cuts the markers, then
 * counts what is left.
 */
#include "engine/check_frame.h"

#include <string>

#include "core/message.h"
#include "geometry/outline/clipping.h"

void FinishCheck(API &api, PointList &markers, int32_t reach, AreaClip clip, const char *countLine,
                 RunCounter counter) {
    if (markers.head) {
        if (api.hierarchical)
            api.RestrictToOpLayers(reach, markers);
        else if (clip == AreaClip::ToAreaBox && api.tech.areaMargin != 0)
            ClipToBox(markers, api.areaBox, false);
    }
    // The cut can remove every marker; then no count line is printed and the run counter stays as
    // it was.
    if (!markers.head) return;
    if (api.Verbose()) PrintMessage(countLine, markers.points);
    api.runCounters[counter] += markers.points;
}

int32_t RunCheck(API &api, LayerOperation &op, const char *name, RunCounter counter,
                 const std::function<int32_t(OperationWork &)> &body) {
    op.processStarts = true;
    op.memoryLine = true;
    const std::string line = std::string("  ") + name + " violation vertices = %d\n";
    return api.RunLayerOperation(op, [&](OperationWork &work) {
        const int32_t reach = body(work);
        FinishCheck(api, work.result, reach, AreaClip::ToAreaBox, line.c_str(), counter);
    });
}
