// Which pairs a width, space or enclosure check marks: the kind that the plane sweeps
// (check_sweeps.h) and the indexed checks (indexed_checks.h) take alike.
//
// Contract: the numbers are the ones the check commands take; CheckKindOf (checks.h) turns a
// command's integer into a kind in one place. Nothing here throws.
#pragma once

#include <cstdint>

enum class CheckKind : uint8_t {
    EdgesAndCorners = 0,
    CornersOnly = 1,
    EdgesOnly = 2,
    // Edges only, and where the check probes its edge index only neighbours parallel to the
    // edge; the plane sweeps mark as for EdgesOnly.
    ParallelEdgesOnly = 3,
};

inline bool ChecksEdges(CheckKind kind) {
    return kind != CheckKind::CornersOnly;
}
inline bool ChecksCorners(CheckKind kind) {
    return kind == CheckKind::EdgesAndCorners || kind == CheckKind::CornersOnly;
}
