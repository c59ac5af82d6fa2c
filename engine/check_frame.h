// The frame of the check commands: how their markers end. In hierarchical mode the markers
// are cut to the op layers grown by the check's reach; otherwise, for the checks whose
// geometry does not clip itself, to the area box when an area margin is set. Then, when any
// marker is left, the verbose count line and the run counter by the markers' vertices.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/api.h"
#include "engine/operation_frame.h"

class PointList;

// Whether the end cuts the markers to the area box outside hierarchical mode: the checks
// that take the area box themselves keep what they made.
enum class AreaClip { ToAreaBox, Kept };

// The end of a check: `countLine` is a printf format with one %d, the vertices.
void FinishCheck(API &api, PointList &markers, int32_t reach, AreaClip clip, const char *countLine,
                 RunCounter counter);

// Runs a check command: the operation frame with its process line and memory line, `body`
// filling work.result and returning the reach by which the op layers are grown when the
// markers are cut to them; then FinishCheck with the line "  <name> violation vertices = %d".
int32_t RunCheck(API &api, LayerOperation &op, const char *name, RunCounter counter,
                 const std::function<int32_t(OperationWork &)> &body);
